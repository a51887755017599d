/*
 * Builds a pattern from a format and its arguments, compiles it into a PcreRegex and runs it over
 * a byte string. Matching leaves its result in the caller's holder, from which a group is then
 * copied; splitting uses a holder of its own, and replacing is a split whose pieces are joined
 * again. Arguments enter the pattern as they are, so literal text has to be escaped first.
 */
#include "player/PatternUtilities.h"

#include <string>

#include "memory/heap/FixedMalloc.h"

namespace qz::patterns {

namespace {

bool flagOptions(const char* flags, uint32_t* options) {
  *options = 0;
  for (const char* f = flags ? flags : ""; *f; ++f) {
    switch (*f) {
      case 'i': *options |= PcreRegex::kCaseless; break;
      case 'm': *options |= PcreRegex::kMultiline | PcreRegex::kAllowEmptyClass; break;
      case 's': *options |= PcreRegex::kDotAll; break;
      case 'x': *options |= PcreRegex::kExtended; break;
      default: return false;
    }
  }
  return true;
}

// One pass over the format: a "%s" inside an argument is not expanded again. A "%s" with no
// argument left adds nothing, and a '%' before any other character is copied as it is.
std::string expand(const char* format, FormatArgs args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out.append(*next++);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out.push_back('%');
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

void append(SliceList& out, const uint8_t* from, size_t length) {
  ByteSlice piece;
  if (length) piece.bytes.assign(from, from + length);
  out.push_back(std::move(piece));
}

}  // namespace

bool regexCompileFormatted(const char* format, PcreRegex& holder, const char* flags, FormatArgs args) {
  uint32_t options = 0;
  if (!format || !flagOptions(flags, &options)) return false;
  std::string pattern = expand(format, args);
  if (pattern.empty()) return false;
  return holder.compile(reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(), options);
}

int regexMatch(const uint8_t* subject, size_t length, const char* format, const char* flags, PcreRegex& holder,
               PatternMatch& out, FormatArgs args) {
  if (length == 0) return 0;
  if (!subject || !format || !*format) return -1;
  if (!regexCompileFormatted(format, holder, flags, args)) return -1;
  // Clears the count of an earlier match, since callers reuse one PatternMatch. The returns above
  // leave `out` as it was, so the result must be checked before a group is read.
  out = PatternMatch{};
  int rc = holder.exec(subject, length, 0, 0, &out.match);
  // -1 is the engine's plain "no match" and becomes 0 below; only lower codes are failures.
  if (rc <= -2) return -1;
  if (rc <= 0) return 0;
  out.count = rc;
  return rc;
}

// The text comes from the holder, not from `subject`, so the group must be copied before the
// holder is used for another match.
int regexGroup(const uint8_t*, const PatternMatch& match, int group, ByteSlice& out, PcreRegex& holder) {
  if (match.count <= 0 || group < 0) return -1;
  uint8_t* text = nullptr;
  size_t length = 0;
  if (holder.copyGroup(uint32_t(group), &text, &length) < 0 || !text) return -1;
  out.bytes.assign(text, text + length);
  runtimeFree(text);
  return int(length);
}

int regexSplit(const uint8_t* subject, size_t length, const char* format, const char* flags, SliceList& out,
               FormatArgs args) {
  // The pattern is not compiled for an empty subject, so a bad one goes unreported here.
  if (length == 0) {
    append(out, nullptr, 0);
    return int(out.size());
  }
  if (!subject) return -1;
  PcreRegex holder;
  if (!regexCompileFormatted(format, holder, flags, args)) return -1;
  // `pieceStart` is where the pending piece begins and `from` where the next search does; they
  // part only after an empty match.
  size_t pieceStart = 0, from = 0;
  for (;;) {
    PcreMatch m;
    // After an empty match at the very end `from` is length + 1, which must not reach the engine.
    int rc = from <= length ? holder.exec(subject, length, from, 0, &m) : PcreRegex::kErrorNoMatch;
    if (rc == 0 || rc == PcreRegex::kErrorNoMatch) break;
    if (rc < 0) return -1;
    size_t start = m.start(0), end = m.end(0);
    if (end == start) {
      // An empty match splits nothing here; look again one byte on, or the
      // walk would never move.
      from = end + 1;
      continue;
    }
    append(out, subject + pieceStart, start - pieceStart);
    pieceStart = from = end;
  }
  // The rest is added even when empty, so n matches give n + 1 pieces: ",a," split at "," gives
  // "", "a" and "". The count returned includes pieces the list held before.
  append(out, subject + pieceStart, length - pieceStart);
  return int(out.size());
}

int regexReplace(const uint8_t* subject, size_t length, const char* format, const char* flags,
                 const uint8_t* replacement, size_t replacementLength, ByteSlice& out, FormatArgs args) {
  if (length == 0) {
    out.clear();
    return 0;
  }
  SliceList pieces;
  int count = regexSplit(subject, length, format, flags, pieces, args);
  if (count < 0) return -1;
  ByteSlice joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The replacement goes in byte for byte; group references in it have no meaning.
    if (i) joined.bytes.insert(joined.bytes.end(), replacement, replacement + replacementLength);
    joined.bytes.insert(joined.bytes.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
  }
  // `out` changes only on success, and after `subject` was last read.
  out = std::move(joined);
  return count - 1;
}

int regexEscape(const uint8_t* text, size_t length, ByteSlice& out) {
  out.clear();
  if (!text && length) return -1;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (word) {
      out.bytes.push_back(c);
    } else if (c >= 32 && c <= 126) {
      out.bytes.push_back('\\');
      out.bytes.push_back(c);
    } else {
      // High digit first: byte 10 becomes "\x0A".
      out.bytes.insert(out.bytes.end(), {'\\', 'x', uint8_t(kHex[c >> 4]), uint8_t(kHex[c & 15])});
    }
  }
  return 1;
}

}  // namespace qz::patterns
