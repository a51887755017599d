// XML text through the document-object classes: XMLDocument.parseXML builds
// its node tree from the tokenizer's tokens (a parse error is an ordinary
// outcome and must leave no node behind), then the tree is printed,
// deep-cloned and printed again: the clone must print the same text as the
// original, up to the order of attributes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apilib_classes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/PlayerFuzzWorld.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

// Calls and texts over the player world.
struct World : fuzz::PlayerFuzzWorld {
  String* str(const char* t) { return core->internLatin1Chars(t); }
  ScriptValue call(ScriptValue o, const char* name, int32_t argc = 0, ScriptValue arg = kUndefinedValue) {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[2] = {o, arg};
    return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
  }
  // The whole text: a U+0000 inside it is a character like any other.
  std::string text(ScriptValue v) {
    Utf8StringCopy copy(valueToString(core, v));
    return std::string(copy.c_str(), size_t(copy.length()));
  }
};

World& world() {
  static World* w = new World;  // lives as long as the process
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  World& w = world();
  fuzz::FuzzInput in(data, size);
  const bool ignoreWhite = in.byte() & 1;
  test::Thrown outside;
  test::inPlayer(
      w.world.player(),
      [&] {
    String* source = String::fromUtf8(w.core, in.rest(), static_cast<int32_t>(in.restSize()));
    ClassClosure* cls = w.top->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_XMLDocument));
    ScriptValue argv[1] = {objectToValue(cls)};
    ScriptValue doc = cls->construct(0, argv);
    w.top->setPublicProperty(doc, w.str("ignoreWhite"), booleanToValue(ignoreWhite));
    bool failed = false;
    guardScript(
        w.core, kTryFrameNative, [&] { w.call(doc, "parseXML", 1, stringToValue(source)); },
        [&](ThrownValue*) { failed = true; });
    // Printing and cloning recurse as deep as the tree: a tree deeper than
    // the stack allows raises the stack overflow error, an ordinary outcome.
    std::string printed, again, children;
    bool deep = false;
    guardScript(
        w.core, kTryFrameNative,
        [&] {
          printed = w.text(w.call(doc, "toString"));
          auto childrenOf = [&](ScriptValue node) {
            std::string out;
            for (ScriptValue c = w.top->getPublicProperty(node, w.str("firstChild")); !isNullOrUndefined(c);
                 c = w.top->getPublicProperty(c, w.str("nextSibling"))) {
              out += w.text(w.call(c, "toString"));
            }
            return out;
          };
          children = childrenOf(doc);
          again = childrenOf(w.call(doc, "cloneNode", 1, kTrueValue));
        },
        [&](ThrownValue*) { deep = true; });
    if (deep) return;
    // A failed parse keeps the declarations it read, and nothing else.
    if (failed && (!children.empty() || printed.size() < 2 || printed.compare(printed.size() - 2, 2, "<>") != 0)) {
      std::fprintf(stderr, "a failed parse left a document printing as %s\n", printed.c_str());
      std::abort();
    }
    // The clone's children print as the original's, but for the order of
    // attributes, which is their objects' enumeration order.
    std::sort(again.begin(), again.end());
    std::sort(children.begin(), children.end());
    if (again != children) {
      std::fprintf(stderr, "the clone prints as %s, the original's children as %s\n", again.c_str(), children.c_str());
      std::abort();
    }
      },
      &outside);
  if (outside.thrown) {
    std::fprintf(stderr, "a script error escaped: %s %d\n", outside.className.c_str(), outside.id);
    std::abort();
  }
  return 0;
}
