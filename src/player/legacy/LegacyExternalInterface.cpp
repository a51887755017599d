// The AS1/AS2 external interface: the callback registry of one layer, the
// calls into a host page (none on this device) and the text operations.
#include "player/legacy/LegacyExternalInterface.h"

#include <algorithm>
#include <mutex>

#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "security/SecurityContext.h"

namespace qz::legacy {

// Keeps the script functions that one layer offers by name to a host page, and runs them on
// request. Each record keeps its function retained and rooted from addCallback until release,
// whether it is in active_ or has moved to retired_. A name belongs either to active_ or to
// otherLayer_, and both addCallback and takenByOtherLayer move it between the two. The dispatcher
// maps method indices to this registry, to the page calls, which yield no value here, and to the
// XML and quoting helpers. The script text below writes page values as XML.
const char kLegacyExternalPageGlue[] =
    "function __pryle__arrayToXML(obj) {\n"
    "\tvar s = \"<array>\";\n"
    "\tfor (var i=0; i<obj.length; i++) {\n"
    "\t\ts += \"<property id=\\\"\" + i + \"\\\">\" + __pryle__toXML(obj[i]) + \"</property>\";\n"
    "\t}\n"
    "\treturn s+\"</array>\";\n"
    "}\n"
    "function __pryle__argumentsToXML(obj,index) {\n"
    "\tvar s = \"<arguments>\";\n"
    "\tfor (var i=index; i<obj.length; i++) {\n"
    "\t\ts += __pryle__toXML(obj[i]);\n"
    "\t}\n"
    "\treturn s+\"</arguments>\";\n"
    "}\n"
    "function __pryle__objectToXML(obj) {\n"
    "\tvar s = \"<object>\";\n"
    "\tfor (var prop in obj) {\n"
    "\t\ts += \"<property id=\\\"\" + prop + \"\\\">\" + __pryle__toXML(obj[prop]) + \"</property>\";\n"
    "\t}\n"
    "\treturn s+\"</object>\";\n"
    "}\n"
    "function __pryle__escapeXML(s) {\n"
    "\treturn s.replace(/&/g, \"&amp;\").replace(/</g, \"&lt;\").replace(/>/g, \"&gt;\").replace(/\"/g, \"&quot;\")"
    ".replace(/'/g, \"&apos;\");\n"
    "}\n"
    "function __pryle__toXML(value) {\n"
    "\tvar type = typeof(value);\n"
    "\tif (type == \"string\") {\n"
    "\t\treturn \"<string>\" + __pryle__escapeXML(value) + \"</string>\";\n"
    "\t} else if (type == \"undefined\") {\n"
    "\t\treturn \"<undefined/>\";\n"
    "\t} else if (type == \"number\") {\n"
    "\t\treturn \"<number>\" + value + \"</number>\";\n"
    "\t} else if (value == null) {\n"
    "\t\treturn \"<null/>\";\n"
    "\t} else if (type == \"boolean\") {\n"
    "\t\treturn value ? \"<true/>\" : \"<false/>\";\n"
    "\t} else if (value instanceof Date) {\n"
    "\t\treturn \"<date>\" + value.getTime() + \"</date>\";\n"
    "\t} else if (value instanceof Array) {\n"
    "\t\treturn __pryle__arrayToXML(value);\n"
    "\t} else if (type == \"object\") {\n"
    "\t\treturn __pryle__objectToXML(value);\n"
    "\t} else {\n"
    "\t\treturn \"<null/>\";\n"
    "\t}\n"
    "}\n";

// --- The registry ------------------------------------------------------------------------

LegacyExternalCallbacks::~LegacyExternalCallbacks() {
  // Replaced records are still in retired_, so both lists have to be unrooted before the runtime
  // loses this registry.
  for (auto* list : {&active_, &retired_}) {
    for (auto& r : *list) release(r);
  }
}

// Undoes what addCallback did. The root is the address of a field inside the record, so it must be
// removed before the record is freed; moving the owning pointer between lists leaves that address
// valid. An empty pointer is accepted.
void LegacyExternalCallbacks::release(std::unique_ptr<Record>& record) {
  if (!record) return;
  rt_.removeRoot(&record->function);
  LegacyRuntime::releaseValue(record->function);
  record.reset();
}

bool LegacyExternalCallbacks::permitted(SecurityContext* context) {
  // An installed hook decides alone. Without one the player is asked, and without a player the
  // answer is no.
  if (mayScriptPage) return mayScriptPage(context);
  Player* player = rt_.player();
  return player && player->mayScriptHost(context, true);
}

void LegacyExternalCallbacks::injectGlue(SecurityContext* context) {
  if (glueInjected_) return;
  (void)evaluateInPage(context, kLegacyExternalPageGlue);
  // Set whatever the evaluation answered, so the script is offered at most once per registry.
  glueInjected_ = true;
}

// An empty result means no value, which the dispatcher hands to script as null.
std::optional<std::string> LegacyExternalCallbacks::evaluateInPage(SecurityContext* context, const std::string& script) {
  if (script.empty() || !permitted(context)) return std::nullopt;
  // No host page evaluates script on this device.
  return std::nullopt;
}

std::optional<std::string> LegacyExternalCallbacks::callOut(SecurityContext* context, const std::string& request) {
  if (request.empty() || !permitted(context)) return std::nullopt;
  return std::nullopt;
}

namespace {

// Two equal contexts pass, including two nulls; a null against a real context does not. Otherwise
// the newcomer must have access to the holder, not the other way round.
bool mayReplace(SecurityContext* mine, SecurityContext* theirs) {
  return mine == theirs || (mine && theirs && mine->canAccess(theirs));
}

}  // namespace

bool LegacyExternalCallbacks::addCallback(std::unique_ptr<Record> record) {
  auto same = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r->name == record->name; });
  // Retained and rooted before the checks, so that each refusal below can simply call release.
  LegacyRuntime::retainValue(record->function);
  rt_.addRoot(&record->function);
  auto other = otherLayer_.find(record->name);
  // With no record of that name here, the name may belong to the other layer, whose context then
  // has to allow the takeover.
  if (same == active_.end() && other != otherLayer_.end() && !mayReplace(record->context, other->second)) {
    release(record);
    return false;
  }
  if (other != otherLayer_.end()) otherLayer_.erase(other);
  if (same != active_.end()) {
    if (!mayReplace(record->context, (*same)->context)) {
      release(record);
      return false;
    }
    // Retired, not released: a callback may register its own name anew while invoke is running it,
    // and invoke holds no reference of its own to the function.
    retired_.push_back(std::move(*same));
    *same = std::move(record);
  } else {
    // Newest first.
    active_.insert(active_.begin(), std::move(record));
  }
  // The platform would learn the name here; there is no page to tell.
  return true;
}

// Looks in this layer first, then among the names the other layer has taken; null when neither
// knows the name.
SecurityContext* LegacyExternalCallbacks::ownerOf(const std::string& name) const {
  for (const auto& r : active_) {
    if (r->name == name) return r->context;
  }
  auto other = otherLayer_.find(name);
  return other != otherLayer_.end() ? other->second : nullptr;
}

void LegacyExternalCallbacks::takenByOtherLayer(const std::string& name, SecurityContext* context) {
  auto same = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r->name == name; });
  if (same != active_.end()) {
    // Kept in retired_ for the same reason as in addCallback, since the function may be running.
    retired_.push_back(std::move(*same));
    active_.erase(same);
  }
  otherLayer_[name] = context;
}

void LegacyExternalCallbacks::removeMovieCallbacks(void* movie) {
  for (auto& r : active_) {
    // release leaves an empty pointer in the list, which keeps the loop's iterators valid. The
    // empty entries must go right after, because the name searches dereference each record.
    if (r && r->movie == movie) release(r);
  }
  std::erase_if(active_, [](const auto& r) { return !r; });
}

std::optional<std::string> LegacyExternalCallbacks::invoke(const std::string& name, const std::string& request) {
  auto found = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r->name == name; });
  if (found == active_.end()) return std::nullopt;
  // Copied out before the call, as the script may add callbacks and so change active_, which would
  // leave the iterator invalid.
  const LegacyValue function = (*found)->function;
  // The function runs under the context that registered it, not under that of whoever asks.
  LegacyRuntime::ContextScope scope(rt_, (*found)->context);
  LegacyValue argument = rt_.string(request);
  // The argument lives only in this local, so it is rooted for as long as script may run.
  rt_.addRoot(&argument);
  // The whole request is passed as a single string; it is not parsed into arguments here.
  const LegacyValue result = rt_.callFunction(function, kLegacyUndefined, &argument, 1);
  rt_.removeRoot(&argument);
  rt_.requestActionFlush();
  return rt_.toText(result);
}

LegacyExternalCallbacks& LegacyRuntime::externalCallbacks() {
  if (!externalCallbacks_) externalCallbacks_.reset(new LegacyExternalCallbacks(*this));
  return *externalCallbacks_;
}

// Defined where the class is complete, which delete needs in order to run the destructor.
void LegacyRuntime::ExternalCallbacksDeleter::operator()(LegacyExternalCallbacks* c) const { delete c; }

// --- Text operations -----------------------------------------------------------------------

std::string legacyEscapeXmlBytes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 10);
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Goes over the text once and does not read its own output again: "&amp;lt;" becomes "&lt;", not
// "<". Entities outside the table, such as numeric ones, stay as they are.
std::string legacyUnescapeXmlBytes(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'},
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        const size_t n = std::char_traits<char>::length(entity);
        if (text.compare(i, n, entity) == 0) {
          out += c;
          i += n;
          matched = true;
          break;
        }
      }
    }
    // A byte that starts no known entity is copied, a lone ampersand included.
    if (!matched) out += text[i++];
  }
  return out;
}

// Escapes the text for the inside of a double-quoted script string. The surrounding quotes are not
// added, so the caller has to supply them.
std::string legacyQuoteForPage(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      // Escaped too: a backslash left as it is would escape the quote that
      // ends the literal, so the text could leave the string in the page.
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out;
}

// --- The dispatcher ----------------------------------------------------------------------

namespace lexternal {

void dispatch(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  const uint64_t index = call->index;
  // Objects are replaced by their string form in the argument itself, so the cases below read text
  // from it. Only the methods that take text as their first argument do this.
  if (index >= 2 && index <= 7 && call->argc >= 1) rt.objectToStringInPlace(&call->args[0]);
  LegacyExternalCallbacks& callbacks = rt.externalCallbacks();
  SecurityContext* context = rt.currentContext();
  const int32_t version = legacyCallSwfVersion(call);
  auto text = [&](const std::optional<std::string>& t) { return t ? rt.string(*t) : kLegacyNull; };
  switch (index) {
    case 0:
      callbacks.injectGlue(context);
      return;
    case 1:
      call->result = kLegacyNull;
      return;
    case 2: {
      // The answer stays false on each early return: no permission, too few arguments, a second
      // argument that is no object, or an empty name.
      call->result = kLegacyFalse;
      if (!callbacks.permitted(context) || call->argc < 2 || !legacyObjectOf(call->args[1])) return;
      const std::string name = rt.toText(call->args[0]);
      if (name.empty()) return;
      auto record = std::make_unique<LegacyExternalCallbacks::Record>();
      record->name = name;
      record->context = context;
      record->function = legacyHeld(call->args[1]);
      // Lets removeMovieCallbacks find the records of a movie.
      record->movie = call->callingMovie;
      call->result = legacyBooleanWord(callbacks.addCallback(std::move(record)));
      return;
    }
    case 3:
    case 4: {
      const std::string t = call->argc >= 1 ? rt.toText(call->args[0]) : std::string();
      call->result = text(index == 3 ? callbacks.evaluateInPage(context, t) : callbacks.callOut(context, t));
      return;
    }
    case 5:
    case 6:
    case 7: {
      // Content before version 9 gets null where newer content gets an empty string, both for a
      // missing argument here and for an empty result below.
      if (call->argc < 1) {
        call->result = version >= 9 ? rt.string(std::string()) : kLegacyNull;
        return;
      }
      const std::string in = rt.toText(call->args[0]);
      const std::string out = index == 5 ? legacyEscapeXmlBytes(in) : index == 6 ? legacyUnescapeXmlBytes(in)
                                                                                : legacyQuoteForPage(in);
      call->result = out.empty() && version < 9 ? kLegacyNull : rt.string(out);
      return;
    }
    case 8:
      // No page embeds the player on this device.
      call->result = kLegacyFalse;
      return;
    case 100:
      call->result = kLegacyFalse;
      return;
    default:
      return;
  }
}

}  // namespace lexternal

void legacyExternalInterfaceDispatcher(LegacyNativeCall* call) { lexternal::dispatch(call); }

void ensureLegacyExternalInterfaceNatives() {
  static std::once_flag once;
  // Registration happens once per process, however many runtimes ask for it.
  std::call_once(once, [] {
    registerLegacyNativeDispatcher(kLegacyExternalInterfaceClassId, &legacyExternalInterfaceDispatcher);
  });
}

}  // namespace qz::legacy
