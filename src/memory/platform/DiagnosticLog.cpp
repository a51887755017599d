/*
 * Routes formatted lines to one process-wide logger held in an atomic pointer, asking that logger
 * about the category before any formatting is done.
 */
#include "memory/platform/DiagnosticLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace qz {

namespace {
std::atomic<DiagnosticLogger*> gLogger{nullptr};
}  // namespace

void setDiagnosticLogger(DiagnosticLogger* logger) { gLogger.store(logger, std::memory_order_release); }

DiagnosticLogger* diagnosticLogger() { return gLogger.load(std::memory_order_acquire); }

bool isDiagnosticCategoryEnabled(uint32_t category) {
  DiagnosticLogger* logger = diagnosticLogger();
  return logger && logger->isCategoryEnabled(category);
}

void diagnosticLog(uint32_t category, const char* format, ...) {
  // One load serves the whole call, so the category test and logLine reach the same logger; after
  // a replacement, the old one may still be in use here.
  DiagnosticLogger* logger = diagnosticLogger();
  if (!logger || !format || !logger->isCategoryEnabled(category)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  logger->logLine(category, line);
}

}  // namespace qz
