// The compiled bodies of stage_text.as: StageText's stored properties with
// their checks, its view port and dispose, its init options, and the
// constant classes.
#include <cmath>

#include "apilib/AutoCapitalize.h"
#include "apilib/Rectangle.h"
#include "apilib/ReturnKeyLabel.h"
#include "apilib/SoftKeyboardType.h"
#include "apilib/StageText.h"
#include "apilib/StageTextClearButtonMode.h"
#include "apilib/StageTextContentType.h"
#include "apilib/StageTextInitOptions.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using namespace as;

namespace {

// The view port's value before any is set, in all four edges.
constexpr double kUnset = 134217727.0;

int32_t apiLevel(MethodEnv* env) {
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  return vm ? vm->apiVersion() : 0;
}

void requireLive(StageText self, MethodEnv* env) {
  if (self._disposed()) playerTop(env)->throwPlayerError(ErrorId::ObjectDisposed);
}

// The index of `value` among `names` (the first `count` of them); ArgumentError 2008 naming `property` otherwise.
int32_t acceptedIndex(String* value, const char* const* names, int32_t count, const char* property, MethodEnv* env) {
  for (int32_t i = 0; value && i < count; ++i)
    if (value->equalsCString(names[i])) return i;
  playerTop(env)->throwPlayerError(ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars(property)});
}

String* nameAt(const char* const* names, int32_t count, int32_t index, int32_t fallback, MethodEnv* env) {
  return env->core()->internLatin1Chars(names[index >= 0 && index < count ? index : fallback]);
}

const char* const kReturnKeyLabels[] = {"default", "done", "go", "next", "search"};
const char* const kTextAligns[] = {"left", "right", "center", "justify", "start", "end"};
const char* const kKeyboardTypes[] = {"default", "punctuation", "url", "number", "contact", "email", "phone",
                                      "decimalpad"};
const char* const kAutoCapitalize[] = {"none", "word", "sentence", "all"};
// "phone" and "decimalpad" are accepted from this API version on.
constexpr int32_t kPhoneKeyboardLevel = 68;

}  // namespace

void SoftKeyboardType_ctor(SoftKeyboardType, MethodEnv*) {}
void StageTextContentType_ctor(StageTextContentType, MethodEnv*) {}
void ReturnKeyLabel_ctor(ReturnKeyLabel, MethodEnv*) {}
void AutoCapitalize_ctor(AutoCapitalize, MethodEnv*) {}
void StageTextClearButtonMode_ctor(StageTextClearButtonMode, MethodEnv*) {}

// public function StageTextInitOptions(multiline:Boolean = false) { _multiline = multiline; }
void StageTextInitOptions_ctor(StageTextInitOptions self, bool multiline_, MethodEnv*) { self._multiline(multiline_); }
bool StageTextInitOptions_get_multiline(StageTextInitOptions self, MethodEnv*) { return self._multiline(); }
void StageTextInitOptions_set_multiline(StageTextInitOptions self, bool value_, MethodEnv*) {
  self._multiline(value_);
}

// public function StageText(initOptions:StageTextInitOptions = null) {
//   if (!player.isRootPlayer) throw new IllegalOperationError(3731);
//   if (initOptions == null) initOptions = new StageTextInitOptions();
//   super(); _multiline = initOptions.multiline; }
void StageText_ctor(StageText self, StageTextInitOptions initOptions_, MethodEnv* env) {
  AotBody cx(env);
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  Player* player = vm ? vm->player() : nullptr;
  if (!player || !player->isRootPlayer()) playerTop(env)->throwPlayerError(ErrorId::FeatureNotAvailableHere);
  if (!initOptions_.raw()) initOptions_ = StageTextInitOptions::make(cx, false);
  cx.constructSuper(self);
  self._multiline(initOptions_.multiline());
}

bool StageText_get_multiline(StageText self, MethodEnv*) { return self._multiline(); }

bool StageText_get_editable(StageText self, MethodEnv* env) { return requireLive(self, env), self._editable(); }
void StageText_set_editable(StageText self, bool value_, MethodEnv* env) {
  requireLive(self, env);
  self._editable(value_);
}

String* StageText_get_text(StageText self, MethodEnv* env) { return requireLive(self, env), self._text(); }
void StageText_set_text(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._text(value_ ? value_ : env->core()->internLatin1Chars(""));
}

String* StageText_get_fontFamily(StageText self, MethodEnv* env) { return requireLive(self, env), self._fontFamily(); }
void StageText_set_fontFamily(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._fontFamily(value_);
}

int32_t StageText_get_fontSize(StageText self, MethodEnv* env) { return requireLive(self, env), self._fontSize(); }
void StageText_set_fontSize(StageText self, int32_t value_, MethodEnv* env) {
  requireLive(self, env);
  self._fontSize(value_);
}

// Kept opaque: the control draws with a full alpha; scripts see the colour alone.
uint32_t StageText_get_color(StageText self, MethodEnv* env) {
  return requireLive(self, env), self._color() & 0x00ffffffu;
}
void StageText_set_color(StageText self, uint32_t value_, MethodEnv* env) {
  requireLive(self, env);
  self._color(value_ | 0xff000000u);
}

String* StageText_get_fontWeight(StageText self, MethodEnv* env) {
  requireLive(self, env);
  return env->core()->internLatin1Chars(self._bold() ? "bold" : "normal");
}
void StageText_set_fontWeight(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  static const char* const kWeights[] = {"normal", "bold"};
  self._bold(acceptedIndex(value_, kWeights, 2, "fontWeight", env) == 1);
}

String* StageText_get_fontPosture(StageText self, MethodEnv* env) {
  requireLive(self, env);
  return env->core()->internLatin1Chars(self._italic() ? "italic" : "normal");
}
void StageText_set_fontPosture(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  static const char* const kPostures[] = {"normal", "italic"};
  self._italic(acceptedIndex(value_, kPostures, 2, "fontPosture", env) == 1);
}

bool StageText_get_displayAsPassword(StageText self, MethodEnv* env) {
  return requireLive(self, env), self._displayAsPassword();
}
void StageText_set_displayAsPassword(StageText self, bool value_, MethodEnv* env) {
  requireLive(self, env);
  self._displayAsPassword(value_);
}

int32_t StageText_get_maxChars(StageText self, MethodEnv* env) { return requireLive(self, env), self._maxChars(); }
void StageText_set_maxChars(StageText self, int32_t value_, MethodEnv* env) {
  requireLive(self, env);
  self._maxChars(value_);
}

String* StageText_get_restrict(StageText self, MethodEnv* env) { return requireLive(self, env), self._restrict(); }
void StageText_set_restrict(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._restrict(value_);
}

String* StageText_get_returnKeyLabel(StageText self, MethodEnv* env) {
  requireLive(self, env);
  return nameAt(kReturnKeyLabels, 5, self._returnKeyLabel(), 0, env);
}
void StageText_set_returnKeyLabel(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._returnKeyLabel(acceptedIndex(value_, kReturnKeyLabels, 5, "returnKeyLabel", env));
}

String* StageText_get_textAlign(StageText self, MethodEnv* env) {
  requireLive(self, env);
  return nameAt(kTextAligns, 6, self._textAlign(), 4, env);
}
void StageText_set_textAlign(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._textAlign(acceptedIndex(value_, kTextAligns, 6, "textAlign", env));
}

String* StageText_get_softKeyboardType(StageText self, MethodEnv* env) {
  requireLive(self, env);
  return nameAt(kKeyboardTypes, 8, self._softKeyboardType(), 0, env);
}
void StageText_set_softKeyboardType(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  const int32_t accepted = apiLevel(env) >= kPhoneKeyboardLevel ? 8 : 6;
  self._softKeyboardType(acceptedIndex(value_, kKeyboardTypes, accepted, "softKeyboardType", env));
}

String* StageText_get_autoCapitalize(StageText self, MethodEnv* env) {
  requireLive(self, env);
  return nameAt(kAutoCapitalize, 4, self._autoCapitalize(), 0, env);
}
void StageText_set_autoCapitalize(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._autoCapitalize(acceptedIndex(value_, kAutoCapitalize, 4, "autoCapitalize", env));
}

bool StageText_get_autoCorrect(StageText self, MethodEnv* env) { return requireLive(self, env), self._autoCorrect(); }
void StageText_set_autoCorrect(StageText self, bool value_, MethodEnv* env) {
  requireLive(self, env);
  self._autoCorrect(value_);
}

String* StageText_get_locale(StageText self, MethodEnv* env) { return requireLive(self, env), self._locale(); }
void StageText_set_locale(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._locale(value_);
}

String* StageText_get_contentType(StageText self, MethodEnv* env) {
  return requireLive(self, env), self._contentType();
}
void StageText_set_contentType(StageText self, String* value_, MethodEnv* env) {
  requireLive(self, env);
  self._contentType(value_);
}

bool StageText_get_visible(StageText self, MethodEnv* env) { return requireLive(self, env), self._visible(); }
void StageText_set_visible(StageText self, bool value_, MethodEnv* env) {
  requireLive(self, env);
  self._visible(value_);
}

// Read from the stored edges even after dispose; all zero until one is set.
Rectangle StageText_get_viewPort(StageText self, MethodEnv* env) {
  AotBody cx(env);
  if (self._left() == kUnset && self._top() == kUnset && self._right() == kUnset && self._bottom() == kUnset)
    return Rectangle::make(cx, 0, 0, 0, 0);
  return Rectangle::make(cx, self._left(), self._top(), self._right() - self._left(), self._bottom() - self._top());
}

void StageText_set_viewPort(StageText self, Rectangle rect_, MethodEnv* env) {
  requireLive(self, env);
  PlayerToplevel* top = playerTop(env);
  if (!rect_.raw()) top->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("rect")});
  const double x = rect_.x(), y = rect_.y(), w = rect_.width(), h = rect_.height();
  for (double v : {x, y, w, h})
    if (!std::isfinite(v)) top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  // The control's coordinates are 14-bit signed.
  if (x < -8192 || x > 8191 || y < -8192 || y > 8191 || x + w > 8191 || y + h > 8191)
    top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::IndexOutOfBounds);
  if (w < 0 || h < 0) top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  if (self._left() == x && self._top() == y && self._right() == x + w && self._bottom() == y + h) return;
  self._left(x);
  self._top(y);
  self._right(x + w);
  self._bottom(y + h);
}

void StageText_dispose(StageText self, MethodEnv* env) {
  requireLive(self, env);
  self._disposed(true);
}

}  // namespace qz::abc_apilib
