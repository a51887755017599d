#pragma once
// MethodSignature: a method's parameter and return types, its optional
// defaults and frame sizes, derived from the ABC method record (and body).
// Built on demand by MethodInfo and held weakly; the core's method-signature
// cache keeps the recently built ones alive, and while one is cached its
// method also holds it strongly (so that a call reads no weak reference).
//
// Invariant: frameSize = localCount + scopeDepth + maxStack and
// argAreaSize = 8 * (paramCount + 1); there are paramCount + 1 types (the
// receiver first) and optionalCount defaults, for the last parameters.

#include <cstddef>
#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/core/MetadataCache.h"

namespace qz {

/// How a boxed call moves a value of one declared type into its unboxed
/// word and back, chosen once from the type as the signature is built: a
/// call reads one byte per argument instead of the type's record. General
/// takes the shared conversions by the declared type; the others name the
/// kinds whose common values convert in place.
enum class ValuePlan : uint8_t {
  General,    ///< Number, float, void, null, and any type without a plan
  Any,        ///< `*`
  Object,     ///< Object: undefined is passed as the null object
  Int,
  Uint,
  Boolean,
  String,
  Namespace,
  Reference,  ///< a class or interface
};

/// The plan of a declared type (null: the any type).
ValuePlan valuePlanOf(const Traits* type);

class MethodSignature : public MetadataCacheItem {
 public:
  /// Allocates a zeroed signature with room for `paramCount` + 1 types and
  /// `defaultCount` defaults. Call while `gc` is entered.
  static MethodSignature* create(GC* gc, uint32_t paramCount, uint32_t defaultCount);
  ~MethodSignature() override;
  bool trace(GC* gc, size_t cursor) override;

  Traits* returnType() const { return returnType_; }
  /// Where the byte code starts in the ABC body (null without body).
  const uint8_t* codePosition() const { return codePosition_; }
  uint32_t paramCount() const { return paramCount_; }
  uint32_t optionalCount() const { return optionalCount_; }
  /// Parameters a caller must pass.
  uint32_t requiredCount() const { return paramCount_ - optionalCount_; }
  uint32_t argAreaSize() const { return argAreaSize_; }
  uint32_t maxStack() const { return maxStack_; }
  uint32_t localCount() const { return localCount_; }
  uint32_t scopeDepth() const { return scopeDepth_; }
  uint32_t frameSize() const { return frameSize_; }
  bool isNative() const { return native_ != 0; }
  bool acceptsExtraArguments() const { return acceptsExtra_ != 0; }

  /// Type of parameter `i` (0 is the receiver); null for the any type.
  Traits* paramType(uint32_t i) const { return i <= paramCount_ ? types()[i] : nullptr; }
  Traits* receiverType() const { return types()[0]; }
  /// The receiver's and parameters' plans are kept for the values an
  /// argument area on the machine stack holds; the others are General.
  static constexpr uint32_t kPlannedValues = 16;
  /// The plan of parameter `i` (0 is the receiver), following its type.
  ValuePlan valuePlan(uint32_t i) const {
    return i < kPlannedValues ? static_cast<ValuePlan>(plans_[i]) : ValuePlan::General;
  }
  /// The plan of the return type.
  ValuePlan resultPlan() const { return static_cast<ValuePlan>(resultPlan_); }
  /// The parameter types after the receiver (paramCount() entries).
  Traits* const* paramTypes() const { return types() + 1; }
  /// Default of optional parameter `i` (0 = first optional one).
  ScriptValue optionalDefault(uint32_t i) const { return i < defaultCount_ ? defaults()[i] : kUndefinedValue; }
  uint32_t defaultCount() const { return defaultCount_; }
  /// The defaults as a boxed native call passes them, unboxed to their
  /// parameters' types; null until kept with keepDefaultWords, and for
  /// good when one default's conversion could allocate or fail. A word
  /// that points at an object points at the one its default holds.
  const uint64_t* defaultWords() const { return keptWords_; }
  bool defaultWordsTried() const { return defaultWordsState_ != kDefaultWordsNone; }
  /// Keeps `words` (defaultCount() of them) as defaultWords; null marks
  /// them as not kept, so that every call converts its defaults.
  /// `countsArguments`: the method counts what was passed, so a planned
  /// call never fills its defaults from the words.
  void keepDefaultWords(const uint64_t* words, bool countsArguments = false);
  /// What a planned call leaving parameters out tests in one word:
  /// paramCount() << 16 | requiredCount() once the words are kept for a
  /// method that does not count its arguments, else 0 (no count matches).
  uint32_t defaultsCallReady() const { return defaultsCallReady_; }

  // Filled by MethodInfo while building (before the signature is shared).
  void setReturnType(Traits* t);
  void setParamType(uint32_t i, Traits* t);
  void setOptionalDefault(uint32_t i, ScriptValue v);
  void setCodePosition(const uint8_t* p) { codePosition_ = p; }
  void setCounts(uint32_t optionalCount, uint32_t maxStack, uint32_t localCount, uint32_t scopeDepth);
  void setNative(bool on) { native_ = on ? 1 : 0; }
  void setAcceptsExtraArguments(bool on) { acceptsExtra_ = on ? 1 : 0; }

 private:
  friend class MethodInfo;
  MethodSignature(uint32_t paramCount, uint32_t defaultCount);
  /// The cache let go: so does the method's strong hold.
  void leftCache() override;
  Traits** types() const { return reinterpret_cast<Traits**>(const_cast<MethodSignature*>(this) + 1); }
  ScriptValue* defaults() const { return reinterpret_cast<ScriptValue*>(types() + paramCount_ + 1); }
  uint64_t* words() const { return reinterpret_cast<uint64_t*>(defaults() + defaultCount_); }
  static constexpr uint8_t kDefaultWordsNone = 0;
  static constexpr uint8_t kDefaultWordsKept = 1;
  static constexpr uint8_t kDefaultWordsConverted = 2;

  Traits* returnType_ = nullptr;          ///< traced; null: the any type
  const uint8_t* codePosition_ = nullptr; ///< into the pool's ABC data
  // What a boxed call reads comes first, on one cache line.
  uint32_t paramCount_;
  uint32_t optionalCount_ = 0;
  uint8_t plans_[kPlannedValues] = {};    ///< ValuePlan of the receiver and parameters
  uint8_t resultPlan_ = 0;                ///< ValuePlan of the return type
  uint32_t argAreaSize_ = 8;
  uint32_t maxStack_ = 0;
  uint32_t localCount_ = 0;
  uint32_t scopeDepth_ = 0;
  uint32_t frameSize_ = 0;
  uint32_t defaultCount_;                 ///< default slots allocated
  uint8_t native_ = 0;
  uint8_t acceptsExtra_ = 0;
  uint8_t defaultWordsState_ = kDefaultWordsNone;
  /// The method holding this signature strongly while it is cached. Not
  /// traced: each of the two clears the other's word when it is finalized
  /// or lets go.
  MethodInfo* owner_ = nullptr;
  /// words() once kept, else null: a planned call leaving parameters out reads one word for them.
  const uint64_t* keptWords_ = nullptr;
  uint32_t defaultsCallReady_ = 0;
  // followed by Traits*[paramCount_ + 1], ScriptValue[defaultCount_] (counted slots) and
  // uint64_t[defaultCount_] (the default words; not traced)
};

}  // namespace qz
