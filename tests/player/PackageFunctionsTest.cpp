// The player's package-level functions, called as scripts call them: from
// a movie's code, through the function's script in the API library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/MultiByteEscapes.h"
#include "player/api/PackageFunctions.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "playertest_block.h"
#include "support/player/PlayerTestBlock.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/global/DescribeTypeClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::TestScriptMovie;
using test::textOf;
using test::Thrown;


// The text rules against tables worked out by hand; python's view of the
// same bytes below.
TEST(PackageFunctionsTextTest, EscapesEveryByteButLettersAndDigits) {
  // The rule works on bytes, so a two-byte UTF-8 letter becomes two escapes. The row with the zero
  // byte gives its length, because a plain C string would end there.
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a%20b"},
      {"\xC3\xA9", "%C3%A9"},
      {"Az09", "Az09"},
      {"-_.~!", "%2D%5F%2E%7E%21"},
      {std::string("\0x", 2), "%00x"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(escapeMultiByteText(reinterpret_cast<const uint8_t*>(in.data()), in.size()), out) << in;
  }
}

TEST(PackageFunctionsTextTest, UnescapesRunsAndDropsBrokenEscapes) {
  // Hex digits are accepted in both cases. After a broken escape the scan goes on behind the
  // dropped characters as plain text, which is why "%%41" ends as "41" and not as "A".
  const std::pair<std::string, std::string> cases[] = {
      {"%41%42c", "ABc"},
      {"%c3%A9", "\xC3\xA9"},
      {"ab%4", "ab"},     // a "%" second to last ends the text
      {"ab%", "ab"},      // and the last
      {"%zqr", "qr"},     // "%" and the non-digit go
      {"%4zqr", "qr"},    // "%", the digit and the non-digit go
      {"%%41", "41"},     // the second "%" is the dropped non-digit
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(unescapeMultiByteText(reinterpret_cast<const uint8_t*>(in.data()), in.size()), out) << in;
  }
}

// Escaping then unescaping gives back every byte; python agrees with the
// escaped form of all 256 byte values.
TEST(PackageFunctionsTextTest, RoundTripAndPythonAgree) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string escaped = escapeMultiByteText(reinterpret_cast<const uint8_t*>(all.data()), all.size());
  // The zero byte is among the 256 values, so both functions must go by the length and not stop at
  // a terminator.
  EXPECT_EQ(unescapeMultiByteText(reinterpret_cast<const uint8_t*>(escaped.data()), escaped.size()), all);
  // The process id keeps test runs that share the temporary folder from overwriting each other's
  // file.
  std::string out = testing::TempDir() + "escape_" + std::to_string(getpid()) + ".txt";
  // The doubled percent sign belongs to python's formatting and must stay doubled, as the command
  // does not pass through printf. The isascii test is needed because python also counts letters
  // such as U+00E9 as alphanumeric.
  std::string command = "python3 -c \"import sys;b=bytes(range(256));"
                        "sys.stdout.write(''.join(chr(c) if chr(c).isascii() and chr(c).isalnum() else '%%%02X'%c "
                        "for c in b))\" > " + out;
  // There is no skip here: a missing python3 makes the command, and so the test, fail.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string python((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  EXPECT_EQ(escaped, python);
}

// Runs package functions as a movie's script would. fromMovie() loads the movie on first use,
// enters a call frame for it and sets top and env. call() relies on both, so it belongs inside a
// body given to fromMovie().
class PackageFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are shared by the whole process, so they are put back to their defaults before
    // each test.
    test::playerTestBlockHooks() = test::PlayerTestBlockHooks{};
    // Registered before a movie loads the block and unregistered in TearDown after the movie is
    // gone.
    registerAotStubRecord(&qz_aot_playertest_record);
    core = test::vmCoreOf(world.player());
  }
  void TearDown() override {
    inPlayer(world.player(), [&] {
      // The movie was built with a pointer to the domain, so it goes first.
      movie.reset();
      domain.reset();
    });
    unregisterAotStubRecord(&qz_aot_playertest_record);
  }

  // Runs `body` with a movie's code on the call stack, as when its script
  // calls; answers what it threw. One movie per test, loaded once.
  template <class Body>
  Thrown fromMovie(Body&& body) {
    // Stays in its default state when the body returns normally, which the tests read as "nothing
    // thrown".
    Thrown thrown;
    inPlayer(world.player(), [&] {
      // A test that resets movie and domain gets a fresh pair on the next call, and movieVersion
      // is read at that moment only.
      if (!movie) {
        domain = std::make_unique<ScriptDomainRecord>(world.player().collector());
        movie = std::make_unique<TestScriptMovie>(world.player().collector(), &world.player(), domain.get());
        movie->version = movieVersion;
        core->loadAbcBlock(qz_aot_playertest_stub, kAotStubLength, movie.get(), false);
      }
      // Fetched anew on each call because the domain may have been replaced since the last one.
      top = domain->toplevel();
      env = movie->scriptState().domainEnvironment();
      CallFrame frame;
      // This makes the movie the caller, which is what functions that look at their caller's
      // domain or security context go by.
      frame.setCodeContext(core->movieScriptContext(movie.get()));
      frame.enter(core);
      // A script error is caught here, so the frame is still left in order below. An ASSERT that
      // fails inside the body also ends just the body, and the test goes on after fromMovie().
      guardScript(
          core, kTryFrameNative, [&] { body(); },
          [&](ThrownValue* record) { thrown = test::describeThrown(core, record->value()); });
      frame.exit(core);
    });
    return thrown;
  }
  // Finds the script that defines the public name in the package, as seen from the movie's domain,
  // and calls the function as a property of that script's global object. An empty package name
  // reaches top-level functions such as trace.
  ScriptValue call(const char* package, const char* name, std::initializer_list<ScriptValue> args) {
    Namespace* ns = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars(package),
                                                              static_cast<uint32_t>(NamespaceKind::Public),
                                                              core->apiVersion()));
    Multiname mn(ns, core->internLatin1Chars(name));
    ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, mn);
    // EXPECT does not leave the function, so the null case returns undefined before the pointer is
    // used.
    EXPECT_NE(script, nullptr) << package << "." << name;
    if (!script) return kUndefinedValue;
    ScriptObject* global = script->ensureGlobal();
    // Slot 0 holds the receiver and the arguments follow, while argc leaves the receiver out: two
    // arguments give argc 2 and fill slots 0 to 2. There is room for at most three arguments.
    ScriptValue argv[4] = {objectToValue(global)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(objectToValue(global), &mn, argc, argv, global->dispatchTable());
  }
  ScriptValue str(const char* text) { return stringToValue(core->newStringFromCString(text)); }
  // A null value and the string "null" look the same in this form, so a test that must tell them
  // apart also needs isNullValue.
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : textOf(valueToString(core, v)); }

  // Declared first so that it is destroyed last, after the domain and the movie that refer to its
  // player.
  PlayerWorld world;
  PlayerVmCore* core = nullptr;
  std::unique_ptr<ScriptDomainRecord> domain;
  std::unique_ptr<TestScriptMovie> movie;
  int32_t movieVersion = 30;  ///< The SWF version of the movie loaded next.
  Toplevel* top = nullptr;
  DomainEnvironment* env = nullptr;
};

TEST_F(PackageFunctionsTest, TheEscapesTakeScriptText) {
  Thrown t = fromMovie([&] {
    // The accented letter is one character in the script string but is escaped as its two UTF-8
    // bytes.
    EXPECT_EQ(text(call("pryle.utils", "escapeMultiByte", {str("a b\xC3\xA9")})), "a%20b%C3%A9");
    EXPECT_EQ(text(call("pryle.utils", "escapeMultiByte", {kNullObjectValue})), "null");
    EXPECT_EQ(text(call("pryle.utils", "unescapeMultiByte", {str("%41%42c%4")})), "ABc");
    EXPECT_EQ(text(call("pryle.utils", "unescapeMultiByte", {str("%C3%A9")})), "\xC3\xA9");
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
}

TEST_F(PackageFunctionsTest, GetTimerCountsFromTheCoresStart) {
  // The clock moves on after the core was set up, so the timer shows exactly this difference.
  world.player().clock += 1234;
  Thrown t = fromMovie([&] { EXPECT_EQ(valueToNumber(call("pryle.utils", "getTimer", {})), 1234); });
  EXPECT_FALSE(t.thrown);
}

// A core made a second before the platform clock wraps below 2^31 ms.
class PackageFunctionsWrapTest : public PackageFunctionsTest {
 protected:
  void SetUp() override {
    // The clock has to be set before the base SetUp, because getTimer counts from the clock as the
    // core finds it at its start.
    world.player().clock = (int64_t(1) << 31) - 1000;
    PackageFunctionsTest::SetUp();
  }
};

// getTimer counts on across the wrap (the clock read at least every few
// days, as a running movie's frames read it).
TEST_F(PackageFunctionsWrapTest, GetTimerCountsOnAcrossTheClocksWrap) {
  const int64_t start = world.player().clock;
  // 2^28 ms is about three days. The loop takes seven such steps, the first of which already
  // crosses the wrap 1000 ms after the start, and the last reading stays below 2^31. The 64-bit
  // type keeps the test's own sums from wrapping.
  const int64_t step = int64_t(1) << 28;
  for (int64_t elapsed = step; elapsed < (int64_t(1) << 31); elapsed += step) {
    world.player().clock = start + elapsed + 7;
    Thrown t = fromMovie([&] {
      EXPECT_EQ(valueToNumber(call("pryle.utils", "getTimer", {})), double(elapsed + 7)) << elapsed;
    });
    EXPECT_FALSE(t.thrown);
  }
}

TEST_F(PackageFunctionsTest, DefinitionsByNameFromTheCallersDomain) {
  Thrown t = fromMovie([&] {
    // The dotted and the "::" spelling must lead to the same class object, not merely to equal
    // ones.
    ScriptValue dotted = call("pryle.utils", "getDefinitionByName", {str("playertest.Plain")});
    ScriptValue colons = call("pryle.utils", "getDefinitionByName", {str("playertest::Plain")});
    ASSERT_TRUE(isObjectValue(dotted));
    EXPECT_EQ(valueObject(dotted), valueObject(colons));
    EXPECT_EQ(text(call("pryle.utils", "getQualifiedClassName", {dotted})), "playertest::Plain");
    ScriptValue intVector = call("pryle.utils", "getDefinitionByName", {str("Vector.<int>")});
    EXPECT_EQ(valueObject(intVector), top->builtinClass(builtinClassIndex(BuiltinClass::VectorInt)));
    EXPECT_EQ(text(call("pryle.utils", "getQualifiedSuperclassName", {dotted})), "Object");
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  // An unknown name and a null name are different errors.
  const std::pair<const char*, int32_t> errors[] = {{"playertest.Missing", 1065}, {nullptr, 1507}};
  for (const auto& row : errors) {
    const char* name = row.first;
    const int32_t id = row.second;
    // A throw ends the body, so each failing call needs a fromMovie() of its own.
    Thrown e = fromMovie([&] {
      call("pryle.utils", "getDefinitionByName", {name ? str(name) : kNullObjectValue});
    });
    EXPECT_TRUE(e.thrown) << (name ? name : "null");
    EXPECT_EQ(e.id, id) << (name ? name : "null");
  }
}

TEST_F(PackageFunctionsTest, RandomBytes) {
  Thrown t = fromMovie([&] {
    // Zero bytes give null, not an empty array.
    EXPECT_TRUE(isNullValue(call("pryle.crypto", "generateRandomBytes", {intToValue(0)})));
    ScriptValue bytes = call("pryle.crypto", "generateRandomBytes", {intToValue(1024)});
    ByteArrayObject* array = ByteArrayObject::ofValue(bytes);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->core().length(), 1024u);
    // 1024 random bytes are not all one value.
    const uint8_t* b = array->core().bytes();
    bool varied = false;
    // The chance that 1024 random bytes are equal is 256 to the power of -1023, so this does not
    // fail by accident.
    for (uint32_t i = 1; i < 1024; ++i) varied |= b[i] != b[0];
    EXPECT_TRUE(varied);
  });
  EXPECT_FALSE(t.thrown);
  // 1024 is the largest accepted count, and one more raises the error.
  Thrown tooMany = fromMovie([&] { call("pryle.crypto", "generateRandomBytes", {intToValue(1025)}); });
  EXPECT_EQ(tooMany.className, "Error");
  EXPECT_EQ(tooMany.id, 2004);
}

TEST_F(PackageFunctionsTest, AuthoringCommandsAreRefusedAndTheRestDoNothing) {
  Thrown execute = fromMovie([&] { call("tavox.utils", "QZExecute", {str("x")}); });
  EXPECT_EQ(execute.className, "IllegalOperationError");
  EXPECT_EQ(execute.id, 2013);
  Thrown end = fromMovie([&] { call("tavox.utils", "QZEndCommand", {str("x"), str("y")}); });
  EXPECT_EQ(end.id, 2013);
  // These functions give nothing to look at, so the absence of an error is the whole check.
  Thrown quiet = fromMovie([&] {
    call("pryle.debugger", "enterDebugger", {});
    call("pryle.profiler", "profile", {kTrueValue});
  });
  EXPECT_FALSE(quiet.thrown);
}


TEST_F(PackageFunctionsTest, DescribeTypeIsTheBuiltinDescriptionWithTheLibraryFlags) {
  Thrown t = fromMovie([&] {
    ScriptValue plain = call("pryle.utils", "getDefinitionByName", {str("playertest.Plain")});
    ScriptValue ours = call("pryle.utils", "describeType", {plain});
    // The builtin function takes its flags as an argument, while the library's version is called
    // without them. Equal XML shows that it stands for this set of flags.
    ScriptValue builtin = call("ombrix", "describeType", {plain, uintToValue(DescribeTypeClass::kPryle10Flags)});
    std::string xml = textOf(valueToString(core, ours));
    EXPECT_EQ(xml, textOf(valueToString(core, builtin)));
    EXPECT_NE(xml.find("<type name=\"playertest::Plain\""), std::string::npos) << xml;
    // A class value describes itself, and the factory element describes its instances.
    EXPECT_NE(xml.find("<factory type=\"playertest::Plain\""), std::string::npos) << xml;
    std::string ofInt = textOf(valueToString(core, call("pryle.utils", "describeType", {intToValue(3)})));
    EXPECT_NE(ofInt.find("<type name=\"int\""), std::string::npos) << ofInt;
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
}

// The library's qualified names are the builtin library's answers, for
// values of every kind: the two are one function called through its script.
TEST_F(PackageFunctionsTest, QualifiedNamesAreTheBuiltinLibrarysForEveryKindOfValue) {
  Thrown t = fromMovie([&] {
    ScriptValue plain = call("pryle.utils", "getDefinitionByName", {str("playertest.Plain")});
    // The construct call takes its receiver slot first and a count without it, so a count of 0
    // still needs an array of one.
    ScriptValue ctorArgs[1] = {plain};
    ScriptValue instance = static_cast<ClassClosure*>(valueObject(plain))->construct(0, ctorArgs);
    ScriptValue intVectorClass = call("pryle.utils", "getDefinitionByName", {str("Vector.<int>")});
    // The single value serves as the one-element argument array.
    ScriptValue intVector = static_cast<ClassClosure*>(valueObject(intVectorClass))->construct(0, &intVectorClass);
    const std::pair<ScriptValue, const char*> cases[] = {
        {kNullObjectValue, "null"}, {kUndefinedValue, "void"}, {intToValue(3), "int"},
        {doubleToValue(core, 1.5), "Number"}, {str("s"), "String"}, {kTrueValue, "Boolean"},
        {plain, "playertest::Plain"}, {instance, "playertest::Plain"}, {intVector, "__AS3__.vec::Vector.<int>"},
    };
    for (const auto& [value, name] : cases) {
      for (const char* fn : {"getQualifiedClassName", "getQualifiedSuperclassName"}) {
        ScriptValue ours = call("pryle.utils", fn, {value});
        ScriptValue builtin = call("ombrix", fn, {value});
        EXPECT_EQ(text(ours), text(builtin)) << fn << " " << name;
        // Needed beside the text comparison, because text() shows a null result and the string
        // "null" alike.
        EXPECT_EQ(isNullValue(ours), isNullValue(builtin)) << fn << " " << name;
      }
      // The expected names in the table apply to the class name. For the superclass name the
      // builtin library is the reference.
      EXPECT_EQ(text(call("pryle.utils", "getQualifiedClassName", {value})), name);
    }
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
}

TEST_F(PackageFunctionsTest, AliasNamesOfValuesAndClasses) {
  Thrown t = fromMovie([&] {
    ScriptValue plain = call("pryle.utils", "getDefinitionByName", {str("playertest.Plain")});
    ScriptValue ctorArgs[1] = {plain};
    ScriptValue instance = static_cast<ClassClosure*>(valueObject(plain))->construct(0, ctorArgs);
    // Has to come before the registration below, which changes the answer for the class and its
    // instances alike.
    EXPECT_EQ(text(call("pryle.utils", "getAliasName", {instance})), "null");  // none registered
    call("pryle.net", "registerClassAlias", {str("sums.Plain"), plain});
    EXPECT_EQ(text(call("pryle.utils", "getAliasName", {instance})), "sums.Plain");
    EXPECT_EQ(text(call("pryle.utils", "getAliasName", {plain})), "sums.Plain");
    EXPECT_EQ(text(call("pryle.utils", "getAliasName", {kNullObjectValue})), "null");
    EXPECT_EQ(text(call("pryle.utils", "getAliasName", {kUndefinedValue})), "null");
    EXPECT_EQ(text(call("pryle.utils", "getAliasName", {intToValue(1)})), "null");
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
}

TEST_F(PackageFunctionsTest, RedrawRegionsAreOpaqueAndRepaintTheStageWhenSwitchedOff) {
  Thrown t = fromMovie([&] {
    // The top byte of the colour is replaced by 0xFF whatever it was: 0x00336699 becomes
    // 0xFF336699, and 0x80FF0000 becomes 0xFFFF0000.
    call("pryle.profiler", "showRedrawRegions", {kTrueValue, uintToValue(0x00336699)});
    EXPECT_EQ(world.services.redrawColor, 0xFF336699u);
    EXPECT_TRUE(world.player().showsRedrawRegions());
    call("pryle.profiler", "showRedrawRegions", {kTrueValue, uintToValue(0x80FF0000u)});
    EXPECT_EQ(world.services.redrawColor, 0xFFFF0000u);
    call("pryle.profiler", "showRedrawRegions", {kFalseValue, uintToValue(0)});
    // The second switch-off finds the regions already off and must not add to the log.
    call("pryle.profiler", "showRedrawRegions", {kFalseValue, uintToValue(0)});
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_FALSE(world.player().showsRedrawRegions());
  // Only the switch from on to off repaints.
  EXPECT_EQ(world.log(), "invalidateAll");
}

TEST_F(PackageFunctionsTest, TraceWritesItsArgumentsAsOneLine) {
  Thrown t = fromMovie([&] {
    // A call without arguments still writes a line, an empty one. Otherwise the arguments are
    // joined by single blanks, with null and undefined written out as words.
    call("", "trace", {});
    call("", "trace", {kNullObjectValue, kUndefinedValue, intToValue(1)});
    call("", "trace", {str("a b"), doubleToValue(core, 0.5), kTrueValue});
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_EQ(world.player().traceLines, (std::vector<std::string>{"", "null undefined 1", "a b 0.5 true"}));
}

TEST_F(PackageFunctionsTest, WatsonAnswersOnlyItsQueryCode) {
  Thrown t = fromMovie([&] {
    EXPECT_TRUE(valueToBoolean(call("", "watson", {intToValue(kWatsonQueryCode)})));
    // The last code differs from the right one in its sign bit alone, so the comparison must cover
    // the full 32 bits.
    for (int32_t code : {0, 1, -1, kWatsonQueryCode + 1, kWatsonQueryCode ^ int32_t(0x80000000)})
      EXPECT_FALSE(valueToBoolean(call("", "watson", {intToValue(code)}))) << code;
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  // The answer is bit 0x02 of the record's byte 8, which content of SWF 7 on carries.
  for (int32_t version : {2, 6, 7}) {
    inPlayer(world.player(), [&] {
      // Dropping both makes the next fromMovie() load a new movie, which is how the changed
      // movieVersion takes effect.
      movie.reset();
      domain.reset();
    });
    movieVersion = version;
    bool answer = false;
    t = fromMovie([&] { answer = valueToBoolean(call("", "watson", {intToValue(kWatsonQueryCode)})); });
    // The answer starts as false, so a call that threw would look like a proper "no" for the older
    // versions without this check.
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
    EXPECT_EQ(answer, version >= 7) << "SWF " << version;
  }
}

// The calling content's context comes from the movie whose code runs; code
// of no movie, or of a movie without a context, raises 2000.
TEST_F(PackageFunctionsTest, TheCurrentSecurityContextIsTheCallingMovies) {
  SecurityContext* seen = nullptr;
  SecurityContext* context = nullptr;
  std::unique_ptr<TestScriptMovie> own;
  inPlayer(world.player(), [&] {
    // A toplevel without a domain has no content behind it. Asking for the current context raises
    // an error, while asking for the caller's context gives null.
    PlayerToplevel* bare = static_cast<PlayerToplevel*>(core->makeToplevelForDomain(nullptr));
    Thrown none = test::thrownIn(world.player(), [&] { bare->currentSecurityContext(); });
    EXPECT_TRUE(none.thrown);
    EXPECT_EQ(none.id, 2000);
    EXPECT_EQ(bare->callerSecurityContext(), nullptr);
    context = world.player().securityRegistry().contextForUrl("http://example.test/sums.swf", 10, true);
    // The movie runs in the script domain of the context's own record, and that link is what leads
    // from the running code back to the context.
    own = std::make_unique<TestScriptMovie>(world.player().collector(), &world.player(), &context->exactRecord()->script());
    own->version = 10;
    core->loadAbcBlock(qz_aot_playertest_stub, kAotStubLength, own.get(), false);
    auto* top = static_cast<PlayerToplevel*>(context->exactRecord()->script().toplevel());
    ASSERT_NE(top, nullptr);
    CallFrame frame;
    frame.setCodeContext(core->movieScriptContext(own.get()));
    frame.enter(core);
    seen = top->currentSecurityContext();
    EXPECT_EQ(top->callerSecurityContext(), context);
    // A context the player made current comes first for the caller's.
    SecurityContext* other = world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true);
    {
      // While the scope lasts, the caller's context and the trust check follow the context made
      // current, but currentSecurityContext() still answers from the movie whose code runs.
      CurrentSecurityContextScope scope(&world.player(), other);
      EXPECT_EQ(top->callerSecurityContext(), other);
      EXPECT_TRUE(top->isTrustedContext());
      EXPECT_EQ(top->currentSecurityContext(), context);
    }
    // With the scope gone, trust is judged by the http movie again.
    EXPECT_FALSE(top->isTrustedContext());
    // The frame refers to the movie's script context, so it is left before the movie is destroyed.
    frame.exit(core);
    own.reset();
  });
  EXPECT_EQ(seen, context);
  // The fixture's movie has a domain record of no security context.
  Thrown t = fromMovie([&] { static_cast<PlayerToplevel*>(top)->currentSecurityContext(); });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.id, 2000);
}

TEST_F(PackageFunctionsTest, TrustedContextsAreTheTrustedLocalRuntimeAndApplicationKinds) {
  inPlayer(world.player(), [&] {
    SecurityContextRegistry& registry = world.player().securityRegistry();
    PlayerToplevel* top = static_cast<PlayerToplevel*>(core->makeToplevelForDomain(nullptr));
    EXPECT_FALSE(top->isTrustedContext());  // no content runs
    // The flag useNetwork goes to contextForUrl, and runtime turns the context's record into the
    // runtime sandbox before the check. Neither of the plain file cases is trusted, with or
    // without the network flag.
    struct Case {
      const char* url;
      bool useNetwork;
      bool runtime;
      bool trusted;
    } cases[] = {
        {"http://example.test/a.swf", false, false, false},
        {"file:///a.swf", false, false, false},
        {"file:///a.swf", true, false, false},
        {"app:/a.swf", false, false, true},
        {"file:///runtime.swf", false, true, true},
    };
    for (const Case& c : cases) {
      SecurityContext* context = registry.contextForUrl(c.url, 10, true, c.useNetwork);
      if (c.runtime) context->exactRecord()->makeRuntimeSandbox();
      // The scope ends with each round, so one case's context does not carry over to the next.
      CurrentSecurityContextScope scope(&world.player(), context);
      EXPECT_EQ(top->isTrustedContext(), c.trusted) << c.url;
    }
    // The file URLs in the table above did not give a trusted context, so the trusted local kind
    // is requested by name and its record is handed to the context directly.
    PlayerDomainRecord* trustedLocal = registry.findOrCreateRecord("file:", SandboxKind::LocalTrusted);
    SecurityContext local("file:///t.swf", 10, true, trustedLocal);
    // Declared after the local context, so the scope ends before the context it points to is
    // destroyed.
    CurrentSecurityContextScope scope(&world.player(), &local);
    EXPECT_TRUE(top->isTrustedContext());
  });
}

}  // namespace
}  // namespace qz
