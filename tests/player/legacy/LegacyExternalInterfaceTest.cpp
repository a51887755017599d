// The AS1/AS2 external interface (class 14) through its dispatcher: the
// text operations by version, the callback registry with its replacement
// rule, and the calls into a page, which this device does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/legacy/LegacyExternalInterface.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy::external_test {
namespace {

struct Rig {
  explicit Rig(int32_t swfVersion = 9) {
    rt.setRootVersion(swfVersion);
    ensureLegacyExternalInterfaceNatives();
  }
  LegacyValue call(uint32_t index, std::vector<LegacyValue> args = {}) {
    LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.index = index;
    legacyNativeDispatcher(kLegacyExternalInterfaceClassId)(&c);
    return c.result;
  }
  std::string text(LegacyValue v) { return v == kLegacyNull ? "<null>" : legacyStringOf(v) ? rt.toText(v) : "<?>"; }
  LegacyRuntime rt;
};

TEST(LegacyExternalInterfaceTest, TextOperations) {
  Rig r;
  const std::string escaped = r.text(r.call(5, {r.rt.string("a<b&\"c'>")}));
  EXPECT_EQ(escaped, "a&lt;b&amp;&quot;c&apos;&gt;");
  EXPECT_EQ(r.text(r.call(6, {r.rt.string(escaped)})), "a<b&\"c'>");
  EXPECT_EQ(r.text(r.call(6, {r.rt.string("&AMP;&amp;amp;&x;")})), "&AMP;&amp;&x;");
  // Argument 0 is converted to a string first.
  EXPECT_EQ(r.text(r.call(5, {r.rt.number(1.5)})), "1.5");
}

TEST(LegacyExternalInterfaceTest, QuotingEscapesTheBackslash) {
  Rig r;
  EXPECT_EQ(r.text(r.call(7, {r.rt.string("a\nb\r\"c\"")})), "a\\nb\\r\\\"c\\\"");
  // A backslash before a quote must not undo the quote's escape: the text
  // stays inside the literal it is put in.
  EXPECT_EQ(r.text(r.call(7, {r.rt.string("x\\\"); evil(); (\"")})), "x\\\\\\\"); evil(); (\\\"");
  EXPECT_EQ(r.text(r.call(7, {r.rt.string("end\\")})), "end\\\\");
}

TEST(LegacyExternalInterfaceTest, EmptyResultsByVersion) {
  Rig eight(8);
  EXPECT_EQ(eight.call(5, {eight.rt.string("")}), kLegacyNull);
  EXPECT_EQ(eight.call(7, {}), kLegacyNull);
  Rig nine(9);
  EXPECT_EQ(nine.text(nine.call(5, {nine.rt.string("")})), "");
  EXPECT_EQ(nine.text(nine.call(6, {})), "");
}

TEST(LegacyExternalInterfaceTest, CallbacksAndPageCalls) {
  Rig r;
  LegacyExternalCallbacks& callbacks = r.rt.externalCallbacks();
  LegacyObject* f = r.rt.newObject();
  LegacyObjectRef keepF(f);
  f->setNativeFunction([](LegacyNativeCall* c) {
    c->result = c->runtime->string("one:" + c->runtime->toText(c->args[0]));
  });
  LegacyObject* g = r.rt.newObject();
  LegacyObjectRef keepG(g);
  g->setNativeFunction([](LegacyNativeCall* c) { c->result = c->runtime->string("two"); });
  // Without a player there is no page to script: refused.
  EXPECT_EQ(r.call(2, {r.rt.string("cb"), r.rt.fromObject(f)}), kLegacyFalse);
  EXPECT_TRUE(callbacks.active().empty());
  callbacks.mayScriptPage = [](SecurityContext*) { return true; };
  EXPECT_EQ(r.call(2, {r.rt.string("cb"), r.rt.fromObject(f)}), kLegacyTrue);
  EXPECT_EQ(r.call(2, {r.rt.string(""), r.rt.fromObject(f)}), kLegacyFalse);
  EXPECT_EQ(r.call(2, {r.rt.string("cb"), r.rt.number(1)}), kLegacyFalse);
  EXPECT_EQ(callbacks.invoke("cb", "<invoke/>"), "one:<invoke/>");
  // The same name again from the same context replaces the first.
  EXPECT_EQ(r.call(2, {r.rt.string("cb"), r.rt.fromObject(g)}), kLegacyTrue);
  EXPECT_EQ(callbacks.active().size(), 1u);
  EXPECT_EQ(callbacks.retired().size(), 1u);
  EXPECT_EQ(callbacks.invoke("cb", "x"), "two");
  EXPECT_FALSE(callbacks.invoke("other", "x"));
  // The registry keeps its functions alive.
  keepG.reset(nullptr);
  r.rt.collect();
  EXPECT_EQ(callbacks.invoke("cb", "x"), "two");
  // Every call into the page answers null here.
  for (const char* t : {"1+1", "<invoke name=\"f\"/>", ""}) {
    EXPECT_EQ(r.call(3, {r.rt.string(t)}), kLegacyNull) << t;
    EXPECT_EQ(r.call(4, {r.rt.string(t)}), kLegacyNull) << t;
  }
  r.call(0);
  EXPECT_TRUE(callbacks.glueInjected());
  EXPECT_EQ(r.call(8), kLegacyFalse);
  EXPECT_EQ(r.call(1), kLegacyNull);
  EXPECT_EQ(r.call(100), kLegacyFalse);
}

TEST(LegacyExternalInterfaceTest, AnUnloadedMovieLosesItsCallbacks) {
  Rig r;
  LegacyExternalCallbacks& callbacks = r.rt.externalCallbacks();
  callbacks.mayScriptPage = [](SecurityContext*) { return true; };
  LegacyObject* f = r.rt.newObject();
  LegacyObjectRef keep(f);
  f->setNativeFunction([](LegacyNativeCall* c) { c->result = kLegacyTrue; });
  int movie = 0;
  auto record = std::make_unique<LegacyExternalCallbacks::Record>();
  record->name = "m";
  record->function = r.rt.fromObject(f);
  record->movie = &movie;
  EXPECT_TRUE(callbacks.addCallback(std::move(record)));
  callbacks.removeMovieCallbacks(&movie);
  EXPECT_TRUE(callbacks.active().empty());
  EXPECT_FALSE(callbacks.invoke("m", ""));
}

}  // namespace
}  // namespace qz::legacy::external_test
