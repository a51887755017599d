#pragma once
// The numbered errors bitmap data operations report. The script layer
// throws them with the texts below; C++ callers get a BitmapStatus.

#include <cstdint>
#include <string>

namespace qz::bitmap {

// X(name, number, text): one line per error.
#define QZ_BITMAP_ERRORS(X)                                                              \
  X(OutOfMemory, 1000, "The system is out of memory.")                                  \
  X(NoSecurityContext, 2000, "No active security context.")                             \
  X(InvalidArgumentValue, 1508, "The value specified for argument %1 is invalid.")      \
  X(InvalidParameter, 2004, "One of the parameters is invalid.")                        \
  X(IncorrectType, 2005, "Parameter %1 is of the incorrect type. Should be type %2.")  \
  X(IndexOutOfBounds, 2006, "The supplied index is out of bounds.")                     \
  X(NullParameter, 2007, "Parameter %1 must be non-null.")                              \
  X(NotAcceptedValue, 2008, "Parameter %1 must be one of the accepted values.")          \
  X(InvalidBitmapData, 2015, "Invalid BitmapData.")                                     \
  X(NegativeNumber, 2027, "Parameter %1 must be a non-negative number; got %2.")        \
  X(EndOfFile, 2030, "End of file was encountered.")                                    \
  X(SandboxViolation, 2193, "Security sandbox violation: %1: %2 cannot access %3.")    \
  X(IllegalFilterOperation, 2077, "This filter operation cannot be performed with the specified input parameters.") \
  X(OperationFailed, 3699, "Requested Operation failed to complete")

enum class BitmapErrorId : int32_t {
  None = 0,
#define QZ_X(name, number, text) name = number,
  QZ_BITMAP_ERRORS(QZ_X)
#undef QZ_X
};

/// An operation's outcome: ok, or one numbered error with its arguments.
struct [[nodiscard]] BitmapStatus {
  BitmapErrorId id = BitmapErrorId::None;
  const char* arg1 = nullptr;
  const char* arg2 = nullptr;
  bool ok() const { return id == BitmapErrorId::None; }
  int32_t number() const { return int32_t(id); }
  /// The error's text with %1 and %2 filled in.
  std::string message() const;
};

/// Every failure is made here (one place for a breakpoint).
BitmapStatus makeBitmapError(BitmapErrorId id, const char* arg1 = nullptr, const char* arg2 = nullptr);
inline BitmapStatus bitmapOk() { return {}; }

}  // namespace qz::bitmap
