// StageText's script side: the constant classes, the init options, the
// stored properties with their accepted values, the view port's checks, and
// dispose closing every member that needs the control.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/PlayerVmCore.h"

namespace qz {
namespace {

using namespace abc_apilib;

// Drives StageText through the script-level get, set, make and call helpers, so what is tested is
// what script sees: property text, read-back values and raised errors. A test body runs through
// inside(), which enters the player first. Errors are compared as whole "Name: message" strings,
// so a changed wording or error class fails as surely as a missing error. Tests that change the VM
// core's API version save it first and put it back afterwards, since the level belongs to the core
// and not to the StageText.
class StageTextClassesTest : public test::ApiMessagesTest {
 protected:
  // Wraps the class closure itself as a script value, so get() on it reads static constants
  // without making an instance.
  ScriptValue classOf(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
  // Gives "" when the body throws nothing, which is how the tests below state that a value was
  // accepted.
  std::string named(const std::function<void()>& body) { return thrown(body, Form::NameAndMessage); }
  void inside(const std::function<void()>& body) { test::inPlayer(world.player(), body); }
  // Passes doubles through the script constructor, so fractions, NaN and infinity reach the view
  // port's checks unchanged.
  ScriptValue rect(double x, double y, double w, double h) {
    return make(kClass_Rectangle, {doubleToValue(core, x), doubleToValue(core, y), doubleToValue(core, w),
                                   doubleToValue(core, h)});
  }
  // Joins the four fields with commas, as in "10.5,20,100,50". Of the four names "height" alone
  // starts with 'h', so that letter marks the last field, which gets no comma.
  std::string rectText(ScriptValue r) {
    std::string out;
    for (const char* f : {"x", "y", "width", "height"}) out += text(get(r, f)) + (f[0] == 'h' ? "" : ",");
    return out;
  }
};

TEST_F(StageTextClassesTest, ConstantClassesHoldTheAcceptedStrings) {
  struct Row {
    int32_t cls;
    const char* name;
    const char* value;
  };
  // A constant's value can't be derived from its name: DECIMAL is "decimalpad", DOB is
  // "date_of_birth" and WHILE_EDITING is camel case. Both are therefore spelled out in the row.
  const Row rows[] = {
      {kClass_SoftKeyboardType, "DEFAULT", "default"},       {kClass_SoftKeyboardType, "PUNCTUATION", "punctuation"},
      {kClass_SoftKeyboardType, "URL", "url"},               {kClass_SoftKeyboardType, "NUMBER", "number"},
      {kClass_SoftKeyboardType, "CONTACT", "contact"},       {kClass_SoftKeyboardType, "EMAIL", "email"},
      {kClass_SoftKeyboardType, "PHONE", "phone"},           {kClass_SoftKeyboardType, "DECIMAL", "decimalpad"},
      {kClass_StageTextContentType, "NAME", "name"},         {kClass_StageTextContentType, "PASSWORD", "password"},
      {kClass_StageTextContentType, "EMAIL_ADDRESS", "email_address"},
      {kClass_StageTextContentType, "PHONE_NUMBER", "phone_number"},
      {kClass_StageTextContentType, "ADDRESS", "address"},   {kClass_StageTextContentType, "DOB", "date_of_birth"},
      {kClass_StageTextContentType, "OTP_SMS", "otp_sms"},   {kClass_ReturnKeyLabel, "DEFAULT", "default"},
      {kClass_ReturnKeyLabel, "DONE", "done"},               {kClass_ReturnKeyLabel, "GO", "go"},
      {kClass_ReturnKeyLabel, "NEXT", "next"},               {kClass_ReturnKeyLabel, "SEARCH", "search"},
      {kClass_AutoCapitalize, "NONE", "none"},               {kClass_AutoCapitalize, "WORD", "word"},
      {kClass_AutoCapitalize, "SENTENCE", "sentence"},       {kClass_AutoCapitalize, "ALL", "all"},
      {kClass_StageTextClearButtonMode, "NEVER", "never"},
      {kClass_StageTextClearButtonMode, "WHILE_EDITING", "whileEditing"},
      {kClass_StageTextClearButtonMode, "UNLESS_EDITING", "unlessEditing"},
      {kClass_StageTextClearButtonMode, "ALWAYS", "always"},
  };
  inside([&] {
    for (const Row& r : rows) EXPECT_EQ(text(get(classOf(r.cls), r.name)), r.value) << r.name;
  });
}

TEST_F(StageTextClassesTest, PropertiesStartAtTheirDefaultsAndTakeOnlyAcceptedValues) {
  inside([&] {
    // Multiline can be asked for in two ways, by setting the property on the options or by passing
    // true to their constructor; a StageText made without options is single-line.
    ScriptValue options = make(kClass_StageTextInitOptions);
    EXPECT_FALSE(valueToBoolean(get(options, "multiline")));
    set(options, "multiline", kTrueValue);
    EXPECT_TRUE(valueToBoolean(get(make(kClass_StageText, {options}), "multiline")));
    EXPECT_TRUE(valueToBoolean(get(make(kClass_StageTextInitOptions, {kTrueValue}), "multiline")));

    ScriptValue st = make(kClass_StageText);
    EXPECT_FALSE(valueToBoolean(get(st, "multiline")));
    struct Default {
      const char* name;
      const char* value;
    };
    // Defaults are compared as text, which keeps an empty string apart from null: text reads ""
    // while fontFamily, restrict and contentType read "null".
    for (const Default& d : {Default{"editable", "true"}, {"text", ""}, {"fontFamily", "null"}, {"fontSize", "12"},
                             {"color", "0"}, {"fontWeight", "normal"}, {"fontPosture", "normal"},
                             {"displayAsPassword", "false"}, {"maxChars", "0"}, {"restrict", "null"},
                             {"returnKeyLabel", "default"}, {"textAlign", "start"}, {"softKeyboardType", "default"},
                             {"autoCapitalize", "none"}, {"autoCorrect", "false"}, {"locale", "en"},
                             {"contentType", "null"}, {"visible", "false"}})
      EXPECT_EQ(text(get(st, d.name)), d.value) << d.name;

    // The colour reads back without the alpha the control forces.
    set(st, "color", doubleToValue(core, double(0x123456)));
    EXPECT_EQ(valueToNumber(get(st, "color")), double(0x123456));
    set(st, "color", doubleToValue(core, double(0x80abcdefu)));
    // The top byte is dropped on the way back: 0x80abcdef reads as 0xabcdef. The value is above
    // the signed 32-bit range, so it is passed as a double.
    EXPECT_EQ(valueToNumber(get(st, "color")), double(0xabcdef));

    struct Choice {
      const char* property;
      const char* value;
      const char* readBack;  // null: refused with 2008
    };
    const Choice choices[] = {
        {"fontWeight", "bold", "bold"},           {"fontWeight", "heavy", nullptr},
        {"fontPosture", "italic", "italic"},      {"fontPosture", "oblique", nullptr},
        {"returnKeyLabel", "search", "search"},   {"returnKeyLabel", "send", nullptr},
        {"textAlign", "end", "end"},              {"textAlign", "justify", "justify"},
        {"textAlign", "middle", nullptr},         {"softKeyboardType", "email", "email"},
        {"softKeyboardType", "keypad", nullptr},
        {"autoCapitalize", "all", "all"},         {"autoCapitalize", "words", nullptr},
    };
    for (const Choice& c : choices) {
      // A new object for each row, so a read-back can't be left over from an earlier row.
      ScriptValue fresh = make(kClass_StageText);
      std::string raised = named([&] { set(fresh, c.property, s(c.value)); });
      if (c.readBack) {
        EXPECT_EQ(raised, "") << c.property << "=" << c.value;
        EXPECT_EQ(text(get(fresh, c.property)), c.readBack);
      } else {
        // Error 2008 names the property that was set, so the expected message is built from the
        // row.
        EXPECT_EQ(raised, std::string("ArgumentError: Error #2008: Parameter ") + c.property +
                              " must be one of the accepted values.")
            << c.value;
      }
    }
    // Null is no accepted value either.
    EXPECT_EQ(named([&] { set(st, "textAlign", kNullValue); }),
              "ArgumentError: Error #2008: Parameter textAlign must be one of the accepted values.");
  });
}

TEST_F(StageTextClassesTest, PhoneKeyboardsNeedTheirApiVersion) {
  inside([&] {
    PlayerVmCore* vm = PlayerVmCore::of(core);
    const int32_t saved = vm->apiVersion();
    // The two levels on either side of the limit: at 67 both kinds are refused with 2008, at 68
    // both are taken and read back.
    for (int32_t level : {67, 68}) {
      vm->setApiVersion(level);
      for (const char* kind : {"phone", "decimalpad"}) {
        ScriptValue st = make(kClass_StageText);
        std::string raised = named([&] { set(st, "softKeyboardType", s(kind)); });
        if (level < 68) {
          EXPECT_EQ(raised, "ArgumentError: Error #2008: Parameter softKeyboardType must be one of the accepted values.");
        } else {
          EXPECT_EQ(raised, "");
          EXPECT_EQ(text(get(st, "softKeyboardType")), kind);
        }
      }
    }
    // The checks in the loop are EXPECTs, which carry on after a failure, so a failed row still
    // reaches this restore.
    vm->setApiVersion(saved);
  });
}

TEST_F(StageTextClassesTest, ViewPortChecksItsRectangle) {
  inside([&] {
    ScriptValue st = make(kClass_StageText);
    // An unset view port reads as an all-zero rectangle, not as null.
    EXPECT_EQ(rectText(get(st, "viewPort")), "0,0,0,0") << "never set";
    struct Row {
      double x, y, w, h;
      const char* error;  // empty: accepted
    };
    const double inf = 1.0 / 0.0, nan = 0.0 / 0.0;
    const char* const kInvalid = "ArgumentError: Error #2004: One of the parameters is invalid.";
    const char* const kBounds = "ArgumentError: Error #2006: The supplied index is out of bounds.";
    // Position and far edge both count. On x, 0 + 8191 = 8191 passes and 1 + 8191 = 8192 does not;
    // on y, 8190 + 1 passes and 8190 + 2 does not. The lowest position is -8192, and x = 8192 is
    // refused even with an empty size. An infinite width gives 2004 and not 2006, so invalid
    // numbers are reported ahead of the bounds.
    const Row rows[] = {
        {0, 0, 8191, 10, ""},   {1, 0, 8191, 10, kBounds},  {-8192, -8192, 5, 5, ""}, {-8193, 0, 5, 5, kBounds},
        {0, 8190, 5, 1, ""},    {0, 8190, 5, 2, kBounds},   {nan, 0, 5, 5, kInvalid}, {0, 0, inf, 5, kInvalid},
        {10, 10, -1, 5, kInvalid}, {8192, 0, 0, 0, kBounds},
    };
    for (const Row& r : rows) {
      ScriptValue fresh = make(kClass_StageText);
      EXPECT_EQ(named([&] { set(fresh, "viewPort", rect(r.x, r.y, r.w, r.h)); }), r.error)
          << r.x << "," << r.y << "," << r.w << "," << r.h;
    }
    // Null has an error of its own, a TypeError that names the parameter "rect" and not the
    // property "viewPort".
    EXPECT_EQ(named([&] { set(st, "viewPort", kNullValue); }), "TypeError: Error #2007: Parameter rect must be non-null.");
    set(st, "viewPort", rect(10.5, 20, 100, 50));
    EXPECT_EQ(rectText(get(st, "viewPort")), "10.5,20,100,50");
  });
}

TEST_F(StageTextClassesTest, DisposeClosesTheMembersThatNeedTheControl) {
  inside([&] {
    // Multiline is turned on and the view port set to values other than the defaults, so the reads
    // after dispose show kept state and not a fresh object's false and 0,0,0,0.
    ScriptValue st = make(kClass_StageText, {make(kClass_StageTextInitOptions, {kTrueValue})});
    set(st, "viewPort", rect(1, 2, 3, 4));
    set(st, "text", s("kept"));
    call(st, "dispose");
    const char* const kDisposed = "Error: Error #3694: The object was disposed by an earlier call of dispose() on it.";
    // Dispose is not repeatable: a second call raises the same error as the closed members.
    EXPECT_EQ(named([&] { call(st, "dispose"); }), kDisposed);
    for (const char* name : {"text", "editable", "fontSize", "color", "textAlign", "locale", "visible"}) {
      EXPECT_EQ(named([&] { get(st, name); }), kDisposed) << name;
      // "x" is no accepted textAlign, yet the error is 3694 and not 2008: the disposed check comes
      // before the value check.
      EXPECT_EQ(named([&] { set(st, name, s("x")); }), kDisposed) << name;
    }
    // The view port is closed for writing but not for reading, and the refused rectangle does not
    // replace the stored one.
    EXPECT_EQ(named([&] { set(st, "viewPort", rect(0, 0, 1, 1)); }), kDisposed);
    // What needs no control keeps answering.
    EXPECT_EQ(rectText(get(st, "viewPort")), "1,2,3,4");
    EXPECT_TRUE(valueToBoolean(get(st, "multiline")));
  });
}

// Without a host's control a StageText keeps its properties, shows nothing
// (no stage, no selection) and draws nothing; its hidden sprite cannot be
// made from script; the clear-button mode is taken only from API 56 on.
TEST_F(StageTextClassesTest, WithoutAHostItKeepsItsPropertiesAndShowsNothing) {
  inside([&] {
    EXPECT_EQ(named([&] { make(kClass_StageTextImpl); }),
              "ArgumentError: Error #2012: StageTextImpl class cannot be instantiated.");
    ScriptValue st = make(kClass_StageText);
    EXPECT_EQ(text(get(st, "stage")), "null");
    EXPECT_EQ(text(get(st, "selectionAnchorIndex")), "-1");
    // Selecting a range without a control changes nothing: the active index still reads -1
    // afterwards.
    call(st, "selectRange", {intToValue(0), intToValue(1)});
    EXPECT_EQ(text(get(st, "selectionActiveIndex")), "-1");
    PlayerVmCore* vm = PlayerVmCore::of(core);
    const int32_t saved = vm->apiVersion();
    // One object is disposed at level 55 and then written at 55 and at 56. The silent result at 55
    // shows that the level is checked before the disposed state, and the error at 56 shows that
    // the level is read at the time of the write, not when the object was made.
    vm->setApiVersion(55);
    call(st, "dispose");
    // Below API 56 the write-only mode is not taken, not even by a disposed object.
    EXPECT_EQ(named([&] { set(st, "clearButtonMode", s("always")); }), "");
    vm->setApiVersion(56);
    EXPECT_EQ(named([&] { set(st, "clearButtonMode", s("always")); }),
              "Error: Error #3694: The object was disposed by an earlier call of dispose() on it.");
    vm->setApiVersion(saved);
    // A new object, since st is disposed and would be expected to raise 3694. The null bitmap is
    // reported even though there is no control to draw.
    EXPECT_EQ(named([&] { call(make(kClass_StageText), "drawViewPortToBitmapData", {kNullValue}); }),
              "TypeError: Error #2007: Parameter bitmap must be non-null.");
  });
}

}  // namespace
}  // namespace qz
