// Compiled bodies of the AMF test classes (amf_classes.as, amf_main.as),
// written as a compiler would produce them.

#include "amftest/Ext.h"
#include "amftest/Keeper.h"
#include "amftest/Point.h"
#include "amftest/Upper.h"
#include "amftest/amf_classes_script.h"
#include "amftest/amf_main_script.h"
#include "amftest_block.h"
#include "vm/abc/AbcPool.h"
#include "vm/object/DispatchTable.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_amftest {

namespace {

const Multiname* nameAt(MethodEnv* env, uint32_t index) { return env->abc()->pool()->precomputedMultiname(index); }

String* stringAt(MethodEnv* env, int32_t index) { return aotStringConstant(env->abc()->pool(), index); }

ScriptValue lex(AotFrame& frame, uint32_t name) {
  MethodEnv* env = frame.env();
  ScriptObject* global = aotResolveDefinitionCached(env->abc()->cellAddress(name), frame);
  return aotGetProperty(frame, objectToValue(global), nameAt(env, name));
}

/// receiver.name(args...) late bound, as for a call through an interface type.
ScriptValue callOn(AotFrame& frame, ScriptValue receiver, uint32_t name, std::initializer_list<ScriptValue> args) {
  ScriptValue argv[4] = {receiver};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return aotCallProperty(frame, nameAt(frame.env(), name), argc + 1, argv);  // argc counts the receiver
}

void superConstruct(ScriptObject* self, MethodEnv* env) {
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
}

void defineClass(ScriptObject* self, MethodEnv* env, AotFrame& frame, int32_t classIndex, uint32_t name) {
  ScriptValue global = objectToValue(self);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue scopes[2] = {global, object};
  ClassClosure* base = static_cast<ClassClosure*>(valueObject(object));
  ClassClosure* cls = aotNewClass(env, classIndex, scopes, base, 0, 2, scopes);
  aotInitProperty(frame, global, nameAt(env, name), objectToValue(cls));
}

}  // namespace

// ---- scripts ------------------------------------------------------------------

void amf_classes_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineClass(self, env, frame, kClass_Point, kName_Point);
  defineClass(self, env, frame, kClass_Ext, kName_Ext);
  defineClass(self, env, frame, kClass_Keeper, kName_Keeper);
  defineClass(self, env, frame, kClass_Upper, kName_Upper);
}

void amf_main_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  using namespace amf_main_script_;
  set_pointClass(self, valueObject(lex(frame, kName_Point))->asClassClosure());
  set_extClass(self, valueObject(lex(frame, kName_Ext))->asClassClosure());
  set_keeperClass(self, valueObject(lex(frame, kName_Keeper))->asClassClosure());
  set_upperClass(self, valueObject(lex(frame, kName_Upper))->asClassClosure());
}

// ---- Point --------------------------------------------------------------------

void Point_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Point_::Point_initFields(self);
  superConstruct(self, env);
}

int32_t Point_get_ro(ScriptObject*, MethodEnv*) { return 7; }
double Point_get_rw(ScriptObject* self, MethodEnv*) { return Point_::get__rw(self); }
void Point_set_rw(ScriptObject* self, double v, MethodEnv*) { Point_::set__rw(self, v); }
int32_t Point_sum(ScriptObject* self, MethodEnv*) { return Point_::get_x(self); }

// ---- Ext ----------------------------------------------------------------------

void Ext_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Ext_::Ext_initFields(self);
  superConstruct(self, env);
}

void Ext_writeExternal(ScriptObject* self, ScriptObject* output, MethodEnv* env) {
  AotFrame frame(env);
  if (!output) aotThrowNullReference(env);
  callOn(frame, objectToValue(output), kName_writeInt, {intToValue(Ext_::get_n(self))});
  callOn(frame, objectToValue(output), kName_writeUTF, {stringToValue(stringAt(env, kString_ext))});
}

void Ext_readExternal(ScriptObject* self, ScriptObject* input, MethodEnv* env) {
  AotFrame frame(env);
  if (!input) aotThrowNullReference(env);
  Ext_::set_n(self, valueToInt32(callOn(frame, objectToValue(input), kName_readInt, {})));
  ScriptValue tag = callOn(frame, objectToValue(input), kName_readUTF, {});
  Ext_::set_tag(self, isStringValue(tag) ? valueString(tag) : nullptr);
}

// ---- Keeper -------------------------------------------------------------------

void Keeper_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Keeper_::Keeper_initFields(self);
  superConstruct(self, env);
}

void Keeper_writeExternal(ScriptObject*, ScriptObject* output, MethodEnv* env) {
  AotFrame frame(env);
  Keeper_::set_static_kept(valueObject(lex(frame, kName_Keeper)), objectToValue(output));
}

void Keeper_readExternal(ScriptObject*, ScriptObject*, MethodEnv*) {}

// ---- Upper --------------------------------------------------------------------

void Upper_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Upper_::Upper_initFields(self);
  superConstruct(self, env);
}

void Upper_writeDynamicProperties(ScriptObject*, ScriptValue, ScriptObject* output, MethodEnv* env) {
  AotFrame frame(env);
  if (!output) aotThrowNullReference(env);
  callOn(frame, objectToValue(output), kName_writeDynamicProperty,
         {stringToValue(stringAt(env, kString_extra)), intToValue(42)});
}

}  // namespace qz::abc_amftest
