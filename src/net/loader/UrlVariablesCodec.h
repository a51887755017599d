#pragma once
// The text rules of URLVariables, apart from the script glue so that tests
// and fuzzing reach them: a URL-encoded query ("name=value" pairs joined by
// "&", "+" for a space, "%XX" escapes) to pairs and back. No dependencies.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qz::net {

using UrlVariablePairs = std::vector<std::pair<std::string, std::string>>;

/// Splits `source` at every "&"; each piece is a name, "=" and a value, both
/// unescaped ("+" then the multi-byte escapes). False, with `pairs` holding
/// the pieces before it, at the first piece without "=" (the empty text is
/// one such piece).
bool decodeUrlVariables(const std::string& source, UrlVariablePairs* pairs);

/// The variables of `url`'s query (after the first "?", up to a "#"), as
/// loaded movies receive them: pieces split at "&", an empty piece skipped,
/// a piece without "=" a name with an empty value; names and values
/// unescaped as above.
UrlVariablePairs queryVariablesOfUrl(const std::string& url);

/// The variables of a loaded variables text: as a query's, over the whole
/// text ("#" is no end there).
UrlVariablePairs loadedVariables(const std::string& text);

/// The text of loaded variables as content of SWF `version` reads it: the
/// bytes as they came before SWF 6, else UTF-8, from UTF-16 when a
/// byte-order mark says so (a UTF-8 mark dropped).
std::string loadedVariablesText(const std::string& bytes, int32_t version);

/// "+" as a space, then the multi-byte escapes undone.
std::string unescapeUrlVariable(const std::string& text);
/// Every byte but an ASCII letter or digit as "%XX".
std::string escapeUrlVariable(const std::string& text);

/// The pairs escaped and joined: "n=v&n2=v2".
std::string encodeUrlVariables(const UrlVariablePairs& pairs);

}  // namespace qz::net
