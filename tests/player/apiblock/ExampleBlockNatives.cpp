// The example block's script initialisers, constructors and natives, as a
// subsystem writes them for its files of the API block.
#include "apiexample/Counter.h"
#include "apiexample/Doubler.h"
#include "apiexample/Gauge.h"
#include "apiexample/HalfGauge.h"
#include "apiexample/counter_script.h"
#include "apiexample/doubler_script.h"
#include "apiexample_block.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/exec/AotFrame.h"

namespace qz::abc_apiexample {

void counter_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_Counter, 0, {builtinBaseClass(env, BuiltinClass::Object)});
}

// The base is the lower file's class: defined first if its script has not run.
void doubler_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_Doubler, 0,
                 {builtinBaseClass(env, BuiltinClass::Object), apiBaseClass(env, kClass_Counter)});
}

void Counter_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Counter_::Counter_initFields(self);
}

void Doubler_ctor(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Doubler_::Doubler_initFields(self);
  Counter_ctor(self, builtins::superConstructorEnv(env));
}

int32_t Counter_bump(ScriptObject* self, int32_t by_, MethodEnv*) {
  Counter_::set_count(self, Counter_::get_count(self) + by_);
  return Counter_::get_count(self);
}

int32_t Doubler_bump(ScriptObject* self, int32_t by_, MethodEnv*) {
  Doubler_::set_steps(self, Doubler_::get_steps(self) + 1);
  Counter_::set_count(self, Counter_::get_count(self) + 2 * by_);
  return Counter_::get_count(self);
}

// public function Gauge(level:int = 0) { _level = level; }
void Gauge_ctor(as::Gauge self, int32_t level_, MethodEnv*) { self._level(level_); }

// public function HalfGauge(level:int = 0) { super(level); }
void HalfGauge_ctor(as::HalfGauge self, int32_t level_, MethodEnv* env) { as::Gauge::constructSuper(env, self, level_); }

// override public function get level():int { return super.level / 2; }
int32_t HalfGauge_get_level(as::HalfGauge self, MethodEnv* env) { return self.super_level(env) / 2; }

}  // namespace qz::abc_apiexample
