// The AS1/AS2 XML class of the legacy layer: text parsed into a document
// (with and without ignoreWhite, at SWF 5 to 10), printed, deep-cloned (the
// copy must print as the document does, its declarations aside), every node
// read through its properties and namespace lookups; then the heap frees
// the trees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyXml.h"

namespace {

using namespace qz::legacy;

// Drives the XML class through its native dispatcher, choosing each function by index, much as
// script calls would reach it. One object is linked to the class, constructed, filled from the
// text and printed; its clone's print is then compared with that text, and a mismatch aborts. A
// bounded walk reads the nodes afterwards. All object references live in an inner scope that
// closes before the final collection.
LegacyValue call(LegacyRuntime& rt, LegacyValue self, uint32_t index, std::vector<LegacyValue> args,
                 bool construct = false) {
  LegacyNativeCall c;
  c.runtime = &rt;
  c.argc = int32_t(args.size());
  // Points into the by-value vector, which lives until this function returns and so outlasts the
  // dispatch.
  c.args = args.data();
  c.construct = construct;
  c.thisValue = self;
  c.index = index;
  legacyNativeDispatcher(kLegacyXmlClassId)(&c);
  return c.result;
}

LegacyValue get(LegacyRuntime& rt, LegacyObject* o, const char* name) {
  // Starting from undefined gives a missing member a defined result, which the callers' string and
  // object tests then turn away.
  LegacyValue v = kLegacyUndefined;
  rt.getMemberByCString(o, name, &v);
  return legacyHeld(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  const std::string text(reinterpret_cast<const char*>(in.rest()), in.restSize());
  LegacyRuntime rt;
  // The low three bits give 5 to 10 for 0 to 5, while 6 and 7 wrap round to 5 and 6.
  rt.setRootVersion(5 + (choice & 7) % 6);
  installLegacyXmlClasses(rt);
  {
    LegacyObjectRef doc(rt.newObject());
    rt.linkToGlobalClass(doc.get(), "XML");
    const LegacyValue d = rt.fromObject(doc.get());
    call(rt, d, 9, {}, true);
    // Set after construction but before the parse call, so that the parse can see it.
    if (choice & 8) doc->setMemberByCString("ignoreWhite", kLegacyTrue);
    call(rt, d, 12, {rt.string(text)});
    const std::string printed = rt.toText(call(rt, d, 6, {}));
    LegacyObjectRef copy(legacyObjectOf(call(rt, d, 1, {kLegacyTrue})));
    const std::string copied = copy ? rt.toText(call(rt, rt.fromObject(copy.get()), 6, {})) : std::string();
    std::string decls;
    for (const char* name : {"xmlDecl", "docTypeDecl"}) {
      const LegacyValue v = get(rt, doc.get(), name);
      // Only a string counts; converting an undefined declaration to text could add characters the
      // document never printed.
      if (legacyStringOf(v)) decls += rt.toText(v);
    }
    std::string expected = printed;
    // Strips the declarations only where they lead the printed text. With none, decls is empty,
    // the comparison holds and nothing is erased.
    if (expected.compare(0, decls.size(), decls) == 0) expected.erase(0, decls.size());
    if (!copy || copied != expected) std::abort();
    // Every node through its properties, breadth first, bounded.
    std::vector<LegacyObjectRef> work{doc};
    // The cap counts visited nodes, so a larger tree is simply left partly unread.
    for (size_t seen = 0; !work.empty() && seen < 4096; ++seen) {
      // Copied before pop_back destroys the entry, so n keeps its own reference. Taking from the
      // back means the last child pushed is read first.
      LegacyObjectRef n = work.back();
      work.pop_back();
      for (const char* name : {"nodeName", "nodeValue", "nodeType", "prefix", "localName", "namespaceURI",
                               "attributes", "parentNode", "previousSibling"}) {
        (void)get(rt, n.get(), name);
      }
      (void)call(rt, rt.fromObject(n.get()), 7, {rt.string("")});
      (void)call(rt, rt.fromObject(n.get()), 8, {rt.string("u")});
      LegacyObject* children = legacyObjectOf(get(rt, n.get(), "childNodes"));
      // A childNodes value that is not an object gives null, which ends the loop at once.
      for (int32_t i = 0; children && i < children->getLength(); ++i) {
        LegacyValue c = kLegacyUndefined;
        children->getElement(i, &c);
        if (LegacyObject* o = legacyObjectOf(c)) work.emplace_back(o);
      }
    }
  }
  // By now doc, copy and the work list have been destroyed, so none of them still holds a tree.
  rt.collect();
  return 0;
}
