#pragma once
// Test support: a small text assembler for method bodies, so that tests read
// as the byte code they run.
//
//   Symbols names{{"x", xIndex}};
//   Assembly a = assemble(R"(
//       getlocal1
//       iffalse no
//       getproperty x       ; a symbol: the multiname index the test bound
//       returnvalue
//     no:
//       pushbyte -1
//       returnvalue)", names);
//   a.code     // the bytes; a.at("no") the offset of the label
//
// One instruction per line (or per ';'-separated piece). Mnemonics are the
// opcode table's names. Operands are numbers (decimal, 0x hex, negative for
// pushbyte and pushshort) or symbols; branch operands and lookupswitch's
// targets are labels ("name:" on a line of its own or before an
// instruction). Directives write raw bytes: ".byte 0x3f 1 2", ".u30 n",
// ".s24 n". A text that does not assemble fails with std::invalid_argument.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz::test {

using Symbols = std::map<std::string, uint32_t, std::less<>>;

struct Assembly {
  std::vector<uint8_t> code;
  std::map<std::string, uint32_t, std::less<>> labels;
  /// The offset of `label` (std::invalid_argument when unknown).
  uint32_t at(std::string_view label) const;
};

Assembly assemble(std::string_view text, const Symbols& symbols = {});

}  // namespace qz::test
