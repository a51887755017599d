// Request header blocks (see RequestHeaderBlock.h).
#include "player/RequestHeaderBlock.h"

#include <cstring>

namespace qz {

namespace {

bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether `line` starts with `prefix` (ASCII case ignored); `rest` is what follows.
bool startsWithIgnoringCase(const char* line, const char* end, const char* prefix, const char** rest) {
  size_t n = std::strlen(prefix);
  if (static_cast<size_t>(end - line) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (lower(line[i]) != lower(prefix[i])) return false;
  }
  *rest = line + n;
  return true;
}

bool isTokenCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 128) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A Content-Type value of one of the simple types.
bool isSimpleContentType(const char* value, const char* end, bool* multipart) {
  while (value < end && (*value == ' ' || *value == '\t')) ++value;
  static const char* const kTypes[] = {"application/x-www-form-urlencoded", "multipart/form-data", "text/plain"};
  for (const char* type : kTypes) {
    const char* after = nullptr;
    if (!startsWithIgnoringCase(value, end, type, &after)) continue;
    // The type must end here: the line's end or a character outside tokens.
    if (after < end && isTokenCharacter(*after)) return false;
    if (type == kTypes[1]) *multipart = true;
    return true;
  }
  return false;
}

}  // namespace

RequestHeaderBlock::RequestHeaderBlock(const char* text, int kind) {
  if (!text || !*text) return;
  std::string t(text);
  switch (kind) {
    case kText:
      text_ = t;
      break;
    case kContentType:
      text_ = "Content-Type: " + t;
      break;
    case kAfterFirstLine: {
      size_t end = t.find_first_of("\r\n");
      if (end == std::string::npos) return;
      end = t.find_first_not_of("\r\n", end);
      if (end == std::string::npos) return;
      text_ = t.substr(end);
      hasText_ = true;
      return;
    }
    default:
      return;
  }
  char last = text_.back();
  if (last != '\r' && last != '\n') text_ += "\r\n";
  hasText_ = true;
}

bool RequestHeaderBlock::isSimple(bool* multipart) const {
  if (multipart) *multipart = false;
  if (!hasText_ || text_.empty()) return true;
  bool sawMultipart = false;
  const char* p = text_.c_str();
  const char* const stop = p + text_.size();
  while (p < stop) {
    // Line breaks between lines are skipped.
    if (*p == '\r' || *p == '\n') {
      ++p;
      continue;
    }
    if (*p == '\0') break;
    const char* end = p;
    while (end < stop && !isLineEnd(*end)) ++end;
    const char* rest = nullptr;
    bool simple = startsWithIgnoringCase(p, end, "Accept:", &rest) ||
                  startsWithIgnoringCase(p, end, "Accept-Language:", &rest) ||
                  startsWithIgnoringCase(p, end, "Content-Language:", &rest) ||
                  startsWithIgnoringCase(p, end, "x-zul-appid:", &rest) ||
                  (startsWithIgnoringCase(p, end, "Content-Type:", &rest) && isSimpleContentType(rest, end, &sawMultipart));
    if (!simple) return false;
    p = end;
  }
  if (multipart) *multipart = sawMultipart;
  return true;
}

}  // namespace qz
