// describeType's XML form over describeTypeJSON's description.
#include <gtest/gtest.h>

#include <string>

#include "builtin/ombrix_script.h"
#include "builtin_block.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/core/ValueConversions.h"
#include "vm/builtins/xml/XmlObject.h"

namespace qz {
namespace {

using namespace abc_builtin;

class DescribeTypeXmlTest : public test::BuiltinWorld {
 protected:
  static constexpr uint32_t kAll = 1535;  // every flag but the instance side
  void SetUp() override {
    BuiltinWorld::SetUp();
    set(classValue(BuiltinClass::XML), "prettyPrinting", kFalseValue);
  }
  ScriptValue describe(ScriptValue v, uint32_t flags = kAll) {
    ScriptValue x = kUndefinedValue;
    inScript([&] {
      XMLObject* r = ombrix_describeType(nullptr, v, flags, env());
      x = r ? r->toValue() : kNullObjectValue;
    });
    return x;
  }
  std::string attr(ScriptValue x, const char* name) { return text(get(x, (std::string("@") + name).c_str())); }
  double count(ScriptValue x, const char* child) { return number(callAs3(get(x, child), "length")); }
};

TEST_F(DescribeTypeXmlTest, NamesOfPrimitiveValues) {
  struct Row {
    ScriptValue value;
    const char* name;
  };
  const Row rows[] = {{num(5), "int"},
                      {num(268435456.0), "Number"},
                      {kNullObjectValue, "null"},
                      {kUndefinedValue, "void"},
                      {s("x"), "String"}};
  for (const Row& row : rows) EXPECT_EQ(attr(describe(row.value), "name"), row.name);
}

TEST_F(DescribeTypeXmlTest, AnInstanceAndItsClass) {
  ScriptValue x = describe(construct(BuiltinClass::TypeError));
  EXPECT_EQ(attr(x, "name"), "TypeError");
  EXPECT_EQ(attr(x, "base"), "Error");
  EXPECT_EQ(attr(x, "isDynamic"), "true");
  EXPECT_EQ(attr(x, "isStatic"), "false");
  EXPECT_EQ(count(x, "extendsClass"), 2);
  // The bases' type attributes, one after the other.
  EXPECT_EQ(text(get(get(x, "extendsClass"), "@type")), "ErrorObject");
  EXPECT_EQ(count(x, "factory"), 0);
  // errorID is an accessor declared by Error; no member of Object is listed.
  std::string all = text(callAs3(x, "toXMLString"));
  EXPECT_NE(all.find("<accessor name=\"errorID\" access=\"readonly\" type=\"int\" declaredBy=\"Error\""),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("hasOwnProperty"), std::string::npos) << all;

  ScriptValue c = describe(classValue(BuiltinClass::TypeError));
  EXPECT_EQ(attr(c, "isStatic"), "true");
  EXPECT_EQ(count(c, "factory"), 1);
  EXPECT_EQ(attr(get(get(c, "factory"), "0"), "type"), "TypeError");
}

TEST_F(DescribeTypeXmlTest, WithoutTraitsTheDescriptionFailsWith1009) {
  Thrown t = thrown([&] { inScript([&] { ombrix_describeType(nullptr, num(1), 0, env()); }); });
  EXPECT_EQ(t.id, 1009);
}

}  // namespace
}  // namespace qz
