#pragma once
// The block generator: declaration files in, ABC bytes and C++ out.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Decl.h"

namespace qz::abcgen {

struct SourceFile {
  std::string path;
  std::string text;
};

struct GenInput {
  std::string name;                   ///< block name (a C identifier)
  bool content = false;               ///< content block: stub, no natives
  std::vector<SourceFile> decls;      ///< emitted, in class-index order
  std::vector<SourceFile> refs;       ///< resolved only
  /// Declarations of other typed blocks (block name, file, in that block's order): resolved only, and their
  /// classes' handles are the other block's (README, "Handles of other blocks").
  std::vector<std::pair<std::string, SourceFile>> uses;
  std::vector<std::string> includes;  ///< extra headers for the generated headers
  int32_t apiDefault = -1;            ///< version index of unmarked public names (-1: none)
  bool typed = false;                 ///< write the typed handles (README, "Typed bodies")
  /// The class headers include NAME_handles.h instead of the block header (README, "Generated files").
  bool leanClassHeaders = false;
  std::vector<SourceFile> bodies;     ///< C++ body files whose "..."_str / "..."_name literals enter the pool
};

struct GenOutput {
  std::vector<uint8_t> abc;
  std::vector<uint8_t> stub;                 ///< content blocks: the 24 stub bytes
  std::map<std::string, std::string> files;  ///< path relative to the output directory -> text
  std::vector<std::string> notes;            ///< "file:line: note: ..." lines
};

/// One "..."_str or "..."_name literal of a body file: its bytes (UTF-8).
struct BodyLiteral {
  std::string text;
  bool isName = false;
  int line = 0;
};
/// The literals of a C++ source text, in order (comments, character and raw
/// string literals skipped). Throws DeclError on an unterminated literal.
std::vector<BodyLiteral> scanBodyLiterals(const std::string& path, const std::string& text);

/// Generates one block; throws DeclError on a bad declaration.
GenOutput generateBlock(const GenInput& input);

/// The command-line tool (README.md); gives the exit status.
int runAbcGen(int argc, char** argv);

}  // namespace qz::abcgen
