// ExternalInterface as content sees it: unavailable on this device; the
// quoting of strings for the host's script language (escaped alike at
// every SWF version); and, through a host installed for the test, the
// prelude, evaluations, call-outs with their XML requests, replies turned
// back into values, and incoming calls answered in the XML or script form.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apilib/ExternalInterface.h"
#include "apilib_classes.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "player/legacy/LegacyExternalInterface.h"
#include "player/legacy/LegacyRuntime.h"
#include "services/platform/ExternalInterfaceHost.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::inPlayer;

// A page that takes calls: it answers evaluations and call-outs from tables and notes what it was given.
struct PageHost : external::ExternalInterfaceHost {
  bool available() override { return true; }
  std::optional<std::string> evaluate(const std::string& script) override {
    evaluated.push_back(script);
    return evalAnswer;
  }
  std::optional<std::string> callOut(const std::string& request) override {
    requests.push_back(request);
    return callAnswer;
  }
  void callbackAdded(const std::string& name) override { added.push_back(name); }
  std::vector<std::string> evaluated, requests, added;
  std::optional<std::string> evalAnswer, callAnswer;
};

class ExternalInterfaceTest : public test::ApiPlayerTest {
 protected:
  ScriptValue cls() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_ExternalInterface))); }
  int32_t errorOf(const std::function<void()>& body) {
    int32_t id = 0;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* thrown) { id = valueToInt32(get(thrown->value(), "errorID")); });
    return id;
  }
  ClassClosure* klass() { return valueObject(cls())->asClassClosure(); }
  /// An environment of the class's own code, for calling its private members directly.
  MethodEnv* classEnv() { return valueObject(get(cls(), "call"))->asFunctionObject()->methodEnv(); }
  /// Runs `body` as the application's content, which the page lets script it.
  void asApplication(const std::function<void()>& body) {
    world.player().setAllowScriptAccessMode(1);
    SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), context);
    body();
  }
  ScriptValue newError(const char* message) {
    ClassClosure* error = top->builtinClass(static_cast<int32_t>(BuiltinClass::RangeError));
    ScriptValue argv[2] = {objectToValue(error), s(message)};
    return error->construct(1, argv);
  }
  ScriptValue newArray() {
    ClassClosure* array = top->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(array)};
    return array->construct(0, argv);
  }
  PageHost page;
};

TEST_F(ExternalInterfaceTest, NothingEmbedsThePlayerOnThisDevice) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(text(get(cls(), "available")), "false");
    EXPECT_TRUE(isNullValue(get(cls(), "objectID")));
    EXPECT_EQ(errorOf([&] { call(cls(), "call", {s("f")}); }), 2067);
    EXPECT_EQ(errorOf([&] { call(cls(), "addCallback", {s("f"), kNullObjectValue}); }), 2067);
    EXPECT_EQ(text(get(cls(), "marshallExceptions")), "false");
  });
}

// Every version escapes as the later ones do: at 24 and below only line feed, carriage return and double
// quote were, so a backslash or solidus could end the literal or smuggle script into the host.
TEST_F(ExternalInterfaceTest, StringsAreQuotedForTheHostAlikeAtEveryVersion) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"plain", "\"plain\""},
      {"a/b", "\"a\\/b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"\v\x01\x1f", "\"\\u000B\\u0001\\u001F\""},
      {"\xd0\x9f\xf0\x9f\x8c\x9f", "\"\xd0\x9f\xf0\x9f\x8c\x9f\""},
      {"\\\"); alert(1); (\"", "\"\\\\\\\"); alert(1); (\\\"\""},
  };
  for (int32_t version : {9, 24, 25, 51}) {
    SCOPED_TRACE(version);
    world.player().setSwfVersion(version);
    inPlayer(world.player(), [&] {
      using abc_apilib::ExternalInterface_static__quotedStringFromError;
      using abc_apilib::ExternalInterface_static__quotedStringFromString;
      for (const Row& row : rows) {
        String* in = String::fromUtf8(core, reinterpret_cast<const uint8_t*>(row.in.data()), int32_t(row.in.size()));
        EXPECT_EQ(text(stringToValue(ExternalInterface_static__quotedStringFromString(klass(), in, classEnv()))), row.out)
            << row.in;
      }
      ScriptValue error = newError("a \"quoted\" \\ reason");
      EXPECT_EQ(text(stringToValue(ExternalInterface_static__quotedStringFromError(klass(), error, classEnv()))),
                "\"RangeError: a \\\"quoted\\\" \\\\ reason\"");
      EXPECT_EQ(errorOf([&] { ExternalInterface_static__quotedStringFromString(klass(), nullptr, classEnv()); }), 2007);
      EXPECT_EQ(errorOf([&] { ExternalInterface_static__quotedStringFromError(klass(), kNullObjectValue, classEnv()); }),
                2007);
    });
  }
  EXPECT_EQ(external::quotedScriptString("</script>"), "\"<\\/script>\"");
}

TEST_F(ExternalInterfaceTest, CallsGoToThePageAsScriptThenAsAnXmlRequest) {
  external::setExternalInterfaceHost(&world.player(), &page);
  inPlayer(world.player(), [&] { asApplication([&] {
    EXPECT_EQ(text(get(cls(), "available")), "true");
    // The prelude once per player, whatever the page answers; an empty text never reaches it.
    abc_apilib::ExternalInterface_static__initJS(klass(), classEnv());
    abc_apilib::ExternalInterface_static__initJS(klass(), classEnv());
    ASSERT_EQ(page.evaluated.size(), 1u);
    EXPECT_NE(page.evaluated[0].find("function __pryle__toXML(value)"), std::string::npos);
    EXPECT_EQ(abc_apilib::ExternalInterface_static__evalJS(klass(), str(""), classEnv()), nullptr);
    EXPECT_EQ(page.evaluated.size(), 1u);
    EXPECT_EQ(errorOf([&] { abc_apilib::ExternalInterface_static__evalJS(klass(), nullptr, classEnv()); }), 2007);
    EXPECT_EQ(errorOf([&] { abc_apilib::ExternalInterface_static__callOut(klass(), nullptr, classEnv()); }), 2007);
    // The script finds no answer: the XML request follows, and its reply becomes values.
    page.callAnswer = "<object><property id=\"sum\"><number>3</number></property>"
                      "<property id=\"list\"><array><property id=\"0\"><string>a&amp;b</string></property>"
                      "<property id=\"1\"><true/></property></array></property></object>";
    ScriptValue result = call(cls(), "call", {s("add"), intToValue(1), s("x<y"), kNullObjectValue, kUndefinedValue});
    ASSERT_EQ(page.evaluated.size(), 2u);
    EXPECT_EQ(page.evaluated[1],
              "try { __pryle__toXML(add(1,\"x<y\",null,undefined)) ; } catch (e) { \"<undefined/>\"; }");
    ASSERT_EQ(page.requests.size(), 1u);
    EXPECT_EQ(page.requests[0], "<invoke name=\"add\" returntype=\"xml\"><arguments><number>1</number>"
                                "<string>x&lt;y</string><null/><undefined/></arguments></invoke>");
    EXPECT_EQ(text(get(result, "sum")), "3");
    EXPECT_EQ(text(get(get(result, "list"), "0")), "a&b");
    EXPECT_EQ(text(get(get(result, "list"), "1")), "true");
    // Arrays and objects take their script forms; with exceptions marshalled the page's error comes back.
    ScriptValue point = object();
    set(point, "x", intToValue(2));
    ScriptValue pair = newArray();
    call(pair, "push", {s("a"), point});
    set(cls(), "marshallExceptions", kTrueValue);
    call(cls(), "call", {s("draw"), pair, kTrueValue});
    set(cls(), "marshallExceptions", kFalseValue);
    ASSERT_EQ(page.evaluated.size(), 3u);
    EXPECT_EQ(page.evaluated[2], "try { __pryle__toXML(draw([\"a\",({x:2})],true)) ; } catch (e) { "
                                 "\"<exception>\" + e + \"</exception>\"; }");
    ASSERT_EQ(page.requests.size(), 2u);
    EXPECT_EQ(page.requests[1], "<invoke name=\"draw\" returntype=\"xml\"><arguments><array>"
                                "<property id=\"0\"><string>a</string></property><property id=\"1\"><object>"
                                "<property id=\"x\"><number>2</number></property></object></property></array>"
                                "<true/></arguments></invoke>");
    // No answer at all: null.
    page.callAnswer.reset();
    EXPECT_TRUE(isNullValue(call(cls(), "call", {s("quiet")})));
  }); });
  external::setExternalInterfaceHost(&world.player(), nullptr);
}

TEST_F(ExternalInterfaceTest, ValuesTakeTheirXmlForms) {
  inPlayer(world.player(), [&] {
    auto xml = [&](ScriptValue v) {
      return text(stringToValue(abc_apilib::ExternalInterface_static__toXML(klass(), v, classEnv())));
    };
    EXPECT_EQ(xml(newArray()), "<array></array>") << "an empty array has its own length";
    EXPECT_EQ(xml(s("<&'\">")), "<string>&lt;&amp;&apos;&quot;&gt;</string>");
    EXPECT_EQ(xml(intToValue(-4)), "<number>-4</number>");
    EXPECT_EQ(xml(kTrueValue), "<true/>");
    ScriptValue error = newError("m");
    EXPECT_EQ(xml(error).rfind("<object>", 0), 0u) << "an error is an object unless exceptions are marshalled";
    set(cls(), "marshallExceptions", kTrueValue);
    EXPECT_EQ(xml(error), "<exception>RangeError: m</exception>");
    set(cls(), "marshallExceptions", kFalseValue);
    // Any object with an own length takes the array form, over as many indexes as its length counts: none for a
    // length that is no number or below one. Such an object had been taken for an Array and its length cast to an
    // unsigned count, both undefined behaviour.
    struct Row {
      ScriptValue length;
      const char* form;
    } rows[] = {
        {intToValue(2), "<array><property id=\"0\"><string>a</string></property>"
                        "<property id=\"1\"><undefined/></property></array>"},
        {s("x"), "<array></array>"},
        {intToValue(-1), "<array></array>"},
        {doubleToValue(core, 0.5), "<array><property id=\"0\"><string>a</string></property></array>"},
    };
    for (const Row& row : rows) {
      ScriptValue o = object();
      set(o, "0", s("a"));
      set(o, "length", row.length);
      EXPECT_EQ(xml(o), row.form) << text(row.length);
    }
    // Nested values, in for-in order; an array holding itself ends in a stack overflow error, not a crash.
    ScriptValue outer = object();
    ScriptValue list = newArray();
    call(list, "push", {s("p&q"), kFalseValue});
    set(outer, "list", list);
    EXPECT_EQ(xml(outer), "<object><property id=\"list\"><array><property id=\"0\"><string>p&amp;q</string>"
                          "</property><property id=\"1\"><false/></property></array></property></object>");
    call(list, "push", {list});
    EXPECT_EQ(errorOf([&] { xml(list); }), 1023);
  });
}

TEST_F(ExternalInterfaceTest, IncomingCallsAnswerInTheFormTheirRequestAsks) {
  external::setExternalInterfaceHost(&world.player(), &page);
  struct Row {
    const char* returns;  ///< "undefined", "null" or "sum"
    const char* returntype;
    const char* answer;  ///< null: none
  } rows[] = {
      {"undefined", "javascript", "undefined"}, {"null", "javascript", "null"},
      {"undefined", "xml", "<undefined/>"},     {"null", "xml", "<null/>"},
      {"sum", "xml", "<number>7</number>"},     {"sum", "javascript", "7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.returns) + " as " + row.returntype);
    inPlayer(world.player(), [&] { asApplication([&] {
      std::string kind = row.returns;
      ScriptValue closure = method([&, kind](const std::vector<ScriptValue>& args) -> ScriptValue {
        if (kind == "undefined") return kUndefinedValue;
        if (kind == "null") return kNullObjectValue;
        return intToValue(valueToInt32(args.at(0)) + valueToInt32(args.at(1)));
      });
      call(cls(), "addCallback", {s("sum"), closure});
      std::string request = std::string("<invoke name=\"sum\" returntype=\"") + row.returntype +
                            "\"><arguments><number>3</number><number>4</number></arguments></invoke>";
      std::optional<std::string> answer = external::invokeExternalCallback(top, "sum", request);
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(*answer, row.answer);
    }); });
  }
  EXPECT_EQ(page.added.back(), "sum");
  inPlayer(world.player(), [&] { EXPECT_FALSE(external::invokeExternalCallback(top, "missing", "<invoke/>")); });
  external::setExternalInterfaceHost(&world.player(), nullptr);
}

// Both script layers register callbacks in one registry: a name the other
// layer's content holds is taken only by content that may script it
// (error 2059 on this side, false on the older layer's), and a name taken
// retires the other layer's record.
TEST_F(ExternalInterfaceTest, TheOtherLayersNamesFollowTheSameRule) {
  inPlayer(world.player(), [&] {
    legacy::LegacyRuntime& older = *world.player().legacyRuntime();
    legacy::LegacyExternalCallbacks& callbacks = older.externalCallbacks();
    SecurityContext* a = world.player().securityRegistry().contextForUrl("http://a.example/one.swf", 8, true);
    SecurityContext* b = world.player().securityRegistry().contextForUrl("http://b.example/two.swf", 10, true);
    ASSERT_FALSE(b->canAccess(a));
    auto olderRecord = [&](const char* name, SecurityContext* context) {
      auto r = std::make_unique<legacy::LegacyExternalCallbacks::Record>();
      r->name = name;
      r->context = context;
      return callbacks.addCallback(std::move(r));
    };
    ScriptValue closure = method([](const std::vector<ScriptValue>&) -> ScriptValue { return kUndefinedValue; });
    auto newer = [&](const char* name, SecurityContext* context) {
      CurrentSecurityContextScope scope(&world.player(), context);
      return errorOf([&] {
        abc_apilib::ExternalInterface_static__addCallback(klass(), str(name), valueObject(closure)->asFunctionObject(),
                                                          false, classEnv());
      });
    };
    // The older layer's name: refused to b, taken by a, whose older record retires.
    ASSERT_TRUE(olderRecord("f", a));
    EXPECT_EQ(newer("f", b), 2059);
    EXPECT_EQ(callbacks.active().size(), 1u);
    EXPECT_EQ(newer("f", a), 0);
    EXPECT_TRUE(callbacks.active().empty());
    EXPECT_EQ(callbacks.retired().size(), 1u);
    EXPECT_EQ(callbacks.ownerOf("f"), a);
    // This layer's name: the older layer's b is refused, its a takes it back.
    EXPECT_FALSE(olderRecord("f", b));
    EXPECT_TRUE(olderRecord("f", a));
    EXPECT_EQ(callbacks.active().size(), 1u);
    // A name only b ever held is b's to keep or give.
    EXPECT_EQ(newer("g", b), 0);
    EXPECT_TRUE(olderRecord("g", b));
    EXPECT_EQ(callbacks.ownerOf("g"), b);
  });
}

}  // namespace
}  // namespace qz
