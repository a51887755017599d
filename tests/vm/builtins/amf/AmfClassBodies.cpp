// Compiled bodies of the AMF test classes (amf_classes.as, amf_main.as) in
// the typed form; above each, the ActionScript it stands for. The classes'
// script initialiser is the generator's.

#include "amftest/Ext.h"
#include "amftest/Keeper.h"
#include "amftest/Point.h"
#include "amftest/Upper.h"
#include "amftest/amf_main_script.h"
#include "amftest_block.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz::abc_amftest {

using namespace as;

// pointClass = Point; extClass = Ext; keeperClass = Keeper; upperClass = Upper;
void amf_main_init(amf_main_script self, MethodEnv* env) {
  AotBody cx(env);
  self.pointClass(PointClass::of(cx).raw()->asClassClosure());
  self.extClass(ExtClass::of(cx).raw()->asClassClosure());
  self.keeperClass(KeeperClass::of(cx).raw()->asClassClosure());
  self.upperClass(UpperClass::of(cx).raw()->asClassClosure());
}

// ---- Point --------------------------------------------------------------------

// public function Point() {}
void Point_ctor(Point, MethodEnv*) {}

// public function get ro():int { return 7; }
int32_t Point_get_ro(Point, MethodEnv*) { return 7; }
// public function get rw():Number { return _rw; }
double Point_get_rw(Point self, MethodEnv*) { return self._rw(); }
// public function set rw(v:Number):void { _rw = v; }
void Point_set_rw(Point self, double v_, MethodEnv*) { self._rw(v_); }
// public function sum():int { return x; }
int32_t Point_sum(Point self, MethodEnv*) { return self.x(); }

// ---- Ext ----------------------------------------------------------------------

// public function Ext() {}
void Ext_ctor(Ext, MethodEnv*) {}

// public function writeExternal(output:IDataOutput):void {
//   output.writeInt(n);
//   output.writeUTF("ext");
// }
void Ext_writeExternal(Ext self, ScriptObject* output_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(output_, "writeInt"_name, self.n());
  cx.call(output_, "writeUTF"_name, "ext"_str);
}

// public function readExternal(input:IDataInput):void {
//   n = input.readInt();
//   tag = input.readUTF();
// }
void Ext_readExternal(Ext self, ScriptObject* input_, MethodEnv* env) {
  AotBody cx(env);
  self.n(cx.toInt(cx.call(input_, "readInt"_name)));
  ScriptValue tag = cx.call(input_, "readUTF"_name);
  self.tag(isStringValue(tag) ? valueString(tag) : nullptr);
}

// ---- Keeper -------------------------------------------------------------------

// public function Keeper() {}
void Keeper_ctor(Keeper, MethodEnv*) {}

// public function writeExternal(output:IDataOutput):void { Keeper.kept = output; }
void Keeper_writeExternal(Keeper, ScriptObject* output_, MethodEnv* env) {
  AotBody cx(env);
  KeeperClass::of(cx).kept(cx.box(output_));
}

// public function readExternal(input:IDataInput):void {}
void Keeper_readExternal(Keeper, ScriptObject*, MethodEnv*) {}

// ---- Upper --------------------------------------------------------------------

// public function Upper() {}
void Upper_ctor(Upper, MethodEnv*) {}

// public function writeDynamicProperties(obj:Object, output:IDynamicPropertyOutput):void {
//   output.writeDynamicProperty("extra", 42);
// }
void Upper_writeDynamicProperties(Upper, ScriptValue, ScriptObject* output_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(output_, "writeDynamicProperty"_name, "extra"_str, 42);
}

}  // namespace qz::abc_amftest
