// Charset names and code pages (see PlayerCharsets.h).
#include "player/PlayerCharsets.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/base/StringHashTable.h"

namespace qz {

namespace {

// Maps charset names to code pages and back, and converts text between a code page and UTF-16.
// Names are looked up in a table built once from the list below; script names are folded to lower
// case first, then take the same lookup. The two UTF-16 pages are converted by hand, the others
// through an iconv descriptor opened for that one call. Both conversion loops drain a small buffer
// each round and finish with a flush, so output longer than the buffer and stateful encodings come
// out whole.
struct CharsetGroup {
  int32_t codePage;
  const char* names;  // separated by single spaces
};

// Every name the player accepts, by code page, in the order the table is
// filled (a name repeated later keeps its code page).
constexpr CharsetGroup kCharsetGroups[] = {
    {20127, "us-ascii iso-ir-6 ansi_x3.4-1968 ansi_x3.4-1986 iso_646.irv:1991 ascii iso646-us us ibm367 cp367 csascii iso-ir-6us"},
    {950, "big5 csbig5 cn-big5 x-x-big5 big5-hkscs cn-big5 x-x-big5"},
    {20106, "iso-ir-21 din_66003 de iso646-de csiso21german x-ia5-german"},
    {51949, "euc-kr cseuckr"},
    {51932, "euc-jp extended_unix_code_packed_format_for_japanese cseucpkdfmtjapanese x-euc-jp x-euc"},
    {54936, "gb18030"},
    {936, "gb2312 csgb2312 csgb231280 gb2312-80 gb231280 cn-gb iso-ir-58 gb_2312-80 chinese csiso58gb231280 csgb231280 gb2312-80 gb231280 cn-gb gbk cp936 ms936 windows-936 csgb231280 gb2312-80 gb231280 cn-gb"},
    {52936, "hz-gb-2312"},
    {20838, "ibm-thai csibmthai x-ebcdic-thai"},
    {858, "ibm00858 ccsid00858 cp00858 pc-multilingual-850+euro"},
    {20924, "ibm00924 ccsid00924 cp00924 ebcdic-latin9--euro"},
    {1140, "ibm01140 ccsid01140 cp01140 ebcdic-us-37+euro x-ebcdic-cp-us-euro"},
    {1141, "ibm01141 ccsid01141 cp01141 ebcdic-de-273+euro x-ebcdic-germany-euro"},
    {1142, "ibm01142 ccsid01142 cp01142 ebcdic-dk-277+euro ebcdic-no-277+euro x-ebcdic-denmarknorway-euro"},
    {1143, "ibm01143 ccsid01143 cp01143 ebcdic-fi-278+euro ebcdic-se-278+euro x-ebcdic-france x-ebcdic-finlandsweden-euro"},
    {1144, "ibm01144 ccsid01144 cp01144 ebcdic-it-280+euro x-ebcdic-italy-euro"},
    {1145, "ibm01145 ccsid01145 cp01145 ebcdic-es-284+euro x-ebcdic-spain-euro"},
    {1146, "ibm01146 ccsid01146 cp01146 ebcdic-gb-285+euro x-ebcdic-uk-euro"},
    {1147, "ibm01147 ccsid01147 cp01147 ebcdic-fr-297+euro x-ebcdic-france-euro"},
    {1148, "ibm01148 ccsid01148 cp01148 ebcdic-international-500+euro x-ebcdic-international-euro"},
    {1149, "ibm01149 ccsid01149 cp01149 ebcdic-is-871+euro x-ebcdic-icelandic-euro"},
    {37, "ibm037 cp037 ebcdic-cp-us ebcdic-cp-ca ebcdic-cp-wt ebcdic-cp-nl csibm037"},
    {1026, "ibm1026 cp1026 csibm1026"},
    {20273, "ibm273 cp273 csibm273 x-ebcdic-germany"},
    {20277, "ibm277 ebcdic-cp-dk ebcdic-cp-no csibm277 x-ebcdic-denmarknorway"},
    {20278, "ibm278 cp278 ebcdic-cp-fi ebcdic-cp-se csibm278 x-ebcdic-finlandsweden"},
    {20280, "ibm280 cp280 ebcdic-cp-it csibm280 x-ebcdic-italy"},
    {20284, "ibm284 cp284 ebcdic-cp-es csibm284 x-ebcdic-spain"},
    {20285, "ibm285 cp285 ebcdic-cp-gb csibm285 x-ebcdic-uk"},
    {20290, "ibm290 cp290 ebcdic-jp-kana csibm290 x-ebcdic-japanesekatakana"},
    {20297, "ibm297 cp297 ebcdic-cp-fr csibm297"},
    {20420, "ibm420 cp420 ebcdic-cp-ar1 csibm420 x-ebcdic-arabic"},
    {20423, "ibm423 cp423 ebcdic-cp-gr csibm423 x-ebcdic-greek"},
    {20424, "ibm424 cp424 ebcdic-cp-he csibm424 x-ebcdic-hebrew"},
    {437, "ibm437 cp437 437 cspc8codepage437 codepage437 cspc8"},
    {500, "ibm500 cp500 ebcdic-cp-be ebcdic-cp-ch csibm500"},
    {775, "ibm775 cp775 cspc775baltic"},
    {850, "ibm850 cp850 850 cspc850multilingual"},
    {852, "ibm852 cp852 852 cspcp852"},
    {855, "ibm855 cp855 855 csibm855"},
    {857, "ibm857 cp857 857 csibm857"},
    {860, "ibm860 cp860 860 csibm860"},
    {861, "ibm861 cp861 861 cp-is csibm861"},
    {862, "ibm862 cp862 862 cspc862latinhebrew dos-862"},
    {863, "ibm863 cp863 863 csibm863"},
    {864, "ibm864 cp864 csibm864"},
    {865, "ibm865 cp865 865 csibm865"},
    {866, "ibm866 cp866 866 csibm866"},
    {869, "ibm869 cp869 869 cp-gr csibm869"},
    {870, "ibm870 cp870 ebcdic-cp-roece ebcdic-cp-yu csibm870"},
    {20871, "ibm871 cp871 ebcdic-cp-is csibm871 x-ebcdic-icelandic"},
    {20880, "ibm880 cp880 ebcdic-cyrillic csibm880 x-ebcdic-cyrillicrussian"},
    {20905, "ibm905 cp905 ebcdic-cp-tr csibm905 x-ebcdic-turkish"},
    {1200, "iso-10646-ucs-2 csunicode unicode"},
    {50220, "iso-2022-jp csiso2022jp"},
    {50225, "iso-2022-kr csiso2022kr"},
    {28603, "iso-8859-13"},
    {28605, "iso-8859-15 iso_8859-15 latin-9 l9 latin9"},
    {20105, "iso-ir-2 iso_646.irv:1983 irv csiso2intlrefversion x-ia5"},
    {28591, "iso-8859-1 iso-ir-100 iso_8859-1:1987 iso_8859-1 latin1 l1 ibm819 cp819 csisolatin1 iso8859-1"},
    {28592, "iso-8859-2 iso-ir-101 iso_8859-2:1987 iso_8859-2 latin2 l2 csisolatin2 iso8859-2"},
    {28593, "iso-8859-3 iso-ir-109 iso_8859-3:1988 iso_8859-3 latin3 l3 csisolatin3"},
    {28594, "iso-8859-4 iso-ir-110 iso_8859-4:1988 iso_8859-4 latin4 l4 csisolatin4"},
    {28595, "iso-8859-5 iso-ir-144 iso_8859-5:1988 iso_8859-5 cyrillic csisolatincyrillic"},
    {28596, "iso-8859-6 iso-ir-127 iso_8859-6:1987 iso_8859-6 ecma-114 asmo-708 arabic csisolatinarabic"},
    {28597, "iso-8859-7 iso-ir-126 iso_8859-7:1987 iso_8859-7 elot_928 ecma-118 greek greek8 csisolatingreek"},
    {38598, "iso-8859-8-i iso_8859-8-i csiso88598i"},
    {28598, "iso-8859-8 iso-ir-138 iso_8859-8:1988 iso_8859-8 hebrew csisolatinhebrew logical visual"},
    {28599, "iso-8859-9 iso-ir-148 iso_8859-9:1989 iso_8859-9 latin5 l5 csisolatin5"},
    {20866, "koi8-r cskoi8r koi8 koi koi8r"},
    {21866, "koi8-u koi8-ru"},
    {949, "iso-ir-149 ks_c_5601-1987 ks_c_5601-1989 ksc_5601 korean csksc56011987 ks_c_5601_1987 ksc5601 ks_c_5601"},
    {10000, "macintosh mac csmacintosh"},
    {20108, "iso-ir-60 ns_4551-1 iso646-no no csiso60danishnorwegian csiso60norwegian1 x-ia5-norwegian"},
    {20107, "iso-ir-10 sen_850200_b fi iso646-fi iso646-se se csiso10swedish x-ia5-swedish"},
    {932, "shift_jis ms_kanji csshiftjis shift-jis x-ms-cp932 x-sjis"},
    {874, "tis-620 windows-874 iso-8859-11 dos-874"},
    {65000, "unicode-1-1-utf-7 csunicode11utf7 x-unicode-2-0-utf-7"},
    {1200, "utf-16 unicode"},
    {1201, "utf-16be unicodefffe"},
    {1200, "utf-16le unicode"},
    {65000, "utf-7 x-unicode-2-0-utf-7"},
    {65001, "utf-8 unicode-2-0-utf-8 unicode-1-1-utf-8 x-unicode-2-0-utf-8"},
    {1250, "windows-1250 x-cp1250"},
    {1251, "windows-1251 x-cp1251"},
    {1252, "windows-1252 x-ansi"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256 cp1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {932, "windows-31j cswindows31j shift-jis x-ms-cp932 x-sjis"},
    {720, "dos-720"},
    {51936, "euc-cn"},
    {737, "ibm737"},
    {1361, "johab"},
    {20000, "x-chinese-cns"},
    {20002, "x-chinese-eten"},
    {21025, "x-ebcdic-cyrillicserbianbulgarian"},
    {875, "x-ebcdic-greekmodern"},
    {50939, "x-ebcdic-japaneseandjapaneselatin"},
    {50930, "x-ebcdic-japaneseandkana"},
    {50931, "x-ebcdic-japaneseanduscanada"},
    {50933, "x-ebcdic-koreanandkoreanextended"},
    {20833, "x-ebcdic-koreanextended"},
    {50935, "x-ebcdic-simplifiedchinese"},
    {50937, "x-ebcdic-traditionalchinese"},
    {51936, "x-euc-cn"},
    {29001, "x-europa"},
    {57006, "x-iscii-as"},
    {57003, "x-iscii-be"},
    {57002, "x-iscii-de"},
    {57010, "x-iscii-gu"},
    {57008, "x-iscii-ka"},
    {57009, "x-iscii-ma"},
    {57007, "x-iscii-or"},
    {57011, "x-iscii-pa"},
    {57004, "x-iscii-ta"},
    {57005, "x-iscii-te"},
    {10004, "x-mac-arabic"},
    {10029, "x-mac-ce"},
    {10008, "x-mac-chinesesimp"},
    {10002, "x-mac-chinesetrad"},
    {10007, "x-mac-cyrillic"},
    {10006, "x-mac-greek"},
    {10005, "x-mac-hebrew"},
    {10079, "x-mac-icelandic"},
    {10001, "x-mac-japanese"},
    {10003, "x-mac-korean"},
    {10081, "x-mac-turkish"},
};

// Two indexes over the same list: `pages` answers name to page, `byName` page to name. The keys of
// `pages` view the string literals of the list, while those of `byName` point into `names`. So
// `names` must not change after construction, and the table must not be copied or moved.
struct CharsetTable {
  std::unordered_map<std::string_view, int32_t> pages;
  // The names NUL-terminated, in list order (the keys of `byName`).
  std::vector<std::string> names;
  // Parallel to `names`: entry i is the page of name i.
  std::vector<int32_t> codePages;
  // The same names in the runtime's string hash table (15 buckets, exact
  // names, filled in list order): a code page's name is the first one its
  // iteration meets, which is not the list's first.
  StringHashTable byName{15, StringHashTable::kExactMatch};
  // Works in two passes because growing `names` moves its strings, and a short string keeps its
  // characters inside the object, so a pointer taken during the first pass could dangle.
  CharsetTable() {
    for (const CharsetGroup& g : kCharsetGroups) {
      std::string_view list(g.names);
      while (!list.empty()) {
        size_t space = list.find(' ');
        // With no space left, find gives npos and substr takes the whole rest, so the last name of
        // a group needs no special case. Assignment overwrites: "shift-jis" is listed twice, and
        // both groups say 932.
        pages[list.substr(0, space)] = g.codePage;
        names.emplace_back(list.substr(0, space));
        codePages.push_back(g.codePage);
        // Steps over exactly one space; a doubled space in the list would enter an empty name.
        list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
      }
    }
    // Filled once every name has its place: the keys are not copied.
    for (size_t i = 0; i < names.size(); ++i)
      (void)byName.put(const_cast<char*>(names[i].c_str()), reinterpret_cast<void*>(intptr_t(codePages[i])));
  }
};

// The local static is built once, even when several threads make the first call, and lives until
// the process ends. Callers can therefore keep pointers to its names.
const CharsetTable& charsetTable() {
  static const CharsetTable table;
  return table;
}

// Two pages may share an encoding name: 28598 and 38598 both convert as ISO-8859-8.
struct Converter {
  int32_t codePage;
  const char* name;  // the C library's name of the encoding
};

// The code pages the C library converts. Pages not listed (HZ, the
// double-byte EBCDIC pages, ISCII and most Mac pages) fall back to UTF-8.
constexpr Converter kConverters[] = {
    {20127, "ASCII"},       {950, "CP950"},         {20106, "DIN_66003"},      {51949, "EUC-KR"},
    {51932, "EUC-JP"},      {54936, "GB18030"},     {936, "CP936"},            {858, "IBM858"},
    {1140, "IBM1140"},      {1141, "IBM1141"},      {1142, "IBM1142"},         {1143, "IBM1143"},
    {1144, "IBM1144"},      {1145, "IBM1145"},      {1146, "IBM1146"},         {1147, "IBM1147"},
    {1148, "IBM1148"},      {1149, "IBM1149"},      {37, "IBM037"},            {1026, "IBM1026"},
    {20273, "IBM273"},      {20277, "IBM277"},      {20278, "IBM278"},         {20280, "IBM280"},
    {20284, "IBM284"},      {20285, "IBM285"},      {20290, "IBM290"},         {20297, "IBM297"},
    {20420, "IBM420"},      {20423, "IBM423"},      {20424, "IBM424"},         {437, "IBM437"},
    {500, "IBM500"},        {775, "IBM775"},        {850, "IBM850"},           {852, "IBM852"},
    {855, "IBM855"},        {857, "IBM857"},        {860, "IBM860"},           {861, "IBM861"},
    {862, "IBM862"},        {863, "IBM863"},        {864, "IBM864"},           {865, "IBM865"},
    {866, "IBM866"},        {869, "IBM869"},        {870, "IBM870"},           {20871, "IBM871"},
    {20880, "IBM880"},      {20905, "IBM905"},      {875, "IBM875"},           {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},     {50220, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},     {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},     {38598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},    {20866, "KOI8-R"},
    {21866, "KOI8-U"},      {949, "CP949"},         {10000, "MACINTOSH"},      {10029, "MAC-CENTRALEUROPE"},
    {10007, "MAC-CYRILLIC"}, {10079, "MAC-IS"},     {20108, "NS_4551-1"},      {20107, "SEN_850200_B"},
    {932, "CP932"},         {874, "CP874"},         {65000, "UTF-7"},          {65001, "UTF-8"},
    {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},          {1253, "CP1253"},
    {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},          {1257, "CP1257"},
    {1258, "CP1258"},       {51936, "EUC-CN"},      {737, "CP737"},            {1361, "JOHAB"},
};

// A linear scan, run once per conversion. Null means the page is not listed, which
// hasCharsetConverter reports as false and effectiveConverter turns into UTF-8.
const char* converterName(int32_t codePage) {
  for (const Converter& c : kConverters) {
    if (c.codePage == codePage) return c.name;
  }
  return nullptr;
}

// The converter of a page, UTF-8 for 0 and pages without one.
const char* effectiveConverter(int32_t codePage) {
  // Page 52936, for example, has a name in the charset list but no converter entry, so its text is
  // handled as UTF-8.
  const char* name = converterName(codePage);
  return name ? name : "UTF-8";
}

// One conversion descriptor, closed on every path.
class IconvHandle {
 public:
  // iconv_open takes the target first and the source second, so decoding and encoding pass their
  // names in opposite order.
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor a second time.
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  // Carries the shift state of the conversion from one iconv call to the next, which is why each
  // conversion opens its own.
  iconv_t cd_;
};

// Joins byte pairs, low byte first, matching the UTF-16LE that the decoder asks for: AC 20 becomes
// U+20AC. The casts to uint8_t stop a negative char from spreading its sign into the high byte.
void appendUnits(std::u16string& out, const char* bytes, size_t n) {
  // Testing i + 1 keeps the second read in range and leaves out an odd last byte.
  for (size_t i = 0; i + 1 < n; i += 2)
    out.push_back(static_cast<char16_t>(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
}

}  // namespace

// The match is exact, case included: "utf-8" gives 65001 and "UTF-8" gives -1. Callers with script
// text go through charsetIndexOf, which folds the case first.
int32_t charsetCodePageFor(const char* name) {
  if (!name) return -1;
  const auto& pages = charsetTable().pages;
  auto found = pages.find(std::string_view(name));
  return found == pages.end() ? -1 : found->second;
}

// Walks the hash table, since it is keyed by name and not by page. The result points into the
// static table, so the caller must not free it.
const char* charsetNameFor(int32_t codePage) {
  struct Search {
    int32_t codePage;
    const char* found = nullptr;
  } search{codePage};
  charsetTable().byName.forEachUntil(
      [](void* key, void* value, void* userData) {
        auto* s = static_cast<Search*>(userData);
        // The page was stored as a pointer-sized integer, so it is cast back rather than
        // dereferenced. Returning true moves on to the next entry; false ends the walk at the
        // first match.
        if (int32_t(reinterpret_cast<intptr_t>(value)) != s->codePage) return true;
        s->found = static_cast<const char*>(key);
        return false;
      },
      &search);
  return search.found;
}

// Here 0 means unknown, where charsetCodePageFor says -1. Callers can pass 0 straight on to the
// conversions, which then use UTF-8.
int32_t charsetIndexOf(const char16_t* name, size_t length) {
  if (!name) return 0;
  // Names are ASCII; anything else cannot be in the table.
  std::string key;
  key.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char16_t u = name[i];
    // Both tests guard the narrowing below. A 0 unit would end the C string early, so "utf-8"
    // followed by 0 and more text would match "utf-8"; U+0175 cut to one byte would become 0x75,
    // the letter u.
    if (u == 0 || u >= 0x80) return 0;
    // Folds ASCII only, independent of the locale: 'U' is 85 and becomes 117, 'u'.
    if (u >= 'A' && u <= 'Z') u = static_cast<char16_t>(u + 32);
    key.push_back(static_cast<char>(u));
  }
  int32_t page = charsetCodePageFor(key.c_str());
  return page < 0 ? 0 : page;
}

// These two pages also have converter entries, but both conversions test for them first and never
// open a descriptor for them.
bool isSixteenBitCharset(int32_t codePage) { return codePage == 1200 || codePage == 1201; }

// Answers from the converter list alone and opens no descriptor.
bool hasCharsetConverter(int32_t codePage) { return converterName(codePage) != nullptr; }

// Cuts the text at its terminator first, then decodes what is left. An empty result can mean empty
// input, a terminator at the start or a converter that could not be opened.
std::u16string decodeCharset(int32_t codePage, const uint8_t* bytes, size_t length) {
  std::u16string out;
  // The text ends at the first 0 unit.
  if (isSixteenBitCharset(codePage)) {
    // Rounds down to whole units, 5 bytes to 4, so that reading bytes[i + 1] stays inside the
    // input.
    length &= ~size_t{1};
    for (size_t i = 0; i < length; i += 2) {
      // Looks at aligned pairs only: in 41 00 00 42 the two zeros belong to different units and do
      // not end the text.
      if (bytes[i] == 0 && bytes[i + 1] == 0) {
        length = i;
        break;
      }
    }
  } else if (const void* zero = length ? std::memchr(bytes, 0, length) : nullptr) {
    // The pointer found becomes an offset, so the 0 byte itself is left out. An empty input skips
    // the search and `bytes` is not read.
    length = size_t(static_cast<const uint8_t*>(zero) - bytes);
  }
  if (length == 0) return out;
  // Two-byte units are copied as they are, lone surrogates too.
  if (isSixteenBitCharset(codePage)) {
    const bool little = codePage == 1200;
    // Page 1200 reads 41 00 as U+0041, page 1201 reads 00 41 as the same character.
    for (size_t i = 0; i < length; i += 2)
      out.push_back(static_cast<char16_t>(little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1]));
    return out;
  }
  // Naming the byte order keeps a byte order mark out of the output and fits the way appendUnits
  // joins bytes.
  IconvHandle cd("UTF-16LE", effectiveConverter(codePage));
  if (!cd.ok()) return out;
  out.reserve(length);
  // iconv's signature wants a non-const pointer, though it only reads the input.
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
  size_t inLeft = length;
  char buffer[1024];
  while (true) {
    // The buffer is emptied every round, so the output position starts over, while `in` and
    // `inLeft` carry on from where iconv stopped.
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    size_t r = inLeft ? iconv(cd.get(), &in, &inLeft, &o, &oLeft) : iconv(cd.get(), nullptr, nullptr, &o, &oLeft);
    // Must come before the result is examined: iconv may have written good characters before it
    // failed, and they would be lost.
    appendUnits(out, buffer, sizeof buffer - oLeft);
    if (r != size_t(-1)) {
      if (inLeft == 0) {
        // Flushed once the input is gone (stateful pages close their shift).
        char* f = buffer;
        size_t fLeft = sizeof buffer;
        iconv(cd.get(), nullptr, nullptr, &f, &fLeft);
        appendUnits(out, buffer, sizeof buffer - fLeft);
        break;
      }
      continue;
    }
    // Only the buffer was full; the next round resumes at the first byte not yet consumed.
    if (errno == E2BIG) continue;
    // An undefined or cut-off sequence: one replacement, then on past its
    // first byte with the converter reset.
    out.push_back(u'\uFFFD');
    // iconv leaves `in` at the start of the bad sequence. In UTF-8, 41 FF 42 gives A, U+FFFD, B,
    // while a cut-off E2 82 at the end gives two replacements, one for each byte.
    ++in;
    --inLeft;
    // All-null arguments return the converter to its initial state, so a stateful page also
    // forgets its current shift here.
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    // The bad byte was the last one, and the reset has left nothing to flush.
    if (inLeft == 0) break;
  }
  return out;
}

// All or nothing: on failure `out` holds no partial text, and its former content is dropped in
// every case.
bool encodeCharset(int32_t codePage, const char16_t* units, size_t length, std::string& out) {
  out.clear();
  if (length == 0) return true;
  if (isSixteenBitCharset(codePage)) {
    // U+20AC is written as AC 20 for page 1200 and as 20 AC for page 1201. Units are not checked,
    // so a lone surrogate passes through.
    const bool little = codePage == 1200;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
      char lo = static_cast<char>(units[i] & 0xFF), hi = static_cast<char>(units[i] >> 8);
      out.push_back(little ? lo : hi);
      out.push_back(little ? hi : lo);
    }
    return true;
  }
  IconvHandle cd(effectiveConverter(codePage), "UTF-16LE");
  if (!cd.ok()) return false;
  std::string in;
  in.reserve(length * 2);
  // Spells out the units low byte first, so the input fits the UTF-16LE name whatever the byte
  // order of the machine.
  for (size_t i = 0; i < length; ++i) {
    in.push_back(static_cast<char>(units[i] & 0xFF));
    in.push_back(static_cast<char>(units[i] >> 8));
  }
  // Points into `in`, which must stay unchanged until the loop ends.
  char* p = in.data();
  size_t inLeft = in.size();
  char buffer[1024];
  while (true) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    // Has to be taken before the call, because iconv lowers inLeft. Tested afterwards, the round
    // that uses up the input would pass for the flush, and the closing shift sequence would be
    // missing.
    const bool flushing = inLeft == 0;
    size_t r = flushing ? iconv(cd.get(), nullptr, nullptr, &o, &oLeft) : iconv(cd.get(), &p, &inLeft, &o, &oLeft);
    out.append(buffer, sizeof buffer - oLeft);
    // One flush closes the shift state: the C library writes a stateful
    // page's header again on every further flush, so waiting for an empty
    // flush would never end.
    if (r != size_t(-1)) {
      // In page 50220, U+3042 yields 1B 24 42 24 22 in the first round, and the flush adds 1B 28
      // 42 to return to ASCII, eight bytes in all.
      if (flushing) break;
      continue;
    }
    // The part written so far is already in `out`; the next round goes on with an empty buffer.
    if (errno == E2BIG) continue;
    // Reached when iconv rejects the input, as with a lone surrogate or a character the page
    // lacks, such as U+20AC in 28591. No replacement is written, unlike in decoding.
    out.clear();
    return false;
  }
  return true;
}

}  // namespace qz
