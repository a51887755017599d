// The host program: runs a bundle in a window, or headless.
#include <memory>
#include <string>
#include <vector>

#include "host/ios/HostMain.h"
#ifdef QZ_HOST_WINDOW
#include "host/ios/WindowHost.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  qz::HostMainHooks hooks;
#ifdef QZ_HOST_WINDOW
  hooks.displayPresent = qz::windowDisplayPresent;
  hooks.makeWindow = [] { return std::make_unique<qz::WindowHost>(); };
#endif
  return qz::hostMain(args, hooks);
}
