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

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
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
    if (n > int64_t(INT32_MAX) + 1) n = int64_t(INT32_MAX) + 1;
  }
  if (negative) n = -n;
  return int32_t(n > INT32_MAX ? INT32_MAX : n);
}

int32_t clamp32(int64_t n) { return int32_t(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n); }

}  // namespace

class PlistReader {
 public:
  static bool convert(plist_t node, PlistValue& out, int depth, std::string* error) {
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
        out.real_ = double(sec) + double(usec) / 1e6;
        return true;
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        out.kind_ = PlistValue::Kind::Data;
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
          plist_dict_next_item(node, it, &key, &value);
          if (!value) {
            free(key);
            break;
          }
          std::string name = takeText(key);
          PlistValue v;
          if (!convert(value, v, depth + 1, error)) {
            free(it);
            return false;
          }
          // A key given twice: the later value stands, as the platform's reader keeps it.
          bool replaced = false;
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
      return std::string(buf, r.ptr);
    }
    case Kind::Date: {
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

bool looksLikePropertyList(const uint8_t* data, size_t size) {
  if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) return true;
  // An XML text (after a byte-order mark and blanks) is taken for a plist.
  size_t i = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  return i < size && data[i] == '<';
}

bool readPropertyList(const uint8_t* data, size_t size, PlistValue& out, std::string* error) {
  out = PlistValue();
  if (size == 0 || size > UINT32_MAX) return PlistReader::fail(error, "the property list is empty or too large");
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(data), uint32_t(size), &root);
  std::unique_ptr<void, PlistFree> owner(root);
  if (!root) return PlistReader::fail(error, "the property list does not parse");
  if (plist_get_node_type(root) != PLIST_DICT) {
    return PlistReader::fail(error, "the property list's top value is not a dictionary");
  }
  PlistValue v;
  if (!PlistReader::convert(root, v, 0, error)) return false;
  out = std::move(v);
  return true;
}

}  // namespace qz::platform
