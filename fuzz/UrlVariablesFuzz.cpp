// URLVariables' decoder over any text: it reads no byte past the text, and
// whatever pairs it decodes encode to a text that decodes to the same pairs.
// The text also goes through the query decoder of loaded movies' URLs and
// the decoder of variables loaded into clips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/loader/UrlVariablesCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  std::string text(reinterpret_cast<const char*>(data), size);
  qz::net::UrlVariablePairs pairs;
  qz::net::decodeUrlVariables(text, &pairs);
  size_t total = 0;
  for (const auto& [n, v] : pairs) total += n.size() + v.size();
  if (total > size) std::abort();
  // The same text as a movie's URL: its query's pairs are no longer than it.
  total = 0;
  for (const auto& [n, v] : qz::net::queryVariablesOfUrl(text)) total += n.size() + v.size();
  if (total > size) std::abort();
  // As variables loaded into a clip, the text read first as content of
  // either version reads it (UTF-16 takes at most 3 bytes a unit).
  total = 0;
  for (const auto& [n, v] : qz::net::loadedVariables(text)) total += n.size() + v.size();
  if (total > size) std::abort();
  if (qz::net::loadedVariablesText(text, 5) != text) std::abort();
  if (qz::net::loadedVariablesText(text, 9).size() > size / 2 * 3 + 2) std::abort();
  qz::net::UrlVariablePairs back;
  if (!pairs.empty()) {
    if (!qz::net::decodeUrlVariables(qz::net::encodeUrlVariables(pairs), &back) || back != pairs) std::abort();
  }
  return 0;
}
