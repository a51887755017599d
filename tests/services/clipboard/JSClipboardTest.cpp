// The MIME-typed wrapper over a clipboard: types mapped to formats and back,
// the data each type takes, URI lists, read-only wrappers, and drag effects
// as names over the drag options.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Drives the scripted clipboard wrapper from inside a running player, through the calls a script
// would make. Values stored under a MIME type are read back through the wrapper or through the
// clipboard object beneath it, which shows where the data really lands. Whether the wrapper is
// writable and whether it serves a drag are fixed by its first two constructor arguments; a third
// hands it an existing clipboard to share. A table-driven fixture built on the same helpers covers
// which kind of data a type accepts.
class JSClipboardTest : public test::ApiMessagesTest {
 protected:
  ScriptValue wrapper(bool writable, bool forDragging) {
    return make(kClass_JSClipboard, {booleanToValue(writable), booleanToValue(forDragging)});
  }
  ScriptValue cls() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_JSClipboard))); }
  std::string joined(ScriptValue array) { return text(call(array, "join", {s("|")})); }
  ScriptValue array(std::initializer_list<ScriptValue> items) {
    ClassClosure* c = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue out = c->construct(0, argv);
    for (ScriptValue v : items) call(out, "push", {v});
    return out;
  }
};

// Stores through the wrapper and reads through the inner clipboard, so that a type which merely
// round-trips inside the wrapper wouldn't pass.
TEST_F(JSClipboardTest, TypesMapOntoFormatsAndBack) {
  inPlayer(world.player(), [&] {
    ScriptValue w = wrapper(true, false);
    EXPECT_TRUE(valueToBoolean(call(w, "setData", {s("text/plain"), s("seven")})));
    EXPECT_TRUE(valueToBoolean(call(w, "setData", {s("text/html"), s("<b>7</b>")})));
    EXPECT_TRUE(valueToBoolean(call(w, "setData", {s("custom"), s("x")})));
    ScriptValue clipboard = get(w, "clipboard");
    EXPECT_EQ(text(call(clipboard, "getData", {s("zul:text")})), "seven") << "text/plain is the text format";
    EXPECT_EQ(text(call(w, "getData", {s("text/html")})), "<b>7</b>");
    EXPECT_EQ(text(call(w, "getData", {s("zul:text")})), "seven") << "format names work as types";
    // The list doesn't follow the order of storing, which was plain, html, custom.
    EXPECT_EQ(joined(get(w, "types")), "custom|text/html|text/plain");
    call(w, "clearData", {s("text/html")});
    EXPECT_EQ(joined(get(w, "types")), "custom|text/plain");
  });
}

TEST_F(JSClipboardTest, AReadOnlyWrapperStoresNothingButClearsAll) {
  inPlayer(world.player(), [&] {
    ScriptValue shared = make(kClass_Clipboard);
    // Filled directly, before the wrapping, because the read-only wrapper would refuse to store
    // it.
    call(shared, "setData", {s("zul:text"), s("kept")});
    ScriptValue w = make(kClass_JSClipboard, {booleanToValue(false), booleanToValue(false), shared});
    // Identity, not equal content: the wrapper works on the object it was given, so changes made
    // through either one reach both.
    EXPECT_EQ(valueObject(get(w, "clipboard")), valueObject(shared));
    // A refused store reports false and doesn't throw. The refused clearData after it gives no
    // sign, which is why the text is read back.
    EXPECT_FALSE(valueToBoolean(call(w, "setData", {s("text/plain"), s("new")})));
    call(w, "clearData", {s("text/plain")});
    EXPECT_EQ(text(call(w, "getData", {s("text/plain")})), "kept");
    call(w, "clearAllData");
    // Joining an empty list gives an empty string, so this means that no type is left.
    EXPECT_EQ(joined(get(w, "types")), "");
  });
}

struct DataRow {
  // Becomes the end of the test's name, so it has to be unique among the rows and made of letters
  // and digits.
  const char* name;
  const char* type;
  enum Kind { Number, Text, Array, Object } data;
  const char* error;  // the TypeError's message; "" when the data is taken
};

// The base fixture already is a gtest Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class JSClipboardDataTest : public JSClipboardTest, public ::testing::WithParamInterface<DataRow> {};

TEST_P(JSClipboardDataTest, EachTypeTakesItsKindOfData) {
  inPlayer(world.player(), [&] {
    const DataRow& r = GetParam();
    ScriptValue w = wrapper(true, false);
    // The array is empty and the object is plain, so a file list can fail for not being an array
    // without any File object being involved.
    ScriptValue data = r.data == DataRow::Number ? intToValue(7)
                       : r.data == DataRow::Text ? s("http://a.example.test/")
                       : r.data == DataRow::Array ? array({})
                                                  : object();
    // Gives the thrown error's message, or an empty string if nothing was thrown, so accepted and
    // refused rows share one comparison.
    std::string message = thrown([&] { call(w, "setData", {s(r.type), data}); });
    EXPECT_EQ(message, r.error);
    if (*r.error) {
      // The type check must come before the store; otherwise a refused value would still leave its
      // type behind.
      EXPECT_EQ(joined(get(w, "types")), "") << "nothing stored";
    }
  });
}

// The empty file list is accepted because it has no element of a wrong type, while the plain
// object fails with the same message as a text.
INSTANTIATE_TEST_SUITE_P(
    Rows, JSClipboardDataTest,
    ::testing::Values(
        DataRow{"textNumber", "text/plain", DataRow::Number, "Data for text/plain must be of type String"},
        DataRow{"htmlNumber", "text/html", DataRow::Number, "Data for text/html must be of type String"},
        DataRow{"uriNumber", "text/uri-list", DataRow::Number, "Data for text/uri-list must be of type String"},
        DataRow{"bitmapText", "image/x-vnd.tavox.zul.bitmap", DataRow::Text,
                "Data for image/x-vnd.tavox.zul.bitmap must be of type pryle.display.BitmapData"},
        DataRow{"fileListText", "application/x-vnd.tavox.zul.file-list", DataRow::Text,
                "Data for application/x-vnd.tavox.zul.file-list must be an array containing objects of type "
                "pryle.filesystem.File"},
        DataRow{"fileListPlainObject", "application/x-vnd.tavox.zul.file-list", DataRow::Object,
                "Data for application/x-vnd.tavox.zul.file-list must be an array containing objects of type "
                "pryle.filesystem.File"},
        DataRow{"fileListEmpty", "application/x-vnd.tavox.zul.file-list", DataRow::Array, ""},
        DataRow{"uriText", "text/uri-list", DataRow::Text, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JSClipboardTest, AUriListGivesOneUriOrNothing) {
  inPlayer(world.player(), [&] {
    // Lines starting with '#' are dropped, and both CRLF and a bare LF end a line.
    EXPECT_EQ(joined(call(cls(), "urisFromURIList", {s("# comment\r\nhttp://a.test/x\nhttp://b.test/y")})),
              "http://a.test/x|http://b.test/y");
    ScriptValue w = wrapper(true, false);
    EXPECT_TRUE(valueToBoolean(call(w, "setData", {s("text/uri-list"), s("# from a page\nhttp://a.test/x")})));
    // The comment line isn't stored, just the one URI.
    EXPECT_EQ(text(call(w, "getData", {s("text/uri-list")})), "http://a.test/x");
    // Two URIs don't fit the single URL that is held, so the list is refused with false instead of
    // being cut to its first entry.
    EXPECT_FALSE(valueToBoolean(call(w, "setData", {s("text/uri-list"), s("http://a.test/x\nhttp://b.test/y")})));
    EXPECT_EQ(text(call(w, "getData", {s("zul:url")})), "http://a.test/x") << "the refused list stored nothing";
  });
}

TEST_F(JSClipboardTest, DragEffectsAreNamesOverTheDragOptions) {
  inPlayer(world.player(), [&] {
    ScriptValue plain = wrapper(true, false);
    EXPECT_EQ(text(get(plain, "effectAllowed")), "all");
    set(plain, "effectAllowed", s("copy"));
    EXPECT_EQ(text(get(plain, "effectAllowed")), "all") << "ignored when not for dragging";
    // Null, unlike the "none" of a wrapper made for dragging, tells a script that no drag is
    // involved.
    EXPECT_TRUE(isNullValue(get(plain, "dropEffect")));

    ScriptValue drag = wrapper(true, true);
    EXPECT_EQ(text(get(drag, "effectAllowed")), "all");
    EXPECT_EQ(text(get(drag, "dropEffect")), "none");
    set(drag, "effectAllowed", s("linkMove"));
    ScriptValue options = get(drag, "dragOptions");
    // The name is spread over three flags: "linkMove" turns link and move on and copy off, where
    // the initial "all" allowed the three of them.
    EXPECT_FALSE(valueToBoolean(get(options, "allowCopy")));
    EXPECT_TRUE(valueToBoolean(get(options, "allowMove")));
    EXPECT_TRUE(valueToBoolean(get(options, "allowLink")));
    EXPECT_EQ(text(get(drag, "effectAllowed")), "linkMove");
    set(drag, "effectAllowed", s("everything"));
    EXPECT_EQ(text(get(drag, "effectAllowed")), "linkMove") << "an unknown name changes nothing";
    set(drag, "dropEffect", s("link"));
    set(drag, "dropEffect", s("drop"));
    // "drop" isn't an effect name, so the second assignment leaves the earlier "link" standing.
    EXPECT_EQ(text(get(drag, "dropEffect")), "link");
    EXPECT_EQ(text(call(options, "toString")), "[NativeDragOptions allowCopy=false,allowMove=true,allowLink=true]");
  });
}

}  // namespace
}  // namespace qz
