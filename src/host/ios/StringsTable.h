#pragma once
// A string table file (".strings"): localized texts by key, as translators
// and tools write them. Two forms are read:
//
//   /* a comment */  // or one to the end of the line
//   "greeting" = "Hello, \"friend\"\n";
//   plain_key = "unquoted keys and values use letters, digits and _$+/:.-";
//   "same";           a key without a value stands for itself
//
// and an XML property list whose root is a dictionary of strings. The bytes
// are UTF-16 (either byte order) when they start with its byte-order mark
// or, without one, when the first character has a zero byte; otherwise
// UTF-8 (its mark skipped).

#include <string>
#include <string_view>
#include <unordered_map>

namespace qz::host {

/// Keys to texts, both UTF-8.
using StringsTable = std::unordered_map<std::string, std::string>;

/// A text file's bytes as UTF-8, its encoding detected as a table's is
/// (UTF-16 by its mark or a zero byte first, else UTF-8). False with `error`
/// on bytes that are no text of that encoding.
[[nodiscard]] bool decodeDetectedText(std::string_view bytes, std::string& text, std::string& error);

/// Reads a table's bytes into `out` (a key given twice keeps its last
/// text). False with `error` saying what and where (a line of the text) on
/// bytes that are no text of the encoding or a form that does not parse;
/// `out` is left unchanged then.
[[nodiscard]] bool parseStringsTable(std::string_view bytes, StringsTable& out, std::string& error);

}  // namespace qz::host
