#pragma once
// Stand-in for the platform's font objects: fonts installed on the device,
// found by name and read table by table. Backed by fontconfig (to find the
// file of a name) and a small sfnt directory reader of our own.
//
// Objects are reference counted; every Create/Copy result is released by the
// caller with CGFontRelease (fonts) or CFRelease (strings, data, arrays).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

struct CFString;
struct CFData;
struct CFArray;
struct CGFont;
using CFStringRef = CFString*;
using CFDataRef = CFData*;
using CFArrayRef = CFArray*;
using CGFontRef = CGFont*;

/// A string from UTF-16 text; null when the text is not well-formed UTF-16 (a lone surrogate).
CFStringRef CFStringCreateWithCharacters(const char16_t* chars, size_t count);
/// Releases a string, data or array object; null is ignored.
void CFRelease(CFStringRef object);
void CFRelease(CFDataRef object);
void CFRelease(CFArrayRef object);

const uint8_t* CFDataGetBytePtr(CFDataRef data);
size_t CFDataGetLength(CFDataRef data);

size_t CFArrayGetCount(CFArrayRef array);
/// The table tag at index i of an array from CGFontCopyTableTags (0 outside the array).
uint32_t CFArrayGetTagAtIndex(CFArrayRef array, size_t index);

/// The installed font with this PostScript name (or, failing that, this full name); for one of the
/// device's own families this host lacks ("Heiti SC"), the installed face of its class and language that
/// has its script; else null. Never a substitute for any other name.
CGFontRef CGFontCreateWithFontName(CFStringRef name);
void CGFontRelease(CGFontRef font);
/// The tags of the font's tables in directory order; null when the font file cannot be read.
CFArrayRef CGFontCopyTableTags(CGFontRef font);
/// A copy of one table, or null when the font lacks it or the file is damaged.
CFDataRef CGFontCopyTableForTag(CGFontRef font, uint32_t tag);

/// The family names of the installed scalable fonts, sorted byte-wise, each once.
std::vector<std::string> copyInstalledFontFamilies();
/// Whether a family of exactly this name (ASCII case ignored, in any of the languages a font names its
/// family in) is installed, or is one of the device's own families a face stands in for (as
/// CGFontCreateWithFontName finds it); never a substitute for any other name.
bool fontFamilyInstalled(const std::string& family);

/// For tests: the number of table copies made so far (each CGFontCopyTableForTag that gave data).
uint64_t platformFontTableCopies();
/// For tests: the number of times CGFontCreateWithFontName searched the installed fonts for a name.
uint64_t platformFontSearches();

}  // namespace qz
