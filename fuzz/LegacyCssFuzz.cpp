// CSS text of the AS1/AS2 style-sheet class: parsed into selector objects
// below and from SWF 8, read as a font-family list and as a colour; then
// the heap frees what the parse made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyStyleSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  const std::string text(reinterpret_cast<const char*>(in.rest()), in.restSize());
  qz::legacy::LegacyRuntime rt;
  rt.setRootVersion((choice & 1) ? 8 : 7);
  {
    qz::legacy::LegacyObjectRef parsed(qz::legacy::parseLegacyCss(rt, text, (choice & 1) ? 8 : 7));
    (void)qz::legacy::mapLegacyFontFamilies(text);
    (void)qz::legacy::parseLegacyCssColor(text);
  }
  rt.collect();
  return 0;
}
