#pragma once
// The runtime's diagnostic logger: a process-wide sink an embedding may
// install for lines of the concurrency machinery (workers, channels, the
// isolate aggregate). Categories are bits; without a logger, or with the
// category off, a line costs one atomic load and is never formatted.

#include <cstdint>

namespace qz {

/// Workers, message channels and the isolate aggregate.
inline constexpr uint32_t kDiagnosticWorkers = 1024;
/// Channel-closed errors raised to scripts.
inline constexpr uint32_t kDiagnosticChannelErrors = 128;
/// The GPU renderer's fallbacks to the CPU.
inline constexpr uint32_t kDiagnosticRenderer = 4096;

class DiagnosticLogger {
 public:
  virtual ~DiagnosticLogger() = default;
  virtual bool isCategoryEnabled(uint32_t category) = 0;
  /// One formatted line (no line feed added). Called on any thread.
  virtual void logLine(uint32_t category, const char* line) = 0;
};

/// Installs (null removes) the logger. It must outlive every thread that may
/// still log through it.
void setDiagnosticLogger(DiagnosticLogger* logger);
DiagnosticLogger* diagnosticLogger();
bool isDiagnosticCategoryEnabled(uint32_t category);

/// Formats one printf-style line (cut at 1023 characters) and hands it to
/// the logger when one is installed and the category is on.
void diagnosticLog(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qz
