/*
 * Turns assembler text into method body bytes in one pass, with a patch step at the end. Each line
 * or ';' piece first binds its leading labels to the current offset, then appends a directive's
 * bytes or one encoded instruction. A branch may name a label that comes later, so it writes three
 * zero bytes and queues a fixup; the queue is resolved once the whole text is read. Text that
 * cannot be encoded ends in std::invalid_argument.
 */
#include "support/vm/ByteCodeAssembler.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "abcgen/AbcWriter.h"
#include "vm/core/Opcodes.h"

namespace qz::test {

namespace {

struct Fixup {
  size_t at;        ///< where the 24-bit offset goes
  uint32_t base;    ///< the offset is relative to this position
  std::string label;
};

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("assemble: " + what); }

void putU30(std::vector<uint8_t>& out, uint32_t v) { abcgen::AbcWriter::putU30(out, v); }

void putS24(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v >> 16));
}

// Table entries with a negative operand count are passed over, so their names are reported as
// unknown mnemonics.
int opcodeNamed(std::string_view name) {
  for (int i = 0; i < 256; ++i) {
    const OpcodeInfo& info = opcodeInfo(static_cast<uint8_t>(i));
    if (info.operandCount >= 0 && name == info.name) return i;
  }
  return -1;
}

class Assembler {
 public:
  explicit Assembler(const Symbols& symbols) : symbols_(symbols) {}

  Assembly run(std::string_view text) {
    std::string line;
    for (char c : text) {
      if (c == '\n' || c == ';') {
        statement(line);
        line.clear();
      } else {
        line.push_back(c);
      }
    }
    statement(line);
    for (const Fixup& f : fixups_) {
      auto it = out_.labels.find(f.label);
      if (it == out_.labels.end()) fail("unknown label " + f.label);
      // Worked case: an iffalse at offset 1 has base 5, so a label at 8 gives offset 3 and the
      // bytes 03 00 00. A backward target gives a negative offset, of which the low 24 bits are
      // kept.
      int32_t offset = static_cast<int32_t>(it->second) - static_cast<int32_t>(f.base);
      for (int i = 0; i < 3; ++i) out_.code[f.at + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    return out_;
  }

 private:
  std::vector<uint8_t>& code() { return out_.code; }

  void statement(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    // Several labels may stand before one instruction and then share its offset. A label at the
    // very end of the text gets the code size.
    while (!words.empty() && words.front().back() == ':') {
      std::string label = words.front().substr(0, words.front().size() - 1);
      if (!out_.labels.emplace(label, static_cast<uint32_t>(code().size())).second) fail("label twice: " + label);
      words.erase(words.begin());
    }
    if (words.empty()) return;
    const std::string& head = words[0];
    if (head[0] == '.') return directive(head, words);
    int op = opcodeNamed(head);
    if (op < 0) fail("unknown mnemonic " + head);
    instruction(static_cast<uint8_t>(op), words);
  }

  int64_t number(const std::string& word) {
    // Symbols win over numerals. Base 0 makes strtoll read 0x as hex and a leading 0 as octal, so
    // 010 is 8.
    auto it = symbols_.find(word);
    if (it != symbols_.end()) return it->second;
    char* end = nullptr;
    long long v = std::strtoll(word.c_str(), &end, 0);
    if (word.empty() || *end) fail("not a number or symbol: " + word);
    return v;
  }

  void directive(const std::string& head, const std::vector<std::string>& words) {
    for (size_t i = 1; i < words.size(); ++i) {
      int64_t v = number(words[i]);
      if (head == ".byte") code().push_back(static_cast<uint8_t>(v));
      else if (head == ".u30") putU30(code(), static_cast<uint32_t>(v));
      else if (head == ".s24") putS24(code(), static_cast<int32_t>(v));
      else fail("unknown directive " + head);
    }
  }

  void target(const std::string& label, uint32_t base) {
    // The position is taken before the placeholder is pushed, so it names the first of the three
    // bytes to patch.
    fixups_.push_back({code().size(), base, label});
    putS24(code(), 0);
  }

  void instruction(uint8_t op, const std::vector<std::string>& words) {
    size_t start = code().size();
    code().push_back(op);
    size_t operands = words.size() - 1;
    auto expect = [&](size_t n) {
      if (operands != n) fail(words[0] + " takes " + std::to_string(n) + " operands");
    };
    if (isBranchOpcode(op)) {
      expect(1);
      // Branch offsets count from the next instruction: one opcode byte plus three offset bytes.
      target(words[1], static_cast<uint32_t>(start + 4));
      return;
    }
    if (op == OP_lookupswitch) {
      // lookupswitch default case0 case1 ...
      if (operands < 2) fail("lookupswitch needs a default and at least one case");
      // Unlike a branch, the switch measures its targets from its own opcode.
      target(words[1], static_cast<uint32_t>(start));
      // The count is stored as the number of cases less one: a default and two cases are three
      // operands, so 1 is written here and three targets are laid down in all.
      putU30(code(), static_cast<uint32_t>(operands - 2));
      for (size_t i = 2; i < words.size(); ++i) target(words[i], static_cast<uint32_t>(start));
      return;
    }
    if (op == OP_pushbyte) {
      expect(1);
      // One raw byte, not a U30: -1 becomes 0xff.
      code().push_back(static_cast<uint8_t>(number(words[1])));
      return;
    }
    if (op == OP_debug) {
      expect(4);
      code().push_back(static_cast<uint8_t>(number(words[1])));
      putU30(code(), static_cast<uint32_t>(number(words[2])));
      code().push_back(static_cast<uint8_t>(number(words[3])));
      putU30(code(), static_cast<uint32_t>(number(words[4])));
      return;
    }
    expect(static_cast<size_t>(opcodeInfo(op).operandCount));
    for (size_t i = 1; i < words.size(); ++i) putU30(code(), static_cast<uint32_t>(number(words[i])));
  }

  const Symbols& symbols_;
  Assembly out_;
  std::vector<Fixup> fixups_;
};

}  // namespace

uint32_t Assembly::at(std::string_view label) const {
  auto it = labels.find(label);
  if (it == labels.end()) fail("unknown label " + std::string(label));
  return it->second;
}

Assembly assemble(std::string_view text, const Symbols& symbols) { return Assembler(symbols).run(text); }

}  // namespace qz::test
