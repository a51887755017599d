/*
 * Turns the bytes of a string table into a map of keys to texts in two stages: the input is first
 * decoded into checked UTF-8, then a reader with one cursor parses that text as plain entries or
 * as an XML property list. The first character after spaces and comments picks the form, '<'
 * meaning the property list. Either parser fills a table of its own and moves it to the caller at
 * the very end, so a failure halfway leaves the caller's map as it was. A failed step returns
 * false through its callers, and the line the cursor stands on is put before the stored reason.
 */
#include "host/ios/StringsTable.h"

#include <cstdint>

namespace qz::host {

namespace {

// Writes the shortest UTF-8 form and checks nothing, so callers must keep out surrogates and
// values above 0x10FFFF. U+20AC, for example, takes the third branch and gives E2 82 AC.
void appendTableUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Appends to `text` as it goes; on failure the characters before the bad unit are already there.
bool decodeTableUtf16(std::string_view bytes, bool bigEndian, std::string& text, std::string& error) {
  if (bytes.size() % 2 != 0) {
    error = "UTF-16 text of an odd number of bytes";
    return false;
  }
  // Goes through uint8_t because a plain char may be signed and would spread its sign over the
  // other byte. The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
  auto unit = [&](size_t k) -> uint32_t {
    const auto b0 = uint8_t(bytes[2 * k]), b1 = uint8_t(bytes[2 * k + 1]);
    return bigEndian ? (uint32_t(b0) << 8 | b1) : (uint32_t(b1) << 8 | b0);
  };
  const size_t units = bytes.size() / 2;
  // A lower bound: a unit becomes one to three bytes and a surrogate pair four, so the string may
  // still grow.
  text.reserve(units);
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = unit(k);
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The test of k + 1 comes before the
    // next unit is read, so a high surrogate at the very end falls to the error branch.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // The offset counts from the start of the given view, so a byte-order mark the caller cut
      // off is not included.
      error = "UTF-16 text with an unpaired surrogate at byte " + std::to_string(2 * k);
      return false;
    }
    appendTableUtf8(text, u);
  }
  return true;
}

// On failure `badAt` is the lead byte of the broken sequence, even when a later byte of it is the
// wrong one.
bool validTableUtf8(std::string_view s, size_t& badAt) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = uint8_t(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The number of continuation bytes that must follow, or -1 for a byte that cannot lead: 0x80
    // to 0xBF are continuations themselves, C0 and C1 could begin nothing but overlong forms, and
    // F5 upwards would pass U+10FFFF.
    const int n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? (c <= 0xEF ? 2 : -1) : c >= 0xC2 ? 1 : -1;
    badAt = i;
    // i + n is the index of the sequence's last byte, so reaching the size means that the text
    // ends inside it.
    if (n < 0 || i + size_t(n) >= s.size()) return false;
    uint32_t cp = n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= n; ++k) {
      const auto d = uint8_t(s[i + size_t(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The least code point that needs n continuation bytes. E0 80 AF decodes to 0x2F, below the
    // 0x800 for two, and is refused as overlong.
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(n) + 1;
  }
  return true;
}

}  // namespace

bool decodeDetectedText(std::string_view bytes, std::string& text, std::string& error) {
  auto byte = [&](size_t k) { return uint8_t(bytes[k]); };
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return decodeTableUtf16(bytes.substr(2), false, text, error);
  if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return decodeTableUtf16(bytes.substr(2), true, text, error);
  // Without a mark the place of the zero byte tells the order: 00 22 is a quote in big-endian
  // text, 22 00 in little-endian. Two zero bytes match neither test and go on to the UTF-8 check.
  if (bytes.size() >= 2 && byte(0) == 0 && byte(1) != 0) return decodeTableUtf16(bytes, true, text, error);
  if (bytes.size() >= 2 && byte(0) != 0 && byte(1) == 0) return decodeTableUtf16(bytes, false, text, error);
  // The mark is dropped before the check, so it does not become the first character, and `badAt`
  // counts from after it.
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) bytes.remove_prefix(3);
  size_t badAt = 0;
  if (!validTableUtf8(bytes, badAt)) {
    error = "not UTF-8 text (byte " + std::to_string(badAt) + ")";
    return false;
  }
  text.assign(bytes);
  return true;
}

namespace {

// Reads one form or the other over the decoded text; every error names its line.
class TableReader {
 public:
  TableReader(std::string_view text, StringsTable& out) : s_(text), out_(out) {}

  bool read(std::string& error) {
    if (!skipSpace()) return fail(error);
    // '<' can begin no key of the strings form, so one character is enough to decide. A text of
    // nothing but spaces and comments goes to readStrings(), which makes an empty table of it.
    const bool ok = i_ < s_.size() && s_[i_] == '<' ? readPropertyList() : readStrings();
    return ok || fail(error);
  }

 private:
  bool fail(std::string& error) const {
    error = "line " + std::to_string(line_) + ": " + why_;
    return false;
  }
  // Returns false so that a caller can store the reason and fail in one statement.
  bool problem(std::string why) {
    why_ = std::move(why);
    return false;
  }
  // i_ may equal the size, where substr gives an empty view; past the size substr would throw.
  bool at(std::string_view word) const { return s_.substr(i_, word.size()) == word; }
  // Needs i_ inside the text. Code that moves i_ directly must be sure to pass no line feed, or
  // count it itself, or the lines in errors drift.
  void step() {
    if (s_[i_] == '\n') ++line_;
    ++i_;
  }
  // Skips to the end of `close` (after the opening `open`): a comment of either form.
  bool skipPast(std::string_view close, const char* what) {
    // An unclosed comment runs to the end of the text; the error should name the line it began on,
    // not the last one.
    const int startLine = line_;
    while (i_ < s_.size() && !at(close)) step();
    if (i_ >= s_.size()) {
      line_ = startLine;
      return problem(std::string(what) + " is not closed");
    }
    i_ += close.size();
    return true;
  }

  // ---- The strings form ----
  bool skipSpace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        step();
      } else if (at("/*")) {
        i_ += 2;
        if (!skipPast("*/", "a comment")) return false;
      } else if (at("//")) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else {
        break;
      }
    }
    return true;
  }
  static bool unquotedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // A "\U" escape's unit (one to four hex digits), after the U.
  bool unitEscape(uint32_t& unit) {
    // Stops at the first character that is no hex digit: \Ue9x is U+00E9 followed by x, while
    // \Ue9a is U+0E9A.
    unit = 0;
    int digits = 0;
    while (digits < 4 && i_ < s_.size() && hexValue(s_[i_]) >= 0) {
      unit = unit * 16 + uint32_t(hexValue(s_[i_++]));
      ++digits;
    }
    return digits > 0 || problem("\\U needs hexadecimal digits");
  }
  // Starts on the opening quote and ends after the closing one. Raw line breaks are kept as part
  // of the text.
  bool quoted(std::string& out) {
    const int startLine = line_;
    ++i_;
    while (true) {
      if (i_ >= s_.size()) {
        line_ = startLine;
        return problem("a quoted text is not closed");
      }
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\') {
        out += c;
        step();
        continue;
      }
      if (++i_ >= s_.size()) continue;  // reported as not closed
      const char e = s_[i_];
      if (e >= '0' && e <= '7') {
        uint32_t v = 0;
        // Up to three digits, taken as a code point and not as a raw byte: \351 is 233, U+00E9,
        // and is written as two bytes.
        for (int k = 0; k < 3 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) v = v * 8 + uint32_t(s_[i_++] - '0');
        if (v > 0xFF) return problem("an octal escape above \\377");
        appendTableUtf8(out, v);
        continue;
      }
      if (e == 'U' || e == 'u') {
        ++i_;
        uint32_t unit = 0;
        if (!unitEscape(unit)) return false;
        // A high surrogate takes the low one of an escape right after it; an unpaired one is no character.
        if (unit >= 0xD800 && unit <= 0xDBFF && (at("\\U") || at("\\u")) && i_ + 2 < s_.size() && hexValue(s_[i_ + 2]) >= 0) {
          // The second escape is read on trial. If it is no low surrogate the cursor goes back and
          // the next round reads it by itself: \UD83D\U0041 gives U+FFFD and then A.
          const size_t back = i_;
          i_ += 2;
          uint32_t low = 0;
          if (!unitEscape(low)) return false;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            appendTableUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            continue;
          }
          i_ = back;
        }
        appendTableUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        continue;
      }
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += e; break;  // \" \' \\ and any other character stand for themselves
      }
      // A backslash before a line break keeps the break, so this must be step() for the line to be
      // counted.
      step();
    }
  }
  bool word(std::string& out, const char* what) {
    if (i_ < s_.size() && s_[i_] == '"') return quoted(out);
    const size_t start = i_;
    while (i_ < s_.size() && unquotedChar(s_[i_])) ++i_;
    // An unquoted word needs at least one character; an empty text has to be written as "".
    if (i_ == start) {
      return problem(std::string("expected ") + what +
                     (i_ < s_.size() ? std::string(", got '") + s_[i_] + "'" : std::string(" at the end")));
    }
    out.assign(s_.substr(start, i_ - start));
    return true;
  }
  bool readStrings() {
    StringsTable table;
    // Each round begins at the first character of a key: read() skips the space before the first
    // one, the end of the loop that before the next.
    while (i_ < s_.size()) {
      std::string key, value;
      if (!word(key, "a key") || !skipSpace()) return false;
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        if (!skipSpace() || !word(value, "a text after '='") || !skipSpace()) return false;
      } else {
        value = key;
      }
      // The last entry needs its ';' too.
      if (i_ >= s_.size() || s_[i_] != ';') return problem("expected ';' after the entry of \"" + key + "\"");
      ++i_;
      table[std::move(key)] = std::move(value);
      if (!skipSpace()) return false;
    }
    out_ = std::move(table);
    return true;
  }

  // ---- The property-list form ----
  bool skipMarkup() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        step();
      } else if (at("<!--")) {
        i_ += 4;
        if (!skipPast("-->", "a comment")) return false;
      } else if (at("<?")) {
        i_ += 2;
        if (!skipPast("?>", "a declaration")) return false;
      } else if (at("<!DOCTYPE")) {
        if (!skipPast(">", "a document type")) return false;
      } else {
        break;
      }
    }
    return true;
  }
  // At "<name" with attributes up to ">" (or "/>", then `empty`).
  bool openTag(std::string_view name, bool* empty) {
    // Fails in two ways: no such tag here, with cursor and why_ untouched, or a tag without its
    // '>', with why_ set. Callers look at why_ to tell them apart and keep the more exact reason.
    if (!at("<") || s_.substr(i_ + 1, name.size()) != name) return false;
    const size_t after = i_ + 1 + name.size();
    // The name must end here, or <keys> would pass for <key>.
    if (after >= s_.size() || !(s_[after] == '>' || s_[after] == '/' || s_[after] == ' ' || s_[after] == '\t' ||
                                s_[after] == '\n' || s_[after] == '\r')) {
      return false;
    }
    // Attributes are stepped over unread. In <string/> the loop stops at '>' with the '/' just
    // before it, which sets `empty`.
    i_ = after;
    while (i_ < s_.size() && s_[i_] != '>') step();
    if (i_ >= s_.size()) return problem("the tag <" + std::string(name) + "> is not closed");
    *empty = s_[i_ - 1] == '/';
    ++i_;
    return true;
  }
  // A probe that stores no reason and moves the cursor on a full match alone, so the caller can
  // try something else at the same place.
  bool closeTag(std::string_view name) {
    if (!at("</") || s_.substr(i_ + 2, name.size()) != name) return false;
    size_t k = i_ + 2 + name.size();
    while (k < s_.size() && (s_[k] == ' ' || s_[k] == '\t' || s_[k] == '\n' || s_[k] == '\r')) ++k;
    if (k >= s_.size() || s_[k] != '>') return false;
    while (i_ <= k) step();
    return true;
  }
  bool expect(std::string_view name, bool* empty) {
    if (!skipMarkup()) return false;
    if (why_.empty() && openTag(name, empty)) return true;
    return why_.empty() ? problem("expected <" + std::string(name) + ">") : false;
  }
  bool entity(std::string& out) {
    const size_t end = s_.find(';', i_);
    // The limit keeps a stray '&' from pairing with a ';' much further on; &#x10FFFF; has its ';'
    // at distance 9 and fits.
    if (end == std::string_view::npos || end - i_ > 12) return problem("a '&' that begins no entity");
    const std::string_view name = s_.substr(i_ + 1, end - i_ - 1);
    i_ = end + 1;
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      uint32_t cp = 0;
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return problem("a character reference without digits");
      for (char c : digits) {
        const int v = hex ? hexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (v < 0) return problem("a character reference with a bad digit");
        cp = cp * (hex ? 16 : 10) + uint32_t(v);
        // Tested after each digit, so cp is small enough before the next multiplication that 32
        // bits cannot overflow.
        if (cp > 0x10FFFF) return problem("a character reference beyond U+10FFFF");
      }
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return problem("a character reference to no character");
      appendTableUtf8(out, cp);
    } else {
      return problem("the unknown entity &" + std::string(name) + ";");
    }
    return true;
  }
  // The text of an element up to its closing tag.
  bool elementText(std::string_view name, std::string& out) {
    const int startLine = line_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '<') {
        if (at("<![CDATA[")) {
          // The section's content is taken literally, with no entities decoded, and ordinary text
          // may go on after it in the same element.
          const size_t end = s_.find("]]>", i_ + 9);
          if (end == std::string_view::npos) return problem("a CDATA section is not closed");
          for (i_ += 9; i_ < end; step()) out += s_[i_] == '\r' ? '\n' : s_[i_];
          i_ = end + 3;
          continue;
        }
        if (closeTag(name)) return true;
        return problem("<" + std::string(name) + "> holds markup");
      }
      if (c == '&') {
        if (!entity(out)) return false;
        continue;
      }
      // Line ends are read as one line feed each.
      if (c == '\r') {
        out += '\n';
        ++i_;
        // The pair "\r\n" has given its one line feed above; stepping over the '\n' counts the
        // line, and a lone '\r' counts it itself.
        if (i_ < s_.size() && s_[i_] == '\n') step();
        else ++line_;
        continue;
      }
      out += c;
      step();
    }
    line_ = startLine;
    return problem("<" + std::string(name) + "> is not closed");
  }
  bool readPropertyList() {
    bool empty = false;
    if (!expect("plist", &empty)) return false;
    if (empty) return problem("the property list is empty");
    if (!expect("dict", &empty)) return false;
    StringsTable table;
    // <dict/> skips the loop and gives an empty table, unlike <plist/>, which is refused above.
    while (!empty) {
      if (!skipMarkup()) return false;
      if (closeTag("dict")) break;
      bool emptyKey = false;
      std::string key, value;
      if (!openTag("key", &emptyKey)) return why_.empty() ? problem("expected <key> or </dict>") : false;
      // <key/> stands for the empty key, as <string/> below does for the empty text.
      if (!emptyKey && !elementText("key", key)) return false;
      if (!skipMarkup()) return false;
      bool emptyValue = false;
      if (!openTag("string", &emptyValue)) {
        return why_.empty() ? problem("the value of \"" + key + "\" is not a <string>") : false;
      }
      if (!emptyValue && !elementText("string", value)) return false;
      table[std::move(key)] = std::move(value);
    }
    if (!skipMarkup()) return false;
    if (!closeTag("plist")) return problem("expected </plist>");
    if (!skipMarkup()) return false;
    if (i_ < s_.size()) return problem("text after </plist>");
    out_ = std::move(table);
    return true;
  }

  std::string_view s_;
  StringsTable& out_;
  size_t i_ = 0;
  int line_ = 1;
  // Empty until something fails; the property-list methods rely on that to tell a missing tag from
  // a broken one.
  std::string why_;
};

}  // namespace

// `text` must outlive the reader, which holds just a view of it. Errors of the decoding stage name
// a byte where they give a place, those of the reader a line.
bool parseStringsTable(std::string_view bytes, StringsTable& out, std::string& error) {
  std::string text;
  if (!decodeDetectedText(bytes, text, error)) return false;
  return TableReader(text, out).read(error);
}

}  // namespace qz::host
