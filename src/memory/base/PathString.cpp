/*
 * Stores a path under one leading 8-bit encoding and fills the other encodings when they are asked
 * for. Setters build the new buffer first, then drop all forms, then store one, so a stale cached
 * form never survives a change and the input may point into the object itself. Getters are const
 * but write the mutable caches, and the pointers they return last until the path changes. Joining
 * builds a fresh path that is then copied over the old one.
 */
#include "memory/base/PathString.h"

#include <cstring>

#include "memory/base/CStringUtil.h"
#include "memory/base/CodePages.h"
#include "memory/base/PryleString.h"
#include "memory/base/TextEncoding.h"
#include "memory/base/internal/EncodingAlloc.h"

namespace qz {

namespace {

// Stands for empty UTF-8 text; recognised by address, never written or freed.
char gSharedEmptyPath[1] = {0};

// Empty text takes no allocation, which is why dropForms has to compare addresses before
// releasing.
char* ownedUtf8Copy(const char* text) {
  if (!text || !*text) return gSharedEmptyPath;
  return copyCString(text);
}

}  // namespace

PathString::PathString() : utf8_(gSharedEmptyPath) {}

// The member initialisers have already set the pointers to null, so the dropForms inside the
// setter finds no stray values.
PathString::PathString(const char* utf8) { setUtf8(utf8); }

PathString::PathString(const PryleString& s) { setUtf8(s.text()); }

PathString::PathString(String* s) { setString(s); }

PathString::PathString(const PathString& other) { copyFrom(other); }

PathString& PathString::operator=(const PathString& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

PathString::~PathString() { dropForms(); }

// Leaves the object without text, even without its authoritative form; callers must store one
// right afterwards.
void PathString::dropForms() {
  strmem::release(native_);
  if (utf8_ != gSharedEmptyPath) strmem::release(utf8_);
  strmem::release(utf16_);
  native_ = nullptr;
  utf8_ = nullptr;
  utf16_ = nullptr;
}

void PathString::setString(String* s) {
  char* text = vmStringToCString(s);
  dropForms();
  // A null String skips the look at the text. An empty result is released and replaced by the
  // shared text.
  if (s && !*text) {
    strmem::release(text);
    text = gSharedEmptyPath;
  }
  utf8_ = text;
  utf8Authoritative_ = 1;
}

void PathString::setUtf8(const char* utf8) {
  // Copy first: the text may be one of our own forms.
  char* copy = ownedUtf8Copy(utf8);
  dropForms();
  utf8_ = copy;
  utf8Authoritative_ = 1;
}

void PathString::setUtf16(const char16_t* units) {
  char* text = utf16ToUtf8(units, ByteOrder::Native);
  dropForms();
  utf8_ = text ? text : gSharedEmptyPath;
  utf8Authoritative_ = 1;
}

void PathString::setAuthoritative(const char* text) {
  if (utf8Authoritative_) {
    setUtf8(text);
    return;
  }
  // Empty native text gets its own copy and not the shared one, because dropForms releases native_
  // without checking its address.
  char* copy = copyCString(text ? text : "");
  dropForms();
  native_ = copy;
  utf8Authoritative_ = 0;
}

void PathString::copyFrom(const PathString& source) {
  if (this == &source) return;
  char* native = copyCString(source.native_);
  char* utf8 = copyCString(source.utf8_);
  char16_t* utf16 = nullptr;
  if (source.utf16_) {
    // Counts the terminator: 3 units make 4, or 8 bytes.
    const size_t units = static_cast<size_t>(utf16Length(source.utf16_)) + 1;
    if (units * sizeof(char16_t) > 0x7FFFFFFFu) strmem::abortTooLarge();
    utf16 = static_cast<char16_t*>(strmem::allocZeroed(units * sizeof(char16_t)));
    std::memcpy(utf16, source.utf16_, units * sizeof(char16_t));
  }
  dropForms();
  native_ = native;
  utf8_ = utf8;
  utf16_ = utf16;
  utf8Authoritative_ = source.utf8Authoritative_;
}

const char* PathString::utf8() const {
  if (!utf8_ && !utf8Authoritative_) utf8_ = convertToUtf8(native_, kEncodingSystemNative, NativeCodePage::MacRoman);
  return utf8_;
}

const char* PathString::native() const {
  // Runs when UTF-8 is authoritative, since otherwise native_ is already set.
  if (!native_) native_ = systemEncodingCopy(utf8(), NativeCodePage::MacRoman);
  return native_;
}

const char16_t* PathString::utf16() const {
  // A native path is converted twice, first to UTF-8 and then to UTF-16, and both results stay
  // cached.
  if (!utf16_) utf16_ = utf8ToUtf16(utf8());
  return utf16_;
}

bool PathString::isEmpty() const {
  const char* text = authoritative();
  return !text || !*text;
}

// Compares bytes, so case and a trailing '/' count.
bool PathString::operator==(const PathString& other) const { return std::strcmp(utf8(), other.utf8()) == 0; }

PathString PathString::join(const PathString& a, const PathString& b, Form form) {
  PathString result;
  char* joined = form == Form::Utf8 ? concatCStrings(a.utf8(), b.utf8()) : concatCStrings(a.native(), b.native());
  result.dropForms();
  if (form == Form::Utf8) {
    result.utf8_ = joined;
    result.utf8Authoritative_ = 1;
  } else {
    result.native_ = joined;
    result.utf8Authoritative_ = 0;
  }
  return result;
}

// The joined text is complete before the assignment replaces this path, so other may be this path
// itself.
void PathString::append(const PathString& other) { *this = join(*this, other, authoritativeForm()); }

void PathString::prepend(const PathString& other) { *this = join(other, *this, authoritativeForm()); }

bool PathString::appendSeparator(int c) {
  if (c <= 0) return false;
  const char* text = utf8();
  const size_t n = std::strlen(text);
  // Compares as bytes, so a separator above 127 matches even where char is signed.
  if (n > 0 && static_cast<uint8_t>(text[n - 1]) == static_cast<uint8_t>(c)) return false;
  const char one[2] = {static_cast<char>(c), 0};
  append(PathString(one));
  return true;
}

void PathString::appendComponent(const PathString& component) {
  // An empty path takes the separator as well, so adding "x" to it gives "/x".
  appendSeparator('/');
  append(component);
}

void PathString::appendComponent(const char* utf8Component) {
  appendSeparator('/');
  append(PathString(utf8Component));
}

bool PathString::splitLast(PathString* out) {
  // 1. Out starts as a full copy.
  if (out && out != this) out->copyFrom(*this);
  // 2. An owned work copy of the authoritative form, searched for the last '/'.
  char* work = copyCString(authoritative() ? authoritative() : "");
  char* slash = const_cast<char*>(findLastChar(work, '/'));
  // 3. No slash: nothing to split.
  if (!slash) {
    strmem::release(work);
    return false;
  }
  // 4. Cut at the slash.
  if (out) out->setAuthoritative(slash + 1);
  *slash = 0;
  // Stores a copy, so work is still released here. "usr/lib/x" leaves "usr/lib" and "/x" leaves
  // empty text.
  setAuthoritative(work);
  strmem::release(work);
  return true;
}

}  // namespace qz
