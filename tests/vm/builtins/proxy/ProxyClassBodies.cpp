// Compiled bodies of the Proxy test class (proxy_classes.as, proxy_main.as),
// written as a compiler would produce them.

#include <string>

#include "ProxyLog.h"
#include "proxytest/Recorder.h"
#include "proxytest/proxy_classes_script.h"
#include "proxytest/proxy_main_script.h"
#include "proxytest_block.h"
#include "vm/abc/AbcPool.h"
#include "vm/object/DispatchTable.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::test {

// The static is built on the first call and each call returns the same vector, so lines pile up
// from one test to the next until a caller clears them.
std::vector<std::string>& proxyLog() {
  static std::vector<std::string> log;
  return log;
}

}  // namespace qz::test

namespace qz::abc_proxytest {

namespace {

const Multiname* nameAt(MethodEnv* env, uint32_t index) { return env->abc()->pool()->precomputedMultiname(index); }

// One name index serves twice: it picks the cache cell used to find the object that holds the
// definition, then the multiname read from that object.
ScriptValue lex(AotFrame& frame, uint32_t name) {
  MethodEnv* env = frame.env();
  ScriptObject* global = aotResolveDefinitionCached(env->abc()->cellAddress(name), frame);
  return aotGetProperty(frame, objectToValue(global), nameAt(env, name));
}

// Narrows each character code to one byte, so only codes below 256 keep their value.
std::string textOf(VmCore* core, ScriptValue v) {
  String* s = valueToString(core, v);
  std::string out;
  for (int32_t i = 0; i < s->length(); ++i) out += static_cast<char>(s->charCodeAt(i));
  return out;
}

// Goes by the class name in the traits; a value that is no object leaves cls null and answers
// false.
bool isQName(ScriptValue v) {
  String* cls = isObjectValue(v) ? valueObject(v)->traits()->name() : nullptr;
  return cls && cls->equalsCString("QName");
}

/// A name as text. NOTE: a QName reads "[object QName]" until the XML
/// classes give it its parts.
std::string nameOf(MethodEnv* env, ScriptValue v) { return textOf(env->core(), v); }

// The QName test must come before the general object test, since a QName is an object too and
// would otherwise be logged with its text as "o:". The last line takes what no test above it
// matched.
std::string token(MethodEnv* env, ScriptValue v) {
  if (v == kUndefinedValue) return "u";
  if (isStringValue(v)) return "s:" + textOf(env->core(), v);
  if (isBooleanValue(v)) return v == kTrueValue ? "b:true" : "b:false";
  if (isQName(v)) return "q";
  if (isObjectValue(v)) return "o:" + textOf(env->core(), v);
  return "n:" + textOf(env->core(), v);
}

// Setting property "a" to 5 logs "setProperty s:a n:5". The extra pointer and count carry the
// arguments of callProperty, whose number is known only at run time.
void note(MethodEnv* env, const char* method, std::initializer_list<ScriptValue> args,
          const ScriptValue* extra = nullptr, uint32_t extraCount = 0) {
  std::string line = method;
  for (ScriptValue a : args) line += " " + token(env, a);
  for (uint32_t i = 0; i < extraCount; ++i) line += " " + token(env, extra[i]);
  test::proxyLog().push_back(line);
}

ScriptValue text(MethodEnv* env, const std::string& s) {
  return stringToValue(env->core()->internLatin1Chars(s.c_str(), static_cast<int32_t>(s.size())));
}

}  // namespace

// ---- scripts ------------------------------------------------------------------

void proxy_classes_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue global = objectToValue(self);
  ScriptValue object = lex(frame, kName_Object);
  ScriptValue proxy = lex(frame, kName_Proxy);
  // Runs from the outermost scope, the global, to Proxy as the innermost. The same proxy value
  // also supplies the base class below.
  ScriptValue scopes[3] = {global, object, proxy};
  ClassClosure* cls =
      aotNewClass(env, kClass_Recorder, scopes, static_cast<ClassClosure*>(valueObject(proxy)), 0, 3, scopes);
  // proxy_main_init looks the class up by this same name.
  aotInitProperty(frame, global, nameAt(env, kName_Recorder), objectToValue(cls));
}

void proxy_main_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  proxy_main_script_::set_recorderClass(self, valueObject(lex(frame, kName_Recorder))->asClassClosure());
}

// ---- Recorder -----------------------------------------------------------------

void Recorder_ctor(ProxyObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // Reaches the superclass constructor through the base of this method's dispatch table. The count
  // of 0 passed to it leaves out the receiver, which sits in argv[0].
  MethodEnv* baseInit = env->dispatchTable()->base()->initEnv();
  ScriptValue argv[1] = {objectToValue(self)};
  baseInit->call(0, argv);
}

ScriptValue Recorder_getProperty(ProxyObject*, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "getProperty", {name});
  return text(env, "got " + nameOf(env, name));
}

// Logs the value but keeps it nowhere, so a later read still answers "got " and the name.
void Recorder_setProperty(ProxyObject*, ScriptValue name, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "setProperty", {name, value});
}

// Called as f with 1 and 2, it logs "callProperty s:f n:1 n:2" and returns "called f with 2": the
// arguments themselves show up only in the log.
ScriptValue Recorder_callProperty(ProxyObject*, ScriptValue name, const ScriptValue* extra, uint32_t extraCount,
                                  MethodEnv* env) {
  AotFrame frame(env);
  note(env, "callProperty", {name}, extra, extraCount);
  return text(env, "called " + nameOf(env, name) + " with " + std::to_string(extraCount));
}

// Compares text, so a QName answers false whatever its local name, as long as it reads "[object
// QName]".
bool Recorder_hasProperty(ProxyObject*, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "hasProperty", {name});
  return nameOf(env, name) == "here";
}

// Nothing is removed: deleting "here" answers true however often it is asked.
bool Recorder_deleteProperty(ProxyObject*, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "deleteProperty", {name});
  return nameOf(env, name) == "here";
}

ScriptValue Recorder_getDescendants(ProxyObject*, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "getDescendants", {name});
  return text(env, "below " + nameOf(env, name));
}

// Two properties: indexes 1 and 2.
int32_t Recorder_nextNameIndex(ProxyObject*, int32_t index, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "nextNameIndex", {intToValue(index)});
  // Index 0 starts the walk: 0 gives 1, 1 gives 2, and 2 gives 0, which ends it.
  return index < 2 ? index + 1 : 0;
}

String* Recorder_nextName(ProxyObject*, int32_t index, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "nextName", {intToValue(index)});
  return valueString(text(env, "p" + std::to_string(index)));
}

ScriptValue Recorder_nextValue(ProxyObject*, int32_t index, MethodEnv* env) {
  AotFrame frame(env);
  note(env, "nextValue", {intToValue(index)});
  // Ten times the index, so 1 gives 10 and 2 gives 20, and a value can't be mistaken for its
  // index.
  return intToValue(index * 10);
}

}  // namespace qz::abc_proxytest
