/*
 * Finds, opens and checks the web view module, then hands out its function table. webKitModule()
 * tries two candidate paths once and keeps the outcome, failure included, in a function-local
 * static that webKitModuleOpened() merely reads. openWebKitModule() leaves that static alone, so a
 * direct call does not change what webKitModule() answers.
 */
#include "platform/webkit/WebKitModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/decodermodule/DecoderModule.h"

namespace qz::webkit {

namespace {

struct OpenedWebKitModule {
  bool tried = false;
  const WebKitModuleApi* api = nullptr;
};

OpenedWebKitModule& openedWebKitModule() {
  static OpenedWebKitModule m;
  return m;
}

}  // namespace

std::string webKitModulePath(int which) { return platform::platformModulePath(kWebKitModuleFile, which); }

const WebKitModuleApi* openWebKitModule(const std::string& path) {
  // Given a name without a slash, dlopen would search the system's library directories.
  if (path.empty() || path[0] != '/') return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  using Entry = const WebKitModuleApi* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "qz_platform_webkit_module"));
  const WebKitModuleApi* api = entry ? entry() : nullptr;
  // The size test comes before the pointer tests, so fields of a differently laid out table are
  // not read.
  if (!api || api->size != sizeof(WebKitModuleApi) || !api->available || !api->pump || !api->pumpUntil ||
      !api->keyvalForKey || !api->createView) {
    dlclose(handle);
    return nullptr;
  }
  // Kept open for the life of the process: views and the toolkit's sources hold its code.
  return api;
}

const WebKitModuleApi* webKitModule() {
  OpenedWebKitModule& m = openedWebKitModule();
  if (!m.tried) {
    m.tried = true;
    // An unreadable or refused file at 0 does not end the search; 1 is tried next.
    for (int which = 0; which < 2 && !m.api; ++which) {
      const std::string path = webKitModulePath(which);
      if (!path.empty() && access(path.c_str(), R_OK) == 0) m.api = openWebKitModule(path);
    }
  }
  return m.api;
}

bool webKitModuleOpened() { return openedWebKitModule().api != nullptr; }

}  // namespace qz::webkit
