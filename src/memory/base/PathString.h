#pragma once
// PathString: a file path (or other platform text) held in up to three
// forms: UTF-8, the system's native 8-bit encoding and UTF-16. One 8-bit
// form is authoritative and always present; the others are derived from it
// on first request and cached until the text changes. Paths join with '/'.
// Belongs to one thread at a time: the caches fill without locks.
#include <cstdint>

namespace qz {

class PryleString;
class String;

class PathString {
 public:
  /// Which 8-bit form a join concatenates (and which is authoritative).
  enum class Form : int32_t { Native = 0, Utf8 = 1 };

  /// Empty UTF-8 text.
  PathString();
  /// From UTF-8 text (null reads as empty).
  explicit PathString(const char* utf8);
  /// From the string's bytes as UTF-8 (a string without buffer reads as
  /// empty).
  explicit PathString(const PryleString& s);
  /// The UTF-8 form of a VM String.
  explicit PathString(String* s);
  PathString(const PathString& other);
  PathString& operator=(const PathString& other);
  ~PathString();

  void setString(String* s);
  /// Drops every form and keeps a copy of the UTF-8 text.
  void setUtf8(const char* utf8);
  /// Drops every form and keeps the UTF-8 form of the units.
  void setUtf16(const char16_t* units);
  /// Replaces the contents with text in the current authoritative form.
  void setAuthoritative(const char* text);
  void clear() { setUtf8(""); }
  /// Deep copy of every form and the authoritative flag.
  void copyFrom(const PathString& source);

  /// The UTF-8 form, derived from the native form once when needed.
  const char* utf8() const;
  /// The native form, derived from the UTF-8 form once when needed.
  const char* native() const;
  /// The UTF-16 form (from the UTF-8 form); may be null when the text has
  /// no units.
  const char16_t* utf16() const;
  Form authoritativeForm() const { return utf8Authoritative_ ? Form::Utf8 : Form::Native; }
  bool isEmpty() const;
  /// Equal UTF-8 forms.
  bool operator==(const PathString& other) const;

  /// A path whose only form is a's form followed by b's.
  static PathString join(const PathString& a, const PathString& b, Form form);
  void append(const PathString& other);
  void prepend(const PathString& other);
  /// Appends `c` unless the path already ends with it (an empty path
  /// always takes it). False when nothing was appended or c <= 0.
  bool appendSeparator(int c);
  /// '/' (unless already there), then the component.
  void appendComponent(const PathString& component);
  void appendComponent(const char* utf8Component);
  /// Splits at the last '/': this keeps the text before it and `out` (when
  /// given) receives the text after it. Without a slash answers false,
  /// leaves this unchanged and copies the whole text into `out`.
  bool splitLast(PathString* out);

 private:
  void dropForms();
  const char* authoritative() const { return utf8Authoritative_ ? utf8_ : native_; }

  mutable char* native_ = nullptr;     ///< Owned (runtimeAlloc) or null.
  mutable char* utf8_ = nullptr;       ///< Owned, the shared empty text, or null.
  mutable char16_t* utf16_ = nullptr;  ///< Owned (runtimeAlloc) or null.
  int32_t utf8Authoritative_ = 1;      ///< 1: utf8_ is authoritative; 0: native_.
};

}  // namespace qz
