/*
 * Turns property list bytes into a tree of PlistValue and reads those values back as booleans,
 * integers or text. Reading runs in a fixed order: a raw scan of binary dictionary keys, the
 * libplist parse, a check that the root is a dictionary, then a recursive conversion that copies
 * everything, so the libplist tree can be freed at the end. A caller's result is replaced only
 * after all of that succeeds. The value getters never fail: a kind they cannot convert gives
 * false, 0 or empty text.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace qz::platform {

namespace {

// Deeper lists are refused: nothing a descriptor holds nests like that, and
// the conversion below recurses once per level.
constexpr int kMaxDepth = 64;
// 978307200: seconds from 1970 to the property lists' epoch, 2001-01-01 UTC.
constexpr int64_t kPlistEpochUnix = 978307200;

// Freeing the root frees its whole tree, so only the root is ever owned; the child nodes met
// during conversion are borrowed.
struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// libplist reads a dictionary's key through a getter that asserts the key
// holds no NUL, which a binary list can store (an XML list cannot). Such a
// list is refused before libplist walks it: this scan finds the keys of
// every dictionary object of a binary list. A list it cannot follow is left
// to libplist's own checks.
class BinaryKeyScan {
 public:
  BinaryKeyScan(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  /// False when some dictionary key of the list holds a NUL.
  bool keysHoldNoNul() {
    constexpr size_t kTrailer = 32;
    // True here means "no objection", not "valid": XML, and binary data too short for the 8-byte
    // header and 32-byte trailer, go on to the parser.
    if (size_ < 8 + kTrailer || std::memcmp(data_, "bplist0", 7) != 0) return true;
    const uint8_t* t = data_ + size_ - kTrailer;
    offsetSize_ = t[6];
    refSize_ = t[7];
    uint64_t objects = 0, table = 0;
    // In the trailer, byte 6 is the width of an offset, byte 7 the width of an object reference,
    // bytes 8 to 15 the object count and bytes 24 to 31 the position of the offset table.
    if (!readBe(t + 8, 8, &objects) || !readBe(t + 24, 8, &table)) return true;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return true;
    const uint64_t tableEnd = size_ - kTrailer;
    // Dividing instead of multiplying keeps a huge object count from overflowing. Past this check
    // every table entry lies before the trailer, which is why objectOffset tests only the index
    // before it reads.
    if (table >= tableEnd || objects > (tableEnd - table) / offsetSize_) return true;
    table_ = table;
    objects_ = objects;
    for (uint64_t i = 0; i < objects_; ++i) {
      uint64_t at = 0;
      if (!objectOffset(i, &at) || (data_[at] >> 4) != 0xD) continue;
      uint64_t count = 0, refs = 0;
      if (!lengthOf(at, &count, &refs)) continue;
      // A dictionary stores all its key references first and its value references after them, so
      // the first `count` references are the keys. lengthOf guarantees refs <= size_, so the
      // subtraction cannot wrap.
      if (count > (size_ - refs) / refSize_) continue;
      for (uint64_t k = 0; k < count; ++k) {
        uint64_t ref = 0, keyAt = 0;
        if (!readBe(data_ + refs + k * refSize_, refSize_, &ref) || !objectOffset(ref, &keyAt)) continue;
        if (stringHoldsNul(keyAt)) return false;
      }
    }
    return true;
  }

 private:
  // Big-endian, with no bounds check of its own: the caller must have shown that n bytes are
  // there, and n is at most 8.
  static bool readBe(const uint8_t* p, size_t n, uint64_t* out) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    *out = v;
    return true;
  }
  bool objectOffset(uint64_t index, uint64_t* out) const {
    if (index >= objects_) return false;
    readBe(data_ + table_ + index * offsetSize_, offsetSize_, out);
    // The offset may point anywhere in the data, but a true result means its marker byte can be
    // read.
    return *out < size_;
  }
  // An object's count (the marker's low half, or the integer after it) and where its contents start.
  bool lengthOf(uint64_t at, uint64_t* count, uint64_t* contents) const {
    // Marker 0xD3 gives count 3 with contents at at + 1. Marker 0xDF followed by 0x10 0x14 gives a
    // one-byte integer, so count 20 with contents at at + 3.
    uint64_t n = data_[at] & 0xF;
    uint64_t next = at + 1;
    if (n == 0xF) {
      if (next >= size_ || (data_[next] >> 4) != 0x1) return false;
      const uint64_t width = uint64_t(1) << (data_[next] & 0xF);
      if (width > 8 || next + 1 + width > size_) return false;
      readBe(data_ + next + 1, size_t(width), &n);
      next += 1 + width;
    }
    *count = n;
    *contents = next;
    return next <= size_;
  }
  bool stringHoldsNul(uint64_t at) const {
    const int kind = data_[at] >> 4;
    if (kind != 0x5 && kind != 0x6) return false;
    uint64_t count = 0, text = 0;
    if (!lengthOf(at, &count, &text)) return false;
    // Kind 5 holds one-byte characters and kind 6 UTF-16 big-endian units. A zero byte alone is no
    // NUL in the latter: "A" is 00 41, so both bytes must be zero.
    const uint64_t unit = kind == 0x5 ? 1 : 2;
    if (count > (size_ - text) / unit) return false;
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* c = data_ + text + i * unit;
      if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
    }
    return false;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offsetSize_ = 0, refSize_ = 0;
  uint64_t table_ = 0, objects_ = 0;
};

std::string takeText(char* text) {
  std::string out = text ? text : "";
  free(text);
  return out;
}

// The leading decimal integer of a text as the platform reads it: blanks, a
// sign, digits; saturated at the 32-bit limits.
int32_t leadingInteger(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    // Capping at 2147483648 on each digit keeps n * 10 within 64 bits however long the text is.
    // The cap is one above INT32_MAX so that "-2147483648" survives the negation; a positive value
    // is trimmed on return.
    if (n > int64_t(INT32_MAX) + 1) n = int64_t(INT32_MAX) + 1;
  }
  if (negative) n = -n;
  return int32_t(n > INT32_MAX ? INT32_MAX : n);
}

int32_t clamp32(int64_t n) { return int32_t(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n); }

}  // namespace

class PlistReader {
 public:
  // `out` must be a fresh value, since dictionary entries are added to what it already holds. On
  // false it may be left half filled.
  static bool convert(plist_t node, PlistValue& out, int depth, std::string* error) {
    // The root has depth 0, so a value at depth 64 still passes and one at depth 65 is refused.
    if (depth > kMaxDepth) return fail(error, "the property list nests deeper than " + std::to_string(kMaxDepth));
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out.kind_ = PlistValue::Kind::Boolean;
        out.integer_ = b ? 1 : 0;
        return true;
      }
      case PLIST_UINT: {
        // Negative integers are kept in two's complement.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out.kind_ = PlistValue::Kind::Integer;
        out.integer_ = int64_t(v);
        return true;
      }
      case PLIST_REAL: {
        out.kind_ = PlistValue::Kind::Real;
        plist_get_real_val(node, &out.real_);
        return true;
      }
      case PLIST_STRING: {
        // By pointer and length: a binary list's string may hold a NUL, which
        // the copying getter refuses with an assertion.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        out.kind_ = PlistValue::Kind::String;
        out.text_.assign(text ? text : "", text ? size_t(length) : 0);
        return true;
      }
      case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        out.kind_ = PlistValue::Kind::Date;
        // Seconds count from 2001-01-01, not from 1970; stringValue adds the difference.
        out.real_ = double(sec) + double(usec) / 1e6;
        return true;
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        out.kind_ = PlistValue::Kind::Data;
        // Data shares text_ with strings, and kind_ alone tells them apart, so stringValue gives
        // empty text for it.
        out.text_.assign(bytes ? bytes : "", bytes ? size_t(length) : 0);
        return true;
      }
      case PLIST_ARRAY: {
        out.kind_ = PlistValue::Kind::Array;
        uint32_t n = plist_array_get_size(node);
        out.items_.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
          if (!convert(plist_array_get_item(node, i), out.items_[i], depth + 1, error)) return false;
        }
        return true;
      }
      case PLIST_DICT: {
        out.kind_ = PlistValue::Kind::Dictionary;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
          char* key = nullptr;
          plist_t value = nullptr;
          // The key is a copy that must be freed, while the value still belongs to the tree. A
          // null value marks the end.
          plist_dict_next_item(node, it, &key, &value);
          if (!value) {
            free(key);
            break;
          }
          std::string name = takeText(key);
          PlistValue v;
          if (!convert(value, v, depth + 1, error)) {
            // The key has already been freed by takeText, so the iterator is all that is left to
            // release.
            free(it);
            return false;
          }
          // A key given twice: the later value stands, as the platform's reader keeps it.
          bool replaced = false;
          // The replaced entry keeps its first position: keys a, b, a give the order a, b, with
          // the last value under a.
          for (auto& e : out.entries_) {
            if (e.first == name) {
              e.second = std::move(v);
              replaced = true;
              break;
            }
          }
          if (!replaced) out.entries_.emplace_back(std::move(name), std::move(v));
        }
        free(it);
        return true;
      }
      default:
        // UIDs belong to archived objects, never to a descriptor.
        return fail(error, "the property list holds a value of a kind a descriptor cannot hold");
    }
  }

  static bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
  }
};

PlistValue PlistValue::string(std::string text) {
  PlistValue v;
  v.text_ = std::move(text);
  return v;
}

PlistValue PlistValue::dictionary(std::vector<std::pair<std::string, PlistValue>> entries) {
  PlistValue v;
  v.kind_ = Kind::Dictionary;
  v.entries_ = std::move(entries);
  return v;
}

// The result points into this value's own entries, so it must not outlive them or be kept across a
// change to them.
const PlistValue* PlistValue::find(const std::string& key) const {
  if (kind_ != Kind::Dictionary) return nullptr;
  for (const auto& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

bool PlistValue::boolValue() const {
  switch (kind_) {
    case Kind::Boolean:
    case Kind::Integer:
      return integer_ != 0;
    case Kind::Real:
      return real_ != 0;
    case Kind::String: {
      size_t i = 0;
      const std::string& s = text_;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      while (i < s.size() && s[i] == '0') ++i;
      // Leading zeros are skipped, so the first character after them decides: "007" and "yes" are
      // true, "-0" and "no" are false.
      if (i >= s.size()) return false;
      char c = s[i];
      return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
      return false;
  }
}

int32_t PlistValue::integerValue() const {
  switch (kind_) {
    case Kind::Boolean:
    case Kind::Integer:
      return clamp32(integer_);
    case Kind::Real:
      if (std::isnan(real_)) return 0;
      // Converting a double outside the 64-bit range is undefined, so values near the limit (2^63
      // is about 9.22e18) are replaced before the cast. In range it truncates toward zero, so -2.7
      // gives -2, and 3e9 is then clamped to 2147483647.
      return clamp32(real_ >= 9.2e18 ? INT64_MAX : real_ <= -9.2e18 ? INT64_MIN : int64_t(real_));
    case Kind::String:
      return leadingInteger(text_);
    default:
      return 0;
  }
}

std::string PlistValue::stringValue() const {
  switch (kind_) {
    case Kind::String:
      return text_;
    case Kind::Boolean:
    case Kind::Integer:
      return std::to_string(integer_);
    case Kind::Real: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, real_);
      // to_chars writes no terminator, so the end pointer sets the length. It gives the shortest
      // text that reads back as the same number.
      return std::string(buf, r.ptr);
    }
    case Kind::Date: {
      // floor keeps dates before 2001 in the right second: -0.5 becomes -1 and prints 2000-12-31
      // 23:59:59, where truncation would print midnight of 2001-01-01.
      time_t t = time_t(kPlistEpochUnix + int64_t(std::floor(real_)));
      struct tm tm {};
      gmtime_r(&t, &tm);
      char buf[64];
      strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
      return buf;
    }
    default:
      return {};
  }
}

// Looks only at how the data begins, so true does not promise that readPropertyList will accept
// it.
bool looksLikePropertyList(const uint8_t* data, size_t size) {
  if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) return true;
  // An XML text (after a byte-order mark and blanks) is taken for a plist.
  size_t i = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  return i < size && data[i] == '<';
}

bool readPropertyList(const uint8_t* data, size_t size, PlistValue& out, std::string* error) {
  // Cleared first, so every failure below leaves an empty value rather than an earlier result.
  out = PlistValue();
  // libplist takes a 32-bit length; a larger size would be cut short by the cast below.
  if (size == 0 || size > UINT32_MAX) return PlistReader::fail(error, "the property list is empty or too large");
  if (!BinaryKeyScan(data, size).keysHoldNoNul()) {
    return PlistReader::fail(error, "the property list has a dictionary key holding a NUL");
  }
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(data), uint32_t(size), &root);
  // Takes ownership before the first check, so each return below frees the tree.
  std::unique_ptr<void, PlistFree> owner(root);
  if (!root) return PlistReader::fail(error, "the property list does not parse");
  if (plist_get_node_type(root) != PLIST_DICT) {
    return PlistReader::fail(error, "the property list's top value is not a dictionary");
  }
  // Converted into a local value, so a failure deep in the tree does not leak a partial result
  // into `out`.
  PlistValue v;
  if (!PlistReader::convert(root, v, 0, error)) return false;
  out = std::move(v);
  return true;
}

}  // namespace qz::platform
