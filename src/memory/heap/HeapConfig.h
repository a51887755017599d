#pragma once
// Page heap configuration: defaults, the two environment limits and the
// collector option strings. The heap keeps its own copy; later changes
// (options, settings keys) go to that copy through PageHeap.

#include <cstdint>

namespace qz {

/// Configuration record of the page heap. Limits are 4 KB page counts.
struct PageHeapConfig {
  static constexpr uint64_t kNoHardLimit = ~uint64_t{0};
  static constexpr int kLoadEntries = 7;

  /// Defaults, then `QZGC_HEAP_LIMIT` and `QZGC_HEAP_SOFT_LIMIT` when set.
  /// A value that is not a plain non-negative decimal keeps the default.
  PageHeapConfig();

  /// Defaults without reading the environment (tests, fixed set-ups).
  static PageHeapConfig defaultsWithoutEnvironment();

  /// Applies one collector option. Returns true when the name was
  /// recognised; `malformed` then tells whether its value was rejected
  /// (a rejected option changes nothing). `nextArg` is the following
  /// command-line word, or null.
  bool parseOption(const char* option, bool& malformed, const char* nextArg);

  uint64_t initialSize = 512;             ///< Pages expanded at creation.
  uint64_t hardLimit = kNoHardLimit;      ///< Pages; all ones means none.
  uint64_t softLimit = 0;                 ///< Pages; 0 means none.
  uint32_t oomExitCode = 0;               ///< 0: unwind to the EnterFrame instead.
  bool useVirtualMemory = true;           ///< Reserve/commit rather than malloc.
  bool commitMergedAtOnce = true;         ///< Recommit a merged candidate in one go.
  bool verbose = false;                   ///< Heap log lines and pictures.
  bool decommit = false;                  ///< Give free pages back to the system.
  bool collectorStats = false;            ///< Collectors print statistics lines.
  bool sweepReport = false;               ///< Set by options; no effect.
  bool eagerSweep = false;                ///< Sweeps sweep every queued block.
  double loadFactors[kLoadEntries] = {2.5, 2.0, 1.75, 1.5, 1.25, 1.2, 1.125};
  /// Heap-size cut-off (MB) up to which the load factor of the same index
  /// applies; the last one is the largest finite double.
  double loadCutoffsMb[kLoadEntries];
  double loadCeiling = 1.15;
  double workShare = 0.25;                ///< Collection work per allocation.

 private:
  struct NoEnvironment {};
  explicit PageHeapConfig(NoEnvironment);
};

/// The value of option `name` in `text`: the next argument when the text
/// equals the name; the rest after the name (with '=' and blanks skipped)
/// when the text is longer; otherwise null.
const char* matchOptionPrefix(const char* text, const char* name, const char* nextArg);

/// Reads a whole non-negative decimal (blanks around it allowed). False
/// for empty text, a sign other than '+', other characters or overflow.
[[nodiscard]] bool parseLimitValue(const char* text, uint64_t& value);

}  // namespace qz
