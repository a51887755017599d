// Printing on a device without printers: the print job refuses every
// operation that would print with its own numbered error, keeps what a script
// gives its orientation, printer and job name, and answers zeroes elsewhere;
// the options keep a refused print method and say so.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Exercises the script-visible printing classes inside a running player and compares what they
// answer with fixed texts and values. The fixture looks up class objects for static members and
// turns a thrown error into one comparable line. The parameterized suite feeds member names
// through that catcher, while the two plain tests set properties and read them back. Script
// objects are made inside each inPlayer body, so the tests share no print job.
class PrintingTest : public test::ApiMessagesTest {
 protected:
  // Statics such as isSupported sit on the class object, which this returns as a script value;
  // make() gives an instance instead.
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
  /// "Class: Error #id: text" of what `body` throws; empty when nothing.
  std::string raised(const std::function<void()>& body) {
    std::string out;
    // The handler runs when `body` throws, so `out` stays empty after a quiet return and a refusal
    // that fails to come shows up as a mismatch.
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) {
      const std::pair<BuiltinClass, const char*> classes[] = {{BuiltinClass::IOError, "IOError"},
                                                              {BuiltinClass::IllegalOperationError, "IllegalOperationError"},
                                                              {BuiltinClass::ArgumentError, "ArgumentError"}};
      // Stays "Error" when the value is of none of the listed classes, so an unexpected class is
      // visible in the compared line.
      std::string name = "Error";
      // The loop goes through the whole table without stopping; if a value matched two entries,
      // the later one would give the name.
      for (const auto& [c, n] : classes) {
        if (top->builtinClass(builtinClassIndex(c))->isType(t->value())) name = n;
      }
      out = name + ": " + text(get(t->value(), "message"));
    });
    return out;
  }
};

// One row of the suite: the member called, which is also the test's name suffix, and the whole
// line raised() must return for it.
struct Refusal {
  const char* member;
  const char* expected;
};

class PrintRefusalTest : public PrintingTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PrintRefusalTest, RaisesItsOwnErrorEveryTime) {
  inPlayer(world.player(), [&] {
    ScriptValue job = make(kClass_PrintJob);
    // Both attempts use the same job, so a refusal that left the job in another state would show
    // as a different second line.
    for (int attempt = 0; attempt < 2; attempt++) {
      // addPage is given no sprite: none of the arguments is examined.
      bool page = std::string(GetParam().member) == "addPage";
      // The other members are called without arguments. addPage gets a null where its sprite
      // belongs and must still answer #2057, not an argument error.
      EXPECT_EQ(raised([&] { page ? call(job, "addPage", {kNullValue}) : call(job, GetParam().member); }), GetParam().expected)
          << GetParam().member;
    }
  });
}

// The member doubles as the test name, and gtest wants those unique and made of letters, digits or
// underscores; a second row for the same member would need a label of its own.
INSTANTIATE_TEST_SUITE_P(
    Members, PrintRefusalTest,
    ::testing::Values(Refusal{"start", "IOError: Error #2055: The print job could not be started."},
                      Refusal{"start2", "IOError: Error #2055: The print job could not be started."},
                      Refusal{"send", "IOError: Error #2056: The print job could not be sent to the printer."},
                      Refusal{"addPage", "IOError: Error #2057: The page could not be added to the print job."},
                      Refusal{"showPageSetupDialog",
                              "IllegalOperationError: Error #2037: Functions called in incorrect sequence, or "
                              "earlier call was unsuccessful."}),
    [](const auto& info) { return std::string(info.param.member); });

TEST_F(PrintingTest, AJobKeepsItsNamesAndAnswersNoPrinter) {
  inPlayer(world.player(), [&] {
    ScriptValue job = make(kClass_PrintJob);
    // The three texts start as null, not as empty strings.
    for (const char* name : {"orientation", "printer", "jobName"}) EXPECT_TRUE(isNullValue(get(job, name))) << name;
    set(job, "jobName", s("Stars"));
    set(job, "orientation", s("sideways"));  // kept without a test
    EXPECT_EQ(text(get(job, "jobName")), "Stars");
    EXPECT_EQ(text(get(job, "orientation")), "sideways");
    // Nothing wrote to printer, so it must still be null after its two neighbours were set.
    EXPECT_TRUE(isNullValue(get(job, "printer")));
    set(job, "copies", intToValue(3));
    // These two calls must return quietly; unlike the refused members they are not wrapped in
    // raised().
    call(job, "selectPaperSize", {s("a4")});
    call(job, "terminate");
    // copies was just set to 3, so reading 0 shows that the write is dropped without an error; the
    // other seven were not written.
    for (const char* name : {"copies", "firstPage", "lastPage", "pageWidth", "pageHeight", "paperWidth",
                             "paperHeight", "maxPixelsPerInch"}) {
      EXPECT_EQ(valueToNumber(get(job, name)), 0) << name;
    }
    EXPECT_FALSE(valueToBoolean(get(job, "isColor")));
    EXPECT_TRUE(isNullValue(get(job, "paperArea")));
    EXPECT_TRUE(isNullValue(get(job, "printableArea")));
    // From here the reads go to the class object, because these three flags and printers are
    // static.
    ScriptValue printJob = cls(kClass_PrintJob);
    for (const char* name : {"isSupported", "active", "supportsPageSetupDialog"}) {
      EXPECT_FALSE(valueToBoolean(get(printJob, name))) << name;
    }
    EXPECT_TRUE(isNullValue(get(printJob, "printers")));
    EXPECT_TRUE(top->builtinClass(builtinClassIndex(BuiltinClass::Object))->isType(job));
    EXPECT_EQ(text(get(cls(kClass_PaperSize), "ENV_PERSONAL")), "env_personal");
    EXPECT_EQ(text(get(cls(kClass_PrintJobOrientation), "LANDSCAPE")), "landscape");
  });
}

TEST_F(PrintingTest, OptionsKeepARefusedPrintMethodAndRefuseIt) {
  inPlayer(world.player(), [&] {
    // The constructor's argument ends up in printAsBitmap; without one it reads false, as the
    // second object below shows.
    ScriptValue options = make(kClass_PrintJobOptions, {booleanToValue(true)});
    EXPECT_TRUE(valueToBoolean(get(options, "printAsBitmap")));
    EXPECT_TRUE(isNullValue(get(options, "printMethod")));
    // NaN compares unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(valueToNumber(get(options, "pixelsPerInch"))));
    EXPECT_FALSE(valueToBoolean(get(make(kClass_PrintJobOptions), "printAsBitmap")));
    for (const char* accepted : {"auto", "vector", "bitmap"}) {
      EXPECT_EQ(thrown([&] { set(options, "printMethod", s(accepted)); }), "");
      EXPECT_EQ(text(get(options, "printMethod")), accepted);
    }
    // The words are matched by case: "vector" was accepted in the loop above, "Vector" is refused.
    EXPECT_EQ(raised([&] { set(options, "printMethod", s("Vector")); }),
              "ArgumentError: Error #2008: Parameter printMethod must be one of the accepted values.");
    // The setter stores first and throws afterwards. A script that catches #2008 therefore reads
    // "Vector" here and not "bitmap", the last accepted word.
    EXPECT_EQ(text(get(options, "printMethod")), "Vector") << "the value stays stored";
    ScriptValue ui = make(kClass_PrintUIOptions);
    EXPECT_EQ(valueToNumber(get(ui, "minPage")), 0);
    EXPECT_EQ(valueToNumber(get(ui, "maxPage")), 0);
    EXPECT_FALSE(valueToBoolean(get(ui, "disablePageRange")));
  });
}

}  // namespace
}  // namespace qz
