#pragma once
// Category log lines. The player owns the per-category log files: it
// switches categories on and installs the sink that writes the lines.
// Until a category is switched on, its lines cost one atomic load and
// nothing is written.

#include <cstdint>

namespace qz {

/// Category of the thread trace lines.
inline constexpr int kLogCategoryThreads = 2;

/// Receives one formatted line of `category` (without added line feed).
using CategoryLogSink = void (*)(int category, const char* line);

/// Installs (null removes) the sink. Any thread.
void setCategoryLogSink(CategoryLogSink sink);

/// Switches category 0..31 on or off; other numbers are ignored.
void setLogCategoryEnabled(int category, bool on);
/// The whole mask at once (bit n is category n).
void setLogCategoryMask(uint32_t mask);
uint32_t logCategoryMask();
bool isLogCategoryEnabled(int category);

/// Formats one printf-style line (at most 2047 characters; longer text is
/// cut) and hands it to the sink when the category is on and a sink is
/// installed. Any thread.
void logToCategoryFile(int category, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qz
