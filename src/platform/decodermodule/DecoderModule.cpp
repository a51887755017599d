/*
 * Finds the decoder module by the real location of the binary holding this code, loads it and
 * collects its four function tables. decoderModule() does this once per process, trying the two
 * candidate paths in order and keeping the first that openDecoderModule() accepts. If neither is
 * accepted, the tables stay null for the life of the process.
 */
#include "platform/decodermodule/DecoderModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

#ifndef QZ_DECODER_MODULE_INSTALL_DIR
// Relative to the binary's folder: from /opt/app/bin/ the module is sought in
// /opt/app/bin/../lib/qzruntime/. A build may define another value.
#define QZ_DECODER_MODULE_INSTALL_DIR "../lib/qzruntime"
#endif

namespace qz::platform {

namespace {
// The folder of the binary this code was linked into: the program itself
// (its path from the kernel, not argv[0]), or the shared runtime library.
std::string ownFolder() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ownFolder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      !map)
    return {};
  std::string binary;
  // The loader leaves this name empty for the main program, whose path then comes from
  // /proc/self/exe.
  if (map->l_name && map->l_name[0] != '\0') {
    binary = map->l_name;
  } else {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length it returned is used.
    binary.assign(path, size_t(n));
  }
  // A relative name would be resolved against the working folder.
  if (binary.empty() || binary[0] != '/') return {};
  // Resolves symbolic links, so a program started through a link looks beside its real file. The
  // result is malloc'd and freed here.
  char* real = realpath(binary.c_str(), nullptr);
  if (!real) return {};
  std::string resolved(real);
  free(real);
  const size_t slash = resolved.rfind('/');
  // Keeps the trailing slash, so callers can append a file name directly: /opt/app/bin/game gives
  // /opt/app/bin/.
  return slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
}
}  // namespace

std::string platformModulePath(const char* file, int which) {
  if (which < 0 || which > 1 || !file || !*file) return {};
  const std::string folder = ownFolder();
  if (folder.empty()) return {};
  return which == 0 ? folder + file : folder + QZ_DECODER_MODULE_INSTALL_DIR "/" + file;
}

std::string decoderModulePath(int which) { return platformModulePath(kDecoderModuleFile, which); }

bool openDecoderModule(const std::string& path, DecoderModule* out) {
  // dlopen searches the library paths for a name without a slash; requiring an absolute path rules
  // that out.
  if (path.empty() || path[0] != '/' || !out) return false;
  // RTLD_NOW makes unresolved functions fail here rather than in the middle of decoding;
  // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  using H264Entry = const H264ModuleApi* (*)();
  using AacEntry = const AacModuleApi* (*)();
  using MovieEntry = const MovieModuleApi* (*)();
  auto h264 = reinterpret_cast<H264Entry>(dlsym(handle, "qz_platform_h264_module"));
  auto aac = reinterpret_cast<AacEntry>(dlsym(handle, "qz_platform_aac_module"));
  const H264ModuleApi* h = h264 ? h264() : nullptr;
  const AacModuleApi* a = aac ? aac() : nullptr;
  auto movie = reinterpret_cast<MovieEntry>(dlsym(handle, "qz_platform_movie_module"));
  const MovieModuleApi* m = movie ? movie() : nullptr;
  using HardwareEntry = const HardwareVideoModuleApi* (*)();
  auto hardware = reinterpret_cast<HardwareEntry>(dlsym(handle, "qz_platform_hardware_video_module"));
  const HardwareVideoModuleApi* hw = hardware ? hardware() : nullptr;
  // All four tables must be present and of the size this side was compiled with, or calls through
  // them could use the wrong slots. `out` is written only after this check, so a refused module
  // leaves it as it was.
  if (!h || !a || !m || !hw || h->size != sizeof(H264ModuleApi) || a->size != sizeof(AacModuleApi) ||
      m->size != sizeof(MovieModuleApi) || hw->size != sizeof(HardwareVideoModuleApi)) {
    dlclose(handle);
    return false;
  }
  // Kept open for the life of the process: sessions hold its code.
  out->h264 = h;
  out->aac = a;
  out->movie = m;
  out->hardware = hw;
  return true;
}

const DecoderModule& decoderModule() {
  static DecoderModule module;
  static std::once_flag once;
  // Threads arriving during the first call wait for it to finish. The result is final either way:
  // a module installed later is not picked up.
  std::call_once(once, [] {
    for (int which = 0; which < 2; ++which) {
      const std::string path = decoderModulePath(which);
      if (!path.empty() && access(path.c_str(), R_OK) == 0 && openDecoderModule(path, &module)) return;
    }
  });
  return module;
}

}  // namespace qz::platform
