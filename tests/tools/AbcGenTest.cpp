// The block generator: declaration files in, ABC bytes read back by an
// independent reader, generated C++ names, and declaration errors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include <sys/wait.h>
#include <unistd.h>

#include "AbcReader.h"
#include "abcgen/Generator.h"
#include "abcgen/Sha1.h"

namespace qz::abcgen {
namespace {

using abctest::AbcBlock;
using abctest::AbcReader;

// The builtin types the fixtures refer to, as another block declares them.
const char* kBuiltinRef = R"(
package {
  [native(cls="ObjectClass", instance="ScriptObject", header="vm/builtins/object/ObjectClass.h")]
  public dynamic class Object { public function Object(); }
  public final class int {}
  public final class uint {}
  public final class Number {}
  public final class Boolean {}
  public final class String {}
  public final class Namespace {}
  [native(cls="ErrorClass", instance="ErrorObject", header="vm/builtins/error/ErrorObject.h")]
  public dynamic class Error { public var message:String; public var id:int; }
  public namespace AS3 = "http://pryle.org/lang/builtin";
}
)";

const char* kShapes = R"(package pryle.geom {
  [Strings(hello="hello world", length)]
  [Names(lengthName="length", fooBar="pryle.geom::bar", as3Join="AS3::join")]
  [Index(0)]
  public class Point {
    public var x:Number = 1.5;
    public var y:int = -3;
    public static const ORIGIN:String = "origin";
    private var tag:uint = 7;
    public function Point(x:Number = 0, y:int = 0);
    public function get length():Number;
    public function set length(v:Number):void;
    public native function clone():Point;
    public static function distance(a:Point, b:Point):Number;
    AS3 function join(...rest):String;
    [Catch(from=2, to=5, target=6, type="Error", name="e")]
    [Activation("i:int", "s")]
    [Arguments]
    public function tricky(a:int, b:uint = 4, c:* = undefined, d:Boolean = true):void;
    [Closure] function helper(v:int):int;
    [Custom(key="value", "loose")]
    public final function tagged():void;
  }
  [Index(1)]
  public interface IShape { function area():Number; }
  public function makePoint():Point;
  public var count:int = 10;
  private var secret:int;
}
)";

const char* kMore = R"(package pryle.geom {
  [ClassInit]
  public final class Circle extends Point implements IShape {
    public var radius:Number;
    public function Circle(r:Number);
    public function area():Number;
    override public function get length():Number;
  }
  [native(cls="pryle::Rectangle", instance="RectangleObject", header="geom/Rect.h", instanceSlots="8")]
  dynamic class Rect { function set size(v:int); }
}
)";

GenInput input(std::vector<SourceFile> decls, bool content = false) {
  GenInput in;
  in.name = "demo";
  in.content = content;
  in.decls = std::move(decls);
  in.refs = {{"builtin.as", kBuiltinRef}};
  return in;
}

// A typed header: its declarations' part, then the header bodies include.
std::string typedHeader(const GenOutput& out, const std::string& stem) {
  return out.files.at(stem + ".decl.h") + out.files.at(stem + ".h");
}

AbcBlock readBack(const GenOutput& out) { return AbcReader(out.abc.data(), out.abc.size()).read(); }

// Index of the method trait named `name` in `traits`, or -1.
const abctest::RTrait* traitNamed(const AbcBlock& b, const std::vector<abctest::RTrait>& traits, const std::string& qn) {
  for (const auto& t : traits) {
    if (b.qname(t.name) == qn) return &t;
  }
  return nullptr;
}

TEST(Sha1, MatchesHashlib) {
  struct Case {
    int length;
    const char* hex;
  } cases[] = {
#include "Sha1Fixtures.inc"
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    if (c.length < 0) {
      data = {'a', 'b', 'c'};
    } else {
      for (int i = 0; i < c.length; ++i) data.push_back(static_cast<uint8_t>((i * 7 + 3) & 0xFF));
    }
    auto d = sha1(data.data(), data.size());
    char hex[41];
    for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_STREQ(hex, c.hex) << "length " << c.length;
  }
}

TEST(AbcGen, PoolsClassesAndIndices) {
  GenOutput out = generateBlock(input({{"src/Shapes.as", kShapes}, {"src/More.as", kMore}}));
  AbcBlock b = readBack(out);
  EXPECT_EQ(b.major, 46);
  EXPECT_EQ(b.minor, 16);

  // Classes in declaration order across the files.
  ASSERT_EQ(b.instances.size(), 4u);
  EXPECT_EQ(b.qname(b.instances[0].name), "pryle.geom::Point");
  EXPECT_EQ(b.qname(b.instances[1].name), "pryle.geom::IShape");
  EXPECT_EQ(b.qname(b.instances[2].name), "pryle.geom::Circle");
  EXPECT_EQ(b.qname(b.instances[3].name), "pryle.geom::Rect");
  EXPECT_EQ(b.nsKindOf(b.instances[3].name), 0x17);  // internal class
  EXPECT_EQ(b.qname(b.instances[0].base), "::Object");
  EXPECT_EQ(b.qname(b.instances[2].base), "pryle.geom::Point");
  EXPECT_EQ(b.instances[2].flags & 0x07, 0x03);  // sealed, final
  EXPECT_EQ(b.instances[3].flags & 0x01, 0);     // dynamic
  EXPECT_EQ(b.instances[1].flags & 0x04, 0x04);  // interface
  ASSERT_EQ(b.instances[2].interfaces.size(), 1u);
  EXPECT_EQ(b.qname(b.instances[2].interfaces[0]), "pryle.geom::IShape");

  // Instance slots: declaration order, ids after the base's slots.
  const auto& pt = b.instances[0].traits;
  const auto* x = traitNamed(b, pt, "::x");
  const auto* y = traitNamed(b, pt, "::y");
  const auto* tag = traitNamed(b, pt, "pryle.geom:Point::tag");
  ASSERT_TRUE(x && y && tag);
  EXPECT_EQ(x->id, 1u);
  EXPECT_EQ(y->id, 2u);
  EXPECT_EQ(tag->id, 3u);
  EXPECT_EQ(b.nsKindOf(tag->name), 0x05);
  EXPECT_EQ(x->valueKind, 0x06);
  EXPECT_EQ(b.doubles.at(x->value), 1.5);
  EXPECT_EQ(y->valueKind, 0x03);
  EXPECT_EQ(b.ints.at(y->value), -3);
  EXPECT_EQ(tag->valueKind, 0x04);
  EXPECT_EQ(b.uints.at(tag->value), 7u);
  const auto* radius = traitNamed(b, b.instances[2].traits, "::radius");
  ASSERT_TRUE(radius);
  EXPECT_EQ(radius->id, 4u);
  EXPECT_EQ(radius->value, 0u);

  // Static const in the class traits.
  const auto* origin = traitNamed(b, b.classes[0].traits, "::ORIGIN");
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->kind, 6);
  EXPECT_EQ(b.strings.at(origin->value), "origin");

  // Methods: iinit, cinit, then members in order; the entry script last.
  EXPECT_EQ(b.instances[0].init, 0u);
  EXPECT_EQ(b.classes[0].init, 1u);
  const auto* getter = traitNamed(b, pt, "::length");
  ASSERT_TRUE(getter);
  EXPECT_EQ(getter->kind, 2);
  EXPECT_EQ(getter->index, 2u);
  const auto* join = traitNamed(b, pt, "http://pryle.org/lang/builtin::join");
  ASSERT_TRUE(join);
  EXPECT_EQ(b.methods.at(join->index).flags & 0x04, 0x04);  // rest
  const auto* clone = traitNamed(b, pt, "::clone");
  ASSERT_TRUE(clone);
  EXPECT_EQ(b.methods.at(clone->index).flags & 0x20, 0x20);
  EXPECT_EQ(b.bodyOf(clone->index), nullptr);
  const auto* tagged = traitNamed(b, pt, "::tagged");
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->attrs & 0x10, 0x10);
  ASSERT_EQ(tagged->metadata.size(), 1u);
  const auto& md = b.metadata.at(tagged->metadata[0]);
  EXPECT_EQ(b.strings.at(md.name), "Custom");
  ASSERT_EQ(md.items.size(), 2u);
  EXPECT_EQ(b.strings.at(md.items[0].first), "key");
  EXPECT_EQ(b.strings.at(md.items[0].second), "value");
  EXPECT_EQ(md.items[1].first, 0u);
  for (const auto& m : b.metadata) EXPECT_NE(b.strings.at(m.name), "Index");  // generator-only tags stay out

  // Optional parameters, types and flags of `tricky`.
  const auto* tricky = traitNamed(b, pt, "::tricky");
  ASSERT_TRUE(tricky);
  const auto& tm = b.methods.at(tricky->index);
  ASSERT_EQ(tm.params.size(), 4u);
  EXPECT_EQ(b.qname(tm.params[0]), "::int");
  EXPECT_EQ(tm.params[2], 0u);
  EXPECT_EQ(b.qname(tm.ret), "::void");
  EXPECT_EQ(tm.flags & 0x0B, 0x0B);  // arguments, activation, optional
  ASSERT_EQ(tm.options.size(), 3u);
  EXPECT_EQ(tm.options[0].second, 0x04);
  EXPECT_EQ(b.uints.at(tm.options[0].first), 4u);
  EXPECT_EQ(tm.options[1].first, 0u);  // undefined
  EXPECT_EQ(tm.options[2].second, 0x0B);
  const auto* body = b.bodyOf(tricky->index);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->codeLength, 0u);
  EXPECT_EQ(body->localCount, 6u);  // receiver, four parameters, arguments
  ASSERT_EQ(body->exceptions.size(), 1u);
  EXPECT_EQ(body->exceptions[0].from, 2u);
  EXPECT_EQ(body->exceptions[0].to, 5u);
  EXPECT_EQ(body->exceptions[0].target, 6u);
  EXPECT_EQ(b.qname(body->exceptions[0].type), "::Error");
  EXPECT_EQ(b.qname(body->exceptions[0].name), "::e");
  ASSERT_EQ(body->traits.size(), 2u);
  EXPECT_EQ(b.qname(body->traits[0].name), "::i");
  EXPECT_EQ(body->traits[1].id, 2u);
  EXPECT_EQ(body->traits[1].type, 0u);

  // Interface: methods in the interface's namespace, no bodies for them.
  const auto* area = traitNamed(b, b.instances[1].traits, "pryle.geom:IShape::area");
  ASSERT_TRUE(area);
  EXPECT_EQ(b.nsKindOf(area->name), 0x08);
  EXPECT_EQ(b.bodyOf(area->index), nullptr);
  EXPECT_EQ(b.bodyOf(b.instances[1].init), nullptr);
  EXPECT_NE(b.bodyOf(b.classes[1].init), nullptr);

  // Override attribute on the getter of Circle.
  const auto* clen = traitNamed(b, b.instances[2].traits, "::length");
  ASSERT_TRUE(clen);
  EXPECT_EQ(clen->attrs & 0x30, 0x30);  // override, final (final class)

  // Scripts: one per file, class traits and package definitions; entry script last.
  ASSERT_EQ(b.scripts.size(), 2u);
  EXPECT_EQ(b.scripts[1].init, b.methods.size() - 1);
  const auto& s0 = b.scripts[0].traits;
  ASSERT_EQ(s0.size(), 5u);
  EXPECT_EQ(b.qname(s0[4].name), "pryle.geom:Shapes::secret");  // file-private
  EXPECT_EQ(b.nsKindOf(s0[4].name), 0x05);
  EXPECT_EQ(s0[0].kind, 4);
  EXPECT_EQ(s0[0].index, 0u);
  EXPECT_EQ(s0[1].index, 1u);
  EXPECT_EQ(b.qname(s0[2].name), "pryle.geom::makePoint");
  EXPECT_EQ(s0[3].id, 3u);
  EXPECT_EQ(b.ints.at(s0[3].value), 10);

  // Every compiled method has exactly one body of code length 0.
  size_t bodies = 0;
  for (uint32_t i = 0; i < b.methods.size(); ++i) {
    if (b.bodyOf(i)) ++bodies;
  }
  EXPECT_EQ(bodies, b.bodies.size());

  // Shared pool entries: one "length" string, one public namespace.
  int lengths = 0;
  for (const auto& s : b.strings) lengths += s == "length";
  EXPECT_EQ(lengths, 1);
}

TEST(AbcGen, GeneratedNamesAndRecord) {
  GenOutput out = generateBlock(input({{"src/Shapes.as", kShapes}, {"src/More.as", kMore}}));
  AbcBlock b = readBack(out);
  const std::string& h = out.files.at("demo_block.h");
  // The class indices have a header of their own, which the block's includes.
  const std::string& classes = out.files.at("demo_classes.h");
  EXPECT_NE(h.find("#include \"demo_classes.h\""), std::string::npos);
  EXPECT_NE(classes.find("kClass_Point = 0;"), std::string::npos);
  EXPECT_NE(classes.find("kClass_Rect = 3;"), std::string::npos);
  EXPECT_NE(classes.find("kClassCount = " + std::to_string(b.instances.size()) + ";"), std::string::npos);
  EXPECT_NE(h.find("kMethod_Point_ctor = 0;"), std::string::npos);
  EXPECT_NE(h.find("kMethod_Point_cinit = 1;"), std::string::npos);
  EXPECT_NE(h.find("kMethod_Point_get_length = 2;"), std::string::npos);
  EXPECT_NE(h.find("kMethod_Point_static_distance"), std::string::npos);
  EXPECT_NE(h.find("kMethod_Point_closure_helper"), std::string::npos);
  EXPECT_NE(h.find("kMethod_Shapes_makePoint"), std::string::npos);
  EXPECT_NE(h.find("kMethod_More_init = " + std::to_string(b.methods.size() - 1) + ";"), std::string::npos);
  EXPECT_NE(h.find("kScriptCount = 2;"), std::string::npos);

  // [Strings] and [Names] give pool indices.
  auto constantOf = [&](const std::string& name) {
    size_t at = h.find(name + " = ");
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0u : static_cast<uint32_t>(std::stoul(h.substr(at + name.size() + 3)));
  };
  EXPECT_EQ(b.strings.at(constantOf("kString_hello")), "hello world");
  EXPECT_EQ(b.strings.at(constantOf("kString_length")), "length");
  EXPECT_EQ(b.qname(constantOf("kName_lengthName")), "::length");
  EXPECT_EQ(b.qname(constantOf("kName_fooBar")), "pryle.geom::bar");
  EXPECT_EQ(b.qname(constantOf("kName_as3Join")), "http://pryle.org/lang/builtin::join");
  EXPECT_EQ(b.nsKindOf(constantOf("kName_as3Join")), 0x08);

  const std::string& point = out.files.at("demo/Point.h");
  EXPECT_NE(point.find("void Point_ctor(::qz::ScriptObject* self, double x_, int32_t y_, ::qz::MethodEnv* env);"),
            std::string::npos);
  EXPECT_NE(point.find("double Point_static_distance(::qz::ClassClosure* self, ::qz::ScriptObject* a_, "
                       "::qz::ScriptObject* b_, ::qz::MethodEnv* env);"),
            std::string::npos);
  EXPECT_NE(point.find("::qz::String* Point_join(::qz::ScriptObject* self, const ::qz::ScriptValue* extra, uint32_t "
                       "extraCount, ::qz::MethodEnv* env);"),
            std::string::npos);
  EXPECT_NE(point.find("void Point_tricky(::qz::ScriptObject* self, int32_t a_, uint32_t b_, ::qz::ScriptValue c_, "
                       "bool d_, const ::qz::ScriptValue* extra, uint32_t extraCount, ::qz::MethodEnv* env);"),
            std::string::npos);
  EXPECT_NE(point.find("int32_t Point_closure_helper(::qz::ScriptValue self"), std::string::npos);
  EXPECT_NE(point.find("using Point_get_length_fn = double (*)(::qz::ScriptObject*, ::qz::MethodEnv*);"),
            std::string::npos);
  EXPECT_NE(point.find("kSlot_tag = 2;"), std::string::npos);
  EXPECT_NE(point.find("kStaticSlot_ORIGIN = 0;"), std::string::npos);
  EXPECT_NE(point.find("kHandlers_Point_tricky[]"), std::string::npos);
  EXPECT_NE(point.find("#include \"vm/exec/AotSupport.h\""), std::string::npos);

  // Native instance types are inherited; the class-object type is the class's own.
  const std::string& rect = out.files.at("demo/Rect.h");
  EXPECT_NE(rect.find("void Rect_ctor(::qz::RectangleObject* self"), std::string::npos) << rect;
  EXPECT_NE(rect.find("void Rect_cinit(::qz::pryle::Rectangle* self"), std::string::npos);
  EXPECT_NE(rect.find("#include \"geom/Rect.h\""), std::string::npos);
  EXPECT_NE(rect.find("void Rect_set_size(::qz::RectangleObject* self, int32_t v_, ::qz::MethodEnv* env);"),
            std::string::npos);

  const std::string& cpp = out.files.at("demo_block.cpp");
  EXPECT_NE(cpp.find("{{reinterpret_cast<void*>(&qz::abc_demo::Point_clone), 0}, "
                     "&qz::aotBridge<&qz::abc_demo::Point_clone>, 4, 0, "
                     "qz::aotBoxedCall<&qz::abc_demo::Point_clone>},"),
            std::string::npos);
  EXPECT_NE(cpp.find("{&::qz::pryle::Rectangle::create, 3, static_cast<uint16_t>(sizeof(::qz::pryle::Rectangle))"),
            std::string::npos);
  EXPECT_NE(cpp.find("static_cast<uint16_t>(8)"), std::string::npos);
  EXPECT_NE(cpp.find("const char* const qz_aot_demo_packages[] = {\"pryle.geom\", nullptr};"), std::string::npos);
  // Circle writes its own class initialiser; Point's is generated.
  EXPECT_NE(cpp.find("void Point_cinit(::qz::ClassClosure* self, ::qz::MethodEnv* env) {"), std::string::npos);
  EXPECT_EQ(cpp.find("void Circle_cinit("), std::string::npos);
  EXPECT_TRUE(out.stub.empty());
}

TEST(AbcGen, ContentBlockStubNamesTheDigest) {
  const char* app = R"(package pryle.app {
    public class Main { public function Main(); public function run(n:int):int; }
  })";
  GenOutput out = generateBlock(input({{"Main.as", app}}, true));
  ASSERT_EQ(out.stub.size(), 24u);
  auto digest = sha1(out.abc.data(), out.abc.size());
  EXPECT_EQ(out.stub[0] | out.stub[1] | out.stub[2] | out.stub[3], 0);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), out.stub.begin() + 4));
  EXPECT_EQ(out.files.at("demo.stub"), std::string(out.stub.begin(), out.stub.end()));
  EXPECT_NE(out.files.at("demo_block.cpp").find("qz_aot_demo_stub[24]"), std::string::npos);

  // The same declarations give the same bytes.
  GenOutput again = generateBlock(input({{"Main.as", app}}, true));
  EXPECT_EQ(out.abc, again.abc);
}

// An embedded asset's class name keeps its '-' after the '$' in the pool; its
// C++ name has '_' for both; a '-' elsewhere is still an error.
TEST(AbcGen, AnEmbeddedAssetsClassNameKeepsItsDashAfterTheDollar) {
  const char* decl = "package {\n public class page$1f2e-1489884989 {}\n}";
  GenOutput out = generateBlock(input({{"Asset.as", decl}}, true));
  AbcBlock b = readBack(out);
  EXPECT_EQ(b.strings.at(b.multinames.at(b.instances.at(0).name).name), "page$1f2e-1489884989");
  EXPECT_TRUE(out.files.count("demo/page_1f2e_1489884989.h"));
  EXPECT_THROW(generateBlock(input({{"Bad.as", "package {\n public class page-1 {}\n}"}}, true)), DeclError);
}

// A fixed number stays with its class when classes are added before it, in
// another file of the block.
TEST(AbcGen, NumberedClassesKeepTheirNumbersWhereverTheySit) {
  const char* lower = "package pryle.a {\n [ApiClass(7)] public class Kept {}\n public class Plain {}\n}";
  const char* upper = "package pryle.b {\n public class Added {}\n [ApiClass(2)] public class Later {}\n}";
  GenOutput one = generateBlock(input({{"lower.as", lower}}));
  EXPECT_NE(one.files.at("demo_block.cpp").find("qz_aot_demo_numberedClasses[] = {{7, 0}, {-1, -1}};"),
            std::string::npos);
  // A block without numbered classes has no list.
  GenOutput none = generateBlock(input({{"upper.as", "package pryle.b {\n public class Added {}\n}"}}));
  EXPECT_EQ(none.files.at("demo_block.h").find("numberedClasses"), std::string::npos);
  GenOutput two = generateBlock(input({{"upper.as", upper}, {"lower.as", lower}}));
  EXPECT_NE(two.files.at("demo_block.cpp").find("qz_aot_demo_numberedClasses[] = {{2, 1}, {7, 2}, {-1, -1}};"),
            std::string::npos);
  EXPECT_NE(two.files.at("demo_block.h").find("extern const qz::NumberedClass qz_aot_demo_numberedClasses[];"),
            std::string::npos);
  for (const auto& m : readBack(two).metadata) EXPECT_NE(readBack(two).strings.at(m.name), "ApiClass");
}

TEST(AbcGen, ApiMarkAndDuplicateClassNames) {
  const char* a = R"(package pryle.a { public class Thing { [API("663")] public function f():void; } })";
  const char* b2 = R"(package pryle.b { public class Thing { } })";
  GenOutput out = generateBlock(input({{"A.as", a}, {"B.as", b2}}));
  AbcBlock b = readBack(out);
  const auto& t = b.instances[0].traits.at(0);
  std::string uri = b.strings.at(b.namespaces.at(b.multinames.at(t.name).ns).second);
  EXPECT_EQ(uri, "\xEE\x8A\x97");  // U+E297: version number 663 is index 3
  EXPECT_TRUE(out.files.count("demo/Thing.h"));
  EXPECT_TRUE(out.files.count("demo/demo_Thing.h"));
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_NE(out.notes[0].find("B.as:1: note:"), std::string::npos);
}

TEST(AbcGen, MethodsNamedLikeAccessorsKeepNamesOfTheirOwn) {
  // set_length beside the setter length; get_x, static_f and ctor beside their look-alikes.
  const char* text = R"(package pryle.a {
  public class Holder {
    public function get length():uint;
    public function set length(v:uint):void;
    private function set_length(v:*, n:uint):void;
    public function get_x():int;
    public function get x():int;
    public static function f():void;
    public function static_f():void;
    public function ctor():void;
    public static function set_y(v:int):void;
    public static function set y(v:int):void;
  }
  public function get_z():int;
})";
  GenOutput out = generateBlock(input({{"A.as", text}}));
  const std::string& h = out.files.at("demo_block.h");
  const char* names[] = {"kMethod_Holder_get_length",      "kMethod_Holder_set_length",
                         "kMethod_Holder_method_set_length", "kMethod_Holder_method_get_x",
                         "kMethod_Holder_get_x",             "kMethod_Holder_static_f",
                         "kMethod_Holder_method_static_f",   "kMethod_Holder_ctor",
                         "kMethod_Holder_method_ctor",       "kMethod_Holder_static_method_set_y",
                         "kMethod_Holder_static_set_y",      "kMethod_A_method_get_z"};
  for (const char* name : names) {
    EXPECT_NE(h.find(std::string(name) + " = "), std::string::npos) << name;
  }
  const std::string& holder = out.files.at("demo/Holder.h");
  EXPECT_NE(holder.find("void Holder_method_set_length(::qz::ScriptObject* self, ::qz::ScriptValue v_, uint32_t n_, "
                        "::qz::MethodEnv* env);"),
            std::string::npos)
      << holder;
  EXPECT_NE(holder.find("void Holder_set_length(::qz::ScriptObject* self, uint32_t v_, ::qz::MethodEnv* env);"),
            std::string::npos);
}

TEST(AbcGen, PrimitiveClassesReceiveTheirValuesUnboxed) {
  const char* text = R"(package {
  [native(cls="ObjectClass", instance="ScriptObject", header="vm/builtins/object/ObjectClass.h")]
  public dynamic class Object {
    public function Object();
    public native function has(V:*):Boolean;
    [Closure] function f():*;
  }
  public final class int { public function int(v:* = 0); public native function valueOf():int; }
  public final class uint { public native function valueOf():uint; }
  public final class Number { public native function toFixed(p:*):String; public static native function g():Number; }
  public final class float { public native function get bits():uint; }
  public final class Boolean { public native function valueOf():Boolean; }
  public final class String { public native function valueOf():String; }
})";
  GenInput in;
  in.name = "demo";
  in.decls = {{"prim.as", text}};
  GenOutput out = generateBlock(in);
  const struct {
    const char* file;
    const char* prototype;
  } rows[] = {
      {"demo/Object.h", "bool Object_has(::qz::ScriptValue self, ::qz::ScriptValue V_, ::qz::MethodEnv* env);"},
      {"demo/Object.h", "void Object_ctor(::qz::ScriptObject* self, ::qz::MethodEnv* env);"},
      {"demo/Object.h", "::qz::ScriptValue Object_closure_f(::qz::ScriptValue self, ::qz::MethodEnv* env);"},
      {"demo/int.h", "int32_t int_valueOf(int32_t self, ::qz::MethodEnv* env);"},
      {"demo/int.h", "void int_ctor(::qz::ScriptObject* self, ::qz::ScriptValue v_, ::qz::MethodEnv* env);"},
      {"demo/uint.h", "uint32_t uint_valueOf(uint32_t self, ::qz::MethodEnv* env);"},
      {"demo/Number.h", "::qz::String* Number_toFixed(double self, ::qz::ScriptValue p_, ::qz::MethodEnv* env);"},
      {"demo/Number.h", "double Number_static_g(::qz::ClassClosure* self, ::qz::MethodEnv* env);"},
      {"demo/float.h", "uint32_t float_get_bits(float self, ::qz::MethodEnv* env);"},
      {"demo/Boolean.h", "bool Boolean_valueOf(bool self, ::qz::MethodEnv* env);"},
      {"demo/String.h", "::qz::String* String_valueOf(::qz::ScriptObject* self, ::qz::MethodEnv* env);"},
  };
  for (const auto& r : rows) {
    const std::string& h = out.files.at(r.file);
    EXPECT_NE(h.find(r.prototype), std::string::npos) << r.prototype << "\n" << h;
  }
}

// In a typed block, a class whose values are primitives (or any value, for
// Object) has no instance handle: its bodies keep the receivers natives take,
// and its class handle is named so that it hides no C++ class of the runtime.
TEST(AbcGen, PrimitiveClassesOfATypedBlockHaveClassHandlesOnly) {
  const char* text = R"(package {
  public dynamic class Object { public function Object(); [Closure] function f():*; }
  public dynamic class Class {}
  public final class int { public static const MAX:int = 7; public function int(v:* = 0); public function valueOf():int; }
  [native(cls="NumberClass", header="n/Number.h")]
  public final class Number { public static var count:int; public static function g(x:Number):Number; }
  [native(cls="StringClass", instance="String", header="s/String.h", instanceSize="0")]
  public final class String { public function String(v:* = ""); public function toString():String; }
  [native(cls="NamespaceClass", instance="Namespace", header="n/Namespace.h", instanceSize="0")]
  public final class Namespace { public function get uri():String; }
  public class Pad { public function Pad(); public function label(s:String, n:Number):String; }
})";
  GenInput in;
  in.name = "demo";
  in.typed = true;
  in.decls = {{"prim.as", text}};
  GenOutput out = generateBlock(in);
  const struct {
    const char* stem;
    const char* text;
    bool present;
  } rows[] = {
      // no instance handle, no entry that would construct one
      {"demo/int", "struct int :", false},
      {"demo/String", "struct String :", false},
      {"demo/Namespace", "struct Namespace :", false},
      {"demo/Object", "struct Object :", false},
      {"demo/String", "String_ctor_entry", false},
      {"demo/int", "int_ctor_entry", false},
      // the bodies' receivers, as natives take them
      {"demo/int", "int32_t int_valueOf(int32_t self, ::qz::MethodEnv* env);", true},
      {"demo/String", "::qz::String* String_toString(::qz::String* self, ::qz::MethodEnv* env);", true},
      {"demo/String", "void String_ctor(::qz::String* self, ::qz::ScriptValue v_, ::qz::MethodEnv* env);", true},
      {"demo/Namespace", "::qz::String* Namespace_get_uri(::qz::Namespace* self, ::qz::MethodEnv* env);", true},
      {"demo/Object", "::qz::ScriptValue Object_closure_f(::qz::ScriptValue self, ::qz::MethodEnv* env);", true},
      // class handles under names of their own, found by the class's name
      {"demo/int", "struct int_class : ::qz::ObjectHandle {", true},
      {"demo/Number", "struct Number_class : ::qz::ObjectHandle {", true},
      {"demo/String", "struct String_class : ::qz::ObjectHandle {", true},
      {"demo/Number", "NumberClass :", false},
      {"demo/String", "StringClass :", false},
      {"demo/Number", "cx.template definingGlobalOf<Number_class>()", true},
      {"demo/Number", "operator ::qz::NumberClass*() const", true},
      {"demo/Number", "int32_t count() const", true},
      {"demo/Number", "double g(double x_) const", true},
      {"demo/int", "int32_t MAX() const", true},
      // a class of objects beside them keeps both handles, its parameters unboxed
      {"demo/Pad", "struct Pad : ::qz::ObjectHandle {", true},
      {"demo/Pad", "struct PadClass : ::qz::ObjectHandle {", true},
      {"demo/Pad", "::qz::String* Pad_label(::qz::abc_demo::as::Pad self, ::qz::String* s_, double n_, ::qz::MethodEnv* env);",
       true},
  };
  for (const auto& r : rows) {
    const std::string h = typedHeader(out, r.stem);
    EXPECT_EQ(h.find(r.text) != std::string::npos, r.present) << r.stem << ": " << r.text << "\n" << h;
  }
  const std::string& handles = out.files.at("demo_handles.h");
  EXPECT_NE(handles.find("struct Pad;"), std::string::npos) << handles;
  for (const char* absent : {"struct String;", "struct int;", "struct Number;", "struct Object;"})
    EXPECT_EQ(handles.find(absent), std::string::npos) << absent << "\n" << handles;
}

struct ErrorCase {
  const char* text;
  int line;
  const char* message;
};

TEST(AbcGen, DeclarationErrorsNameFileAndLine) {
  const ErrorCase cases[] = {
      {"package {\n class A {\n var x:Unknown;\n }\n}", 3, "unknown type 'Unknown'"},
      {"package {\n class A {\n var x:int;\n function x():void;\n }\n}", 4, "duplicate member 'x'"},
      {"package {\n [Index(5)]\n class A {}\n}", 2, "has index 0, [Index] says 5"},
      {"package {\n [ApiClass(3)] class A {}\n [ApiClass(3)] class B {}\n}", 3, "both have [ApiClass(3)]"},
      {"package {\n [ApiClass(-1)] class A {}\n}", 2, "[ApiClass] takes one number from 0"},
      {"package {\n [ApiClass(\"x\")] class A {}\n}", 2, "[ApiClass] takes one number from 0"},
      {"package {\n class A {\n var x:uint = -1;\n }\n}", 3, "does not fit type uint"},
      {"package {\n class A {\n var x:int = 1.5;\n }\n}", 3, "does not fit type int"},
      {"package {\n class A {\n var x:int = null;\n }\n}", 3, "does not fit type int"},
      {"package {\n class A {\n function f(a:int = 1, b:int):void;\n }\n}", 3, "required parameter 'b'"},
      {"package {\n class A {\n function f():void { }\n }\n}", 3, "function bodies are not allowed"},
      {"package {\n class A extends B {}\n class B extends A {}\n}", 2, "extends itself"},
      {"package {\n interface I { var x:int; }\n}", 2, "can only contain methods"},
      {"package {\n class A {\n function f(...r, b):void;\n }\n}", 3, "rest parameter must be last"},
      {"package {\n class A {\n pryle function f():void;\n }\n}", 3, "unknown namespace 'pryle'"},
      {"package {\n final class F {}\n class G extends F {}\n}", 3, "cannot extend final class"},
      {"package {\n class A {\n [API(\"3\")] function f():void;\n }\n}", 3, "unknown API version number '3'"},
      {"package {\n class A {\n [API(\"743\")] function f():void;\n }\n}", 3, "unknown API version number"},
      {"package {\n class A {\n [API(\"700\")] [API(\"701\")] function f():void;\n }\n}", 3, "one [API] mark"},
      {"package {\n class A {\n var n:Namespace = N;\n }\n namespace N = \"u\";\n}", 3, "make it static"},
      {"package {\n class A {\n var s:String = \"x;\n }\n}", 3, "unterminated string"},
      {"package {\n class A {\n [Strings(\"not an id\")] function f():void;\n }\n}", 3, "is not an identifier"},
      {"package {\n class A {\n [Catch(type=\"Nope\")] function f():void;\n }\n}", 3, "unknown type 'Nope'"},
      {"package {\n class A {\n [Arguments] function f(...r):void;\n }\n}", 3, "exclude each other"},
      {"package {\n interface I {\n [Catch(from=0, to=1)] function f():void;\n }\n}", 3, "need a compiled method"},
      {"package {\n class A {\n native function A();\n native function A();\n }\n}", 4, "duplicate constructor"},
      {"package {\n class A {\n function f():void;\n static function f():void;\n function get f():int;\n }\n}", 5,
       "duplicate member 'f'"},
  };
  for (const ErrorCase& c : cases) {
    try {
      generateBlock(input({{"bad/Decl.as", c.text}}));
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const DeclError& e) {
      EXPECT_EQ(e.loc.file, "bad/Decl.as");
      EXPECT_EQ(e.loc.line, c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(AbcGen, AFamilyIsDeclaredOnceAndItsMethodsForwardToOneTemplate) {
  // Two classes written out from one template give the same block as the two written by hand.
  const char* family = R"(package pryle.box {
  public class Base {}
  //@family Name=Box$int Obj=IntBox Elem=int
  //@family Name=Box$double Obj=DoubleBox Elem=Number
  //@template
  [native(cls="BoxClass", instance="${Obj}", header="box/Box.h", family="BoxMethods")]
  public final class ${Name} {
    public function ${Name}(size:uint = 0);
    public native function get size():uint;
    public native function put(value:${Elem}, ...rest):${Elem};
    [Closure] function take():*;
  }
  //@end
})";
  std::string byHand = R"(package pryle.box {
  public class Base {}
)";
  for (auto [name, obj, elem] : {std::tuple{"Box$int", "IntBox", "int"}, std::tuple{"Box$double", "DoubleBox", "Number"}}) {
    byHand += std::string("  [native(cls=\"BoxClass\", instance=\"") + obj + "\", header=\"box/Box.h\")]\n  public final class " +
              name + " {\n    public function " + name + "(size:uint = 0);\n    public native function get size():uint;\n" +
              "    public native function put(value:" + elem + ", ...rest):" + elem + ";\n" +
              "    [Closure] function take():*;\n  }\n";
  }
  byHand += "}\n";
  GenOutput once = generateBlock(input({{"box.as", family}}));
  GenOutput twice = generateBlock(input({{"box.as", byHand}}));
  EXPECT_EQ(once.abc, twice.abc);
  ASSERT_EQ(twice.files.count("demo/BoxMethods.inc"), 0u);
  const std::string& inc = once.files.at("demo/BoxMethods.inc");
  const char* lines[] = {
      "template <>\nstruct BoxMethodsIds<::qz::IntBox> {\n",
      "  static constexpr int32_t ctor = kMethod_Box_int_ctor;\n",
      "  static constexpr int32_t closure_take = kMethod_Box_double_closure_take;\n",
      "void Box_int_ctor(::qz::IntBox* self, uint32_t size_, ::qz::MethodEnv* env) { return "
      "BoxMethods<::qz::IntBox>::ctor(self, size_, env); }\n",
      "uint32_t Box_double_get_size(::qz::DoubleBox* self, ::qz::MethodEnv* env) { return "
      "BoxMethods<::qz::DoubleBox>::get_size(self, env); }\n",
      "double Box_double_put(::qz::DoubleBox* self, double value_, const ::qz::ScriptValue* extra, uint32_t extraCount, "
      "::qz::MethodEnv* env) { return BoxMethods<::qz::DoubleBox>::put(self, value_, extra, extraCount, env); }\n",
  };
  for (const char* line : lines) EXPECT_NE(inc.find(line), std::string::npos) << line << "\nin\n" << inc;
  // The ids come before every forwarder, so the template sees them when the forwarders instantiate it.
  EXPECT_LT(inc.rfind("struct BoxMethodsIds"), inc.find("BoxMethods<::qz::IntBox>::"));

  const ErrorCase cases[] = {
      {"package {\n //@family A=1\n //@template\n class C${B} {}\n //@end\n}", 4, "no value for ${B}"},
      {"package {\n //@family A\n}", 2, "is not Key=Value"},
      {"package {\n //@family A=1\n //@template\n class C${A} {}\n}", 3, "needs //@template ... //@end"},
      {"package {\n //@template\n class C {}\n //@end\n}", 2, "without //@family rows"},
      {"package {\n //@end\n}", 2, "//@end without its //@template"},
      {"package {\n //@family A=1\n //@template\n class C${A\n {}\n //@end\n}", 4, "unclosed ${"},
  };
  for (const ErrorCase& c : cases) {
    try {
      generateBlock(input({{"bad/Family.as", c.text}}));
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const DeclError& e) {
      EXPECT_EQ(e.loc.line, c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The URI of the namespace of multiname `mn`.
std::string uriOf(const AbcBlock& b, uint32_t mn) {
  return b.strings.at(b.namespaces.at(b.multinames.at(mn).ns).second);
}

TEST(AbcGen, BlockDefaultApiVersionMarksUnmarkedPublicNames) {
  const char* lib = R"(package pryle.lib {
    public class Pub {
      public function open():void;
      [API("742")] public function late():void;
      internal function inside():void;
      private var hidden:int;
    }
    class Hidden {}
    public function helper():void;
  })";
  GenInput in = input({{"Lib.as", lib}});
  in.apiDefault = 0;
  AbcBlock b = readBack(generateBlock(in));
  const std::string mark0 = "\xEE\x8A\x94";   // U+E294: index 0
  const std::string mark82 = "\xEE\x8B\xA6";  // U+E2E6: index 82
  EXPECT_EQ(uriOf(b, b.instances[0].name), "pryle.lib" + mark0);
  EXPECT_EQ(uriOf(b, b.instances[1].name), "pryle.lib");  // internal class
  const auto& t = b.instances[0].traits;
  EXPECT_TRUE(traitNamed(b, t, mark0 + "::open"));
  EXPECT_TRUE(traitNamed(b, t, mark82 + "::late"));  // its own mark wins
  EXPECT_TRUE(traitNamed(b, t, "pryle.lib::inside"));
  EXPECT_TRUE(traitNamed(b, t, "pryle.lib:Pub::hidden"));
  EXPECT_TRUE(traitNamed(b, b.scripts[0].traits, "pryle.lib" + mark0 + "::helper"));
  // References to builtin types stay unmarked: they see every version.
  EXPECT_EQ(uriOf(b, b.instances[0].base), "");

  // A content block's public names are versioned by the loader alone.
  in.content = true;
  EXPECT_THROW(generateBlock(in), DeclError);
}

TEST(AbcGen, InterfaceMethodsGetTheTypeCallersCastTo) {
  const char* decls = R"(package pryle.i {
    public interface IThing { function size(scale:Number):int; function get name():String; }
  })";
  GenOutput out = generateBlock(input({{"IThing.as", decls}}));
  const std::string& h = out.files.at("demo/IThing.h");
  EXPECT_NE(h.find("using IThing_size_fn = int32_t (*)(::qz::ScriptObject*, double, ::qz::MethodEnv*);"),
            std::string::npos) << h;
  EXPECT_NE(h.find("using IThing_get_name_fn = ::qz::String* (*)(::qz::ScriptObject*, ::qz::MethodEnv*);"),
            std::string::npos);
  EXPECT_EQ(h.find("IThing_size("), std::string::npos);  // no function of its own
  EXPECT_EQ(h.find("IThing_ctor"), std::string::npos);
}

// Declared initial values: which stores the generated initialisers make, by slot type.
TEST(AbcGen, InitialValuesAreStoredByTheGeneratedInitialisers) {
  const char* decls = R"(package pryle.v {
    public namespace N = "urn:n";
    public class Values {
      public var i:int = -2147483648;
      public var zero:int = 0;
      public var u:uint = 4294967295;
      public var d:Number = 0.1;
      public var negZero:Number = -0;
      public var b:Boolean = true;
      public var off:Boolean = false;
      public var s:String = "a\"b\u00e9";
      public var none:String = null;
      public var any:* = 7;
      public var anyUndefined:* = undefined;
      public var anyNumber:* = 1.5;
      public var anyNull:* = null;
      public var other:Values = null;
      public static const NAN:Number = NaN;
      public static const INF:Number = -Infinity;
      public static const NS:Namespace = N;
      public static var count:uint;
      public function Values();
    }
    [ClassInit]
    public class Own { public static const K:int = 1; public function Own(); }
  })";
  GenOutput out = generateBlock(input({{"Values.as", decls}}));
  const std::string& h = out.files.at("demo/Values.h");
  size_t at = h.find("inline void Values_initFields(::qz::ScriptObject* self) {\n");
  ASSERT_NE(at, std::string::npos) << h;
  std::string body = h.substr(at, h.find("}\n", at) - at);
  const char* stores[] = {
      "Values_::set_i(self, (-2147483647 - 1));",
      "Values_::set_u(self, 4294967295u);",
      "Values_::set_d(self, 0.10000000000000001);",
      "Values_::set_negZero(self, -0.0);",
      "Values_::set_b(self, true);",
      "Values_::set_s(self, self->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(\"a\\042b\\303\\251\"), 5));",
      "Values_::set_any(self, ::qz::intToValue(7));",
      "Values_::set_anyNumber(self, ::qz::doubleToValue(self->core(), 1.5));",
      "Values_::set_anyNull(self, ::qz::kNullObjectValue);",
  };
  for (const char* s : stores) EXPECT_NE(body.find(s), std::string::npos) << s << "\n" << body;
  for (const char* zero : {"set_zero(", "set_off(", "set_none(", "set_anyUndefined(", "set_other(", "static"})
    EXPECT_EQ(body.find(zero), std::string::npos) << zero;
  EXPECT_NE(h.find("#include \"vm/core/VmCore.h\""), std::string::npos);

  const std::string& cpp = out.files.at("demo_block.cpp");
  at = cpp.find("void Values_cinit(::qz::ClassClosure* self, ::qz::MethodEnv* env) {\n");
  ASSERT_NE(at, std::string::npos);
  std::string cinit = cpp.substr(at, cpp.find("}\n", at) - at);
  EXPECT_NE(cinit.find("Values_::set_static_NAN(self, ::std::numeric_limits<double>::quiet_NaN());"), std::string::npos)
      << cinit;
  EXPECT_NE(cinit.find("Values_::set_static_INF(self, -::std::numeric_limits<double>::infinity());"), std::string::npos);
  EXPECT_NE(cinit.find("Values_::set_static_NS(self, env->abc()->pool()->namespaceAt("), std::string::npos);
  EXPECT_EQ(cinit.find("count"), std::string::npos);
  EXPECT_NE(cpp.find("#include <limits>"), std::string::npos);
  // A class that writes its own initialiser stores its constants itself.
  EXPECT_EQ(cpp.find("void Own_cinit("), std::string::npos);
  EXPECT_NE(out.files.at("demo/Own.h").find("inline void Own_initFields(::qz::ScriptObject* self) {\n  (void)self;\n}"),
            std::string::npos);
}

TEST(AbcGen, ContentBlocksRefuseNatives) {
  const char* app = "package {\n class A {\n native function f():void;\n }\n}";
  EXPECT_THROW(generateBlock(input({{"A.as", app}}, true)), DeclError);
}

// The tool itself: exit status, message format, and files rewritten only when they change.
// ---- typed bodies -------------------------------------------------------------------

struct LiteralCase {
  const char* name;
  const char* source;
  std::vector<BodyLiteral> want;  // text, isName, line
};

const LiteralCase kLiteralCases[] = {
    {"StringsAndNames", "f(\"a\"_str, \"b\"_name);", {{"a", false, 1}, {"b", true, 1}}},
    {"OtherSuffixesAndPlainStrings", "g(\"x\"s, \"y\", \"z\"_strs, \"w\"_names);", {}},
    {"Comments", "// \"no\"_str\n/* \"no\"_name\n */ \"yes\"_str", {{"yes", false, 3}}},
    {"CharacterLiteralsHoldNoQuote", "c = '\"'; d = '\\''; e(\"q\"_str);", {{"q", false, 1}}},
    {"DigitSeparators", "n = 1'000'000; s(\"k\"_str);", {{"k", false, 1}}},
    {"RawStringsAreSkipped", "r = R\"x(\"no\"_str)x\"; t(\"yes\"_name);", {{"yes", true, 1}}},
    {"Escapes", "e(\"a\\\"b\\\\c\\n\\x41\\101\"_str);", {{"a\"b\\c\nAA", false, 1}}},
    {"UniversalNamesBecomeUtf8", "u(\"\\u00e9\\U0001F600\"_str);", {{"\xC3\xA9\xF0\x9F\x98\x80", false, 1}}},
    {"QualifiedNames", "q(\"AS3::join\"_name);", {{"AS3::join", true, 1}}},
};

class BodyLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(BodyLiteralTest, FindsTheLiteralsOfABody) {
  std::vector<BodyLiteral> got = scanBodyLiterals("b.cpp", GetParam().source);
  const std::vector<BodyLiteral>& want = GetParam().want;
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text) << i;
    EXPECT_EQ(got[i].isName, want[i].isName) << i;
    EXPECT_EQ(got[i].line, want[i].line) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, BodyLiteralTest, ::testing::ValuesIn(kLiteralCases),
                         [](const ::testing::TestParamInfo<LiteralCase>& i) { return std::string(i.param.name); });

TEST(AbcGen, AnUnterminatedBodyLiteralNamesFileAndLine) {
  try {
    scanBodyLiterals("b.cpp", "a;\nf(\"open_str);\n");
    FAIL() << "accepted";
  } catch (const DeclError& e) {
    EXPECT_EQ(e.loc.str(), "b.cpp:2");
  }
}

// Body literals enter the pool, and the block header turns them into pool
// indices through sorted tables.
TEST(AbcGen, BodyLiteralsBecomePoolEntriesAndTables) {
  GenInput in = input({{"Shapes.as", kShapes}});
  in.bodies = {{"PointBodies.cpp", "x(\"zeta\"_str, \"alpha\"_str, \"\\u00e9t\\u00e9\"_str, \"AS3::join\"_name, "
                                   "\"radius\"_name, \"alpha\"_str);"}};
  GenOutput out = generateBlock(in);
  AbcBlock b = readBack(out);
  const std::string& h = out.files.at("demo_block.h");
  auto entry = [&](const std::string& literal) {
    size_t at = h.find("{" + literal + ", ");
    return at == std::string::npos ? std::string() : h.substr(at, h.find('}', at) - at + 1);
  };
  // Each string's index is its pool entry; sorted by bytes (alpha < zeta < the UTF-8 one).
  for (const char* text : {"alpha", "zeta"}) {
    std::string e = entry(std::string("\"") + text + "\"");
    ASSERT_FALSE(e.empty()) << text << "\n" << h;
    uint32_t index = static_cast<uint32_t>(std::stoul(e.substr(e.rfind(' ') + 1)));
    EXPECT_EQ(b.strings.at(index), text);
  }
  EXPECT_LT(h.find("{\"alpha\""), h.find("{\"zeta\""));
  EXPECT_LT(h.find("{\"zeta\""), h.find("{\"\\303\\251t\\303\\251\""));
  EXPECT_NE(h.find("operator\"\"_str()"), std::string::npos);
  EXPECT_NE(h.find("operator\"\"_name()"), std::string::npos);
  // A name in a declared namespace is a QName in that namespace.
  std::string join = entry("\"AS3::join\"");
  ASSERT_FALSE(join.empty());
  uint32_t mn = static_cast<uint32_t>(std::stoul(join.substr(join.rfind(' ') + 1)));
  EXPECT_EQ(b.qname(mn), "http://pryle.org/lang/builtin::join");
}

// The typed handle of a class: fields over the class's layout, final and private methods
// called directly, the others through their fixed dispatch id.
TEST(AbcGen, TypedHandlesBindFinalMethodsStatically) {
  const char* decls = R"(package pryle.t {
    public class Base {
      public var value:int;
      public var delete:String;
      public var errno:uint;
      public var BIG_ENDIAN:String;
      public function Base(v:int = 3);
      public function grow(by:Number = 1):Number;
      public final function fixed():int;
      public function get size():int;
      public function set size(s:int):void;
      private function check():Boolean;
    }
    public class Sub extends Base {
      override public function grow(by:Number = 1):Number;
      public function more():void;
    }
  })";
  GenInput in = input({{"T.as", decls}});
  in.typed = true;
  GenOutput out = generateBlock(in);
  const std::string base = typedHeader(out, "demo/Base");
  const std::string sub = typedHeader(out, "demo/Sub");
  // Names the handle uses itself, and C++ keywords, get a trailing `_`.
  EXPECT_NE(base.find("int32_t value_() const"), std::string::npos) << base;
  EXPECT_NE(base.find("::qz::String* delete_() const"), std::string::npos);
  EXPECT_NE(base.find("uint32_t errno_() const"), std::string::npos);
  EXPECT_NE(base.find("::qz::String* BIG_ENDIAN_() const"), std::string::npos);
  // The fixtures' Object has no methods: grow 0, fixed 1, the size pair 2 and 3, check 4.
  EXPECT_NE(base.find("return ::qz::typedCall<Base_grow_fn>(o, 0, "), std::string::npos);
  EXPECT_NE(base.find("return ::qz::typedCallWith(&Base_fixed, o, 1, "), std::string::npos);
  EXPECT_NE(base.find("return ::qz::typedCall<Base_set_size_fn>(o, 3, "), std::string::npos);
  // A private method is the one its id holds in every subclass.
  EXPECT_NE(base.find("return ::qz::typedCallWith(&Base_check, o, 4, "), std::string::npos);
  EXPECT_NE(base.find("double grow(double by_ = 1.0) const;"), std::string::npos);
  // Construction is declared in the handle and defined with the members, where a handle parameter is complete.
  EXPECT_NE(base.find("static Base make(Cx& cx);"), std::string::npos);
  EXPECT_NE(base.find("inline Base Base::make(Cx& cx) {"), std::string::npos);
  EXPECT_NE(base.find("inline Base Base::make(Cx& cx, int32_t v_) {"), std::string::npos);
  // The override keeps the base's id; the new method follows the base's (its private one included).
  EXPECT_NE(sub.find("struct Sub : Base {"), std::string::npos) << sub;
  EXPECT_NE(sub.find("return ::qz::typedCall<Sub_grow_fn>(o, 0, "), std::string::npos);
  EXPECT_NE(sub.find("return ::qz::typedCall<Sub_more_fn>(o, 5, "), std::string::npos);
  EXPECT_NE(sub.find("#include \"demo/Base.h\""), std::string::npos);
  // Compiled bodies receive handles; a script of classes only gets its initialiser generated.
  EXPECT_NE(base.find("double Base_grow(::qz::abc_demo::as::Base self, double by_, ::qz::MethodEnv* env);"),
            std::string::npos);
  const std::string& block = out.files.at("demo_block.cpp");
  EXPECT_NE(block.find("void T_init(::qz::ScriptObject* self, ::qz::MethodEnv* env) {\n  ::qz::AotBody cx(env);\n"
                       "  cx.defineClass(self, 0, ::qz::PoolName{"),
            std::string::npos) << block;
  // Without --typed the headers have no handles.
  GenOutput plain = generateBlock(input({{"T.as", decls}}));
  EXPECT_EQ(plain.files.at("demo/Base.h").find("struct Base"), std::string::npos);
}

// A library block that is not typed takes a file marked //@typed: that
// file's classes get handles (a native instance type included, which the
// handle converts to), its compiled bodies take them and its natives keep
// their C++ pointers; the block's other files keep the plain forms.
TEST(AbcGen, AFileMarkedTypedHasHandlesInABlockThatIsNot) {
  const char* typed = R"(// a class of the API kind
//@typed
package pryle.t {
    [native(cls="PadClass", instance="PadObject", header="t/Pad.h")]
    public class Pad {
      public static const LABEL:String = "pad";
      private var _notes:Object;
      public function Pad();
      public native function get size():int;
      public function write(note:String):Boolean;
      public function copy():Pad;
    }
  })";
  const char* plain = R"(package pryle.t {
    public class Plain { public function Plain(); public function run(p:Pad):void; }
  })";
  GenInput in = input({{"pad.as", typed}, {"plain.as", plain}});
  GenOutput out = generateBlock(in);
  const std::string pad = typedHeader(out, "demo/Pad");
  EXPECT_NE(pad.find("struct Pad : ::qz::ObjectHandle {"), std::string::npos) << pad;
  EXPECT_NE(pad.find("operator ::qz::PadObject*() const"), std::string::npos);
  EXPECT_NE(pad.find("::qz::PadObject* operator->() const { return static_cast<::qz::PadObject*>(ref()); }"),
            std::string::npos);
  EXPECT_NE(pad.find("struct PadClass : ::qz::ObjectHandle {"), std::string::npos);
  EXPECT_NE(pad.find("::qz::typedCheckClassObject(o, Pad_::kLayout);"), std::string::npos);
  EXPECT_NE(pad.find("operator ::qz::PadClass*() const"), std::string::npos);
  // Compiled bodies take and answer handles; natives keep the C++ types.
  EXPECT_NE(pad.find("bool Pad_write(::qz::abc_demo::as::Pad self, ::qz::String* note_, ::qz::MethodEnv* env);"),
            std::string::npos);
  EXPECT_NE(pad.find("::qz::abc_demo::as::Pad Pad_copy(::qz::abc_demo::as::Pad self, ::qz::MethodEnv* env);"),
            std::string::npos);
  EXPECT_NE(pad.find("int32_t Pad_get_size(::qz::PadObject* self, ::qz::MethodEnv* env);"), std::string::npos);
  EXPECT_NE(pad.find("::qz::ScriptValue _notes() const"), std::string::npos);
  // The plain file: one header, no handle, its parameter a pointer.
  EXPECT_EQ(out.files.count("demo/Plain.decl.h"), 0u);
  const std::string& plainHeader = out.files.at("demo/Plain.h");
  EXPECT_EQ(plainHeader.find("namespace qz::abc_demo::as"), std::string::npos) << plainHeader;
  EXPECT_NE(plainHeader.find("void Plain_run(::qz::ScriptObject* self, ::qz::PadObject* p_, ::qz::MethodEnv* env);"),
            std::string::npos);
  // The block names the typed file's handles only; the typed file's script initialiser is generated.
  const std::string& handles = out.files.at("demo_handles.h");
  EXPECT_NE(handles.find("struct Pad;"), std::string::npos) << handles;
  EXPECT_NE(handles.find("struct pad_script;"), std::string::npos);
  EXPECT_EQ(handles.find("struct Plain;"), std::string::npos);
  EXPECT_EQ(handles.find("struct plain_script;"), std::string::npos);
  const std::string& cpp = out.files.at("demo_block.cpp");
  EXPECT_NE(cpp.find("void pad_init(::qz::ScriptObject* self, ::qz::MethodEnv* env) {\n  ::qz::AotBody cx(env);\n"),
            std::string::npos);
  EXPECT_EQ(cpp.find("void plain_init("), std::string::npos);
}

// A getter marked as only returning a field: the compiled one's body and reader are the block's, a native one
// names its reader, and the record lists both by method index; misuses stop the build at the mark.
TEST(AbcGen, GettersThatOnlyReturnAFieldGetReadersInTheRecord) {
  const char* typed = R"(//@typed
package pryle.t {
    [native(cls="PadClass", instance="PadObject", header="t/Pad.h")]
    public class Pad {
      private var _first:int;
      private var _notes:String;
      private var _ratio:Number;
      [ReadsField("_notes")] public function get notes():String;
      [ReadsField("_ratio")] public function get ratio():Number;
      [ReadsField(native="qz::PadObject::sizeField")] public native function get size():uint;
      public function get plain():String;
    }
  })";
  GenOutput out = generateBlock(input({{"pad.as", typed}}));
  const std::string& cpp = out.files.at("demo_block.cpp");
  EXPECT_NE(cpp.find("::qz::String* Pad_get_notes(::qz::abc_demo::as::Pad self, ::qz::MethodEnv* env) {\n"
                     "  (void)env;\n  return self._notes();\n}\n"),
            std::string::npos)
      << cpp;
  // The reader of _notes loads it through the handle and tags it by its type; a Number's (the third slot, index
  // 2) takes the slot's general read, which boxes it.
  EXPECT_NE(cpp.find("::qz::ScriptValue Pad_get_notes_field(::qz::ScriptObject* self) {\n  return "
                     "::qz::typedFieldValue(::qz::abc_demo::as::Pad(self, ::qz::HandleUnchecked{})._notes());\n}\n"),
            std::string::npos)
      << cpp;
  EXPECT_NE(cpp.find("::qz::ScriptValue Pad_get_ratio_field(::qz::ScriptObject* self) { return "
                     "self->getSlotValue(2); }"),
            std::string::npos);
  EXPECT_EQ(cpp.find("Pad_get_plain_field"), std::string::npos);
  AbcBlock b = readBack(out);
  auto methodOf = [&](const std::string& qn) {
    for (const auto& c : b.instances) {
      if (const abctest::RTrait* t = traitNamed(b, c.traits, qn)) return static_cast<int>(t->index);
    }
    return -1;
  };
  const int notes = methodOf("::notes"), ratio = methodOf("::ratio"), size = methodOf("::size");
  ASSERT_GE(notes, 0);
  ASSERT_GE(ratio, 0);
  ASSERT_GE(size, 0);
  const std::string list = "static const qz::AotFieldReader qz_aot_demo_fieldReaders[] = {\n";
  const size_t at = cpp.find(list);
  ASSERT_NE(at, std::string::npos);
  const std::string rows = cpp.substr(at + list.size(), cpp.find("};", at) - at - list.size());
  EXPECT_EQ(rows, "    {" + std::to_string(notes) + ", 0, &qz::abc_demo::Pad_get_notes_field},\n    {" +
                      std::to_string(ratio) + ", 0, &qz::abc_demo::Pad_get_ratio_field},\n    {" +
                      std::to_string(size) + ", 0, &::qz::PadObject::sizeField},\n    {-1, 0, nullptr},\n");
  EXPECT_NE(cpp.find(".fieldReaders = qz_aot_demo_fieldReaders,"), std::string::npos);

  const ErrorCase cases[] = {
      {"//@typed\npackage {\n class A {\n var x:int;\n [ReadsField(\"x\")] function f():int;\n }\n}", 5,
       "[ReadsField] marks an instance getter"},
      {"//@typed\npackage {\n class A {\n static var x:int;\n [ReadsField(\"x\")] function get f():int;\n }\n}", 5,
       "is no instance field of A"},
      {"//@typed\npackage {\n class A {\n var x:int;\n [ReadsField(\"x\")] function get f():uint;\n }\n}", 5,
       "field 'x' is int, the getter returns uint"},
      {"package {\n class A {\n var x:int;\n [ReadsField(\"x\")] function get f():int;\n }\n}", 4,
       "needs a typed file"},
      {"package {\n class A {\n [ReadsField(\"x\")] native function get f():int;\n }\n}", 3,
       "names its reader: native="},
      {"package {\n class A {\n var x:int;\n [ReadsField(native=\"fn\")] function get f():int;\n }\n}", 4,
       "names the field it returns"},
      {"package {\n class A {\n var x:int;\n [ReadsField] function get f():int;\n }\n}", 4,
       "takes one field or native="},
  };
  for (const ErrorCase& c : cases) {
    try {
      generateBlock(input({{"bad/Decl.as", c.text}}));
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const DeclError& e) {
      EXPECT_EQ(e.loc.line, c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// With lean headers the class headers take only the handles header of their
// block: the record, the handles' declarations and the indices of the
// methods they call by interface dispatch, each defined once (the block
// header includes it and defines the other constants).
TEST(AbcGen, ClassHeadersTakeTheHandlesHeaderAlone) {
  const char* decls = R"(//@typed
package pryle.t {
    public interface IBell { function ring(times:int):int; }
    public class Bell implements IBell {
      public function Bell();
      public function ring(times:int):int;
      public function mute():void;
    }
  })";
  GenInput in = input({{"bell.as", decls}});
  in.typed = true;
  in.leanClassHeaders = true;
  GenOutput out = generateBlock(in);
  const std::string& handles = out.files.at("demo_handles.h");
  const std::string& block = out.files.at("demo_block.h");
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const char* stem : {"demo/IBell", "demo/Bell"}) {
    const std::string h = typedHeader(out, stem);
    EXPECT_NE(h.find("#include \"demo_handles.h\""), std::string::npos) << stem << "\n" << h;
    EXPECT_EQ(h.find("#include \"demo_block.h\""), std::string::npos) << stem;
  }
  EXPECT_NE(typedHeader(out, "demo/IBell").find("typedInterfaceEnv(o, &qz_aot_demo_record, kMethod_IBell_ring)"),
            std::string::npos);
  EXPECT_NE(handles.find("extern qz::AotAbcInfo qz_aot_demo_record;"), std::string::npos) << handles;
  EXPECT_NE(handles.find("struct IBell;"), std::string::npos);
  EXPECT_NE(handles.find("struct Bell;"), std::string::npos);
  EXPECT_EQ(handles.find("#include \"demo_block.h\""), std::string::npos);
  EXPECT_NE(handles.find("#include \"demo_classes.h\""), std::string::npos);
  // The dispatched method's index is the block's, in the handles header only.
  AbcBlock b = readBack(out);
  ASSERT_FALSE(b.instances.empty());
  const auto* ring = traitNamed(b, b.instances[0].traits, "pryle.t:IBell::ring");
  ASSERT_TRUE(ring);
  EXPECT_NE(handles.find("kMethod_IBell_ring = " + std::to_string(ring->index) + ";"), std::string::npos) << handles;
  EXPECT_EQ(count(handles + block, "kMethod_IBell_ring = "), 1u);
  // The block header includes it and keeps the rest.
  EXPECT_NE(block.find("#include \"demo_handles.h\""), std::string::npos);
  EXPECT_EQ(count(handles + block, "extern qz::AotAbcInfo qz_aot_demo_record;"), 1u);
  EXPECT_EQ(count(handles + block, "struct Bell;"), 1u);
  EXPECT_NE(block.find("kMethod_Bell_ring = "), std::string::npos);
  EXPECT_EQ(handles.find("kMethod_Bell_ring"), std::string::npos);
  EXPECT_NE(block.find("kMethod_Bell_mute = "), std::string::npos);
  EXPECT_NE(block.find("extern const uint8_t qz_abc_demo_bytes[];"), std::string::npos);
  // Without the option the class headers take the whole block header, as before.
  in.leanClassHeaders = false;
  GenOutput plain = generateBlock(in);
  for (const char* stem : {"demo/IBell", "demo/Bell"}) {
    const std::string h = typedHeader(plain, stem);
    EXPECT_NE(h.find("#include \"demo_block.h\""), std::string::npos) << stem << "\n" << h;
    EXPECT_EQ(h.find("#include \"demo_handles.h\""), std::string::npos) << stem;
  }
  EXPECT_EQ(plain.files.at("demo_handles.h"), handles);
}

// A typed file marked //@scriptinit defines only classes yet keeps the
// block's own script initialiser (one that fills a static after defining
// them, or defines them in the bootstrap's order): none is generated.
TEST(AbcGen, AScriptInitMarkLeavesTheInitialiserToTheBlock) {
  const char* own = R"(//@typed
//@scriptinit
package pryle.t {
    public class Keys { public static var names:Object; public function Keys(); }
  })";
  GenOutput out = generateBlock(input({{"keys.as", own}}));
  const std::string& cpp = out.files.at("demo_block.cpp");
  EXPECT_EQ(cpp.find("void keys_init("), std::string::npos) << cpp;
  EXPECT_NE(cpp.find("&qz::aotBridge<&qz::abc_demo::keys_init>"), std::string::npos);
  const std::string script = typedHeader(out, "demo/keys_script");
  EXPECT_NE(script.find("void keys_init(::qz::abc_demo::as::keys_script self, ::qz::MethodEnv* env);"),
            std::string::npos)
      << script;
  // The class handles are there as for any typed file.
  EXPECT_NE(typedHeader(out, "demo/Keys").find("struct KeysClass : ::qz::ObjectHandle {"), std::string::npos);
}

// A typed script of package functions (and classes) has nothing for its
// initialiser to do but define its classes: the generator writes it, empty
// for functions alone. A script variable keeps the block's initialiser,
// which may store more than the declared constant.
TEST(AbcGen, ATypedScriptOfFunctionsGetsItsInitialiserGenerated) {
  struct Case {
    const char* decls;
    const char* init;  // the generated initialiser's text, or null for none
  } cases[] = {
      {R"(//@typed
package pryle.t {
    public native function now():int;
    public function twice(n:int):int;
  })",
       "void fns_init(::qz::ScriptObject* self, ::qz::MethodEnv* env) {\n  (void)self;\n  (void)env;\n}\n"},
      {R"(//@typed
package pryle.t {
    public final class Cmd { public function Cmd(); }
    public function cmd(text:String):void;
  })",
       "void fns_init(::qz::ScriptObject* self, ::qz::MethodEnv* env) {\n  ::qz::AotBody cx(env);\n"
       "  cx.defineClass(self, 0, ::qz::PoolName{"},
      {R"(//@typed
package pryle.t {
    public var count:int = 2;
    public function bump():int;
  })",
       nullptr},
      {R"(package pryle.t {
    public native function now():int;
  })",
       nullptr},
  };
  for (const Case& c : cases) {
    GenOutput out = generateBlock(input({{"fns.as", c.decls}}));
    const std::string& cpp = out.files.at("demo_block.cpp");
    if (c.init) {
      EXPECT_NE(cpp.find(c.init), std::string::npos) << c.decls << "\n" << cpp;
    } else {
      EXPECT_EQ(cpp.find("void fns_init("), std::string::npos) << c.decls;
    }
    // The block's table reaches the initialiser either way.
    EXPECT_NE(cpp.find("&qz::aotBridge<&qz::abc_demo::fns_init>"), std::string::npos) << c.decls;
  }
  // A compiled package function takes the script's handle; a native keeps its pointer.
  GenOutput out = generateBlock(input({{"fns.as", cases[0].decls}}));
  const std::string script = typedHeader(out, "demo/fns_script");
  EXPECT_NE(script.find("int32_t fns_twice(::qz::abc_demo::as::fns_script self, int32_t n_, ::qz::MethodEnv* env);"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("int32_t fns_now(::qz::ScriptObject* self, ::qz::MethodEnv* env);"), std::string::npos);
}

// A family in a typed file shares its natives only: its compiled bodies take
// the block's handles, so each block that declares the file writes them.
TEST(AbcGen, ATypedFamilyForwardsItsNativesOnly) {
  const char* typed = R"(//@typed
package pryle.t {
    [native(cls="PadClass", instance="PadObject", header="t/Pad.h", family="PadMethods")]
    public class Pad {
      public function Pad(size:int = 0);
      public native function get size():int;
      public function copy():Pad;
    }
  })";
  GenOutput out = generateBlock(input({{"pad.as", typed}}));
  const std::string& inc = out.files.at("demo/PadMethods.inc");
  EXPECT_NE(inc.find("template <>\nstruct PadMethodsIds<::qz::PadObject> {\n"), std::string::npos) << inc;
  EXPECT_NE(inc.find("  static constexpr int32_t copy = kMethod_Pad_copy;\n"), std::string::npos) << inc;
  EXPECT_NE(inc.find("int32_t Pad_get_size(::qz::PadObject* self, ::qz::MethodEnv* env) { return "
                     "PadMethods<::qz::PadObject>::get_size(self, env); }\n"),
            std::string::npos)
      << inc;
  EXPECT_EQ(inc.find("PadMethods<::qz::PadObject>::copy"), std::string::npos) << inc;
  EXPECT_EQ(inc.find("PadMethods<::qz::PadObject>::ctor"), std::string::npos) << inc;
  const std::string pad = typedHeader(out, "demo/Pad");
  EXPECT_NE(pad.find("::qz::abc_demo::as::Pad Pad_copy(::qz::abc_demo::as::Pad self, ::qz::MethodEnv* env);"),
            std::string::npos)
      << pad;
  EXPECT_NE(pad.find("void Pad_ctor(::qz::abc_demo::as::Pad self, int32_t size_, ::qz::MethodEnv* env);"),
            std::string::npos)
      << pad;
}

// A typed block using another typed block's classes: their handles are the
// other block's (declared in its headers), a subclass's handle derives from
// its base's and its slots and dispatch ids follow the base's, and the
// block's `as` names them where no handle of its own does.
TEST(AbcGen, HandlesOfAnotherBlocksClasses) {
  const char* lib = R"(package pryle.lib {
    public interface IThing { function weight():Number; }
    public class Thing implements IThing {
      public var mass:Number;
      public function Thing(m:Number);
      public function weight():Number;
      public function twin():Thing;
    }
    public class Other {}
  })";
  const char* app = R"(package pryle.app {
    import pryle.lib.*;
    public class Heavy extends Thing {
      public var extra:int;
      public function Heavy();
      override public function weight():Number;
      public function pair(t:Thing, i:IThing):Thing;
    }
    public class Other {}
  })";
  GenInput in = input({{"App.as", app}});
  in.typed = true;
  in.uses = {{"lib", {"Lib.as", lib}}};
  in.bodies = {{"HeavyBodies.cpp", "Heavy_ctor(...) { Thing::constructSuper(env, self, 1); ThingClass::of(cx); }"}};
  GenOutput out = generateBlock(in);
  const std::string heavy = typedHeader(out, "demo/Heavy");
  EXPECT_NE(heavy.find("#include \"lib/Thing.h\""), std::string::npos) << heavy;
  EXPECT_NE(heavy.find("#include \"lib/IThing.h\""), std::string::npos);
  EXPECT_NE(heavy.find("struct Heavy : ::qz::abc_lib::as::Thing {"), std::string::npos);
  EXPECT_NE(heavy.find("::qz::abc_lib::as::Thing Heavy_pair(::qz::abc_demo::as::Heavy self, "
                       "::qz::abc_lib::as::Thing t_, ::qz::abc_lib::as::IThing i_, ::qz::MethodEnv* env);"),
            std::string::npos);
  // Thing's slot (mass) comes first; weight keeps Thing's id 0, pair follows twin.
  EXPECT_NE(heavy.find("inline constexpr uint32_t kSlot_extra = 1;"), std::string::npos);
  EXPECT_NE(heavy.find("{\"weight\", 0, 0}"), std::string::npos);
  EXPECT_NE(heavy.find("{\"pair\", 0, 2}"), std::string::npos);
  // Statics name their class through their own block's record.
  EXPECT_NE(heavy.find("kRecord = &qz_aot_demo_record;"), std::string::npos);
  // The class headers see the used block's handles through the handles header.
  const std::string& handles = out.files.at("demo_handles.h");
  EXPECT_NE(handles.find("namespace qz::abc_lib::as {\nstruct IThing;\nstruct Thing;\nstruct ThingClass;\n"),
            std::string::npos) << handles;
  EXPECT_NE(handles.find("using ::qz::abc_lib::as::Thing;\n"), std::string::npos);
  EXPECT_EQ(handles.find("using ::qz::abc_lib::as::Other;"), std::string::npos);  // the block has its own Other
  const std::string& block = out.files.at("demo_block.h");
  EXPECT_NE(block.find("#include \"demo_handles.h\""), std::string::npos);
  // The used classes the bodies name enter the block's pool; its frame finds them through it.
  EXPECT_NE(block.find("inline constexpr ::qz::PoolName kUsedClassName<::qz::abc_lib::as::Thing>{"), std::string::npos);
  EXPECT_EQ(block.find("kUsedClassName<::qz::abc_lib::as::Other>"), std::string::npos);
  EXPECT_NE(block.find("struct AotBody : ::qz::AotBody {"), std::string::npos);
  const std::string used = "kUsedClassName<::qz::abc_lib::as::Thing>{";
  size_t at = block.find(used);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(readBack(out).qname(static_cast<uint32_t>(std::stoul(block.substr(at + used.size())))), "pryle.lib::Thing");
  // Nothing of the used block is emitted.
  EXPECT_EQ(out.files.count("demo/Thing.h"), 0u);
  // Only a typed block uses another's handles; the name must be another block's.
  GenInput plain = in;
  plain.typed = false;
  EXPECT_THROW(generateBlock(plain), DeclError);
  GenInput self = in;
  self.uses = {{"demo", {"Lib.as", lib}}};
  EXPECT_THROW(generateBlock(self), DeclError);
}

// Typed headers compile on their own whichever comes first: a declarations'
// header includes only declarations' headers of the block, the header
// bodies include adds the definitions, so classes naming each other
// include no cycle.
TEST(AbcGen, TypedHeadersIncludeNoCycle) {
  const char* decls = R"(package pryle.t {
    public class Node {
      public var next:Leaf;
      public function first():Leaf;
    }
    public class Leaf extends Node {
      public function up():Node;
    }
  })";
  GenInput in = input({{"T.as", decls}});
  in.typed = true;
  GenOutput out = generateBlock(in);
  const std::string& node = out.files.at("demo/Node.h");
  const std::string& leaf = out.files.at("demo/Leaf.h");
  EXPECT_NE(out.files.at("demo/Leaf.decl.h").find("#include \"demo/Node.decl.h\""), std::string::npos);
  EXPECT_NE(leaf.find("#include \"demo/Leaf.decl.h\""), std::string::npos) << leaf;
  EXPECT_NE(leaf.find("#include \"demo/Node.h\""), std::string::npos);  // the base's definitions
  EXPECT_NE(node.find("#include \"demo/Leaf.decl.h\""), std::string::npos) << node;  // what it answers and holds
  EXPECT_EQ(node.find("#include \"demo/Leaf.h\""), std::string::npos);
  EXPECT_NE(leaf.find("Leaf::up() const {"), std::string::npos);
  for (const auto& [path, text] : out.files) {
    if (path.size() < 7 || path.compare(path.size() - 7, 7, ".decl.h") != 0) continue;
    for (const char* full : {"demo/Node.h", "demo/Leaf.h", "demo/T_script.h"})
      EXPECT_EQ(text.find(std::string("#include \"") + full + "\""), std::string::npos) << path << " includes " << full;
    EXPECT_EQ(text.find("::up() const {"), std::string::npos) << path;
  }
}

// Entries adapt the runtime's call to the body's: a constructor's stores the
// declared field values (and makes the implicit super() of a class extending
// Object), a closure's passes the activation it captures, a rest method's the
// rest Array. Typed calls, super(...) and the method table go to the entry.
TEST(AbcGen, TypedEntriesAdaptTheCallToTheBody) {
  const char* decls = R"(package pryle.t {
    public class Base {
      public var size:int = 4;
      public static const LIMIT:int = 7;
      public static const RATIO:Number = 0.5;
      public static const NAME:String = "n";
      public static var count:int = 0;
      public function Base();
      [Activation("n:int")]
      public function counter():Object;
      [Closure] function next():int;
      [Closure] function inner():int;
      public function total(first:Number, ...more):Number;
      public function span(from:int = 0, ...more):int;
      public native function _pick(...values):int;
      [Arguments] public function pick(which:int = 1):int;
    }
    public class Sub extends Base {
      public function Sub();
    }
  })";
  GenInput in = input({{"T.as", decls}});
  in.typed = true;
  GenOutput out = generateBlock(in);
  const std::string base = typedHeader(out, "demo/Base");
  const std::string& block = out.files.at("demo_block.cpp");
  EXPECT_NE(block.find("void Base_ctor_entry(::qz::abc_demo::as::Base self, ::qz::MethodEnv* env) {\n"
                       "  Base_::Base_initFields(self);\n  ::qz::AotBody(env).constructSuper(self);\n"
                       "  return Base_ctor(self, env);\n}"),
            std::string::npos) << block;
  // A base in the block is called by the body itself.
  EXPECT_NE(block.find("void Sub_ctor_entry(::qz::abc_demo::as::Sub self, ::qz::MethodEnv* env) {\n"
                       "  Sub_::Sub_initFields(self);\n  return Sub_ctor(self, env);\n}"),
            std::string::npos);
  EXPECT_NE(base.find("inline void Base::constructSuper(::qz::MethodEnv* env, ::qz::ScriptObject* self) {\n"
                      "  Base_ctor_entry(::qz::abc_demo::as::Base(self, "),
            std::string::npos);
  // The closure made right after the method with the activation receives it; the next one does not.
  EXPECT_NE(base.find("int32_t Base_closure_next(::qz::ScriptValue self, ::qz::abc_demo::as::Base_counter_activation "
                      "scope, ::qz::MethodEnv* env);"),
            std::string::npos) << base;
  EXPECT_NE(block.find("  return Base_closure_next(self, ::qz::abc_demo::as::Base_counter_activation::captured(env), "
                       "env);"),
            std::string::npos);
  EXPECT_NE(base.find("int32_t Base_closure_inner(::qz::ScriptValue self, ::qz::MethodEnv* env);"), std::string::npos);
  EXPECT_EQ(block.find("Base_closure_inner_entry"), std::string::npos);
  EXPECT_NE(block.find("reinterpret_cast<void*>(&qz::abc_demo::Base_closure_next_entry)"), std::string::npos);
  EXPECT_NE(block.find("&qz::aotBridge<&qz::abc_demo::Base_closure_next_entry>"), std::string::npos);
  // The rest parameter as an Array; typed callers may pass the rest as C++ values.
  EXPECT_NE(base.find("double Base_total(::qz::abc_demo::as::Base self, double first_, ::qz::ScriptObject* more_, "
                      "::qz::MethodEnv* env);"),
            std::string::npos);
  EXPECT_NE(block.find("return Base_total(self, first_, ::qz::aotNewArrayFromEnv(env, extra, "), std::string::npos);
  // Declared in the handle, defined after it, where a handle among the parameters is complete.
  EXPECT_NE(base.find("double total(::qz::AotBody& cx, double first_, const Rest&... rest) const;"), std::string::npos);
  EXPECT_NE(base.find("template <class... Rest>\ninline double Base::total(::qz::AotBody& cx, double first_, "
                      "const Rest&... rest) const {"),
            std::string::npos);
  // Declared defaults stop short of the extra arguments, which C++ cannot default after them.
  EXPECT_NE(base.find("int32_t span(int32_t from_, const ::qz::ScriptValue* extra, uint32_t extraCount) const;"),
            std::string::npos);
  EXPECT_NE(base.find("int32_t pick(int32_t which_, const ::qz::ScriptValue* extra, uint32_t extraCount) const;"),
            std::string::npos);
  EXPECT_NE(base.find("int32_t _pick(const ::qz::ScriptValue* extra, uint32_t extraCount) const;"), std::string::npos);
  // Setters answer the value; primitive constants are C++ constants, others stay on the class object.
  EXPECT_NE(base.find("int32_t size(int32_t v) const {"), std::string::npos);
  EXPECT_NE(base.find("static constexpr int32_t LIMIT = 7;"), std::string::npos);
  EXPECT_NE(base.find("static constexpr double RATIO = 0.5;"), std::string::npos);
  EXPECT_EQ(base.find("constexpr ::qz::String* NAME"), std::string::npos);
  EXPECT_EQ(base.find("constexpr int32_t count"), std::string::npos);
  // The class object comes from its script's global slot (Base is the script's first), not by name.
  EXPECT_NE(base.find("inline constexpr ::qz::TypedLayout kLayoutScript{nullptr, nullptr, 0, 1, kOffsetsScript};"),
            std::string::npos);
  EXPECT_NE(base.find("(::qz::typedGet<::qz::ScriptObject*>(cx.template definingGlobalOf<Base>(), Base_::kLayoutScript, 0));"),
            std::string::npos);
}

// A closure made in a catch block receives that block's scope; the method it
// is made in lists the catch variable in its exception table, where the
// runtime reads the scope's type from.
TEST(AbcGen, AClosureInACatchBlockReceivesItsScope) {
  const char* decls = R"(package pryle.t {
    public class C {
      public function f():Object;
      [Closure(catch="err")] function g():int;
    }
  })";
  GenInput in = input({{"T.as", decls}});
  in.typed = true;
  GenOutput out = generateBlock(in);
  const std::string h = typedHeader(out, "demo/C");
  EXPECT_NE(h.find("int32_t C_closure_g(::qz::ScriptValue self, ::qz::abc_demo::as::C_closure_g_catch scope, "
                   "::qz::MethodEnv* env);"),
            std::string::npos) << h;
  EXPECT_NE(h.find("struct C_closure_g_catch : ::qz::ActivationHandle {"), std::string::npos);
  EXPECT_NE(h.find("::qz::ScriptValue err() const"), std::string::npos);
  AbcBlock b = readBack(out);
  int withCatch = 0;
  for (const abctest::RBody& body : b.bodies) {
    if (body.exceptions.empty()) continue;
    ++withCatch;
    ASSERT_EQ(body.exceptions.size(), 1u);
    EXPECT_EQ(b.qname(body.exceptions[0].name), "::err");
    EXPECT_EQ(body.exceptions[0].type, 0u);
  }
  EXPECT_EQ(withCatch, 1);
  // A closure over an activation and a catch scope at once is refused.
  const char* both = R"(package pryle.t {
    public class C {
      [Activation("n:int")] public function f():Object;
      [Closure(catch="err")] function g():int;
    }
  })";
  GenInput bad = input({{"T.as", both}});
  bad.typed = true;
  EXPECT_THROW(generateBlock(bad), DeclError);
}

TEST(AbcGenTool, ExitStatusAndOutputs) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("abcgen_tool_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  std::string ref = write("builtin.as", kBuiltinRef);
  std::string good = write("Shapes.as", kShapes);
  std::string bad = write("Bad.as", "package {\n class A {\n var x:Nope;\n }\n}");
  std::string out = (dir / "out").string();
  std::string err = (dir / "err.txt").string();
  auto run = [&](const std::string& decl) {
    std::string cmd = std::string(QZ_ABCGEN_PATH) + " --name demo --out " + out + " --ref " + ref + " " + decl +
                      " 2>" + err;
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // An API version number the table does not have.
  std::string cmd = std::string(QZ_ABCGEN_PATH) + " --name demo --api 659 --out " + out + " " + good + " 2>" + err;
  int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  std::string apiLine;
  std::getline(std::ifstream(err), apiLine);
  EXPECT_EQ(apiLine, "<command line>: error: unknown API version number '659'");

  EXPECT_EQ(run(bad), 1);
  std::ifstream e(err);
  std::string line;
  std::getline(e, line);
  EXPECT_EQ(line, bad + ":3: error: unknown type 'Nope'");
  EXPECT_FALSE(fs::exists(out + "/demo_block.cpp"));

  ASSERT_EQ(run(good), 0);
  ASSERT_TRUE(fs::exists(out + "/demo_block.cpp"));
  ASSERT_TRUE(fs::exists(out + "/demo/Point.h"));
  auto stamp = fs::last_write_time(out + "/demo/Point.h");
  fs::last_write_time(out + "/demo/Point.h", stamp - std::chrono::hours(1));
  ASSERT_EQ(run(good), 0);
  EXPECT_EQ(fs::last_write_time(out + "/demo/Point.h"), stamp - std::chrono::hours(1));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qz::abcgen
