/*
 * Turns the codeset name of the environment's locale into an encoding number once, then tests
 * bytes against that number's lead-byte ranges. Number 0 has no lead bytes, so unknown codesets
 * are read as single-byte text.
 */
#include "player/support/SystemEncoding.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>

namespace qz {

int32_t encodingOfCodeset(const char* codeset) {
  if (!codeset) return 0;
  struct Name {
    const char* name;
    int32_t encoding;
  };
  static const Name kNames[] = {{"SHIFT_JIS", 1}, {"SJIS", 1},   {"CP932", 1},   {"BIG5", 2},   {"BIG5-HKSCS", 2},
                                {"CP950", 2},     {"EUC-KR", 3}, {"CP949", 3},   {"GB2312", 25}, {"GBK", 25},
                                {"GB18030", 25},  {"CP936", 25}, {"EUC-CN", 25}};
  // Whole names are compared without case: "gbk" gives 25, but a spelling not listed, such as
  // "EUCKR", gives 0.
  for (const Name& n : kNames)
    if (strcasecmp(codeset, n.name) == 0) return n.encoding;
  return 0;
}

int32_t systemEncoding() {
  // Initialized on the first call, even with several threads calling; later changes to the
  // environment are not seen.
  static const int32_t encoding = [] {
    // The environment's locale, without changing the process's own.
    locale_t env = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (!env) return int32_t{0};
    const int32_t e = encodingOfCodeset(nl_langinfo_l(CODESET, env));
    // Freed only after the lookup, since the codeset string may belong to the locale.
    freelocale(env);
    return e;
  }();
  return encoding;
}

bool isDoubleByteSystemEncoding() {
  const int32_t e = systemEncoding();
  return e == 1 || e == 2 || e == 3 || e == 25;
}

bool isLeadByteForEncoding(uint8_t b, int32_t encoding) {
  switch (encoding) {
    case 1: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 2: return b >= 0xA1 && b <= 0xF9;
    case 3:
    case 25: return b >= 0xA1 && b <= 0xFE;
    default: return false;
  }
}

bool isSystemLeadByte(uint8_t b) { return isDoubleByteSystemEncoding() && isLeadByteForEncoding(b, systemEncoding()); }

}  // namespace qz
