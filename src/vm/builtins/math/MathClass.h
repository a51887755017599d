#pragma once
// The class object of Math. Math has no instances: constructing it raises
// TypeError 1076 and calling it TypeError 1075. The class object carries the
// random generator of its Toplevel, so every Toplevel draws its own sequence.

#include "vm/builtins/math/Random.h"
#include "vm/object/ClassClosure.h"

namespace qz {

class MathClass : public ClassClosure {
 public:
  /// The builtin creator.
  static ClassClosure* create(DispatchTable* classTable);
  /// Seeds the generator from the tick clock.
  explicit MathClass(DispatchTable* classTable);
  ~MathClass() override;

  /// TypeError 1076 "Math is not a constructor."
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// TypeError 1075 "Math is not a function."
  ScriptValue call(int32_t argc, ScriptValue* argv) override;

  /// The next value of the generator in [0, 1). Math.random, Number.random
  /// and float.random of the same Toplevel all draw from here.
  double nextRandomUnit();
  MathRandomState& randomState() { return random_; }

 private:
  MathRandomState random_;  ///< plain words; advanced on the script thread only
};

}  // namespace qz
