#pragma once
// Small runtime operations shared by the loaders, the legacy script layer,
// telemetry and the collector's tables, and the hooks through which the
// legacy script layer supplies its value operations to this layer.

#include <cstddef>
#include <cstdint>

#include "memory/platform/Telemetry.h"

namespace qz {

class GC;

// ---- Legacy script values ----

/// The legacy layer's 64-bit tagged value: the low 3 bits are the tag.
using LegacyValue = uint64_t;

inline constexpr uint32_t kLegacyTagInteger = 0;   ///< value << 3
inline constexpr uint32_t kLegacyTagDouble = 1;    ///< pointer to a double
inline constexpr uint32_t kLegacyTagSpecial = 2;   ///< 2 is undefined
inline constexpr uint32_t kLegacyTagTarget = 3;
inline constexpr uint32_t kLegacyTagString = 4;
inline constexpr uint32_t kLegacyTagName = 5;
inline constexpr uint32_t kLegacyTagObject = 6;
inline constexpr uint32_t kLegacyTagIndirect = 7;  ///< cell; its value is the word 24 bytes in
inline constexpr LegacyValue kLegacyUndefined = 2;

/// Operations of the legacy script layer that this layer calls. The legacy
/// layer installs them at start; without them the fallbacks noted apply.
struct LegacyValueHooks {
  /// General conversion to a number (fallback: NaN).
  double (*toNumberSlow)(void* context, LegacyValue* slot, int hint);
  /// Store into a collected slot with the write barrier (fallback: plain store).
  void (*assign)(LegacyValue* slot, LegacyValue value);
  /// Destroy a value kept in a collected slot (fallback: undefined stored).
  void (*tracedValueDestroy)(LegacyValue* slot);
  /// New runtime-allocated UTF-8 text of a string value (fallback: "").
  char* (*toUtf8Copy)(LegacyValue value);
};

/// Installs the hooks (null removes them). The table must outlive its use.
void setLegacyValueHooks(const LegacyValueHooks* hooks);

double legacyValueToNumberSlow(void* context, LegacyValue* slot, int hint);
void legacyValueAssign(LegacyValue* slot, LegacyValue value);
void legacyTracedValueDestroy(LegacyValue* slot);
/// A new UTF-8 C string (runtime allocator; the caller frees it), never null.
char* legacyValueToUtf8Copy(LegacyValue value);
/// An indirect value replaced by the value its cell holds; others unchanged.
LegacyValue legacyValueFollowIndirect(LegacyValue value);

/// Number of a legacy value without the legacy layer for integers and
/// boxed doubles; everything else goes to legacyValueToNumberSlow, which
/// may run script code.
double legacyValueToNumberFast(void* context, LegacyValue* slot, int hint);

}  // namespace qz

namespace qz {

/// Record of two legacy values given at construction and two further values
/// that start undefined. Its stores go through legacyValueAssign.
class LegacyPairRecord {
 public:
  /// Stores both values; when the second store throws, the first is
  /// destroyed before the exception continues.
  LegacyPairRecord(LegacyValue first, LegacyValue second);
  virtual ~LegacyPairRecord() = default;

  LegacyValue first() const { return first_; }
  LegacyValue second() const { return second_; }
  LegacyValue third() const { return third_; }
  LegacyValue fourth() const { return fourth_; }
  uintptr_t word() const { return word_; }

 private:
  LegacyValue first_ = kLegacyUndefined;
  LegacyValue second_ = kLegacyUndefined;
  LegacyValue third_ = kLegacyUndefined;
  LegacyValue fourth_ = kLegacyUndefined;
  uintptr_t word_ = 0;
};

// ---- Allocation shims ----

/// What an allocation does when memory cannot be had.
enum class OnFailure : uint8_t { Abort, ReturnNull };

/// System allocation; null only with OnFailure::ReturnNull, else the out-of-memory
/// abort. The sampler and telemetry tables use this pair. Any thread.
void* systemAllocOrAbort(size_t size, OnFailure onFailure);
void systemFreeShim(void* p);

/// Null for size 0; otherwise runtimeAlloc (null on failure with OnFailure::ReturnNull).
/// The AtomMap storage uses this pair. Any thread.
void* tableAlloc(size_t size, OnFailure onFailure);
/// runtimeFree unless null.
void tableFree(void* p);

/// A collected object of headerSize + (count - 1) x 4 bytes (headerSize
/// alone for count 0), no allocation flags. A size that reaches 2^32 ends
/// in the too-large abort. Entered thread of gc only; may collect.
void* allocWithIntTrailer(size_t headerSize, GC* gc, uint32_t count);

// ---- Telemetry ----

/// A telemetry span that carries a 32-bit value: opened like TelemetrySpan
/// (start time when the session is active, nesting raised), and at its end
/// sent with its value. With a null session it measures nothing.
class TelemetryValueSpan : public TelemetrySpan {
 public:
  TelemetryValueSpan(const char* name, TelemetrySession* session, int32_t value, bool force = false);
  ~TelemetryValueSpan();

  /// Spans kept beyond a scope live in the system allocator.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  void setValue(int32_t value) { value_ = value; }
  int32_t value() const { return value_; }

 private:
  bool force_;
  const char* name_;           ///< Not owned; a literal.
  int64_t startTime_ = 0;
  TelemetrySession* session_;  ///< Not owned; cleared at the end.
  int32_t value_;
};

}  // namespace qz
