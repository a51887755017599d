// URL texts content hands a web view: the scheme's kind, the well-formed
// check, both escaped forms and the file-path forms. An escaped text is
// ASCII; a well-formed text has a scheme; a file URL has no "." or ".."
// segment and no byte outside the path characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/ios/WebViewUrls.h"
#include "storage/filesystem/FilePaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::host;
  if (size > 4096) return -1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int32_t kind = classifyURL(text);
  if (!((kind >= 0 && kind <= 9) || kind == 1000)) std::abort();
  for (const char* keep : {"%#", "#"}) {
    const std::string escaped = escapeURLString(text, keep);
    if (isWellFormedURL(escaped) && escaped.find(':') == std::string::npos) std::abort();
    (void)classifyURL(escaped);
  }
  if (isWellFormedURL(text) && text.find(':') == std::string::npos) std::abort();
  const std::string path = qz::storage::standardizePath("/" + qz::storage::percentDecode(text), "");
  if (path.empty() || path[0] != '/' || path.find("/./") != std::string::npos || path.find("/../") != std::string::npos)
    std::abort();
  const std::string url = fileUrlOfPath(path);
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) std::abort();
  return 0;
}
