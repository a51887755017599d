// The AS1/AS2 TextFormat class: the record, its constructor arguments and
// the setter rules of each property by SWF version.
#include "player/legacy/LegacyTextFormat.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyUtf16.h"

namespace qz::legacy {

// Its own namespace: the folder is compiled a few files to a unit.
namespace ltextformat {

namespace {

using Record = LegacyTextFormatRecord;

// Lies above the property indices: 19 properties take 1 to 38. It has to be tested before the
// getter/setter arithmetic in dispatch, where (43 - 1) / 2 = 21 would be refused as no property.
constexpr int32_t kTextExtentIndex = 43;
// Counted in UTF-16 units, not in UTF-8 bytes or whole characters.
constexpr int32_t kMaxFontName = 64;

// Each name ends in a NUL, and the literal's own closing NUL leaves an empty name as the end mark.
// The order must match Property, since dispatch works out the property from a name's position.
const char kPropertiesFrom8[] =
    "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0leading\0"
    "blockIndent\0tabStops\0bullet\0display\0kerning\0letterSpacing\0";
// Below SWF 8 the list ends before "kerning".
const char kPropertiesBefore8[] =
    "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0rightMargin\0indent\0leading\0"
    "blockIndent\0tabStops\0bullet\0display\0";

// The last two names are the ones missing below SWF 8, so the shorter list is a prefix of the
// longer and an index means the same property in both.
enum Property : uint32_t {
  kFontP, kSizeP, kColorP, kUrlP, kTargetP, kBoldP, kItalicP, kUnderlineP, kAlignP, kLeftMarginP, kRightMarginP,
  kIndentP, kLeadingP, kBlockIndentP, kTabStopsP, kBulletP, kDisplayP, kKerningP, kLetterSpacingP, kPropertyCount
};
// Indexed by Property, so the rows follow the enum and not the bit values. The 0 of display means
// that clearing its flag changes nothing: setting display to null or undefined keeps the old
// value.
const uint32_t kFlagOf[kPropertyCount] = {
    Record::kFont,        Record::kSize,       Record::kColor,   Record::kUrl,     Record::kTarget,
    Record::kBold,        Record::kItalic,     Record::kUnderline, Record::kAlign, Record::kLeftMargin,
    Record::kRightMargin, Record::kIndent,     Record::kLeading, Record::kBlockIndent, Record::kTabStops,
    Record::kBullet,      0,                   Record::kKerning, Record::kLetterSpacing,
};
// Indexed by the stored align value, where right is 1 and center is 2.
const char* const kAlignNames[] = {"left", "right", "center", "justify"};
const char* const kDisplayNames[] = {"block", "inline", "none"};

// Its address is also the mark by which legacyTextFormatOf recognizes native data as a Record.
void finalizeRecord(LegacyObject*, void* data) { delete static_cast<Record*>(data); }

// Null until a measure is installed. textExtent loads it once, so the pointer it tests is the
// pointer it calls.
std::atomic<LegacyTextExtentMeasure> gMeasure{nullptr};

// Leaves the call's result untouched when the text is absent, undefined or null, or when measuring
// fails.
void textExtent(LegacyNativeCall* call, const Record& r) {
  LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1) return;
  const LegacyValue text = legacyHeld(call->args[0]);
  if (text == kLegacyUndefined || text == kLegacyNull) return;
  const int32_t width = call->argc >= 2 ? rt.toInt(call->args[1]) : 0;
  const std::string s = rt.toText(text);
  double m[4] = {0, 0, 0, 0};
  const LegacyTextExtentMeasure measure = gMeasure.load();
  // Empty text never reaches the measure: it answers with zero sizes even when none is installed.
  if (!s.empty() && (!measure || !measure(call, r, s, width, m))) return;
  const int32_t version = legacyCallSwfVersion(call);
  // Cut before the 4 pixels are added below: a width of 20.7 gives a textFieldWidth of 24 in SWF 7
  // and 24.7 from SWF 8.
  if (version < 8) {
    for (double& d : m) d = std::trunc(d);
  }
  LegacyObject* out = rt.newObject();
  out->setMemberByCString("width", rt.number(m[0]));
  out->setMemberByCString("height", rt.number(m[1]));
  if (version >= 7) {
    // A nonzero requested width is returned as it is. Otherwise 4 pixels are added to the measured
    // width, except that a zero width stays 0.
    out->setMemberByCString("textFieldWidth", rt.number(width != 0 ? double(width) : m[0] == 0 ? 0 : m[0] + 4));
    out->setMemberByCString("textFieldHeight", rt.number(m[1] == 0 ? 0 : m[1] + 4));
    out->setMemberByCString("ascent", rt.number(m[2]));
    out->setMemberByCString("descent", rt.number(m[3]));
  }
  call->result = rt.fromObject(out);
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
int32_t rounded(double d) { return legacyNumberToInt(std::floor(d + 0.5)); }

// Only a is folded, and only its ASCII letters, so b must be given in lower case. The final test
// needs both strings to end together: "cent" does not match "center".
bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (x != b[i]) return false;
  }
  return i == a.size() && !b[i];
}

// The font name stops at a character a font name cannot hold, and at 64.
std::string fontName(const std::string& text) {
  const std::u16string units = legacyUtf16Of(text);
  size_t n = 0;
  while (n < units.size() && n < size_t(kMaxFontName)) {
    const char16_t c = units[n];
    // The first such character ends the name: "Arial<b" gives "Arial". At the very start it gives
    // an empty name, which set still stores and flags.
    if (c < 0x20 || c == 0x7F || c == u'"' || c == u'<' || c == u'>' || c == u'\\') break;
    ++n;
  }
  return legacyUtf8Of(units.data(), n);
}

// Stores one property by the rules of the SWF version. Cases that break reach the last line and
// set the property's flag; cases that return either handle the flag themselves or leave it alone.
void set(LegacyRuntime& rt, Record& r, uint32_t p, LegacyValue v, int32_t version) {
  v = legacyHeld(v);
  if (v == kLegacyUndefined || v == kLegacyNull) {
    // Only the flag goes. The stored value stays in the record, but get answers null without the
    // flag.
    r.flags &= ~kFlagOf[p];
    return;
  }
  const bool eight = version >= 8;
  // A lambda, so that the value is converted only in the cases that use the number.
  auto number = [&] { return rt.toNumber(v); };
  switch (p) {
    case kFontP: r.font = fontName(rt.toText(v)); break;
    case kSizeP: r.size = eight ? rounded(number()) : rt.toInt(v); break;
    case kColorP: r.color = rt.toInt(v); break;
    case kUrlP: r.url = rt.toText(v); break;
    case kTargetP: r.target = rt.toText(v); break;
    case kBoldP: r.bold = rt.toBoolean(v); break;
    case kItalicP: r.italic = rt.toBoolean(v); break;
    case kUnderlineP: r.underline = rt.toBoolean(v); break;
    case kAlignP: {
      const std::string text = rt.toText(v);
      // The numbers are indices into kAlignNames. "CENTER" stores 2; an unknown word changes
      // neither the alignment nor its flag.
      static const std::pair<const char*, uint8_t> kNames[] = {{"left", 0}, {"center", 2}, {"right", 1}, {"justify", 3}};
      for (const auto& [name, value] : kNames) {
        if (equalsIgnoringCase(text, name)) {
          r.align = value;
          r.flags |= Record::kAlign;
        }
      }
      return;
    }
    case kLeftMarginP:
    case kRightMarginP: {
      // Margins are never stored from a negative number as such: -3 becomes 0 in every version.
      // From SWF 8 fractions are rounded, so 2.5 becomes 3.
      const int32_t m = eight ? rounded(std::max(number(), 0.0)) : std::max(rt.toInt(v), 0);
      (p == kLeftMarginP ? r.leftMargin : r.rightMargin) = m;
      break;
    }
    case kIndentP:
    case kLeadingP:
    case kBlockIndentP: {
      // Unlike the margins, these keep a negative value from SWF 8 on: -5 stays -5, while earlier
      // versions store 0.
      const int32_t m = eight ? rounded(number()) : std::max(rt.toInt(v), 0);
      (p == kIndentP ? r.indent : p == kLeadingP ? r.leading : r.blockIndent) = m;
      break;
    }
    case kTabStopsP: {
      LegacyObject* list = rt.objectOfValue(v);
      if (!list) return;
      LegacyValue lengthValue = kLegacyUndefined;
      if (!rt.getMemberByCString(list, "length", &lengthValue)) return;
      const int32_t length = rt.toInt(lengthValue);
      // Refuses negative lengths, whose top bit is set, and lengths from 2^30 up. The earlier
      // stops and the flag then stay as they were.
      if (uint32_t(length) & 0xC0000000u) return;
      r.tabStops.clear();
      // An empty list clears the stops without touching the flag: if it was set, get returns an
      // empty array, otherwise null.
      if (length <= 0) return;
      for (int32_t i = 0; i < length; ++i) {
        // Reset for each element, so a missing one is converted from undefined and not from its
        // neighbor's value.
        LegacyValue e = kLegacyUndefined;
        rt.getMember(list, rt.intern(std::to_string(i)), &e);
        r.tabStops.push_back(eight ? rounded(rt.toNumber(e)) : rt.toInt(e));
      }
      break;
    }
    case kBulletP: r.bullet = rt.toBoolean(v); break;
    case kDisplayP: {
      const std::string text = rt.toText(v);
      // Compared with case, unlike align. Any other word, "NONE" included, means block.
      r.display = text == "inline" ? 1 : text == "none" ? 2 : 0;
      return;
    }
    case kKerningP: r.kerning = rt.toBoolean(v); break;
    // The one numeric property kept as a double, so fractions survive in every version.
    case kLetterSpacingP: r.letterSpacing = number(); break;
    default: return;
  }
  r.flags |= kFlagOf[p];
}

// Display has to be answered before the flag test: its mask is 0, so that test would turn it into
// null each time.
LegacyValue get(LegacyRuntime& rt, const Record& r, uint32_t p) {
  if (p == kDisplayP) {
    return r.display >= 0 && r.display <= 2 ? rt.string(kDisplayNames[r.display]) : kLegacyUndefined;
  }
  if (!(r.flags & kFlagOf[p])) return kLegacyNull;
  switch (p) {
    case kFontP: return rt.string(r.font);
    case kSizeP: return rt.integer(r.size);
    case kColorP: return rt.integer(r.color);
    case kUrlP: return rt.string(r.url);
    case kTargetP: return rt.string(r.target);
    case kBoldP: return legacyBooleanWord(r.bold);
    case kItalicP: return legacyBooleanWord(r.italic);
    case kUnderlineP: return legacyBooleanWord(r.underline);
    case kAlignP: return r.align <= 3 ? rt.string(kAlignNames[r.align]) : kLegacyUndefined;
    case kLeftMarginP: return rt.integer(r.leftMargin);
    case kRightMarginP: return rt.integer(r.rightMargin);
    case kIndentP: return rt.integer(r.indent);
    case kLeadingP: return rt.integer(r.leading);
    case kBlockIndentP: return rt.integer(r.blockIndent);
    case kTabStopsP: {
      // A new array on each read, filled with copies. Changing it does not move the record's stops
      // until it is assigned back.
      LegacyObject* a = rt.newArray(uint32_t(r.tabStops.size()));
      for (int32_t t : r.tabStops) a->appendElement(rt.integer(t));
      return rt.fromObject(a);
    }
    case kBulletP: return legacyBooleanWord(r.bullet);
    case kKerningP: return legacyBooleanWord(r.kerning);
    case kLetterSpacingP: return rt.number(r.letterSpacing);
    default: return kLegacyUndefined;
  }
}

// Turns the bare object made by "new" into a TextFormat. A plain call, or a this value that is not
// a bare object, is left alone.
void construct(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!call->construct || !self || !self->isBareObject()) return;
  // Holds the object while the conversions below may run script that drops other references to it.
  LegacyObjectRef keep(self);
  for (int32_t i = 0; i < call->argc; ++i) {
    // Objects are converted in argument order before the object is changed, and the result
    // replaces the argument, so set later works on the converted value. Positions 3 to 5 and 14
    // are booleans and are left to set.
    if (i == 0 || (i >= 6 && i <= 8)) rt.objectToStringInPlace(&call->args[i]);
    else if (i == 1 || i == 2 || (i >= 9 && i <= 13)) rt.objectToNumberInPlace(&call->args[i]);
  }
  const int32_t version = legacyCallSwfVersion(call);
  self->setKind(kLegacyTextFormatKind);
  // The 1 is the index of the first getter; index 0 stays with the constructor.
  self->installNativeProperties(version >= 8 ? kPropertiesFrom8 : kPropertiesBefore8, &legacyTextFormatDispatcher, 1);
  LegacyValue extent = kLegacyUndefined;
  makeLegacyNativeFunction(rt, kLegacyTextFormatClassId, kTextExtentIndex, false, &extent);
  self->setMemberByCString("getTextExtent", extent);
  auto* record = new Record;
  // Argument positions in order: font, size, color, bold, italic,
  // underline, url, target, align, the margins, indent, leading,
  // letterSpacing, kerning.
  static const uint32_t kArgument[] = {kFontP,   kSizeP,       kColorP,        kBoldP,   kItalicP,
                                       kUnderlineP, kUrlP,     kTargetP,       kAlignP,  kLeftMarginP,
                                       kRightMarginP, kIndentP, kLeadingP,     kLetterSpacingP, kKerningP};
  // Arguments after the fifteenth are ignored. Block indent, tab stops, bullet and display have no
  // position here and keep their defaults.
  for (int32_t i = 0; i < call->argc && i < int32_t(sizeof kArgument / sizeof *kArgument); ++i) {
    const LegacyValue v = legacyHeld(call->args[i]);
    if (v != kLegacyUndefined && v != kLegacyNull) set(rt, *record, kArgument[i], v, version);
  }
  // The object owns the record from here on, and the finalizer frees it. Both calls are needed,
  // since legacyTextFormatOf returns null until the finalizer is in place.
  self->setNativeData(record);
  self->setNativeDataFinalizer(&finalizeRecord);
}

}  // namespace

void dispatch(LegacyNativeCall* call) {
  if (call->index == 0) {
    construct(call);
    return;
  }
  LegacyRuntime& rt = *call->runtime;
  // A native borrowed by another kind of object finds no record and does nothing.
  Record* r = legacyTextFormatOf(rt.objectOfValue(call->thisValue));
  if (!r) return;
  if (call->index == uint64_t(kTextExtentIndex)) {
    textExtent(call, *r);
    return;
  }
  // Getters and setters alternate from index 1: index 5 gives 4 / 2 = 2 with no remainder, the
  // getter of color, and index 6 gives 2 with remainder 1, its setter.
  const uint64_t index = call->index - 1;
  const uint32_t property = uint32_t(index / 2);
  if (property >= kPropertyCount) return;
  if (index % 2 == 0) {
    call->result = get(rt, *r, property);
  } else if (call->argc >= 1) {
    set(rt, *r, property, call->args[0], legacyCallSwfVersion(call));
  }
}

}  // namespace ltextformat

// The kind alone is not enough, because construct sets it before the record is attached. The
// matching finalizer is what makes the cast valid. The object keeps ownership of the returned
// record.
LegacyTextFormatRecord* legacyTextFormatOf(LegacyObject* object) {
  if (!object || object->kind() != kLegacyTextFormatKind || !object->hasOwnExtension()) return nullptr;
  if (object->extension().finalizer != &ltextformat::finalizeRecord) return nullptr;
  return static_cast<LegacyTextFormatRecord*>(object->nativeData());
}

void legacyTextFormatDispatcher(LegacyNativeCall* call) { ltextformat::dispatch(call); }

// Replaces the measure for the whole process, not for one runtime; null takes it away.
void setLegacyTextExtentMeasure(LegacyTextExtentMeasure measure) { ltextformat::gMeasure.store(measure); }

void ensureLegacyTextFormatNatives() {
  // One flag for the process: further runtimes and concurrent callers share a single registration.
  static std::once_flag once;
  std::call_once(once, [] { registerLegacyNativeDispatcher(kLegacyTextFormatClassId, &legacyTextFormatDispatcher); });
}

void installLegacyTextFormatClass(LegacyRuntime& rt) {
  // Registered first, so that the class is not published before its dispatcher is.
  ensureLegacyTextFormatNatives();
  legacyAdoptGlobalClass(rt, "TextFormat", kLegacyTextFormatClassId, &legacyTextFormatDispatcher, nullptr, 0, 0);
}

}  // namespace qz::legacy
