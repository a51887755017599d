#pragma once
// The CSS subset of text-field style sheets, as text: rules of up to 16
// comma-separated selectors, each with a block of property: value
// declarations (names turned from "font-size" to "fontSize", values kept as
// written up to their terminator), font-family lists and "#rrggbb" colours.
// Any syntax error gives no result at all.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

/// The styles of a sheet: lower-cased selector -> (property name, value) in declaration order.
using CssStyles = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

/// The rules of `css`; none on a syntax error (no partial result).
std::optional<CssStyles> parseCss(std::string_view css);
/// A font-family list as face names joined by ",": generic families become
/// "_sans", "_serif" and "_typewriter"; none when nothing is left.
std::optional<std::string> parseCssFontFamily(std::string_view value);
/// A "#" colour of up to six hexadecimal digits with nothing but white space
/// after them; 0 for anything else.
uint32_t parseCssColor(std::string_view value);

}  // namespace qz
