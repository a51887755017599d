// describeType's XML form over describeTypeJSON's description.
#include <gtest/gtest.h>

#include <string>

#include "builtin/ombrix_script.h"
#include "builtin_block.h"
#include "support/vm/BuiltinWorld.h"
#include "support/vm/ByteCodeWorld.h"
#include "vm/core/ValueConversions.h"
#include "vm/builtins/xml/DescribeTypeXml.h"
#include "vm/builtins/xml/XmlObject.h"

namespace qz {
namespace {

using namespace abc_builtin;
using abcgen::Trait;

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
      XMLObject* r = describeTypeXml(env(), v, flags);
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
  Thrown t = thrown([&] { inScript([&] { describeTypeXml(env(), num(1), 0); }); });
  EXPECT_EQ(t.id, 1009);
}

// A class of content, described as content sees it: each kind of member, a
// member of a user namespace, metadata (the names the libraries hide
// included) and a constructor with a default.
class DescribeTypeOfContentTest : public test::ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    set(classValue(BuiltinClass::XML), "prettyPrinting", kFalseValue);
  }
  // package { [API("670")] public class Gadget {
  //   public const LIMIT:int = 3;
  //   [Inspect(kind="text")] public var label:String;
  //   private var secret:int;
  //   public function Gadget(name:String = "g");
  //   public function resize(w:Number, h:Number = 1):Boolean;
  //   tools function ping():*;                      // namespace tools = "urn:tools"
  // } }
  void declareGadget() {
    uint32_t object = qname("Object");
    uint32_t gadget = qname("Gadget");
    uint32_t ping = w.qname(abcgen::NsKind::Namespace, "urn:tools", "ping");
    uint32_t secret = w.qname(abcgen::NsKind::Private, "Gadget", "secret");
    uint32_t inspect = w.metadata({.name = w.string("Inspect"), .items = {{w.string("kind"), w.string("text")}}});
    uint32_t api = w.metadata({.name = w.string("API"), .items = {{0, w.string("670")}}});
    uint32_t init = method("Gadget",
                           {.params = {stringType()}, .options = {{w.string("g"), abcgen::ConstKind::Utf8}}},
                           "getlocal0\npushscope\ngetlocal0\nconstructsuper 0\nreturnvoid");
    uint32_t resize = method("Gadget/resize",
                             {.params = {numberType(), numberType()},
                              .ret = booleanType(),
                              .options = {{w.doubleConst(1), abcgen::ConstKind::Double}}},
                             "pushtrue\nreturnvalue");
    uint32_t pingBody = method("Gadget/ping", {}, "pushundefined\nreturnvalue");
    uint32_t cinit = method("cinit", {}, "getlocal0\npushscope\nreturnvoid");
    Trait label = Trait::slot(qname("label"), 2, stringType());
    label.metadata = {inspect};
    symbol("GadgetClass",
           w.addClass({.name = gadget,
                       .base = object,
                       .flags = abcgen::kSealed,
                       .init = init,
                       .traits = {Trait::constant(qname("LIMIT"), 1, intType(),
                                                  {w.intConst(3), abcgen::ConstKind::Int}),
                                  label, Trait::slot(secret, 3, intType()), Trait::method(qname("resize"), resize),
                                  Trait::method(ping, pingBody)}},
                      {.init = cinit}));
    Trait cls = Trait::classSlot(gadget, 1, 0);
    cls.metadata = {api};
    scriptTrait(cls);
    scriptInit(classesScriptInit({{"Gadget", "Object", "GadgetClass"}}));
  }
  std::string describedXml(ScriptValue v) {
    ScriptValue x = kUndefinedValue;
    inScript([&] {
      XMLObject* r = describeTypeXml(env(), v, kPryle10Flags);
      x = r ? r->toValue() : kNullObjectValue;
    });
    return text(callAs3(x, "toXMLString"));
  }
  static constexpr uint32_t kPryle10Flags = 1535;
};

TEST_F(DescribeTypeOfContentTest, MethodsParametersConstantsMetadataAndUri) {
  declareGadget();
  load();
  ScriptValue gadgetClass = get(scriptGlobal(), "Gadget");
  ScriptValue gadget = kUndefinedValue;
  inScript([&] {
    ScriptValue argv[1] = {gadgetClass};
    gadget = valueObject(gadgetClass)->construct(0, argv);
  });
  const std::string instance = describedXml(gadget);
  // Each element as the description's templates build it, in the order the
  // companions append attributes and children.
  const char* expected[] = {
      "<type name=\"Gadget\" base=\"Object\" isDynamic=\"false\" isFinal=\"false\" isStatic=\"false\">",
      "<extendsClass type=\"Object\"/>",
      "<constructor><parameter index=\"1\" type=\"String\" optional=\"true\"/></constructor>",
      "<constant name=\"LIMIT\" type=\"int\"/>",
      "<variable name=\"label\" type=\"String\"><metadata name=\"Inspect\"><arg key=\"kind\" value=\"text\"/>"
      "</metadata></variable>",
      "<method name=\"resize\" declaredBy=\"Gadget\" returnType=\"Boolean\"><parameter index=\"1\" type=\"Number\" "
      "optional=\"false\"/><parameter index=\"2\" type=\"Number\" optional=\"true\"/></method>",
      // A user namespace's member carries its URI; public ones carry none.
      "<method name=\"ping\" declaredBy=\"Gadget\" returnType=\"*\" uri=\"urn:tools\"/>",
      // The names the libraries hide are a content class's own metadata.
      "<metadata name=\"API\"><arg key=\"\" value=\"670\"/></metadata>",
  };
  for (const char* e : expected) EXPECT_NE(instance.find(e), std::string::npos) << e << "\nin " << instance;
  // Private members never appear, nor what Object declares.
  EXPECT_EQ(instance.find("secret"), std::string::npos) << instance;
  EXPECT_EQ(instance.find("hasOwnProperty"), std::string::npos) << instance;
  EXPECT_EQ(instance.find("<factory"), std::string::npos) << instance;

  // The class value: static, with the same instance side in its factory.
  const std::string cls = describedXml(gadgetClass);
  EXPECT_NE(cls.find("isStatic=\"true\""), std::string::npos) << cls;
  size_t factory = cls.find("<factory type=\"Gadget\">");
  ASSERT_NE(factory, std::string::npos) << cls;
  for (const char* e : expected) {
    if (std::string(e).rfind("<type ", 0) == 0) continue;
    EXPECT_NE(cls.find(e, factory), std::string::npos) << e << "\nin " << cls;
  }
  // A constructor without parameters gives no constructor element.
  const std::string plain = describedXml(construct(BuiltinClass::Object));
  EXPECT_EQ(plain.find("<constructor"), std::string::npos) << plain;
  // With the flags describeType passes, what Object declares is left out, also for an Object.
  EXPECT_EQ(plain.find("<method"), std::string::npos) << plain;
}

}  // namespace
}  // namespace qz
