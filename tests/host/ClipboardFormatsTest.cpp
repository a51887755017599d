// Clipboard data as script sees it: every format's round trip through a
// clipboard (the system formats natively, application formats as the live
// object and as an AMF3 copy, chosen by transfer mode), deferred handlers,
// the format list, the general clipboard's shared text, and the errors of
// bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/clipboard/PlatformClipboard.h"
#include "apilib_classes.h"
#include "display/api/TextEditQueries.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/KeyDispatch.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Plain copies of what a guarded body threw. If nothing was thrown, id stays -1 and className
// stays empty, so a check for a real error id also fails when no error came.
struct Thrown {
  std::string className, message;
  int32_t id = -1;
};

class ClipboardFormatsTest : public test::ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    // The system's text is reached through a free function and not through this test's player, so
    // what one test wrote could show up in the next. The tests count on starting from empty text.
    clipboard::systemTextClipboard()->setText("");
  }
  // Runs the body under a native try frame and turns a script error into a Thrown. The handler
  // runs only on a throw and copies the fields out at once, so the caller handles no script value.
  Thrown thrown(const std::function<void()>& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* v) {
      t.id = valueToInt32(get(v->value(), "errorID"));
      t.message = text(get(v->value(), "message"));
      // The loop does not stop at a match, so a later one would win. These four classes are
      // siblings under Error, which means at most one fits.
      for (BuiltinClass c : {BuiltinClass::TypeError, BuiltinClass::ArgumentError, BuiltinClass::IllegalOperationError,
                             BuiltinClass::SecurityError}) {
        if (top->builtinClass(builtinClassIndex(c))->isType(v->value())) t.className = c == BuiltinClass::TypeError ? "TypeError"
                                                                                : c == BuiltinClass::ArgumentError ? "ArgumentError"
                                                                                : c == BuiltinClass::SecurityError ? "SecurityError"
                                                                                                                   : "IllegalOperationError";
      }
      // Whatever matched none of the four is reported as "Error", so an empty className can only
      // mean that nothing was thrown.
      if (t.className.empty()) t.className = "Error";
    });
    return t;
  }
  ScriptValue clip() { return make(kClass_Clipboard); }
  SecurityContext* context(const std::string& url) {
    return world.player().securityRegistry().contextForUrl(url, 10, true);
  }
  // The length comes from strlen and counts bytes, not characters: "é" counts as two. Text with a
  // zero byte inside would be cut there.
  ScriptValue utf8(const char* t) {
    return stringToValue(core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t), int32_t(std::strlen(t))));
  }
  // Reads the static property from the class object, so no new clipboard is constructed, unlike
  // clip().
  ScriptValue general() { return get(objectToValue(top->apiClasses()->get(uint32_t(kClass_Clipboard))), "generalClipboard"); }
  // writeUTFBytes puts no length prefix before the text, so the array holds exactly the given
  // bytes. Its position is left at the end.
  ScriptValue bytes(const std::string& content) {
    ScriptValue b = top->builtinClass(builtinClassIndex(BuiltinClass::ByteArray))->construct(0, argv0());
    call(b, "writeUTFBytes", {s(content.c_str())});
    return b;
  }
  // Argument vector for constructing an Array without arguments: slot 0 carries the class and is
  // not counted, hence the 0 passed to construct. The storage is static so that the pointer
  // outlives the call, and the slot is refilled at each call from the current class table.
  ScriptValue* arrayArgv() {
    static ScriptValue argv[1];
    argv[0] = objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::Array)));
    return argv;
  }
  ScriptValue* argv0() {
    static ScriptValue argv[1];
    argv[0] = objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::ByteArray)));
    return argv;
  }
  // The format list as one comma-separated string in the order script gets it; a clipboard without
  // formats gives "".
  std::string formats(ScriptValue c) { return text(call(get(c, "formats"), "join", {s(",")})); }
  ScriptValue setData(ScriptValue c, const char* f, ScriptValue v, bool serializable = true) {
    return call(c, "setData", {s(f), v, booleanToValue(serializable)});
  }
  ScriptValue getData(ScriptValue c, const char* f, const char* mode = "originalPreferred") {
    return call(c, "getData", {s(f), s(mode)});
  }
};

TEST_F(ClipboardFormatsTest, SystemFormatsComeBackAsTheyWentIn) {
  inPlayer(world.player(), [&] {
    ScriptValue c = clip();
    const char* const texts[] = {"zul:text", "zul:html", "zul:url"};
    for (const char* f : texts) {
      // The sample has a two-byte character and a markup sign, so a wrong charset or any escaping
      // would show in the comparison.
      EXPECT_TRUE(valueToBoolean(setData(c, f, utf8("h\xC3\xA9llo <b>"))));
      EXPECT_EQ(text(getData(c, f)), "h\xC3\xA9llo <b>") << f;
    }
    // Any value becomes text for the text formats.
    setData(c, "zul:text", intToValue(42));
    EXPECT_EQ(text(getData(c, "zul:text")), "42");
    EXPECT_TRUE(valueToBoolean(setData(c, "zul:rtf", bytes("{\\rtf1 x}"))));
    ScriptValue rtf = getData(c, "zul:rtf");
    // Reading the full length works only from position 0. The array handed in stood at its end
    // after writing, so the copy does not take over that position.
    EXPECT_EQ(text(call(rtf, "readUTFBytes", {get(rtf, "length")})), "{\\rtf1 x}");
    EXPECT_NE(rtf, getData(c, "zul:rtf")) << "each read is a fresh copy";
    // The formats were set in the order text, html, url, rtf, so the list does not follow the
    // order of setting.
    EXPECT_EQ(formats(c), "zul:html,zul:rtf,zul:text,zul:url");
    // Bitmaps and file lists are checked, accepted and dropped, as on the device; file promises need a
    // platform that supports them.
    ScriptValue bitmap = make(kClass_BitmapData, {intToValue(2), intToValue(2)});
    EXPECT_TRUE(valueToBoolean(setData(c, "zul:bitmap", bitmap)));
    // The true from setData means only that the value passed its check; nothing was kept to read
    // back.
    EXPECT_TRUE(isNullValue(getData(c, "zul:bitmap")));
    // An empty array is a valid file list, as it has no element that could be of the wrong type.
    ScriptValue none = top->builtinClass(builtinClassIndex(BuiltinClass::Array))->construct(0, arrayArgv());
    EXPECT_TRUE(valueToBoolean(setData(c, "zul:file list", none)));
    // An unsupported format is answered with false and raises no error, both for data and for a
    // handler.
    EXPECT_FALSE(valueToBoolean(setData(c, "zul:file promise list", none)));
    EXPECT_FALSE(valueToBoolean(call(c, "setDataHandler", {s("zul:file promise list"), method([](const std::vector<ScriptValue>&) {
                                       return kNullValue;
                                     })})));
    EXPECT_FALSE(valueToBoolean(setData(c, "zul:nothing", s("x")))) << "a system format the map lacks";
  });
}

// One row of the mode table: how the data is stored, the mode it is read with, and which of the
// three outcomes is due.
struct ModeRow {
  const char* mode;
  bool serializable;
  const char* answer;  // "original", "copy" or "null"
};

class TransferModeTest : public ClipboardFormatsTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(TransferModeTest, AnApplicationFormatAnswersTheOriginalOrTheCopyByMode) {
  const ModeRow& row = GetParam();
  inPlayer(world.player(), [&] {
    ScriptValue c = clip();
    ScriptValue object = make(kClass_Point, {doubleToValue(core, 3), doubleToValue(core, 4)});
    // Calling concat on Array's prototype builds a new two-element array, [point, "two"], and
    // leaves the prototype unchanged.
    ScriptValue data = call(objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::Array))->prototype()),
                            "concat", {object, s("two")});
    EXPECT_TRUE(valueToBoolean(setData(c, "org.example.sums", data, row.serializable)));
    ScriptValue answer = getData(c, "org.example.sums", row.mode);
    // For objects == compares identity, so only the very array that was stored counts as
    // "original"; any other value that is not null or undefined counts as "copy".
    std::string what = isNullValue(answer) || isUndefinedValue(answer) ? "null" : answer == data ? "original" : "copy";
    EXPECT_EQ(what, row.answer);
    if (what == "copy") {
      EXPECT_EQ(text(get(answer, "length")), "2");
      EXPECT_EQ(text(call(answer, "pop")), "two");
    }
    // The format is listed whatever the mode answers, even in the row where cloneOnly finds no
    // copy and gives null.
    EXPECT_EQ(formats(c), "org.example.sums");
    EXPECT_TRUE(valueToBoolean(call(c, "hasFormat", {s("org.example.sums")})));
    // One letter short of the stored name: formats are matched whole, not by prefix.
    EXPECT_FALSE(valueToBoolean(call(c, "hasFormat", {s("org.example.sum")})));
    call(c, "clearData", {s("org.example.sums")});
    // Read in the default mode and not in the row's. With cloneOnly and unserializable data the
    // answer was null before clearing too and would prove nothing.
    EXPECT_TRUE(isNullValue(getData(c, "org.example.sums")));
    EXPECT_EQ(formats(c), "");
  });
}

// Serializable data can answer either way, so the mode decides. Without a copy, clonePreferred
// falls back to the original, while cloneOnly has nothing to fall back on and gives null.
INSTANTIATE_TEST_SUITE_P(Rows, TransferModeTest,
                         ::testing::Values(ModeRow{"originalPreferred", true, "original"},
                                           ModeRow{"originalOnly", true, "original"},
                                           ModeRow{"clonePreferred", true, "copy"},
                                           ModeRow{"cloneOnly", true, "copy"},
                                           ModeRow{"clonePreferred", false, "original"},
                                           ModeRow{"cloneOnly", false, "null"}));

// Handlers run when the data is read, not when they are registered, and the counter shows how
// often.
TEST_F(ClipboardFormatsTest, AHandlerSuppliesItsDataAtEachReadAndItsErrorsStayItsOwn) {
  inPlayer(world.player(), [&] {
    ScriptValue c = clip();
    int calls = 0;
    call(c, "setDataHandler", {s("zul:text"), listener([&](ScriptValue) { ++calls; })});
    EXPECT_TRUE(isNullValue(getData(c, "zul:text"))) << "a handler that gives nothing";
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(valueToBoolean(call(c, "setDataHandler", {s("zul:nothing"), listener([](ScriptValue) {})})));
    setData(c, "zul:text", s("kept"));
    call(c, "setDataHandler", {s("zul:text"), listener([&](ScriptValue) {
                                 ++calls;
                                 // Calling a method on null throws inside the handler. The counter
                                 // goes up first, so the run is still counted.
                                 call(kNullObjectValue, "fails");
                               })});
    // The handler's error does not reach the reader, who gets the data stored before it. The count
    // of 2 is one run of each handler: the first one did not run again.
    EXPECT_EQ(text(getData(c, "zul:text")), "kept");
    EXPECT_EQ(calls, 2);
  });
}

TEST_F(ClipboardFormatsTest, TheGeneralClipboardsTextIsTheSystemsAndPrivateOnesKeepTheirOwn) {
  inPlayer(world.player(), [&] {
    // Application content may use the general clipboard freely. The scope must last to the end of
    // the body, since content from elsewhere is refused with an error.
    CurrentSecurityContextScope scope(&world.player(), context("app:/main.swf"));
    ScriptValue g = general(), mine = clip();
    EXPECT_TRUE(isNullValue(getData(g, "zul:text"))) << "an empty clipboard's text is empty, which answers null";
    EXPECT_FALSE(platformClipboardHasText());
    setData(g, "zul:text", s("shared"));
    // Script's write lands directly in the system's text, with no separate flush.
    EXPECT_EQ(clipboard::systemTextClipboard()->text(), "shared");
    EXPECT_TRUE(platformClipboardHasText());
    setData(mine, "zul:text", s("mine"));
    EXPECT_EQ(text(getData(g, "zul:text")), "shared");
    EXPECT_EQ(formats(g), "zul:text");
    call(mine, "clear");
    EXPECT_EQ(formats(mine), "");
    EXPECT_EQ(text(getData(g, "zul:text")), "shared") << "clearing a private clipboard leaves the general one";
    call(g, "clear");
    EXPECT_FALSE(platformClipboardHasText());
  });
}

// The name does two jobs: it selects the call in the test body and, with its spaces replaced,
// names the test.
struct BadCall {
  const char* name;
  const char* errorClass;
  int32_t id;
  const char* message;  // empty: not checked
};

class ClipboardErrorsTest : public ClipboardFormatsTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(ClipboardErrorsTest, RaisesItsErrorAndStoresNothing) {
  const BadCall& row = GetParam();
  inPlayer(world.player(), [&] {
    ScriptValue c = clip();
    std::string op = row.name;
    // Exactly one branch should match the row's name. A name without a branch throws nothing,
    // leaves className empty and id -1, and so fails its row.
    Thrown t = thrown([&] {
      if (op == "setData null format") call(c, "setData", {kNullObjectValue, s("x")});
      if (op == "setData null data") call(c, "setData", {s("zul:text"), kNullObjectValue});
      if (op == "setData rtf not bytes") call(c, "setData", {s("zul:rtf"), s("text")});
      if (op == "clearData null") call(c, "clearData", {kNullObjectValue});
      // Nothing is stored under this format, so the mode does get examined; with native data
      // present the same word passes unnoticed.
      if (op == "getData bad mode") call(c, "getData", {s("org.example"), s("sometimes")});
      if (op == "setDataHandler null handler") call(c, "setDataHandler", {s("zul:text"), kNullObjectValue});
      if (op == "setData bitmap not a bitmap") call(c, "setData", {s("zul:bitmap"), s("x")});
      // The object has the right class but no pixels any more, so it passes the type check and
      // fails with a different error from that of a plain string.
      if (op == "setData disposed bitmap") {
        ScriptValue bitmap = make(kClass_BitmapData, {intToValue(2), intToValue(2)});
        call(bitmap, "dispose");
        call(c, "setData", {s("zul:bitmap"), bitmap});
      }
      if (op == "setData file list not an array") call(c, "setData", {s("zul:file list"), s("x")});
      // The array itself is accepted here; it is the string inside it that is refused, by an error
      // with its own message and id 0.
      if (op == "setData file list of texts") {
        ScriptValue list = top->builtinClass(builtinClassIndex(BuiltinClass::Array))->construct(0, arrayArgv());
        call(list, "push", {s("/tmp/a")});
        call(c, "setData", {s("zul:file list"), list});
      }
    });
    EXPECT_EQ(t.className, row.errorClass);
    EXPECT_EQ(t.id, row.id);
    if (*row.message) {
      EXPECT_EQ(t.message, row.message);
    }
    // The failed call must leave no half-made entry: its format does not appear in the list.
    EXPECT_EQ(formats(c), "");
  });
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClipboardErrorsTest,
    ::testing::Values(BadCall{"setData null format", "TypeError", 2007, ""},
                      BadCall{"setData null data", "TypeError", 2007, ""},
                      BadCall{"setData rtf not bytes", "TypeError", 1034, ""},
                      BadCall{"clearData null", "TypeError", 2007, ""},
                      BadCall{"getData bad mode", "Error", 0, "Illegal value for transferMode: sometimes"},
                      BadCall{"setDataHandler null handler", "TypeError", 2007, ""},
                      BadCall{"setData bitmap not a bitmap", "TypeError", 1034, ""},
                      BadCall{"setData disposed bitmap", "ArgumentError", 2015, ""},
                      BadCall{"setData file list not an array", "TypeError", 1034, ""},
                      BadCall{"setData file list of texts", "TypeError", 0,
                              "Data for file list format must be an array of Files"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores here, so "setData null format"
      // becomes "setData_null_format". Names must still differ after the replacement. The cast
      // keeps isalnum from getting a negative value.
      std::string n = info.param.name;
      for (char& ch : n) ch = std::isalnum(uint8_t(ch)) ? ch : '_';
      return n;
    });

// Content outside the application sandbox reads the general clipboard only while a paste is dispatched
// and writes it only when trusted for local access; its own clipboards are always open to it.
TEST_F(ClipboardFormatsTest, OtherContentReadsTheGeneralClipboardOnlyInAPasteAndWritesItOnlyWhenTrusted) {
  inPlayer(world.player(), [&] {
    // Set through the host and outside any content's scope, so no permission is involved.
    clipboard::systemTextClipboard()->setText("held");
    ScriptValue g = general(), mine = clip();
    {
      // The braces end this security context before the next block enters its own.
      CurrentSecurityContextScope scope(&world.player(), context("http://site.example.test/a.swf"));
      EXPECT_EQ(thrown([&] { getData(g, "zul:text"); }).id, 2179);
      EXPECT_EQ(thrown([&] { setData(g, "zul:text", s("x")); }).id, 2191);
      // Clearing is refused with the same id as writing.
      EXPECT_EQ(thrown([&] { call(g, "clear"); }).id, 2191);
      EXPECT_EQ(formats(g), "zul:text") << "the format list needs no permission";
      setData(mine, "zul:text", s("own"));
      EXPECT_EQ(text(getData(mine, "zul:text")), "own");
      // A sprite with the focus hears the paste command and reads the clipboard in its listener.
      ScriptValue sprite = make(kClass_Sprite);
      std::string pasted;
      call(sprite, "addEventListener", {s("paste"), listener([&](ScriptValue) { pasted = text(getData(g, "zul:text")); })});
      events::KeyEventRecord paste;
      paste.code = 11;
      paste.isKeyType = true;
      // Stands in for the player's focus and stage. Both answer the same sprite, and o must be set
      // before a key is dispatched.
      struct Targets : events::KeyTargets {
        events::EventDispatcherObject* o;
        events::EventDispatcherObject* focusObject() override { return o; }
        events::EventDispatcherObject* stageObject() override { return o; }
        bool dropsInput() override { return false; }
        int32_t swfVersion() override { return 10; }
      } targets;
      targets.o = events::EventDispatcherObject::ofValue(sprite);
      events::KeyDispatch keys(targets);
      keys.keyPress(paste, true);
      // The listener has already run when keyPress returns. Had the event not arrived or the read
      // been refused, the string would still be empty.
      EXPECT_EQ(pasted, "held");
      EXPECT_EQ(thrown([&] { getData(g, "zul:text"); }).id, 2179) << "and only then";
    }
    {
      CurrentSecurityContextScope scope(&world.player(), context("file:///home/user/a.swf"));
      EXPECT_EQ(thrown([&] { setData(g, "zul:text", s("local")); }).id, 2191) << "local content not trusted";
    }
  });
}

// The mode is a plain string that is not checked up front: stored text answers first, so a
// misspelt mode goes unnoticed.
TEST_F(ClipboardFormatsTest, ABadTransferModeIsNoErrorWhileNativeDataAnswers) {
  inPlayer(world.player(), [&] {
    ScriptValue c = clip();
    setData(c, "zul:text", s("here"));
    EXPECT_EQ(text(getData(c, "zul:text", "sometimes")), "here");
  });
}

}  // namespace
}  // namespace qz
