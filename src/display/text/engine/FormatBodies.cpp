// The compiled bodies of text_engine_formats.as, each under the ActionScript it stands for. Enumerated properties
// keep codes (the line composer reads them without string compares); a setter refuses, in this order, a locked
// object, a null value and a value outside its table, and a refused set changes nothing.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cmath>
#include <initializer_list>

#include "apilib/BreakOpportunity.h"
#include "apilib/CFFHinting.h"
#include "apilib/DigitCase.h"
#include "apilib/DigitWidth.h"
#include "apilib/EastAsianJustifier.h"
#include "apilib/ElementFormat.h"
#include "apilib/FontDescription.h"
#include "apilib/FontLookup.h"
#include "apilib/FontMetrics.h"
#include "apilib/Rectangle.h"
#include "apilib/FontPosture.h"
#include "apilib/FontWeight.h"
#include "apilib/JustificationStyle.h"
#include "apilib/Kerning.h"
#include "apilib/LigatureLevel.h"
#include "apilib/LineJustification.h"
#include "apilib/RenderingMode.h"
#include "apilib/SpaceJustifier.h"
#include "apilib/TabAlignment.h"
#include "apilib/TabStop.h"
#include "apilib/TextBaseline.h"
#include "apilib/TextJustifier.h"
#include "apilib/TextLineCreationResult.h"
#include "apilib/TextLineValidity.h"
#include "apilib/TextRotation.h"
#include "apilib/TypographicCase.h"
#include "apilib_block.h"
#include "display/swf/SwfContent.h"
#include "display/text/engine/EngineCodes.h"
#include "display/text/engine/FontResolution.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_apilib {
using namespace as;
using textengine::api::CodeTable;

namespace {

namespace codes = textengine::api;

// Enumerated values pass through here between two forms: the Strings scripts see and the integer
// codes in the underscore slots, converted by nameOf and codeOf over the tables of EngineCodes.h.
// Constructors and clones mostly work through the public properties, so the checks stay in the
// setters, while getFontMetrics reads the slots directly. Descriptions and formats carry a lock
// that ends editing, and giving a description to a format sets the description's lock, so clone()
// is the way to an editable copy. The font tests and getFontMetrics go on to FontResolution, which
// takes the engine lock itself and so must be called without it. Tab stops and justifiers have no
// lock and check only their values.
PlayerToplevel* formatsTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// The String of a stored code; null for a code outside the table.
String* nameOf(MethodEnv* env, const CodeTable& table, int32_t code) {
  // A code without a row stays null and is not interned. With kKerning, 2 gives "auto" and 3 gives
  // null.
  const char* name = table.nameOf(code);
  return name ? env->core()->internLatin1Chars(name) : nullptr;
}

// The code of `value`: TypeError 2007 for null, ArgumentError 2008 for a String outside the table.
int32_t codeOf(MethodEnv* env, const CodeTable& table, String* value, const char* property) {
  // Null has to be caught before the lookup, because the table compares by calling a method on the
  // String. `property` is the name the script's error message carries.
  if (!value) throwError(env, ErrorId::NullParameter, property);
  // The codes in the tables start at 0, so a negative result can only mean that no row matched.
  // With kLigatureLevel, "common" gives 3, while "Common" gives -1 and is refused.
  int32_t code = table.codeOf(value);
  if (code < 0) throwError(env, ErrorId::ParameterNotAccepted, property);
  return code;
}

// For values that have no table, such as a font name, a locale or the font bytes. The untyped
// pointer lets Strings and other objects share one check.
void refuseNull(MethodEnv* env, const void* value, const char* property) {
  if (!value) throwError(env, ErrorId::NullParameter, property);
}

// Setters call this before they look at the value, so on a locked description the lock error wins
// over a null or unknown value. It returns only when the edit may go on.
void refuseLocked(MethodEnv* env, FontDescription self) {
  if (self._locked()) formatsTop(env)->throwPlayerError(ErrorId::FontDescriptionLocked);
}

// Looks at the format's own flag only. The description inside a format is normally locked, and
// that does not stop changes to the format's other properties.
void refuseLocked(MethodEnv* env, ElementFormat self) {
  if (self._locked()) formatsTop(env)->throwPlayerError(ErrorId::ElementFormatLocked);
}

// The movie whose script runs: its embedded fonts are the ones an embedded lookup searches. SecurityError 2000
// without one.
const SwfContent* runningMovie(MethodEnv* env) {
  // The cast gives null both for no movie and for a current movie that is not a SwfContent, and
  // both are refused alike. Callers can therefore use the result without a null check of their
  // own.
  auto* movie = dynamic_cast<SwfContent*>(formatsTop(env)->currentMovie());
  if (!movie) formatsTop(env)->throwPlayerError(ErrorId::NoSecurityContext);
  return movie;
}

// For setters that must not store NaN. Infinities are not caught here and pass through unchanged.
double zeroForNaN(double x) { return std::isnan(x) ? 0 : x; }

// The constructor of `base` itself is refused: the class is abstract, its subclasses are not.
void refuseBaseInstance(MethodEnv* env, ScriptObject* self, int32_t base, const char* name) {
  // Compares the instance's exact traits, not its ancestry. A subclass instance whose super
  // constructor runs this has traits of its own and passes; a direct instance of the base matches
  // and is refused.
  if (self->traits() == apiBaseClass(env, base)->instanceTraits())
    throwError(env, ErrorId::CannotInstantiateClass, name);
}

}  // namespace

// ---- FontDescription -------------------------------------------------------------------------------

// public function FontDescription(fontName = "_serif", ...) {
//   this.fontName = fontName; this.fontWeight = fontWeight; this.fontPosture = fontPosture;
//   this.fontLookup = fontLookup; this.renderingMode = renderingMode; this.cffHinting = cffHinting;
// }
void FontDescription_ctor(FontDescription self, String* fontName_, String* fontWeight_, String* fontPosture_,
                          String* fontLookup_, String* renderingMode_, String* cffHinting_, MethodEnv*) {
  // Each argument goes through its public setter and gets the null and table checks there. The
  // order counts: with both a bad weight and a bad posture, the error names the weight.
  self.fontName(fontName_);
  self.fontWeight(fontWeight_);
  self.fontPosture(fontPosture_);
  self.fontLookup(fontLookup_);
  self.renderingMode(renderingMode_);
  self.cffHinting(cffHinting_);
}

String* FontDescription_get_fontName(FontDescription self, MethodEnv*) { return self._fontName(); }
// Takes any non-null String, the empty one included. Whether a font answers to it is found out
// only when resolveFont reads it, as a comma-separated list.
void FontDescription_set_fontName(FontDescription self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  refuseNull(env, value_, "fontName");
  self._fontName(value_);
}

String* FontDescription_get_fontWeight(FontDescription self, MethodEnv* env) {
  return nameOf(env, codes::kFontWeight, self._fontWeight());
}
// The slot is written with codeOf's result, so a refused String leaves the old code in place.
// "bold" is stored as 1, the value getFontMetrics tests for.
void FontDescription_set_fontWeight(FontDescription self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._fontWeight(codeOf(env, codes::kFontWeight, value_, "fontWeight"));
}

String* FontDescription_get_fontPosture(FontDescription self, MethodEnv* env) {
  return nameOf(env, codes::kFontPosture, self._fontPosture());
}
void FontDescription_set_fontPosture(FontDescription self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._fontPosture(codeOf(env, codes::kFontPosture, value_, "fontPosture"));
}

String* FontDescription_get_fontLookup(FontDescription self, MethodEnv* env) {
  return nameOf(env, codes::kFontLookup, self._fontLookup());
}
// Decides where getFontMetrics searches later: "embeddedCFF" (1) in the running movie, "device"
// (0) on the platform. Neither a movie nor a font is looked for at this point.
void FontDescription_set_fontLookup(FontDescription self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._fontLookup(codeOf(env, codes::kFontLookup, value_, "fontLookup"));
}

String* FontDescription_get_renderingMode(FontDescription self, MethodEnv* env) {
  return nameOf(env, codes::kRenderingMode, self._renderingMode());
}
// In this table "normal" is 1 and "cff" is 0, whereas "normal" is 0 for weight and posture. A code
// therefore has a meaning only together with its own table.
void FontDescription_set_renderingMode(FontDescription self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._renderingMode(codeOf(env, codes::kRenderingMode, value_, "renderingMode"));
}

String* FontDescription_get_cffHinting(FontDescription self, MethodEnv* env) {
  return nameOf(env, codes::kCffHinting, self._cffHinting());
}
void FontDescription_set_cffHinting(FontDescription self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._cffHinting(codeOf(env, codes::kCffHinting, value_, "cffHinting"));
}

bool FontDescription_get_locked(FontDescription self, MethodEnv*) { return self._locked(); }
// Once locked, for good: even locked = true is refused.
void FontDescription_set_locked(FontDescription self, bool value_, MethodEnv* env) {
  refuseLocked(env, self);
  // Reached only while the flag is still false, so storing false changes nothing and storing true
  // is the last edit the description accepts.
  self._locked(value_);
}

// public function clone():FontDescription {
//   return new FontDescription(fontName, fontWeight, fontPosture, fontLookup, renderingMode, cffHinting);
// }
FontDescription FontDescription_clone(FontDescription self, MethodEnv* env) {
  AotBody cx(env);
  // Each getter is called in a statement of its own, which fixes their order; C++ leaves the order
  // among the arguments of one call open. The lock is not among the values passed on, so the copy
  // of a locked description can be edited.
  String* name = self.fontName();
  String* weight = self.fontWeight();
  String* posture = self.fontPosture();
  String* lookup = self.fontLookup();
  String* mode = self.renderingMode();
  return FontDescription::make(cx, name, weight, posture, lookup, mode, self.cffHinting());
}

// The running movie has an embedded CFF font of exactly that name and style. An empty name is no font, whatever
// the other arguments.
bool FontDescription_static_isFontCompatible(ClassClosure*, String* fontName_, String* fontWeight_,
                                             String* fontPosture_, MethodEnv* env) {
  // This answer comes before the style checks: an empty name with a null weight returns false,
  // while a real name with a null weight throws.
  if (!fontName_ || fontName_->length() == 0) return false;
  // Both nulls are refused before either String is looked up, so a null posture is reported ahead
  // of an unknown weight. With codeOf alone the weight would be reported first.
  refuseNull(env, fontWeight_, "fontWeight");
  refuseNull(env, fontPosture_, "fontPosture");
  int32_t weight = codeOf(env, codes::kFontWeight, fontWeight_, "fontWeight");
  int32_t posture = codeOf(env, codes::kFontPosture, fontPosture_, "fontPosture");
  // Without a running SwfContent the cast gives null, and hasEmbeddedCffFont answers false for
  // that. The SecurityError of runningMovie is not raised by this test.
  SwfContent* movie = dynamic_cast<SwfContent*>(formatsTop(env)->currentMovie());
  // This search allows no style variants, while resolveFont's does. A bold request can thus be
  // answered false here and still find an embedded font when metrics are asked for.
  return textengine::api::hasEmbeddedCffFont(movie, fontName_, weight == 1, posture == 1);
}

// The platform has a font of that name in that style. Null arguments and unknown styles are refused first.
bool FontDescription_static_isDeviceFontCompatible(ClassClosure*, String* fontName_, String* fontWeight_,
                                                   String* fontPosture_, MethodEnv* env) {
  // Only null is refused; an empty name goes on to the platform lookup, unlike in
  // isFontCompatible, which answers false for it at once.
  refuseNull(env, fontName_, "fontName");
  refuseNull(env, fontWeight_, "fontWeight");
  refuseNull(env, fontPosture_, "fontPosture");
  int32_t weight = codeOf(env, codes::kFontWeight, fontWeight_, "fontWeight");
  int32_t posture = codeOf(env, codes::kFontPosture, fontPosture_, "fontPosture");
  // The name is taken whole, so a list such as "A,B" is looked up as one name and not split at the
  // comma as resolveFont would do.
  return textengine::api::hasDeviceFont(fontName_, weight == 1, posture == 1);
}

// The bytes become an embedded CFF font of the running movie under that name and style, and the result a
// description of it. A name and style the movie already has a font for are refused before anything is made.
FontDescription FontDescription_static_createFromByteArray(ClassClosure*, String* fontName_, ByteArrayObject* fontData_,
                                                           String* fontWeight_, String* fontPosture_, MethodEnv* env) {
  AotBody cx(env);
  refuseNull(env, fontName_, "fontName");
  refuseNull(env, fontData_, "fontData");
  // The null checks for weight and posture are the ones inside codeOf, so the two are examined one
  // after the other: an unknown weight is reported before a null posture.
  int32_t weight = codeOf(env, codes::kFontWeight, fontWeight_, "fontWeight");
  int32_t posture = codeOf(env, codes::kFontPosture, fontPosture_, "fontPosture");
  const SwfContent* running = runningMovie(env);
  // The font goes to the content's movie() when it has one, else to the running content itself.
  // The search for an existing font and the registration below must use this same object, or a
  // duplicate could slip in.
  SwfContent* movie = running->movie() ? running->movie() : const_cast<SwfContent*>(running);
  // Bit 0 is bold and bit 1 italic, so bold italic is 1 | 2 = 3. This must agree with styleBits in
  // FontResolution.cpp, because embedded lookups there search the movie's fonts with those bits.
  const uint8_t style = uint8_t((weight == 1 ? 1 : 0) | (posture == 1 ? 2 : 0));
  Utf8StringCopy name(fontName_);
  // Style variants are allowed in this search, the same setting resolveFont uses, so a name and
  // style that such a lookup would already satisfy is refused.
  if (movie->findFontByName(name.c_str(), style, FontTable::Font4, true))
    throwError(env, ErrorId::InvalidArgumentValue, "fontName");
  ByteArrayCore& bytes = fontData_->core();
  const uint32_t length = bytes.length();
  // A length of 2147483647 still passes; anything above is reported as out of memory before the
  // bytes are handed on.
  if (length > uint32_t(INT32_MAX)) throwError(env, ErrorId::OutOfMemory);
  movie->addScriptFont4(name.c_str(), style, bytes.bytes(), length);
  // The lookup has to be "embeddedCFF", since the new font was added to the movie and not to the
  // platform. Rendering mode and hinting are not passed, so they take their defaults.
  return FontDescription::make(cx, fontName_, fontWeight_, fontPosture_, cx.str("embeddedCFF"_str));
}

// ---- FontMetrics -----------------------------------------------------------------------------------

// The declared Numbers start as NaN (the entry stored them); each is then set from its parameter.
void FontMetrics_ctor(FontMetrics self, Rectangle emBox_, double strikethroughOffset_,
                      double strikethroughThickness_, double underlineOffset_, double underlineThickness_,
                      double subscriptOffset_, double subscriptScale_, double superscriptOffset_,
                      double superscriptScale_, double lineGap_, MethodEnv*) {
  // Values are stored as they come, with no range check or unit conversion. Apart from the box,
  // the parameters are all doubles, so a caller that swaps an offset and a thickness would still
  // compile; getFontMetrics has to keep this exact order.
  self.emBox(emBox_);
  self.strikethroughOffset(strikethroughOffset_);
  self.strikethroughThickness(strikethroughThickness_);
  self.underlineOffset(underlineOffset_);
  self.underlineThickness(underlineThickness_);
  self.subscriptOffset(subscriptOffset_);
  self.subscriptScale(subscriptScale_);
  self.superscriptOffset(superscriptOffset_);
  self.superscriptScale(superscriptScale_);
  self.lineGap(lineGap_);
}

// ---- ElementFormat ---------------------------------------------------------------------------------

// public function ElementFormat(fontDescription = null, fontSize = 12, ...) {
//   if (!fontDescription)
//     fontDescription = new FontDescription("_serif", "normal", "normal", "device", "cff", "horizontalStem");
//   this.fontDescription = fontDescription; this.fontSize = fontSize; ... this.typographicCase = typographicCase;
// }
void ElementFormat_ctor(ElementFormat self, FontDescription fontDescription_, double fontSize_, uint32_t color_,
                        double alpha_, String* textRotation_, String* dominantBaseline_,
                        String* alignmentBaseline_, double baselineShift_, String* kerning_, double trackingRight_,
                        double trackingLeft_, String* locale_, String* breakOpportunity_, String* digitCase_,
                        String* digitWidth_, String* ligatureLevel_, String* typographicCase_, MethodEnv* env) {
  AotBody cx(env);
  if (!fontDescription_) {
    // A new description for each format that was given none, not a shared default, so its lock
    // touches no other format.
    fontDescription_ = FontDescription::make(cx, cx.str("_serif"_str), cx.str("normal"_str), cx.str("normal"_str),
                                             cx.str("device"_str), cx.str("cff"_str), cx.str("horizontalStem"_str));
  }
  // Setting the description locks it. A caller's own description therefore stays locked even if a
  // later argument is refused and the constructor throws.
  self.fontDescription(fontDescription_);
  // From here on the setters run in parameter order, and the first refused argument decides the
  // error. Some values are adjusted and not refused: an alpha of 2 becomes 1, but a font size of
  // -2 throws.
  self.fontSize(fontSize_);
  self.color(color_);
  self.alpha(alpha_);
  self.textRotation(textRotation_);
  self.dominantBaseline(dominantBaseline_);
  self.alignmentBaseline(alignmentBaseline_);
  self.baselineShift(baselineShift_);
  self.kerning(kerning_);
  self.trackingRight(trackingRight_);
  self.trackingLeft(trackingLeft_);
  self.locale(locale_);
  self.breakOpportunity(breakOpportunity_);
  self.digitCase(digitCase_);
  self.digitWidth(digitWidth_);
  self.ligatureLevel(ligatureLevel_);
  self.typographicCase(typographicCase_);
}

FontDescription ElementFormat_get_fontDescription(ElementFormat self, MethodEnv*) { return self._fontDescription(); }
// A description in use is locked, so that no line's font changes behind it.
void ElementFormat_set_fontDescription(ElementFormat self, FontDescription value_, MethodEnv* env) {
  refuseLocked(env, self);
  if (!value_) throwError(env, ErrorId::NullParameter, "fontDescription");
  self._fontDescription(value_);
  // Written to the slot, not through the locked property, whose setter refuses an object that is
  // already locked; one description may serve several formats. Nothing here unlocks it again when
  // the format is later given another description.
  if (!value_._locked()) value_._locked(true);
}

double ElementFormat_get_fontSize(ElementFormat self, MethodEnv*) { return self._fontSize(); }
void ElementFormat_set_fontSize(ElementFormat self, double value_, MethodEnv* env) {
  refuseLocked(env, self);
  // NaN turns into size 0, which is accepted, as is infinity. Only a size below 0 is refused.
  double size = zeroForNaN(value_);
  if (size < 0) throwError(env, ErrorId::InvalidParameter);
  self._fontSize(size);
}

uint32_t ElementFormat_get_color(ElementFormat self, MethodEnv*) { return self._color(); }
void ElementFormat_set_color(ElementFormat self, uint32_t value_, MethodEnv* env) {
  refuseLocked(env, self);
  // The 32 bits are stored as given, with no masking; alpha is a separate property and does not
  // change them.
  self._color(value_);
}

double ElementFormat_get_alpha(ElementFormat self, MethodEnv*) { return self._alpha(); }
void ElementFormat_set_alpha(ElementFormat self, double value_, MethodEnv* env) {
  refuseLocked(env, self);
  double a = zeroForNaN(value_);
  // Out-of-range values are clamped, not refused as in fontSize: 1.5 is kept as 1 and -0.2 as 0.
  // NaN must be replaced beforehand, because it fails both comparisons and would be stored.
  self._alpha(a < 0 ? 0 : a > 1 ? 1 : a);
}

String* ElementFormat_get_textRotation(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kFormatRotation, self._textRotation());
}
// Accepts all five rows, "auto" (4) included. The codes do not grow with the angle: "rotate270" is
// 1 and "rotate90" is 3.
void ElementFormat_set_textRotation(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._textRotation(codeOf(env, codes::kFormatRotation, value_, "textRotation"));
}

String* ElementFormat_get_dominantBaseline(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kDominantBaseline, self._dominantBaseline());
}
// Uses the first six rows of the alignment baselines, so a code such as 3, "roman", means the same
// in both properties. "useDominantBaseline" is the seventh row and is refused here.
void ElementFormat_set_dominantBaseline(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._dominantBaseline(codeOf(env, codes::kDominantBaseline, value_, "dominantBaseline"));
}

String* ElementFormat_get_alignmentBaseline(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kAlignmentBaseline, self._alignmentBaseline());
}
// "useDominantBaseline" is stored as code 6 and not replaced by the current dominant baseline, so
// a later change of that property needs no update here.
void ElementFormat_set_alignmentBaseline(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._alignmentBaseline(codeOf(env, codes::kAlignmentBaseline, value_, "alignmentBaseline"));
}

double ElementFormat_get_baselineShift(ElementFormat self, MethodEnv*) { return self._baselineShift(); }
// NaN is kept: the shift is stored as given.
void ElementFormat_set_baselineShift(ElementFormat self, double value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._baselineShift(value_);
}

String* ElementFormat_get_kerning(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kKerning, self._kerning());
}
// Three states, not a flag: "off" is 0, "on" is 1 and "auto" is 2. Code that reads the slot must
// not take every non-zero value for "on".
void ElementFormat_set_kerning(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._kerning(codeOf(env, codes::kKerning, value_, "kerning"));
}

double ElementFormat_get_trackingRight(ElementFormat self, MethodEnv*) { return self._trackingRight(); }
// Negative tracking is accepted and kept; only NaN is replaced, by 0. The right and left values
// are independent of each other.
void ElementFormat_set_trackingRight(ElementFormat self, double value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._trackingRight(zeroForNaN(value_));
}

double ElementFormat_get_trackingLeft(ElementFormat self, MethodEnv*) { return self._trackingLeft(); }
void ElementFormat_set_trackingLeft(ElementFormat self, double value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._trackingLeft(zeroForNaN(value_));
}

String* ElementFormat_get_locale(ElementFormat self, MethodEnv*) { return self._locale(); }
// Refuses null only, so an empty or one-letter locale is stored here, whereas a justifier's
// setLocale asks for at least two characters.
void ElementFormat_set_locale(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  refuseNull(env, value_, "locale");
  self._locale(value_);
}

String* ElementFormat_get_breakOpportunity(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kBreakOpportunity, self._breakOpportunity());
}
void ElementFormat_set_breakOpportunity(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._breakOpportunity(codeOf(env, codes::kBreakOpportunity, value_, "breakOpportunity"));
}

String* ElementFormat_get_digitCase(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kDigitCase, self._digitCase());
}
void ElementFormat_set_digitCase(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._digitCase(codeOf(env, codes::kDigitCase, value_, "digitCase"));
}

String* ElementFormat_get_digitWidth(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kDigitWidth, self._digitWidth());
}
void ElementFormat_set_digitWidth(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._digitWidth(codeOf(env, codes::kDigitWidth, value_, "digitWidth"));
}

// The codes of this table have gaps: 0, 1, 3, 7 and 15. A value in between, such as 5, has no row
// and would come back as null.
String* ElementFormat_get_ligatureLevel(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kLigatureLevel, self._ligatureLevel());
}
// The stored code works as a bit mask: "uncommon" is 7, which contains the bits of "common" (3)
// and "minimum" (1). A new level has to keep the bits of the levels below it.
void ElementFormat_set_ligatureLevel(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._ligatureLevel(codeOf(env, codes::kLigatureLevel, value_, "ligatureLevel"));
}

String* ElementFormat_get_typographicCase(ElementFormat self, MethodEnv* env) {
  return nameOf(env, codes::kTypographicCase, self._typographicCase());
}
void ElementFormat_set_typographicCase(ElementFormat self, String* value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._typographicCase(codeOf(env, codes::kTypographicCase, value_, "typographicCase"));
}

bool ElementFormat_get_locked(ElementFormat self, MethodEnv*) { return self._locked(); }
// No other body here sets a format's flag. Once true it cannot be cleared, and clone() then gives
// a copy that can be edited.
void ElementFormat_set_locked(ElementFormat self, bool value_, MethodEnv* env) {
  refuseLocked(env, self);
  self._locked(value_);
}

// The metrics of the format's font at its size, in the text engine's y-down direction. The sub- and superscript
// values are fractions of the em, not pixels.
FontMetrics ElementFormat_getFontMetrics(ElementFormat self, MethodEnv* env) {
  AotBody cx(env);
  // The slot holds a description once construction is done: the constructor supplies one for null,
  // and the setter refuses null.
  FontDescription fd = self._fontDescription();
  double s = self._fontSize();
  double upem, vb, hb, vt, ht, strikePos, strikeSize, underPos, underThick, subSize, subOff, supSize, supOff, gap;
  bool embedded = fd._fontLookup() == 1;
  // Only an embedded lookup needs the running movie. Metrics for a device font work without one,
  // while an embedded description throws here before any font is searched.
  const SwfContent* movie = embedded ? runningMovie(env) : nullptr;
  // This call must be over before the lock scope below opens, because resolveFont takes the same
  // lock and it is not re-entrant. Names that match no font lead to the built-in font, so the
  // caller gets that font's metrics and no error.
  const EngineFont* font = textengine::api::resolveFont(
      fd._fontName(), fd._fontWeight() == 1, fd._fontPosture() == 1, movie,
      embedded ? textengine::api::FontLookupKind::EmbeddedCff : textengine::api::FontLookupKind::Device);
  {
    // All readings from the font are copied into plain doubles under the lock. The scope ends
    // before the error below can be thrown and before script objects are made, so neither happens
    // with the engine lock held.
    EngineLockScope engine;
    upem = unitsPerEm(font);
    IdeographicBounds ib = ideographicBounds(font);
    vb = ib.verticalBottom, hb = ib.horizontalBottom, vt = ib.verticalTop, ht = ib.horizontalTop;
    LineDecoration strike = strikeoutMetrics(font);
    LineDecoration under = underlineMetrics(font);
    strikePos = strike.position, strikeSize = strike.thickness;
    underPos = under.position, underThick = under.thickness;
    // Of the script metrics only the vertical size and offset are used; the horizontal ones do not
    // reach the result.
    ScriptMetrics sub = subscriptMetrics(font);
    ScriptMetrics sup = superscriptMetrics(font);
    subSize = sub.ySize, subOff = sub.yOffset, supSize = sup.ySize, supOff = sup.yOffset;
    gap = lineMetrics(font).lineGap;
  }
  // NOTE: a font without units per em would give infinities; the built-in font always has them.
  if (!(upem > 0)) throwError(env, ErrorId::TextLayoutFailed);
  // Font units become pixels by s / upem, and the top is negated since y runs down in the result.
  // With s = 12, upem = 1000, ht = 880 and hb = -120, y is -12 * 880 / 1000 = -10.56 and the
  // height 12 * 1000 / 1000 = 12. The x position and width come from vb and vt in the same way.
  Rectangle emBox = Rectangle::make(cx, s * vb / upem, -s * ht / upem, s * (vt - vb) / upem, s * (ht - hb) / upem);
  // An underline position of -100 at s = 12 and upem = 1000 gives 1.2, below the baseline. The
  // subscript offset keeps its sign and the superscript offset is negated, and neither is
  // multiplied by s: 140 gives 0.14, and 480 gives -0.48, whatever the font size.
  return FontMetrics::make(cx, emBox, -s * strikePos / upem, s * strikeSize / upem, -s * underPos / upem,
                           s * underThick / upem, subOff / upem, subSize / upem, -supOff / upem, supSize / upem,
                           s * gap / upem);
}

// public function clone():ElementFormat {
//   var fd:FontDescription = fontDescription ? fontDescription.clone() : null;
//   return new ElementFormat(fd, fontSize, color, alpha, textRotation, dominantBaseline, alignmentBaseline,
//       baselineShift, kerning, trackingRight, trackingLeft, locale, breakOpportunity, digitCase, digitWidth,
//       ligatureLevel, typographicCase);
// }
ElementFormat ElementFormat_clone(ElementFormat self, MethodEnv* env) {
  AotBody cx(env);
  // The description is copied as well, because the original was locked when it was set on this
  // format. The copy is locked in its turn when the new format receives it, so changing the
  // clone's font takes another description.
  FontDescription fd = self.fontDescription() ? self.fontDescription().clone() : FontDescription(nullptr);
  // Enumerated properties are read as Strings, the form the constructor takes, and become the same
  // codes again in the new format. Values already adjusted, such as a clamped alpha, pass the
  // setters a second time unchanged.
  double fontSize = self.fontSize();
  uint32_t color = self.color();
  double alpha = self.alpha();
  String* textRotation = self.textRotation();
  String* dominantBaseline = self.dominantBaseline();
  String* alignmentBaseline = self.alignmentBaseline();
  double baselineShift = self.baselineShift();
  String* kerning = self.kerning();
  double trackingRight = self.trackingRight();
  double trackingLeft = self.trackingLeft();
  String* locale = self.locale();
  String* breakOpportunity = self.breakOpportunity();
  String* digitCase = self.digitCase();
  String* digitWidth = self.digitWidth();
  String* ligatureLevel = self.ligatureLevel();
  return ElementFormat::make(cx, fd, fontSize, color, alpha, textRotation, dominantBaseline, alignmentBaseline,
                             baselineShift, kerning, trackingRight, trackingLeft, locale, breakOpportunity,
                             digitCase, digitWidth, ligatureLevel, self.typographicCase());
}

// ---- TabStop ---------------------------------------------------------------------------------------

// public function TabStop(alignment = "start", position = 0, decimalAlignmentToken = "") {
//   this.alignment = alignment; this.position = position; this.decimalAlignmentToken = decimalAlignmentToken;
// }
void TabStop_ctor(TabStop self, String* alignment_, double position_, String* decimalAlignmentToken_, MethodEnv*) {
  // The setters check null and range but no lock, so a tab stop can still be changed after
  // construction.
  self.alignment(alignment_);
  self.position(position_);
  self.decimalAlignmentToken(decimalAlignmentToken_);
}

String* TabStop_get_alignment(TabStop self, MethodEnv* env) {
  return nameOf(env, codes::kTabAlignment, self._alignment());
}
void TabStop_set_alignment(TabStop self, String* value_, MethodEnv* env) {
  self._alignment(codeOf(env, codes::kTabAlignment, value_, "alignment"));
}

double TabStop_get_position(TabStop self, MethodEnv*) { return self._position(); }
// An ordered comparison: NaN passes and is kept.
void TabStop_set_position(TabStop self, double value_, MethodEnv* env) {
  if (value_ < 0) throwError(env, ErrorId::InvalidParameter);
  self._position(value_);
}

String* TabStop_get_decimalAlignmentToken(TabStop self, MethodEnv*) { return self._decimalAlignmentToken(); }
void TabStop_set_decimalAlignmentToken(TabStop self, String* value_, MethodEnv* env) {
  // The empty String is accepted and is the constructor's default; only null is refused.
  refuseNull(env, value_, "decimalAlignmentToken");
  self._decimalAlignmentToken(value_);
}

// ---- Justifiers ------------------------------------------------------------------------------------

// public function TextJustifier(locale:String, lineJustification:String) {
//   if (getQualifiedClassName(this) == "pryle.text.engine::TextJustifier")
//     Error.throwError(ArgumentError, 2012, "TextJustifier");
//   setLocale(locale); this.lineJustification = lineJustification;
// }
void TextJustifier_ctor(TextJustifier self, String* locale_, String* lineJustification_, MethodEnv* env) {
  // Subclass constructors come through here by constructSuper with their own instance as self,
  // which is what lets them pass. The check precedes the property writes, so a refused instance
  // has none of them made.
  refuseBaseInstance(env, self.raw(), kClass_TextJustifier, "TextJustifier");
  self.setLocale(locale_);
  self.lineJustification(lineJustification_);
}

String* TextJustifier_get_locale(TextJustifier self, MethodEnv*) { return self._locale(); }
// A locale names at least a language: two letters.
void TextJustifier_setLocale(TextJustifier self, String* value_, MethodEnv* env) {
  refuseNull(env, value_, "locale");
  // Only the length is tested, not whether the text is a known language: "e" is refused, "en" and
  // "en-US" pass.
  if (value_->length() < 2) throwError(env, ErrorId::InvalidParameter);
  // The interned String is what gets stored, which need not be the very object the caller passed.
  self._locale(env->core()->internString(value_));
}

String* TextJustifier_get_lineJustification(TextJustifier self, MethodEnv* env) {
  return nameOf(env, codes::kLineJustification, self._lineJustification());
}
void TextJustifier_set_lineJustification(TextJustifier self, String* value_, MethodEnv* env) {
  self._lineJustification(codeOf(env, codes::kLineJustification, value_, "lineJustification"));
}

// public function clone():TextJustifier { return null; }
TextJustifier TextJustifier_clone(TextJustifier, MethodEnv*) { return nullptr; }

// public static function getJustifierForLocale(locale:String):TextJustifier {
//   if (locale == null || locale.length < 2) Error.throwError(ArgumentError, 2004);
//   var lang:String = locale.substr(0, 2);
//   if (lang == "zh" || lang == "ja" || lang == "ko")
//     return new EastAsianJustifier(locale, "allButLast", "pushInKinsoku");
//   return new SpaceJustifier(locale, "unjustified", false);
// }
TextJustifier TextJustifier_static_getJustifierForLocale(ClassClosure*, String* locale_, MethodEnv* env) {
  AotBody cx(env);
  // Null and too short a locale share one error here, while setLocale reports null as a null
  // parameter. Testing this first also makes sure that two characters exist for the comparison
  // below.
  if (!locale_ || locale_->length() < 2) throwError(env, ErrorId::InvalidParameter);
  // Only the first two characters choose the class: "ja" and "ja-JP" both lead to the East Asian
  // justifier. The full locale is passed on, not the two letters.
  if (locale_->matchesCStringAt("zh", 2, 0) || locale_->matchesCStringAt("ja", 2, 0) ||
      locale_->matchesCStringAt("ko", 2, 0)) {
    return EastAsianJustifier::make(cx, locale_, cx.str("allButLast"_str), cx.str("pushInKinsoku"_str));
  }
  // Any other locale, such as "en" or "de-DE", ends here, with justification and letter spacing
  // both off.
  return SpaceJustifier::make(cx, locale_, cx.str("unjustified"_str), false);
}

// public function SpaceJustifier(locale = "en", lineJustification = "unjustified", letterSpacing = false) {
//   super(locale, lineJustification); this.letterSpacing = letterSpacing;
// }
void SpaceJustifier_ctor(SpaceJustifier self, String* locale_, String* lineJustification_, bool letterSpacing_,
                         MethodEnv* env) {
  // The base part runs first, so a bad locale or justification is reported before this class sets
  // anything. The three spacings are not parameters, which is why clone() needs a separate step
  // for them.
  TextJustifier::constructSuper(env, self, locale_, lineJustification_);
  self.letterSpacing(letterSpacing_);
}

bool SpaceJustifier_get_letterSpacing(SpaceJustifier self, MethodEnv*) { return self._letterSpacing(); }
void SpaceJustifier_set_letterSpacing(SpaceJustifier self, bool value_, MethodEnv*) { self._letterSpacing(value_); }

// The three spacings stay ordered, minimum <= optimum <= maximum, with minimum >= 0. The comparisons are ordered
// ones: NaN passes them all and is kept.
double SpaceJustifier_get_minimumSpacing(SpaceJustifier self, MethodEnv*) { return self._minimumSpacing(); }
void SpaceJustifier_set_minimumSpacing(SpaceJustifier self, double value_, MethodEnv* env) {
  // Equal values are allowed. With spacings 0.5, 1 and 1.5, a minimum of 1.2 is refused until the
  // optimum has been raised, so a script moving the whole range up must start with the maximum,
  // and one moving it down with the minimum.
  if (value_ < 0 || value_ > self._optimumSpacing()) throwError(env, ErrorId::InvalidParameter);
  self._minimumSpacing(value_);
}
double SpaceJustifier_get_optimumSpacing(SpaceJustifier self, MethodEnv*) { return self._optimumSpacing(); }
void SpaceJustifier_set_optimumSpacing(SpaceJustifier self, double value_, MethodEnv* env) {
  // Checked against both neighbours as they stand now: with a minimum of 0.5 and a maximum of 1.5,
  // both ends are accepted and 1.6 is refused until the maximum is raised.
  if (value_ < self._minimumSpacing() || value_ > self._maximumSpacing()) throwError(env, ErrorId::InvalidParameter);
  self._optimumSpacing(value_);
}
double SpaceJustifier_get_maximumSpacing(SpaceJustifier self, MethodEnv*) { return self._maximumSpacing(); }
void SpaceJustifier_set_maximumSpacing(SpaceJustifier self, double value_, MethodEnv* env) {
  // Compared with the optimum only. There is no upper limit, so even infinity is accepted.
  if (value_ < self._optimumSpacing()) throwError(env, ErrorId::InvalidParameter);
  self._maximumSpacing(value_);
}

// public override function clone():TextJustifier {
//   var j:SpaceJustifier = new SpaceJustifier(locale, lineJustification, letterSpacing);
//   j.cloneSpacing(this);
//   return j;
// }
TextJustifier SpaceJustifier_clone(SpaceJustifier self, MethodEnv* env) {
  AotBody cx(env);
  String* locale = self.locale();
  String* lineJustification = self.lineJustification();
  SpaceJustifier j = SpaceJustifier::make(cx, locale, lineJustification, self.letterSpacing());
  // The new justifier still has its initial spacings at this point; without this step the copy
  // would lose those of the original.
  j.cloneSpacing(self);
  return j;
}

// Copies the spacings without the order checks: they were ordered in the justifier copied.
void SpaceJustifier_cloneSpacing(SpaceJustifier self, SpaceJustifier justifier_, MethodEnv*) {
  // Going through the properties could fail halfway: with 0.5, 1 and 1.5 in the new object and 2,
  // 3 and 4 in the source, a minimum of 2 would be refused against the old optimum of 1. Writing
  // the slots makes the order of the three lines irrelevant.
  self._minimumSpacing(justifier_._minimumSpacing());
  self._optimumSpacing(justifier_._optimumSpacing());
  self._maximumSpacing(justifier_._maximumSpacing());
}

// public function EastAsianJustifier(locale = "ja", lineJustification = "allButLast",
//                                    justificationStyle = "pushInKinsoku") {
//   super(locale, lineJustification); this.justificationStyle = justificationStyle;
// }
void EastAsianJustifier_ctor(EastAsianJustifier self, String* locale_, String* lineJustification_,
                             String* justificationStyle_, MethodEnv* env) {
  // As in SpaceJustifier, the base checks locale and justification first, and the style is looked
  // at only when both were accepted.
  TextJustifier::constructSuper(env, self, locale_, lineJustification_);
  self.justificationStyle(justificationStyle_);
}

String* EastAsianJustifier_get_justificationStyle(EastAsianJustifier self, MethodEnv* env) {
  return nameOf(env, codes::kJustificationStyle, self._justificationStyle());
}
void EastAsianJustifier_set_justificationStyle(EastAsianJustifier self, String* value_, MethodEnv* env) {
  self._justificationStyle(codeOf(env, codes::kJustificationStyle, value_, "justificationStyle"));
}

bool EastAsianJustifier_get_composeTrailingIdeographicSpaces(EastAsianJustifier self, MethodEnv*) {
  return self._composeTrailingIdeographicSpaces();
}
void EastAsianJustifier_set_composeTrailingIdeographicSpaces(EastAsianJustifier self, bool value_, MethodEnv*) {
  self._composeTrailingIdeographicSpaces(value_);
}

// public override function clone():TextJustifier {
//   var j:EastAsianJustifier = new EastAsianJustifier(locale, lineJustification, justificationStyle);
//   j.composeTrailingIdeographicSpaces = composeTrailingIdeographicSpaces;
//   return j;
// }
TextJustifier EastAsianJustifier_clone(EastAsianJustifier self, MethodEnv* env) {
  AotBody cx(env);
  String* locale = self.locale();
  String* lineJustification = self.lineJustification();
  EastAsianJustifier j = EastAsianJustifier::make(cx, locale, lineJustification, self.justificationStyle());
  // This flag is not a constructor parameter, so it is copied after the object is made; otherwise
  // the clone would keep the initial value.
  j.composeTrailingIdeographicSpaces(self.composeTrailingIdeographicSpaces());
  return j;
}

// ---- The constant classes: their constructors only run Object's. -----------------------------------

void BreakOpportunity_ctor(BreakOpportunity, MethodEnv*) {}
// The setters above match Strings against the tables of EngineCodes.h, not against these classes.
// A constant added to one of the enumerations also needs a row in its table before a setter
// accepts it.
void CFFHinting_ctor(CFFHinting, MethodEnv*) {}
void DigitCase_ctor(DigitCase, MethodEnv*) {}
void DigitWidth_ctor(DigitWidth, MethodEnv*) {}
void FontLookup_ctor(FontLookup, MethodEnv*) {}
void FontPosture_ctor(FontPosture, MethodEnv*) {}
void FontWeight_ctor(FontWeight, MethodEnv*) {}
void JustificationStyle_ctor(JustificationStyle, MethodEnv*) {}
void Kerning_ctor(Kerning, MethodEnv*) {}
void LigatureLevel_ctor(LigatureLevel, MethodEnv*) {}
void LineJustification_ctor(LineJustification, MethodEnv*) {}
void RenderingMode_ctor(RenderingMode, MethodEnv*) {}
void TabAlignment_ctor(TabAlignment, MethodEnv*) {}
void TextBaseline_ctor(TextBaseline, MethodEnv*) {}
void TextLineCreationResult_ctor(TextLineCreationResult, MethodEnv*) {}
void TextLineValidity_ctor(TextLineValidity, MethodEnv*) {}
void TextRotation_ctor(TextRotation, MethodEnv*) {}
void TypographicCase_ctor(TypographicCase, MethodEnv*) {}

}  // namespace qz::abc_apilib
#endif
