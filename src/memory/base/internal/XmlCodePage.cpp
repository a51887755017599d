#include "memory/base/internal/XmlCodePage.h"

#include "memory/base/TextEncoding.h"

namespace qz::base_internal {

char* xmlCodePageToUtf8(const char* bytes) {
  return convertToUtf8(bytes, kEncodingSystemNative, NativeCodePage::WindowsLatin1);
}

}  // namespace qz::base_internal
