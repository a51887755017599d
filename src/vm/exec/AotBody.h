#pragma once
// The frame and helpers of one typed compiled body (see
// tools/abcgen/README.md, "Typed bodies"):
//
//   double Shape_describe(ScriptObject* o, MethodEnv* env) {
//     AotBody cx(env);
//     as::Shape self(o);
//     return cx.concat(self.label(), ":"_str, self.area());
//   }
//
// Pool strings and names are written as literals, ":"_str and "label"_name:
// the generator collects them from the block's body files and the block
// header turns each into its pool index at compile time (a literal it did
// not collect does not compile). Late-bound access to `*`, Object and
// dynamic values, try/catch/finally, activations and closures are members of
// AotBody; each is a support routine of AotSupport.h or a few of them.
// Everything that runs script may raise.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/PoolLiteral.h"
#include "vm/exec/TypedHandle.h"
#include "vm/object/FunctionObject.h"

namespace qz {

/// One catch clause: the caught type (a PoolName; {0} takes every value)
/// and the handler, called with the caught value.
template <class Fn>
struct CatchClause {
  PoolName type;
  Fn handler;
};
template <class Fn>
CatchClause<Fn> catchAs(PoolName type, Fn handler) {
  return {type, std::move(handler)};
}
inline constexpr PoolName kAnyType{0};

class AotBody : public AotFrame {
 public:
  explicit AotBody(MethodEnv* env, const char* file = __builtin_FILE(), int32_t line = __builtin_LINE())
      : AotFrame(env, file, line) {}

  // ---- pool strings and names ----
  String* str(PoolString s);
  const Multiname* name(PoolName n);

  // ---- values ----
  ScriptValue box(ScriptValue v) { return v; }
  ScriptValue box(double d) { return aotDoubleToValue(env(), d); }
  ScriptValue box(int32_t i) { return intToValue(i); }
  ScriptValue box(uint32_t u) { return aotUintToValue(u); }
  /// Exactly a bool: a pointer to a class this file cannot see must not
  /// become `true` here.
  template <class B>
    requires std::is_same_v<B, bool>
  ScriptValue box(B b) {
    return b ? kTrueValue : kFalseValue;
  }
  ScriptValue box(String* s) { return s ? stringToValue(s) : kNullObjectValue; }
  ScriptValue box(PoolString s) { return stringToValue(str(s)); }
  ScriptValue box(ScriptObject* o) { return o ? objectToValue(o) : kNullObjectValue; }
  ScriptValue box(const ObjectHandle& h) { return h.value(); }
  double toNumber(ScriptValue v) { return aotValueToNumber(v); }
  int32_t toInt(ScriptValue v) { return aotValueToInt32(v); }
  /// ToString; null and undefined stay null (a String-typed coercion).
  String* toStr(ScriptValue v) { return aotCoerceToString(env(), v); }

  /// One operand of concat: a String, a pool string, a Number, an int or
  /// any value (its ToString).
  struct Part {
    enum class Kind : uint8_t { String, Pool, Number, Int, Value };
    Part(String* s) : kind(Kind::String), string(s) {}
    Part(PoolString s) : kind(Kind::Pool), pool(s) {}
    Part(double d) : kind(Kind::Number), number(d) {}
    Part(int32_t i) : kind(Kind::Int), integer(i) {}
    Part(ScriptValue v) : kind(Kind::Value), value(v) {}
    Kind kind;
    union {
      String* string;
      PoolString pool;
      double number;
      int32_t integer;
      ScriptValue value;
    };
  };
  /// `a + b + ...` of Strings, written cx.concat({a, b, ...}): the braces
  /// evaluate the operands left to right, as the script does (the arguments
  /// of a C++ call have no fixed order). Runs script (ToString).
  String* concat(std::initializer_list<Part> parts);

  // ---- late-bound access by name (runs script) ----
  /// getlex: the definition by name from the scope's globals.
  ScriptValue lex(PoolName n);
  /// The global object of the script defining `n` (the block's definition
  /// cell, filled on first use; runs that script's initialiser then).
  ScriptObject* definingGlobal(PoolName n);
  /// lex and definingGlobal of name `n` of the block of `record`: the
  /// running block's or one it uses (a typed handle's class of another block).
  ScriptValue lexIn(AotAbcInfo* record, PoolName n);
  ScriptObject* definingGlobalIn(AotAbcInfo* record, PoolName n);
  /// The class of typed handle H (its class object) and the global of the
  /// script defining it. A block using others has a frame of its own that
  /// names their classes in its pool (generated in its block header).
  template <class H>
  ScriptValue lexClass() {
    return lexIn(H::kRecord, H::kName);
  }
  template <class H>
  ScriptObject* definingGlobalOf() {
    return definingGlobalIn(H::kRecord, H::kName);
  }
  template <class O>
  ScriptValue get(const O& object, PoolName n) {
    return aotGetProperty(*this, box(object), name(n));
  }
  template <class O, class V>
  void set(const O& object, PoolName n, const V& value) {
    aotSetProperty(*this, box(object), name(n), box(value));
  }
  /// object.n(args...)
  template <class O, class... A>
  ScriptValue call(const O& object, PoolName n, const A&... args) {
    ScriptValue argv[] = {box(object), box(args)...};
    return aotCallProperty(*this, name(n), static_cast<int32_t>(sizeof...(A) + 1), argv);
  }
  /// f(args...) with the null object as receiver.
  template <class F, class... A>
  ScriptValue callValue(const F& function, const A&... args) {
    ScriptValue argv[] = {kNullObjectValue, box(args)...};
    return aotCallValue(*this, box(function), static_cast<int32_t>(sizeof...(A) + 1), argv);
  }
  /// new c(args...)
  template <class C, class... A>
  ScriptValue construct(const C& constructor, const A&... args) {
    ScriptValue c = box(constructor);
    ScriptValue argv[] = {c, box(args)...};
    return aotConstructValue(*this, c, static_cast<int32_t>(sizeof...(A) + 1), argv);
  }
  /// delete object.n
  template <class O>
  bool del(const O& object, PoolName n) {
    return deleteByName(box(object), n);
  }
  /// n in object
  template <class O>
  bool in(PoolName n, const O& object) {
    return inByName(n, box(object));
  }
  /// A new empty Array (`[]`) and Object (`{}`); element i of a value (runs script).
  ScriptValue newArray() { return objectToValue(aotNewArray(*this, 0, nullptr)); }
  ScriptValue newObject() { return objectToValue(aotNewObject(*this, 0, nullptr)); }
  template <class O>
  ScriptValue at(const O& object, uint32_t index) {
    return aotGetUintIndexedValue(*this, box(object), index);
  }
  template <class O, class V>
  void setAt(const O& object, uint32_t index, const V& value) {
    aotSetUintIndexedValue(*this, box(object), index, box(value));
  }
  /// The script initialiser's newclass: class `classIndex` of the block,
  /// named `name`, over the global and the class objects of its bases
  /// (outermost first, `bases` named by their classes), defined on `global`.
  ClassClosure* defineClass(ScriptObject* global, int32_t classIndex, PoolName name,
                            std::initializer_list<PoolName> bases = {});

  /// The value coerced to the class named `type` (TypeError 1034 else);
  /// `record`: the block naming it, when not the running one.
  ScriptValue coerce(ScriptValue v, PoolName type, AotAbcInfo* record = nullptr);
  /// The handle of a value of class H: TypeError 1034 unless null or an H.
  template <class H>
  H coerceTo(ScriptValue v) {
    return H(handleObject(coerce(v, H::kName, H::kRecord)));
  }
  /// The object of a coerced value (null for null and undefined).
  static ScriptObject* handleObject(ScriptValue v) { return isObjectValue(v) ? valueObject(v) : nullptr; }
  /// The base class's constructor called on `self` with boxed arguments
  /// (a base outside the block: typed bases have Base::constructSuper).
  template <class... A>
  void constructSuper(ScriptObject* self, const A&... args) {
    ScriptValue argv[] = {objectToValue(self), box(args)...};
    constructSuperBoxed(static_cast<int32_t>(sizeof...(A)), argv);
  }

  // ---- exceptions ----
  /// try { body() } catch (e:T1) { h1(e) } catch (e:T2) { h2(e) } ...: the
  /// handlers are tried in order; a handler's own exception leaves the
  /// statement. The result of whichever part ran.
  template <class Body, class... Fn>
  auto tryCatch(Body&& body, CatchClause<Fn>... clauses) -> decltype(body()) {
    constexpr int32_t n = static_cast<int32_t>(sizeof...(Fn));
    AotHandlerRecord records[n];
    Traits* types[n];
    int32_t i = 0;
    ((records[i] = handlerRecord(), types[i++] = catchType(clauses.type)), ...);
    AotTryScope scope(*this, records, n, types);
    return scope.run([&](int32_t handler, ScriptValue caught) -> decltype(body()) {
      if (handler < 0) {
        scope.at(kTryPosition);
        return body();
      }
      scope.at(kHandlerPosition);
      return runHandler(handler, caught, std::index_sequence_for<Fn...>{}, clauses...);
    });
  }
  /// try { body() } finally { fin() }: fin runs after the body returns or
  /// raises (the exception then goes on). An uncatchable exception (a
  /// script timeout) skips it.
  template <class Body, class Fin>
  auto tryFinally(Body&& body, Fin&& fin) -> decltype(body()) {
    using R = decltype(body());
    auto guarded = [&]() -> R {
      AotHandlerRecord any = handlerRecord();
      Traits* none = nullptr;
      AotTryScope scope(*this, &any, 1, &none);
      return scope.run([&](int32_t handler, ScriptValue caught) -> R {
        if (handler < 0) {
          scope.at(kTryPosition);
          return body();
        }
        scope.at(kHandlerPosition);
        fin();
        aotThrow(*this, caught);
      });
    };
    if constexpr (std::is_void_v<R>) {
      guarded();
      fin();
    } else {
      R result = guarded();
      fin();
      return result;
    }
  }
  /// throw value
  template <class V>
  [[noreturn]] void raise(const V& value) {
    aotThrow(*this, box(value));
  }

  /// The scope object of a catch block, for the closures made in it: one
  /// slot, the variable `var` (of the caught type `type`), holding `caught`.
  /// The method's exception table lists the pair (the generator writes it).
  ScriptObject* catchScope(PoolName var, PoolName type, ScriptValue caught);

  // ---- activations and closures ----
  /// The running method's activation object (declared with [Activation]).
  ScriptObject* newActivation() { return aotNewActivation(env()); }
  /// `function ...` inside the running method: a closure of compiled method
  /// `methodIndex` over the method's scopes, `receiver` (this or the
  /// global) and then `activation` when given.
  FunctionObject* closure(int32_t methodIndex, ScriptValue receiver, ScriptObject* activation = nullptr) {
    return typedClosure(env(), methodIndex, receiver, activation);
  }
  FunctionObject* closure(int32_t methodIndex, ScriptObject* receiver, ScriptObject* activation = nullptr) {
    return closure(methodIndex, box(receiver), activation);
  }

 private:
  // Positions of a helper's try statement: the protected body, then its handlers.
  static constexpr int32_t kTryPosition = 0;
  static constexpr int32_t kHandlerPosition = 1;
  static AotHandlerRecord handlerRecord() { return {kTryPosition, kHandlerPosition, 0, 0, 0}; }
  Traits* catchType(PoolName type);

  template <class... Fn, size_t... I>
  auto runHandler(int32_t handler, ScriptValue caught, std::index_sequence<I...>, CatchClause<Fn>&... clauses) {
    using R = std::common_type_t<decltype(clauses.handler(caught))...>;
    if constexpr (std::is_void_v<R>) {
      ((handler == static_cast<int32_t>(I) ? (clauses.handler(caught), true) : false) || ...);
    } else {
      R result{};
      ((handler == static_cast<int32_t>(I) ? (result = clauses.handler(caught), true) : false) || ...);
      return result;
    }
  }

  bool deleteByName(ScriptValue object, PoolName n);
  bool inByName(PoolName n, ScriptValue object);
  void constructSuperBoxed(int32_t argc, ScriptValue* argv);
};

}  // namespace qz
