#pragma once
// A small adapter over the 8-bit PCRE2 library: one compiled pattern with its
// own contexts and match data. RegExp objects and other subsystems (the
// verbose method filters) match through it; nothing else calls PCRE2.
//
//   PcreRegex re;
//   if (re.compile(bytes, length, PcreRegex::kUtf)) {
//     PcreMatch m;
//     int pairs = re.exec(subject, subjectLength, 0, PcreRegex::kNoUtfCheck, &m);
//     if (pairs > 0) { ... m.start(0), m.end(0) ... }
//   }
//
// Matching is bounded: a backtracking budget and a depth limit stop patterns
// that would take exponential time; such a match gives kErrorMatchLimit (or
// kErrorDepthLimit), which the RegExp code counts as "no match". Compiling
// checks the native stack of the thread's VM core (see ScopedRegexCore).
// Blocks come from the runtime allocator.
//
// A pattern matched against a long subject, or matched many times, is also
// compiled to machine code by the library's JIT. Any error of a JIT match
// (its own stack limit, its way of counting the budget) is answered by the
// interpreter's match instead, so that the limits mean what they meant.

#include <cstddef>
#include <cstdint>

#include "vm/core/VmFwd.h"

struct pcre2_real_code_8;
struct pcre2_real_general_context_8;
struct pcre2_real_compile_context_8;
struct pcre2_real_match_context_8;
struct pcre2_real_match_data_8;

namespace qz {

/// The output of one successful match: byte-offset pairs of the subject.
struct PcreMatch {
  static constexpr size_t kUnset = ~size_t{0};
  const size_t* ovector = nullptr;  ///< 2 x pairs offsets; unset groups hold kUnset
  uint32_t pairs = 0;               ///< the pattern's groups + 1 (group 0 included)
  bool isSet(uint32_t group) const { return group < pairs && ovector[2 * group] != kUnset; }
  size_t start(uint32_t group) const { return ovector[2 * group]; }
  size_t end(uint32_t group) const { return ovector[2 * group + 1]; }
};

class PcreRegex {
 public:
  // Option values of the library (kept here so callers need not include it).
  static constexpr uint32_t kCaseless = 0x8;
  static constexpr uint32_t kDotAll = 0x20;
  static constexpr uint32_t kExtended = 0x80;
  static constexpr uint32_t kMultiline = 0x400;
  static constexpr uint32_t kAllowEmptyClass = 0x1;
  static constexpr uint32_t kUtf = 0x80000;
  /// Added to every compile: ALLOW_EMPTY_CLASS, ALT_BSUX, MATCH_UNSET_BACKREF, UCP.
  static constexpr uint32_t kAlwaysOn = 0x20203;
  /// Match option: the subject is known to be valid UTF-8.
  static constexpr uint32_t kNoUtfCheck = 0x40000000;
  // Pattern information codes.
  static constexpr uint32_t kInfoNameCount = 0x11;
  static constexpr uint32_t kInfoNameEntrySize = 0x12;
  static constexpr uint32_t kInfoNameTable = 0x13;
  // Results of exec besides a pair count.
  static constexpr int kErrorNoMatch = -1;
  static constexpr int kErrorMatchLimit = -47;
  static constexpr int kErrorDepthLimit = -53;
  static constexpr int kErrorHeapLimit = -63;
  static constexpr int kErrorBadOffset = -33;

  /// Backtracking budget of one match attempt, and its nesting depth.
  static constexpr uint32_t kMatchLimit = 2000000;
  static constexpr uint32_t kDepthLimit = 20000;

  /// Makes the three contexts (general, compile, match); no code yet.
  PcreRegex();
  /// Frees the code, the match data and the contexts unless borrowed.
  ~PcreRegex();
  PcreRegex(const PcreRegex&) = delete;
  PcreRegex& operator=(const PcreRegex&) = delete;

  /// Compiles `length` bytes of UTF-8 with `options | kAlwaysOn`. False when
  /// no code was produced (the error is not reported further), and also
  /// when the native stack ran low while compiling (stackExhausted()).
  bool compile(const uint8_t* pattern, size_t length, uint32_t options);
  /// Matches from byte `start`. A negative library result is returned as it
  /// is; otherwise `out` receives the pairs and their count is returned:
  /// one more than the pattern's groups, unset groups included.
  int exec(const uint8_t* subject, size_t length, size_t start, uint32_t options, PcreMatch* out);
  /// A copy of group `group` of the last match (runtime allocator, NUL
  /// ended; the caller frees it with runtimeFree) and its length; -1 on failure.
  int copyGroup(uint32_t group, uint8_t** text, size_t* length);
  /// The library's pattern-information query; its result code.
  int patternInfo(uint32_t what, void* where) const;
  pcre2_real_code_8* code() const { return code_; }
  bool hasCode() const { return code_ != nullptr; }
  /// The last compile stopped because the native stack was nearly used up.
  bool stackExhausted() const { return stackExhausted_; }
  /// The library's message for the last failed compile ("" when none).
  void errorMessage(char* out, size_t size) const;
  /// Marks the contexts as owned by someone else (not freed here).
  void setBorrowed(bool borrowed) { borrowed_ = borrowed; }

  /// Whether exec may use machine code (Auto) or always interprets (Off,
  /// the plain path the tests compare with).
  enum class Jit { Auto, Off };
  void setJit(Jit jit) { jit_ = jit; }
  /// The pattern has machine code (after an exec that asked for it).
  bool hasMachineCode() const { return jitState_ == JitState::Compiled; }
  /// Subjects from this many bytes, or this many execs of one pattern, ask
  /// for machine code.
  static constexpr size_t kJitSubjectBytes = 4096;
  static constexpr uint32_t kJitExecs = 64;

 private:
  enum class JitState : uint8_t { NotTried, Compiled, Failed };

  bool borrowed_ = false;
  bool stackExhausted_ = false;
  Jit jit_ = Jit::Auto;
  JitState jitState_ = JitState::NotTried;
  uint32_t execs_ = 0;  ///< execs since the compile, while no machine code was asked for
  int lastError_ = 0;
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_general_context_8* general_ = nullptr;
  pcre2_real_compile_context_8* compileContext_ = nullptr;
  pcre2_real_match_context_8* matchContext_ = nullptr;
  pcre2_real_match_data_8* matchData_ = nullptr;
};

/// Sets the thread's current VM core for the compile recursion guard while
/// it lives (restoring the previous one).
class ScopedRegexCore {
 public:
  explicit ScopedRegexCore(VmCore* core);
  ~ScopedRegexCore();
  ScopedRegexCore(const ScopedRegexCore&) = delete;
  ScopedRegexCore& operator=(const ScopedRegexCore&) = delete;

 private:
  VmCore* previous_;
};

}  // namespace qz
