// Raising script exceptions, the VM error table and error messages.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/platform/Telemetry.h"
#include "memory/platform/VmPlatform.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/VmCore.h"
#include "vm/names/StackTrace.h"
#include "vm/names/TryFrame.h"

namespace qz {

// ---------------------------------------------------------------------------
// The table

namespace {

constexpr ErrorTableRow kRows[] = {
#define QZ_VM_ERROR(number, text) {number, 0},
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR
};

constexpr const char* kEnglish[] = {
#define QZ_VM_ERROR(number, text) text,
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR
};

constexpr int32_t kRowCount = static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]));
static_assert(kRowCount == 168, "the VM error table has 168 rows");
static_assert(sizeof(kEnglish) / sizeof(kEnglish[0]) == sizeof(kRows) / sizeof(kRows[0]));

// Row indexes follow the order of the table file.
struct IndexedRows {
  ErrorTableRow rows[kRowCount];
  constexpr IndexedRows() : rows() {
    for (int32_t i = 0; i < kRowCount; ++i) rows[i] = {kRows[i].number, i};
  }
};
constexpr IndexedRows kIndexed;

constexpr bool rowsAscending() {
  for (int32_t i = 1; i < kRowCount; ++i) {
    if (kRows[i - 1].number >= kRows[i].number) return false;
  }
  return true;
}
static_assert(rowsAscending(), "error rows must be sorted by number");

const char* const* const kLanguages[] = {kEnglish};

}  // namespace

const ErrorTable& vmErrorTable() {
  static const ErrorTable table{kIndexed.rows, kLanguages, kRowCount, 1};
  return table;
}

const char* lookupErrorTextIn(const ErrorTable& table, int32_t number, int32_t language) {
  if (language < 0 || language >= table.languageCount) language = 0;
  int32_t low = 0;
  int32_t high = table.count - 1;
  while (low <= high) {
    int32_t middle = (low + high) / 2;
    int32_t n = table.rows[middle].number;
    if (n == number) return table.languages[language][table.rows[middle].row];
    if (n < number) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return nullptr;
}

const char* VmCore::lookupErrorText(int32_t errorId, int32_t language) {
  return lookupErrorTextIn(vmErrorTable(), errorId, language);
}

// ---------------------------------------------------------------------------
// Messages

int32_t VmCore::messageLanguage() {
  if (messageLanguage_ < 0) messageLanguage_ = 0;
  return messageLanguage_;
}

std::string VmCore::errorMessageTemplate(int32_t errorId) {
  // 1. "Error #" and the number.
  std::string s = "Error #" + std::to_string(errorId);
  // 2. Without a debugger that is all.
  if (!debugger_) return s;
  // 3. With one, the table text after ": ".
  const char* text = lookupErrorText(errorId, messageLanguage());
  if (!text) return s;
  return s + ": " + text;
}

namespace {

// %1-%3 take the arguments (null writes nothing); '%' before any other
// character writes nothing.
std::string substitute(const std::string& templ, const char* a1, const char* a2, const char* a3) {
  std::string out;
  out.reserve(templ.size());
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= templ.size()) break;
    char d = templ[++i];
    const char* arg = d == '1' ? a1 : d == '2' ? a2 : d == '3' ? a3 : nullptr;
    if (arg) out += arg;
  }
  return out;
}

}  // namespace

std::string VmCore::errorMessageUtf8(int32_t errorId, const char* a1, const char* a2, const char* a3) {
  return substitute(errorMessageTemplate(errorId), a1, a2, a3);
}

// ---------------------------------------------------------------------------
// Raising

bool VmCore::willBeCaught(ThrownValue* record) {
  (void)record;
  for (TryFrame* f = tryFrame_; f; f = f->previous) {
    switch (f->kind) {
      case kTryFrameCatchAll0:
      case kTryFrameNative:
        return true;
      case kTryFrameHostEntry:
        return false;
      case kTryFrameMethod:
        // FIXME: the call-stack nodes of the frame are asked once methods
        // carry exception tables; until then a method frame takes nothing.
        break;
      default:
        break;
    }
  }
  return false;
}

void VmCore::raiseException(ThrownValue* record) {
  // 1. The debugger, unless it has been told already.
  if (debugger_ && !record->hasFlag(ThrownValue::kDebuggerTold)) {
    record->setFlags(record->flags() | ThrownValue::kDebuggerTold);
    bool caught = willBeCaught(record);
    if (!reportCaughtExceptions_ && caught) {
      record->setFlags(record->flags() & ~ThrownValue::kDebuggerTold);
    } else if (!debugger_->onException(record, caught)) {
      record->setFlags(record->flags() & ~ThrownValue::kDebuggerTold);
    }
  }
  // 2. Telemetry.
  if (!record->hasFlag(ThrownValue::kNoTelemetry) && telemetry_ && telemetry_->isActive()) {
    // FIXME: the class name or string form of the value joins the text once
    // traits printing and value conversion are available.
    std::string text = "\n";
    const MethodFrameServices& services = methodFrameServices();
    for (CallFrame* f = callFrame_; f; f = f->previous) {
      if (!f->isMethod() || !services.methodOf || !services.methodName) continue;
      MethodInfo* m = services.methodOf(f->methodEnv());
      if (!m) continue;
      text += services.methodName(m);
      text += "\n";
    }
    telemetry_->sendTextMetric(".as.exception", text.c_str());
  }
  // 3. The innermost try frame.
  if (!tryFrame_) {
    // A raise with nothing to catch it would unwind through host code that
    // never expected it.
    logOutput("error: script exception with no try frame\n");
    std::abort();
  }
  tryFrame_->throwTo(record);
}

void VmCore::throwValue(ScriptValue value) { raiseException(ThrownValue::create(this, value)); }

void VmCore::throwErrorOfClass(ClassClosure* errorClass, int32_t errorId, String* a1, String* a2, String* a3) {
  // FIXME: the String arguments join the message once strings convert to UTF-8.
  (void)a1;
  (void)a2;
  (void)a3;
  std::string message = errorMessageUtf8(errorId);
  if (errorMaker_) throwValue(errorMaker_(this, errorClass, -1, message.c_str(), errorId));
  // FIXME: throws the message string once strings are built.
  throwValue(intToValue(errorId));
}

void VmCore::throwErrorOfBuiltinClass(int32_t classNumber, int32_t errorId, String* a1, String* a2, String* a3) {
  (void)a1;
  (void)a2;
  (void)a3;
  std::string message = errorMessageUtf8(errorId);
  if (classNumber == kErrorClassVerifyError && exitOnVerifyFailure_) verifyFailedExit(message.c_str());
  if (errorMaker_) throwValue(errorMaker_(this, nullptr, classNumber, message.c_str(), errorId));
  throwValue(intToValue(errorId));
}

void VmCore::verifyFailedExit(const char* messageUtf8) {
  std::string line = std::string("VERIFY FAILED: ") + (messageUtf8 ? messageUtf8 : "") + "\n";
  console(line.c_str());
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace qz
