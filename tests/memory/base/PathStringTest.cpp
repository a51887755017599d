/*
 * Checks a path type that keeps one authoritative text form, UTF-8 or native in these tests, and
 * derives other forms when asked. Appending, joining and splitting are tested for their text, and
 * joining and splitting also for the form they leave behind. Pointer comparisons are deliberate:
 * equal pointers show that a derived form was cached, different ones that a copy owns its text.
 */
#include "memory/base/PathString.h"

#include <gtest/gtest.h>

#include <string>

#include "memory/base/PryleString.h"

namespace qz {
namespace {

TEST(PathString, DefaultIsEmptyUtf8) {
  PathString p;
  EXPECT_TRUE(p.isEmpty());
  EXPECT_STREQ(p.utf8(), "");
  EXPECT_EQ(p.authoritativeForm(), PathString::Form::Utf8);
  EXPECT_STREQ(PathString(PryleString()).utf8(), "");
  EXPECT_STREQ(PathString(PryleString("x/y")).utf8(), "x/y");
}

TEST(PathString, AppendComponentInAllThreeStartingStates) {
  struct Case { const char* start; const char* expected; };
  // An empty start still gets the separator, giving "/b", while a trailing slash is not doubled.
  for (const Case& c : {Case{"a", "a/b"}, Case{"a/", "a/b"}, Case{"", "/b"}}) {
    PathString p(c.start);
    p.appendComponent("b");
    EXPECT_STREQ(p.utf8(), c.expected) << c.start;
    PathString q(c.start);
    q.appendComponent(PathString("b"));
    EXPECT_STREQ(q.utf8(), c.expected) << c.start;
  }
}

TEST(PathString, SeparatorOnlyWhenMissing) {
  PathString p("x/");
  // The result tells whether a character was added; zero and negative codes are refused.
  EXPECT_FALSE(p.appendSeparator('/'));
  EXPECT_STREQ(p.utf8(), "x/");
  EXPECT_FALSE(p.appendSeparator(0));
  EXPECT_FALSE(p.appendSeparator(-5));
  EXPECT_TRUE(p.appendSeparator(':'));
  EXPECT_STREQ(p.utf8(), "x/:");
}

TEST(PathString, JoinInItsThreeForms) {
  // UTF-8 join.
  PathString a("caf\xC3\xA9"), b("/n\xC3\xA9");
  // join adds no separator of its own: the slash in the result comes from b.
  PathString u = PathString::join(a, b, PathString::Form::Utf8);
  EXPECT_EQ(u.authoritativeForm(), PathString::Form::Utf8);
  EXPECT_STREQ(u.utf8(), "caf\xC3\xA9/n\xC3\xA9");
  // Native join: concatenates the native (Mac Roman) forms.
  PathString n = PathString::join(a, b, PathString::Form::Native);
  EXPECT_EQ(n.authoritativeForm(), PathString::Form::Native);
  // The accented letter takes two bytes in UTF-8 (C3 A9) but one in Mac Roman (8E), so a mix-up of
  // forms would show.
  EXPECT_STREQ(n.native(), "caf\x8E/n\x8E");
  EXPECT_STREQ(n.utf8(), "caf\xC3\xA9/n\xC3\xA9");
  // Prepend joins the other way round, in this path's form.
  PathString c("tail");
  c.prepend(PathString("head/"));
  EXPECT_STREQ(c.utf8(), "head/tail");
}

TEST(PathString, SplitLast) {
  PathString p("dir/sub/file"), out;
  EXPECT_TRUE(p.splitLast(&out));
  EXPECT_STREQ(p.utf8(), "dir/sub");
  EXPECT_STREQ(out.utf8(), "file");

  PathString root("/file");
  // The slash goes with the split, so the path is left empty rather than as "/".
  EXPECT_TRUE(root.splitLast(&out));
  EXPECT_TRUE(root.isEmpty());
  EXPECT_STREQ(out.utf8(), "file");

  PathString bare("file");
  EXPECT_FALSE(bare.splitLast(&out));
  EXPECT_STREQ(bare.utf8(), "file");
  EXPECT_STREQ(out.utf8(), "file");

  PathString empty;
  EXPECT_FALSE(empty.splitLast(nullptr));
  EXPECT_TRUE(empty.isEmpty());
}

TEST(PathString, SplitLastKeepsTheNativeForm) {
  PathString p = PathString::join(PathString("d\xC3\xA9"), PathString("/f\xC3\xA9"), PathString::Form::Native);
  PathString out;
  EXPECT_TRUE(p.splitLast(&out));
  EXPECT_EQ(out.authoritativeForm(), PathString::Form::Native);
  EXPECT_STREQ(p.native(), "d\x8E");
  EXPECT_STREQ(out.utf8(), "f\xC3\xA9");
}

TEST(PathString, DerivedFormsAreCachedOnce) {
  // Joining with an empty path yields the same text in native form, so utf8() and utf16() below
  // have to be derived.
  PathString n = PathString::join(PathString("\xC3\xA9t\xC3\xA9"), PathString(), PathString::Form::Native);
  const char* first = n.utf8();
  EXPECT_STREQ(first, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(n.utf8(), first);
  const char16_t* u = n.utf16();
  EXPECT_EQ(std::u16string(u), u"\x00E9t\x00E9");
  EXPECT_EQ(n.utf16(), u);
  PathString copy(n);
  EXPECT_NE(copy.utf16(), u);
  EXPECT_EQ(std::u16string(copy.utf16()), u"\x00E9t\x00E9");
}

TEST(PathString, EqualityThroughDifferentForms) {
  PathString fromUtf8("a/\xC3\xA9");
  PathString fromUtf16;
  fromUtf16.setUtf16(u"a/\x00E9");
  PathString fromNative = PathString::join(PathString("a/"), PathString("\xC3\xA9"), PathString::Form::Native);
  EXPECT_TRUE(fromUtf8 == fromUtf16);
  EXPECT_TRUE(fromUtf8 == fromNative);
  EXPECT_FALSE(fromUtf8 == PathString("a/e"));
}

TEST(PathString, CopyAndSelfAssignment) {
  PathString a("x/y");
  a.appendComponent("z");
  PathString b;
  b = a;
  // Self-assignment must not release the text before it has been copied.
  b = b;
  EXPECT_STREQ(b.utf8(), "x/y/z");
  EXPECT_NE(b.utf8(), a.utf8());
  PathString e;
  PathString ecopy(e);  // the shared empty text becomes an owned empty copy
  EXPECT_STREQ(ecopy.utf8(), "");
  ecopy.clear();
  EXPECT_TRUE(ecopy.isEmpty());
  // The old buffer has to last until the copy is made: "x/y/z" from offset 2 gives "y/z".
  a.setUtf8(a.utf8() + 2);  // text from inside its own form
  EXPECT_STREQ(a.utf8(), "y/z");
}

}  // namespace
}  // namespace qz
