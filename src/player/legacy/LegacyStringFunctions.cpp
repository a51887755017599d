// Classes 100 (the global string functions: escape, unescape, parseInt,
// parseFloat, the debugger trace and the XML escape) and 102 (case
// conversion of ASCII letters).
#include <cmath>
#include <limits>
#include <string>

#include "memory/base/CodePages.h"
#include "memory/base/LegacyNumberText.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerDebuggerLink.h"
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

namespace lstrfn {
namespace {

// Two groups of native script functions are served here from a call record: functions() picks a
// string operation by index, and caseConversion() changes the text of `this`. Arguments become
// UTF-8 text through the runtime, pass through a plain string helper, and the answer goes to
// call->result; a call without the argument it needs leaves the result untouched. escape() and
// unescape() work on bytes, so inCodePage() decides whether the text goes through the system code
// page before or after them. Integer parsing is a function of its own that takes C text and shares
// the octal test and NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Content's own 8-bit text (below SWF 6, or with the code-page setting) is
// escaped and unescaped in the system code page.
bool inCodePage(LegacyRuntime& rt) {
  // Below version 6 the player is not asked; from 6 on, a runtime without a player works in UTF-8.
  if (rt.version().executingVersion < 6) return true;
  return rt.player() && rt.player()->useCodePage();
}

std::string toCodePage(const std::string& utf8) {
  // The copy belongs to this function, so it is taken into a std::string before runtimeFree()
  // releases it; a null copy becomes the empty string.
  char* bytes = systemEncodingCopy(utf8.c_str(), NativeCodePage::WindowsLatin1);
  std::string out = bytes ? bytes : "";
  runtimeFree(bytes);
  return out;
}

std::string fromCodePage(const std::string& bytes) {
  char* text = codePageToUtf8(bytes.c_str(), kEncodingSystemNative, NativeCodePage::WindowsLatin1);
  std::string out = text ? text : "";
  runtimeFree(text);
  return out;
}

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string escape(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  // The byte must be unsigned: a negative char shifted by 4 would index before kHex. Each byte is
  // escaped by itself, so an e-acute gives "%C3%A9" from UTF-8 but "%E9" from Latin-1.
  for (unsigned char c : bytes) {
    if (isAsciiAlnum(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // escape() never writes a bare plus (it gives "%2B"), so reading one as a space does not
      // disturb its output.
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() + 0 && digitValue36(text[i + 1]) >= 0 && digitValue36(text[i + 1]) < 16 &&
               digitValue36(text[i + 2]) >= 0 && digitValue36(text[i + 2]) < 16) {
      // "%41" gives 4 * 16 + 1 = 65, "A". A "%" without two hexadecimal digits after it, as in
      // "5%" or "%4", is copied as it stands.
      out += char(digitValue36(text[i + 1]) * 16 + digitValue36(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Empty text passes, so a lone "0" is read as octal, with the same value.
bool isOctalOnly(const char* p) {
  for (; *p; ++p) {
    if (*p < '0' || *p > '7') return false;
  }
  return true;
}

void functions(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1) return;
  // The first argument is converted before the radix; both conversions happen in place, so the
  // reads below see primitives.
  rt.objectToStringInPlace(&call->args[0]);
  if (call->index == 2 && call->argc > 1) rt.objectToNumberInPlace(&call->args[1]);
  const std::string text = rt.toText(call->args[0]);
  switch (call->index) {
    case 0: call->result = rt.string(escape(inCodePage(rt) ? toCodePage(text) : text)); return;
    case 1: {
      // The escapes stand for code-page bytes, so conversion to UTF-8 has to wait until they are
      // decoded.
      const std::string bytes = unescape(text);
      call->result = rt.string(inCodePage(rt) ? fromCodePage(bytes) : bytes);
      return;
    }
    // Without a second argument the radix is 0, which lets the prefix of the text choose it.
    case 2: call->result = rt.number(legacyParseInteger(text.c_str(), call->argc > 1 ? rt.toInt(call->args[1]) : 0)); return;
    case 3: {
      double d = kNaN;
      if (!parseDecimalCString(text.c_str(), &d, TrailingText::Allowed)) d = kNaN;
      call->result = rt.number(d);
      return;
    }
    case 4:
      // To the remote debugger only, which drops it while none is attached.
      if (Player* player = rt.player(); player && player->debuggerLink()) player->debuggerLink()->trace(text);
      return;
    case 5: call->result = rt.string(xmlEscape(text)); return;
    default: return;
  }
}

void caseConversion(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  std::string text = rt.toText(call->thisValue);
  // Only ASCII letters change; the bytes of multi-byte characters are all
  // above 0x7F in the layer's UTF-8 text, so they are never touched.
  const bool upper = call->index == 0;
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = char(c - 32);
    else if (!upper && c >= 'A' && c <= 'Z') c = char(c + 32);
  }
  call->result = rt.string(text);
}

}  // namespace
}  // namespace lstrfn

double legacyParseInteger(const char* text, int32_t radix) {
  // The prefix tests look past one sign only, no white space.
  const char* p = text;
  std::string digits;
  const bool signed_ = *p == '-' || *p == '+';
  const char* body = signed_ ? p + 1 : p;
  const bool hex = body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  if (hex) {
    // The sign is kept and the prefix cut, whatever radix was passed: "-0x1F" becomes "-1F", which
    // gives -31 in base 16.
    digits = std::string(p, body) + std::string(body + 2);
  } else {
    digits = text;
  }
  if (radix == 0) {
    if (hex) radix = 16;
    else if (body[0] == '0' && lstrfn::isOctalOnly(body + 1)) radix = 8;
    else radix = 10;
  }
  if (radix < 2 || radix > 36) return lstrfn::kNaN;
  // White space is skipped after the prefix tests, so " 0x1F" is not seen as hexadecimal: it is
  // read in base 10 and stops at the "x" with 0. The pointer runs inside `digits`, which must not
  // change from here on.
  const char* q = skipLegacyWhiteSpace(digits.c_str());
  bool negative = false;
  q = parseSign(q, &negative);
  double value = 0;
  bool any = false;
  for (; *q; ++q) {
    const int d = digitValue36((unsigned char)*q);
    if (d < 0 || d >= radix) break;
    // Summing in a double means long input loses precision instead of overflowing. The first
    // character that is no digit of the radix ends the number: "12px" gives 12.
    value = value * radix + d;
    any = true;
  }
  // Separates text without digits, which is NaN, from a real zero.
  if (!any) return lstrfn::kNaN;
  return negative ? -value : value;
}

void legacyStringFunctionNatives(LegacyNativeCall* call) { lstrfn::functions(call); }
void legacyStringCaseNatives(LegacyNativeCall* call) { lstrfn::caseConversion(call); }

}  // namespace qz::legacy
