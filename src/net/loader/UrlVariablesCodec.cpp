/*
 * Converts between URL-encoded text and name/value pairs, and turns loaded bytes into text. A
 * strict splitter gives up at the first piece without "=", while a lenient one serves both URL
 * queries and loaded texts. Both cut at "&" and "=" before unescaping, so an escaped "%26" stays
 * inside its value. No state is kept between calls.
 */
#include "net/loader/UrlVariablesCodec.h"

#include <cstdint>
#include <vector>

#include "memory/base/TextEncoding.h"
#include "player/api/MultiByteEscapes.h"

namespace qz::net {

std::string unescapeUrlVariable(const std::string& text) {
  std::string plus = text;
  // This must come before the escapes are undone, or the plus from "%2B" would become a space too:
  // "a%2Bb+c" gives "a+b c".
  for (char& c : plus)
    if (c == '+') c = ' ';
  return unescapeMultiByteText(reinterpret_cast<const uint8_t*>(plus.data()), plus.size());
}

std::string escapeUrlVariable(const std::string& text) {
  return escapeMultiByteText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool decodeUrlVariables(const std::string& source, UrlVariablePairs* pairs) {
  pairs->clear();
  size_t start = 0;
  for (;;) {
    size_t end = source.find('&', start);
    if (end == std::string::npos) end = source.size();
    std::string piece = source.substr(start, end - start);
    size_t eq = piece.find('=');
    // A trailing "&" also ends here: "a=1&" stores a=1, then fails on the empty last piece.
    if (eq == std::string::npos) return false;
    pairs->emplace_back(unescapeUrlVariable(piece.substr(0, eq)), unescapeUrlVariable(piece.substr(eq + 1)));
    if (end == source.size()) return true;
    start = end + 1;
  }
}

namespace {

// The pieces of `text` from `begin` to `end`, as both decoders below take them.
UrlVariablePairs piecesOf(const std::string& text, size_t begin, size_t end) {
  UrlVariablePairs pairs;
  for (size_t start = begin; start <= end;) {
    size_t stop = text.find('&', start);
    // An "&" beyond `end` lies in the fragment: for "?a=1#x&y" the piece stops at the "#".
    if (stop == std::string::npos || stop > end) stop = end;
    if (stop > start) {
      const std::string piece = text.substr(start, stop - start);
      const size_t eq = piece.find('=');
      if (eq == std::string::npos) pairs.emplace_back(unescapeUrlVariable(piece), std::string());
      else pairs.emplace_back(unescapeUrlVariable(piece.substr(0, eq)), unescapeUrlVariable(piece.substr(eq + 1)));
    }
    start = stop + 1;
  }
  return pairs;
}

}  // namespace

UrlVariablePairs queryVariablesOfUrl(const std::string& url) {
  const size_t hash = url.find('#');
  const size_t mark = url.find('?');
  // A "?" after the "#" belongs to the fragment and starts no query.
  if (mark == std::string::npos || (hash != std::string::npos && hash < mark)) return {};
  return piecesOf(url, mark + 1, hash == std::string::npos ? url.size() : hash);
}

UrlVariablePairs loadedVariables(const std::string& text) { return piecesOf(text, 0, text.size()); }

std::string encodeUrlVariables(const UrlVariablePairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even a pair of empty strings adds "=", so `out` is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += escapeUrlVariable(name) + "=" + escapeUrlVariable(value);
  }
  return out;
}

std::string loadedVariablesText(const std::string& bytes, int32_t version) {
  if (version < 6 || bytes.size() < 2) return bytes;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const bool little = b[0] == 0xFF && b[1] == 0xFE, big = b[0] == 0xFE && b[1] == 0xFF;
  if (little || big) {
    // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
    const size_t count = (bytes.size() - 2) / 2;
    // A UTF-16 unit takes at most three UTF-8 bytes, so this bound keeps the length within
    // int32_t.
    if (count > size_t(INT32_MAX / 3)) return std::string();
    std::vector<char16_t> units(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t lo = little ? b[2 + 2 * i] : b[3 + 2 * i], hi = little ? b[3 + 2 * i] : b[2 + 2 * i];
      units[i] = char16_t(lo | hi << 8);
    }
    // The call without a buffer only measures; the second one writes.
    const int32_t n = utf16EncodeToUtf8(units.data(), int32_t(count), nullptr, 0);
    std::string out(size_t(n), '\0');
    if (n > 0) utf16EncodeToUtf8(units.data(), int32_t(count), reinterpret_cast<uint8_t*>(out.data()), n);
    return out;
  }
  if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return bytes.substr(3);
  return bytes;
}

}  // namespace qz::net
