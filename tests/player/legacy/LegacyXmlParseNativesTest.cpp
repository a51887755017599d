// Native classes 300 (XML text as a flat list of tag records) and 301
// (variable decoding; loads without a player, which queue nothing) through
// their dispatchers. Loads on a player are tested with the frame loop's
// runner (tests/net/loading).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyXmlParseNatives.h"

namespace qz::legacy::xml_parse_test {
namespace {

// Runs the XML text parser and the variable decoder through the native dispatchers registered for
// their class ids, with no player attached. A rig sets the movie version, registers the
// dispatchers and turns a class id, a method index and arguments into a native call. The parser
// writes numbered records into an output object passed as an argument, and the rig flattens a
// record into one line of text so that a case can compare type, value, empty flag and attributes
// at once. The decoder writes its variables as members of the this object.
struct Rig {
  explicit Rig(int32_t swfVersion = 10) {
    rt.setRootVersion(swfVersion);
    // Must come before the first call(), which looks the dispatcher up by class id.
    ensureLegacyXmlParseNatives();
  }
  LegacyValue call(int32_t classId, LegacyObject* self, uint32_t index, std::vector<LegacyValue> args) {
    LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    // Points into the args parameter, which is taken by value and so lives until the dispatcher
    // has returned.
    c.args = args.data();
    c.thisValue = self ? rt.fromObject(self) : kLegacyUndefined;
    c.index = index;
    legacyNativeDispatcher(classId)(&c);
    return c.result;
  }
  LegacyObject* object() {
    LegacyObject* o = rt.newObject();
    keep.emplace_back(o);
    return o;
  }
  std::string member(LegacyObject* o, const char* name) {
    LegacySlot* s = o ? o->findMemberByCString(name) : nullptr;
    return s ? rt.toText(s->value) : "<none>";
  }
  // Record i as "type value empty [name=value ...]".
  std::string record(LegacyObject* out, int i) {
    LegacySlot* s = out->findMemberByCString(std::to_string(i).c_str());
    LegacyObject* r = s ? legacyObjectOf(s->value) : nullptr;
    if (!r) return "<none>";
    std::string text = member(r, "type") + " " + member(r, "value") + " " + member(r, "empty") + " [";
    LegacySlot* a = r->findMemberByCString("attrs");
    LegacyPropertyIterator it;
    it.init(legacyObjectOf(a->value));
    bool first = true;
    while (LegacySlot* m = it.next()) {
      text += (first ? "" : " ") + m->name->text + "=" + rt.toText(m->value);
      first = false;
    }
    return text + "]";
  }
  LegacyRuntime rt;
  // Declared after the runtime, so the references are dropped before the runtime goes.
  std::vector<LegacyObjectRef> keep;
};

TEST(LegacyXmlParseNativesTest, TagRecords) {
  Rig r;
  LegacyObject* out = r.object();
  const LegacyValue status = r.call(kLegacyXmlParseClassId, r.object(), 0,
                                    {r.rt.string("<a x='1' y=\"2\">t&amp;u<b/></a>"), r.rt.fromObject(out), kLegacyFalse});
  EXPECT_EQ(legacyNumberOf(status), 0);
  EXPECT_EQ(r.record(out, 0), "1 a false [x=1 y=2]");
  EXPECT_EQ(r.record(out, 1), "3 t&u false []");
  // A self-closing tag gives one record with the empty flag set, while a closing tag is a record
  // of its own whose value starts with a slash. So <b/> adds one record and <a>...</a> two.
  EXPECT_EQ(r.record(out, 2), "1 b true []");
  EXPECT_EQ(r.record(out, 3), "1 /a false []");
  EXPECT_EQ(r.record(out, 4), "<none>");
}

TEST(LegacyXmlParseNativesTest, StatusesWhiteSpaceAndArgumentCount) {
  Rig r;
  LegacyObject* out = r.object();
  // The unterminated CDATA section gives -2, yet the record for <a> written before it stays. The
  // method index is 7 here and 0 elsewhere, and the text is parsed all the same.
  EXPECT_EQ(legacyNumberOf(r.call(kLegacyXmlParseClassId, nullptr, 7,
                                  {r.rt.string("<a><![CDATA[x"), r.rt.fromObject(out), kLegacyFalse})),
            -2);
  EXPECT_EQ(r.record(out, 0), "1 a false []");
  LegacyObject* white = r.object();
  r.call(kLegacyXmlParseClassId, nullptr, 0, {r.rt.string("<a> <b/> </a>"), r.rt.fromObject(white), kLegacyTrue});
  // Record 1 is b because the blank before it was dropped; had it been kept, it would have taken
  // that number.
  EXPECT_EQ(r.record(white, 1), "1 b true []");
  // Two arguments, or an output that is no object: nothing, the result undefined.
  LegacyObject* none = r.object();
  EXPECT_EQ(r.call(kLegacyXmlParseClassId, nullptr, 0, {r.rt.string("<a/>"), r.rt.fromObject(none)}), kLegacyUndefined);
  EXPECT_EQ(r.record(none, 0), "<none>");
  EXPECT_EQ(r.call(kLegacyXmlParseClassId, nullptr, 0, {r.rt.string("<a/>"), r.rt.number(1), kLegacyFalse}),
            kLegacyUndefined);
}

TEST(LegacyXmlParseNativesTest, Swf5TextIsCodePageText) {
  Rig r(5);
  LegacyObject* out = r.object();
  r.call(kLegacyXmlParseClassId, nullptr, 0, {r.rt.string("<\u00e9 a='\u00fc'>\u00e0</\u00e9>"), r.rt.fromObject(out), kLegacyFalse});
  EXPECT_EQ(r.record(out, 0), "1 \u00e9 false [a=\u00fc]");
  EXPECT_EQ(r.record(out, 1), "3 \u00e0 false []");
}

TEST(LegacyXmlParseNativesTest, VariablesDecodeIntoBareAndLoadVarsObjects) {
  Rig r(8);
  LegacyObject* vars = r.object();
  r.call(kLegacyLoadVarsClassId, vars, 3, {r.rt.string("a=1&b=%C3%A9+x&&=skip")});
  EXPECT_EQ(r.member(vars, "a"), "1");
  // The plus sign becomes a space, and the two percent bytes are joined as UTF-8 into one
  // character.
  EXPECT_EQ(r.member(vars, "b"), "\u00e9 x");
  LegacyObject* loadVars = r.object();
  // Decoding also accepts an object of kind 25, not just a plain one; the date further down shows
  // a kind that is refused.
  loadVars->setKind(25);
  r.call(kLegacyLoadVarsClassId, loadVars, 3, {r.rt.string("k=v")});
  EXPECT_EQ(r.member(loadVars, "k"), "v");
  // Any other kind is left alone.
  LegacyObject* date = r.object();
  date->setKind(LegacyKind::kDate);
  r.call(kLegacyLoadVarsClassId, date, 3, {r.rt.string("k=v")});
  EXPECT_EQ(r.member(date, "k"), "<none>");
}

TEST(LegacyXmlParseNativesTest, WithoutAPlayerLoadsQueueNothing) {
  Rig r;
  // The asfunction scheme in capitals or after leading blanks answers the same false as an
  // ordinary address, for each of the three load methods.
  for (const char* url : {"ASFUNCTION:f", "  asfunction:f", "http://example.com/v.txt"}) {
    for (uint32_t index : {0u, 1u, 2u}) {
      EXPECT_EQ(r.call(kLegacyLoadVarsClassId, r.object(), index, {r.rt.string(url), r.rt.string("_blank")}),
                kLegacyFalse)
          << url << " " << index;
    }
  }
}

}  // namespace
}  // namespace qz::legacy::xml_parse_test
