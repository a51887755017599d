// Class 300: the tag scanner's items as script records; class 301's
// variable decoding.
#include "player/legacy/LegacyXmlParseNatives.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "memory/base/TextEncoding.h"
#include "memory/base/XmlTagScanner.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/UrlVariableText.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyUtf16.h"

namespace qz::legacy {

// Its own namespace: the folder is compiled a few files to a unit.
namespace lxmlparse {

namespace {

// Turns XML text into script records and URL-encoded variables into script properties, and queues
// the loads and sends of variable objects. The two dispatchers near the end only forward to parse
// and loadVars, which read their arguments from the call record and leave any answer in its
// result. parse narrows the text to bytes for old versions and toUtf8 widens each scanned string
// back, so both have to go by the same codePage flag. loadVars gathers a request's target, method,
// body and headers in one QueuedUrlAction and hands it to the queue; no loading happens here.
constexpr uint8_t kLoadVarsKind = 25;

// Scanner text of the version's encoding back to the layer's UTF-8.
std::string toUtf8(const char* text, bool codePage) {
  // A null string from the scanner reaches the script as empty text, not as null.
  if (!text) return {};
  if (!codePage) return text;
  // The converted units belong to this function: they are copied into the result first and freed
  // afterwards. A null conversion gives empty text.
  char16_t* units = codePageBytesToUnits(reinterpret_cast<const uint8_t*>(text), 0, int32_t(std::strlen(text)));
  std::string out = legacyUtf8Of(units ? std::u16string(units) : std::u16string());
  runtimeFree(units);
  return out;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  // Both strings must end together: "GETS" against "GET" stops at i = 3 with one character left
  // over, so it is no match.
  return i == a.size() && !b[i];
}

// After any leading spaces, "asfunction:" in any case.
bool startsWithAsfunction(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && url[i] == ' ') ++i;
  // Cutting to 11 characters, the length of "asfunction:", turns the equality test into a prefix
  // test, so "  ASFunction:go" matches. For a URL of spaces alone, i equals the size and substr
  // gives an empty string.
  return equalsIgnoringCase(url.substr(i, 11), "asfunction:");
}

LegacyHeaderTextBuilder gHeaderTextBuilder = nullptr;

// The header text of a POST: its content type's line, then the pairs of
// `this`."_customHeaders" (an array of names and values) the networking
// layer's rules let through. Without that layer only the type goes.
std::string requestHeaderText(LegacyRuntime& rt, LegacyObject* self, const std::string& contentType) {
  std::vector<std::pair<std::string, std::string>> pairs;
  LegacyValue list = kLegacyUndefined;
  LegacyObject* array = self && rt.getMemberByCString(self, "_customHeaders", &list) ? rt.objectOfValue(list) : nullptr;
  if (array && array->kind() == LegacyKind::kArray) {
    const int32_t length = array->getLength();
    // Entries go in twos, and an odd last name is dropped: a length of 5 gives the pairs (0,1) and
    // (2,3), and entry 4 is ignored.
    for (int32_t i = 0; i + 1 < length; i += 2) {
      LegacyValue name = kLegacyUndefined, value = kLegacyUndefined;
      array->getElement(i, &name);
      array->getElement(i + 1, &value);
      pairs.emplace_back(rt.toText(name), rt.toText(value));
    }
  }
  if (gHeaderTextBuilder) return gHeaderTextBuilder(contentType, pairs);
  return contentType;
}

}  // namespace

void parse(LegacyNativeCall* call) {
  // Any other argument count returns with the result untouched, as does a second argument that is
  // no object.
  if (call->argc != 3) return;
  LegacyRuntime& rt = *call->runtime;
  LegacyObject* out = rt.objectOfValue(call->args[1]);
  if (!out) return;
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  LegacyRuntime::ContextScope scope(rt, self ? self->securityContext() : rt.currentContext());
  LegacyRuntime::EntryScope entry(rt);
  LegacyObjectRef keep(out);
  const bool ignoreWhite = rt.toBoolean(call->args[2]);
  const int32_t version = legacyCallSwfVersion(call);
  Player* player = rt.player();
  const bool useCodePage = player && player->useCodePage();
  // Code-page text below SWF 6: each character one byte.
  const bool codePage = version < 6;
  std::string text = rt.toText(call->args[0]);
  if (codePage) {
    const std::u16string units = legacyUtf16Of(text);
    text.clear();
    // U+00E9 becomes the single byte E9, while U+20AC doesn't fit in a byte and becomes "?".
    for (char16_t u : units) text.push_back(u < 256 ? char(u) : '?');
  }
  XmlTagScanner scanner;
  // The scanner is told not to copy, so text must stay alive and unchanged until the loop below
  // has ended.
  scanner.setText(text.c_str(), version, useCodePage, XmlTagScanner::CopyText::No, ignoreWhite);
  XmlTag tag;
  int status = 0;
  for (int32_t i = 0;; ++i) {
    status = scanner.nextTag(&tag);
    // Records stored before an error stay in the output object, so a caller has to look at the
    // result to tell a complete list from a partial one.
    if (status != kXmlOk) break;
    LegacyObject* record = rt.newObject();
    // Nothing else refers to the new record until it is stored in the output, so this reference
    // covers the allocations in between. The attribute object is held for the same reason.
    LegacyObjectRef hold(record);
    record->setMemberByCString("type", legacyIntegerWord(tag.kind));
    record->setMemberByCString("value", rt.string(toUtf8(tag.text, codePage)));
    record->setMemberByCString("empty", legacyBooleanWord(tag.selfClosing != 0));
    LegacyObject* attrs = rt.newObject();
    LegacyObjectRef holdAttrs(attrs);
    // The list is newest first: document order is its reverse.
    std::vector<const XmlAttribute*> list;
    for (const XmlAttribute* a = tag.attributes; a; a = a->next) list.push_back(a);
    // With a name given twice, as in x="1" x="2", the later value is set last and stays.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      attrs->setMember(rt.name(toUtf8((*it)->name, codePage)), rt.string(toUtf8((*it)->value, codePage)));
    }
    record->setMemberByCString("attrs", rt.fromObject(attrs));
    out->setMember(rt.name(std::to_string(i)), rt.fromObject(record));
  }
  call->result = rt.integer(status == kXmlEnd ? 0 : status);
}

void loadVars(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->argc >= 1) rt.objectToStringInPlace(&call->args[0]);
  if (call->index == 3) {
    LegacyObject* self = rt.objectOfValue(call->thisValue);
    if (!self || !(self->isBareObject() || self->kind() == kLoadVarsKind) || call->argc < 1) return;
    const std::string text = rt.toText(call->args[0]);
    const int32_t version = legacyCallSwfVersion(call);
    Player* player = rt.player();
    const bool useCodePage = player && player->useCodePage();
    if (player) {
      player->decodeUrlVariables(self, text, useCodePage, version, false, false, false);
      return;
    }
    UrlVariableRules rules;
    rules.useCodepage = useCodePage;
    rules.version = version;
    for (const auto& [name, value] : decodeUrlVariableText(text, rules)) {
      self->setMemberByCString(name.c_str(), rt.string(value));
    }
    return;
  }
  if (call->index > 2) return;
  call->result = kLegacyFalse;
  // Only a send has its second argument made text; for index 2 it is the object that receives the
  // answer and must remain one.
  if (call->index == 1 && call->argc >= 2) rt.objectToStringInPlace(&call->args[1]);
  if (call->argc >= 3) rt.objectToStringInPlace(&call->args[2]);
  Player* player = rt.player();
  if (call->argc < 1 || !player) return;
  const std::string url = rt.toText(call->args[0]);
  if (startsWithAsfunction(url)) return;
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  LegacyObject* target = nullptr;
  if (call->index == 0) target = self;
  // Index 1 leaves the target null because its answer goes to a window, not to an object.
  if (call->index == 2) {
    target = call->argc >= 2 ? rt.objectOfValue(call->args[1]) : nullptr;
    if (!target) return;
  }
  auto action = std::make_unique<QueuedUrlAction>();
  action->url = url;
  action->method = kUrlActionGet;
  action->context = rt.currentContext();
  if (call->index == 1) {
    // A send whose answer opens in a window; without one it opens where
    // the player's page loads go by default.
    const LegacyValue window = call->argc >= 2 ? legacyHeld(call->args[1]) : kLegacyUndefined;
    if (window != kLegacyUndefined && window != kLegacyNull) action->window = rt.toText(window);
  }
  if (call->index >= 1) {
    // A missing third argument, or any text other than "GET", means POST.
    const bool get = call->argc >= 3 && equalsIgnoringCase(rt.toText(call->args[2]), "GET");
    const std::string variables = rt.toText(call->thisValue);
    if (get) {
      action->url += "?" + variables;
    } else {
      action->method = kUrlActionPost;
      action->postData.assign(variables.begin(), variables.end());
      std::string contentType = "application/x-www-form-urlencoded";
      LegacyValue v = kLegacyUndefined;
      // Only a string replaces the default type; a number or undefined in contentType is ignored.
      if (self && rt.getMemberByCString(self, "contentType", &v) && legacyStringOf(v)) contentType = rt.toText(v);
      action->headerText = requestHeaderText(rt, self, contentType);
    }
  }
  if (target) {
    // The load target's state before the load starts.
    const uint32_t hidden = LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete;
    target->setMemberByCString("loaded", kLegacyFalse, hidden);
    target->setMemberByCString("_bytesLoaded", legacyIntegerWord(0), hidden);
    target->setMemberByCString("_bytesTotal", kLegacyUndefined, hidden);
    // The action gets a weak handle, so a queued load doesn't by itself keep the target alive.
    action->loadObject = target->weakHandle();
  }
  call->result = legacyBooleanWord(queueUrlActionAfterChecks(*player, std::move(action)));
}

}  // namespace lxmlparse

void legacyXmlParseDispatcher(LegacyNativeCall* call) { lxmlparse::parse(call); }
void legacyLoadVarsDispatcher(LegacyNativeCall* call) { lxmlparse::loadVars(call); }

// Passing null goes back to sending the content type alone.
void setLegacyHeaderTextBuilder(LegacyHeaderTextBuilder builder) { lxmlparse::gHeaderTextBuilder = builder; }

void ensureLegacyXmlParseNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerLegacyNativeDispatcher(kLegacyXmlParseClassId, &legacyXmlParseDispatcher);
    registerLegacyNativeDispatcher(kLegacyLoadVarsClassId, &legacyLoadVarsDispatcher);
  });
}

}  // namespace qz::legacy
