/*
 * Lays out, fills, traces and tears down a method's signature, whose types, defaults and unboxed
 * default words sit in one allocation behind the object. The builder sets types, defaults and
 * counts first; keepDefaultWords comes after setCounts, because it packs the counts into the word
 * a call tests. The signature and its owning method point at each other untraced from this side,
 * so both ways of parting clear the method's word.
 */
#include "vm/object/MethodSignature.h"

#include "memory/gc/AllocFlags.h"
#include "memory/gc/GC.h"
#include "vm/core/ValueSlots.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

namespace qz {

MethodSignature* MethodSignature::create(GC* gc, uint32_t paramCount, uint32_t defaultCount) {
  // Two parameters and one default need three type pointers (receiver included), one value and one
  // word.
  size_t extra = sizeof(Traits*) * (paramCount + 1) + (sizeof(ScriptValue) + sizeof(uint64_t)) * defaultCount;
  return new (gc, ExactTrace | HoldsPointers, extra) MethodSignature(paramCount, defaultCount);
}

MethodSignature::MethodSignature(uint32_t paramCount, uint32_t defaultCount)
    : paramCount_(paramCount), argAreaSize_(8 * (paramCount + 1)), defaultCount_(defaultCount) {}

MethodSignature::~MethodSignature() {
  // Without this the method's strong word would point at a finalized signature.
  if (owner_) owner_->dropSignature(this);
  releaseValueRange(defaults(), defaultCount_);
}

void MethodSignature::leftCache() {
  if (MethodInfo* m = owner_) {
    // Cleared first, so the destructor does not call the former owner again.
    owner_ = nullptr;
    m->dropSignature(this);
  }
}

bool MethodSignature::trace(GC* gc, size_t /*cursor*/) {
  traceCacheLink(gc);
  if (returnType_) gc->shadeObject(returnType_);
  for (uint32_t i = 0; i <= paramCount_; ++i) {
    if (types()[i]) gc->shadeObject(types()[i]);
  }
  // The default words go untraced: an object one points at is kept alive by its default here.
  for (uint32_t i = 0; i < defaultCount_; ++i) gc->shadeValue(defaults()[i]);
  return false;
}

ValuePlan valuePlanOf(const Traits* type) {
  switch (builtinTypeOf(type)) {
    case BuiltinType::None: return ValuePlan::Any;
    case BuiltinType::Object: return ValuePlan::Object;
    case BuiltinType::Int: return ValuePlan::Int;
    case BuiltinType::Uint: return ValuePlan::Uint;
    case BuiltinType::Boolean: return ValuePlan::Boolean;
    case BuiltinType::String: return ValuePlan::String;
    case BuiltinType::Namespace: return ValuePlan::Namespace;
    // Listed so that these do not reach the default case and pass as references.
    case BuiltinType::Number:
    case BuiltinType::Float:
    case BuiltinType::Void:
    case BuiltinType::Null: return ValuePlan::General;
    default: return ValuePlan::Reference;
  }
}

void MethodSignature::setReturnType(Traits* t) {
  GC::storePointer(gc(), this, &returnType_, t);
  resultPlan_ = static_cast<uint8_t>(valuePlanOf(t));
}

void MethodSignature::setParamType(uint32_t i, Traits* t) {
  if (i > paramCount_) return;
  GC::storePointer(gc(), this, &types()[i], t);
  // Parameters from 16 on store no plan and read as General.
  if (i < kPlannedValues) plans_[i] = static_cast<uint8_t>(valuePlanOf(t));
}

void MethodSignature::setOptionalDefault(uint32_t i, ScriptValue v) {
  if (i < defaultCount_) storeValueWithBarrier(gc(), this, &defaults()[i], v);
}

void MethodSignature::keepDefaultWords(const uint64_t* words, bool countsArguments) {
  if (!words) {
    defaultWordsState_ = kDefaultWordsConverted;
    keptWords_ = nullptr;
    defaultsCallReady_ = 0;
    return;
  }
  for (uint32_t i = 0; i < defaultCount_; ++i) this->words()[i] = words[i];
  defaultWordsState_ = kDefaultWordsKept;
  keptWords_ = this->words();
  // Counts that do not fit the word's halves stay 0: such calls take the general path.
  const bool fits = paramCount_ < 0x10000 && optionalCount_ <= paramCount_;
  // Three parameters with one optional give 3 << 16 | 2 = 0x30002. A later setCounts would leave
  // this word stale.
  defaultsCallReady_ = fits && !countsArguments ? (paramCount_ << 16 | requiredCount()) : 0;
}

void MethodSignature::setCounts(uint32_t optionalCount, uint32_t maxStack, uint32_t localCount,
                                uint32_t scopeDepth) {
  optionalCount_ = optionalCount;
  maxStack_ = maxStack;
  localCount_ = localCount;
  scopeDepth_ = scopeDepth;
  frameSize_ = localCount + scopeDepth + maxStack;
  argAreaSize_ = 8 * (paramCount_ + 1);
}

}  // namespace qz
