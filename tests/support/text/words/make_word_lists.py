#!/usr/bin/python3
"""Writes the shaping tests' word lists: real words of each script taken from
ICU's locale data (python3-icu), the names of languages, regions, months and
weekdays as each locale writes them. One word a line, sorted."""
import re
import sys

import icu

# list name: (locales, first and last code point of the script's block)
SCRIPTS = {
    "arabic": (["ar", "fa", "ur"], 0x0600, 0x06FF),
    "devanagari": (["hi", "mr", "ne"], 0x0900, 0x097F),
    "bengali": (["bn", "as"], 0x0980, 0x09FF),
    "tamil": (["ta"], 0x0B80, 0x0BFF),
    "gujarati": (["gu"], 0x0A80, 0x0AFF),
    "gurmukhi": (["pa"], 0x0A00, 0x0A7F),
    "kannada": (["kn"], 0x0C80, 0x0CFF),
    "malayalam": (["ml"], 0x0D00, 0x0D7F),
    "oriya": (["or"], 0x0B00, 0x0B7F),
    "sinhala": (["si"], 0x0D80, 0x0DFF),
    "telugu": (["te"], 0x0C00, 0x0C7F),
    "khmer": (["km"], 0x1780, 0x17FF),
    "thai": (["th"], 0x0E00, 0x0E7F),
    "lao": (["lo"], 0x0E80, 0x0EFF),
    "tibetan": (["bo", "dz"], 0x0F00, 0x0FFF),
}
JOINERS = {0x200C, 0x200D}


def words_of(locale_name):
    locale = icu.Locale(locale_name)
    texts = []
    for code in icu.Locale.getAvailableLocales():
        other = icu.Locale(code)
        texts.append(str(other.getDisplayLanguage(locale, icu.UnicodeString())))
        texts.append(str(other.getDisplayCountry(locale, icu.UnicodeString())))
        texts.append(str(other.getDisplayName(locale, icu.UnicodeString())))
    symbols = icu.DateFormatSymbols(locale)
    for names in (symbols.getMonths(), symbols.getWeekdays(), symbols.getShortMonths()):
        texts.extend(str(n) for n in names)
    for text in texts:
        yield from re.split(r"[\s()\[\],\u060C\-\u0F0D]+", text)


def main(out_dir):
    for name, (locales, low, high) in SCRIPTS.items():
        words = set()
        for locale in locales:
            for word in words_of(locale):
                if word and all(low <= ord(c) <= high or ord(c) in JOINERS for c in word):
                    words.add(word)
        with open(f"{out_dir}/{name}.txt", "w", encoding="utf-8") as f:
            for word in sorted(words):
                f.write(word + "\n")
        print(name, len(words))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
