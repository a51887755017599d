#include "platform/coregraphics/CoreGraphicsFonts.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace qz {

struct CFString {
  std::string utf8;
};

struct CFData {
  std::vector<uint8_t> bytes;
};

struct CFArray {
  std::vector<uint32_t> tags;
};

struct CGFont {
  std::string path;
  int faceIndex = 0;
  std::vector<uint8_t> file;  ///< Read on first table request.
  bool loaded = false;
};

namespace {

std::atomic<uint64_t> tableCopies{0};

// fontconfig's library state is process-wide; queries are serialised here.
std::mutex& fontconfigLock() {
  static std::mutex lock;
  return lock;
}

bool appendUtf8(std::string* out, const char16_t* chars, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = chars[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= count || chars[i + 1] < 0xDC00 || chars[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// The first installed scalable font whose `property` equals `name` exactly.
bool findFontFile(const char* property, const std::string& name, std::string* path, int* index) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FONTFORMAT, nullptr);
  FcFontSet* fonts = objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
  bool found = false;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont && !found; ++i) {
      FcChar8* file = nullptr;
      FcChar8* format = nullptr;
      int faceIndex = 0;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      // Only sfnt files have tables.
      if (FcPatternGetString(fonts->fonts[i], FC_FONTFORMAT, 0, &format) == FcResultMatch &&
          std::string(reinterpret_cast<const char*>(format)) != "TrueType" &&
          std::string(reinterpret_cast<const char*>(format)) != "CFF") {
        continue;
      }
      FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &faceIndex);
      *path = reinterpret_cast<const char*>(file);
      *index = faceIndex & 0xFFFF;
      found = true;
    }
    FcFontSetDestroy(fonts);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

uint32_t read32(const std::vector<uint8_t>& b, size_t at, bool* ok) {
  if (at + 4 > b.size()) {
    *ok = false;
    return 0;
  }
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

uint32_t read16(const std::vector<uint8_t>& b, size_t at, bool* ok) {
  if (at + 2 > b.size()) {
    *ok = false;
    return 0;
  }
  return (uint32_t{b[at]} << 8) | b[at + 1];
}

bool loadFile(CGFont* font) {
  if (font->loaded) return !font->file.empty();
  font->loaded = true;
  std::ifstream in(font->path, std::ios::binary);
  if (!in) return false;
  font->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !font->file.empty();
}

// The directory offset of the font's face; false for a damaged header.
bool faceDirectory(const CGFont* font, size_t* directory) {
  bool ok = true;
  const std::vector<uint8_t>& b = font->file;
  *directory = 0;
  if (read32(b, 0, &ok) == 0x74746366u) {  // 'ttcf'
    uint32_t faces = read32(b, 8, &ok);
    if (!ok || static_cast<uint32_t>(font->faceIndex) >= faces) return false;
    *directory = read32(b, 12 + 4 * static_cast<size_t>(font->faceIndex), &ok);
  }
  return ok;
}

}  // namespace

CFStringRef CFStringCreateWithCharacters(const char16_t* chars, size_t count) {
  auto* s = new CFString();
  if (chars == nullptr && count != 0) {
    delete s;
    return nullptr;
  }
  if (!appendUtf8(&s->utf8, chars, count)) {
    delete s;
    return nullptr;
  }
  return s;
}

void CFRelease(CFStringRef object) { delete object; }
void CFRelease(CFDataRef object) { delete object; }
void CFRelease(CFArrayRef object) { delete object; }

const uint8_t* CFDataGetBytePtr(CFDataRef data) { return data == nullptr ? nullptr : data->bytes.data(); }

size_t CFDataGetLength(CFDataRef data) { return data == nullptr ? 0 : data->bytes.size(); }

size_t CFArrayGetCount(CFArrayRef array) { return array == nullptr ? 0 : array->tags.size(); }

uint32_t CFArrayGetTagAtIndex(CFArrayRef array, size_t index) {
  return array == nullptr || index >= array->tags.size() ? 0 : array->tags[index];
}

CGFontRef CGFontCreateWithFontName(CFStringRef name) {
  if (name == nullptr || name->utf8.empty()) return nullptr;
  std::string path;
  int index = 0;
  {
    std::lock_guard<std::mutex> guard(fontconfigLock());
    if (!FcInit()) return nullptr;
    if (!findFontFile(FC_POSTSCRIPT_NAME, name->utf8, &path, &index) &&
        !findFontFile(FC_FULLNAME, name->utf8, &path, &index)) {
      return nullptr;
    }
  }
  auto* font = new CGFont();
  font->path = path;
  font->faceIndex = index;
  return font;
}

void CGFontRelease(CGFontRef font) { delete font; }

CFArrayRef CGFontCopyTableTags(CGFontRef font) {
  if (font == nullptr || !loadFile(font)) return nullptr;
  size_t directory = 0;
  if (!faceDirectory(font, &directory)) return nullptr;
  bool ok = true;
  uint32_t count = read16(font->file, directory + 4, &ok);
  auto* array = new CFArray();
  for (uint32_t i = 0; i < count && ok; ++i) {
    uint32_t tag = read32(font->file, directory + 12 + 16 * static_cast<size_t>(i), &ok);
    if (ok) array->tags.push_back(tag);
  }
  if (!ok) {
    delete array;
    return nullptr;
  }
  return array;
}

CFDataRef CGFontCopyTableForTag(CGFontRef font, uint32_t tag) {
  if (font == nullptr || !loadFile(font)) return nullptr;
  size_t directory = 0;
  if (!faceDirectory(font, &directory)) return nullptr;
  bool ok = true;
  const std::vector<uint8_t>& b = font->file;
  uint32_t count = read16(b, directory + 4, &ok);
  for (uint32_t i = 0; i < count && ok; ++i) {
    size_t record = directory + 12 + 16 * static_cast<size_t>(i);
    if (read32(b, record, &ok) != tag) continue;
    uint32_t offset = read32(b, record + 8, &ok);
    uint32_t length = read32(b, record + 12, &ok);
    if (!ok || offset > b.size() || length > b.size() - offset) return nullptr;
    auto* data = new CFData();
    data->bytes.assign(b.begin() + offset, b.begin() + offset + length);
    tableCopies.fetch_add(1, std::memory_order_relaxed);
    return data;
  }
  return nullptr;
}

uint64_t platformFontTableCopies() { return tableCopies.load(std::memory_order_relaxed); }

}  // namespace qz
