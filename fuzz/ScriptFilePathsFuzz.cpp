// Paths and URLs a script gives File: made into a File (native path or URL),
// resolved from the application storage folder and turned back into a URL.
// Refusals are ordinary outcomes; what must hold is that every native path
// is folded (absolute, no empty, "." or ".." component, no trailing "/") and
// that a relative path resolved from the storage folder never leaves it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apilib_classes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/PlayerFuzzWorld.h"
#include "player/Player.h"
#include "security/AppUrls.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

struct World : fuzz::PlayerFuzzWorld {
  World() { world.player().setApplicationFolders("/fuzz/bundle", "/fuzz/data"); }
  String* str(const char* t) { return core->internLatin1Chars(t); }
  ScriptValue get(ScriptValue o, const char* name) { return top->getPublicProperty(o, str(name)); }
  ScriptValue call(ScriptValue o, const char* name, ScriptValue arg) {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[2] = {o, arg};
    return top->callProperty(o, &m, 1, argv, top->dispatchTableOf(o));
  }
  std::string text(ScriptValue v) {
    Utf8StringCopy copy(valueToString(core, v));
    return std::string(copy.c_str(), size_t(copy.length()));
  }
};

World& world() {
  static World* w = new World;  // lives as long as the process
  return *w;
}

bool folded(const std::string& path) {
  if (path == "/") return true;
  if (path.empty() || path.front() != '/' || path.back() == '/') return false;
  size_t start = 1;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

[[noreturn]] void fail(const char* what, const std::string& input, const std::string& path) {
  std::fprintf(stderr, "%s: input %s gave %s\n", what, input.c_str(), path.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  World& w = world();
  fuzz::FuzzInput in(data, size);
  const uint8_t op = in.byte();
  const std::string input(reinterpret_cast<const char*>(in.rest()), in.restSize());
  test::Thrown outside;
  test::inPlayer(
      w.world.player(),
      [&] {
        // As the application's code, which holds the file privileges.
        CurrentSecurityContextScope app(&w.world.player(),
                                        w.world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
        String* source = String::fromUtf8(w.core, in.rest(), static_cast<int32_t>(in.restSize()));
        ClassClosure* cls = w.top->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_File));
        const std::string storage = w.world.player().applicationFolders().storage;
        guardScript(
            w.core, kTryFrameNative,
            [&] {
              ScriptValue file;
              if (op & 1) {
                // Resolved from the storage folder: a relative text stays inside it.
                ScriptValue home = objectToValue(cls);
                home = w.get(home, "applicationStorageDirectory");
                file = w.call(home, "resolvePath", stringToValue(source));
                const std::string path = w.text(w.get(file, "nativePath"));
                const bool relative = !input.empty() && input.front() != '/' && input.find(':') == std::string::npos;
                if (relative && path != storage && path.compare(0, storage.size() + 1, storage + "/") != 0)
                  fail("a relative path left the storage folder", input, path);
              } else {
                ScriptValue argv[2] = {objectToValue(cls), stringToValue(source)};
                file = cls->construct(1, argv);
              }
              const std::string path = w.text(w.get(file, "nativePath"));
              if (!folded(path)) fail("a native path is not folded", input, path);
              (void)w.text(w.get(file, "url"));
              (void)w.get(file, "parent");
            },
            [&](ThrownValue*) {});
      },
      &outside);
  if (outside.thrown) {
    std::fprintf(stderr, "a script error escaped: %s %d\n", outside.className.c_str(), outside.id);
    std::abort();
  }
  return 0;
}
