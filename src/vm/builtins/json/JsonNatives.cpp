// The natives of JSON: the parser behind JSON.parse and the stringifier
// behind JSON.stringify.
//
// Both work on the String's own units (8-bit or 16-bit) rather than on a
// UTF-8 copy: no copy of the input is made, string values without escapes
// become substrings of the input, and unpaired surrogates survive a round
// trip (a UTF-8 copy would turn them into U+FFFD).
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "builtin/JSON.h"
#include "builtin_block.h"
#include "memory/gc/GC.h"
#include "memory/heap/PageHeap.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/json/JsonSupport.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/numbers/NumberParse.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

namespace {

// Output at or beyond 2^31 bytes cannot become a String.
constexpr size_t kMaxOutputBytes = size_t{1} << 31;

[[noreturn]] void jsonOutputLimitAbort(VmCore* core) {
  PageHeap* heap = core->gc() ? core->gc()->heap() : nullptr;
  if (heap) heap->abortTooLargeAllocation();
  abort();
}

// Short copies inline: most keys and values are a few units long.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// ---- output ---------------------------------------------------------------------------------

// The stringifier's text: a chain of pages of 8-bit units, copied once into
// the result. A unit above 0xFF takes a zero byte in the page and its place
// in a list of set-aside units; the result is 16-bit only when there is
// such a unit, and the copy into it widens the pages and gives each zero
// byte the next set-aside unit. (The text's own zeros, which only a gap
// can bring, are set aside as well; escapes keep them out of everything
// else.) Rejected: switching the pages to 16-bit units at the first unit
// above 0xFF. A text with a few such units is then written twice as wide,
// and every key and number after the first is widened unit by unit as it is
// written (a seventh of the work of a document with one per record).
// Writing units (not UTF-8) spares a decoding pass over the whole text at
// the end, and the pages spare the copies of a growing buffer. Pages double
// in size up to a limit, so a large text takes few allocations, and every
// write that fits the current page is a copy; writers that know how much
// they write at most reserve it and write into the page directly.
// How each unit below 0x100 stands inside a quoted string: as itself
// (length 1) or as its escape; entry 0x100 is the zero byte that stands for
// a set-aside unit. One entry is eight bytes, copied whole.
struct QuotedUnit {
  char text[7];
  uint8_t length;
};
constexpr size_t kSetAsideEntry = 0x100;
struct QuotedUnits {
  QuotedUnit units[kSetAsideEntry + 1] = {};
  constexpr QuotedUnits() {
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0x20; c < 0x100; ++c) units[c] = {{static_cast<char>(c)}, 1};
    units[kSetAsideEntry] = {{0}, 1};
    for (int c = 0; c < 0x20; ++c) units[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}, 6};
    units[8] = {{'\\', 'b'}, 2};
    units[9] = {{'\\', 't'}, 2};
    units[10] = {{'\\', 'n'}, 2};
    units[12] = {{'\\', 'f'}, 2};
    units[13] = {{'\\', 'r'}, 2};
    units[static_cast<int>('"')] = {{'\\', '"'}, 2};
    units[static_cast<int>('\\')] = {{'\\', '\\'}, 2};
  }
};
constexpr QuotedUnits kQuotedUnits;

class JsonOutput {
 public:
  explicit JsonOutput(VmCore* core) : core_(core) {}
  ~JsonOutput() { keep(&pages_); }
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  /// ASCII text.
  void ascii(std::string_view text) { bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  void ascii(char c) {
    if (cur_ == end_) newPage(1);
    *cur_++ = static_cast<uint8_t>(c);
  }
  /// 16-bit units of any value.
  void utf16(const char16_t* units, size_t n) {
    while (n > 0) {
      size_t k = std::min(n, kMaxPageBytes);
      uint8_t* to = reserve(k);
      char16_t any = 0;
      bool setAside = false;
      for (size_t i = 0; i < k; ++i) {
        const char16_t u = units[i];
        any |= u;
        setAside |= u == 0 || u > 0xFF;
        to[i] = static_cast<uint8_t>(u);
      }
      if (any >= 0x80) ascii_ = false;
      if (setAside) {
        for (size_t i = 0; i < k; ++i) {
          const char16_t u = units[i];
          if (u != 0 && u <= 0xFF) continue;
          to[i] = 0;
          setAside_.push_back(u);
          if (u) wide_ = true;
        }
      }
      cur_ = to + k;
      units += k;
      n -= k;
    }
  }

  /// Writes `units` as the inside of a quoted string: the quotation mark,
  /// the backslash and controls escaped (\b \t \n \f \r, others as \u
  /// with four lowercase digits), paired surrogates as they are and an
  /// unpaired one as its \u escape (it has no UTF-8 form).
  /// NOTE: one pass straight into the page, room for six bytes a unit
  /// reserved up front: text full of escapes and wide units (the common
  /// case for 16-bit strings) would otherwise pay a call per short run.
  void quotedUtf16(const char16_t* units, size_t n) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t i = 0;
    while (i < n) {
      const size_t end = i + std::min(n - i, kMaxPageBytes / 6);
      // Two bytes more: the last unit's entry is copied whole.
      uint8_t* to = reserve(6 * (end - i) + 2);
      // The run's set-aside units go straight into the list, grown up
      // front by a unit more than the run has (each unit is written there,
      // and kept only when set aside).
      const size_t asideAt = setAside_.size();
      setAside_.resize(asideAt + (end - i) + 1);
      char16_t* aside = setAside_.data() + asideAt;
      uint32_t any = 0;
      for (; i < end; ++i) {
        const char16_t u = units[i];
        if (static_cast<uint32_t>(u) - 0xD800u <= 0x7FFu) {
          const bool paired = u <= 0xDBFF ? (i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                                          : (i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF);
          if (!paired) {
            const uint8_t e[6] = {'\\', 'u', static_cast<uint8_t>(kHex[u >> 12]), static_cast<uint8_t>(kHex[(u >> 8) & 15]),
                                  static_cast<uint8_t>(kHex[(u >> 4) & 15]), static_cast<uint8_t>(kHex[u & 15])};
            std::memcpy(to, e, 6);
            to += 6;
            continue;
          }
        }
        // NOTE: no test of whether the unit is escaped or set aside: those
        // branches mispredicted wherever escapes, plain and wide units mix.
        // Only ASCII units are escaped, so `any` takes every unit.
        const bool setAside = u >= 0x100;
        const QuotedUnit& q = kQuotedUnits.units[setAside ? kSetAsideEntry : u];
        std::memcpy(to, q.text, sizeof(QuotedUnit));
        to += q.length;
        *aside = u;
        aside += setAside;
        any |= u;
      }
      const auto asideCount = static_cast<size_t>(aside - (setAside_.data() + asideAt));
      setAside_.resize(asideAt + asideCount);
      if (asideCount) wide_ = true;
      if (any >= 0x80) ascii_ = false;
      cur_ = to;
    }
  }

  /// Room for `n` units (up to a page) written straight into the page from
  /// the pointer answered; `commit` then tells where the writing ended. No
  /// other write may come between.
  uint8_t* reserve(size_t n) {
    if (static_cast<size_t>(end_ - cur_) < n) newPage(n);
    return cur_;
  }
  void commit(uint8_t* end) { cur_ = end; }
  /// Marks units written through reserve as not all ASCII.
  void notAscii() { ascii_ = false; }

  /// The text as a String.
  String* finish() {
    const size_t n = position(cur_);
    if (n * (wide_ ? 2 : 1) >= kMaxOutputBytes) jsonOutputLimitAbort(core_);
    String* s = String::create(core_->gc(), nullptr, static_cast<int32_t>(n),
                               wide_ ? StringWidth::Bits16 : StringWidth::Bits8, ascii_);
    auto* to = static_cast<uint8_t*>(const_cast<void*>(s->unitsPtr()));
    auto* wideTo = reinterpret_cast<char16_t*>(to);
    const char16_t* aside = setAside_.data();
    const char16_t* asideEnd = aside + setAside_.size();
    for (size_t p = 0; p < pages_.size(); ++p) {
      const Page& page = pages_[p];
      const size_t used = p + 1 == pages_.size() ? static_cast<size_t>(cur_ - page.bytes.get()) : page.used;
      const uint8_t* from = page.bytes.get();
      if (!wide_) {
        // Zero bytes are the text's own zeros.
        std::memcpy(to, from, used);
        to += used;
        continue;
      }
      // Widened sixteen bytes at a time; each zero byte then takes the next
      // set-aside unit. (Every zero byte has its unit; the test only guards
      // the list.)
      // NOTE: the zeros are patched after the widening, not found first:
      // set-aside units stand every few bytes in text full of them, too
      // often for a run to be worth a search.
      const uint8_t* end = from + used;
      auto nextAside = [&]() -> char16_t { return aside < asideEnd ? *aside++ : 0; };
#if defined(__SSE2__)
      const __m128i zeroBytes = _mm_setzero_si128();
      for (; end - from >= 16; from += 16, wideTo += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zeroBytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wideTo), _mm_unpacklo_epi8(v, zeroBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wideTo + 8), _mm_unpackhi_epi8(v, zeroBytes));
        for (; zeros; zeros &= zeros - 1) wideTo[__builtin_ctz(zeros)] = nextAside();
      }
#endif
      for (; from < end; ++from) *wideTo++ = *from ? *from : nextAside();
    }
    return s;
  }

 private:
  static constexpr size_t kFirstPageBytes = 4096;
  static constexpr size_t kMaxPageBytes = size_t{1} << 20;

  struct Page {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
    size_t used;  ///< bytes written, once the page is not the last
  };

  // Full-size pages of earlier texts, kept for the next one on this thread:
  // freed, a large text's pages go back to the system and the next text
  // faults every one of them in again. Bounded, so that one large text does
  // not hold its size for good.
  static constexpr size_t kSparePages = 16;
  static std::vector<std::unique_ptr<uint8_t[]>>& spares() {
    thread_local std::vector<std::unique_ptr<uint8_t[]>> pages;
    return pages;
  }
  static void keep(std::vector<Page>* pages) {
    std::vector<std::unique_ptr<uint8_t[]>>& kept = spares();
    for (Page& page : *pages) {
      if (page.size == kMaxPageBytes && kept.size() < kSparePages) kept.push_back(std::move(page.bytes));
    }
    pages->clear();
  }

  /// The unit index of a pointer into the last page.
  size_t position(const uint8_t* p) const {
    return pages_.empty() ? 0 : fullBytes_ + static_cast<size_t>(p - pages_.back().bytes.get());
  }

  void bytes(const uint8_t* units, size_t n) {
    if (static_cast<size_t>(end_ - cur_) >= n) {
      copyBytes(cur_, units, n);
      cur_ += n;
      return;
    }
    while (static_cast<size_t>(end_ - cur_) < n) {
      // Fill the page, then go on in the next.
      const size_t k = static_cast<size_t>(end_ - cur_);
      if (k) std::memcpy(cur_, units, k);
      cur_ += k;
      units += k;
      n -= k;
      newPage(std::min(n, kMaxPageBytes));
    }
    std::memcpy(cur_, units, n);
    cur_ += n;
  }

  // A page with room for at least `n` bytes (at most a full page's).
  void newPage(size_t n) {
    size_t size = pages_.empty() ? kFirstPageBytes : std::min(pages_.back().size * 2, kMaxPageBytes);
    if (size < n) size = kMaxPageBytes;
    // The fast paths fill the current page unchecked.
    const size_t limit = wide_ ? kMaxOutputBytes / 2 : kMaxOutputBytes;
    if (position(cur_) + size >= limit) jsonOutputLimitAbort(core_);
    if (!pages_.empty()) {
      pages_.back().used = static_cast<size_t>(cur_ - pages_.back().bytes.get());
      fullBytes_ += pages_.back().used;
    }
    std::vector<std::unique_ptr<uint8_t[]>>& kept = spares();
    if (size == kMaxPageBytes && !kept.empty()) {
      pages_.push_back({std::move(kept.back()), size, 0});
      kept.pop_back();
    } else {
      pages_.push_back({std::unique_ptr<uint8_t[]>(new uint8_t[size]), size, 0});
    }
    cur_ = pages_.back().bytes.get();
    end_ = cur_ + size;
  }

  VmCore* core_;
  std::vector<Page> pages_;
  std::vector<char16_t> setAside_;  ///< the units of the pages' zero bytes, in order
  size_t fullBytes_ = 0;    ///< bytes written into every page before the last
  uint8_t* cur_ = nullptr;  ///< free space of the last page
  uint8_t* end_ = nullptr;
  bool wide_ = false;  ///< a unit above 0xFF was set aside
  bool ascii_ = true;
};

// ---- parser ---------------------------------------------------------------------------------

enum Token : int {
  kEnd = 0,
  kStringToken = '"',
  kComma = ',',
  kColon = ':',
  kOpenBracket = '[',
  kCloseBracket = ']',
  kOpenBrace = '{',
  kCloseBrace = '}',
  kNumberToken = '0',
  kFalseToken = 'f',
  kNullToken = 'n',
  kTrueToken = 't',
};

int hexValue(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// The values of the arrays and objects the parser has open, and the strings
// it keeps between tokens (shared values, the keys of the last objects).
// Each word holds a counted reference (so nothing here waits in the
// zero-count table), and the whole is an exact root, traced as the marking
// starts and finishes; none of it lies on the machine stack, whose every
// word each reap of the zero-count table looks up. A parse that fails
// releases what is left.
class JsonValueStack final : public CollectorRoot {
 public:
  JsonValueStack(VmCore* core, size_t heldStrings)
      : CollectorRoot(core->gc(), Kind::Exact), core_(core), heldCount_(heldStrings) {
    held_ = static_cast<String**>(std::calloc(heldStrings, sizeof(String*)));
    if (!held_) jsonOutputLimitAbort(core_);
  }
  ~JsonValueStack() override {
    unregister();
    releaseTo(0);
    std::free(base_);
    for (size_t i = 0; i < heldCount_; ++i) release(held_[i]);
    std::free(held_);
  }
  JsonValueStack(const JsonValueStack&) = delete;
  JsonValueStack& operator=(const JsonValueStack&) = delete;

  size_t count() const { return static_cast<size_t>(top_ - base_); }
  const ScriptValue* at(size_t i) const { return base_ + i; }

  void push(ScriptValue v) {
    if (top_ == end_) grow();
    if (isCountedValue(v)) retain(valuePointer(v));
    *top_++ = v;
  }
  /// Forgets the words from `n` on: their references have moved elsewhere.
  void dropTo(size_t n) { top_ = base_ + n; }
  /// Releases the words from `n` on.
  void releaseTo(size_t n) {
    ScriptValue* keep = base_ + n;
    while (top_ > keep) clearValueField(--top_);
  }

  String* held(size_t i) const { return held_[i]; }
  void hold(size_t i, String* s) {
    retain(s);
    String* old = held_[i];
    held_[i] = s;
    release(old);
  }

  bool trace(GC* gc, size_t) override {
    for (const ScriptValue* p = base_; p < top_; ++p) {
      // Tags 1, 2, 3, 4 and 7 carry an object.
      ScriptValue v = *p;
      if (v >= 8 && ((0x9Eu >> (v & 7)) & 1)) gc->shadeObject(valuePointer(v));
    }
    for (size_t i = 0; i < heldCount_; ++i) {
      if (held_[i]) gc->shadeObject(held_[i]);
    }
    return false;
  }

 private:
  static void retain(void* p) {
    uintptr_t word = reinterpret_cast<uintptr_t>(p);
    retainCountedRef(&word);
  }
  static void release(void* p) {
    uintptr_t word = reinterpret_cast<uintptr_t>(p);
    if (word) releaseCountedRef(&word);
  }

  __attribute__((noinline)) void grow() {
    size_t used = count();
    size_t room = used ? used * 2 : 256;
    auto* p = static_cast<ScriptValue*>(std::realloc(base_, room * sizeof(ScriptValue)));
    if (!p) jsonOutputLimitAbort(core_);
    base_ = p;
    top_ = p + used;
    end_ = p + room;
  }

  VmCore* core_;
  ScriptValue* base_ = nullptr;
  ScriptValue* top_ = nullptr;
  ScriptValue* end_ = nullptr;
  String** held_ = nullptr;
  size_t heldCount_;
};

template <class Unit>
class JsonParser {
 public:
  JsonParser(MethodEnv* env, String* text, const Unit* units, int32_t length)
      : env_(env), core_(env->core()), top_(env->toplevel()), stack_(core_, kHeldStrings), text_(text), units_(units),
        length_(length) {
    arrayClass_ = top_->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ClassClosure* objectClass = top_->builtinClass(builtinClassIndex(BuiltinClass::Object));
    objectTable_ = objectClass->instanceTable();
    objectPrototype_ = objectClass->prototype();
  }

  ScriptValue parse() {
    ScriptValue value = parseValue(nextToken());
    if (nextToken() != kEnd) fail();
    return value;
  }

 private:
  /// An interned key, whether it names an array index, and whether its
  /// units stand in a text as they are (no quotation mark, backslash or
  /// control), so that the text can be compared with it directly.
  struct KnownKey {
    String* key;
    bool isIndex;
    bool plain;
  };

  [[noreturn]] void fail() { throwError(top_, ErrorId::JsonInvalidInput); }

  int nextToken() {
    int32_t pos = pos_;
    uint32_t c;
    for (;; ++pos) {
      if (pos >= length_) {
        pos_ = pos;
        return kEnd;
      }
      c = units_[pos];
      if (c > ' ' || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) break;
    }
    pos_ = pos;
    switch (c) {
      case '"':
        ++pos_;
        scanString();
        return kStringToken;
      case ',':
      case ':':
      case '[':
      case ']':
      case '{':
      case '}':
        ++pos_;
        return static_cast<int>(c);
      case 't':
        return scanWord("true", kTrueToken);
      case 'f':
        return scanWord("false", kFalseToken);
      case 'n':
        return scanWord("null", kNullToken);
      default:
        if (c == '-' || c == '.' || isDigit(c)) {
          scanNumber();
          return kNumberToken;
        }
        fail();
    }
  }

  // The letters must all be there; what follows them is the next token's business.
  int scanWord(const char* word, int token) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(length_ - pos_) < n) fail();
    for (size_t i = 0; i < n; ++i) {
      if (units_[pos_ + static_cast<int32_t>(i)] != static_cast<Unit>(word[i])) fail();
    }
    pos_ += static_cast<int32_t>(n);
    return token;
  }

  // The first unit at or after `p` that ends a plain run of a string: the
  // quotation mark, the backslash or a control; `end` when there is none.
  // Sixteen bytes at a time where the machine has the vector compares.
  static const Unit* plainRunEnd(const Unit* p, const Unit* end) {
#if defined(__SSE2__)
    if constexpr (sizeof(Unit) == 1) {
      const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), controls = _mm_set1_epi8(0x1F);
      while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                    _mm_cmpeq_epi8(_mm_subs_epu8(v, controls), _mm_setzero_si128()));
        if (int bits = _mm_movemask_epi8(stop)) return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 16;
      }
    } else {
      const __m128i quote = _mm_set1_epi16('"'), backslash = _mm_set1_epi16('\\'), controls = _mm_set1_epi16(0x1F);
      while (end - p >= 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)),
                                    _mm_cmpeq_epi16(_mm_subs_epu16(v, controls), _mm_setzero_si128()));
        if (int bits = _mm_movemask_epi8(stop)) return p + __builtin_ctz(static_cast<unsigned>(bits)) / 2;
        p += 8;
      }
    }
#endif
    while (p < end) {
      uint32_t c = *p;
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p;
    }
    return p;
  }

  // Leaves the token in stringStart_/stringEnd_ (no escapes) or in escaped_.
  void scanString() {
    const int32_t start = pos_;
    const int32_t end = static_cast<int32_t>(plainRunEnd(units_ + start, units_ + length_) - units_);
    if (end < length_ && units_[end] == '"') {
      hasEscapes_ = false;
      stringStart_ = start;
      stringEnd_ = end;
      pos_ = end + 1;
      return;
    }
    scanStringWithEscapes(start);
  }

  // The rest of scanString, for a string with escapes (or none that ends):
  // out of line, so that the token loop stays small. The value is built in
  // escaped_, grown only when a run would not fit, written through a plain
  // pointer (a string's appends cost more than the copying itself).
  __attribute__((noinline)) void scanStringWithEscapes(int32_t start) {
    // The unit each single-letter escape stands for; 0: not an escape.
    static constexpr auto kEscapeUnits = [] {
      std::array<char16_t, 128> t{};
      t['"'] = u'"';
      t['/'] = u'/';
      t['\\'] = u'\\';
      t['b'] = u'\b';
      t['f'] = u'\f';
      t['n'] = u'\n';
      t['r'] = u'\r';
      t['t'] = u'\t';
      return t;
    }();
    const Unit* p = units_ + start;
    const Unit* const end = units_ + length_;
    size_t used = 0;
    hasEscapes_ = false;
    escapedUnion_ = 0;
    for (;;) {
      const Unit* stop = plainRunEnd(p, end);
      if (stop >= end) fail();
      const uint32_t c = *stop;
      if (c == '"') {
        if (hasEscapes_) used = appendRun(used, p, stop);
        p = stop;
        break;
      }
      if (c < 0x20) fail();
      // An escape: keep the run before it, then the escaped unit.
      used = appendRun(used, p, stop);
      hasEscapes_ = true;
      if (end - stop < 2) fail();
      const uint32_t e = stop[1];
      if (e < 128 && kEscapeUnits[e]) {
        escaped_[used++] = kEscapeUnits[e];  // below 0x80, as the union knows from the run
        p = stop + 2;
      } else if (e == 'u') {
        if (end - stop < 6) fail();
        uint32_t unit = 0;
        for (int i = 2; i < 6; ++i) {
          int h = hexValue(stop[i]);
          if (h < 0) fail();
          unit = unit * 16 + static_cast<uint32_t>(h);
        }
        escaped_[used++] = static_cast<char16_t>(unit);
        escapedUnion_ |= unit;
        p = stop + 6;
      } else {
        fail();
      }
    }
    escapedLength_ = static_cast<int32_t>(used);
    stringStart_ = hasEscapes_ ? static_cast<int32_t>(p - units_) : start;
    stringEnd_ = static_cast<int32_t>(p - units_);
    pos_ = stringEnd_ + 1;  // past the closing quote
  }

  // Appends the units [from, to) to escaped_ after `used` units, with room
  // for one more unit after them; gives the new count.
  size_t appendRun(size_t used, const Unit* from, const Unit* to) {
    const size_t n = static_cast<size_t>(to - from);
    if (used + n + 1 > escaped_.size()) escaped_.resize(std::max(2 * escaped_.size(), used + n + 64));
    char16_t* out = escaped_.data() + used;
    uint32_t any = 0;
    for (size_t i = 0; i < n; ++i) {
      out[i] = from[i];
      any |= from[i];
    }
    escapedUnion_ |= any;
    return used + n;
  }

  // NOTE: short values repeat in most documents (names, kinds, tags): they
  // are shared, as keys are, through a small cache in front of the intern
  // table, which spares a String (and its sweep) per value. Longer values
  // without escapes are substrings of the text.
  String* stringValue() {
    if (hasEscapes_) {
      const char16_t* units = escaped_.data();
      int32_t n = escapedLength_;
      if (n <= kSharedValueLength) return sharedValue(units, n);
      // The width the general conversion would find, known from the union
      // of the units, without its scan.
      if (escapedUnion_ > 0xFF) return String::create(core_->gc(), units, n, StringWidth::Bits16, false);
      String* narrow = String::create(core_->gc(), nullptr, n, StringWidth::Bits8, escapedUnion_ < 0x80);
      auto* to = static_cast<uint8_t*>(const_cast<void*>(narrow->unitsPtr()));
      for (int32_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(units[i]);
      return narrow;
    }
    int32_t n = stringEnd_ - stringStart_;
    if (n <= kSharedValueLength) return sharedValue(units_ + stringStart_, n);
    return text_->substring(stringStart_, stringEnd_);
  }

  template <class U>
  String* sharedValue(const U* units, int32_t n) {
    uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u;
    if (n > 0) h ^= (static_cast<uint32_t>(units[0]) << 7) ^ (static_cast<uint32_t>(units[n - 1]) << 15) ^
                    static_cast<uint32_t>(units[n / 2]) * 0x85EBCA6Bu;
    const size_t slot = (h ^ (h >> 13)) & (kSharedValueSlots - 1);
    String* cached = stack_.held(slot);
    if (cached && sameUnits(cached, units, n)) return cached;
    String* s;
    if constexpr (sizeof(U) == 1) {
      s = core_->internLatin1Chars(reinterpret_cast<const char*>(units), n);
    } else {
      s = core_->internUtf16Chars(units, n);
    }
    stack_.hold(slot, s);
    return s;
  }

  template <class U>
  static bool sameUnits(String* s, const U* units, int32_t n) {
    if (s->length() != n) return false;
    if (s->is16Bit()) {
      const char16_t* a = s->units16();
      if constexpr (sizeof(U) == 2) return std::memcmp(a, units, size_t(n) * 2) == 0;
      for (int32_t i = 0; i < n; ++i) {
        if (a[i] != units[i]) return false;
      }
      return true;
    }
    const uint8_t* a = s->units8();
    if constexpr (sizeof(U) == 1) return std::memcmp(a, units, size_t(n)) == 0;
    for (int32_t i = 0; i < n; ++i) {
      if (a[i] != units[i]) return false;
    }
    return true;
  }

  String* keyString() {
    if (hasEscapes_) return core_->internUtf16Chars(escaped_.data(), escapedLength_);
    const Unit* start = units_ + stringStart_;
    int32_t n = stringEnd_ - stringStart_;
    if constexpr (sizeof(Unit) == 1) {
      return core_->internLatin1Chars(reinterpret_cast<const char*>(start), n);
    } else {
      return core_->internUtf16Chars(start, n);
    }
  }

  // NOTE: the digits are summed while they are scanned (at most 19 of them
  // fit the sum), so the short forms below need no second pass.
  void scanNumber() {
    const Unit* p = units_ + pos_;
    const Unit* end = units_ + length_;
    numberStart_ = pos_;
    numberNegative_ = *p == '-';
    if (numberNegative_) ++p;
    uint64_t sum = 0;
    const Unit* first = p;
    while (p < end && isDigit(*p)) sum = sum * 10 + static_cast<uint64_t>(*p++ - '0');
    if (p == first) fail();
    numberDigits_ = static_cast<int32_t>(p - first);
    numberFraction_ = 0;
    numberExponent_ = false;
    numberPower_ = 0;
    if (p < end && *p == '.') {
      const Unit* fraction = ++p;
      while (p < end && isDigit(*p)) sum = sum * 10 + static_cast<uint64_t>(*p++ - '0');
      if (p == fraction) fail();
      numberFraction_ = static_cast<int32_t>(p - fraction);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      numberExponent_ = true;
      ++p;
      bool negative = false;
      if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
      const Unit* exponent = p;
      int32_t power = 0;
      while (p < end && isDigit(*p)) {
        if (power < 100000) power = power * 10 + static_cast<int32_t>(*p - '0');
        ++p;
      }
      if (p == exponent) fail();
      numberPower_ = negative ? -power : power;
    }
    numberSum_ = sum;
    numberEnd_ = pos_ = static_cast<int32_t>(p - units_);
  }

  ScriptValue numberValue() {
    const bool negative = numberNegative_;
    // Short integers (the common case) need no general conversion.
    if (!numberExponent_ && numberFraction_ == 0 && numberDigits_ <= 9) {
      int32_t v = static_cast<int32_t>(numberSum_);
      if (!(negative && v == 0)) return intToValue(negative ? -v : v);
    }
    // At most 15 digits and a power of ten up to 10^22 either way: both are
    // exact doubles, so their product or quotient is the correctly rounded
    // value the general conversion gives.
    if (numberDigits_ + numberFraction_ <= 15) {
      static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      const int32_t power = numberPower_ - numberFraction_;
      if (power >= -22 && power <= 22) {
        double d = static_cast<double>(numberSum_);
        d = power < 0 ? d / kPowers[-power] : d * kPowers[power];
        return doubleToValue(core_, negative ? -d : d);
      }
    }
    return readNumber();
  }

  // Any other number: the token is a strict decimal, for which the library's
  // correctly rounded reader gives the value the VM's conversion gives,
  // without its copy, second pass and behaviour-flag lookup.
  ScriptValue readNumber() {
    const Unit* p = units_ + numberStart_;
    int32_t n = numberEnd_ - numberStart_;
    double d = 0;
    std::from_chars_result read;
    if constexpr (sizeof(Unit) == 1) {
      const char* chars = reinterpret_cast<const char*>(p);
      read = std::from_chars(chars, chars + n, d);
    } else {
      char buffer[64];
      if (n >= static_cast<int32_t>(sizeof buffer)) return convertedNumber();
      for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(p[i]);
      read = std::from_chars(buffer, buffer + n, d);
    }
    // Out of range (the value is then left alone): the general conversion
    // gives the infinity or zero.
    if (read.ec != std::errc()) return convertedNumber();
    return doubleToValue(core_, d);
  }

  // Any other number, by the general conversion of its text.
  __attribute__((noinline)) ScriptValue convertedNumber() {
    const Unit* p = units_ + numberStart_;
    int32_t n = numberEnd_ - numberStart_;
    char buffer[64];
    std::string long_text;
    const char* chars = buffer;
    if (n < static_cast<int32_t>(sizeof buffer)) {
      for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(p[i]);
    } else {
      long_text.assign(p, p + n);
      chars = long_text.data();
    }
    double d = stringToNumber(chars, static_cast<size_t>(n), core_->currentBehaviorFlags());
    return doubleToValue(core_, d);
  }

  // The value at the next token. A string or a number right at the
  // position, the common case, is read without the token's round trip.
  ScriptValue parseNextValue() {
    if (pos_ < length_) {
      uint32_t c = units_[pos_];
      if (c == '"') {
        ++pos_;
        scanString();
        return stringToValue(stringValue());
      }
      if (isDigit(c) || c == '-') {
        scanNumber();
        return numberValue();
      }
    }
    return parseValue(nextToken());
  }

  ScriptValue parseValue(int token) {
    switch (token) {
      case kStringToken:
        return stringToValue(stringValue());
      case kNumberToken:
        return numberValue();
      case kTrueToken:
        return kTrueValue;
      case kFalseToken:
        return kFalseValue;
      case kNullToken:
        return kNullObjectValue;
      case kOpenBracket:
        core_->checkStackLimit(env_);
        return parseArray();
      case kOpenBrace:
        core_->checkStackLimit(env_);
        return parseObject();
      default:
        fail();
    }
  }

  // NOTE: an array or object is made once its closing bracket is read,
  // from the values gathered on the parse's stack: one allocation of the
  // right size (a table with room at four-fifths load), filled by moving the
  // words in, with no growth, no per-value barrier and no second count.
  ScriptValue parseArray() {
    const size_t base = stack_.count();
    ArrayObject* array = nullptr;  // a long one, made early (see moveIntoArray)
    int token = nextToken();
    if (token != kCloseBracket) {
      ScriptValue value = parseValue(token);
      for (;;) {
        stack_.push(value);
        if (stack_.count() - base >= kLongRun) array = moveIntoArray(array, base);
        token = punctuationOr(',');
        if (token == kCloseBracket) break;
        if (token != kComma) fail();
        value = parseNextValue();
      }
    }
    if (!array) {
      array = ArrayObject::createAdopting(arrayClass_->instanceTable(), arrayClass_->prototype(), stack_.at(base),
                                          static_cast<uint32_t>(stack_.count() - base));
      stack_.dropTo(base);
      return objectToValue(array);
    }
    moveIntoArray(array, base);
    stack_.releaseTo(base);
    return objectToValue(array);
  }

  // NOTE: the collector traces the whole stack each time it marks its
  // roots, so the members of a long array or a wide object do not all wait
  // there: once kLongRun of them wait, the array or object is made with
  // them and held at `base`, and each later run is stored into it.
  __attribute__((noinline)) ArrayObject* moveIntoArray(ArrayObject* array, size_t base) {
    if (!array) {
      array = ArrayObject::createAdopting(arrayClass_->instanceTable(), arrayClass_->prototype(), stack_.at(base),
                                          static_cast<uint32_t>(stack_.count() - base));
      stack_.dropTo(base);
      stack_.push(objectToValue(array));
      return array;
    }
    const size_t n = stack_.count() - base - 1;
    if (n && array->pushAdopted(stack_.at(base + 1), static_cast<uint32_t>(n))) {
      stack_.dropTo(base + 1);
      return array;
    }
    if (n) array->push(stack_.at(base + 1), static_cast<int32_t>(n));
    stack_.releaseTo(base + 1);
    return array;
  }

  __attribute__((noinline)) ScriptObject* moveIntoObject(ScriptObject* object, size_t base) {
    if (!object) {
      object = ScriptObject::create(objectTable_, objectPrototype_, static_cast<int32_t>(pairsHolding(kLongRun)));
      storePairs(object, base);
      stack_.push(objectToValue(object));
      return object;
    }
    storePairs(object, base + 1);
    return object;
  }

  // Stores the pairs waiting from `from` on into `object` through its own
  // operations, in the order of the text, and releases them.
  void storePairs(ScriptObject* object, size_t from) {
    ValueHashTable* table = object->dynamicTable();
    for (size_t at = from; at < stack_.count(); at += 2) {
      const ScriptValue* pair = stack_.at(at);
      uint32_t index;
      // Keys naming array indexes are integer keys, filed by the object.
      if (valueString(pair[0])->toArrayIndex(&index)) {
        object->setByIndex(index, pair[1]);
      } else {
        table->add(pair[0], pair[1], top_);
      }
    }
    stack_.releaseTo(from);
  }

  // NOTE: the objects of a document tend to repeat their keys at each
  // depth (records of an array): each key is first compared with the key at
  // the same position in the last object at that depth, which spares the
  // intern table's hashing and lookup. The pairs wait on the stack, key then
  // value.
  ScriptValue parseObject() {
    uint32_t depth = depth_++;
    const size_t base = stack_.count();
    ScriptObject* object = nullptr;  // a wide one, made early (see moveIntoArray)
    uint32_t members = 0;
    bool indexKeys = false;
    for (;;) {
      KnownKey key;
      if (!takeKnownKey(depth, members, &key)) {
        int token = nextToken();
        if (token == kCloseBrace && members == 0) break;
        if (token != kStringToken) fail();
        key = memberKey(depth, members);
      }
      indexKeys |= key.isIndex;
      if (punctuationOr(':') != kColon) fail();
      stack_.push(stringToValue(key.key));
      ScriptValue value = parseNextValue();
      stack_.push(value);
      ++members;
      if (stack_.count() - base >= 2 * kLongRun) object = moveIntoObject(object, base);
      int token = punctuationOr(',');
      if (token == kCloseBrace) break;
      if (token != kComma) fail();
    }
    --depth_;
    if (object) {
      moveIntoObject(object, base);
      stack_.releaseTo(base);
      return objectToValue(object);
    }
    int32_t capacity = members ? static_cast<int32_t>(pairsHolding(members)) : 0;
    object = ScriptObject::create(objectTable_, objectPrototype_, capacity);
    if (members == 0) return objectToValue(object);
    if (indexKeys) {
      storePairs(object, base);
    } else {
      object->dynamicTable()->adoptPairs(stack_.at(base), members);
      stack_.dropTo(base);
    }
    return objectToValue(object);
  }

  // Pairs (a power of two) that hold `members` at four-fifths load.
  static uint32_t pairsHolding(uint32_t members) {
    uint32_t pairs = 2;
    while (5 * members > 4 * pairs) pairs <<= 1;
    return pairs;
  }

  // The current string token as the interned key of member `member` at `depth`.
  KnownKey memberKey(uint32_t depth, uint32_t member) {
    const bool cached = depth < kShapeDepths && member < kShapeMembers;
    if (cached && !hasEscapes_) {
      KnownKey known = lastKey(depth, member);
      if (known.key && sameUnits(known.key, units_ + stringStart_, stringEnd_ - stringStart_)) return known;
    }
    KnownKey key{keyString(), false, false};
    uint32_t index;
    key.isIndex = key.key->toArrayIndex(&index);
    key.plain = !hasEscapes_;
    if (cached) {
      stack_.hold(kSharedValueSlots + depth * kShapeMembers + member, key.key);
      lastKeyFlags_[depth][member] = static_cast<uint8_t>((key.isIndex ? kIndexKey : 0) | (key.plain ? kPlainKey : 0));
    }
    return key;
  }

  KnownKey lastKey(uint32_t depth, uint32_t member) const {
    uint8_t flags = lastKeyFlags_[depth][member];
    return {stack_.held(kSharedValueSlots + depth * kShapeMembers + member), (flags & kIndexKey) != 0,
            (flags & kPlainKey) != 0};
  }

  // The key of member `member` at `depth` when the text holds the same
  // plain key as the last object there, quotes included: the token is then
  // taken without scanning for its end.
  bool takeKnownKey(uint32_t depth, uint32_t member, KnownKey* out) {
    if (depth >= kShapeDepths || member >= kShapeMembers) return false;
    if (!(lastKeyFlags_[depth][member] & kPlainKey)) return false;
    int32_t p = pos_;
    if (p >= length_ || units_[p] != '"') return false;
    KnownKey known = lastKey(depth, member);
    int32_t n = known.key->length();
    if (length_ - p - 2 < n || units_[p + 1 + n] != '"' || !sameUnits(known.key, units_ + p + 1, n)) return false;
    pos_ = p + n + 2;
    *out = known;
    return true;
  }

  // The punctuation `c` when it comes next without white space, else the
  // next token.
  int punctuationOr(uint32_t c) {
    if (pos_ < length_ && units_[pos_] == c) {
      ++pos_;
      return static_cast<int>(c);
    }
    return nextToken();
  }

  static constexpr uint32_t kShapeDepths = 16;
  static constexpr size_t kLongRun = 1024;

  MethodEnv* env_;
  VmCore* core_;
  Toplevel* top_;
  ClassClosure* arrayClass_ = nullptr;
  DispatchTable* objectTable_ = nullptr;
  ScriptObject* objectPrototype_ = nullptr;
  uint32_t depth_ = 0;
  JsonValueStack stack_;
  String* text_;
  const Unit* units_;
  int32_t length_;
  int32_t pos_ = 0;
  // The current string token.
  bool hasEscapes_ = false;
  int32_t stringStart_ = 0;
  int32_t stringEnd_ = 0;
  std::vector<char16_t> escaped_;  ///< The value of a string with escapes: its first escapedLength_ units.
  int32_t escapedLength_ = 0;
  uint32_t escapedUnion_ = 0;  ///< the bitwise or of those units
  // The current number token: its text, sign, digits before and after the
  // point, their sum (meaningful up to 19 digits) and whether it has an exponent.
  int32_t numberStart_ = 0;
  int32_t numberEnd_ = 0;
  bool numberNegative_ = false;
  int32_t numberDigits_ = 0;
  int32_t numberFraction_ = 0;
  uint64_t numberSum_ = 0;
  bool numberExponent_ = false;
  int32_t numberPower_ = 0;  ///< The exponent's value, saturated far outside the double range.
  // Shared short string values (see stringValue).
  static constexpr int32_t kSharedValueLength = 16;
  static constexpr uint32_t kSharedValueSlots = 256;
  // The keys of the last object at each depth, by member position: the
  // strings are held by the stack after the shared values, their flags here.
  static constexpr uint32_t kShapeMembers = 16;
  static constexpr uint8_t kIndexKey = 1, kPlainKey = 2;
  static constexpr size_t kHeldStrings = kSharedValueSlots + kShapeDepths * kShapeMembers;
  uint8_t lastKeyFlags_[kShapeDepths][kShapeMembers] = {};
};

// ---- stringifier ----------------------------------------------------------------------------

bool hasBuiltinBase(Traits* traits, bool (*test)(BuiltinType)) {
  for (Traits* t = traits; t; t = t->base()) {
    if (test(t->builtinType())) return true;
  }
  return false;
}

bool isFunctionType(BuiltinType b) { return b == BuiltinType::Function; }
bool isVectorType(BuiltinType b) {
  return b == BuiltinType::VectorDouble || b == BuiltinType::VectorFloat || b == BuiltinType::VectorInt ||
         b == BuiltinType::VectorObject || b == BuiltinType::VectorUint;
}

// A removed pair's key word in a dynamic table.
constexpr ScriptValue kDeletedPairWord = 4;

// The units that a quoted string cannot hold as they are: the controls,
// the quotation mark and the backslash.
struct QuoteEscapes {
  uint8_t needs[256] = {};
  constexpr QuoteEscapes() {
    for (int c = 0; c < 0x20; ++c) needs[c] = 1;
    needs[static_cast<int>('"')] = 1;
    needs[static_cast<int>('\\')] = 1;
  }
};
constexpr QuoteEscapes kQuoteEscapes;

class JsonStringifier {
 public:
  JsonStringifier(MethodEnv* env, Namespace* as3, ScriptObject* propertyList, ScriptObject* replacer, String* gap)
      : env_(env),
        core_(env->core()),
        top_(env->toplevel()),
        as3_(as3),
        propertyList_(propertyList),
        replacer_(replacer),
        out_(core_) {
    if (gap) {
      for (int32_t i = 0; i < gap->length(); ++i) gap_.push_back(static_cast<char16_t>(gap->charCodeAt(i)));
    }
    toJsonName_ = core_->internLatin1Chars("toJSON");
  }

  /// Null when nothing was written (undefined, a function). May run script.
  String* stringify(ScriptValue value) {
    ScriptObject* holder = ObjectClass::createPlainObjectOf(top_);
    String* empty = core_->internLatin1Chars("", 0);
    holder->setByValue(stringToValue(empty), value);
    if (!serializeValue(value, stringToValue(empty), holder, {}, false)) return nullptr;
    return out_.finish();
  }

 private:
  void write(std::string_view text) { out_.ascii(text); }  ///< ASCII only
  void write(char c) { out_.ascii(c); }
  void write(std::u16string_view units) { out_.utf16(units.data(), units.size()); }

  // Copies the longest run at the start of `units` that needs no escape
  // into the output; answers its length. The units are copied into the page
  // whole and searched there, so that a string without escapes (nearly
  // all) takes one copy and a search 16 units at a time.
  size_t plainRun(const uint8_t* units, size_t n) {
    constexpr size_t kChunk = 4096;
    size_t done = 0;
    while (done < n) {
      const size_t k = std::min(n - done, kChunk);
      uint8_t* to = out_.reserve(k + kPlainSlack);
      copyBytes(to, units + done, k);
      uint32_t high = 0;
      const size_t plain = plainLength(to, k, &high);
      out_.commit(to + plain);
      if (high) out_.notAscii();
      done += plain;
      if (plain < k) break;
    }
    return done;
  }

  // Room a search may read behind the units it searches (in the page).
  static constexpr size_t kPlainSlack = 16;

  // The count of units at the start of `units` (copied into the page with
  // kPlainSlack bytes of room behind) that need no escape; `*high` gets a
  // non-zero value when one of those is above 0x7F.
  static size_t plainLength(const uint8_t* units, size_t n, uint32_t* high) {
#if defined(__SSE2__)
    const __m128i controls = _mm_set1_epi8(0x1F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    uint32_t highBits = 0;
    for (size_t i = 0; i < n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
      const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, controls), controls),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
      const uint32_t valid = n - i >= 16 ? 0xFFFFu : (1u << (n - i)) - 1;
      const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(special)) & valid;
      const uint32_t top = static_cast<uint32_t>(_mm_movemask_epi8(v)) & valid;
      if (mask) {
        const uint32_t at = static_cast<uint32_t>(__builtin_ctz(mask));
        *high = highBits | (top & ((1u << at) - 1));
        return i + at;
      }
      highBits |= top;
    }
    *high = highBits;
    return n;
#else
    uint8_t any = 0;
    size_t i = 0;
    while (i < n && !kQuoteEscapes.needs[units[i]]) any |= units[i++];
    *high = any & 0x80;
    return i;
#endif
  }

  void quoteUnits(const uint8_t* units, int32_t length) {
    write('"');
    const auto n = static_cast<size_t>(length);
    size_t i = plainRun(units, n);
    while (i < n) {
      // The escape straight from the table, its entry copied whole.
      uint8_t* to = out_.reserve(sizeof(QuotedUnit));
      const QuotedUnit& q = kQuotedUnits.units[units[i]];
      std::memcpy(to, q.text, sizeof(QuotedUnit));
      out_.commit(to + q.length);
      ++i;
      i += plainRun(units + i, n - i);
    }
    write('"');
  }

  void quoteUnits(const char16_t* units, int32_t length) {
    write('"');
    out_.quotedUtf16(units, static_cast<size_t>(length));
    write('"');
  }

  void quoteString(String* s) {
    if (s->is16Bit()) {
      quoteUnits(s->units16(), s->length());
    } else {
      quoteUnits(s->units8(), s->length());
    }
  }

  // Names of members: Strings as they are, integers and other keys (the
  // object keys of a Dictionary may run toString) converted.
  String* keyText(ScriptValue key) {
    if (isStringValue(key)) return valueString(key);
    if (isObjectValue(key)) scriptMayHaveRun();
    return valueToString(core_, key);
  }

  // The property "toJSON" of `value` as a Function: the AS3 name first, then
  // the public one. `*absent` tells that neither name exists. May run script
  // (a getter).
  ScriptObject* findToJson(ScriptValue value, DispatchTable* table, bool* absent) {
    *absent = false;
    Namespace* spaces[2] = {as3_, core_->publicNamespaceForCurrentApi()};
    for (Namespace* ns : spaces) {
      if (!ns) continue;
      Multiname name(ns, toJsonName_);
      if (!top_->hasPropertyByMultiname(value, &name, table)) continue;
      scriptMayHaveRun();
      ScriptValue f = top_->getProperty(value, &name, table);
      if (isObjectValue(f) && hasBuiltinBase(valueObject(f)->traits(), isFunctionType)) return valueObject(f);
      return nullptr;
    }
    *absent = true;
    return nullptr;
  }

  // NOTE: a primitive finds toJSON only through its class's prototype chain,
  // which changes only when script code runs. A miss is remembered per
  // dispatch table until then: most values of a large document are
  // primitives, and the two lookups per value cost a fifth of the time.
  // A plain object or an Array adds only its own members to what its class
  // and its delegate chain give: those are asked each time, and a miss of
  // the rest is remembered per dispatch table and delegate.
  ScriptObject* toJsonOf(ScriptValue value) {
    // Strings, Booleans and numbers take their class from their tag alone.
    uint32_t tag = static_cast<uint32_t>(valueTag(value));
    bool byTag = tag == TAG_STRING || tag == TAG_BOOLEAN || tag == TAG_INT || tag == TAG_DOUBLE;
    if (byTag && (tagMisses_ & (1u << tag))) return nullptr;
    ScriptObject* object = isObjectValue(value) ? valueObject(value) : nullptr;
    DispatchTable* table = object ? object->dispatchTable() : top_->dispatchTableOf(value);
    BuiltinType kind = object && object->traits() ? object->traits()->builtinType() : BuiltinType::None;
    bool plain = kind == BuiltinType::Object || kind == BuiltinType::Array;
    ScriptObject* delegate = plain ? object->delegate() : nullptr;
    bool cacheable = !object || plain;
    if (cacheable) {
      for (uint32_t i = 0; i < missCount_; ++i) {
        if (misses_[i].table != table || misses_[i].delegate != delegate) continue;
        if (!plain) {
          // (Values of another tag may share the class: int and Number.)
          if (byTag) tagMisses_ |= 1u << tag;
          return nullptr;
        }
        // The public name's own member: what hasByMultiname asks of a
        // dynamic object, without the namespace each time.
        if (!currentPublicNamespace()) break;
        if (!hasOwnToJson(object)) return nullptr;
        break;
      }
    }
    bool absent = false;
    ScriptObject* f = findToJson(value, table, &absent);
    if (cacheable && absent && missCount_ < kMissSlots) misses_[missCount_++] = {table, delegate};
    if (byTag && absent) tagMisses_ |= 1u << tag;
    return f;
  }

  // Whether a plain object or Array has a member "toJSON" of its own: what
  // hasByValue answers, without making a table for an object that has none
  // (most Arrays).
  bool hasOwnToJson(ScriptObject* object) const {
    ValueHashTable* t = object->tableIfPresent();
    return t && t->contains(stringToValue(toJsonName_));
  }

  /// Forgets the remembered misses: a call, a getter or a conversion of an
  /// object may have changed a prototype.
  void scriptMayHaveRun() {
    missCount_ = 0;
    tagMisses_ = 0;
    ++scriptRuns_;
    publicNamespace_ = nullptr;
    behaviorFlagsRead_ = false;
  }

  // What the current code context gives, read again only after script ran
  // (between script calls the context is this native call's).
  Namespace* currentPublicNamespace() {
    if (!publicNamespace_) publicNamespace_ = core_->publicNamespaceForCurrentApi();
    return publicNamespace_;
  }
  uint32_t currentBehaviorFlags() {
    if (!behaviorFlagsRead_) {
      behaviorFlags_ = core_->currentBehaviorFlags();
      behaviorFlagsRead_ = true;
    }
    return behaviorFlags_;
  }

  // Writes the pending separator and, for members, the key.
  void writeLead(std::u16string_view separator, ScriptValue key, bool named) {
    const char single = separator.size() == 1 && separator[0] < 0x80 ? static_cast<char>(separator[0]) : 0;
    if (!single && !separator.empty()) write(separator);
    if (!named) {
      if (single) write(single);
      return;
    }
    String* text = keyText(key);
    if (!writeShortKey(text, single)) {
      if (single) write(single);
      quoteString(text);
      write(':');
    }
    if (!gap_.empty()) write(' ');
  }

  // A short 8-bit key that needs no escape, quoted with the separator
  // before it (0: none) and its colon, straight into the page (most keys);
  // false, with nothing written, for any other.
  bool writeShortKey(String* key, char separator) {
    constexpr int32_t kShortKey = 48;
    const int32_t n = key->length();
    if (n > kShortKey || key->is16Bit()) return false;
    uint8_t* start = out_.reserve(static_cast<size_t>(n) + 4 + kPlainSlack);
    uint8_t* to = start;
    if (separator) *to++ = static_cast<uint8_t>(separator);
    *to++ = '"';
    copyBytes(to, key->units8(), static_cast<size_t>(n));
    uint32_t high = 0;
    if (plainLength(to, static_cast<size_t>(n), &high) != static_cast<size_t>(n)) return false;
    to[n] = '"';
    to[n + 1] = ':';
    out_.commit(to + n + 2);
    if (high) out_.notAscii();
    return true;
  }

  // The decimal text of an integer, straight into the page: what
  // formatInt64 gives, without its copy.
  void writeInteger(int64_t v) {
    uint8_t* to = out_.reserve(24);
    uint64_t u = static_cast<uint64_t>(v);
    if (v < 0) {
      *to++ = '-';
      u = 0 - u;
    }
    out_.commit(writeDigits(to, u));
  }

  // The decimal digits of `u` at `to` (room for 20); answers their end.
  static uint8_t* writeDigits(uint8_t* to, uint64_t u) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint8_t digits[20];
    uint8_t* d = digits + sizeof digits;
    while (u >= 100) {
      const auto pair = static_cast<size_t>(u % 100) * 2;
      u /= 100;
      *--d = static_cast<uint8_t>(kPairs[pair + 1]);
      *--d = static_cast<uint8_t>(kPairs[pair]);
    }
    if (u >= 10) {
      *--d = static_cast<uint8_t>(kPairs[u * 2 + 1]);
      *--d = static_cast<uint8_t>(kPairs[u * 2]);
    } else {
      *--d = static_cast<uint8_t>('0' + u);
    }
    const auto k = static_cast<size_t>(digits + sizeof digits - d);
    copyBytes(to, d, k);
    return to + k;
  }

  /// False when the value writes nothing (undefined, a function, a namespace).
  bool serializeValue(ScriptValue value, ScriptValue key, ScriptObject* holder, std::u16string_view separator,
                      bool named) {
    core_->checkStackLimit(env_);
    // 1. toJSON, then the replacer function.
    if (!isNullOrUndefined(value)) {
      if (ScriptObject* toJson = toJsonOf(value)) {
        ScriptValue argv[2] = {value, stringToValue(keyText(key))};
        scriptMayHaveRun();
        value = toJson->call(1, argv);
      }
    }
    if (replacer_) {
      scriptMayHaveRun();
      ScriptValue argv[3] = {objectToValue(holder), stringToValue(keyText(key)), value};
      value = replacer_->call(2, argv);
    }
    // 2. By kind.
    if (valueTag(value) != TAG_OBJECT || isNullValue(value)) return writePrimitive(value, key, separator, named);
    ScriptObject* object = valueObject(value);
    Traits* traits = object->traits();
    if (hasBuiltinBase(traits, isFunctionType)) return false;
    writeLead(separator, key, named);
    if (ScriptObject* array = object->asArrayObject()) {
      serializeList(array, static_cast<ArrayObject*>(array)->getLength());
    } else if (hasBuiltinBase(traits, isVectorType)) {
      serializeList(object, object->readLength());
    } else {
      serializeObject(object);
    }
    return true;
  }

  /// Writes a value that is no object (null included); false when it
  /// writes nothing (undefined, a namespace).
  bool writePrimitive(ScriptValue value, ScriptValue key, std::u16string_view separator, bool named) {
    const uint32_t tag = valueTag(value);
    const bool writes = isNullValue(value) || tag == TAG_BOOLEAN || tag == TAG_INT || tag == TAG_DOUBLE ||
                        tag == TAG_STRING || isFloatValue(value);
    if (!writes) return false;
    writeLead(separator, key, named);
    if (isNullValue(value)) {
      write("null");
      return true;
    }
    switch (tag) {
      case TAG_BOOLEAN:
        write(value == kTrueValue ? "true" : "false");
        break;
      case TAG_INT:
        writeInteger(valueIntPayload(value));
        break;
      case TAG_DOUBLE:
        writeNumber(valueDouble(value));
        break;
      case TAG_STRING:
        quoteString(valueString(value));
        break;
      default:  // a float
        writeNumber(static_cast<double>(valueFloat(value)));
        break;
    }
    return true;
  }

  /// The members and elements that need none of serializeValue's steps:
  /// without a replacer, null and the primitives whose class is known to
  /// have no toJSON go straight to writePrimitive. False, with nothing
  /// written, for any other value, which then takes serializeValue.
  bool writePlainValue(ScriptValue value, ScriptValue key, std::u16string_view separator, bool named) {
    if (replacer_) return false;
    const uint32_t tag = valueTag(value);
    if (isNullValue(value) || (tag != TAG_OBJECT && (tagMisses_ & (1u << tag)))) {
      return writePrimitive(value, key, separator, named);
    }
    return false;
  }

  void writeNumber(double d) {
    if (!std::isfinite(d)) {
      write("null");
      return;
    }
    if (writeShortDecimal(d)) return;
    NumberText text = formatDouble(NumberFormatMode::Shortest, 15, d, currentBehaviorFlags());
    write(text.view());
  }

  // NOTE: most numbers of a document that are not integers have a few
  // decimals (prices, scores, coordinates). For |d| below 2^30 and up to
  // six decimals, the shortest text that reads back as d is found directly:
  // at the fewest decimals k for which m = round(|d| * 10^k) gives
  // m / 10^k == d (one correctly rounded division, so exactly what reading
  // the text back gives). Below 2^30 the values k decimals apart are
  // further apart than d's neighbours, so only one text of k decimals reads
  // back as d, and the rounding of |d| * 10^k stays within 0.2 of it: the
  // text is the one the general conversion gives. False, with nothing
  // written, for every other number.
  bool writeShortDecimal(double d) {
    static constexpr double kScales[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    const double a = std::fabs(d);
    if (!(a < 1073741824.0) || a == std::floor(a)) return false;
    for (int k = 0; k < 6; ++k) {
      const double m = std::nearbyint(a * kScales[k]);
      if (m / kScales[k] != a) continue;
      const auto digits = static_cast<uint64_t>(m);
      uint64_t scale = 10;
      for (int i = 0; i < k; ++i) scale *= 10;
      const uint64_t whole = digits / scale;
      uint64_t fraction = digits % scale;
      uint8_t* to = out_.reserve(32);
      if (d < 0) *to++ = '-';
      to = writeDigits(to, whole);
      *to++ = '.';
      for (int i = k; i >= 0; --i) {
        to[i] = static_cast<uint8_t>('0' + fraction % 10);
        fraction /= 10;
      }
      out_.commit(to + k + 1);
      return true;
    }
    return false;
  }

  // Enters `object` on the current path; TypeError 1129 when it is already there.
  void enter(ScriptObject* object) {
    for (ScriptObject* o : path_) {
      if (o == object) throwError(top_, ErrorId::JsonCyclicStructure);
    }
    path_.push_back(object);
  }

  // The separators of a level being written; without a gap they are the
  // constants of compact text and the indentation is left alone.
  // (Their texts are made only with a gap: a compact level costs nothing.)
  class Level {
   public:
    explicit Level(JsonStringifier* s) : s_(s) {
      if (s->gap_.empty()) return;
      texts_ = std::make_unique<Texts>();
      texts_->outer = s->indent_;
      s->indent_ += s->gap_;
      texts_->first = u"\n" + s->indent_;
      texts_->later = u",\n" + s->indent_;
      texts_->close = u"\n" + texts_->outer;
    }
    /// Puts the indentation back.
    void end() {
      if (texts_) s_->indent_ = texts_->outer;
    }
    std::u16string_view first() const { return texts_ ? std::u16string_view(texts_->first) : std::u16string_view(); }
    std::u16string_view later() const { return texts_ ? std::u16string_view(texts_->later) : std::u16string_view(u","); }
    std::u16string_view close() const { return texts_ ? std::u16string_view(texts_->close) : std::u16string_view(); }

   private:
    struct Texts {
      std::u16string outer, first, later, close;
    };
    JsonStringifier* s_;
    std::unique_ptr<Texts> texts_;
  };

  // NOTE: a large document's objects lie wherever the allocator put them,
  // and writing one starts with misses on its header, on its table's words
  // and on the headers of its members (a boxed double's too). While a list writes one element it
  // asks for the header of the element three on, the table words of the
  // one two on and the member headers of the next, each of which is in the
  // cache by then, so that the misses overlap the writing.
  static void prefetchHeader(ScriptValue v) { prefetchReferent(v); }
  // The table of a plain object, if it has one already (one held by
  // pointer may not exist yet: asking would make it).
  static ValueHashTable* plainTable(ScriptValue v) {
    if (valueTag(v) != TAG_OBJECT || !valuePointer(v)) return nullptr;
    ScriptObject* o = valueObject(v);
    Traits* traits = o->traits();
    if (!traits || traits->builtinType() != BuiltinType::Object || traits->hasFlag(kTraitsTableByPointer)) {
      return nullptr;
    }
    ValueHashTable* table = o->tableIfPresent();
    return table && table->capacity() > 0 ? table : nullptr;
  }
  static void prefetchWords(ScriptValue v) {
    if (ValueHashTable* table = plainTable(v)) {
      const char* words = reinterpret_cast<const char*>(table->words());
      __builtin_prefetch(words);
      __builtin_prefetch(words + 64);
    }
  }
  static void prefetchMembers(ScriptValue v) {
    ValueHashTable* table = plainTable(v);
    if (!table) return;
    const ScriptValue* words = table->words();
    for (uint32_t i = 1; i < table->capacity(); i += 2) prefetchHeader(words[i]);
  }

  // NOTE: the elements of a plain Array's dense store that writePlainValue
  // would write (null, and primitives of a tag known to have no toJSON) are
  // written straight from the store's words, a run at a time, in compact
  // text: no element read through the object, no separator written apart,
  // an integer's digits at once behind its comma. Nothing of that writing
  // runs script or allocates from the collector, so the store stays as it
  // is meanwhile. Answers the index of the first element not written (`i`
  // when the run is empty): a hole, an object, a primitive of another tag.
  // `list` is a plain Array (of no subclass).
  uint32_t writeDenseRun(ScriptObject* list, uint32_t i, uint32_t length) {
    if (replacer_ || !gap_.empty()) return i;
    const auto* array = static_cast<const ArrayObject*>(list);
    if (array->denseBase() < 0) return i;
    const auto base = static_cast<uint32_t>(array->denseBase());
    if (i < base) return i;
    const auto end = static_cast<uint32_t>(std::min<uint64_t>(length, uint64_t{base} + array->denseLength()));
    const ScriptValue* words = array->denseWords();
    const uint32_t plain = tagMisses_;
    const bool integers = (plain & (1u << TAG_INT)) != 0;
    const bool booleans = (plain & (1u << TAG_BOOLEAN)) != 0;
    auto runs = [&](ScriptValue w) {
      const uint32_t tag = valueTag(w);
      return (tag == TAG_INT && integers) || (w != 0 && isNullValue(w)) || (tag == TAG_BOOLEAN && booleans);
    };
    // A short run costs the list's loop its elements read ahead and its
    // fetches ahead (a mixed list wrote slower): only a run of a few is taken.
    constexpr uint32_t kShortest = 4;
    if (end - std::min(i, end) < kShortest) return i;
    for (uint32_t k = 0; k < kShortest; ++k) {
      if (!runs(words[i + k - base])) return i;
    }
    for (; i < end; ++i) {
      const ScriptValue w = words[i - base];
      const uint32_t tag = valueTag(w);
      // What the list's loop asks ahead of the elements it reads (an
      // element that ends the run is written by it).
      if (i + 3 < end) {
        prefetchHeader(words[i + 3 - base]);
        prefetchWords(words[i + 2 - base]);
        prefetchMembers(words[i + 1 - base]);
      }
      if (tag == TAG_INT && integers) {
        uint8_t* to = out_.reserve(24);
        if (i) *to++ = ',';
        const int64_t v = valueIntPayload(w);
        auto u = static_cast<uint64_t>(v);
        if (v < 0) {
          *to++ = '-';
          u = 0 - u;
        }
        out_.commit(writeDigits(to, u));
      } else if (runs(w)) {
        writePrimitive(w, 0, i ? std::u16string_view(u",") : std::u16string_view(), false);
      } else {
        break;
      }
    }
    return i;
  }

  // Element `i` of a list: a plain Array's filled dense slot read in line,
  // as its getByIndex reads it; anything else through getByIndex.
  static ScriptValue elementOf(ScriptObject* list, bool plainArray, uint32_t i) {
    if (plainArray) {
      const auto* array = static_cast<const ArrayObject*>(list);
      const int32_t base = array->denseBase();
      const uint32_t k = i - static_cast<uint32_t>(base);
      if (base >= 0 && k < array->denseLength()) {
        if (const ScriptValue w = array->denseAt(k)) return w;
      }
    }
    return list->getByIndex(i);
  }

  void serializeList(ScriptObject* list, uint32_t length) {
    enter(list);
    Level level(this);
    write('[');
    const bool plainArray = typeid(*list) == typeid(ArrayObject);
    // Elements read ahead, while no script has run since.
    constexpr uint32_t kAhead = 3;
    ScriptValue ahead[kAhead] = {};
    uint64_t aheadRuns = scriptRuns_ - 1;
    for (uint32_t i = 0; i < length; ++i) {
      const bool readAhead = aheadRuns == scriptRuns_;
      ScriptValue element = readAhead ? ahead[0] : elementOf(list, plainArray, i);
      // A run of the store's words starts only at an element it writes.
      const uint32_t tag = valueTag(element);
      if (plainArray && (tag == TAG_INT || tag == TAG_BOOLEAN || (element != 0 && isNullValue(element)))) {
        if (const uint32_t next = writeDenseRun(list, i, length); next != i) {
          // The elements read ahead are behind by now.
          aheadRuns = scriptRuns_ - 1;
          i = next - 1;
          continue;
        }
      }
      std::u16string_view s = i == 0 ? level.first() : level.later();
      if (readAhead) {
        for (uint32_t k = 0; k + 1 < kAhead; ++k) ahead[k] = ahead[k + 1];
      } else {
        for (uint32_t k = 0; k + 1 < kAhead; ++k) {
          ahead[k] = i + 1 + k < length ? elementOf(list, plainArray, i + 1 + k) : 0;
        }
      }
      ahead[kAhead - 1] = i + kAhead < length ? elementOf(list, plainArray, i + kAhead) : 0;
      aheadRuns = scriptRuns_;
      prefetchHeader(ahead[2]);
      prefetchWords(ahead[1]);
      prefetchMembers(ahead[0]);
      if (!writePlainValue(element, 0, s, false) && !serializeValue(element, uintToValue(i), list, s, false)) {
        write(s);
        write("null");
      }
    }
    level.end();
    if (length > 0) write(level.close());
    write(']');
    path_.pop_back();
  }

  void serializeObject(ScriptObject* object) {
    enter(object);
    Level level(this);
    write('{');
    bool any = false;
    auto member = [&](ScriptValue key, ScriptValue value) {
      const std::u16string_view separator = any ? level.later() : level.first();
      if (writePlainValue(value, key, separator, true) || serializeValue(value, key, object, separator, true)) {
        any = true;
      }
    };
    ScriptValue objectValue = objectToValue(object);
    if (propertyList_) {
      uint32_t n = propertyList_->readLength();
      for (uint32_t i = 0; i < n; ++i) {
        ScriptValue name = propertyList_->getByIndex(i);
        ScriptValue key = isStringValue(name) ? name : stringToValue(valueToString(core_, name));
        scriptMayHaveRun();  // getters
        member(key, top_->getPublicProperty(objectValue, valueString(key)));
      }
    } else {
      serializeDeclared(object, member);
      // Enumeration of other kinds (a Proxy) may run script.
      BuiltinType kind = object->traits() ? object->traits()->builtinType() : BuiltinType::Object;
      bool plain = kind == BuiltinType::Object || kind == BuiltinType::Array;
      int32_t i = kind == BuiltinType::Object ? serializeOwnTable(object, member) : 0;
      for (; i >= 0 && (i = object->nextNameIndex(i)) != 0;) {
        if (!plain) scriptMayHaveRun();
        ScriptValue name = object->nextName(i);
        if (isStringValue(name) && !object->isEnumerableByValue(name)) continue;
        member(name, object->nextValue(i));
      }
    }
    level.end();
    if (any) write(level.close());
    write('}');
    path_.pop_back();
  }

  // NOTE: a plain object's members in enumeration order (integer keys, then
  // the other enumerable ones, each in slot order) read straight from its
  // table's words, without the index steps of nextNameIndex and a lookup of
  // each name. Only while no script runs: a toJSON, a replacer or a getter
  // may change the table. Answers -1 when the walk reached the end, else the
  // enumeration index of the member during which script ran, from which the
  // caller goes on by index. The table's cursor is then left where the index
  // steps would have left it (unless the script moved it itself), so that
  // members the script removed or added are met as they would have been.
  template <class Member>
  int32_t serializeOwnTable(ScriptObject* object, Member& member) {
    ValueHashTable* table = object->tableIfPresent();
    if (!table) return -1;
    bool marks = (table->flags() & ValueHashTable::kEnumerabilityMarks) != 0;
    // Until script runs (and the walk hands over) the table, its words and
    // its cursor stay as they are.
    const uint32_t capacity = table->capacity();
    const ScriptValue* words = table->words();
    const ValueHashTable::Cursor before = table->cursor();
    // Empty and removed pairs have key words 0 and 4; a not-enumerable
    // key has its low bit set (no key's tag has it).
    const ScriptValue markBit = marks ? 1 : 0;
    bool anyIntegral = false;
    for (uint32_t i = 0; i < capacity; i += 2) anyIntegral |= valueTag(words[i]) == TAG_INT;
    int32_t index = 0;
    for (int pass = anyIntegral ? 0 : 1; pass < 2; ++pass) {
      for (uint32_t i = 0; i < capacity; i += 2) {
        ScriptValue key = words[i];
        bool integral = valueTag(key) == TAG_INT;
        if (pass == 0 ? !integral : (integral || key <= kDeletedPairWord || (key & markBit))) continue;
        ++index;
        uint64_t runs = scriptRuns_;
        member(key, words[i + 1]);
        if (scriptRuns_ != runs) {
          if (table->cursor() == before) table->setCursorAt(static_cast<uint32_t>(index), i, pass == 0);
          return index;
        }
      }
    }
    return -1;
  }

  // The readable declared variables, then accessors, of a class instance.
  template <class Member>
  void serializeDeclared(ScriptObject* object, Member& member) {
    Traits* traits = object->traits();
    if (!traits || traits->builtinType() == BuiltinType::Object) return;
    std::vector<JsonDeclaredProperty> names;
    collectJsonDeclaredProperties(top_, traits, &names);
    ScriptValue objectValue = objectToValue(object);
    for (const JsonDeclaredProperty& p : names) {
      Multiname name(p.ns, p.name);
      scriptMayHaveRun();  // getters
      member(stringToValue(p.name), top_->getProperty(objectValue, &name, object->dispatchTable()));
    }
  }

  MethodEnv* env_;
  VmCore* core_;
  Toplevel* top_;
  Namespace* as3_;
  ScriptObject* propertyList_;
  ScriptObject* replacer_;
  String* toJsonName_ = nullptr;
  std::u16string gap_;
  std::u16string indent_;            ///< grows by the gap per level
  std::vector<ScriptObject*> path_;  ///< the objects being written (all also on the C++ stack)
  static constexpr uint32_t kMissSlots = 8;
  struct Miss {
    DispatchTable* table;
    ScriptObject* delegate;  ///< a plain object's delegate; null for primitives
  };
  Miss misses_[kMissSlots] = {};  ///< classes and delegate chains without toJSON (see toJsonOf)
  uint32_t missCount_ = 0;
  uint32_t tagMisses_ = 0;   ///< bit t: primitives of tag t have no toJSON (a miss of their class's table)
  uint64_t scriptRuns_ = 0;  ///< calls of scriptMayHaveRun
  Namespace* publicNamespace_ = nullptr;  ///< see currentPublicNamespace
  uint32_t behaviorFlags_ = 0;
  bool behaviorFlagsRead_ = false;
  JsonOutput out_;
};

}  // namespace

namespace {

JsonDeclaredPropertySource gDeclaredSource = nullptr;

struct BindingCollector {
  Traits* traits;
  String* transient;  ///< members marked [Transient] are not written
  std::vector<std::pair<uint32_t, JsonDeclaredProperty>> variables;
  std::vector<std::pair<uint32_t, JsonDeclaredProperty>> getters;
};

}  // namespace

void collectJsonDeclaredProperties(Toplevel* toplevel, Traits* traits, std::vector<JsonDeclaredProperty>* out) {
  if (gDeclaredSource) {
    gDeclaredSource(toplevel, traits, out);
    return;
  }
  TraitsBindings* bindings = traits->getBindings(toplevel);
  if (!bindings) return;
  // Slot indexes and dispatch ids grow from the base class down, in
  // declaration order within each class.
  BindingCollector c{traits, toplevel->core()->internLatin1Chars("Transient"), {}, {}};
  for (TraitsBindings* level = bindings; level; level = level->base()) {
    level->forEachOwnBinding(
        [](void* ctx, String* name, Namespace* ns, Binding b) {
          auto* collector = static_cast<BindingCollector*>(ctx);
          if (!name || !ns || !ns->isPublic()) return;
          if (isSlotBinding(b)) {
            if (builtins::memberHasMetadata(collector->traits, true, bindingId(b), collector->transient)) return;
            collector->variables.push_back({bindingId(b), {name, ns}});
          } else if (hasGetter(b)) {
            // Either half of the accessor pair may carry the mark.
            if (builtins::memberHasMetadata(collector->traits, false, bindingId(b), collector->transient) ||
                (hasSetter(b) &&
                 builtins::memberHasMetadata(collector->traits, false, bindingId(b) + 1, collector->transient))) {
              return;
            }
            collector->getters.push_back({bindingId(b), {name, ns}});
          }
        },
        &c);
  }
  auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(c.variables.begin(), c.variables.end(), byId);
  std::sort(c.getters.begin(), c.getters.end(), byId);
  auto add = [&](const std::vector<std::pair<uint32_t, JsonDeclaredProperty>>& list) {
    uint32_t last = UINT32_MAX;
    for (const auto& [id, p] : list) {
      if (id == last) continue;  // a name bound in a base and overridden below
      last = id;
      out->push_back(p);
    }
  };
  add(c.variables);
  add(c.getters);
}

void setJsonDeclaredPropertySource(JsonDeclaredPropertySource source) { gDeclaredSource = source; }

ScriptValue jsonParse(MethodEnv* env, String* text) {
  if (!text) throwError(env, ErrorId::JsonInvalidInput);
  // Everything the parse makes stays held by its value stack until it
  // returns: marking during it would only mark the growing tree again and
  // again, cycle after cycle, more often the larger the heap.
  MarkingHold hold(env->core()->gc());
  if (text->is16Bit()) return JsonParser<char16_t>(env, text, text->units16(), text->length()).parse();
  return JsonParser<uint8_t>(env, text, text->units8(), text->length()).parse();
}

String* jsonStringify(MethodEnv* env, Namespace* as3, ScriptValue value, ScriptObject* propertyList,
                      ScriptObject* replacer, String* gap) {
  JsonStringifier stringifier(env, as3, propertyList, replacer, gap);
  return stringifier.stringify(value);
}

}  // namespace qz

namespace qz::abc_builtin {

ScriptValue JSON_static_parseCore(ClassClosure*, String* text, MethodEnv* env) {
  AotFrame frame(env);
  return jsonParse(env, text);
}

String* JSON_static_stringifySpecializedToString(ClassClosure* self, ScriptValue value, ArrayObject* propertyList,
                                                 FunctionObject* replacer, String* gap, MethodEnv* env) {
  AotFrame frame(env);
  Namespace* as3 = JSON_::get_static_as3ns(self);
  return jsonStringify(env, as3, value, propertyList, replacer, gap);
}

}  // namespace qz::abc_builtin
