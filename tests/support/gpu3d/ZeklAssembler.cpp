/*
 * Turns a textual shader listing into the binary form, one source line at a time, so tests can
 * write shaders by hand, malformed ones included. assembleZekl() strips comments, handles header
 * and raw byte lines itself, and packs every other line into one fixed-size token: opcode,
 * destination and two sources. The operand parsers share parseRegister() and number(), and pass
 * the current Line along so that syntax() can name it when it throws. Raw forms (`@`, `T`, `op`
 * with a number, `.header`, `.bytes`) bypass the named tables and put chosen bits into the output.
 */
#include "support/gpu3d/ZeklAssembler.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gpu3d/Zekl.h"

namespace qz::gpu3d::test {
namespace {

// One source line as written, comments included, with its number counted from 1. The text is a
// view into the caller's listing and lives no longer than that.
struct Line {
  std::string_view text;
  int number;
};

// Never returns, which is why callers carry on after it without a return or a default value.
[[noreturn]] void syntax(const Line& line, const std::string& what) {
  throw std::invalid_argument("zekl line " + std::to_string(line.number) + ": " + what + ": " +
                              std::string(line.text));
}

// The casts matter: isspace() is undefined for a negative char, which a byte above 127 may be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

uint64_t number(const Line& line, std::string_view s) {
  s = trim(s);
  if (s.empty()) syntax(line, "missing number");
  // Copied because strtoull needs a terminated string and a view has no terminator. Base 0 takes
  // the prefix from the text: "10" is 10, "0x10" is 16 and "010" is 8. The end check refuses
  // leftovers such as "12z".
  std::string text(s);
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (end == nullptr || *end != 0) syntax(line, "bad number '" + text + "'");
  return v;
}

int componentOf(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// One bit for each component, x lowest: "xz" gives 1 | 4 = 5. Order and repeats make no
// difference, and an empty mask, as in `t0.`, gives 0.
uint8_t parseMask(const Line& line, std::string_view s) {
  uint8_t mask = 0;
  for (char c : s) {
    const int i = componentOf(c);
    if (i < 0) syntax(line, "bad write mask");
    mask = uint8_t(mask | (1u << i));
  }
  return mask;
}

// Two bits for each component, the first one lowest. A short swizzle repeats its last letter, so
// "xy" reads as xyyy and gives 0x54, while "xyzw" gives 0xE4, the value used where no swizzle is
// written.
uint8_t parseSwizzle(const Line& line, std::string_view s) {
  if (s.empty() || s.size() > 4) syntax(line, "bad swizzle");
  uint8_t swizzle = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int c = componentOf(s[i < s.size() ? i : s.size() - 1]);
    if (c < 0) syntax(line, "bad swizzle");
    swizzle = uint8_t(swizzle | (c << (2 * i)));
  }
  return swizzle;
}

/// A register name: letter prefix and number. Returns the register type.
uint8_t parseRegister(const Line& line, std::string_view s, uint32_t& n) {
  if (s.empty()) syntax(line, "missing register");
  uint8_t type;
  switch (s[0]) {
    case 'a': type = kZeklAttribute; break;
    case 'c': type = kZeklConstant; break;
    case 't': type = kZeklTemporary; break;
    case 'o': type = kZeklOutput; break;
    case 'v': type = kZeklVarying; break;
    case 's': type = kZeklSampler; break;
    case 'd': type = kZeklDepthOutput; break;
    case 'i': type = kZeklInstanceId; break;
    case 'k': type = kZeklInternalConstant; break;
    case 'r': type = kZeklScratch; break;
    case 'q': type = kZeklInternal19; break;
    case 'x': type = kZeklAddress; break;
    case 'T': {  // T<type>:<number>, any type number
      const size_t colon = s.find(':');
      if (colon == std::string_view::npos) syntax(line, "bad raw register");
      n = uint32_t(number(line, s.substr(colon + 1)));
      // `T5:3` gives type 5 and number 3, so a test can write types that no letter stands for.
      return uint8_t(number(line, s.substr(1, colon - 1)));
    }
    default: syntax(line, "unknown register '" + std::string(s) + "'");
  }
  // The number is required for every letter: `d0` is accepted, a bare `d` is refused as a missing
  // number.
  n = uint32_t(number(line, s.substr(1)));
  return type;
}

// Number in bits 0 to 15, write mask from 16, register type from 24; no mask means all four
// components. `t2.xy` gives 0x00030002 plus the type. After `@` the number is the whole word, with
// no field checked.
uint32_t destination(const Line& line, std::string_view s) {
  s = trim(s);
  if (!s.empty() && s[0] == '@') return uint32_t(number(line, s.substr(1)));
  const size_t dot = s.find('.');
  uint32_t n = 0;
  const uint8_t type = parseRegister(line, s.substr(0, dot), n);
  const uint8_t mask = dot == std::string_view::npos ? 0xF : parseMask(line, s.substr(dot + 1));
  return (n & 0xFFFF) | uint32_t(mask) << 16 | uint32_t(type) << 24;
}

// Fields are read left to right and a later one overrides an earlier one; what is not named stays
// 0. Words cover the usual values, while key=value takes any number. Empty fields, as after a
// trailing comma, are skipped.
uint64_t samplerOperand(const Line& line, uint32_t n, std::string_view fields) {
  uint32_t dimension = 0, filter = 0, mipmap = 0, wrapping = 0, special = 0, format = 0, bias = 0, b24 = 0;
  while (!fields.empty()) {
    const size_t comma = fields.find(',');
    const std::string_view f = trim(fields.substr(0, comma));
    fields = comma == std::string_view::npos ? std::string_view() : fields.substr(comma + 1);
    const size_t eq = f.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = f.substr(0, eq);
      const uint32_t v = uint32_t(number(line, f.substr(eq + 1)));
      if (key == "dim") dimension = v;
      else if (key == "filter") filter = v;
      else if (key == "mip") mipmap = v;
      else if (key == "wrap") wrapping = v;
      else if (key == "flags") special = v;
      else if (key == "format") format = v;
      else if (key == "bias") bias = v;
      else if (key == "b24") b24 = v;
      else syntax(line, "unknown sampler field");
    } else if (f == "2d") dimension = 0;
    else if (f == "cube") dimension = 1;
    else if (f == "nearest") filter = 0;
    else if (f == "linear") filter = 1;
    else if (f == "mipnone") mipmap = 0;
    else if (f == "mipnearest") mipmap = 1;
    else if (f == "miplinear") mipmap = 2;
    else if (f == "clamp") wrapping = 0;
    else if (f == "repeat") wrapping = 1;
    else if (!f.empty()) syntax(line, "unknown sampler field '" + std::string(f) + "'");
  }
  // zeklSampler() leaves bits 24 to 31 zero, so b24 can be merged in afterwards without disturbing
  // another field.
  return zeklSampler(uint16_t(n), dimension, filter, mipmap, wrapping, special, format, bias) |
         uint64_t(b24 & 0xFF) << 24;
}

// The forms are told apart in a fixed order: raw `@`, sampler fields in `<>`, an index in `[]`,
// then a plain register. A sampler without brackets takes the plain path and carries the swizzle
// 0xE4 in bits 24 to 31, where `s0<>` leaves 0.
uint64_t source(const Line& line, std::string_view s) {
  s = trim(s);
  if (!s.empty() && s[0] == '@') return number(line, s.substr(1));
  const size_t angle = s.find('<');
  if (angle != std::string_view::npos) {
    if (s.back() != '>') syntax(line, "unclosed sampler fields");
    uint32_t n = 0;
    if (parseRegister(line, s.substr(0, angle), n) != kZeklSampler) syntax(line, "fields on a non-sampler");
    return samplerOperand(line, n, s.substr(angle + 1, s.size() - angle - 2));
  }
  const size_t bracket = s.find('[');
  if (bracket != std::string_view::npos) {
    // c[t0.x+4].swizzle: the register number field names the index register.
    const size_t close = s.find(']');
    if (close == std::string_view::npos) syntax(line, "unclosed index");
    uint32_t unused = 0;
    // parseRegister() insists on a number and `c[` has none, so a 0 is added to get the type; the
    // number it yields is ignored.
    const uint8_t type = parseRegister(line, std::string(s.substr(0, bracket)) + "0", unused);
    std::string_view inside = s.substr(bracket + 1, close - bracket - 1);
    uint32_t offset = 0;
    const size_t plus = inside.find('+');
    if (plus != std::string_view::npos) {
      offset = uint32_t(number(line, inside.substr(plus + 1)));
      inside = inside.substr(0, plus);
    }
    const size_t dot = inside.find('.');
    // Exactly one letter may follow the dot. A space before the plus sign counts as a second one
    // and is refused; a space after it is trimmed by number().
    if (dot == std::string_view::npos || dot + 2 != inside.size()) syntax(line, "index needs one component");
    uint32_t indexNumber = 0;
    const uint8_t indexType = parseRegister(line, trim(inside.substr(0, dot)), indexNumber);
    const int select = componentOf(inside[dot + 1]);
    if (select < 0) syntax(line, "bad index component");
    uint8_t swizzle = 0xE4;
    if (close + 1 < s.size()) {
      if (s[close + 1] != '.') syntax(line, "bad swizzle");
      swizzle = parseSwizzle(line, s.substr(close + 2));
    }
    // The low 16 bits hold the index register's number here, and bit 63 marks the operand as
    // indexed. `c[t0.x+4]` has number 0, offset 4 and swizzle 0xE4, so its low half is 0xE4040000;
    // the two register types and the component sit above.
    return uint64_t(indexNumber & 0xFFFF) | uint64_t(offset & 0xFF) << 16 | uint64_t(swizzle) << 24 |
           uint64_t(type) << 32 | uint64_t(indexType) << 40 | uint64_t(select) << 48 | uint64_t(1) << 63;
  }
  const size_t dot = s.find('.');
  uint32_t n = 0;
  const uint8_t type = parseRegister(line, s.substr(0, dot), n);
  const uint8_t swizzle = dot == std::string_view::npos ? 0xE4 : parseSwizzle(line, s.substr(dot + 1));
  // The same layout as the indexed form, with the offset, index and mark bits left 0.
  return uint64_t(n & 0xFFFF) | uint64_t(swizzle) << 24 | uint64_t(type) << 32;
}

uint32_t opcodeOf(const Line& line, std::string_view m) {
  // The digit test leaves any mnemonic that merely begins with "op" to the table. A number given
  // this way is not checked against the table, so unknown opcodes can be written.
  if (m.size() > 2 && m.substr(0, 2) == "op" && std::isdigit(static_cast<unsigned char>(m[2]))) {
    return uint32_t(number(line, m.substr(2)));
  }
  for (uint32_t i = 0; i < kZeklOpcodeCount; ++i) {
    // The position in ZEKL_OPCODES is the opcode itself, so the table's order is part of the
    // encoding.
    if (m == ZEKL_OPCODES[i].mnemonic) return i;
  }
  syntax(line, "unknown opcode '" + std::string(m) + "'");
}

// False for numbers past the table too, but assembleZekl() treats those as having a destination.
bool hasDestination(uint32_t op) { return !(op >= 28 && op <= 33) && op != 39 && op < kZeklOpcodeCount; }

// Commas inside `<>` or `[]` do not split: "t0, v0, s0<2d,linear>" gives three operands. An empty
// piece between two commas is kept, and the operand parsers then refuse it; one after the last
// comma is dropped.
std::vector<std::string_view> splitOperands(std::string_view s) {
  std::vector<std::string_view> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' || s[i] == '[') ++depth;
    if (s[i] == '>' || s[i] == ']') --depth;
    if (s[i] == ',' && depth == 0) {
      out.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  if (!trim(s.substr(start)).empty()) out.push_back(trim(s.substr(start)));
  return out;
}

}  // namespace

// Each field is cut to its width, 8 bits for the bias and 4 for the others after the type, so an
// oversized value cannot spill into its neighbour. Linear with repeat, for instance, sets bits 60
// and 52.
uint64_t zeklSampler(uint16_t n, uint32_t dimension, uint32_t filter, uint32_t mipmap, uint32_t wrapping,
                     uint32_t special, uint32_t format, uint32_t bias) {
  return uint64_t(n) | uint64_t(bias & 0xFF) << 16 | uint64_t(kZeklSampler) << 32 | uint64_t(format & 0xF) << 40 |
         uint64_t(dimension & 0xF) << 44 | uint64_t(special & 0xF) << 48 | uint64_t(wrapping & 0xF) << 52 |
         uint64_t(mipmap & 0xF) << 56 | uint64_t(filter & 0xF) << 60;
}

std::vector<uint8_t> assembleZekl(std::string_view text) {
  // The header is filled in before any line is read, so a listing without a header line comes out
  // as a vertex shader of version 1.
  std::vector<uint8_t> out(kZeklHeaderSize, 0);
  out[0] = 0xA0;
  out[5] = 0xA1;
  zeklPut32(&out[1], 1);
  bool headerSeen = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNumber;
    const Line line{raw, lineNumber};
    std::string_view s = raw;
    const size_t semi = s.find(';');
    if (semi != std::string_view::npos) s = s.substr(0, semi);
    const size_t slashes = s.find("//");
    if (slashes != std::string_view::npos) s = s.substr(0, slashes);
    s = trim(s);
    if (s.empty()) continue;
    const size_t space = s.find_first_of(" \t");
    const std::string_view word = s.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : trim(s.substr(space));

    // Taken once only: after any header line, a further `vertex` or `fragment` is looked up as an
    // opcode. `.header` has no such limit, so it can follow and overwrite single fields.
    if (!headerSeen && (word == "vertex" || word == "fragment")) {
      out[6] = word == "vertex" ? 0 : 1;
      zeklPut32(&out[1], rest.empty() ? 1 : uint32_t(number(line, rest)));
      headerSeen = true;
      continue;
    }
    if (word == ".header") {
      // Pairs may be parted by commas or by spaces: the split handles the commas, the inner loop
      // the spaces.
      for (std::string_view f : splitOperands(rest)) {
        for (;;) {  // space-separated key=value pairs
          f = trim(f);
          if (f.empty()) break;
          const size_t sp = f.find(' ');
          const std::string_view pair = f.substr(0, sp);
          f = sp == std::string_view::npos ? std::string_view() : f.substr(sp);
          const size_t eq = pair.find('=');
          if (eq == std::string_view::npos) syntax(line, "header fields are key=value");
          const std::string_view key = pair.substr(0, eq);
          const uint64_t v = number(line, pair.substr(eq + 1));
          if (key == "magic") out[0] = uint8_t(v);
          else if (key == "version") zeklPut32(&out[1], uint32_t(v));
          else if (key == "marker") out[5] = uint8_t(v);
          else if (key == "shader") out[6] = uint8_t(v);
          else syntax(line, "unknown header field");
        }
      }
      headerSeen = true;
      continue;
    }
    if (word == ".bytes") {
      std::string_view b = rest;
      while (!(b = trim(b)).empty()) {
        const size_t sp = b.find_first_of(" \t");
        // Bytes are hexadecimal without a prefix: "10" is 16, and a written 0x is refused. They
        // are appended as they stand, so a count that is no multiple of the token size shifts
        // every later token.
        out.push_back(uint8_t(number(line, "0x" + std::string(b.substr(0, sp)))));
        b = sp == std::string_view::npos ? std::string_view() : b.substr(sp);
      }
      continue;
    }

    const uint32_t op = opcodeOf(line, word);
    const std::vector<std::string_view> operands = splitOperands(rest);
    size_t next = 0;
    uint32_t dst = 0;
    uint64_t src[2] = {0, 0};
    // Opcodes without a destination take their sources first; `@` may still give a raw destination as `dst=@..`.
    if (hasDestination(op) || (op >= kZeklOpcodeCount)) {
      // An operand left out is no error: the destination or source simply stays 0.
      if (next < operands.size()) dst = destination(line, operands[next++]);
    } else if (!operands.empty() && operands[0].substr(0, 4) == "dst=") {
      dst = destination(line, operands[next++].substr(4));
    }
    for (int i = 0; i < 2 && next < operands.size(); ++i) src[i] = source(line, operands[next++]);
    if (next != operands.size()) syntax(line, "too many operands");
    const size_t at = out.size();
    // Grown before any address is taken, because resizing may move the buffer. The token holds the
    // opcode at 0, the destination at 4 and the sources at 8 and 16.
    out.resize(at + kZeklTokenSize);
    zeklPut32(&out[at], op);
    zeklPut32(&out[at + 4], dst);
    zeklPut64(&out[at + 8], src[0]);
    zeklPut64(&out[at + 16], src[1]);
  }
  return out;
}

}  // namespace qz::gpu3d::test
