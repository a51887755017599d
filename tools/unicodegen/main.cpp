// Writes the text engine's Unicode range tables from the character database
// files of Debian's unicode-data. Those files are newer than the data the
// engine follows: characters assigned after 7.0 are treated as unassigned.
//
// Usage: qz_unicodegen <ucd folder> <output .inc>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCodeSpace = 0x110000;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "qz_unicodegen: %s\n", message.c_str());
  std::exit(1);
}

// Calls `row` with (first, last, fields) for every data line of a UCD file.
void readFile(const std::string& path, const std::function<void(uint32_t, uint32_t, std::vector<std::string>&)>& row) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (trim(line).empty()) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ';')) fields.push_back(trim(field));
    std::string range = fields[0];
    size_t dots = range.find("..");
    uint32_t first = static_cast<uint32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
    uint32_t last = dots == std::string::npos ? first : static_cast<uint32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
    row(first, last, fields);
  }
}

using Values = std::vector<int32_t>;

// Range words: first code point in the low 21 bits, value above; a final word at U+110000.
void writeTable(std::ofstream& out, const char* name, const Values& values) {
  std::vector<uint32_t> words;
  for (uint32_t c = 0; c < kCodeSpace; ++c)
    if (c == 0 || values[c] != values[c - 1]) {
      if (values[c] < 0 || values[c] > 2047) fail(std::string("value out of range in ") + name);
      words.push_back(c | (static_cast<uint32_t>(values[c]) << 21));
    }
  words.push_back(kCodeSpace);
  out << "const uint32_t " << name << "[] = {";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i % 8 == 0) out << "\n   ";
    char buf[16];
    std::snprintf(buf, sizeof buf, " 0x%08X,", words[i]);
    out << buf;
  }
  out << "\n};\n\n";
}

int32_t indexIn(const std::vector<std::string>& names, const std::string& name, const char* what) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int32_t>(i);
  fail(std::string("unknown ") + what + " value " + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: qz_unicodegen <ucd folder> <output>");
  std::string dir = std::string(argv[1]) + "/";

  // 1. Which code points were assigned by 7.0.
  std::vector<bool> assigned(kCodeSpace, false);
  readFile(dir + "DerivedAge.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    double age = std::strtod(f[1].c_str(), nullptr);
    if (age <= 7.0 + 1e-9)
      for (uint32_t c = a; c <= b; ++c) assigned[c] = true;
  });

  // 2. General_Category from UnicodeData (with its First/Last ranges); Cn elsewhere.
  const std::map<std::string, int32_t> categories = {
      {"Cc", 9},  {"Cf", 10}, {"Cn", 11}, {"Co", 12}, {"Cs", 13}, {"Ll", 17}, {"Lm", 18}, {"Lo", 19},
      {"Lt", 20}, {"Lu", 21}, {"Mc", 25}, {"Me", 26}, {"Mn", 27}, {"Nd", 33}, {"Nl", 34}, {"No", 35},
      {"Pc", 41}, {"Pd", 42}, {"Pe", 43}, {"Pf", 44}, {"Pi", 45}, {"Po", 46}, {"Ps", 47}, {"Sc", 49},
      {"Sk", 50}, {"Sm", 51}, {"So", 52}, {"Zl", 57}, {"Zp", 58}, {"Zs", 59}};
  Values gc(kCodeSpace, 11), bidi(kCodeSpace, -1);
  const std::vector<std::string> bidiNames = {"AL", "AN", "B",  "BN", "CS",  "EN",  "ES",  "ET",
                                              "L",  "LRE", "LRO", "NSM", "ON", "PDF", "R",  "RLE",
                                              "RLO", "S",  "WS", "FSI", "LRI", "PDI", "RLI"};
  {
    std::ifstream in(dir + "UnicodeData.txt");
    if (!in) fail("cannot read UnicodeData.txt");
    std::string line;
    uint32_t rangeStart = 0;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, ';')) f.push_back(field);
      if (f.size() < 5) continue;
      uint32_t c = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
      uint32_t first = c;
      if (f[1].find(", First>") != std::string::npos) {
        rangeStart = c;
        continue;
      }
      if (f[1].find(", Last>") != std::string::npos) first = rangeStart;
      auto cat = categories.find(f[2]);
      if (cat == categories.end()) fail("unknown category " + f[2]);
      int32_t bc = indexIn(bidiNames, f[4], "Bidi_Class");
      for (uint32_t x = first; x <= c; ++x)
        if (assigned[x]) {
          gc[x] = cat->second;
          bidi[x] = bc;
        }
    }
  }
  // Unassigned code points take the direction of their block's default (the
  // right-to-left and Arabic blocks), else L.
  for (uint32_t c = 0; c < kCodeSpace; ++c) {
    if (bidi[c] >= 0) continue;
    bool arabic = (c >= 0x0600 && c <= 0x07BF) || (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDCF) ||
                  (c >= 0xFDF0 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x1EE00 && c <= 0x1EEFF);
    bool hebrew = (c >= 0x0590 && c <= 0x05FF) || (c >= 0x07C0 && c <= 0x089F) || (c >= 0xFB1D && c <= 0xFB4F) ||
                  (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EDFF) || (c >= 0x1EF00 && c <= 0x1EFFF);
    bidi[c] = arabic ? 0 : hebrew ? 14 : 8;
  }

  // 3. Script: ISO 15924 codes in the engine's numbering; Common and Inherited 254.
  const std::vector<std::string> scriptCodes = {
      "",     "Arab", "Armn", "Bali", "Beng", "Bopo", "Brai", "Bugi", "Buhd", "Cans", "Cher", "Copt", "Cprt", "Cyrl",
      "Deva", "Dsrt", "Ethi", "Geor", "Glag", "Goth", "Grek", "Gujr", "Guru", "Hang", "Hani", "Hano", "Hebr", "Hira",
      "Hrkt", "Ital", "Kana", "Khar", "Khmr", "Knda", "Laoo", "Latn", "Limb", "Linb", "Mlym", "Mong", "Mymr", "Nkoo",
      "Ogam", "Orya", "Osma", "Phag", "Phnx", "Runr", "Shaw", "Sinh", "Sylo", "Syrc", "Tagb", "Tale", "Talu", "Taml",
      "Telu", "Tfng", "Tglg", "Thaa", "Thai", "Tibt", "Ugar", "Xpeo", "Xsux", "Yiii", "Copt", "Cari", "Cham", "Kali",
      "Lepc", "Lyci", "Lydi", "Olck", "Rjng", "Saur", "Sund", "Vaii", "Armi", "Avst", "Bamu", "Batk", "Brah", "Egyp",
      "Java", "Kthi", "Lisu", "Mand", "Merc", "Mero", "Mtei", "Orkh", "Phli", "Plrd", "Prti", "Samr", "Sarb", "Shrd",
      "Sora", "Takr", "Tavt", "Lana", "Cakm", "Aghb", "Bass", "Dupl", "Elba", "Gran", "Hmng", "Khoj", "Lina", "Mahj",
      "Mani", "Mend", "Modi", "Mroo", "Narb", "Nbat", "Palm", "Pauc", "Perm", "Phlp", "Sidd", "Sind", "Tirh", "Wara"};
  std::map<std::string, std::string> scriptCodeOfName;
  {
    std::ifstream in(dir + "PropertyValueAliases.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("sc ", 0) != 0) continue;
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, ';')) f.push_back(trim(field));
      if (f.size() >= 3) scriptCodeOfName[f[2]] = f[1];
    }
  }
  Values script(kCodeSpace, -1);
  readFile(dir + "Scripts.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    auto code = scriptCodeOfName.find(f[1]);
    if (code == scriptCodeOfName.end()) fail("unknown script " + f[1]);
    int32_t value = 0;
    if (code->second == "Zyyy" || code->second == "Zinh") {
      value = 254;
    } else {
      value = -2;  // a script newer than the data the engine follows
      for (size_t i = 66; i < scriptCodes.size() && value < 0; ++i)
        if (scriptCodes[i] == code->second) value = static_cast<int32_t>(i);
      for (size_t i = 1; i < 66 && value < 0; ++i)
        if (scriptCodes[i] == code->second) value = static_cast<int32_t>(i);
    }
    for (uint32_t c = a; c <= b; ++c)
      if (assigned[c]) {
        if (value == -2) fail("assigned character of an unknown script " + f[1]);
        script[c] = value;
      }
  });
  // Unassigned code points take the value of the range around them; assigned
  // ones that no script lists (private use, surrogates) have none.
  for (uint32_t c = 0, previous = 0; c < kCodeSpace; ++c) {
    if (script[c] < 0) script[c] = assigned[c] && gc[c] != 11 ? 0 : static_cast<int32_t>(previous);
    previous = static_cast<uint32_t>(script[c]);
  }

  // 4. Line_Break; classes the engine's numbering lacks fall back to their older ones.
  const std::vector<std::string> lbNames = {"OP", "CL", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO",
                                            "NU", "AL", "ID", "IN", "HY", "BA", "BB", "B2", "ZW", "CM",
                                            "WJ", "H2", "H3", "JL", "JV", "JT", "CB", "BK", "CR", "LF",
                                            "NL", "SP", "CP", "HL", "RI", "AI", "SA", "SG", "XX", "CJ"};
  const std::map<std::string, std::string> lbOlder = {{"EB", "ID"}, {"EM", "ID"}, {"ZWJ", "CM"},
                                                      {"AK", "AL"}, {"AP", "AL"}, {"AS", "AL"},
                                                      {"VF", "AL"}, {"VI", "AL"}};
  Values lb(kCodeSpace, 38);
  readFile(dir + "LineBreak.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    std::string name = f[1];
    auto older = lbOlder.find(name);
    if (older != lbOlder.end()) name = older->second;
    int32_t value = indexIn(lbNames, name, "Line_Break");
    for (uint32_t c = a; c <= b; ++c)
      if (assigned[c]) lb[c] = value;
  });
  for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c) lb[c] = 21;  // one range, split into H2 and H3 by lookup

  // 5. East_Asian_Width (N where unlisted) and Joining_Type (T for Mn, Me and Cf, else U).
  const std::vector<std::string> eawNames = {"A", "F", "H", "Na", "N", "W"};
  Values eaw(kCodeSpace, 4);
  readFile(dir + "EastAsianWidth.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    int32_t value = indexIn(eawNames, f[1], "East_Asian_Width");
    for (uint32_t c = a; c <= b; ++c)
      if (assigned[c]) eaw[c] = value;
  });
  const std::vector<std::string> jtNames = {"U", "C", "T", "D", "L", "R"};
  Values jt(kCodeSpace, 0);
  for (uint32_t c = 0; c < kCodeSpace; ++c)
    if (gc[c] == 27 || gc[c] == 26 || gc[c] == 10) jt[c] = 2;
  readFile(dir + "ArabicShaping.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    int32_t value = indexIn(jtNames, f[2], "Joining_Type");
    for (uint32_t c = a; c <= b; ++c)
      if (assigned[c]) jt[c] = value;
  });

  // 6. Binary properties: White_Space (bit 0 of its table), and
  //    Default_Ignorable_Code_Point (bit 0) with Variation_Selector (bit 1).
  Values ws(kCodeSpace, 0), ignorable(kCodeSpace, 0);
  readFile(dir + "PropList.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    for (uint32_t c = a; c <= b; ++c) {
      if (!assigned[c]) continue;
      if (f[1] == "White_Space") ws[c] = 1;
      if (f[1] == "Variation_Selector") ignorable[c] |= 2;
    }
  });
  readFile(dir + "DerivedCoreProperties.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    if (f[1] != "Default_Ignorable_Code_Point") return;
    // NOTE: unassigned ignorables keep the property: it is defined for reserved code points too.
    for (uint32_t c = a; c <= b; ++c) ignorable[c] |= 1;
  });

  // 6a. Vertical_Orientation (U 0, R 1, Tu 2, Tr 3): the file lists every
  //     code point; characters newer than 7.0 read as R, as unassigned ones.
  const std::vector<std::string> voNames = {"U", "R", "Tu", "Tr"};
  Values vo(kCodeSpace, 1);
  readFile(dir + "VerticalOrientation.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    int32_t value = indexIn(voNames, f[1], "Vertical_Orientation");
    for (uint32_t c = a; c <= b; ++c)
      if (assigned[c]) vo[c] = value;
  });

  std::ofstream out(argv[2]);
  if (!out) fail(std::string("cannot write ") + argv[2]);
  out << "// Generated by qz_unicodegen from the character database; do not edit.\n\n";
  writeTable(out, "kGeneralCategoryTable", gc);
  writeTable(out, "kScriptTable", script);
  // Line_Break (6 bits) and Word_Break (5 bits) share one table's range words.
  writeTable(out, "kBidiClassTable", bidi);
  writeTable(out, "kEastAsianWidthTable", eaw);
  writeTable(out, "kJoiningTypeTable", jt);
  writeTable(out, "kWhiteSpaceTable", ws);
  writeTable(out, "kIgnorableTable", ignorable);
  writeTable(out, "kVerticalOrientationTable", vo);

  // 7. Grapheme_Cluster_Break, with the Indic additions: 13 spacing virama,
  //    14 virama, 15 Indic consonant. Values the current database added after
  //    7.0 fall back to what 7.0's rules gave those characters.
  const std::vector<std::string> gcbNames = {"Other", "CR", "LF", "Control", "Extend", "L", "V", "T",
                                             "LV", "LVT", "Prepend", "SpacingMark", "Regional_Indicator"};
  Values gcb(kCodeSpace, 0);
  readFile(dir + "auxiliary/GraphemeBreakProperty.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    std::string name = f[1];
    for (uint32_t c = a; c <= b; ++c) {
      if (!assigned[c]) continue;
      bool format = gc[c] == 9 || gc[c] == 10 || gc[c] == 57 || gc[c] == 58;
      std::string older = name;
      if (name == "ZWJ") older = "Extend";
      else if (name == "Prepend") older = format ? "Control" : "Other";  // 7.0 had no Prepend characters
      else if (name == "E_Base" || name == "E_Base_GAZ" || name == "Glue_After_Zwj") older = "Other";
      else if (name == "E_Modifier") older = "Extend";
      else if (name == "Extend" && gc[c] == 10 && c != 0x200C && c != 0x200D) older = "Control";
      gcb[c] = indexIn(gcbNames, older, "Grapheme_Cluster_Break");
    }
  });
  // Unassigned code points are Control (7.0's definition).
  for (uint32_t c = 0; c < kCodeSpace; ++c)
    if (!assigned[c] && gcb[c] == 0 && gc[c] == 11) gcb[c] = 3;
  // NOTE: unassigned default-ignorables are Control as well; noncharacters too.
  for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c) gcb[c] = 8;  // one range, split into LV and LVT by lookup
  gcb[0x1B44] = 13;
  for (uint32_t c : {0x094Du, 0x09CDu, 0x0A4Du, 0x0ACDu, 0x0B4Du, 0x0BCDu, 0x0C4Du, 0x0CCDu, 0x0D4Du, 0x0DCAu,
                     0x1039u, 0x17D2u, 0x10A3Fu})
    gcb[c] = 14;
  const uint32_t consonants[][2] = {
      {0x0915, 0x0939}, {0x0958, 0x0961}, {0x097B, 0x097F}, {0x0995, 0x09B9}, {0x09CE, 0x09CE}, {0x09DC, 0x09E1},
      {0x09F0, 0x09F1}, {0x0A15, 0x0A39}, {0x0A59, 0x0A5E}, {0x0A95, 0x0AB9}, {0x0AE0, 0x0AE1}, {0x0B15, 0x0B39},
      {0x0B5C, 0x0B5F}, {0x0B71, 0x0B71}, {0x0B95, 0x0BB9}, {0x0C15, 0x0C39}, {0x0C60, 0x0C61}, {0x0C95, 0x0CB9},
      {0x0CDE, 0x0CE1}, {0x0D15, 0x0D39}, {0x0D60, 0x0D61}, {0x0D9A, 0x0DC6}, {0x1000, 0x1020}, {0x1050, 0x1055},
      {0x1780, 0x17A2}, {0x1B13, 0x1B33}, {0x1B45, 0x1B4B}, {0x10A10, 0x10A33}};
  for (const auto& range : consonants)
    for (uint32_t c = range[0]; c <= range[1]; ++c) gcb[c] = 15;

  // 8. Word_Break; newer values fall back to their 7.0 ones.
  const std::vector<std::string> wbNames = {"ExtendNumLet", "Format",  "Katakana",    "ALetter",     "MidLetter",
                                            "MidNum",       "Numeric", "Other",       "CR",          "LF",
                                            "Extend",       "MidNumLet", "Newline",   "Single_Quote", "Double_Quote",
                                            "Hebrew_Letter", "Regional_Indicator"};
  Values wb(kCodeSpace, 7);
  readFile(dir + "auxiliary/WordBreakProperty.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    std::string name = f[1];
    for (uint32_t c = a; c <= b; ++c) {
      if (!assigned[c]) continue;
      std::string older = name;
      if (name == "ZWJ" || name == "E_Modifier") older = "Extend";
      else if (name == "WSegSpace" || name == "E_Base" || name == "E_Base_GAZ" || name == "Glue_After_Zwj") older = "Other";
      else if (name == "Extend" && gc[c] == 10 && c != 0x200C && c != 0x200D) older = "Format";
      wb[c] = indexIn(wbNames, older, "Word_Break");
    }
  });

  // 9. Canonical combining classes, decompositions and the primary composites.
  Values ccc(kCodeSpace, 0);
  std::map<uint32_t, std::vector<uint32_t>> decomposition;
  {
    std::ifstream in(dir + "UnicodeData.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, ';')) f.push_back(field);
      if (f.size() < 6) continue;
      uint32_t c = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
      if (!assigned[c]) continue;
      ccc[c] = std::stoi(f[3]);
      if (!f[5].empty() && f[5][0] != '<') {
        std::vector<uint32_t> parts;
        std::stringstream hs(f[5]);
        std::string hex;
        while (hs >> hex) parts.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
        decomposition[c] = parts;
      }
    }
  }
  std::vector<bool> excluded(kCodeSpace, false);
  readFile(dir + "DerivedNormalizationProps.txt", [&](uint32_t a, uint32_t b, std::vector<std::string>& f) {
    if (f[1] == "Full_Composition_Exclusion")
      for (uint32_t c = a; c <= b; ++c) excluded[c] = true;
  });
  std::function<void(uint32_t, std::vector<uint32_t>&)> decompose = [&](uint32_t c, std::vector<uint32_t>& out) {
    auto d = decomposition.find(c);
    if (d == decomposition.end()) {
      out.push_back(c);
      return;
    }
    for (uint32_t x : d->second) decompose(x, out);
  };
  std::map<std::vector<uint32_t>, uint32_t> composites;
  for (auto& [c, parts] : decomposition) {
    if (c > 0xFFFF || excluded[c] || parts.size() < 2) continue;
    std::vector<uint32_t> full;
    decompose(c, full);
    std::stable_sort(full.begin(), full.end(), [&](uint32_t x, uint32_t y) {
      return ccc[x] != 0 && ccc[y] != 0 && ccc[x] < ccc[y];
    });
    if (full.size() > 4) fail("decomposition longer than four characters");
    full.resize(4, 0);
    composites[full] = c;
  }

  // 10. Bidi mirroring: pairs of neighbours as one list, the others as
  //     explicit pairs; and the paired brackets, numbered from 1 in the order
  //     of their opening brackets, canonically equal brackets sharing a number.
  std::map<uint32_t, uint32_t> mirror;
  readFile(dir + "BidiMirroring.txt", [&](uint32_t a, uint32_t, std::vector<std::string>& f) {
    uint32_t m = static_cast<uint32_t>(std::stoul(f[1], nullptr, 16));
    if (assigned[a] && assigned[m]) mirror[a] = m;
  });
  std::vector<uint32_t> adjacentMirrors;
  std::vector<std::pair<uint32_t, uint32_t>> explicitMirrors;
  for (auto& [a, m] : mirror) {
    if (m == a + 1 && mirror.count(m) && mirror[m] == a) adjacentMirrors.push_back(a);
    else if (!(a == m + 1 && mirror.count(m) && mirror[m] == a)) explicitMirrors.emplace_back(a, m);
  }
  std::map<uint32_t, uint32_t> bracketPair;  // opening bracket -> closing one
  readFile(dir + "BidiBrackets.txt", [&](uint32_t a, uint32_t, std::vector<std::string>& f) {
    uint32_t other = static_cast<uint32_t>(std::stoul(f[1], nullptr, 16));
    if (!assigned[a] || !assigned[other]) return;
    if (f[2] == "o") bracketPair[a] = other;
  });
  std::map<uint32_t, int32_t> bracketValue, numberOfCanonical;
  int32_t pairNumber = 0;
  for (auto& [open, close] : bracketPair) {
    auto d = decomposition.find(open);
    uint32_t canonical = d != decomposition.end() && d->second.size() == 1 ? d->second[0] : open;
    auto known = numberOfCanonical.find(canonical);
    int32_t number = known != numberOfCanonical.end() ? known->second : (numberOfCanonical[canonical] = ++pairNumber);
    bracketValue[open] = number * 2;
    bracketValue[close] = number * 2 + 1;
  }
  if (pairNumber > 127) fail("too many bracket pairs");

  writeTable(out, "kGraphemeBreakTable", gcb);
  {
    Values breaks(kCodeSpace, 0);
    for (uint32_t c = 0; c < kCodeSpace; ++c) breaks[c] = lb[c] | (wb[c] << 6);
    writeTable(out, "kLineWordBreakTable", breaks);
  }
  writeTable(out, "kCombiningClassTable", ccc);
  {
    out << "const uint32_t kDecompositions[][3] = {\n";
    for (auto& [c, parts] : decomposition) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "    {0x%04X, 0x%04X, 0x%04X},\n", c, parts[0], parts.size() > 1 ? parts[1] : 0u);
      out << buf;
    }
    out << "};\n\nconst CompositeEntry kComposites[] = {\n";
    for (auto& [key, c] : composites) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "    {{0x%04X, 0x%04X, 0x%04X, 0x%04X}, 0x%04X},\n", key[0], key[1], key[2], key[3], c);
      out << buf;
    }
    out << "};\n\nconst uint32_t kAdjacentMirrors[] = {";
    for (size_t i = 0; i < adjacentMirrors.size(); ++i) {
      if (i % 8 == 0) out << "\n   ";
      char buf[16];
      std::snprintf(buf, sizeof buf, " 0x%04X,", adjacentMirrors[i]);
      out << buf;
    }
    out << "\n};\n\nconst uint32_t kExplicitMirrors[][2] = {\n";
    for (auto& [a, m] : explicitMirrors) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "    {0x%04X, 0x%04X},\n", a, m);
      out << buf;
    }
    out << "};\n\n// Bracket code point in the upper 24 bits, its value in the low 8.\nconst uint32_t kBrackets[] = {";
    size_t i = 0;
    for (auto& [c, value] : bracketValue) {
      if (i++ % 8 == 0) out << "\n   ";
      char buf[24];
      std::snprintf(buf, sizeof buf, " 0x%08X,", (c << 8) | static_cast<uint32_t>(value));
      out << buf;
    }
    out << "\n};\n\n";
  }

  // 11. Full case mappings: SpecialCasing's unconditional and Turkic entries
  //    over UnicodeData's simple ones. A mapping to a character newer than 7.0
  //    did not exist then: such characters map to themselves.
  struct Mapping {
    std::vector<uint32_t> upper, lower;
  };
  std::map<uint32_t, Mapping> rootCase, turkicCase;
  auto parseList = [](const std::string& s) {
    std::vector<uint32_t> out;
    std::stringstream ss(s);
    std::string hex;
    while (ss >> hex) out.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
    return out;
  };
  {
    std::ifstream in(dir + "UnicodeData.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string field;
      while (std::getline(ss, field, ';')) f.push_back(field);
      while (f.size() < 15) f.emplace_back();
      uint32_t c = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
      if (!f[12].empty()) rootCase[c].upper = parseList(f[12]);
      if (!f[13].empty()) rootCase[c].lower = parseList(f[13]);
    }
  }
  readFile(dir + "SpecialCasing.txt", [&](uint32_t a, uint32_t, std::vector<std::string>& f) {
    std::string condition = f.size() > 4 ? f[4] : "";
    if (condition.empty()) {
      rootCase[a].lower = parseList(f[1]);
      rootCase[a].upper = parseList(f[3]);
    } else if (condition == "tr" || condition == "tr Not_Before_Dot") {
      turkicCase[a].lower = parseList(f[1]);
      turkicCase[a].upper = parseList(f[3]);
    }
  });
  auto writeCase = [&](const char* name, std::map<uint32_t, Mapping>& mappings) {
    out << "const CaseEntry " << name << "[] = {\n";
    for (auto& entry : mappings) {
      // Named copies: a lambda may not capture a structured binding before C++20's last revision (clang).
      const uint32_t c = entry.first;
      Mapping& m = entry.second;
      if (c >= kCodeSpace || !assigned[c]) continue;
      // A copy: clang before 16 cannot capture a structured binding.
      const uint32_t code = c;
      auto usable = [&](std::vector<uint32_t>& v) {
        for (uint32_t x : v)
          if (x >= kCodeSpace || !assigned[x]) v.clear();
        if (v.size() == 1 && v[0] == code) v.clear();
        if (v.size() > 3) fail("case mapping longer than three characters");
      };
      usable(m.upper);
      usable(m.lower);
      if (m.upper.empty() && m.lower.empty()) continue;
      char buf[160];
      auto three = [](const std::vector<uint32_t>& v, size_t i) { return i < v.size() ? v[i] : 0u; };
      std::snprintf(buf, sizeof buf, "    {0x%04X, %zu, %zu, {0x%04X, 0x%04X, 0x%04X}, {0x%04X, 0x%04X, 0x%04X}},\n", c,
                    m.upper.size(), m.lower.size(), three(m.upper, 0), three(m.upper, 1), three(m.upper, 2),
                    three(m.lower, 0), three(m.lower, 1), three(m.lower, 2));
      out << buf;
    }
    out << "};\n\n";
  };
  writeCase("kCaseEntries", rootCase);
  writeCase("kTurkicCaseEntries", turkicCase);
  return out.good() ? 0 : 1;
}
