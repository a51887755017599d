/*
 * Marks where lines may break inside unspaced text by running ICU's line iterator over it. Each
 * thread builds one iterator on first use and keeps it, along with the text it last read.
 */
#include "text/internal/DictionaryBreaks.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/engine/unicode/UnicodeData.h"

namespace qz::text_internal {

icu::BreakIterator* dictionaryLineIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // A failure is kept as null, so the thread does not try again.
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

bool isDictionaryLetterSlow(uint32_t codePoint) { return textengine::lineBreakClass(int32_t(codePoint)) == textengine::kLbSA; }

bool dictionaryBreaks(const char16_t* units, int32_t length, uint8_t* out) {
  icu::BreakIterator* iterator = dictionaryLineIterator();
  if (iterator == nullptr) return false;
  // The iterator keeps a reference to its text: the stretch lives until the next one is set.
  thread_local icu::UnicodeString text;
  text.setTo(reinterpret_cast<const UChar*>(units), length);
  iterator->setText(text);
  // Each junction starts as no break; the loop below turns ICU's breaks into 1.
  for (int32_t k = 1; k < length; ++k) out[k] = 2;
  for (int32_t b = iterator->following(0); b != icu::BreakIterator::DONE && b < length; b = iterator->next())
    out[b] = 1;
  return true;
}

}  // namespace qz::text_internal
