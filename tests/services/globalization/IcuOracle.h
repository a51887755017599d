#pragma once
// What the globalization tests share: UTF-8 of our UTF-16 results, the twenty locales the formats are checked in,
// an English default locale, and the platform's locale library run outside (python3-icu) over lines of input.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qz::services::test {

inline std::string utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline constexpr const char* kTwentyLocales[] = {
    "en-US", "en-GB", "de-DE", "fr-FR", "es-ES", "it-IT", "pt-BR", "ru-RU", "ja-JP", "zh-Hans-CN",
    "ko-KR", "ar-EG", "hi-IN", "sv-SE", "pl-PL", "tr-TR", "nl-NL", "de-CH", "fa-IR", "th-TH"};

/// Every test starts from the same default locale, whatever the machine's.
class EnglishDefaultTest : public testing::Test {
 protected:
  void SetUp() override {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault("en_US", &error);
  }
};

/// The lines `script` (run by Debian's python) prints for `input` on its standard input; `name` names the
/// temporary input file.
inline std::vector<std::string> runOracle(const char* script, const std::string& input, const char* name) {
  std::string path = testing::TempDir() + name;
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  std::string command = std::string("/usr/bin/python3 ") + script + " < " + path;
  std::vector<std::string> lines;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      lines.push_back(s);
    }
    pclose(p);
  }
  std::remove(path.c_str());
  return lines;
}

}  // namespace qz::services::test
