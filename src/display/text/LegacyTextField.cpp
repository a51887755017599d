// The AS1/AS2 TextField class over the text field core: the property list
// by index and the methods that read, apply and replace text and formats.
#include "display/text/LegacyTextField.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "display/legacy/LegacyDisplayNatives.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlaceRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/EditTextRender.h"
#include "display/text/StaticTextImages.h"
#include "display/text/TextFieldInput.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyStyleSheet.h"
#include "player/legacy/LegacyTextFormat.h"
#include "player/legacy/LegacyUtf16.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"
#include "text/fonts/DeviceFonts.h"
#include "text/fonts/FontManager.h"

namespace qz::display {

namespace lg = qz::legacy;

namespace {

// Names in slot order, each ended by a NUL. The position of a name fixes its native indices: slot
// n reads through index 2n+1 and writes through 2n+2, so "text" in slot 7 is read as 15 and
// written as 16. Inserting or moving a name without the same change in Property would make scripts
// reach another property.
const char kProperties[] =
    "scroll\0maxscroll\0borderColor\0backgroundColor\0textColor\0tabIndex\0autoSize\0text\0type\0htmlText\0"
    "variable\0hscroll\0maxhscroll\0maxChars\0embedFonts\0html\0border\0background\0wordWrap\0password\0"
    "multiline\0selectable\0length\0bottomScroll\0textWidth\0textHeight\0restrict\0condenseWhite\0"
    "mouseWheelEnabled\0styleSheet\0";

// Slots of kProperties in the same order. kPropertyCount is 30 here, so the property indices run
// from 1 to 60 and stay below the method indices, which start at 100.
enum Property : uint32_t {
  kScroll, kMaxScroll, kBorderColor, kBackgroundColor, kTextColor, kTabIndex, kAutoSize, kText, kType, kHtmlText,
  kVariable, kHScroll, kMaxHScroll, kMaxChars, kEmbedFonts, kHtml, kBorder, kBackground, kWordWrap, kPassword,
  kMultiline, kSelectable, kLength, kBottomScroll, kTextWidth, kTextHeight, kRestrict, kCondenseWhite,
  kMouseWheelEnabled, kStyleSheet, kPropertyCount
};

// The object's native data: the field, weakly (the field keeps the object).
struct Holder {
  // Weak because the field already owns the object through its Keeper; a strong pointer here would
  // close a cycle that keeps both alive. Once the field is gone the lock in legacyTextFieldOf
  // fails and the object's natives do nothing.
  std::weak_ptr<TextFieldCore> field;
};

// What the field keeps: its object, a root of the legacy heap while the field lives.
struct Keeper {
  // Script can drop its last reference to the object and still get the same one back later, with
  // the members it had set, since legacyTextFieldObject looks here before making another.
  lg::LegacyObjectRef object;
};

// Its address doubles as a type mark: legacyTextFieldOf compares the finalizer with it before it
// casts the native data to Holder, so other native data must not use this function.
void finalizeHolder(lg::LegacyObject*, void* data) { delete static_cast<Holder*>(data); }

// Kind 2, the property list and "_listeners" holding the object itself.
void setUp(lg::LegacyRuntime& rt, lg::LegacyObject* self) {
  // The kind also tells legacyTextFieldObject that the class constructor has already done this
  // set-up, which keeps it from being done twice.
  self->setKind(kLegacyTextFieldKind);
  // The base of 1 leaves index 0 to the constructor; the dispatcher subtracts it again before it
  // splits an index into slot and direction.
  self->installNativeProperties(kProperties, &legacyTextFieldDispatcher, 1);
  lg::LegacyObject* listeners = rt.newArray(1);
  listeners->appendElement(rt.fromObject(self));
  // Hidden from enumeration and protected from deletion, so script that walks or clears the
  // field's members leaves the listener list in place.
  self->setMemberByCString("_listeners", rt.fromObject(listeners),
                           lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
}

// Called after a change that shows. The cached picture goes first, so that the redraw cannot reuse
// it, and the scroll check comes last, when the field has its new state. A field without a node
// has nothing on screen and is left alone.
void invalidate(TextFieldCore& f) {
  DisplayNode* n = f.node;
  if (!n) return;
  n->setRenderCache(nullptr);
  n->invalidate();
  checkTextFieldScroll(n);
}

// Line counts, scroll limits and text sizes come out of the layout, so the getters go through here
// before they read them. The renderer must exist before the layout measures with it. Returns the
// same field, to let a read follow in one expression.
TextFieldCore& laidOut(TextFieldCore& f) {
  ensureFieldRenderer(f);
  refreshAdvancedRenderer(f);
  f.updateLayout();
  return f;
}

double pixels(int64_t units, const TextFieldCore& f) { return legacyFieldPixels(units, f); }

// Several setters take undefined and null alike as "no value": tabIndex, variable, maxChars and
// restrict fall back to their unset state.
bool isVoid(lg::LegacyValue v) {
  v = lg::legacyHeld(v);
  return v == lg::kLegacyUndefined || v == lg::kLegacyNull;
}

// Folds the characters of `a` alone, so `b` has to be given in lower case. The final test requires
// both strings to end together: "LEFT" equals "left", while "lef" and "lefty" do not.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return i == a.size() && !b[i];
}

lg::LegacyValue unitsValue(lg::LegacyRuntime& rt, const std::u16string& units) {
  return rt.string(lg::legacyUtf8Of(units));
}

void setFlag(TextFieldCore& f, uint32_t flag, bool on) {
  f.flags = on ? (f.flags | flag) : (f.flags & ~flag);
}

// Plain text replaces the whole text; carriage returns break paragraphs.
void setPlainText(TextFieldCore& f, const std::string& utf8) {
  // The renderer has to be there before the text is replaced. Redrawing is left to the caller;
  // set() does it after its switch.
  ensureFieldRenderer(f);
  std::u16string units = lg::legacyUtf16Of(utf8);
  std::replace(units.begin(), units.end(), u'\r', u'\n');
  f.replaceAllUnits(units);
  // The new text may be shorter than the old one: a selection of 5 to 8 becomes 2 to 2 when the
  // text is now "ab".
  f.selectionStart = std::min<int64_t>(f.selectionStart, f.textLength);
  f.selectionEnd = std::min<int64_t>(f.selectionEnd, f.textLength);
  f.boundsValid = false;
}

void setHtmlText(TextFieldCore& f, const std::string& utf8) {
  ensureFieldRenderer(f);
  if (f.hasStyleSheet) {
    // The markup is kept as script gave it, because a sheet changed later has to be applied to
    // this source and not to the already styled text. Reading htmlText returns it too.
    f.styledSource = utf8;
    f.importHtmlText(utf8);
  } else {
    f.setText(utf8, true);
  }
  f.selectionStart = std::min<int64_t>(f.selectionStart, f.textLength);
  f.selectionEnd = std::min<int64_t>(f.selectionEnd, f.textLength);
  f.boundsValid = false;
}


// A legacy style sheet as a field's holder: the TextFormat objects its
// "_styles" member holds by selector.
class LegacyStyleSheetLink final : public StyleSheetLink {
 public:
  explicit LegacyStyleSheetLink(lg::LegacyObject* sheet) : sheet_(sheet) {}
  // Looks up sheet._styles[name] and fills `out` when that member holds a TextFormat. Each missing
  // step, from a finalized sheet to a member that is no format, returns false and leaves `out` as
  // it was.
  bool style(std::string_view name, TextFormatRecord* out) override {
    lg::LegacyObject* sheet = sheet_.get();
    if (!sheet || sheet->isFinalized()) return false;
    lg::LegacyRuntime& rt = sheet->runtime();
    lg::LegacyRuntime::EntryScope entry(rt);
    lg::LegacyValue styles = lg::kLegacyUndefined, format = lg::kLegacyUndefined;
    if (!rt.getMemberByCString(sheet, "_styles", &styles)) return false;
    lg::LegacyObject* table = rt.objectOfValue(styles);
    if (!table || !rt.getMemberByCString(table, std::string(name).c_str(), &format)) return false;
    const lg::LegacyTextFormatRecord* r = lg::legacyTextFormatOf(rt.objectOfValue(format));
    if (!r) return false;
    *out = legacyCoreTextFormat(*r, rt.version().executingVersion);
    return true;
  }
  lg::LegacyObject* sheet() const { return sheet_.get(); }

 private:
  // A reference of its own, so the sheet stays reachable while the field is linked to it, even
  // when script has let go of it.
  lg::LegacyObjectRef sheet_;
};

// Null both for a field without a sheet and for one whose link is of another class, so the callers
// can compare the result with a legacy sheet directly.
lg::LegacyObject* sheetOf(const TextFieldCore& f) {
  auto* link = f.hasStyleSheet ? dynamic_cast<LegacyStyleSheetLink*>(f.styleSheet.get()) : nullptr;
  return link ? link->sheet() : nullptr;
}

// The markup is imported again with the sheet's styles (or without one).
void reapplySheet(TextFieldCore& f) {
  ensureFieldRenderer(f);
  // With no source kept yet, the present text is exported once and serves as the source from then
  // on. Later calls import that same markup again, so one sheet's formats do not pile up on
  // another's.
  if (f.styledSource.empty()) f.styledSource = f.exportHtml(0, f.textLength);
  f.importHtmlText(f.styledSource);
  f.boundsValid = false;
  invalidate(f);
}

// Null detaches: the flag and the link go, but the text keeps the look it has, since nothing is
// imported again. A sheet put in place of another keeps the existing source.
void attachSheet(TextFieldCore& f, lg::LegacyObject* sheet) {
  const bool had = f.hasStyleSheet;
  if (!sheet) {
    f.hasStyleSheet = false;
    f.styleSheet = nullptr;
    return;
  }
  f.hasStyleSheet = true;
  f.styleSheet = std::make_unique<LegacyStyleSheetLink>(sheet);
  // Has to run before reapplySheet and just for the first sheet. Exporting when one sheet follows
  // another would take the text as the old sheet had styled it and lose the original markup.
  if (!had) f.styledSource = f.exportHtml(0, f.textLength);
  reapplySheet(f);
}

// Reads one property in script's terms: lines count from 1, colours come without their alpha byte,
// and unset values become null or undefined. What depends on the layout goes through laidOut
// first; plain flags are read as they are.
lg::LegacyValue get(lg::LegacyRuntime& rt, TextFieldCore& f, uint32_t p, int32_t version) {
  switch (p) {
    case kScroll: return rt.integer(laidOut(f).scrollLine + 1);
    case kMaxScroll: return rt.integer(laidOut(f).maxScrollLine() + 1);
    case kBorderColor: return rt.integer(int32_t(f.borderColor & 0xFFFFFF));
    case kBackgroundColor: return rt.integer(int32_t(f.backgroundColor & 0xFFFFFF));
    case kTextColor: return rt.integer(int32_t(f.newTextFormat.color & 0xFFFFFF));
    // -1 in the node's instance means that no index was set, and script sees that as undefined.
    // The setter stores -1 for undefined and null, so the two agree.
    case kTabIndex: {
      const int32_t index = f.node ? f.node->instance().tabIndex : -1;
      return index == -1 ? lg::kLegacyUndefined : rt.integer(index);
    }
    case kAutoSize: {
      static const char* const kNames[] = {"none", "left", "center", "right"};
      return f.autoSize >= 0 && f.autoSize < 4 ? rt.string(kNames[f.autoSize]) : lg::kLegacyUndefined;
    }
    // Paragraph breaks go out as carriage returns, the reverse of setPlainText, which turns them
    // into line feeds on the way in.
    case kText: return unitsValue(rt, f.textUtf16(0, f.textLength, u"\r"));
    case kType: return rt.string((f.flags & TextFieldCore::kReadOnly) ? "dynamic" : "input");
    // Three sources: a field that is not in HTML mode gives its plain text, one with a style sheet
    // gives the kept markup, and the others export markup from their current formats.
    case kHtmlText: {
      if (!(f.flags & TextFieldCore::kHtml)) return unitsValue(rt, f.textUtf16(0, f.textLength, u"\r"));
      return rt.string(f.hasStyleSheet ? f.styledSource : f.exportHtml(0, f.textLength));
    }
    case kVariable: return f.variableName.empty() ? lg::kLegacyNull : rt.string(f.variableName);
    // From SWF 9 on the offset is whole pixels, cut and not rounded; before that it is the raw
    // layout unit. With embedded fonts an offset of 130 reads as 6 (130 / 20 = 6.5) for version 9
    // and as 130 for version 8.
    case kHScroll: {
      TextFieldCore& l = laidOut(f);
      return version >= 9 ? rt.number(std::trunc(pixels(l.hScroll, l))) : rt.integer(l.hScroll);
    }
    case kMaxHScroll: {
      TextFieldCore& l = laidOut(f);
      return version >= 9 ? rt.number(std::trunc(pixels(l.maxHScroll(), l))) : rt.integer(l.maxHScroll());
    }
    // Zero stands for no limit inside the field and reads as null; writing null or undefined
    // stores the zero again.
    case kMaxChars: return f.maxChars == 0 ? lg::kLegacyNull : rt.integer(f.maxChars);
    case kEmbedFonts: return lg::legacyBooleanWord(f.flags & TextFieldCore::kUseOutlines);
    case kHtml: return lg::legacyBooleanWord(f.flags & TextFieldCore::kHtml);
    case kBorder: return lg::legacyBooleanWord(f.flags & TextFieldCore::kBorder);
    case kBackground: return lg::legacyBooleanWord(f.flags & TextFieldCore::kDrawBackground);
    case kWordWrap: return lg::legacyBooleanWord(f.flags & TextFieldCore::kWordWrap);
    case kPassword: return lg::legacyBooleanWord(f.flags & TextFieldCore::kPassword);
    case kMultiline: return lg::legacyBooleanWord(f.flags & TextFieldCore::kMultiline);
    case kSelectable: return lg::legacyBooleanWord(!(f.flags & TextFieldCore::kNoSelect));
    case kLength: return rt.integer(f.textLength);
    case kBottomScroll: {
      TextFieldCore& l = laidOut(f);
      return rt.integer(std::max(1, l.scrollLine + l.visibleLineCount()));
    }
    case kTextWidth: return rt.number(pixels(laidOut(f).textWidth(), f));
    case kTextHeight: {
      TextFieldCore& l = laidOut(f);
      return rt.number(l.usesEmbeddedFonts() ? l.textHeight() / 20.0 : pixels(l.textHeight(), l));
    }
    case kRestrict: return f.restrictSet ? unitsValue(rt, f.restrictText) : lg::kLegacyNull;
    case kCondenseWhite: return lg::legacyBooleanWord(f.condenseWhite);
    case kStyleSheet: {
      lg::LegacyObject* sheet = sheetOf(f);
      return sheet ? rt.valueOf(sheet) : lg::kLegacyUndefined;
    }
    default: return lg::kLegacyUndefined;
  }
}

// Converts and stores one value. Cases that break out of the switch end in invalidate; those that
// return early changed nothing, so they cost no redraw. A new case that alters the picture must
// break.
void set(lg::LegacyRuntime& rt, TextFieldCore& f, uint32_t p, lg::LegacyValue v, int32_t version) {
  v = lg::legacyHeld(v);
  switch (p) {
    case kScroll: {
      TextFieldCore& l = laidOut(f);
      l.setScrollLine(rt.toInt(v) - 1);
      break;
    }
    // Script gives 24-bit colours, so the alpha byte is forced to opaque: 0x3366CC is stored as
    // 0xFF3366CC. Without it the colour would count as fully transparent. The getter masks the
    // byte off again.
    case kBorderColor: f.borderColor = uint32_t(rt.toInt(v)) | 0xFF000000u; break;
    case kBackgroundColor: f.backgroundColor = uint32_t(rt.toInt(v)) | 0xFF000000u; break;
    case kTextColor: f.setTextColorAll(uint32_t(rt.toInt(v)) | 0xFF000000u); break;
    case kTabIndex:
      if (f.node) f.node->setTabIndex(isVoid(v) ? -1 : rt.toInt(v));
      break;
    // Booleans are taken before names: true means "left" and false means "none". Other values are
    // compared as text, and an unknown word becomes 0, "none", instead of being ignored as an
    // unknown `type` is.
    case kAutoSize: {
      int32_t a = 0;
      if (v == lg::kLegacyTrue || v == lg::kLegacyFalse) {
        a = v == lg::kLegacyTrue ? 1 : 0;
      } else {
        const std::string t = rt.toText(v);
        a = equalsIgnoringCase(t, "left") ? 1 : equalsIgnoringCase(t, "center") ? 2 : equalsIgnoringCase(t, "right") ? 3 : 0;
      }
      if (f.autoSize == a) return;
      f.autoSize = a;
      f.boundsValid = false;
      f.invalidateMetrics();
      break;
    }
    case kText:
      setPlainText(f, rt.toText(v));
      // Comes after the text is in place, so that the bound variable receives the new text and not
      // the old one.
      f.storeToVariable();
      break;
    case kType: {
      const std::string t = rt.toText(v);
      if (equalsIgnoringCase(t, "input")) setFlag(f, TextFieldCore::kReadOnly, false);
      else if (equalsIgnoringCase(t, "dynamic")) setFlag(f, TextFieldCore::kReadOnly, true);
      else return;
      f.boundsValid = false;
      break;
    }
    case kHtmlText: setHtmlText(f, rt.toText(v)); break;
    // The name is set first, since the refresh then fetches the text through the new binding.
    case kVariable: f.setVariableName(isVoid(v) ? std::string() : rt.toText(v)); f.refreshFromVariable(); break;
    case kHScroll: {
      TextFieldCore& l = laidOut(f);
      if (version < 9) {
        l.setHScroll(rt.toInt(v));
      } else {
        const double scale = l.usesEmbeddedFonts() ? 1 : 20 * pixels(1, l);
        l.setHScroll(l.usesEmbeddedFonts() ? rt.toInt(v) * 20 : int32_t(rt.toNumber(v) / std::max(scale, 1e-9)));
      }
      break;
    }
    case kMaxChars: f.maxChars = isVoid(v) ? 0 : rt.toInt(v); break;
    // Outlines and device fonts measure differently, so the metrics taken with the old choice are
    // dropped.
    case kEmbedFonts: setFlag(f, TextFieldCore::kUseOutlines, rt.toBoolean(v)); f.invalidateMetrics(); break;
    case kHtml: setFlag(f, TextFieldCore::kHtml, rt.toBoolean(v)); break;
    case kBorder: setFlag(f, TextFieldCore::kBorder, rt.toBoolean(v)); break;
    case kBackground: setFlag(f, TextFieldCore::kDrawBackground, rt.toBoolean(v)); break;
    // An unchanged value returns before the relayout of the whole text. When it does change, the
    // flag must be set and the renderer present before relayoutFrom breaks the lines again from
    // the start.
    case kWordWrap: {
      const bool on = rt.toBoolean(v);
      if (((f.flags & TextFieldCore::kWordWrap) != 0) == on) return;
      setFlag(f, TextFieldCore::kWordWrap, on);
      f.boundsValid = false;
      ensureFieldRenderer(f);
      f.relayoutFrom(0, 0);
      break;
    }
    case kPassword: setFlag(f, TextFieldCore::kPassword, rt.toBoolean(v)); break;
    case kMultiline: setFlag(f, TextFieldCore::kMultiline, rt.toBoolean(v)); break;
    case kSelectable: setFlag(f, TextFieldCore::kNoSelect, !rt.toBoolean(v)); break;
    // A null pointer lifts the restriction. An empty string is passed on as a restriction of its
    // own, and so differs from null.
    case kRestrict: {
      if (isVoid(v)) {
        f.setRestrict(nullptr);
      } else {
        const std::u16string source = lg::legacyUtf16Of(rt.toText(v));
        f.setRestrict(&source);
      }
      break;
    }
    case kCondenseWhite: f.condenseWhite = rt.toBoolean(v); break;
    // A value that is no object turns into null here and detaches the sheet.
    case kStyleSheet: attachSheet(f, rt.objectOfValue(v)); break;
    default: return;  // read-only, mouseWheelEnabled
  }
  invalidate(f);
}

// ---- Formats ----------------------------------------------------------------------------

lg::LegacyTextFormatRecord legacyRecordOf(const TextFormatRecord& r) {
  // The inverse of legacyCoreTextFormat, for formats handed to script. The colour loses its alpha
  // byte, and a display value above 2 becomes 0.
  lg::LegacyTextFormatRecord out;
  out.font = r.font;
  out.size = r.size;
  out.color = r.color & 0xFFFFFF;
  out.url = r.url;
  out.target = r.target;
  out.bold = r.bold;
  out.italic = r.italic;
  out.underline = r.underline;
  out.align = uint8_t(r.align);
  out.leftMargin = r.leftMargin;
  out.rightMargin = r.rightMargin;
  out.indent = r.indent;
  out.blockIndent = r.blockIndent;
  out.leading = r.leading;
  out.bullet = r.bullet;
  out.kerning = r.kerning;
  out.letterSpacing = r.letterSpacing;
  out.tabStops = r.tabStops;
  out.display = r.display <= 2 ? r.display : 0;
  // The bits are the same in both records.
  out.flags = r.mask;
  return out;
}

// A new TextFormat object holding `record`, made as the global class makes one.
lg::LegacyValue newTextFormat(lg::LegacyNativeCall* call, const lg::LegacyTextFormatRecord& record) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::ensureLegacyTextFormatNatives();
  lg::LegacyObject* o = rt.newObject();
  // Roots the new object for the rest of the function, because linking it to its class and running
  // the constructor can allocate on the legacy heap while nothing else refers to it.
  lg::LegacyObjectRef keep(o);
  rt.linkToGlobalClass(o, "TextFormat");
  // A call record of its own, so that the constructor neither sees the outer call's arguments nor
  // writes to its result. Index 0 with `construct` set is the constructor; the record it attaches
  // is then overwritten as a whole.
  lg::LegacyNativeCall make;
  make.runtime = &rt;
  make.callingMovie = call->callingMovie;
  make.construct = true;
  make.thisValue = rt.fromObject(o);
  make.index = 0;
  lg::legacyTextFormatDispatcher(&make);
  lg::LegacyTextFormatRecord* r = lg::legacyTextFormatOf(o);
  if (!r) return lg::kLegacyUndefined;
  *r = record;
  return rt.fromObject(o);
}

// Arguments [begin[, end]] as a range of the text (clamped).
void rangeOf(lg::LegacyRuntime& rt, const TextFieldCore& f, lg::LegacyValue* args, int32_t count, int64_t* begin,
             int64_t* end) {
  // For a text of length 5: no arguments give 0 to 5, (3) gives the single character 3 to 4, (3,
  // 9) is cut to 3 to 5, and (4, 2) becomes the empty range 4 to 4. `begin` is clamped first
  // because it is the lower limit for `end`.
  const int64_t length = f.textLength;
  if (count <= 0) {
    *begin = 0;
    *end = length;
    return;
  }
  *begin = std::clamp<int64_t>(rt.toInt(args[0]), 0, length);
  *end = count == 1 ? *begin + 1 : rt.toInt(args[1]);
  *end = std::clamp<int64_t>(*end, *begin, length);
}

void getTextFormat(lg::LegacyNativeCall* call, TextFieldCore& f) {
  lg::LegacyRuntime& rt = *call->runtime;
  int64_t begin = 0, end = 0;
  rangeOf(rt, f, call->args, std::min(call->argc, 2), &begin, &end);
  call->result = newTextFormat(call, legacyRecordOf(TextFormatRecord::fromRange(f, begin, end)));
}

// The format is the last argument and what comes before it is the range, so rangeOf is given argc
// - 1 values. An argument that holds no format leaves the field untouched.
void setTextFormat(lg::LegacyNativeCall* call, TextFieldCore& f) {
  lg::LegacyRuntime& rt = *call->runtime;
  const int32_t argc = std::min(call->argc, 3);
  if (argc < 1) return;
  lg::LegacyTextFormatRecord* r = lg::legacyTextFormatOf(rt.objectOfValue(call->args[argc - 1]));
  if (!r) return;
  int64_t begin = 0, end = 0;
  rangeOf(rt, f, call->args, argc - 1, &begin, &end);
  // An explicit range that comes out as 0 to 0 changes nothing. Without a range the call goes on
  // even for an empty text.
  if (begin == 0 && end == 0 && argc > 1) return;
  const int32_t version = lg::legacyCallSwfVersion(call);
  ensureFieldRenderer(f);
  legacyCoreTextFormat(*r, version).applyToRange(f, begin, end, f.governingSwfVersion() >= 12);
  // The new format may leave fewer lines to scroll through, so the position is pulled back to the
  // new limit. It is not moved forward.
  if (f.scrollLine != 0) f.scrollLine = std::min(f.scrollLine, f.maxScrollLine());
  f.boundsValid = false;
  invalidate(f);
}

// insertChars works at the selection, so the selection is borrowed: saved, set to the gap the
// deletion left, and put back afterwards. `from` and `to` must already lie within the text; the
// caller clamps them.
void replaceRange(TextFieldCore& f, int64_t from, int64_t to, const std::string& utf8) {
  ensureFieldRenderer(f);
  const int64_t start = f.selectionStart, end = f.selectionEnd;
  std::u16string inserted = lg::legacyUtf16Of(utf8);
  std::replace(inserted.begin(), inserted.end(), u'\r', u'\n');
  laidOut(f).deleteRange(from, to);
  f.selectionStart = f.selectionEnd = from;
  f.settingText = true;
  if (!inserted.empty()) f.insertChars(inserted.data(), int32_t(inserted.size()), false);
  f.settingText = false;
  // Restored in ascending order and cut to the new length, but not shifted by the edit: a
  // selection of 7 to 3 in a text that is now 5 long comes back as 3 to 5.
  f.selectionStart = std::min<int64_t>(std::min(start, end), f.textLength);
  f.selectionEnd = std::min<int64_t>(std::max(start, end), f.textLength);
  f.boundsValid = false;
  invalidate(f);
}

// ---- Anti-aliasing -------------------------------------------------------------------------

// The field's settings, made its own before script changes them.
CsmTextSettings& ownSettings(TextFieldCore& f) {
  // The first change copies the settings now in effect, so that writing one value, such as
  // thickness, leaves the others as they were. From then on the copy is the one that gets changed.
  if (!f.csmSettingsOwn) {
    f.csmSettings = textSettingsOf(f.node, f.node ? f.node->character() : nullptr);
    f.csmSettingsOwn = true;
  }
  return f.csmSettings;
}

// For changes that can alter glyph widths. The old metrics are dropped before the lines are broken
// again, or the new layout would be built on them.
void relayoutAll(TextFieldCore& f) {
  ensureFieldRenderer(f);
  f.invalidateMetrics();
  f.relayoutFrom(0, 0);
  invalidate(f);
}

// Indices 300 to 307 come in pairs, the even one reading and the odd one writing: grid fit,
// anti-aliasing type, thickness, sharpness. Reads use the settings in effect; writes first make
// the settings the field's own through ownSettings.
void antiAliasing(lg::LegacyNativeCall* call, TextFieldCore& f) {
  lg::LegacyRuntime& rt = *call->runtime;
  const CharacterRecord* c = f.node ? f.node->character() : nullptr;
  const CsmTextSettings now = textSettingsOf(f.node, c);
  const int32_t version = lg::legacyCallSwfVersion(call);
  auto argument = [&] { return call->argc >= 1 ? lg::legacyHeld(call->args[0]) : lg::kLegacyUndefined; };
  switch (call->index) {
    case 300: {
      const int32_t fit = now.effectiveGridFit(staticTextFontManager(c).defaultGridFit);
      call->result = rt.string(fit == 1 ? "pixel" : fit == 2 ? "subpixel" : "none");
      return;
    }
    case 301:
    case 303: {
      if (call->argc < 1) return;
      const std::string t = rt.toText(argument());
      int32_t value = -1;
      if (call->index == 301) value = t == "none" ? 0 : t == "pixel" ? 1 : t == "subpixel" ? 2 : -1;
      else value = t == "normal" ? 0 : t == "advanced" ? 1 : -1;
      // The names are compared exactly, case included; "Pixel" is unknown and leaves the field
      // unchanged.
      if (value < 0) return;
      int32_t& slot = call->index == 301 ? ownSettings(f).gridFit : ownSettings(f).useAdvanced;
      if (slot == value) return;
      slot = value;
      relayoutAll(f);
      return;
    }
    case 302: {
      const SwfContent* movie = c ? c->movie : nullptr;
      const int32_t advanced = now.advanced(movie ? movie->antiAliasOverride() : 999, movie ? movie->swfVersion() : 10);
      call->result = rt.string(advanced == 1 ? "advanced" : "normal");
      return;
    }
    case 304: call->result = rt.number(now.thickness); return;
    case 306: call->result = rt.number(now.sharpness); return;
    case 305:
    case 307: {
      if (call->argc < 1) return;
      double d = rt.toNumber(argument());
      const double limit = call->index == 305 ? 200 : 400;
      // From SWF 9 on the values are limited, thickness to -200 to 200 and sharpness to -400 to
      // 400, so a thickness of 250 is stored as 200. Older content keeps what it gave.
      if (version >= 9) d = std::clamp(d, -limit, limit);
      (call->index == 305 ? ownSettings(f).thickness : ownSettings(f).sharpness) = float(d);
      // Just a redraw, unlike the grid fit and type changes above, which lay the text out again.
      invalidate(f);
      return;
    }
    default: return;
  }
}

// removeTextField: only a field at a script depth goes.
void removeField(lg::LegacyNativeCall* call, TextFieldCore& f) {
  DisplayNode* node = f.node;
  DisplayNode* parent = node ? node->parent() : nullptr;
  auto* timeline = parent ? dynamic_cast<NodeTimeline*>(node->timeline()) : nullptr;
  DisplayList* list = timeline ? timeline->displayList() : nullptr;
  if (!list) return;
  const int32_t depth = node->depth();
  // The upper bound is itself excluded and depends on the calling version. createTextField adds
  // 16384 to the script's depth, so a field made at depth 0 can be removed, while one made at -1
  // sits at 16383 and stays.
  const int32_t highest = lg::legacyCallSwfVersion(call) < 9 ? 1064960 : 0x7EFFFFF0;
  if (depth > 16383 && depth < highest) list->removeChildAtDepth(parent, depth);
}

void method(lg::LegacyNativeCall* call, TextFieldCore& f) {
  lg::LegacyRuntime& rt = *call->runtime;
  const int32_t argc = call->argc;
  switch (call->index) {
    case 100: {  // replaceSel
      // Not while a style sheet locks the field's text.
      if (argc < 1 || f.hasStyleSheet) return;
      std::u16string text = lg::legacyUtf16Of(rt.toText(call->args[0]));
      std::replace(text.begin(), text.end(), u'\r', u'\n');
      ensureFieldRenderer(f);
      // The text goes in at the current selection. Layout is brought up to date first, and the
      // bounds are marked stale afterwards because the insertion can change the size.
      laidOut(f).insertChars(text.data(), int32_t(text.size()), false);
      f.boundsValid = false;
      invalidate(f);
      return;
    }
    case 101: getTextFormat(call, f); return;
    case 102: setTextFormat(call, f); return;
    case 104: call->result = newTextFormat(call, legacyRecordOf(TextFormatRecord::fromInsertion(f))); return;
    case 105: {
      // With one argument, only the format for text typed or inserted later changes, and the
      // existing text keeps its look. Any other count is handled as setTextFormat.
      if (argc == 1) {
        lg::LegacyTextFormatRecord* r = lg::legacyTextFormatOf(rt.objectOfValue(call->args[0]));
        if (r) legacyCoreTextFormat(*r, lg::legacyCallSwfVersion(call)).applyToInsertion(f, f.governingSwfVersion() >= 12);
        return;
      }
      setTextFormat(call, f);
      return;
    }
    case 103: removeField(call, f); return;
    case 308:
    case 309:
      if (f.node) legacyNodeFilters(call, f.node, call->index == 309);
      return;
    case 106:
      // Takes off the offset that createField adds, so script reads back the depth it gave: 16385
      // is returned as 1.
      if (f.node) call->result = rt.integer(f.node->depth() - 16384);
      return;
    case 107: {  // replaceText
      if (argc < 3) return;
      const int32_t begin = rt.toInt(call->args[0]), end = rt.toInt(call->args[1]);
      // Negative or reversed ranges are refused, but positions past the end are clamped: in a text
      // of length 5, (3, 9) replaces 3 to 5 and (8, 9) appends at 5.
      if (begin < 0 || end < begin) return;
      replaceRange(f, std::min<int64_t>(begin, f.textLength), std::min<int64_t>(end, f.textLength),
                   rt.toText(call->args[2]));
      return;
    }
    default:
      if (call->index >= 300 && call->index <= 307) antiAliasing(call, f);
      return;
  }
}

// One character under this id serves all script-made fields of a movie: placeLegacyScriptField
// looks it up first and adds it on a miss.
constexpr uint16_t kScriptFieldId = 65529;

// createTextField on a clip: a dynamic field of the movie's script-made
// edit-text character at a script depth; from SWF 8 on its object.
void createField(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 6) return;
  const lg::LegacyValue nameValue = lg::legacyHeld(call->args[0]);
  if (nameValue == lg::kLegacyUndefined || nameValue == lg::kLegacyNull) return;
  SwfContent* clip = rt.clipOfValue(call->thisValue);
  if (!clip) return;
  // Arguments 1 to 5 are depth, x, y, width and height in pixels; the call below turns the last
  // four into twips. Depth 1 at (10, 20) sized 100 by 30 becomes depth 16385, position (200, 400)
  // and size 2000 by 600.
  auto pixelsArg = [&](int i) { return rt.toInt(call->args[i]); };
  DisplayNode* made = placeLegacyScriptField(rt, clip, rt.toText(nameValue), pixelsArg(1) + 16384, pixelsArg(2) * 20,
                                             pixelsArg(3) * 20, pixelsArg(4) * 20, pixelsArg(5) * 20);
  if (!made) return;
  if (lg::legacyCallSwfVersion(call) >= 8) {
    if (lg::LegacyObject* o = legacyTextFieldObject(rt, made)) call->result = rt.fromObject(o);
  }
}

// The device's font names, by name ignoring case.
void fontList(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  std::vector<std::string> names = deviceFontFamilies();
  // Names that differ in case alone keep the order the system gave them. The casts to unsigned
  // char matter because tolower is undefined for negative values, which bytes of non-ASCII names
  // can be.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  });
  lg::LegacyRuntime::EntryScope entry(rt);
  lg::LegacyObject* out = rt.newArray(uint32_t(names.size()));
  // Keeps the array alive while the strings for its elements are allocated.
  lg::LegacyObjectRef keep(out);
  for (const std::string& n : names) out->appendElement(rt.string(n));
  call->result = rt.fromObject(out);
}

void construct(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  // A plain function call, or an object that is no longer bare, is ignored, so an existing object
  // is not turned into a text field.
  if (!call->construct || !self || !self->isBareObject()) return;
  setUp(rt, self);
}

}  // namespace

// Copies the values one by one, while the mask decides which of them count when the record is
// applied. The version affects url and target alone: below SWF 7 an empty one is taken out of the
// mask and so does not overwrite a link.
TextFormatRecord legacyCoreTextFormat(const lg::LegacyTextFormatRecord& r, int32_t version) {
  TextFormatRecord out;
  out.font = r.font;
  out.size = r.size;
  out.color = r.color;
  out.url = r.url;
  out.target = r.target;
  out.bold = r.bold;
  out.italic = r.italic;
  out.underline = r.underline;
  out.align = r.align;
  out.leftMargin = r.leftMargin;
  out.rightMargin = r.rightMargin;
  out.indent = r.indent;
  out.blockIndent = r.blockIndent;
  out.leading = r.leading;
  out.bullet = r.bullet;
  out.kerning = r.kerning;
  out.letterSpacing = r.letterSpacing;
  out.tabStops = r.tabStops;
  out.display = r.display;
  out.mask = r.flags;
  // Below SWF 7 an empty url is no url.
  if (version < 7 && r.url.empty()) out.mask &= ~uint32_t(TextFormatRecord::kUrl);
  if (version < 7 && r.target.empty()) out.mask &= ~uint32_t(TextFormatRecord::kTarget);
  return out;
}

// Makes a read-only field on `clip` and returns its node, or null when the clip has no live node
// or display list or the placement yields no field. Position and size are in twips, and `depth` is
// the list's own depth, with any script offset already added.
DisplayNode* placeLegacyScriptField(lg::LegacyRuntime& rt, SwfContent* clip, const std::string& name, int32_t depth,
                                    int32_t x, int32_t y, int32_t width, int32_t height) {
  auto* timeline = clip ? dynamic_cast<NodeTimeline*>(clip) : nullptr;
  DisplayNode* parent = timeline ? timeline->node() : nullptr;
  DisplayList* list = timeline ? timeline->displayList() : nullptr;
  if (!list || !parent || parent->tornDown()) return nullptr;
  SwfContent* movie = clip->movie() ? clip->movie() : clip;
  // Below SWF 7 the character is the root movie's, unless newer content loaded the movie.
  if (movie->swfVersion() < 7) {
    SwfContent* rootClip = rt.currentRootClip();
    SwfContent* root = rootClip ? (rootClip->movie() ? rootClip->movie() : rootClip) : nullptr;
    if (root && !root->usesActionScript3()) movie = root;
  }
  // The character is shared, so its 2000 by 2000 bounds are just a starting size; each placed
  // field gets its own bounds further down.
  CharacterRecord* c = movie->findCharacter(kScriptFieldId);
  if (!c) {
    c = movie->addCharacter(kScriptFieldId);
    if (!c) return nullptr;
    c->kind = CharacterKind::EditText;
    c->bounds = SRECT{0, 2000, 0, 2000};
    c->edgeBounds = c->bounds;
  }
  PlaceRecord record;
  record.placeFlags = PlaceRecord::kHasCharacter | PlaceRecord::kHasName | PlaceRecord::kCreatedFromScript;
  record.character = c;
  // Points into the caller's string, which therefore has to outlive the placeObject call below.
  record.name = name.c_str();
  record.depth = depth;
  if (parent->instance().blendMode > 1) {
    record.placeFlags |= PlaceRecord::kHasBlendMode;
    record.blendMode = parent->instance().blendMode;
  }
  // Whatever already sits at this depth is removed, so a new field replaces the old one there.
  list->removeChildAtDepth(parent, record.depth);
  DisplayNode* made = list->placeObject(parent, record);
  TextFieldCore* f = made ? made->textField() : nullptr;
  if (!f) return nullptr;
  f->flags |= TextFieldCore::kReadOnly;
  f->bounds = SRECT{0, width, 0, height};
  f->textRect = f->bounds;
  // Starts from the matrix the placement gave and changes just the translation, so its other parts
  // are kept.
  FixedMatrix m = made->matrix();
  m.tx = x;
  m.ty = y;
  made->setMatrix(m);
  // The size was changed after the placement, so the layout is computed here for the new bounds,
  // and callers such as the text measure can read it at once.
  ensureFieldRenderer(*f);
  f->boundsValid = false;
  f->updateLayout();
  invalidate(*f);
  return made;
}

// Layout units are twentieths of a pixel. Device-font layout is also scaled by the device matrix,
// so that scale is divided out: 400 units are 20 pixels with embedded fonts, but 10 with device
// fonts at a scale of 2. A horizontal scale of 0 counts as 1 to avoid dividing by it.
double legacyFieldPixels(int64_t units, const TextFieldCore& f) {
  if (f.usesEmbeddedFonts()) return double(units) / 20;
  FixedMatrix m = f.deviceMatrix;
  if (!m.isFloat()) FixedMatrix::toFloat(m);
  double d[6];
  FixedMatrix::toDoubles(d, m);
  const double scale = d[0] != 0 ? d[0] : 1;
  return double(units) / scale / 20;
}

// Gives null unless the object is one of ours and its field is still the one on a live node. The
// pointer is borrowed: the lock ends on return, so a caller that runs script in between must hold
// the field itself.
TextFieldCore* legacyTextFieldOf(lg::LegacyObject* object) {
  if (!object || object->kind() != kLegacyTextFieldKind || !object->hasOwnExtension()) return nullptr;
  if (object->extension().finalizer != &finalizeHolder) return nullptr;
  auto* holder = static_cast<Holder*>(object->nativeData());
  std::shared_ptr<TextFieldCore> field = holder ? holder->field.lock() : nullptr;
  // The node still shows this very field.
  if (!field || !field->node || field->node->tornDown() || field->node->textField() != field.get()) return nullptr;
  return field.get();
}

lg::LegacyObject* legacyTextFieldObject(lg::LegacyRuntime& rt, DisplayNode* node) {
  TextFieldCore* field = node && !node->tornDown() ? node->textField() : nullptr;
  if (!field) return nullptr;
  if (auto* kept = static_cast<Keeper*>(field->legacyObject.get()); kept && kept->object) {
    // An object from another runtime is not handed out; a new one is made for `rt` and takes its
    // place in the field.
    if (&kept->object->runtime() == &rt) return kept->object.get();
  }
  ensureLegacyTextFieldNatives();
  lg::LegacyObject* o = rt.newObject();
  // Of its holder's context, as the holder clip's object is.
  if (lg::LegacyObject* holder = node->timeline() ? rt.movieObject(node->timeline()) : nullptr) {
    o->setSecurityContext(holder->owningContext());
  }
  // Holds the object from here on, before the class is linked and its constructor runs script.
  auto keeper = std::make_shared<Keeper>();
  keeper->object.reset(o);
  // An instance of the global class whose constructor then sets it up, as
  // a script-made one is; without that constructor it is set up here.
  rt.linkToGlobalClass(o, "TextField", true);
  // Keeps the field's memory valid while the constructor runs, so the check after it can compare
  // pointers even when the script removed the field.
  std::shared_ptr<TextFieldCore> held = field->weak_from_this().lock();
  (void)rt.constructPlacedObject(o, "TextField");
  // The constructor may have removed the field.
  if (!held || held->node != node || node->tornDown() || node->textField() != field) return nullptr;
  if (o->kind() != kLegacyTextFieldKind) setUp(rt, o);
  // Attached after the constructor, so until then legacyTextFieldOf finds no field behind the
  // object. The native data goes in before its finalizer, and storing the keeper comes last: an
  // early return above leaves the field unbound.
  o->setNativeData(new Holder{field->weak_from_this()});
  o->setNativeDataFinalizer(&finalizeHolder);
  field->legacyObject = keeper;
  return o;
}

// Routes by index: 0 is the constructor, 200 and 201 work without a field, 1 to 60 are properties,
// and the rest are methods. An object without a live field gets no result and no error.
void legacyTextFieldDispatcher(lg::LegacyNativeCall* call) {
  if (call->index == 0) {
    construct(call);
    return;
  }
  // Of a movie clip and of the class.
  if (call->index == 200) {
    createField(call);
    return;
  }
  if (call->index == 201) {
    fontList(call);
    return;
  }
  lg::LegacyRuntime& rt = *call->runtime;
  TextFieldCore* f = legacyTextFieldOf(rt.objectOfValue(call->thisValue));
  if (!f) return;
  // A bound variable's pending value reaches the field first.
  if (!f->variableBinding.empty() && rt.player()) rt.player()->flushBoundVariable(f->variableBinding.c_str());
  // Behaviour follows the version of the calling code, which can differ from that of the movie
  // holding the field.
  const int32_t version = lg::legacyCallSwfVersion(call);
  if (call->index >= 1 && call->index <= uint64_t(2 * kPropertyCount)) {
    const uint64_t index = call->index - 1;
    const uint32_t property = uint32_t(index / 2);
    // Even after the base is taken off means a read, odd a write. A write without an argument is
    // dropped.
    if (index % 2 == 0) call->result = get(rt, *f, property, version);
    else if (call->argc >= 1) set(rt, *f, property, call->args[0], version);
    return;
  }
  method(call, *f);
}

namespace {

// Children before their parent.
void refreshFieldsOf(DisplayNode* n, lg::LegacyObject* sheet) {
  for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) refreshFieldsOf(c, sheet);
  TextFieldCore* f = n->tornDown() ? nullptr : n->textField();
  // The caller passes a sheet that is not null, so fields without a legacy sheet, for which
  // sheetOf gives null, do not match.
  if (f && sheetOf(*f) == sheet) reapplySheet(*f);
}

// Class 113 with its re-application: the rest is the legacy layer's.
void styleSheetDispatcher(lg::LegacyNativeCall* call) {
  // Index 100 is handled here because it has to reach the fields on the stages; all other indices
  // go on to the legacy layer's dispatcher unchanged.
  if (call->index != 100) {
    lg::legacyStyleSheetDispatcher(call);
    return;
  }
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* sheet = rt.objectOfValue(call->thisValue);
  Player* player = rt.player();
  if (!sheet || sheet->kind() != lg::kLegacyStyleSheetKind || !player) return;
  // Goes through the stages of the player, since fields on any of them may share the sheet. Hooks
  // that are no MainStage, or have no root yet, are skipped.
  for (PlayerStageHooks* hooks : player->stages()) {
    auto* stage = dynamic_cast<MainStage*>(hooks);
    DisplayNode* root = stage ? stage->rootNode() : nullptr;
    if (root) refreshFieldsOf(root, sheet);
  }
}

}  // namespace

// Can be called again at no cost; legacyTextFieldObject does so before it makes an object. The
// registrations run once for the process.
void ensureLegacyTextFieldNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The layer's own registration of class 113 first, so that it cannot come after this one.
    lg::ensureLegacyStyleSheetNatives();
    lg::registerLegacyNativeDispatcher(kLegacyTextFieldClassId, &legacyTextFieldDispatcher);
    lg::registerLegacyNativeDispatcher(lg::kLegacyStyleSheetClassId, &styleSheetDispatcher);
  });
}

}  // namespace qz::display
