/*
 * Holds and compares character formats and caches the vertical metrics a renderer measures for
 * them. A format owns one face object, made in its constructor and destroyed with it; assignment
 * copies the names into the existing object. Setting a face, link or target ends in
 * invalidateMetrics, so the next computeMetrics measures again, while assignment carries the
 * metrics over together with their valid bit. Both comparisons mask that bit, so measuring a
 * format does not change what it equals.
 */
#include "text/fields/ECharFormat.h"

#include <cctype>
#include <cstring>

#include "text/fields/TextRunRenderer.h"

namespace qz {

namespace {

bool sameBytes(const PryleString& a, const PryleString& b) {
  if (a.length() != b.length()) return false;
  // Two empty strings are settled by their lengths, so their text pointers never reach memcmp.
  return a.length() == 0 || std::memcmp(a.text(), b.text(), size_t(a.length())) == 0;
}

bool sameFaces(const EFont* a, const EFont* b) {
  return sameBytes(a->legacyName, b->legacyName) && sameBytes(a->name, b->name);
}

bool sameCaseless(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

}  // namespace

void EFont::setFace(const char* face, int32_t swfVersion) {
  // A platform font was resolved from the old names and must not outlive them.
  dropPlatformFont();
  legacyName.clear();
  name.clear();
  PryleString& slot = swfVersion < 6 ? legacyName : name;
  slot.assign(face ? face : "", kMaxFaceBytes);
}

void EFont::copyFrom(const EFont& other) {
  if (&other == this) return;
  legacyName = other.legacyName;
  name = other.name;
  dropPlatformFont();
}

ECharFormat::ECharFormat() : font(createPlatformEFont(this)) { target[0] = 0; }

ECharFormat::ECharFormat(const ECharFormat& other) : font(createPlatformEFont(this)) {
  target[0] = 0;
  *this = other;
}

ECharFormat& ECharFormat::operator=(const ECharFormat& other) {
  if (&other == this) return *this;
  // Copies the names and not the pointer: with a shared pointer both destructors would destroy the
  // same object.
  font->copyFrom(*other.font);
  std::memcpy(target, other.target, kMaxTargetBytes);
  target[kMaxTargetBytes] = 0;
  url = other.url;
  imageTag = other.imageTag;
  flags = other.flags;
  color = other.color;
  size = other.size;
  letterSpacing = other.letterSpacing;
  // The cached metrics travel with the copy.
  ascent = other.ascent;
  descent = other.descent;
  halfHeight = other.halfHeight;
  return *this;
}

ECharFormat::~ECharFormat() { font->destroy(); }

void ECharFormat::init(const char* face, int32_t newSize, uint32_t newFlags, uint32_t newColor, int32_t swfVersion) {
  font->setFace(face, swfVersion);
  color = newColor;
  size = newSize;
  flags = newFlags;
  target[0] = 0;
  url.clear();
  imageTag.clear();
  // Must follow the assignment of flags, since newFlags may carry the valid bit, which is cleared
  // here.
  invalidateMetrics();
}

void ECharFormat::setUrl(const char* text, bool keepLong) {
  url.assign(text ? text : "", keepLong ? -1 : kShortUrlBytes);
  invalidateMetrics();
}

void ECharFormat::setTarget(const char* text) {
  size_t n = 0;
  if (text)
    while (n < size_t(kMaxTargetBytes) && text[n]) ++n;
  // n is at most 32, which leaves index 32 of the array for the terminator.
  if (n) std::memcpy(target, text, n);
  target[n] = 0;
  invalidateMetrics();
}

void ECharFormat::setFace(const char* face, int32_t swfVersion) {
  font->setFace(face, swfVersion);
  invalidateMetrics();
}

void ECharFormat::invalidateMetrics() {
  ascent = descent = halfHeight = -1;
  flags &= ~kMetricsValid;
}

void ECharFormat::computeMetrics(TextRunRenderer& renderer, int32_t swfVersion) {
  if (flags & kMetricsValid) return;
  renderer.setFormat(*this, swfVersion);
  int32_t a = 0, d = 0, third = 0;
  renderer.formatMetrics(&a, &d, &third);
  ascent = a;
  descent = d;
  // The 64-bit sum cannot overflow; 200 and 51 give 125.
  halfHeight = int32_t((int64_t(a) + d) / 2);
  flags |= kMetricsValid;
}

bool ECharFormat::equals(const ECharFormat& a, const ECharFormat& b) {
  return sameFaces(a.font, b.font) && sameCaseless(a.target, b.target) && sameBytes(a.url, b.url) &&
         sameBytes(a.imageTag, b.imageTag) && a.size == b.size &&
         (a.flags & ~kMetricsValid) == (b.flags & ~kMetricsValid) && a.color == b.color &&
         a.letterSpacing == b.letterSpacing;
}

bool ECharFormat::sameFont(const ECharFormat& a, const ECharFormat& b) {
  return sameFaces(a.font, b.font) && a.size == b.size && (a.flags & ~kMetricsValid) == (b.flags & ~kMetricsValid) &&
         a.color == b.color && a.letterSpacing == b.letterSpacing;
}

}  // namespace qz
