// The Math class object and its random generator.
#include "vm/builtins/math/MathClass.h"

#include "builtin/Math.h"
#include "builtin_block.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/ThrowError.h"

namespace qz {

ClassClosure* MathClass::create(DispatchTable* classTable) {
  if (DispatchTable* ivt = classTable->instanceTable()) ivt->setInstanceCreator(&createInstanceCorrupt);
  return allocate<MathClass>(classTable);
}

MathClass::MathClass(DispatchTable* classTable) : ClassClosure(classTable) {
  createPrototypeObject();
  seedRandom(random_);
}

MathClass::~MathClass() { random_ = MathRandomState{}; }

ScriptValue MathClass::construct(int32_t, ScriptValue*) { throwError(this, ErrorId::MathNotAConstructor); }

ScriptValue MathClass::call(int32_t, ScriptValue*) { throwError(this, ErrorId::MathNotAFunction); }

double MathClass::nextRandomUnit() { return nextRandom31(random_) * (1.0 / 2147483648.0); }

}  // namespace qz

namespace qz::abc_builtin {

// public function Math(): never reached, the class object refuses construction.
void Math_ctor(as::Math, MethodEnv*) {}

}  // namespace qz::abc_builtin
