// The player's entry points into the legacy layer's member access: each
// forwards to the player's LegacyRuntime, which holds the rules.
#include "memory/base/CodePages.h"
#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

using legacy::LegacyObject;
using legacy::LegacyRuntime;
using legacy::LegacyString;
using legacy::LegacyValue;

// Guards the player's calls into the script layer against a layer that is not there. Each method
// asks legacyRuntime() for the runtime and, on null, answers with its failure value: false,
// nullptr, -1, undefined or empty text. Results go back through the caller's out pointers, which
// then stay as they were, save that scopeChain clears its vector first. A few methods add work of
// their own, such as text decoding, a null check on a name, or a request to flush actions after a
// call.
bool Player::getLegacyMember(LegacyObject* object, LegacyString* name, uint64_t* out, uint32_t flags,
                             LegacyObject** holder) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->getMemberCaseless(object, name, out, flags, holder);
}

bool Player::getLegacyMemberExact(LegacyObject* object, LegacyString* name, uint64_t* out, uint32_t flags,
                                  LegacyObject** holder) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->getMemberExact(object, name, out, flags, holder);
}

bool Player::getLegacyMemberByCName(LegacyObject* object, const char* name, uint64_t* out, uint32_t flags) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->getMemberByCString(object, name, out, flags);
}

bool Player::getVariable(LegacyObject* start, uint64_t name, uint64_t* out, uint64_t* holder, uint32_t flags) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->getVariable(start, name, out, holder, flags);
}

namespace {

// Shared by the two public variants. `out` is written after a successful lookup and stays as it
// was on false, so the result tells an unset variable from one that holds empty text.
bool variableText(LegacyRuntime* rt, LegacyObject* clip, const char* name, std::string* out, bool strict) {
  if (!rt || !name) return false;
  LegacyValue v = legacy::kLegacyUndefined;
  if (!rt->getVariable(clip, rt->name(name), &v)) return false;
  *out = strict ? rt->toTextStrict(v, true) : rt->toText(v);
  return true;
}

}  // namespace

bool Player::getVariableAsCString(LegacyObject* clip, const char* name, std::string* out) {
  return variableText(legacyRuntime(), clip, name, out, false);
}

// Converts through LegacyRuntime::toTextStrict: an object that is not a String object yields empty
// text and a warning, where getVariableAsCString would call its toString. The result is still
// true, since the variable was found.
bool Player::getVariableAsCStringStrict(LegacyObject* clip, const char* name, std::string* out) {
  return variableText(legacyRuntime(), clip, name, out, true);
}

void Player::flushBoundVariable(const char* name) {
  if (LegacyRuntime* rt = legacyRuntime(); rt && name) rt->flushBoundVariable(name);
}

bool Player::setVariable(SwfContent* movie, uint64_t name, uint64_t value) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->setVariable(movie, name, value);
}

bool Player::setVariableFromCString(SwfContent* movie, const char* name, const char* text) {
  LegacyRuntime* rt = legacyRuntime();
  if (!rt || !name) return false;
  legacy::LegacyClipHost* host = rt->clipHost();
  // The target movie's own version decides the encoding; the executing version stands in when
  // there is no movie or no clip host. Text set on a SWF 5 movie is thus decoded from the code
  // page even while SWF 8 code executes.
  const int32_t version = movie && host ? host->swfVersion(movie) : rt->version().executingVersion;
  // Null text is stored as an empty string, not as undefined, and skips the decoding below.
  std::string utf8 = text ? text : "";
  // Older movies write their text in the system code page: the one the
  // layer gives their text back in (LegacyRuntime::toCStringCopy).
  if (version < 6 && text) {
    // The decoded copy belongs to this function and goes back through runtimeFree once its bytes
    // are in `utf8`. A decode that gives null stores empty text in place of the undecoded bytes.
    char* decoded = codePageToUtf8(text, kEncodingSystemNative, NativeCodePage::WindowsLatin1);
    utf8 = decoded ? decoded : "";
    runtimeFree(decoded);
  }
  return rt->setVariable(movie, rt->name(name), rt->string(utf8));
}

void Player::scopeChain(SwfContent* movie, std::vector<LegacyObject*>* out) {
  // Cleared before the runtime is looked up, so that a caller reusing one vector does not see the
  // last call's entries when there is no runtime.
  out->clear();
  if (LegacyRuntime* rt = legacyRuntime()) rt->scopeChain(movie, out);
}

bool Player::getClipProperty(SwfContent* movie, int32_t index, uint64_t* out) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->getClipProperty(movie, index, out);
}

void Player::setClipProperty(LegacyObject* clip, int32_t index, uint64_t value) {
  if (LegacyRuntime* rt = legacyRuntime()) rt->setClipProperty(clip, index, value);
}

int32_t Player::clipPropertyIndex(LegacyString* name) {
  LegacyRuntime* rt = legacyRuntime();
  return rt ? rt->clipPropertyIndex(name) : -1;
}

bool Player::setQualityByName(const char* name) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->setQualityByName(name);
}

LegacyObject* Player::legacyToObject(uint64_t value) {
  LegacyRuntime* rt = legacyRuntime();
  return rt ? rt->legacyToObject(value) : nullptr;
}

bool Player::legacyToObjectValue(uint64_t value, uint64_t* out) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && rt->toObjectValue(value, out);
}

void Player::linkToGlobalClassByCName(LegacyObject* object, const char* name, uint32_t flags) {
  // Any non-zero `flags` makes the runtime store the prototype member with the Version6 attribute,
  // which hides it from action code below SWF 6.
  if (LegacyRuntime* rt = legacyRuntime(); rt && name) rt->linkToGlobalClass(object, name, flags != 0);
}

uint64_t Player::callMethodByCName(uint64_t thisValue, const char* name, const uint64_t* args, int32_t argc) {
  LegacyRuntime* rt = legacyRuntime();
  // The name is passed on unchecked, because LegacyRuntime::callMethod takes a null or empty name
  // as a request to call `thisValue` itself as the function.
  return rt ? rt->callMethod(thisValue, name, args, argc) : legacy::kLegacyUndefined;
}

bool Player::callMethodByName(LegacyObject* thisObject, SwfContent* targetClip, uint64_t name, int32_t argc,
                              bool construct, LegacyObject* function, uint32_t lookupFlags) {
  // Once closed_ is set the runtime counts as missing, so a call that arrives after that returns
  // false without running script.
  LegacyRuntime* rt = closed_ ? nullptr : legacyRuntime();
  return rt && rt->callMethodByName(thisObject, targetClip, name, argc, construct, function, lookupFlags);
}

uint64_t Player::callFunction(uint64_t function, uint64_t thisValue, const uint64_t* args, int32_t argc) {
  LegacyRuntime* rt = legacyRuntime();
  if (!rt) return legacy::kLegacyUndefined;
  const LegacyValue r = rt->callFunction(function, thisValue, args, argc);
  // The runtime's callFunction does not ask for an action flush by itself, unlike its callMethod,
  // so the request is made here after the function has returned.
  rt->requestActionFlush();
  return r;
}

SwfContent* Player::frameFromText(const char* text, SwfContent* movie, int32_t* frame) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && text ? rt->frameFromText(text, movie, frame) : nullptr;
}

int32_t Player::splitVariablePath(const char* name) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && name ? rt->splitVariablePath(name) : -1;
}

int32_t Player::splitVariablePath(uint64_t name) {
  LegacyRuntime* rt = legacyRuntime();
  // The name is a script value here and goes through toText, so an object may run its toString,
  // and undefined becomes "undefined" or empty text depending on the version rules.
  return rt ? rt->splitVariablePath(rt->toText(name)) : -1;
}

LegacyObject* Player::objectFromTargetPath(LegacyObject* start, const char* path, uint32_t flags) {
  LegacyRuntime* rt = legacyRuntime();
  // Just the two lowest bits of `flags` reach the runtime; 6, for example, arrives as 2.
  return rt && path ? rt->objectFromTargetPath(start, path, flags & 3) : nullptr;
}

SwfContent* Player::clipFromTargetPath(SwfContent* start, const char* path) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && path ? rt->clipFromTargetPath(start, path) : nullptr;
}

std::string Player::targetPathText(SwfContent* clip, char separator) {
  LegacyRuntime* rt = legacyRuntime();
  return rt ? rt->targetPathText(clip, separator) : std::string();
}

int32_t Player::levelNumberOfName(const char* name) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && name ? rt->levelNumberOfName(name, true) : -1;
}

SwfContent* Player::splitTargetAndName(const char* text, SwfContent* movie, std::string* name) {
  LegacyRuntime* rt = legacyRuntime();
  return rt && text ? rt->splitTargetAndName(text, movie, name) : nullptr;
}

LegacyString* Player::internName(const std::u16string& text) {
  LegacyRuntime* rt = legacyRuntime();
  if (!rt) return nullptr;
  // Empty text takes the name table's own empty name, so the encoder is not handed a zero-length
  // buffer.
  if (text.empty()) return rt->names().empty();
  // Three bytes per UTF-16 unit is enough: a lone unit needs at most three, and a surrogate pair
  // needs four where six are reserved. The resize below cuts to the length the encoder reports, so
  // a single U+00E9 starts with three bytes and keeps two.
  std::string utf8(size_t(text.size()) * 3, '\0');
  const int32_t n = utf16EncodeToUtf8(text.data(), int32_t(text.size()), reinterpret_cast<uint8_t*>(utf8.data()),
                                      int32_t(utf8.size()));
  utf8.resize(size_t(n));
  return rt->intern(utf8);
}

}  // namespace qz
