#include "player/MultipartCheck.h"

#include <cstring>

#include "player/PatternUtilities.h"

namespace qz {

using patterns::ByteSlice;
using patterns::PatternMatch;
using patterns::SliceList;

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
const uint8_t* bytesOf(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Searches `subject` once; the match count, 0 or an engine error.
int find(const uint8_t* subject, size_t length, const char* pattern, const char* flags, PcreRegex& holder,
         PatternMatch& m, std::string_view boundary = {}) {
  return patterns::regexMatch(subject, length, pattern, flags, holder, m, {boundary});
}

// 1 good, 0 bad, negative on an engine error.
int checkMultipartFraming(const uint8_t* body, size_t length, std::string_view quoted, std::string_view boundary) {
  PcreRegex holder;
  PatternMatch m;
  // 1. A delimiter that does not start a line passes only where a boundary
  //    of dashes makes it part of a longer delimiter.
  int rc = find(body, length, " (?<= [^\\x0D\\x0A] ) -- %s ", "sx", holder, m, quoted);
  if (rc < 0) return rc;
  if (rc > 0) {
    bool dashes = boundary.find_first_not_of('-') == std::string_view::npos;
    size_t at = m.match.start(0);
    bool afterLineStart = at >= 3 && body[at - 3] == 0x0D && body[at - 2] == 0x0A && body[at - 1] == '-';
    if (!dashes || !afterLineStart) return 0;
  }
  // 2. Text after a delimiter on its line is only the closing "--".
  rc = find(body, length, " -- %s ( [\\ \\t]* [^\\x0D\\x0A\\ \\t]+ ) ", "sx", holder, m, quoted);
  if (rc < 0) return rc;
  if (rc > 0) {
    ByteSlice tail;
    if (patterns::regexGroup(body, m, 1, tail, holder) < 0) return -1;
    if (tail.view() != "--") return 0;
  }
  // 3. Nothing after the closing delimiter on its line.
  rc = find(body, length, " -- %s -- [\\ \\t]* [^\\x0D\\x0A\\ \\t]+ ", "sx", holder, m, quoted);
  if (rc < 0) return rc;
  return rc > 0 ? 0 : 1;
}

// 1 plain, 0 not plain, negative on an engine error.
int isPlainPart(const uint8_t* part, size_t length) {
  PcreRegex holder;
  PatternMatch m;
  // 1. No headers at all.
  int rc = find(part, length, " ^ \\x0D\\x0A ", "sx", holder, m);
  if (rc < 0) return rc;
  if (rc > 0) return 1;
  // 2. The header block.
  rc = find(part, length, " ^ ( .+? \\x0D\\x0A )  ( \\x0D\\x0A | $ ) ", "sx", holder, m);
  if (rc <= 0) return rc;
  ByteSlice headers;
  if (patterns::regexGroup(part, m, 1, headers, holder) < 0) return -1;
  // 3. Strict line ends.
  rc = hasStrictLineEnds(headers.bytes.data(), headers.length());
  if (rc <= 0) return rc;
  // 4. Folded lines unfolded.
  ByteSlice unfolded;
  rc = patterns::regexReplace(headers.bytes.data(), headers.length(), "  \\x0D\\x0A [\\ \\t]+ ", "sx",
                              bytesOf(" "), 1, unfolded);
  if (rc < 0) return rc;
  // 5. Every line has a colon.
  rc = find(unfolded.bytes.data(), unfolded.length(), " \\x0D\\x0A [^\\:\\x0D\\x0A]+ \\x0D\\x0A ", "sx", holder, m);
  if (rc < 0) return rc;
  if (rc > 0) return 0;
  // 6. No nested multipart, no file.
  SliceList lines;
  if (patterns::regexSplit(unfolded.bytes.data(), unfolded.length(), "\\x0D\\x0A", "s", lines) < 0) return -1;
  for (const ByteSlice& line : lines) {
    rc = find(line.bytes.data(), line.length(), "multipart", "i", holder, m);
    if (rc < 0) return rc;
    if (rc > 0) return 0;
    rc = find(line.bytes.data(), line.length(), " ^ \\s* Content-Disposition \\s* : \\s* ( .* ) ", "ix", holder, m);
    if (rc < 0) return rc;
    if (rc == 0) continue;
    ByteSlice value;
    if (patterns::regexGroup(line.bytes.data(), m, 1, value, holder) < 0) return -1;
    PcreRegex inner;
    PatternMatch f;
    rc = find(value.bytes.data(), value.length(), "filename", "i", inner, f);
    if (rc < 0) return rc;
    if (rc > 0) return 0;
  }
  // 7.
  return 1;
}

}  // namespace

int hasStrictLineEnds(const uint8_t* text, size_t length) {
  PcreRegex holder;
  PatternMatch m;
  int rc = find(text, length, " \\x0D (?! \\x0A) ", "sx", holder, m);
  if (rc < 0) return rc;
  if (rc > 0) return 0;
  rc = find(text, length, " (?<! \\x0D) \\x0A ", "sx", holder, m);
  if (rc < 0) return rc;
  return rc > 0 ? 0 : 1;
}

int multipartBoundary(const char* contentType, std::string& out) {
  const size_t length = contentType ? std::strlen(contentType) : 0;
  PcreRegex holder;
  PatternMatch m;
  ByteSlice group;
  // 1. A bare boundary.
  int rc = find(bytesOf(contentType), length,
                " ; \\s* boundary \\s* = \\s*  ( [\\'\\+\\-\\.0-9A-Z\\_a-z]{1,70} )  ( ; | $ ) ", "ix", holder, m);
  if (rc < 0) return rc;
  if (rc > 0) {
    if (patterns::regexGroup(bytesOf(contentType), m, 1, group, holder) < 0) return -1;
    out.assign(group.view());
    return 1;
  }
  // 2. A quoted one, which may not end in a space.
  rc = find(bytesOf(contentType), length,
            " ; \\s* boundary \\s* = \\s*  \" ( [\\ \\'\\(\\)\\+\\,\\-\\.\\/0-9\\:\\=\\?A-Z\\_a-z]{1,70} ) \"  ( ; | $ ) ",
            "ix", holder, m);
  if (rc < 0) return rc;
  if (rc == 0) return 0;
  if (patterns::regexGroup(bytesOf(contentType), m, 1, group, holder) < 0) return -1;
  out.assign(group.view());
  return !out.empty() && out.back() != ' ' ? 1 : 0;
}

int multipartNeedsPolicyCheck(const char* contentType, const uint8_t* body, size_t length) {
  // 1-2.
  if (length == 0) return 0;
  if (!contentType || !body || !*contentType) return 1;
  // 3.
  PcreRegex holder;
  PatternMatch m;
  int rc = find(bytesOf(contentType), std::strlen(contentType), "multipart", "i", holder, m);
  if (rc < 0) return 1;
  if (rc == 0) return 0;
  // 4-5.
  std::string boundary;
  if (multipartBoundary(contentType, boundary) != 1) return 1;
  ByteSlice quoted;
  patterns::regexEscape(bytesOf(boundary), boundary.size(), quoted);
  // 6.
  if (checkMultipartFraming(body, length, quoted.view(), boundary) != 1) return 1;
  // 7.
  SliceList pieces;
  int count = patterns::regexSplit(body, length, " ( \\x0D\\x0A )?  -- %s  ( -- )?  [\\ \\t]*  ( \\x0D\\x0A )? ", "sx",
                                   pieces, {quoted.view()});
  if (count < 3) return 1;
  // 8. The preamble and the epilogue are not looked at.
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (isPlainPart(pieces[i].bytes.data(), pieces[i].length()) != 1) return 1;
  }
  return 0;
}

}  // namespace qz
