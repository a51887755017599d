// The host program: runs a bundle in a window, or headless.
#include <string>
#include <vector>

#include "host/ios/HostMain.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  qz::HostMainHooks hooks;
  return qz::hostMain(args, hooks);
}
