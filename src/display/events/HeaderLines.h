#pragma once
// The header block of an HTTP response as the status event lists it: lines
// separated by line feeds, each "name: value". Outside input: a line
// without a colon gives nothing, a carriage return stays part of its line.

#include <cstdint>
#include <string_view>

namespace qz::events {

/// One header of a block: [nameStart, nameEnd) is everything before the
/// line's first colon (untrimmed), [valueStart, valueEnd) what follows it
/// without leading and trailing blanks and tabs.
struct HeaderSpan {
  int32_t nameStart, nameEnd, valueStart, valueEnd;
};

/// `value` in [start, end) without the blanks and tabs at either end: the
/// bounds of what remains (empty: start == end).
template <class CharAt>
void trimBlanks(CharAt&& charAt, int32_t* start, int32_t* end) {
  auto blank = [](uint32_t c) { return c == ' ' || c == '\t'; };
  while (*start < *end && blank(charAt(*start))) ++*start;
  while (*end > *start && blank(charAt(*end - 1))) --*end;
}

/// Calls `each(HeaderSpan)` for every line of the `length` units that
/// `charAt(i)` reads which holds a colon, in order.
template <class CharAt, class Each>
void forEachHeaderLine(int32_t length, CharAt&& charAt, Each&& each) {
  int32_t lineStart = 0;
  while (lineStart <= length) {
    int32_t lineEnd = lineStart;
    while (lineEnd < length && charAt(lineEnd) != '\n') ++lineEnd;
    int32_t colon = lineStart;
    while (colon < lineEnd && charAt(colon) != ':') ++colon;
    if (colon < lineEnd) {
      HeaderSpan span{lineStart, colon, colon + 1, lineEnd};
      trimBlanks(charAt, &span.valueStart, &span.valueEnd);
      each(span);
    }
    lineStart = lineEnd + 1;
  }
}

/// Whether two URLs differ before their first "?" (a redirect that only
/// changed the query is none); false when either is missing.
inline bool urlsDifferIgnoringQuery(const char* a, const char* b) {
  if (!a || !b) return false;
  std::string_view x(a), y(b);
  return x.substr(0, x.find('?')) != y.substr(0, y.find('?'));
}

}  // namespace qz::events
