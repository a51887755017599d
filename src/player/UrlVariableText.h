#pragma once
// URL-encoded variables as the older script layer reads them (loaded
// variables, a movie's query, start-up variables): name=value pairs joined
// by "&", decoded character by character by the rules of the content's SWF
// version, then taken from the system code page where the content writes
// in it. Plain functions; no dependencies beyond the code-page tables.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz {

/// Decodes one character of `text` at `at` onto `out`; answers the position
/// after it. From SWF 6 on without the code page a UTF-8 sequence is copied
/// whole; "+" is a space unless `keepPlus`; "%XX" is its byte, kept escaped
/// for a NUL from SWF 9 on (or with `keepEscaped`) and, with `keepPlus`, for
/// "%", "&", "+" and "="; a "%" short of two digits goes with its digit.
/// With `decodeUtf8` a run of escapes is decoded as one UTF-8 text.
size_t decodeUrlChar(std::string_view text, size_t at, std::string* out, int32_t version, bool useCodepage,
                     bool keepEscaped, bool keepPlus, bool decodeUtf8);

struct UrlVariableRules {
  bool useCodepage = false;     ///< the text is in the system code page
  int32_t version = 10;         ///< the content's SWF version
  bool detectCodepage = false;  ///< look for "useCodepage=true" only in a text with escapes
  bool decodeUtf8 = false;      ///< runs of escapes are UTF-8 text
  bool stopAtHash = false;      ///< a "#" ends the variables
};

/// The variables of `text` in order (a pair with an empty name is left
/// out), names and values as UTF-8. A text naming "useCodepage" followed by
/// one character and "true" is read in the code page.
std::vector<std::pair<std::string, std::string>> decodeUrlVariableText(std::string_view text, UrlVariableRules rules);

/// Whether the text holds a "clicktag" variable: the word, any case, at
/// its start or after "&" or ";".
bool namesClickTag(std::string_view text);

}  // namespace qz
