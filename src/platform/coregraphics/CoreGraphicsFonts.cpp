#include "platform/coregraphics/CoreGraphicsFonts.h"
#include "platform/coregraphics/internal/FontFaces.h"
#include "platform/coregraphics/internal/Fontconfig.h"
#include "platform/coregraphics/internal/SystemFamilies.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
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
};

bool cgFontFile(const CGFont* font, std::string* path, int* index) {
  if (!font) return false;
  *path = font->path;
  *index = font->faceIndex;
  return true;
}

// fontconfig's library state is process-wide; queries of every font stand-in are serialised here.
std::mutex& fontconfigMutex() {
  static std::mutex lock;
  return lock;
}

std::string fcPatternString(FcPattern* pattern, const char* object) {
  FcChar8* s = nullptr;
  return FcPatternGetString(pattern, object, 0, &s) == FcResultMatch ? std::string(reinterpret_cast<const char*>(s))
                                                                       : std::string();
}

bool sameFontName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

namespace {

std::atomic<uint64_t> tableCopies{0};
std::atomic<uint64_t> fontSearches{0};

std::mutex& fontconfigLock() { return fontconfigMutex(); }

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

// Reads `length` bytes at `offset` of the font's file; false when the file is shorter.
bool readRange(const CGFont* font, uint64_t offset, uint64_t length, std::vector<uint8_t>* out) {
  std::ifstream in(font->path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  uint64_t size = static_cast<uint64_t>(in.tellg());
  if (offset > size || length > size - offset) return false;
  out->resize(static_cast<size_t>(length));
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(length));
  return static_cast<uint64_t>(in.gcount()) == length;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The face's table directory records (16 bytes each); false for a damaged header. Only the header and the
// directory are read, not the whole file: installed fonts can be tens of megabytes.
bool readDirectory(const CGFont* font, std::vector<uint8_t>* records, uint32_t* count) {
  std::vector<uint8_t> header;
  if (!readRange(font, 0, 12, &header)) return false;
  uint64_t directory = 0;
  if (be32(header.data()) == 0x74746366u) {  // 'ttcf'
    uint32_t faces = be32(header.data() + 8);
    if (static_cast<uint32_t>(font->faceIndex) >= faces) return false;
    std::vector<uint8_t> slot;
    if (!readRange(font, 12 + 4 * static_cast<uint64_t>(font->faceIndex), 4, &slot)) return false;
    directory = be32(slot.data());
    if (!readRange(font, directory, 12, &header)) return false;
  }
  *count = (uint32_t{header[4]} << 8) | header[5];
  return readRange(font, directory + 12, 16 * static_cast<uint64_t>(*count), records);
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

namespace {

// What a name opened as: the font engine opens a system font by name again at every table it reads, and each
// search lists every installed font. The configuration's fonts stay as they were first read, so the answer
// does too; a file gone since is searched for again (and is then lost).
struct NamedFont {
  bool found = false;
  std::string path;
  int index = 0;
};

std::unordered_map<std::string, NamedFont>& namedFonts() {
  static auto* fonts = new std::unordered_map<std::string, NamedFont>();
  return *fonts;
}

NamedFont searchFontName(const std::string& name) {
  NamedFont out;
  if (findFontFile(FC_POSTSCRIPT_NAME, name, &out.path, &out.index) ||
      findFontFile(FC_FULLNAME, name, &out.path, &out.index)) {
    out.found = true;
    return out;
  }
  // A family of the device's own that this host lacks: the face standing in for it.
  SystemFamilyFace face;
  if (systemFamilyFace(name, false, false, &face)) {
    out.found = true;
    out.path = face.path;
    out.index = face.index & 0xFFFF;
  }
  return out;
}

}  // namespace

CGFontRef CGFontCreateWithFontName(CFStringRef name) {
  if (name == nullptr || name->utf8.empty()) return nullptr;
  std::string path;
  int index = 0;
  {
    std::lock_guard<std::mutex> guard(fontconfigLock());
    if (!FcInit()) return nullptr;
    auto [at, fresh] = namedFonts().try_emplace(name->utf8);
    if (!fresh && at->second.found && ::access(at->second.path.c_str(), R_OK) != 0) fresh = true;
    if (fresh) {
      at->second = searchFontName(name->utf8);
      fontSearches.fetch_add(1, std::memory_order_relaxed);
    }
    if (!at->second.found) return nullptr;
    path = at->second.path;
    index = at->second.index;
  }
  auto* font = new CGFont();
  font->path = path;
  font->faceIndex = index;
  return font;
}

void CGFontRelease(CGFontRef font) { delete font; }

namespace {

// Families of the fonts matching `pattern` (each font may list several names; the first is its own).
std::vector<std::string> familiesMatching(FcPattern* pattern) {
  std::vector<std::string> out;
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, nullptr);
  FcFontSet* fonts = objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcBool scalable = FcTrue;
      FcPatternGetBool(fonts->fonts[i], FC_SCALABLE, 0, &scalable);
      FcChar8* family = nullptr;
      if (scalable && FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        out.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  return out;
}

}  // namespace

std::vector<std::string> copyInstalledFontFamilies() {
  std::vector<std::string> out;
  {
    std::lock_guard<std::mutex> guard(fontconfigLock());
    if (!FcInit()) return out;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return out;
    out = familiesMatching(pattern);
    FcPatternDestroy(pattern);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool fontFamilyInstalled(const std::string& family) {
  if (family.empty()) return false;
  std::lock_guard<std::mutex> guard(fontconfigLock());
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  // fontconfig compares family names ignoring ASCII case (and spaces, which must match here). A font may
  // have its family in several languages ("WenQuanYi Micro Hei" and its Chinese names): any of them counts.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SCALABLE, nullptr);
  FcFontSet* fonts = objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
  FcPatternDestroy(pattern);
  auto same = [&family](const char* f) { return sameFontName(f, family); };
  bool found = false;
  for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; ++i) {
    FcBool scalable = FcTrue;
    FcPatternGetBool(fonts->fonts[i], FC_SCALABLE, 0, &scalable);
    FcChar8* name = nullptr;
    for (int k = 0; scalable && !found && FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &name) == FcResultMatch; ++k)
      found = same(reinterpret_cast<const char*>(name));
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  if (objects != nullptr) FcObjectSetDestroy(objects);
  // The device has its own families installed: here one is, when a face stands in for it.
  SystemFamilyFace face;
  return found || systemFamilyFace(family, false, false, &face, false);
}

CFArrayRef CGFontCopyTableTags(CGFontRef font) {
  if (font == nullptr) return nullptr;
  std::vector<uint8_t> records;
  uint32_t count = 0;
  if (!readDirectory(font, &records, &count)) return nullptr;
  auto* array = new CFArray();
  for (uint32_t i = 0; i < count; ++i) array->tags.push_back(be32(records.data() + 16 * static_cast<size_t>(i)));
  return array;
}

CFDataRef CGFontCopyTableForTag(CGFontRef font, uint32_t tag) {
  if (font == nullptr) return nullptr;
  std::vector<uint8_t> records;
  uint32_t count = 0;
  if (!readDirectory(font, &records, &count)) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = records.data() + 16 * static_cast<size_t>(i);
    if (be32(record) != tag) continue;
    auto* data = new CFData();
    if (!readRange(font, be32(record + 8), be32(record + 12), &data->bytes)) {
      delete data;
      return nullptr;
    }
    tableCopies.fetch_add(1, std::memory_order_relaxed);
    return data;
  }
  return nullptr;
}

uint64_t platformFontTableCopies() { return tableCopies.load(std::memory_order_relaxed); }

uint64_t platformFontSearches() { return fontSearches.load(std::memory_order_relaxed); }

}  // namespace qz

#if defined(QZ_SANITIZE)
// fontconfig keeps blocks of its loaded configuration that it never frees, even after FcFini; the leak
// checker of sanitizer builds is told to look past them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
