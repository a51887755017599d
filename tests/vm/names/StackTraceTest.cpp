// Call-stack nodes and the text of captured stack traces.
#include <gtest/gtest.h>

#include <string>

#include "memory/heap/EnterFrame.h"
#include "support/vm/TestCore.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"

namespace qz {
namespace {

// Links call-stack nodes to the core, captures them as a StackTrace and formats that trace as
// text. Nodes form a chain through previous(), with the innermost one held by the core, so tests
// exit them from the inside out. Methods are made-up addresses that are compared but not read, and
// the formatter gets its names and files through callbacks that understand those addresses.
class StackTraceTest : public test::TestCoreFixture {};

// Gives distinct addresses 16 bytes apart, so fakeMethod(1) is 0x10010. Nothing lives there, so
// the result must not be dereferenced.
MethodInfo* fakeMethod(uintptr_t n) { return reinterpret_cast<MethodInfo*>(0x10000 + n * 16); }

TEST_F(StackTraceTest, NodesLinkWithDepthAndUnlinkInOrder) {
  StackTraceNode a;
  StackTraceNode b;
  StackTraceNode unnamed;
  a.enterMethod(core(), nullptr, fakeMethod(1), nullptr, nullptr, nullptr);
  b.enterName(core(), reinterpret_cast<String*>(uintptr_t{0x9000}));
  // A null name leaves the node unlinked with depth 0, so b stays the core's current node and
  // exit() on this one returns false.
  unnamed.enterName(core(), nullptr);
  EXPECT_EQ(a.depth(), 1);
  EXPECT_EQ(b.depth(), 2);
  EXPECT_EQ(b.previous(), &a);
  EXPECT_FALSE(unnamed.isLinked());
  EXPECT_EQ(unnamed.depth(), 0);
  EXPECT_EQ(core()->currentStackNode(), &b);
  EXPECT_FALSE(unnamed.exit());
  EXPECT_TRUE(b.exit());
  EXPECT_EQ(core()->currentStackNode(), &a);
  EXPECT_TRUE(a.exit());
  EXPECT_EQ(core()->currentStackNode(), nullptr);
  // A second exit finds the node already unlinked and reports false, so leaving twice does no harm
  // to the chain.
  EXPECT_FALSE(a.exit());
}

// A scope left by an exception (a script error or the out-of-memory abort) never leaves its node linked: the
// core would point at storage that is gone, and its destructor walks the nodes.
TEST_F(StackTraceTest, ANodeWhoseScopeAnExceptionLeavesUnlinksItself) {
  StackTraceNode outer;
  outer.enterName(core(), reinterpret_cast<String*>(uintptr_t{0x9000}));
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "the out-of-memory abort" : "another exception");
    // Both nodes are locals of the lambda, so unwinding destroys named before method. Each
    // destructor has to unlink its node for outer to be current again afterwards.
    auto leave = [&] {
      StackTraceNode method;
      method.enterMethod(core(), nullptr, fakeMethod(1), nullptr, nullptr, nullptr);
      StackTraceNode named;
      named.enterName(core(), reinterpret_cast<String*>(uintptr_t{0x9010}));
      EXPECT_EQ(core()->currentStackNode(), &named);
      if (abort) throw AbortUnwind{};
      throw 7;
    };
    if (abort) {
      EXPECT_THROW(leave(), AbortUnwind);
    } else {
      EXPECT_THROW(leave(), int);
    }
    EXPECT_EQ(core()->currentStackNode(), &outer);
  }
  EXPECT_TRUE(outer.exit());
  EXPECT_EQ(core()->currentStackNode(), nullptr);
}

TEST_F(StackTraceTest, DetachedNodeOnlyNamesItsMethod) {
  StackTraceNode n;
  StackTraceNode::initDetached(&n, fakeMethod(3));
  EXPECT_EQ(n.method(), fakeMethod(3));
  EXPECT_FALSE(n.isLinked());
  EXPECT_EQ(n.depth(), 0);
}

TEST_F(StackTraceTest, CaptureListsNodesInnermostFirst) {
  StackTraceNode a;
  StackTraceNode b;
  a.enterMethod(core(), nullptr, fakeMethod(1), nullptr, nullptr, nullptr);
  a.setLine(5);
  b.enterName(core(), nullptr);  // unlinked: not captured
  StackTraceNode c;
  c.enterMethod(core(), nullptr, fakeMethod(2), nullptr, nullptr, nullptr);
  c.setLine(9);
  StackTrace* t = core()->captureStackTrace();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->depth(), 2);
  EXPECT_EQ(t->element(0).method, fakeMethod(2));
  EXPECT_EQ(t->element(0).line, 9);
  EXPECT_EQ(t->element(1).method, fakeMethod(1));
  EXPECT_EQ(t->element(1).line, 5);
  c.exit();
  a.exit();
}

// Reverses fakeMethod: (0x10010 - 0x10000) / 16 gives 1, so the text is "m1".
std::string methodName(const MethodInfo* m, void*) {
  return "m" + std::to_string((reinterpret_cast<uintptr_t>(m) - 0x10000) / 16);
}
std::string noSource(const MethodInfo*, void*) { return ""; }
// Treats the pointer as plain C text, so it works only with the fake file of these tests and not
// with a real String.
std::string fileAsText(const String* f) { return reinterpret_cast<const char*>(f); }

TEST_F(StackTraceTest, FormatStopsAfterSixtyFourElements) {
  StackTrace* t = StackTrace::create(gc(), 70);
  for (int i = 0; i < 70; ++i) t->element(i).method = fakeMethod(i + 1);
  std::string text = t->formatUtf8({methodName, noSource, nullptr}, fileAsText);
  // Line breaks separate elements and none follows the last, so 63 breaks mean 64 lines.
  size_t lines = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(lines, 64u);
  // "\tat m64" is seven characters long, so finding it seven from the end proves that nothing
  // follows element 64.
  EXPECT_EQ(text.rfind("\tat m64"), text.size() - 7);
  EXPECT_EQ(text.substr(0, 8), "\tat m1\n\t");
}

TEST_F(StackTraceTest, ElementWithSourceFileShowsItsDisplayFormAndLine) {
  // Plain bytes stand in for the String of the file (fileAsText reads them).
  static const char file[] = "C:\\src;com\\app;Main";
  StackTrace* t = StackTrace::create(gc(), 1);
  StackTrace::Element& e = t->element(0);
  e.method = fakeMethod(7);
  e.line = 12;
  e.sourceFile = reinterpret_cast<String*>(const_cast<char*>(file));
  auto mainRun = [](const MethodInfo*, void*) { return std::string("Main/run"); };
  auto source = [](const MethodInfo*, void*) { return std::string("Main.as"); };
  std::string text = t->formatUtf8({mainRun, source, nullptr}, fileAsText);
  e.sourceFile = nullptr;  // not a real string: keep the destructor off it
  // The file already holds backslashes, so its semicolons become backslashes as well. The line
  // number goes inside the brackets and the source name after them.
  EXPECT_EQ(text, "\tat Main/run[C:\\src\\com\\app\\Main:12] <Main.as>");
}

TEST_F(StackTraceTest, ElementsWithoutMethodAreSkippedButKeepTheLineBreak) {
  StackTrace* t = StackTrace::create(gc(), 3);
  t->element(0).method = reinterpret_cast<MethodInfo*>(StackTrace::kNoMethod);
  t->element(1).method = fakeMethod(1);
  t->element(2).method = nullptr;
  // The skipped first element still leaves its break ahead of m1, while the skipped last one adds
  // nothing.
  EXPECT_EQ(t->formatUtf8({methodName, noSource, nullptr}, fileAsText), "\n\tat m1");
}

TEST_F(StackTraceTest, FormatBuildsTheTextOnceAndCachesIt) {
  MethodFrameServices services;
  services.methodName = [](MethodInfo* m) { return m == fakeMethod(1) ? "Main/run" : "Other/go"; };
  // Installs a pointer to a local, so it has to be taken out again before the test returns.
  setMethodFrameServices(&services);
  StackTrace* t = StackTrace::create(gc(), 2);
  t->element(0).method = fakeMethod(1);
  t->element(0).line = 12;
  // The element's file is a counted reference inside a collected object, so it goes in through the
  // collector's store and not by plain assignment.
  GC::storeCountedPointer(gc(), t, &t->element(0).sourceFile, core()->newStringFromCString("C:\\src;com\\app;Main"));
  t->element(1).method = fakeMethod(2);
  String* text = t->format(core());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->equals(core()->newStringFromCString("\tat Main/run[C:\\src\\com\\app\\Main:12]\n\tat Other/go")));
  // Compares pointers, not characters: the second call must return the very String that the first
  // one built.
  EXPECT_EQ(t->format(core()), text);
  EXPECT_EQ(t->cachedText(), text);
  setMethodFrameServices(nullptr);
}

struct DisplayRow {
  const char* file;
  const char* display;
};

class DisplayFileTest : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(DisplayFileTest, SemicolonsBecomeSeparators) {
  // The separator follows the path's own style: a slash by default, a backslash where the path has
  // one. Neighbouring separators merge, so "a;;b" gives "a/b".
  EXPECT_EQ(StackTrace::displayFileName(GetParam().file), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(Names, DisplayFileTest,
                         ::testing::Values(DisplayRow{"dir;pkg;File", "dir/pkg/File"}, DisplayRow{"dir/;pkg", "dir/pkg"},
                                           DisplayRow{"a;;b", "a/b"}, DisplayRow{"C:\\src;com\\app;Main", "C:\\src\\com\\app\\Main"},
                                           DisplayRow{"plain.as", "plain.as"}, DisplayRow{";x", "/x"},
                                           DisplayRow{"", ""}));

}  // namespace
}  // namespace qz
