// The small XML tag scanner: every token of a text, in UTF-8 and code-page
// mode, with and without white-space handling, and its attribute lookups.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "memory/base/XmlTagScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  // The scanner reads NUL-terminated text.
  const std::string text(reinterpret_cast<const char*>(in.rest()), in.restSize());
  const int32_t version = (choice & 1) ? 6 : 5;
  const bool codePage = (choice & 2) != 0;
  const bool ignoreWhite = (choice & 4) != 0;
  qz::XmlTagScanner scanner;
  scanner.setText(text.c_str(), version, codePage,
                  (choice & 8) ? qz::XmlTagScanner::CopyText::Yes : qz::XmlTagScanner::CopyText::No, ignoreWhite);
  scanner.setCondenseWhite((choice & 16) != 0);
  qz::XmlTag tag;
  // Every call either moves the cursor or ends the scan.
  for (size_t tokens = 0; tokens <= text.size() + 1; ++tokens) {
    if (scanner.nextTag(&tag) != qz::kXmlOk) break;
    if (tag.kind == qz::kXmlElement) {
      double number = 0;
      int32_t integer = 0;
      (void)tag.getAttribute("id");
      (void)tag.getAttributeNumber("x", &number);
      (void)tag.getAttributeInt("n", &integer);
    }
  }
  return 0;
}
