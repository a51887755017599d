/*
 * Turns an XML caption file into a map from key to text. The first lookup runs load, which reads
 * the whole file and hands its bytes to loadText; that brings them to UTF-8, walks the tags with a
 * stack of open elements and fills the map. The loaded_ flag is set only after a complete scan,
 * and lookup goes by it to decide whether to read the file. One lock guards the making and
 * dropping of the shared table, and a reference from instance() must not be used after
 * releaseInstance().
 */
#include "display/text/EditStringTable.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "memory/base/TextEncoding.h"
#include "memory/base/XmlTagScanner.h"

namespace qz {

namespace {

std::mutex gInstanceLock;
std::unique_ptr<EditStringTable> gInstance;

// Files past this are no caption table.
constexpr size_t kMaxFileBytes = 16u << 20;

// UTF-16 text (after its mark) as UTF-8.
std::string utf16AsUtf8(std::string_view bytes, bool bigEndian) {
  // An odd last byte is dropped: 5 bytes give 2 units.
  std::vector<char16_t> units(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) {
    // The bytes 00 41 give hi 0x00 and lo 0x41 in big-endian order, so the unit is 0x0041;
    // little-endian text holds the same unit as 41 00.
    const auto hi = uint8_t(bytes[2 * i + (bigEndian ? 0 : 1)]), lo = uint8_t(bytes[2 * i + (bigEndian ? 1 : 0)]);
    units[i] = char16_t(hi << 8 | lo);
  }
  const int32_t count = int32_t(units.size());
  // The call without a buffer only measures; the second one writes into a string of that size.
  const int32_t size = utf16EncodeToUtf8(units.data(), count, nullptr, 0);
  std::string out(size_t(size), '\0');
  if (size > 0) utf16EncodeToUtf8(units.data(), count, reinterpret_cast<uint8_t*>(out.data()), size);
  return out;
}

// An element's bare name: without its end-tag slash and without any prefix of the scanner's.
std::string_view elementName(const XmlTag& tag) { return tag.text ? std::string_view(tag.text) : std::string_view(); }

}  // namespace

EditStringTable& EditStringTable::instance(PathSource source) {
  std::lock_guard<std::mutex> hold(gInstanceLock);
  if (!gInstance) gInstance = std::make_unique<EditStringTable>(std::move(source));
  return *gInstance;
}

void EditStringTable::releaseInstance() {
  std::lock_guard<std::mutex> hold(gInstanceLock);
  gInstance.reset();
}

std::string EditStringTable::lookup(std::string_view key) {
  if (!loaded_) load();
  const std::string* text = find(key);
  return text ? *text : std::string();
}

// Never loads the file, so before a successful load it sees just what insertOrAssign has put in.
const std::string* EditStringTable::find(std::string_view key) const {
  auto it = captions_.find(key);
  return it == captions_.end() ? nullptr : &it->second;
}

void EditStringTable::insertOrAssign(std::string key, std::string text) { captions_[std::move(key)] = std::move(text); }

bool EditStringTable::load() {
  const std::string path = source_ ? source_() : std::string();
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // A failed tellg gives -1; both bounds are checked before the size is used to allocate.
  if (size < 0 || size_t(size) > kMaxFileBytes) return false;
  file.seekg(0);
  std::string bytes(size_t(size), '\0');
  if (!file.read(bytes.data(), size)) return false;  // a short read fails the load
  return loadText(bytes);
}

bool EditStringTable::loadText(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
    text = utf16AsUtf8(bytes.substr(2), true);
  } else if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    text = utf16AsUtf8(bytes.substr(2), false);
  } else if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
             uint8_t(bytes[2]) == 0xBF) {
    text = std::string(bytes.substr(3));
  } else {
    text = std::string(bytes);
  }
  // The scanner reads to the first zero byte.
  if (size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  // Tokens in order, with the open elements: asf > str (name) > val > text.
  XmlTagScanner scanner;
  scanner.setText(text.c_str(), 6, false, XmlTagScanner::CopyText::No, false);
  XmlTag tag;
  std::vector<std::string> open;
  std::string key;
  bool haveKey = false, valTaken = false;
  // Pairs wait here until the scan ends, so text that fails halfway leaves the captions as they
  // were.
  std::vector<std::pair<std::string, std::string>> found;
  for (;;) {
    const int result = scanner.nextTag(&tag);
    if (result == kXmlEnd) break;
    if (result != kXmlOk) return false;
    if (tag.kind == kXmlElement) {
      std::string_view name = elementName(tag);
      if (!name.empty() && name[0] == '/') {
        // An end tag closes the innermost element of its name and those inside it.
        name.remove_prefix(1);
        // With asf, str and val open, "/str" matches at index 1 and leaves only asf. An end tag
        // that matches nothing changes nothing.
        for (size_t i = open.size(); i-- > 0;) {
          if (open[i] != name) continue;
          open.resize(i);
          break;
        }
        continue;
      }
      // Both tests look at the stack before this tag is pushed, so they describe its parents.
      const bool inAsf = open.size() == 1 && open[0] == "asf";
      const bool inStr = open.size() == 2 && open[0] == "asf" && open[1] == "str";
      if (inAsf && name == "str") {
        const char* attribute = tag.getAttribute("name");
        // A str without a name attribute has its texts skipped, rather than filed under the
        // previous key.
        haveKey = attribute != nullptr;
        key = attribute ? attribute : "";
      }
      // Each val may give one text again, so a str with two of them adds two pairs under one key.
      if (inStr && name == "val") valTaken = false;
      if (!tag.selfClosing) open.emplace_back(name);
      continue;
    }
    // The exact depth leaves out text in elements nested inside val.
    const bool inVal = open.size() == 3 && open[0] == "asf" && open[1] == "str" && open[2] == "val";
    if ((tag.kind == kXmlText || tag.kind == kXmlCData) && inVal && haveKey && !valTaken && tag.text) {
      found.emplace_back(key, tag.text);
      valTaken = true;
    }
  }
  loaded_ = true;
  // Going in file order lets a later pair overwrite an earlier one with the same key.
  for (auto& [k, v] : found) insertOrAssign(std::move(k), std::move(v));
  return true;
}

}  // namespace qz
