// Number and currency texts as script gives them to the globalization formatters' parse members: scanned whole,
// searched and read as currency amounts by engines of a few locales and formats. The first byte picks the locale
// (low three bits), the engine kind (bit 3) and whether the script set separators, digits and formats (bit 4);
// the rest is the text in UTF-16, little-endian.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/globalization/NumberFormat.h"

using namespace qz::services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4097) return -1;
  static const char* const kLocales[] = {"en-US", "de-DE", "ar-EG", "fa-IR", "hi-IN", "de-CH", "fr-FR", "ja-JP"};
  const uint8_t flags = data[0];
  std::u16string text;
  for (size_t i = 1; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
  const bool currency = flags & 0x08;
  NumberFormatEngine engine;
  int32_t status = kNoError;
  if (!engine.init(kLocales[flags & 7], &status, currency ? NumberFormatEngine::kCurrency : NumberFormatEngine::kNumber)) {
    return 0;
  }
  if (flags & 0x10) {
    engine.setGroupingSeparator(text.substr(0, 1), &status);
    engine.setDecimalSeparator(u"\u066B", &status);
    engine.setDigitsType(0x1D7CE, &status);
    if (currency) {
      engine.setNegativeCurrencyFormat(flags >> 5, &status);
      engine.setPositiveCurrencyFormat(flags >> 6, &status);
    } else {
      engine.setNegativeNumberFormat((flags >> 5) % 5, &status);
    }
  }
  const size_t length = text.substr(0, text.find(u'\0')).size();
  for (ParseMode mode : {ParseMode::Whole, ParseMode::Search, ParseMode::Digits}) {
    NumberParse parsed;
    status = kNoError;
    if (engine.parse(text, 0, mode, parsed, &status)) {
      if (status != kNoError || std::isnan(parsed.value)) std::abort();
      if (parsed.start < 0 || parsed.end <= parsed.start || size_t(parsed.end) > length) std::abort();
    } else if (status != kParseError && status != kIllegalArgumentError) {
      std::abort();
    }
  }
  CurrencyParse amount;
  status = kNoError;
  if (engine.parseCurrency(text, amount, &status)) {
    if (std::isnan(amount.value) || amount.currency.size() > length) std::abort();
  } else if (status != kParseError && status != kIllegalArgumentError) {
    std::abort();
  }
  return 0;
}
