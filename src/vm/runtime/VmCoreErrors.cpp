// Raising script exceptions, the VM error table and error messages.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/platform/Telemetry.h"
#include "memory/platform/VmPlatform.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/TryFrame.h"
#include "vm/text/StringBuilder.h"

namespace qz {

// ---------------------------------------------------------------------------
// The table

namespace {

// Turns error numbers and script values into raised exceptions. The table file is expanded into
// number rows and texts at compile time, and a binary search finds the text for a message. The
// error entry points build the message, have the installed maker wrap it, and pass the value to
// throwValue, which makes a record for raiseException. That tells the debugger and telemetry, then
// unwinds to the core's innermost try frame. The handler search serves both the raise, which
// predicts whether a record will be caught, and code choosing where to resume.
#define QZ_VM_ERROR_NUMBER(number, name, cls)
constexpr ErrorTableRow kRows[] = {
#define QZ_VM_ERROR(number, name, cls, text) {number, 0},
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR
};

// Expanded from the same file as kRows, so entry i is the text of row i.
constexpr const char* kEnglish[] = {
#define QZ_VM_ERROR(number, name, cls, text) text,
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR
};
#undef QZ_VM_ERROR_NUMBER

constexpr int32_t kRowCount = static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]));
// Adding or removing a row in the table file means changing this count too.
static_assert(kRowCount == 169, "the VM error table has 169 rows");
static_assert(sizeof(kEnglish) / sizeof(kEnglish[0]) == sizeof(kRows) / sizeof(kRows[0]));

// Row indexes follow the order of the table file.
struct IndexedRows {
  ErrorTableRow rows[kRowCount];
  constexpr IndexedRows() : rows() {
    // kRows carries 0 in every second field; the copy puts the position there, so the third row
    // becomes {its number, 2} and leads to the third text.
    for (int32_t i = 0; i < kRowCount; ++i) rows[i] = {kRows[i].number, i};
  }
};
constexpr IndexedRows kIndexed;

constexpr bool rowsAscending() {
  for (int32_t i = 1; i < kRowCount; ++i) {
    // Equal neighbours fail as well as descending ones, so a duplicate number stops the build. The
    // binary search relies on this order.
    if (kRows[i - 1].number >= kRows[i].number) return false;
  }
  return true;
}
static_assert(rowsAscending(), "error rows must be sorted by number");

const char* const* const kLanguages[] = {kEnglish};

}  // namespace

const ErrorTable& vmErrorTable() {
  // The final 1 is the number of entries in kLanguages and has to grow with it, since the lookup
  // uses it as the bound of that array.
  static const ErrorTable table{kIndexed.rows, kLanguages, kRowCount, 1};
  return table;
}

const char* lookupErrorTextIn(const ErrorTable& table, int32_t number, int32_t language) {
  if (language < 0 || language >= table.languageCount) language = 0;
  int32_t low = 0;
  int32_t high = table.count - 1;
  // With 169 rows the first probe is row 84; a smaller number there moves low to 85. At most eight
  // probes are needed.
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
  // An unknown number gives null, and the message template then keeps just "Error #" and the
  // number.
  return nullptr;
}

const char* VmCore::lookupErrorText(int32_t errorId, int32_t language) {
  return lookupErrorTextIn(vmErrorTable(), errorId, language);
}

// ---------------------------------------------------------------------------
// Messages

int32_t VmCore::messageLanguage() {
  // A negative value means no language has been chosen yet; it settles on 0, the English texts.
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
  // One pass over the template only: argument text is appended without being scanned, so a "%1"
  // inside an argument stays as it is. "Class %1 is not %2." with "A" and null gives "Class A is
  // not .".
  std::string out;
  out.reserve(templ.size());
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= templ.size()) break;
    // The character after '%' is consumed whatever it is, so "%%1" leaves just "1".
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

const ExceptionHandler* VmCore::findExceptionHandler(MethodInfo* method, int32_t position, ThrownValue* record,
                                                     int32_t* index) {
  const MethodFrameServices& services = methodFrameServices();
  int32_t count = 0;
  // Without the service the table is null and count 0, which the search treats as no handler.
  const ExceptionHandler* table = services.exceptionTable ? services.exceptionTable(method, &count) : nullptr;
  const char* name = services.methodName && verboseFlags_ != 0 ? services.methodName(method) : "";
  return findExceptionHandlerIn(table, count, name, position, record, index);
}

const ExceptionHandler* VmCore::findExceptionHandlerIn(const ExceptionHandler* table, int32_t count,
                                                       const char* methodName, int32_t position, ThrownValue* record,
                                                       int32_t* index) {
  *index = -1;
  // 1. Nothing takes an uncatchable record.
  if (record->hasFlag(ThrownValue::kUncatchable)) return nullptr;
  // 2. The first covering entry whose type accepts the value.
  for (int32_t i = 0; table && i < count; ++i) {
    const ExceptionHandler& h = table[i];
    // The range is half open: start 10 and end 20 cover positions 10 to 19. The first match wins,
    // so table order decides between nested regions.
    if (position < h.start || position >= h.end) continue;
    // An entry without a type accepts any value.
    if (h.type && !valueIsType(record->value(), h.type)) continue;
    *index = i;
    // 3. Reported when any verbose flag is set.
    if (verboseFlags_ != 0) {
      std::string line = "enter ";
      line += methodName ? methodName : "";
      line += " catch ";
      if (h.type && h.type->name()) line += Utf8StringCopy(h.type->name()).c_str();
      line += "\n";
      console(line.c_str());
    }
    return &h;
  }
  return nullptr;
}

const ExceptionHandler* VmCore::findHandlerOrRethrow(MethodInfo* method, int32_t position, ThrownValue* record,
                                                     int32_t* index) {
  const ExceptionHandler* h = findExceptionHandler(method, position, record, index);
  // Never returns: it unwinds or aborts, so callers always get a non-null handler. Raising the
  // same record keeps its flags and its stack trace.
  if (!h) raiseException(record);
  return h;
}

// Predicts the outcome without unwinding, by walking try frames outward while node marks where the
// next method frame's call-stack nodes begin.
bool VmCore::willBeCaught(ThrownValue* record) {
  const MethodFrameServices& services = methodFrameServices();
  // A method's try frame begins after its call-stack node is linked, so
  // the nodes of its region run from the innermost one down to, and
  // including, the node that was current when the frame began: its own.
  StackTraceNode* node = stackNode_;
  for (TryFrame* f = tryFrame_; f; f = f->previous) {
    switch (f->kind) {
      case kTryFrameCatchAll0:
      case kTryFrameNative:
        return true;
      case kTryFrameHostEntry:
        return false;
      case kTryFrameMethod:
        for (StackTraceNode* n = node; n; n = n->previous()) {
          MethodInfo* m = n->method();
          if (m && n->codePosition()) {
            uint32_t flags = services.methodFlags ? services.methodFlags(m) : 0;
            if (flags & kMethodFlagCatchAll) return true;
            int32_t index = -1;
            // Native methods have no handler table to search; only the catch-all flag above makes
            // them count as catching.
            if (!(flags & kMethodFlagNative) &&
                findExceptionHandler(m, static_cast<int32_t>(*n->codePosition()), record, &index)) {
              return true;
            }
          }
          if (n == f->savedNode) break;
        }
        // The frame's own node has been searched, so the next frame starts at its caller. With
        // nodes C, B, A from the inside out and frames saved at B and A, the first pass checks C
        // and B, the second only A.
        node = f->savedNode ? f->savedNode->previous() : nullptr;
        continue;
      default:
        break;
    }
    // Reached by the remaining kinds alone. Such a frame is passed over, and the node that was
    // current when it began is still left for the next method frame to search.
    node = f->savedNode;
  }
  return false;
}

void VmCore::writeCallStackNames(TextWriter& writer) {
  const MethodFrameServices& services = methodFrameServices();
  if (!services.methodOf || !services.methodName) return;
  for (CallFrame* f = callFrame_; f; f = f->previous) {
    if (!f->isMethod()) continue;
    MethodInfo* m = services.methodOf(f->methodEnv());
    if (!m) continue;
    writer.write(services.methodName(m));
    writer.write("\n");
  }
}

void VmCore::raiseException(ThrownValue* record) {
  // 1. The debugger, unless it has been told already.
  if (debugger_ && !record->hasFlag(ThrownValue::kDebuggerTold)) {
    // Marked before the debugger is asked, and unmarked if the exception is caught and such
    // reports are off, or if onException returns false. A later rethrow of the same record then
    // asks again.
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
    StringBuilder text(this);
    ScriptValue v = record->value();
    // An object is reported by its type and not converted to a string; any other value is written
    // as text.
    if (isObjectValue(v)) {
      text.write(valueObject(v)->traits());
    } else {
      text.write(valueToString(this, v));
    }
    text.write("\n");
    writeCallStackNames(text);
    telemetry_->sendTextMetric(".as.exception", text.text());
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

// Makes a fresh record with no flags set, so the debugger and telemetry see it as new. Use
// raiseException to pass on an existing record.
void VmCore::throwValue(ScriptValue value) { raiseException(ThrownValue::create(this, value)); }

namespace {

// UTF-8 copies of the message arguments (null stays null).
struct MessageArgs {
  MessageArgs(String* a1, String* a2, String* a3) {
    String* in[3] = {a1, a2, a3};
    for (int i = 0; i < 3; ++i) {
      // Built in place only for arguments that are present, which is why the destructor has to
      // destroy each copy by hand.
      if (in[i]) copies[i] = new (storage[i]) Utf8StringCopy(in[i]);
    }
  }
  ~MessageArgs() {
    for (Utf8StringCopy* c : copies) {
      if (c) c->~Utf8StringCopy();
    }
  }
  const char* arg(int i) const { return copies[i] ? copies[i]->c_str() : nullptr; }
  alignas(Utf8StringCopy) unsigned char storage[3][sizeof(Utf8StringCopy)];
  Utf8StringCopy* copies[3] = {nullptr, nullptr, nullptr};
};

}  // namespace

String* VmCore::buildErrorMessage(int32_t errorId, String* a1, String* a2, String* a3) {
  std::string text;
  {
    MessageArgs args(a1, a2, a3);
    // The pointers from arg die with args at the end of this block; text owns its bytes and
    // outlives them.
    text = errorMessageUtf8(errorId, args.arg(0), args.arg(1), args.arg(2));
  }
  return makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

namespace {

// The one place that turns an error into its thrown value.
[[noreturn]] void throwMadeError(VmCore* core, VmCore::ErrorMaker maker, ClassClosure* errorClass,
                                 int32_t classNumber, int32_t errorId, String* a1, String* a2, String* a3) {
  std::string message;
  {
    MessageArgs args(a1, a2, a3);
    message = core->errorMessageUtf8(errorId, args.arg(0), args.arg(1), args.arg(2));
  }
  // Checked before any error object is made, so a verify failure can end the process with its
  // message even when no maker is installed.
  if (classNumber == builtinClassIndex(BuiltinClass::VerifyError) && core->exitOnVerifyFailure())
    core->verifyFailedExit(message.c_str());
  if (maker) core->throwValue(maker(core, errorClass, classNumber, message.c_str(), errorId));
  // No error classes yet: the message itself is thrown.
  String* text = core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(message.data()),
                                          static_cast<int32_t>(message.size()));
  core->throwValue(stringToValue(text));
}

}  // namespace

void VmCore::throwErrorOfClass(ClassClosure* errorClass, int32_t errorId, String* a1, String* a2, String* a3) {
  // Class number -1 goes with an explicit class object; the builtin variant below passes a null
  // class and a real number instead.
  throwMadeError(this, errorMaker_, errorClass, -1, errorId, a1, a2, a3);
}

void VmCore::throwErrorOfBuiltinClass(int32_t classNumber, int32_t errorId, String* a1, String* a2, String* a3) {
  throwMadeError(this, errorMaker_, nullptr, classNumber, errorId, a1, a2, a3);
}

void VmCore::verifyFailedExit(const char* messageUtf8) {
  std::string line = std::string("VERIFY FAILED: ") + (messageUtf8 ? messageUtf8 : "") + "\n";
  console(line.c_str());
  std::fflush(stdout);
  // std::exit does not unwind the stack, so try frames are not restored and destructors of locals
  // do not run.
  std::exit(1);
}

}  // namespace qz
