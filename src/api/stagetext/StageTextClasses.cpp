// The compiled bodies of stage_text.as: StageText over its platform object
// (every property, the stage and view port it shows at, focus, selection,
// drawing into a bitmap, dispose), its hidden StageTextImpl sprite, its
// init options and the constant classes; and the script object's side of
// the control's reports.
#include <algorithm>
#include <cmath>
#include <string>

#include "api/stagetext/StageTextObject.h"
#include "apilib/AutoCapitalize.h"
#include "apilib/BitmapData.h"
#include "apilib/FocusEvent.h"
#include "apilib/FullScreenEvent.h"
#include "apilib/KeyboardEvent.h"
#include "apilib/Rectangle.h"
#include "apilib/ReturnKeyLabel.h"
#include "apilib/SoftKeyboardEvent.h"
#include "apilib/SoftKeyboardType.h"
#include "apilib/Sprite.h"
#include "apilib/Stage.h"
#include "apilib/StageText.h"
#include "apilib/StageTextClearButtonMode.h"
#include "apilib/StageTextContentType.h"
#include "apilib/StageTextImpl.h"
#include "apilib/StageTextInitOptions.h"
#include "apilib/TextField.h"
#include "apilib/Event.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/api/TimelineObjects.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/driver/DisplayContext.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::stagetext {

namespace {

// Set while StageText makes its proxy: script cannot construct one.
bool gMakingProxy = false;

String* latin1(VmCore* core, const char* text) { return core->internLatin1Chars(text); }

// Null when the core does not belong to a player, so callers test the result before they use it.
Player* playerOf(VmCore* core) {
  PlayerVmCore* vm = PlayerVmCore::of(core);
  return vm ? vm->player() : nullptr;
}

// Goes from a script stage object through its display node to the player's MainStage. A null
// stage, a value that is no display object or a missing player each give null, which callers take
// as "nothing to update".
MainStage* mainStageOfObject(VmCore* core, ScriptObject* stage) {
  DisplayObject* s = stage ? DisplayObject::ofValue(objectToValue(stage)) : nullptr;
  Player* player = playerOf(core);
  return s && player ? mainStageOf(player, s->node()) : nullptr;
}

}  // namespace

StageTextObject::StageTextObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

// Goes through destroyPlatform so that the callbacks are detached before the control is destroyed.
// A plain release of the member would let the control report into an object that is half gone.
StageTextObject::~StageTextObject() { destroyPlatform(); }

// The proxy is shaded on the first step alone; the return value is the base class's, which decides
// whether further cursors are needed. Any other script object held by this class would have to be
// shaded here as well.
bool StageTextObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(proxy_.get());
  return more;
}

// Called from both dispose and the destructor, so a second call finds no platform object and does
// nothing. Afterwards platform() is null, which is what the script-facing methods take as
// "disposed".
void StageTextObject::destroyPlatform() {
  if (!platform_) return;
  // The control may report while it goes (its keyboard hides): nobody hears.
  platform_->detachCallbacks();
  platform_.reset();
}

void StageTextObject::setProxy(ScriptObject* proxy) {
  if (proxy)
    proxy_.set(gc(), this, proxy);
  else
    proxy_.clear();
}

// The stage is not stored anywhere: it is found by walking up from the proxy's node to the first
// stage object. The answer therefore changes the moment the proxy is added or removed, and is null
// when the proxy is off stage or already dropped. Code that still needs the old stage must read it
// before removing the proxy.
ScriptObject* StageTextObject::proxyStage() const {
  DisplayObject* p = proxy_ ? DisplayObject::ofValue(objectToValue(proxy_.get())) : nullptr;
  DisplayNode* node = p ? p->node() : nullptr;
  Player* player = playerOf(core());
  if (!node || !player) return nullptr;
  // The proxy is a child of the stage root while on a stage.
  for (DisplayNode* n = node; n; n = n->parent()) {
    DisplayObject* o = DisplayObject::ofNode(n);
    if (o && o->isStageObject()) return o;
  }
  return nullptr;
}

// Accepts a null stage, and does nothing if the stage has no MainStage behind it, so the keyboard
// reports below need no checks of their own.
void setStageSoftKeyboardRect(ScriptObject* stage, const SRECT& rect) {
  if (!stage) return;
  if (MainStage* s = mainStageOfObject(stage->core(), stage)) s->displayContext().setSoftKeyboardRect(rect);
}

// Handles only the gain of focus; the loss reaches the owner through the proxy's focusOut
// listener, StageTextImpl_focusOutHandler. If the proxy already has the stage's focus, the stage
// part is skipped and just the owner's own focusIn is sent.
void StageTextObject::onFocusChanged(bool gained) {
  if (!gained) return;
  ScriptObject* stage = proxyStage();
  if (MainStage* s = mainStageOfObject(core(), stage)) {
    DisplayObject* proxy = DisplayObject::ofValue(objectToValue(proxy_.get()));
    // Read before setFocus replaces it: the old node is needed twice below, as the receiver of
    // focusOut and as the related object of the proxy's focusIn.
    DisplayNode* old = s->focus();
    if (proxy && old != proxy->node()) {
      // The stage's focus moves to the proxy as Stage.focus moves it.
      s->setFocus(proxy->node());
      if (DisplayObject* before = DisplayObject::ofNode(old))
        before->dispatchFocusEvent(latin1(core(), "focusOut"), true, false, proxy, false, 0, nullptr);
      proxy->dispatchFocusEvent(latin1(core(), "focusIn"), true, false, DisplayObject::ofNode(old), false, 0,
                                nullptr);
    }
  }
  // Sent on the StageText itself, after the stage-side events, with no related object. Here
  // content sees the StageText, not the hidden proxy.
  dispatchClassEvent(events::EventClassId::FocusEvent, latin1(core(), "focusIn"), false, false,
                     {kNullObjectValue, kFalseValue, uintToValue(0), stringToValue(latin1(core(), "none"))});
}

void StageTextObject::onTextChanged() { dispatchSimpleEvent(latin1(core(), "change"), false, false); }

// The result tells whether a listener cancelled the event.
// StageTextImpl_softKeyboardActivatingHandler turns true into preventDefault on the proxy's event.
// The stage's rectangle is emptied first, so listeners do not read the area of an earlier
// keyboard.
bool StageTextObject::onSoftKeyboardActivating() {
  setStageSoftKeyboardRect(proxyStage(), emptyRect());
  return dispatchSoftKeyboardEvent(latin1(core(), "softKeyboardActivating"), false, true, nullptr,
                                   latin1(core(), "contentTriggered"));
}

// The rectangle is stored on the stage before the event goes out, so a listener that asks the
// stage for it gets the new one.
void StageTextObject::onSoftKeyboardActivate(const SRECT& keyboard) {
  setStageSoftKeyboardRect(proxyStage(), keyboard);
  dispatchSoftKeyboardEvent(latin1(core(), "softKeyboardActivate"), false, false, nullptr,
                            latin1(core(), "contentTriggered"));
}

// The stage's rectangle is emptied before listeners run. An empty trigger is reported as
// "contentTriggered".
void StageTextObject::onSoftKeyboardDeactivate(std::string_view trigger) {
  if (ScriptObject* stage = proxyStage()) setStageSoftKeyboardRect(stage, emptyRect());
  // Copied into a std::string because latin1 takes a null-terminated string, which a string_view
  // does not promise.
  const std::string t(trigger.empty() ? std::string_view("contentTriggered") : trigger);
  dispatchSoftKeyboardEvent(latin1(core(), "softKeyboardDeactivate"), false, false, nullptr,
                            latin1(core(), t.c_str()));
}

// The `down` flag also serves as the cancelable argument: a keyDown can be cancelled, a keyUp
// cannot. The result is passed back so that the caller can act on a cancel.
bool StageTextObject::onKeyEvent(const events::KeyEventRecord& record, bool down) {
  events::KeyEventRecord r = record;
  // A special key other than Return sends no character.
  const uint32_t charCode = r.isKeyType && r.code != 13 ? 0 : r.charCode();
  // A negative key code is sent as 0 below, since a plain cast to unsigned would turn -1 into
  // 4294967295. The first modifier value, by contrast, is true for either control or command,
  // while the last two report each of them alone.
  const int32_t keyCode = r.keyCode();
  return dispatchClassEvent(events::EventClassId::KeyboardEvent, latin1(core(), down ? "keyDown" : "keyUp"), false,
                            down,
                            {uintToValue(charCode), uintToValue(uint32_t(keyCode < 0 ? 0 : keyCode)),
                             uintToValue(r.location), booleanToValue(r.control || r.command),
                             booleanToValue(r.alternate), booleanToValue(r.shift), booleanToValue(r.control),
                             booleanToValue(r.command)});
}

void StageTextObject::onViewPortApplied() { dispatchSimpleEvent(latin1(core(), "complete"), false, false); }

}  // namespace qz::stagetext

namespace qz::abc_apilib {

using namespace as;
using stagetext::PlatformStageText;
using stagetext::StageTextObject;

namespace {

// The view port's value before any is set, in all four edges.
constexpr double kUnset = 134217727.0;
// The clear-button mode is taken from this API version on.
constexpr int32_t kClearButtonLevel = 56;
// "phone" and "decimalpad" are accepted from this API version on.
constexpr int32_t kPhoneKeyboardLevel = 68;

// Gives 0 when there is no player core, which keeps everything gated by API version switched off.
int32_t apiLevel(MethodEnv* env) {
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  return vm ? vm->apiVersion() : 0;
}

// The cast is unchecked: it relies on every StageText script object being backed by a
// StageTextObject.
StageTextObject* native(StageText self) { return static_cast<StageTextObject*>(self.raw()); }

// The platform object; Error 3694 once disposed.
PlatformStageText& live(StageText self, MethodEnv* env) {
  // Most accessors begin with this call, so it is the one place where use after dispose is
  // detected. throwPlayerError does not return, so the dereference is reached only with a platform
  // object. The reference must not be kept across script calls, because a listener may dispose the
  // StageText and destroy what it refers to.
  PlatformStageText* p = native(self)->platform();
  if (!p) playerTop(env)->throwPlayerError(ErrorId::ObjectDisposed);
  return *p;
}

// Null and the empty string both come out as empty text. Setters for which null means "not set"
// have to test the String pointer themselves.
std::u16string units(String* s) {
  if (!s) return {};
  Utf16StringCopy copy(s);
  return std::u16string(copy.units(), size_t(copy.length()));
}

String* fromUnits(MethodEnv* env, const std::u16string& text) {
  return env->core()->internUtf16Chars(text.data(), int32_t(text.size()));
}

// The reverse of the null handling in the setters: a property without a value reads as null in
// script, while one set to "" reads as "".
String* optionalString(MethodEnv* env, const std::optional<std::u16string>& text) {
  return text ? fromUnits(env, *text) : nullptr;
}

// The index of `value` among `names` (the first `count` of them); ArgumentError 2008 naming `property` otherwise.
int32_t acceptedIndex(String* value, const char* const* names, int32_t count, const char* property, MethodEnv* env) {
  // The match is exact and a null value skips the loop, so it ends in the same error as an unknown
  // name. The result is the code handed to the platform object: "justify" in kTextAligns gives 3.
  for (int32_t i = 0; value && i < count; ++i)
    if (value->equalsCString(names[i])) return i;
  playerTop(env)->throwPlayerError(ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars(property)});
}

// Turns a platform code back into its name. A code outside the table gives the fallback entry, so
// an unexpected value from the platform still reads as a valid name: alignment 9 with fallback 4
// reads "start".
String* nameAt(const char* const* names, int32_t count, int32_t index, int32_t fallback, MethodEnv* env) {
  return env->core()->internLatin1Chars(names[index >= 0 && index < count ? index : fallback]);
}

// In this and the next three tables the position of a name is the code exchanged with the platform
// object. Reordering or inserting entries changes what is sent, and the counts passed to
// acceptedIndex and nameAt must match the table lengths.
const char* const kReturnKeyLabels[] = {"default", "done", "go", "next", "search"};
const char* const kTextAligns[] = {"left", "right", "center", "justify", "start", "end"};
// The two names that depend on the API version stand last, so the setter can refuse them just by
// searching the first 6 entries instead of all 8.
const char* const kKeyboardTypes[] = {"default", "punctuation", "url", "number", "contact", "email", "phone",
                                      "decimalpad"};
const char* const kAutoCapitalize[] = {"none", "word", "sentence", "all"};

// The platform object of a new StageText: the host's, else one that keeps the properties.
std::unique_ptr<PlatformStageText> makePlatform(StageTextObject* self, bool multiline, MethodEnv* env) {
  // Without a provider the base PlatformStageText is used directly. A provider may also return
  // null, which the constructor tests for.
  if (stagetext::StageTextProvider* provider = stagetext::stageTextProvider())
    return provider->create(*self, stagetext::playerOf(env->core()), multiline);
  return std::make_unique<PlatformStageText>(*self);
}

// A press moves the stage's focus away from a StageText's proxy: its owner
// hears "mouseFocusChange" first, and a cancel keeps the focus.
bool refuseMouseFocusChange(ScriptObject* from, ScriptObject* to) {
  // Installed as the hook for focus changes by mouse; true keeps the focus where it is. Anything
  // that is not a StageText's proxy gives false, so ordinary objects are not affected.
  auto* proxy = dynamic_cast<events::EventDispatcherObject*>(from);
  if (!proxy || !proxy->isOfClass("pryle.text", "StageTextImpl")) return false;
  // The owner is null while the StageText is off stage or disposed, because the stage setter and
  // dispose clear it. The focus change is then allowed.
  StageText owner = StageTextImpl(from)._owner();
  auto* object = owner.raw() ? static_cast<StageTextObject*>(owner.raw()) : nullptr;
  if (!object) return false;
  const bool cancelled = object->dispatchClassEvent(
      events::EventClassId::FocusEvent, object->core()->internLatin1Chars("mouseFocusChange"), true, true,
      {to ? objectToValue(to) : kNullObjectValue, kFalseValue, uintToValue(0),
       stringToValue(object->core()->internLatin1Chars("none"))});
  // The platform object is fetched after the event because a listener may have disposed the
  // StageText. The flag is written for false too, which clears a cancel left from an earlier
  // press.
  if (PlatformStageText* p = object->platform()) p->setMouseFocusChangeCancelled(cancelled);
  return cancelled;
}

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
//   super(); init(initOptions); }
void StageText_ctor(StageText self, StageTextInitOptions initOptions_, MethodEnv* env) {
  AotBody cx(env);
  Player* player = stagetext::playerOf(env->core());
  // Checked before anything is built, so a refused construction leaves neither a proxy nor a
  // platform object behind.
  if (!player || !player->isRootPlayer()) playerTop(env)->throwPlayerError(ErrorId::FeatureNotAvailableHere);
  if (!initOptions_.raw()) initOptions_ = StageTextInitOptions::make(cx, false);
  cx.constructSuper(self);
  // The proxy, owned by this object, of no size.
  StageTextImpl proxy = nullptr;
  {
    // StageTextImpl's constructor throws unless this flag is set, so the flag has to be up exactly
    // while make runs. The local Reset clears it when the block is left, including by a C++
    // exception; otherwise one failed construction would leave the class open to script.
    stagetext::gMakingProxy = true;
    struct Reset {
      ~Reset() { stagetext::gMakingProxy = false; }
    } reset;
    proxy = StageTextImpl::make(cx);
  }
  // Set after make returns, so the proxy's constructor runs without an owner. The proxy's handlers
  // all test for a missing owner.
  proxy._owner(self);
  proxy.width(0);
  proxy.height(0);
  // It stands for a native view: events end at it, and presses that take the focus from it ask its owner.
  static_cast<::qz::DisplayObject*>(proxy.raw())->flags |= ::qz::DisplayObject::kNativeViewHost;
  // One hook serves all StageTexts; each construction installs the same function, and the hook
  // finds the right owner from the proxy it is given.
  events::setNativeViewFocusHook(&refuseMouseFocusChange);
  StageTextObject* object = native(self);
  // From here on trace keeps the proxy alive. It is stored before the platform object is made, so
  // a provider that looks at the StageTextObject already finds its proxy.
  object->setProxy(proxy.raw());
  // The value is copied out of the options and goes to the provider at creation. Changing the
  // options object afterwards has no effect on this StageText.
  self._multiline(initOptions_.multiline());
  std::unique_ptr<PlatformStageText> platform = makePlatform(object, self._multiline(), env);
  if (!platform) playerTop(env)->throwPlayerError(ErrorId::ObjectDisposed);
  object->setPlatform(std::move(platform));
  PlatformStageText& p = *object->platform();
  // These starting values go through the same setters script uses, so host controls receive them
  // as well. The proxy's needsSoftKeyboard has to agree with the editable value set here.
  p.setLocale(u"en");
  p.setFontSize(12);
  p.setEditable(true);
  proxy.needsSoftKeyboard(true);
}

// Reads the script object's own field, not the platform object, so it still answers after dispose.
bool StageText_get_multiline(StageText self, MethodEnv*) { return self._multiline(); }

bool StageText_get_editable(StageText self, MethodEnv* env) { return live(self, env).editable(); }
void StageText_set_editable(StageText self, bool value_, MethodEnv* env) {
  live(self, env).setEditable(value_);
  // The proxy is what holds the stage's focus, so its needsSoftKeyboard must follow editable; a
  // read-only field should not ask for a keyboard.
  if (ScriptObject* proxy = native(self)->proxy()) StageTextImpl(proxy).needsSoftKeyboard(value_);
}

String* StageText_get_text(StageText self, MethodEnv* env) { return fromUnits(env, live(self, env).text()); }
// Null is taken as empty text, because units gives an empty string for it.
void StageText_set_text(StageText self, String* value_, MethodEnv* env) { live(self, env).setText(units(value_)); }

// Taken only by content of a late enough API version (which is also the only one checked for dispose).
void StageText_set_clearButtonMode(StageText self, String* value_, MethodEnv* env) {
  if (apiLevel(env) < kClearButtonLevel) return;
  live(self, env).setClearButtonMode(utf8String(value_));
}

String* StageText_get_fontFamily(StageText self, MethodEnv* env) {
  return optionalString(env, live(self, env).fontFamily());
}
void StageText_set_fontFamily(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  // Null removes the family, while "" is passed on as a family name that happens to be empty.
  p.setFontFamily(value_ ? std::optional<std::u16string>(units(value_)) : std::nullopt);
}

int32_t StageText_get_fontSize(StageText self, MethodEnv* env) { return live(self, env).fontSize(); }
void StageText_set_fontSize(StageText self, int32_t value_, MethodEnv* env) { live(self, env).setFontSize(value_); }

// Kept opaque: the control draws with a full alpha; scripts see the colour alone.
uint32_t StageText_get_color(StageText self, MethodEnv* env) { return live(self, env).color() & 0x00ffffffu; }
// Whatever script puts in the top byte is overwritten: both 0x336699 and 0x80336699 are stored as
// 0xff336699, and the getter returns 0x336699 for either.
void StageText_set_color(StageText self, uint32_t value_, MethodEnv* env) {
  live(self, env).setColor(value_ | 0xff000000u);
}

String* StageText_get_fontWeight(StageText self, MethodEnv* env) {
  return env->core()->internLatin1Chars(live(self, env).bold() ? "bold" : "normal");
}
void StageText_set_fontWeight(StageText self, String* value_, MethodEnv* env) {
  // live comes before the name is checked, so a disposed StageText reports that it is disposed
  // even when the value is bad too. The other setters that take a name from a list keep the same
  // order.
  PlatformStageText& p = live(self, env);
  static const char* const kWeights[] = {"normal", "bold"};
  // The comparison with 1 ties the flag to the order of kWeights, where "bold" is the second
  // entry. Null or any other name throws inside acceptedIndex, and the weight stays as it was.
  p.setBold(acceptedIndex(value_, kWeights, 2, "fontWeight", env) == 1);
}

String* StageText_get_fontPosture(StageText self, MethodEnv* env) {
  return env->core()->internLatin1Chars(live(self, env).italic() ? "italic" : "normal");
}
void StageText_set_fontPosture(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  static const char* const kPostures[] = {"normal", "italic"};
  p.setItalic(acceptedIndex(value_, kPostures, 2, "fontPosture", env) == 1);
}

bool StageText_get_displayAsPassword(StageText self, MethodEnv* env) {
  return live(self, env).displayAsPassword();
}
void StageText_set_displayAsPassword(StageText self, bool value_, MethodEnv* env) {
  live(self, env).setDisplayAsPassword(value_);
}

int32_t StageText_get_maxChars(StageText self, MethodEnv* env) { return live(self, env).maxChars(); }
void StageText_set_maxChars(StageText self, int32_t value_, MethodEnv* env) { live(self, env).setMaxChars(value_); }

String* StageText_get_restrict(StageText self, MethodEnv* env) {
  return optionalString(env, live(self, env).restrict());
}
void StageText_set_restrict(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  const std::u16string text = units(value_);
  // A null pointer stands for "no restriction", which differs from a pointer to an empty string.
  // The local `text` lives until the call returns, so the pointer is valid for that long only.
  p.setRestrict(value_ ? &text : nullptr);
}

String* StageText_get_returnKeyLabel(StageText self, MethodEnv* env) {
  return nameAt(kReturnKeyLabels, 5, live(self, env).returnKeyLabel(), 0, env);
}
void StageText_set_returnKeyLabel(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  p.setReturnKeyLabel(acceptedIndex(value_, kReturnKeyLabels, 5, "returnKeyLabel", env));
}

String* StageText_get_textAlign(StageText self, MethodEnv* env) {
  // Fallback 4 is "start", unlike the other lists, which fall back to their first entry.
  return nameAt(kTextAligns, 6, live(self, env).textAlign(), 4, env);
}
void StageText_set_textAlign(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  p.setTextAlign(acceptedIndex(value_, kTextAligns, 6, "textAlign", env));
}

String* StageText_get_softKeyboardType(StageText self, MethodEnv* env) {
  // Reads with all 8 names whatever the API version; only the setter narrows the list.
  return nameAt(kKeyboardTypes, 8, live(self, env).softKeyboardType(), 0, env);
}
void StageText_set_softKeyboardType(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  // At API version 60, for example, just the first 6 names are searched, so "phone" throws the
  // same error as a misspelt name. At 68 it is found at index 6.
  const int32_t accepted = apiLevel(env) >= kPhoneKeyboardLevel ? 8 : 6;
  p.setSoftKeyboardType(acceptedIndex(value_, kKeyboardTypes, accepted, "softKeyboardType", env));
}

String* StageText_get_autoCapitalize(StageText self, MethodEnv* env) {
  return nameAt(kAutoCapitalize, 4, live(self, env).autoCapitalize(), 0, env);
}
void StageText_set_autoCapitalize(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  p.setAutoCapitalize(acceptedIndex(value_, kAutoCapitalize, 4, "autoCapitalize", env));
}

bool StageText_get_autoCorrect(StageText self, MethodEnv* env) { return live(self, env).autoCorrect(); }
void StageText_set_autoCorrect(StageText self, bool value_, MethodEnv* env) {
  live(self, env).setAutoCorrect(value_);
}

String* StageText_get_locale(StageText self, MethodEnv* env) { return optionalString(env, live(self, env).locale()); }
void StageText_set_locale(StageText self, String* value_, MethodEnv* env) {
  // Null has no form of its own here and is passed on as an empty string, unlike in the
  // contentType setter below.
  live(self, env).setLocale(units(value_));
}

String* StageText_get_contentType(StageText self, MethodEnv* env) {
  return optionalString(env, live(self, env).contentType());
}
void StageText_set_contentType(StageText self, String* value_, MethodEnv* env) {
  PlatformStageText& p = live(self, env);
  const std::u16string text = units(value_);
  // As with restrict, null from script becomes a null pointer and "" a pointer to empty text.
  p.setContentType(value_ ? &text : nullptr);
}

bool StageText_get_visible(StageText self, MethodEnv* env) { return live(self, env).visible(); }
void StageText_set_visible(StageText self, bool value_, MethodEnv* env) { live(self, env).setVisible(value_); }

int32_t StageText_get_selectionAnchorIndex(StageText self, MethodEnv* env) {
  return live(self, env).selectionAnchor();
}
int32_t StageText_get_selectionActiveIndex(StageText self, MethodEnv* env) {
  return live(self, env).selectionActive();
}
void StageText_selectRange(StageText self, int32_t anchorIndex_, int32_t activeIndex_, MethodEnv* env) {
  // The indices go on as given: there is no clamping and no ordering here, so an anchor after the
  // active index is passed through as a backward selection.
  live(self, env).setSelection(anchorIndex_, activeIndex_);
}

// public function assignFocus():void {
//   if (editable && stage != null) { stage.assignFocus(_proxy, "none"); beginEditing(); } }
void StageText_assignFocus(StageText self, MethodEnv* env) {
  AotBody cx(env);
  PlatformStageText& p = live(self, env);
  ScriptObject* stage = native(self)->proxyStage();
  // A read-only or off-stage StageText ignores the call without an error.
  if (!p.editable() || !stage) return;
  Stage(stage).assignFocus(StageTextImpl(native(self)->proxy()), cx.str("none"_str));
  // Moving the focus can run listeners, and one of them may dispose this StageText. The platform
  // object is therefore fetched again; `p` might refer to a destroyed one.
  if (PlatformStageText* still = native(self)->platform()) (void)still->beginEditing();
}

// Does not go through live, so after dispose it returns null instead of throwing: the proxy is
// gone and proxyStage finds nothing.
Stage StageText_get_stage(StageText self, MethodEnv*) { return Stage(native(self)->proxyStage()); }

// public function set stage(value:Stage):void: off the old stage's root, onto the new one's.
void StageText_set_stage(StageText self, Stage value_, MethodEnv* env) {
  AotBody cx(env);
  // Called just for its check, so that a disposed StageText throws before anything is moved.
  live(self, env);
  StageTextObject* object = native(self);
  StageTextImpl proxy(object->proxy());
  ScriptObject* old = object->proxyStage();
  // Covers null to null as well as the same stage again. Past this line at least one of the two
  // stages is set, so the else branch below always has a new stage to add to.
  if (value_.raw() == old) return;
  if (old) {
    // Has to come before removeChild, because the handler finds the stage through the proxy's own
    // stage property. A script Error raised here is swallowed so that it cannot stop the move
    // halfway.
    cx.tryCatch([&] { proxy.removeFullScreenListeners(); }, catchAs("Error"_name, [&](ScriptValue) {}));
    // The control leaves the stage before its proxy does. A true result makes the old stage's
    // keyboard rectangle empty, so that no area stays reserved there.
    if (object->platform()->removeFromStage(old)) stagetext::setStageSoftKeyboardRect(old, emptyRect());
    Stage(old).removeChild(proxy);
    if (!value_.raw()) {
      // With no owner the proxy's handlers and the mouse focus hook do nothing while it is off
      // stage. A move from one stage straight to another keeps the owner.
      proxy._owner(nullptr);
      return;
    }
  } else {
    // Undoes the clearing done when the StageText last left a stage; without it the proxy's events
    // would no longer reach the owner.
    proxy._owner(self);
  }
  value_.addChild(proxy);
  // The proxy is added first, so proxyStage already answers with the new stage while the control
  // is being shown. The platform object is fetched again because adding a child can run script
  // that disposes the StageText.
  if (PlatformStageText* p = object->platform()) p->addToStage(value_.raw());
  cx.tryCatch([&] { proxy.addFullScreenListeners(); }, catchAs("Error"_name, [&](ScriptValue) {}));
}

// Read from the stored edges even after dispose; all zero until one is set.
Rectangle StageText_get_viewPort(StageText self, MethodEnv* env) {
  AotBody cx(env);
  // The edges are stored, and width and height are worked out from them: left 10 and right 110
  // give a width of 100. Each call makes a new Rectangle, so changing the returned one does not
  // move the control; it has to be assigned back.
  if (self._left() == kUnset && self._top() == kUnset && self._right() == kUnset && self._bottom() == kUnset)
    return Rectangle::make(cx, 0, 0, 0, 0);
  return Rectangle::make(cx, self._left(), self._top(), self._right() - self._left(), self._bottom() - self._top());
}

void StageText_set_viewPort(StageText self, Rectangle rect_, MethodEnv* env) {
  AotBody cx(env);
  PlatformStageText& p = live(self, env);
  PlayerToplevel* top = playerTop(env);
  if (!rect_.raw()) top->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("rect")});
  // Each value is read once into a local, so the checks and the stored edges work with the same
  // numbers. The finite check must come first: comparisons with NaN are false, so NaN would slip
  // through the range test that follows.
  const double x = rect_.x(), y = rect_.y(), w = rect_.width(), h = rect_.height();
  for (double v : {x, y, w, h})
    if (!std::isfinite(v)) top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  // The control's coordinates are 14-bit signed.
  if (x < -8192 || x > 8191 || y < -8192 || y > 8191 || x + w > 8191 || y + h > 8191)
    top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::IndexOutOfBounds);
  // Comes after the range test, which does not catch negative sizes: x 0 with width -5 gives a
  // right edge of -5 and passes it. A position of 8000 with width 200 fails earlier, as 8200 is
  // beyond 8191.
  if (w < 0 || h < 0) top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  // An unchanged view port stops here, so neither the proxy nor the platform object is told again.
  if (self._left() == x && self._top() == y && self._right() == x + w && self._bottom() == y + h) return;
  // Stored only once all checks have passed, so a rejected rectangle leaves the previous view port
  // whole.
  self._left(x);
  self._top(y);
  self._right(x + w);
  self._bottom(y + h);
  // The keyboard keeps the control in view.
  if (ScriptObject* proxy = native(self)->proxy())
    StageTextImpl(proxy).softKeyboardInputAreaOfInterest(Rectangle::make(cx, x, y, w, h));
  // SRECT takes both x edges and then both y edges, not left, top, right, bottom. The edges are
  // truncated toward zero, not the size: x 10.6 with width 20.6 becomes 10 to 31, which is 21
  // wide. The stored edges keep their fractions. The stage may be null when the StageText is not
  // on one.
  p.setViewPort(native(self)->proxyStage(), SRECT{int32_t(std::trunc(x)), int32_t(std::trunc(x + w)),
                                                  int32_t(std::trunc(y)), int32_t(std::trunc(y + h))});
}

// The control's pixels: its text drawn by a text field of the control's font, colours and alignment, at the
// bitmap's scale of the view port.
void StageText_drawViewPortToBitmapData(StageText self, BitmapData bitmap_, MethodEnv* env) {
  AotBody cx(env);
  PlayerToplevel* top = playerTop(env);
  // Tested before live, so a null bitmap is reported first, even on a disposed StageText.
  if (!bitmap_.raw()) top->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("bitmap")});
  PlatformStageText& p = live(self, env);
  const double vw = self._right() - self._left(), vh = self._bottom() - self._top();
  const double bw = bitmap_.width(), bh = bitmap_.height();
  double scale = 1;
  ScriptObject* stage = native(self)->proxyStage();
  // The bitmap must match the view port exactly, either one to one or multiplied by the stage's
  // contentsScaleFactor. With a 200 by 40 view port and a factor of 2, both 200 by 40 (scale 1)
  // and 400 by 80 (scale 2) are accepted. Off stage only the first is possible.
  bool fits = bw == vw && bh == vh;
  if (!fits && stage) {
    const double c = valueToNumber(cx.get(objectToValue(stage), "contentsScaleFactor"_name));
    fits = bw == vw * c && bh == vh * c;
    scale = c;
  }
  // The second test is needed because an unset view port has equal edges and so counts as 0 by 0,
  // a size that the comparison alone would not recognise as unset.
  if (!fits || self._left() == kUnset) top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::InvalidParameter);
  // A temporary text field that is not put on any stage; it exists only to be drawn and, further
  // down, to be asked where its characters lie.
  ScriptValue field = cx.construct(cx.lex("pryle.text::TextField"_name));
  ScriptValue format = cx.construct(cx.lex("pryle.text::TextFormat"_name));
  cx.set(format, "font"_name, fromUnits(env, p.drawnFontName()));
  cx.set(format, "size"_name, p.fontSize());
  cx.set(format, "color"_name, p.color() & 0x00ffffffu);
  cx.set(format, "bold"_name, p.bold());
  cx.set(format, "italic"_name, p.italic());
  // Indexed by the same codes as kTextAligns, with "start" drawn as "left" and "end" as "right".
  // An unknown code takes entry 4, in line with the fallback of the textAlign getter.
  static const char* const kAligns[] = {"left", "right", "center", "justify", "left", "right"};
  const int32_t align = p.textAlign();
  cx.set(format, "align"_name, env->core()->internLatin1Chars(kAligns[align >= 0 && align < 6 ? align : 4]));
  // The default format goes in before the text is assigned below, so that the text takes it on.
  cx.set(field, "defaultTextFormat"_name, format);
  cx.set(field, "multiline"_name, self._multiline());
  cx.set(field, "wordWrap"_name, self._multiline());
  cx.set(field, "displayAsPassword"_name, p.displayAsPassword());
  cx.set(field, "background"_name, p.background());
  cx.set(field, "backgroundColor"_name, p.properties().backgroundColor & 0x00ffffffu);
  cx.set(field, "border"_name, p.border());
  cx.set(field, "borderColor"_name, p.properties().borderColor & 0x00ffffffu);
  cx.set(field, "width"_name, vw);
  cx.set(field, "height"_name, vh);
  cx.set(field, "text"_name, fromUnits(env, p.shownText()));
  // The field is laid out in view port units and scaled only while drawing, so lines break at the
  // same places at every scale.
  ScriptValue matrix = cx.construct(cx.lex("pryle.geom::Matrix"_name), scale, 0, 0, scale, 0, 0);
  const ScriptValue bitmap = objectToValue(bitmap_.raw());
  cx.call(bitmap, "draw"_name, field, matrix);
  // A composition under way shows underlined, with the caret after it, as the control draws its marked text.
  int32_t start = 0, length = 0;
  if (!p.compositionRange(&start, &length)) return;
  // Full alpha is added by hand because fillRect is given a colour with an alpha byte.
  const uint32_t ink = 0xff000000u | (p.color() & 0x00ffffffu);
  // The thickness follows the scale but stays at least one pixel: scale 2.4 gives 2, and 0.3
  // rounds to 0 and is raised to 1.
  const double line = std::max(1.0, std::round(scale));
  // A `right` of -1 means that no character box has been found yet; in that case no caret is drawn
  // at the end.
  double right = -1, lineTop = 0, height = 0;
  // At most 4096 characters are underlined, which bounds the number of script calls however long
  // the composition is.
  for (int32_t i = start; i < start + length && i - start < 4096; ++i) {
    const ScriptValue box = cx.call(field, "getCharBoundaries"_name, i);
    // A character may have no box, in which case it is skipped and the caret stays after the last
    // one that had one.
    if (!isObjectValue(box) || isNullValue(box)) continue;
    // Boxes come in the field's units and fillRect works in bitmap pixels, hence the scaling. A
    // box at y 2 with height 14 at scale 2 becomes y 4 and height 28, so its underline fills rows
    // 30 and 31.
    const double x = valueToNumber(cx.get(box, "x"_name)) * scale, y = valueToNumber(cx.get(box, "y"_name)) * scale;
    const double w = valueToNumber(cx.get(box, "width"_name)) * scale;
    const double h = valueToNumber(cx.get(box, "height"_name)) * scale;
    cx.call(bitmap, "fillRect"_name, Rectangle::make(cx, x, y + h - line, w, line), ink);
    right = x + w, lineTop = y, height = h;
  }
  if (right >= 0) cx.call(bitmap, "fillRect"_name, Rectangle::make(cx, right, lineTop, line, height), ink);
}

// public function dispose():void { stage = null; platform.destroy(); proxy._owner = null; proxy = null; }
void StageText_dispose(StageText self, MethodEnv* env) {
  // Makes a second dispose throw, like any other use after the first.
  live(self, env);
  // Has to run while the platform object still exists: the stage setter checks for it and asks it
  // to leave the stage.
  StageText_set_stage(self, Stage(nullptr), env);
  StageTextObject* object = native(self);
  object->destroyPlatform();
  // Needed although the stage setter clears the owner too, because for a StageText that is off
  // stage the setter returns before it gets there.
  if (ScriptObject* proxy = object->proxy()) StageTextImpl(proxy)._owner(nullptr);
  object->setProxy(nullptr);
}

// ---- StageTextImpl ----

namespace {

// Null while the StageText is off stage or disposed; each handler that uses it tests for that.
StageTextObject* ownerOf(StageTextImpl self) {
  StageText owner = self._owner();
  return owner.raw() ? static_cast<StageTextObject*>(owner.raw()) : nullptr;
}

// Keyboard's BACK, MENU and SEARCH: the device's keys the stage hears in the control's place.
bool isDeviceKey(uint32_t keyCode) { return keyCode == 0x01000016 || keyCode == 0x01000012 || keyCode == 0x0100001F; }

}  // namespace

// public function StageTextImpl() {
//   super(); focusRect = false; tabIndex = -1; tabEnabled = true;
//   addEventListener(FocusEvent.KEY_FOCUS_CHANGE, onKeyFocusChange);
//   addEventListener(KeyboardEvent.KEY_DOWN, onKeyDown, false, int.MAX_VALUE);
//   addEventListener(KeyboardEvent.KEY_UP, onKeyUp, false, int.MAX_VALUE);
//   addMyListeners(); }
void StageTextImpl_ctor(StageTextImpl self, MethodEnv* env) {
  AotBody cx(env);
  // The flag is up only while StageText's constructor makes its proxy, so construction from script
  // ends here.
  if (!stagetext::gMakingProxy)
    playerTop(env)->throwPlayerError(ErrorId::CannotInstantiateClass,
                                     {env->core()->internLatin1Chars("StageTextImpl")});
  Sprite::constructSuper(env, self);
  ScriptValue me = objectToValue(self.raw());
  cx.set(me, "focusRect"_name, false);
  self.tabIndex(-1);
  self.tabEnabled(true);
  cx.call(me, "addEventListener"_name, "keyFocusChange"_str, cx.get(me, "onKeyFocusChange"_name));
  // The highest int priority puts these handlers ahead of listeners with a lower one, so that
  // stopping a device key's event takes effect before those listeners see it.
  cx.call(me, "addEventListener"_name, "keyDown"_str, cx.get(me, "onKeyDown"_name), false, int32_t(0x7fffffff));
  cx.call(me, "addEventListener"_name, "keyUp"_str, cx.get(me, "onKeyUp"_name), false, int32_t(0x7fffffff));
  self.addMyListeners();
}

// These listeners take the proxy's own focus and keyboard events, stop them, and have the owner
// send matching events under its own name. That way content hears them from the StageText, once.
void StageTextImpl_addMyListeners(StageTextImpl self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue me = objectToValue(self.raw());
  cx.call(me, "addEventListener"_name, "focusOut"_str, cx.get(me, "focusOutHandler"_name));
  cx.call(me, "addEventListener"_name, "softKeyboardActivate"_str, cx.get(me, "softKeyboardActivateHandler"_name));
  cx.call(me, "addEventListener"_name, "softKeyboardActivating"_str,
          cx.get(me, "softKeyboardActivatingHandler"_name));
  cx.call(me, "addEventListener"_name, "softKeyboardDeactivate"_str,
          cx.get(me, "softKeyboardDeactivateHandler"_name));
}

// The stage's focus left the proxy: the owner hears "focusOut" and the
// control ends editing. The stand-in keyboard hides at once, where a
// device's hides after: the focus event goes first, so that content hears
// the session's end in the device's order (focusOut, then the deactivation).
void StageTextImpl_focusOutHandler(StageTextImpl self, FocusEvent event_, MethodEnv* env) {
  event_.stopImmediatePropagation();
  StageTextObject* owner = ownerOf(self);
  if (!owner) return;
  owner->dispatchClassEvent(
      events::EventClassId::FocusEvent, env->core()->internLatin1Chars("focusOut"), false, false,
      {kNullObjectValue, kFalseValue, uintToValue(0), stringToValue(env->core()->internLatin1Chars("none"))});
  // Fetched after the event, since a focusOut listener may have disposed the StageText.
  if (PlatformStageText* p = owner->platform()) p->endEditing();
}

void StageTextImpl_softKeyboardActivateHandler(StageTextImpl self, SoftKeyboardEvent event_, MethodEnv*) {
  event_.stopImmediatePropagation();
  StageTextObject* owner = ownerOf(self);
  if (!owner) return;
  ScriptObject* stage = owner->proxyStage();
  MainStage* s = stage ? stagetext::mainStageOfObject(owner->core(), stage) : nullptr;
  // The rectangle comes from the stage's display context and goes to the owner, which stores it
  // there again and sends its event. Without a stage it is empty.
  owner->onSoftKeyboardActivate(s ? s->displayContext().softKeyboardRect() : emptyRect());
}

void StageTextImpl_softKeyboardActivatingHandler(StageTextImpl self, SoftKeyboardEvent event_, MethodEnv*) {
  event_.stopImmediatePropagation();
  StageTextObject* owner = ownerOf(self);
  // Carries a cancel by the owner's listeners back to the proxy's event, where the keyboard
  // request is decided.
  if (owner && owner->onSoftKeyboardActivating()) event_.preventDefault();
}

void StageTextImpl_softKeyboardDeactivateHandler(StageTextImpl self, SoftKeyboardEvent event_, MethodEnv*) {
  event_.stopImmediatePropagation();
  StageTextObject* owner = ownerOf(self);
  if (!owner) return;
  String* trigger = event_.triggerType();
  // The temporary string behind the view lives until the call ends, and the callee makes its own
  // copy. A null trigger becomes an empty view, which the owner reports as "contentTriggered".
  owner->onSoftKeyboardDeactivate(trigger ? std::string_view(utf8String(trigger)) : std::string_view());
}

// Tab does not move the focus away from the control.
void StageTextImpl_onKeyFocusChange(StageTextImpl, FocusEvent event_, MethodEnv*) { event_.preventDefault(); }

void StageTextImpl_onKeyDown(StageTextImpl self, KeyboardEvent event_, MethodEnv*) {
  // Other keys are left untouched and go on to the remaining listeners.
  if (!isDeviceKey(event_.keyCode())) return;
  Stage stage(self.stage());
  if (stage.raw()) {
    // The event is sent again at the stage, and a cancel there is carried back to the proxy's
    // event. Off stage nobody can handle the key, so it is stopped and cancelled below.
    const bool dispatched = stage.dispatchEvent(event_);
    event_.stopImmediatePropagation();
    if (!dispatched) event_.preventDefault();
    return;
  }
  event_.stopImmediatePropagation();
  event_.preventDefault();
}

void StageTextImpl_onKeyUp(StageTextImpl self, KeyboardEvent event_, MethodEnv*) {
  if (!isDeviceKey(event_.keyCode())) return;
  Stage stage(self.stage());
  // Unlike in onKeyDown, the result is dropped: a key release has no default action to cancel.
  if (stage.raw()) (void)stage.dispatchEvent(event_);
  event_.stopImmediatePropagation();
}

void StageTextImpl_addFullScreenListeners(StageTextImpl self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue me = objectToValue(self.raw());
  // Needs the proxy to be on a stage already, which is why the stage setter calls this after
  // addChild and catches the error that a missing stage would raise.
  cx.call(objectToValue(self.stage()), "addEventListener"_name, "fullScreen"_str,
          cx.get(me, "onFullScreenEvent"_name));
}

void StageTextImpl_removeFullScreenListeners(StageTextImpl self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue me = objectToValue(self.raw());
  cx.call(objectToValue(self.stage()), "removeEventListener"_name, "fullScreen"_str,
          cx.get(me, "onFullScreenEvent"_name));
}

// public function addListenersForASImpl(owner:StageText, field:TextField):void {
//   removeEventListener(FocusEvent.FOCUS_OUT, focusOutHandler);
//   for each (var type:String in [focus, change, key and soft-keyboard types]) field.addEventListener(type, forward); }
// A text field of script's own stands in for the control: its events reach the owner as events of their own.
void StageTextImpl_addListenersForASImpl(StageTextImpl self, StageText owner_, TextField field_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue me = objectToValue(self.raw());
  // Removed so that the owner does not hear focusOut twice, from the proxy and from the field.
  // This happens even when the field is null.
  cx.call(me, "removeEventListener"_name, "focusOut"_str, cx.get(me, "focusOutHandler"_name));
  if (!field_.raw()) return;
  // The activation object carries the owner into the closure. One closure serves all ten event
  // types, since it passes on whatever event it receives.
  auto scope = StageTextImpl_addListenersForASImpl_activation::make(env, owner_);
  FunctionObject* forward = scope.closure(env, kMethod_StageTextImpl_closure_forward, self.raw());
  for (PoolString type : {"focusOut"_str, "focusIn"_str, "keyFocusChange"_str, "mouseFocusChange"_str, "change"_str,
                          "keyDown"_str, "keyUp"_str, "softKeyboardActivate"_str, "softKeyboardActivating"_str,
                          "softKeyboardDeactivate"_str})
    cx.call(objectToValue(field_.raw()), "addEventListener"_name, type, objectToValue(forward));
}

// The field's event, as a copy of its own kind, to the owner; a cancelled copy cancels it.
void StageTextImpl_closure_forward(ScriptValue, StageTextImpl_addListenersForASImpl_activation scope, Event event_,
                                   MethodEnv* env) {
  AotBody cx(env);
  // Stopped before the owner is looked up, so the field's later listeners do not get the event
  // even when there is no owner.
  event_.stopImmediatePropagation();
  StageText owner = scope.owner();
  if (!owner.raw()) return;
  ScriptValue copy = cx.call(objectToValue(event_.raw()), "clone"_name);
  // dispatchEvent returns false when the copy was cancelled. Passing that back lets a listener on
  // the StageText block, for example, a key press in the field.
  if (!valueToBoolean(cx.call(objectToValue(owner.raw()), "dispatchEvent"_name, copy))) event_.preventDefault();
}

// A non-interactive full screen takes the control's input away.
void StageTextImpl_onFullScreenEvent(StageTextImpl self, FullScreenEvent, MethodEnv* env) {
  StageTextObject* owner = ownerOf(self);
  PlatformStageText* p = owner ? owner->platform() : nullptr;
  if (!p) return;
  MainStage* s = stagetext::mainStageOfObject(env->core(), self.stage());
  const DisplayContext* dc = s ? &s->displayContext() : nullptr;
  // Worked out afresh on each full screen event instead of toggled, so leaving full screen, or
  // entering an interactive one, gives the input back. A missing stage also counts as interactive.
  p->setDisableInteraction(dc && dc->isFullScreen() && !dc->isFullScreenInteractive());
}

}  // namespace qz::abc_apilib
