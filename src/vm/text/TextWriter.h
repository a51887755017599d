#pragma once
// The VM's one formatting layer for diagnostic text: verbose output, error
// messages, stack traces, the console, and every String that native code
// builds piece by piece. Text leaves a writer as UTF-8.
//
// A writer talks to at most one sink: a collected stream when it has one,
// else a plain stream, else it drops everything silently.
#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// A non-collected sink of UTF-8 bytes (TextBuffer, files, test sinks).
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  /// Writes NUL-terminated `text`.
  virtual void writeText(const char* text) = 0;
  /// Writes `length` bytes of `bytes`.
  virtual void writeBytes(const char* bytes, size_t length) = 0;
};

/// A sink that lives in the collected heap (the core's console stream is
/// one). Subclasses trace their own references through trace().
class CollectedOutputStream : public FinalizableObject {
 public:
  virtual void writeText(const char* text) = 0;
  virtual void writeBytes(const char* bytes, size_t length) = 0;
};

/// Formatter over one output stream. Every operation returns the writer so
/// that calls chain: `w.write("x=").writeInt32(x).writeChar('\n')`.
///
/// Invariant: at most one of the two streams is set. A writer may itself lie
/// in the collected heap: the collected stream is then stored with the
/// pointer barrier.
class TextWriter {
 public:
  /// A writer with no stream: everything written is dropped.
  TextWriter() = default;
  /// A writer over a plain stream (may be null).
  explicit TextWriter(OutputStream* stream) : plain_(stream) {}
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Makes `stream` the sink and forgets the plain stream.
  void setCollectedStream(CollectedOutputStream* stream);
  /// Makes `stream` the sink when no collected stream is set.
  void setPlainStream(OutputStream* stream) { plain_ = stream; }
  CollectedOutputStream* collectedStream() const { return collected_; }
  OutputStream* plainStream() const { return plain_; }

  /// The core that owns this writer (StringBuilder, the console writer);
  /// needed for script objects. Writers without a core never print them.
  void setCore(VmCore* core) { core_ = core; }
  VmCore* core() const { return core_; }

  // ---- raw text -----------------------------------------------------------
  /// NUL-terminated C text (null writes nothing).
  TextWriter& write(const char* text);
  /// `length` bytes.
  TextWriter& write(const char* bytes, size_t length);
  /// One byte; 0 writes nothing.
  TextWriter& writeChar(char c);
  /// UTF-8 encoding of `codePoint`; 0 writes nothing.
  TextWriter& writeCodePoint(uint32_t codePoint);
  /// Each unit as a code point on its own: surrogate pairs are not joined.
  TextWriter& writeUtf16(const char16_t* units, size_t count);

  // ---- numbers ------------------------------------------------------------
  TextWriter& writeInt32(int32_t value);
  TextWriter& writeUint32(uint32_t value);
  TextWriter& writeInt64(int64_t value);
  TextWriter& writeUint64(uint64_t value);
  /// Low four bits as one upper-case digit.
  TextWriter& writeHexDigit(uint32_t value);
  /// Two upper-case digits.
  TextWriter& writeHexByte(uint8_t value);
  /// Four upper-case digits.
  TextWriter& writeHex16(uint16_t value);
  /// Sixteen upper-case digits.
  TextWriter& writeHex64(uint64_t value);
  /// Lower-case digits without leading zeros.
  TextWriter& writeHexLower(uint64_t value);
  /// ToString form of a double (shortest round trip, precision 15).
  TextWriter& writeDouble(double value);

  // ---- VM objects ---------------------------------------------------------
  /// "(null)" for null, else the string's text.
  TextWriter& write(const String* s);
  /// "null" for null, else its URI.
  TextWriter& write(const Namespace* ns);
  /// "null" for null, else "{" the members separated by "," "}".
  TextWriter& write(const NamespaceSet* set);
  /// The full form of the multiname.
  TextWriter& write(const Multiname& name);
  /// "*" for null, else the type's printed name.
  TextWriter& write(const Traits* traits);
  /// "null" for null, else the method's printed form.
  TextWriter& write(const MethodInfo* method);
  /// "null" for null, else the object's debug form.
  TextWriter& write(const ScriptObject* object);
  /// Diagnostic form of a value: strings in double quotes, null words
  /// "null", objects by their debug form, numbers in ToString form.
  TextWriter& writeValue(ScriptValue value);

  /// Copies `templateText`, replacing "%1" to "%3" with the arguments' text
  /// (nothing for a null argument). "%" and any other character write
  /// nothing; a final "%" ends the text.
  TextWriter& formatMessage(const char* templateText, const String* a1, const String* a2 = nullptr,
                            const String* a3 = nullptr);

 private:
  CollectedOutputStream* collected_ = nullptr;  ///< owned by whoever set it; barrier-stored
  OutputStream* plain_ = nullptr;               ///< owned by whoever set it
  VmCore* core_ = nullptr;                      ///< set by the writer's owner
};

}  // namespace qz
