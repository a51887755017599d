// pryle.net:URLVariables and the name classes through the player's API
// block, as content uses them.
#include <gtest/gtest.h>

#include "render/bitmap/BitmapScript.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz::test {
namespace {

using abc_apilib::kClass_URLLoaderDataFormat;
using abc_apilib::kClass_URLRequestMethod;
using abc_apilib::kClass_URLVariables;

TEST(UrlVariablesClassTest, DecodeStoresPairsAndRepeatedNamesBecomeArrays) {
  inBitmapScript([](BitmapScript& s) {
    // "b=" is a whole pair with an empty value. "%C3%A9" is the two UTF-8 bytes of one letter, and
    // "+" stands for a space.
    ScriptValue vars = s.make(kClass_URLVariables, {s.str("a=1&a=2&b=&name=caf%C3%A9+au+lait")});
    ScriptValue a = s.get(vars, "a");
    // Fatal on failure, since the join below needs an array.
    ASSERT_TRUE(isObjectValue(a) && valueObject(a)->asArrayObject());
    EXPECT_EQ(s.text(s.call(a, "join", {s.str(",")})), "1,2");
    EXPECT_EQ(s.text(s.get(vars, "b")), "");
    EXPECT_EQ(s.text(s.get(vars, "name")), "caf\xc3\xa9 au lait");
    // A third value joins the array; the text holds one pair per element.
    s.call(vars, "decode", {s.str("a=3")});
    // "a" is read from the object again, so the check holds whether decode extends the old array
    // or stores a new one.
    EXPECT_EQ(s.text(s.call(s.get(vars, "a"), "join", {s.str(",")})), "1,2,3");
    std::string text = s.text(s.call(vars, "toString", {}));
    // Each pair is searched for by itself, so their order is left open. The spaces that came in as
    // "+" go out as "%20".
    for (const char* pair : {"a=1", "a=2", "a=3", "b=", "name=caf%C3%A9%20au%20lait"})
      EXPECT_NE(text.find(pair), std::string::npos) << text;
    // Five pairs need four separators; a sixth pair would pass the searches above but fail here.
    EXPECT_EQ(std::count(text.begin(), text.end(), '&'), 4);
    // Without a source nothing is decoded.
    EXPECT_EQ(s.text(s.call(s.make(kClass_URLVariables, {}), "toString", {})), "");
  });
}

TEST(UrlVariablesClassTest, TextsThatAreNoQueryRaise2101) {
  inBitmapScript([](BitmapScript& s) {
    // One part without "=" spoils the whole text, even after the good pair "a=1". An empty string
    // raises too, unlike a constructor call with no argument.
    for (const char* bad : {"nothing", "", "a=1&b"}) {
      Thrown t = s.thrown([&] { s.make(kClass_URLVariables, {s.str(bad)}); });
      EXPECT_TRUE(t.thrown) << bad;
      EXPECT_EQ(t.id, 2101) << bad;
      EXPECT_EQ(t.className, "Error") << bad;
    }
  });
}

TEST(UrlVariablesClassTest, MethodAndFormatNames) {
  inBitmapScript([](BitmapScript& s) {
    // The constants are read from the class object itself, with no instance made.
    ScriptValue methods = objectToValue(s.cls(kClass_URLRequestMethod));
    for (const char* m : {"POST", "GET", "PUT", "DELETE", "HEAD", "OPTIONS"}) EXPECT_EQ(s.text(s.get(methods, m)), m);
    ScriptValue formats = objectToValue(s.cls(kClass_URLLoaderDataFormat));
    // Unlike the method names, these values differ from their constants' names in case.
    EXPECT_EQ(s.text(s.get(formats, "TEXT")), "text");
    EXPECT_EQ(s.text(s.get(formats, "BINARY")), "binary");
    EXPECT_EQ(s.text(s.get(formats, "VARIABLES")), "variables");
  });
}

}  // namespace
}  // namespace qz::test
