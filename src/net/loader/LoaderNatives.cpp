// The compiled methods and natives of loader.as (LoaderInfo, Loader) and
// url_request.as (URLRequest).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "net/loader/ApplicationDomainClasses.h"
#include "net/loader/LoadedMovie.h"
#include "net/loader/LoaderClasses.h"
#include "net/loader/UrlVariablesCodec.h"
#include "apilib/ApplicationDomain.h"
#include "apilib/DisplayObject.h"
#include "apilib/IFilePromise.h"
#include "apilib/DisplayObjectContainer.h"
#include "apilib/ErrorEvent.h"
#include "apilib/JPEGLoaderContext.h"
#include "apilib/Loader.h"
#include "apilib/LoaderContext.h"
#include "apilib/LoaderInfo.h"
#include "apilib/URLRequest.h"
#include "apilib/URLRequestDefaults.h"
#include "apilib/URLRequestHeader.h"
#include "apilib/UncaughtErrorEvents.h"
#include "apilib/loader_script.h"
#include "apilib/url_request_script.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/events/EventMethods.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"
#include "net/http/ScriptRequest.h"
#include "net/loader/RelativeUrl.h"
#include "net/loader/SandboxBridge.h"

namespace qz::abc_apilib {

using namespace as;

using loader::ApplicationDomainObject;
using loader::LoadedContentKind;
using loader::LoadedMovie;
using loader::LoaderInfoObject;
using loader::LoadState;

namespace {

String* latin1(MethodEnv* env, const char* t) { return env->core()->internLatin1Chars(t); }
String* text(MethodEnv* env, const std::string& t) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t.data()), int32_t(t.size()));
}

[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  playerTop(env)->throwPlayerError(cls, id, args);
}
// A number of the VM's table, by its name there.
[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, ErrorId id, std::initializer_list<String*> args = {}) {
  playerTop(env)->throwPlayerError(cls, id, args);
}

ClassClosure* apiClass(MethodEnv* env, int32_t index) { return playerTop(env)->apiClasses()->get(uint32_t(index)); }

ScriptObject* construct(ClassClosure* cls, std::initializer_list<ScriptValue> args) {
  ScriptValue argv[4] = {objectToValue(cls)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  ScriptValue made = cls->construct(argc, argv);
  return isObjectValue(made) && !isNullValue(made) ? valueObject(made) : nullptr;
}

SecurityContext* callerOf(MethodEnv* env) { return playerTop(env)->callerSecurityContext(); }

int32_t effectiveVersion(MethodEnv* env) {
  Player* p = PlayerVmCore::playerOf(env);
  return p ? p->effectiveSwfVersion() : 0;
}

MainStage* mainStage(MethodEnv* env) {
  Player* p = PlayerVmCore::playerOf(env);
  if (!p) return nullptr;
  for (PlayerStageHooks* hooks : p->stages())
    if (auto* stage = dynamic_cast<MainStage*>(hooks)) return stage;
  return nullptr;
}

// The movie of the code that calls, else the root movie: a loaded movie
// shares its script domain.
SwfContent* callerMovie(MethodEnv* env) {
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
  if (auto* movie = context ? dynamic_cast<SwfContent*>(context->movie()) : nullptr) return movie->movie();
  MainStage* stage = mainStage(env);
  return stage ? stage->rootTimeline() : nullptr;
}

LoaderInfoObject* infoOf(qz::DisplayObject* loader) { return Loader_::get__info(loader); }

bool isLoader(MethodEnv* env, ScriptObject* o) {
  ClassClosure* cls = apiClass(env, kClass_Loader);
  return o && o->traits() && cls && o->traits()->isSubtypeOf(cls->instanceTraits());
}

// ---- the load context ----

struct LoadChoices {
  bool checkPolicyFile = false;
  ApplicationDomainObject* applicationDomain = nullptr;
  ScriptValue securityDomain = kNullObjectValue;
  qz::DisplayObject* requestedContentParent = nullptr;
  ScriptObject* parameters = nullptr;
  double deblocking = 0;
  bool allowCodeImport = true;
  int32_t imageDecodingPolicy = 0;
};

bool isNullOrUndefined(ScriptValue v) { return isNullValue(v) || isUndefinedValue(v); }

// Copies the enumerable properties of `source` (when it is an object) onto `copy`.
void copyEnumerable(ScriptValue source, ScriptObject* copy) {
  if (!isObjectValue(source) || isNullValue(source)) return;
  ScriptObject* from = valueObject(source);
  for (int32_t i = from->nextNameIndex(0); i > 0; i = from->nextNameIndex(i)) copy->setByValue(from->nextName(i), from->nextValue(i));
}

// The arguments the compiled load hands its native, with the decoding policy mapped.
LoadChoices choicesOf(bool checkPolicyFile, ApplicationDomainObject* applicationDomain, ScriptValue securityDomain,
                      qz::DisplayObject* requestedContentParent, ScriptValue parameters, double deblocking,
                      bool allowCodeImport, String* imageDecodingPolicy, MethodEnv* env) {
  LoadChoices c;
  c.checkPolicyFile = checkPolicyFile;
  c.applicationDomain = applicationDomain;
  c.securityDomain = securityDomain;
  c.requestedContentParent = requestedContentParent;
  if (isObjectValue(parameters) && !isNullValue(parameters)) c.parameters = valueObject(parameters);
  c.deblocking = deblocking;
  c.allowCodeImport = allowCodeImport;
  // onDemand decodes an image when it is first drawn, onLoad before its
  // content is placed.
  static const PlayerToplevel::EnumName kPolicies[] = {{"onDemand", 0}, {"onLoad", 1}, {nullptr, 0}};
  if (imageDecodingPolicy)
    c.imageDecodingPolicy = playerTop(env)->checkEnumValue(kPolicies, "imageDecodingPolicy", imageDecodingPolicy);
  return c;
}

void checkParameters(LoaderInfoObject* info, ScriptObject* params, MethodEnv* env) {
  if (!params || effectiveVersion(env) <= 10) return;
  for (int32_t i = params->nextNameIndex(0); i > 0; i = params->nextNameIndex(i)) {
    if (!isStringValue(params->nextValue(i)))
      fail(env, BuiltinClass::IllegalOperationError, 2196, {latin1(env, "LoaderContext.parameters")});
  }
  info->setContextParameters(params);
}

void checkRequestedParent(const LoadChoices& c, MethodEnv* env) {
  if (effectiveVersion(env) > 10 && isLoader(env, c.requestedContentParent))
    fail(env, BuiltinClass::IllegalOperationError, 2194, {latin1(env, "LoaderContext.requestedContentParent")});
}

// The single-domain rule of this system: a SWF goes into the current domain.
void checkSingleDomain(ApplicationDomainObject* domain, MethodEnv* env) {
  if (effectiveVersion(env) < 19) return;
  auto* domains = static_cast<loader::ApplicationDomainClass*>(apiClass(env, kClass_ApplicationDomain));
  auto* current = ApplicationDomain_static_get_currentDomain(domains, env);
  if (!domain || !domain->sameDomainAs(current)) fail(env, BuiltinClass::IllegalOperationError, 3747);
}

// Adds `url` to the Loader class's list of loaded ".swf" URLs; whether it
// was there before.
bool noteSwfUrl(const std::string& url, MethodEnv* env) {
  AotBody cx(env);
  LoaderClass cls(apiClass(env, kClass_Loader));
  ArrayObject* list = cls._swfUrls();
  if (!list) {
    list = static_cast<ArrayObject*>(valueObject(cx.newArray()));
    cls._swfUrls(list);
  }
  bool seen = false;
  for (uint32_t i = 0, n = list->getLength(); i < n && !seen; ++i) {
    ScriptValue v = list->getByIndex(i);
    seen = isStringValue(v) && utf8String(valueString(v)) == url;
  }
  list->setByIndex(list->getLength(), stringToValue(text(env, url)));
  return seen;
}

// A new movie for the Loader's next load, kept by the stage's display list.
LoadedMovie* createMovie(LoaderInfoObject* info, const std::string& url, ApplicationDomainObject* domain,
                         MethodEnv* env) {
  MainStage* stage = mainStage(env);
  if (!stage) return nullptr;
  auto made = std::make_unique<LoadedMovie>(&stage->displayList(), info);
  LoadedMovie* movie = made.get();
  stage->displayList().keepMovie(std::move(made), DisplayList::Keeping::UntilUnreferenced);
  movie->setUrl(url.c_str());
  SwfContent* caller = callerMovie(env);
  if (caller) {
    if (auto* record = static_cast<ScriptDomainRecord*>(caller->exactDomainRecord())) movie->setDomainRecord(record);
  }
  if (domain && domain->domainEnvironment()) movie->scriptState().setDomainEnvironment(domain->domainEnvironment());
  info->setMovie(movie, caller);
  info->setPending(movie);
  return movie;
}

// What bytes (of loadBytes or a file promise) may bring, and the movie they
// go into: no security domain (2114), no policy check (2115), a domain
// (1507) of the caller's own origin (2112). Bytes run as content of the
// code that handed them over.
LoadedMovie* applyBytesContext(LoaderInfoObject* info, const LoadChoices& c, MethodEnv* env) {
  info->fromBytes = true;
  info->allowCodeImport = c.allowCodeImport;
  info->deblockingFilter = c.deblocking;
  if (!isNullOrUndefined(c.securityDomain))
    fail(env, BuiltinClass::IllegalOperationError, 2114, {latin1(env, "LoaderContext.securityDomain")});
  if (c.checkPolicyFile)
    fail(env, BuiltinClass::IllegalOperationError, 2115, {latin1(env, "LoaderContext.checkPolicyFile")});
  if (!c.applicationDomain) fail(env, BuiltinClass::ArgumentError, ErrorId::NullArgument, {latin1(env, "")});
  SecurityContext* caller = callerOf(env);
  if (SecurityContext* owner = c.applicationDomain->securityContext();
      owner && caller && owner->exactRecord() != caller->exactRecord())
    fail(env, BuiltinClass::SecurityError, 2112);
  info->setApplicationDomain(c.applicationDomain);
  const std::string url = caller ? caller->url() : std::string();
  info->setUrls(url, url);
  info->contentContext = caller;
  info->requester = caller;
  LoadedMovie* movie = createMovie(info, url, c.applicationDomain, env);
  if (movie) movie->setRequestUrl(url);
  return movie;
}

const char* contentTypeOf(uint32_t kind) {
  switch (LoadedContentKind(kind)) {
    case LoadedContentKind::Swf: return "application/x-drumbelix-pryle";
    case LoadedContentKind::Jpeg: return "image/jpeg";
    case LoadedContentKind::Png: return "image/png";
    case LoadedContentKind::Gif: return "image/gif";
    case LoadedContentKind::JpegXr: return "image/jpegxr";
    case LoadedContentKind::Ztf: return "image/ztf";
    default: return nullptr;
  }
}

void requireInit(LoaderInfoObject* self, MethodEnv* env) {
  if (!self->initialised()) fail(env, BuiltinClass::Error, 2099);
}

void requireSwf(LoaderInfoObject* self, MethodEnv* env) {
  requireInit(self, env);
  if (!self->isSwf()) fail(env, BuiltinClass::Error, 2098);
}

// The two sides of the relation: the Loader's context and its content's
// (for the root content, both the caller's).
struct Sides {
  SecurityContext* loaderSide = nullptr;
  SecurityContext* contentSide = nullptr;
};

Sides sidesOf(LoaderInfoObject* self, MethodEnv* env) {
  Sides s;
  if (qz::DisplayObject* loader = self->loader()) {
    s.loaderSide = loader->securityContext();
    if (qz::DisplayObject* content = self->content()) s.contentSide = content->securityContext();
  } else {
    s.loaderSide = s.contentSide = callerOf(env);
  }
  return s;
}

// "scheme://authority/" of a URL; "" for one without an authority.
std::string schemeAndAuthority(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return {};
  const size_t end = url.find_first_of("/?#", start + 3);
  if (end == start + 3) return {};
  return url.substr(0, end) + "/";
}

// The content opted into being scripted across domains: ActionScript 3
// content is scriptable by the rules of canAccess, and older content only
// once it has named who may (allowDomain, allowInsecureDomain).
bool hasScriptAccessFlag(const SecurityContext* content) {
  return content->isActionScript3() || !content->allowList().empty();
}

// The object unless the caller may not script `owner`'s content.
template <class T>
T* guarded(T* object, SecurityContext* owner, const char* what, MethodEnv* env) {
  SecurityContext* caller = callerOf(env);
  if (!caller || !owner || caller == owner || caller->canAccess(owner)) return object;
  playerTop(env)->throwSandboxViolation(what, caller, owner);
}

}  // namespace

// ---- LoaderInfo ----

// Hidden only from code that may not script the content, and only when the
// content answered from another domain than the one asked.
bool LoaderInfo_get_isURLInaccessible(LoaderInfoObject* self, MethodEnv* env) {
  SecurityContext* caller = callerOf(env);
  if (!self->movie() || !caller) return false;
  Sides s = sidesOf(self, env);
  if (!s.contentSide) return true;
  return caller != s.contentSide && caller->accessCode(s.contentSide) != kAccessAllowed &&
         self->redirectedAcrossDomains;
}

// public function LoaderInfo() { super(null); }
void LoaderInfo_ctor(LoaderInfo self, MethodEnv* env) { AotBody(env).constructSuper(self, kNullObjectValue); }

uint32_t LoaderInfo_get_bytesLoaded(LoaderInfoObject* self, MethodEnv*) {
  if (!self->movie()) return 0;
  return self->loader() ? self->bytesLoaded : uint32_t(std::max(self->movie()->dataLength(), 0));
}

uint32_t LoaderInfo_get_bytesTotal(LoaderInfoObject* self, MethodEnv*) {
  if (!self->movie()) return 0;
  return self->loader() ? self->bytesTotal : uint32_t(std::max(self->movie()->dataLength(), 0));
}

String* LoaderInfo_get_url(LoaderInfoObject* self, MethodEnv* env) {
  if (!self->movie() && !self->content()) return nullptr;
  // The content's URL is the one that answered; hidden, only where it lives.
  const std::string& url = self->contentUrl.empty() ? self->url() : self->contentUrl;
  if (LoaderInfo_get_isURLInaccessible(self, env)) return text(env, schemeAndAuthority(url));
  return text(env, url);
}

String* LoaderInfo_get_loaderURL(LoaderInfoObject* self, MethodEnv* env) { return text(env, self->loaderUrl()); }

ApplicationDomainObject* LoaderInfo_get_applicationDomain(LoaderInfoObject* self, MethodEnv* env) {
  ApplicationDomainObject* domain = self->applicationDomain();
  SecurityContext* caller = callerOf(env);
  if (!domain || !caller) return nullptr;
  SecurityContext* owner = domain->securityContext();
  if (!owner || caller == owner || caller->canAccess(owner)) return domain;
  fail(env, BuiltinClass::SecurityError, 2119, {text(env, caller->url()), text(env, owner->url())});
}

uint32_t LoaderInfo_get_swfVersion(LoaderInfoObject* self, MethodEnv* env) {
  requireSwf(self, env);
  return self->swfVersion();
}

uint32_t LoaderInfo_get_actionScriptVersion(LoaderInfoObject* self, MethodEnv* env) {
  requireSwf(self, env);
  return self->actionScriptVersion();
}

double LoaderInfo_get_frameRate(LoaderInfoObject* self, MethodEnv* env) {
  requireSwf(self, env);
  return self->frameRate();
}

int32_t LoaderInfo_get_width(LoaderInfoObject* self, MethodEnv* env) {
  requireInit(self, env);
  return int32_t(self->width());
}

int32_t LoaderInfo_get_height(LoaderInfoObject* self, MethodEnv* env) {
  requireInit(self, env);
  return int32_t(self->height());
}

String* LoaderInfo_get_contentType(LoaderInfoObject* self, MethodEnv* env) {
  const char* type = self->initialised() ? contentTypeOf(self->contentKind()) : nullptr;
  return type ? latin1(env, type) : nullptr;
}

events::EventDispatcherObject* LoaderInfo_get_sharedEvents(LoaderInfoObject* self, MethodEnv*) {
  return static_cast<events::EventDispatcherObject*>(self->sharedEvents());
}

// public function get parameters():Object {
//   var args:Object = _getArgs();
//   var copy:Object = {};
//   for (var name:String in args) copy[name] = args[name];
//   return copy;
// }
ScriptValue LoaderInfo_get_parameters(LoaderInfo self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue args = self._getArgs();
  ScriptValue copy = cx.newObject();
  copyEnumerable(args, valueObject(copy));
  return copy;
}

ScriptValue LoaderInfo__getArgs(LoaderInfoObject* self, MethodEnv* env) {
  if (ScriptObject* params = self->contextParameters(); params && effectiveVersion(env) > 10) return objectToValue(params);
  SwfContent* movie = self->movie();
  if (!movie || !self->isSwf()) return kUndefinedValue;
  if (!self->movieParameters()) {
    // A movie loaded from a URL gets its query's variables (from bytes: none);
    // "resourceModuleURLs" is kept only for SWF 8.
    AotBody cx(env);
    ScriptObject* params = valueObject(cx.newObject());
    if (!self->fromBytes) {
      const ObjectRuntimeServices* services = objectRuntimeServices();
      for (const auto& [name, value] : net::queryVariablesOfUrl(movie->url())) {
        if (name == "resourceModuleURLs" && movie->swfVersion() != 8) continue;
        services->setPublicProperty(params, text(env, name), stringToValue(text(env, value)));
      }
    }
    self->setMovieParameters(params);
  }
  return objectToValue(self->movieParameters());
}

bool LoaderInfo_get_sameDomain(LoaderInfoObject* self, MethodEnv* env) {
  requireInit(self, env);
  Sides s = sidesOf(self, env);
  return s.loaderSide && s.contentSide && s.loaderSide->exactRecord() == s.contentSide->exactRecord();
}

bool LoaderInfo_get_childAllowsParent(LoaderInfoObject* self, MethodEnv* env) {
  requireInit(self, env);
  Sides s = sidesOf(self, env);
  if (!s.contentSide || !hasScriptAccessFlag(s.contentSide)) return false;
  return s.loaderSide == s.contentSide || (s.loaderSide && s.loaderSide->accessCode(s.contentSide) == kAccessAllowed);
}

bool LoaderInfo_get_parentAllowsChild(LoaderInfoObject* self, MethodEnv* env) {
  requireInit(self, env);
  Sides s = sidesOf(self, env);
  if (!s.loaderSide || !s.contentSide || !hasScriptAccessFlag(s.contentSide)) return false;
  return s.loaderSide == s.contentSide || s.contentSide->canAccess(s.loaderSide);
}

qz::DisplayObject* LoaderInfo_get_loader(LoaderInfoObject* self, MethodEnv* env) {
  if (effectiveVersion(env) <= 9) requireInit(self, env);
  qz::DisplayObject* loader = self->loader();
  return loader ? guarded(loader, loader->securityContext(), "LoaderInfo.loader", env) : nullptr;
}

qz::DisplayObject* LoaderInfo_get_content(LoaderInfoObject* self, MethodEnv* env) {
  if (effectiveVersion(env) <= 9) requireInit(self, env);
  qz::DisplayObject* content = self->content();
  return content ? guarded(content, content->securityContext(), "LoaderInfo.content", env) : nullptr;
}

ByteArrayObject* LoaderInfo_get_bytes(LoaderInfoObject* self, MethodEnv* env) {
  AotFrame frame(env);
  SwfContent* movie = self->movie();
  if (!movie) return nullptr;
  if (self->loader() && self->policyVerdict != 1) {
    self->dispatchSecurityErrorEvent(2121, text(env, self->loaderUrl()), text(env, self->url()), latin1(env, ""));
    return nullptr;
  }
  auto* array = static_cast<ByteArrayObject*>(self->bytesCache());
  if (!array) {
    array = static_cast<ByteArrayObject*>(
        construct(env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray)), {}));
    self->setBytesCache(array);
  }
  // The uncompressed image; bytes script wrote survive while its length holds.
  int32_t length = movie->dataLength();
  const uint8_t* image = movie->reader().data();
  if (image && length >= 0 && array->core().length() != uint32_t(length)) {
    array->core().setLength(0);
    array->core().setPosition(0);
    array->core().write(image, uint32_t(length));
    array->core().setPosition(0);
  }
  return array;
}

// ---- sandbox bridges ----

namespace {

// The bridge as `caller` reads it: its own setter gets the object itself,
// anyone else a new proxy in its own domain on every read.
ScriptValue readBridge(ScriptObject* bridge, SecurityContext* owner, MethodEnv* env) {
  if (!bridge) return kNullObjectValue;
  SecurityContext* caller = callerOf(env);
  if (caller && caller == owner) return objectToValue(bridge);
  Toplevel* reader = caller && caller->exactRecord() ? caller->exactRecord()->toplevel() : nullptr;
  return objectToValue(loader::makeSandboxBridgeProxy(reader ? reader : env->toplevel(), bridge));
}

// null clears; anything that is not an object is refused (2004).
ScriptObject* bridgeValue(ScriptValue door, MethodEnv* env) {
  if (isNullValue(door)) return nullptr;
  if (!isObjectValue(door)) fail(env, BuiltinClass::ArgumentError, 2004);
  return valueObject(door);
}

[[noreturn]] void refuseBridge(const char* name, MethodEnv* env) {
  SecurityContext* caller = callerOf(env);
  fail(env, BuiltinClass::SecurityError, 3206, {text(env, caller ? caller->url() : std::string()), latin1(env, name)});
}

}  // namespace

ScriptValue LoaderInfo_get_parentSandboxBridge(LoaderInfoObject* self, MethodEnv* env) {
  return readBridge(self->parentBridge(), self->parentBridgeOwner, env);
}

// Only code that may script the Loader's own content sets the parent's bridge.
void LoaderInfo_set_parentSandboxBridge(LoaderInfoObject* self, ScriptValue door, MethodEnv* env) {
  SecurityContext* caller = callerOf(env);
  qz::DisplayObject* loader = self->loader();
  SecurityContext* loaderSide = loader ? loader->securityContext() : nullptr;
  if (!caller || !loaderSide || (caller != loaderSide && !caller->canAccess(loaderSide, ViolationReport::Yes)))
    refuseBridge("parentSandboxBridge", env);
  self->setParentBridge(bridgeValue(door, env), caller);
}

ScriptValue LoaderInfo_get_childSandboxBridge(LoaderInfoObject* self, MethodEnv* env) {
  return readBridge(self->childBridge(), self->childBridgeOwner, env);
}

// Only code that may script the loaded content sets the child's bridge.
void LoaderInfo_set_childSandboxBridge(LoaderInfoObject* self, ScriptValue door, MethodEnv* env) {
  SecurityContext* caller = callerOf(env);
  qz::DisplayObject* content = self->content();
  if (!content) {
    if (qz::DisplayObject* loader = self->loader())
      if (LoaderInfoObject* own = loader::loaderInfoOfLoader(loader)) content = own->content();
  }
  SecurityContext* contentSide = content ? content->securityContext() : nullptr;
  if (!caller || !contentSide || (caller != contentSide && !caller->canAccess(contentSide, ViolationReport::Yes)))
    refuseBridge("childSandboxBridge", env);
  self->setChildBridge(bridgeValue(door, env), caller);
}

// public function get uncaughtErrorEvents():UncaughtErrorEvents {
//   var events:UncaughtErrorEvents = _getUncaughtErrorEvents();
//   if (!events) { events = new UncaughtErrorEvents(); _setUncaughtErrorEvents(events); }
//   return events;
// }
UncaughtErrorEvents LoaderInfo_get_uncaughtErrorEvents(LoaderInfo self, MethodEnv* env) {
  AotBody cx(env);
  UncaughtErrorEvents events(self._getUncaughtErrorEvents());
  if (!events.raw()) {
    events = UncaughtErrorEvents::make(cx);
    self._setUncaughtErrorEvents(events);
  }
  return events;
}

events::EventDispatcherObject* LoaderInfo__getUncaughtErrorEvents(LoaderInfoObject* self, MethodEnv*) {
  return static_cast<events::EventDispatcherObject*>(self->uncaughtErrorEvents());
}

void LoaderInfo__setUncaughtErrorEvents(LoaderInfoObject* self, events::EventDispatcherObject* value, MethodEnv*) {
  self->setUncaughtErrorEvents(value);
}

// override public function dispatchEvent(event:Event):Boolean { Error.throwError(IllegalOperationError, 2118); }
bool LoaderInfo_dispatchEvent(LoaderInfo, Event, MethodEnv* env) {
  fail(env, BuiltinClass::IllegalOperationError, 2118);
}

LoaderInfoObject* LoaderInfo_static_getLoaderInfoByDefinition(loader::LoaderInfoClass*, ScriptValue object,
                                                              MethodEnv* env) {
  // Only a debugger's session may ask, and only for trusted local content.
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  if (!core || !core->debuggerEnabled()) return nullptr;
  if (!isObjectValue(object) || isNullValue(object))
    fail(env, BuiltinClass::ArgumentError, ErrorId::InvalidArgumentValue, {latin1(env, "object")});
  ScriptObject* o = valueObject(object);
  ClassClosure* displayClass = apiClass(env, kClass_DisplayObject);
  auto* display = displayClass && o->traits() && o->traits()->isSubtypeOf(displayClass->instanceTraits())
                      ? static_cast<qz::DisplayObject*>(o)
                      : nullptr;
  SecurityContext* caller = callerOf(env);
  if (!caller || caller->sandboxType() != int32_t(SandboxKind::LocalTrusted)) {
    SecurityContext* owner = display ? display->securityContext() : nullptr;
    fail(env, BuiltinClass::SecurityError, 2119,
         {text(env, caller ? caller->url() : std::string()), text(env, owner ? owner->url() : std::string())});
  }
  // A display object's content is its root's; any other object of the root
  // content's script domain belongs to the root content.
  if (display) return DisplayObject_get_loaderInfo(display, env);
  MainStage* stage = mainStage(env);
  qz::DisplayObject* root = stage ? qz::DisplayObject::ofNode(stage->rootNode()) : nullptr;
  if (!root || o->toplevel() != root->toplevel()) return nullptr;
  return DisplayObject_get_loaderInfo(root, env);
}

// ---- Loader ----

// public function Loader() { super(); _info = <its LoaderInfo>; }
void Loader_ctor(Loader self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  LoaderInfoObject* info = LoaderInfoObject::make(env->toplevel());
  info->setLoader(self);
  self._info(LoaderInfo(info));
}

// public function load(request:URLRequest, context:LoaderContext = null):void {
//   context = _buildLoaderContext(context);
//   if (context.imageDecodingPolicy == null) throw new ArgumentError();
//   var deblocking:Number = _getJPEGLoaderContextdeblockingfilter(context);
//   if (context.parameters != null) cloneParams(context);
//   _load(request, context.checkPolicyFile, context.applicationDomain, context.securityDomain,
//         context.requestedContentParent, context.parameters, deblocking, context.allowCodeImport,
//         context.imageDecodingPolicy);
// }
void Loader_load(Loader self, URLRequest request_, LoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  LoaderContext context = self._buildLoaderContext(context_);
  if (!context.imageDecodingPolicy()) cx.raise(cx.construct(cx.lex("ArgumentError"_name)));
  double deblocking = self._getJPEGLoaderContextdeblockingfilter(context.value());
  if (!isNullOrUndefined(context.parameters())) LoaderClass::of(cx).cloneParams(context);
  self._load(request_, context.checkPolicyFile(), context.applicationDomain(), context.securityDomain(),
             context.requestedContentParent(), context.parameters(), deblocking, context.allowCodeImport(),
             context.imageDecodingPolicy());
}

// public function loadBytes(bytes:ByteArray, context:LoaderContext = null):void {
//   context = _buildLoaderContext(context);
//   var deblocking:Number = _getJPEGLoaderContextdeblockingfilter(context);
//   if (context.parameters != null) cloneParams(context);
//   _loadBytes(bytes, context.checkPolicyFile, ... context.imageDecodingPolicy);
// }
void Loader_loadBytes(Loader self, ByteArrayObject* bytes_, LoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  LoaderContext context = self._buildLoaderContext(context_);
  double deblocking = self._getJPEGLoaderContextdeblockingfilter(context.value());
  if (!isNullOrUndefined(context.parameters())) LoaderClass::of(cx).cloneParams(context);
  self._loadBytes(bytes_, context.checkPolicyFile(), context.applicationDomain(), context.securityDomain(),
                  context.requestedContentParent(), context.parameters(), deblocking, context.allowCodeImport(),
                  context.imageDecodingPolicy());
}

// The promise a file-promise load reads from: when one is set, close and unload let go of it first.
//   if (_iED) {
//     if (closing && !_isPromiseLoading) throw new IOError(2029);
//     unregisterPromiseStreamListeners();
//     IFilePromise(_iED).close();
//   }
static void releasePromise(AotBody& cx, Loader self, bool closing) {
  if (!self._iED()) return;
  if (closing && !self._isPromiseLoading()) fail(cx.env(), BuiltinClass::IOError, 2029);
  self.unregisterPromiseStreamListeners();
  cx.call(self._iED(), "close"_name);
}

// public function close():void { <release the promise>; _isPromiseLoading = false; _close(); }
void Loader_close(Loader self, MethodEnv* env) {
  AotBody cx(env);
  releasePromise(cx, self, true);
  self._isPromiseLoading(false);
  self._close();
}

// public function unload():void { _isPromiseLoading = false; <release the promise>; _unload(false, false); }
void Loader_unload(Loader self, MethodEnv* env) {
  AotBody cx(env);
  self._isPromiseLoading(false);
  releasePromise(cx, self, false);
  self._unload(false, false);
}

// ---- file promises ----

namespace {

constexpr uint32_t kPromiseChunk = 200000;
constexpr int32_t kStreamError = 2032;

// The closure of this block's compiled method `index` bound to `self` (the
// environment in the instance's table whose method it is).
ScriptValue boundMethod(ScriptObject* self, int32_t index, MethodEnv* env) {
  DispatchTable* table = self->dispatchTable();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    if (info && info->pool() == env->method()->pool() && info->methodIndex() == index)
      return objectToValue(MethodClosureClass::newClosure(m, objectToValue(self)));
  }
  return kNullObjectValue;
}

// The promise's events and the Loader's listeners for them.
struct PromiseListener {
  PoolString type;
  int32_t method;
};
constexpr PromiseListener kPromiseListeners[] = {
    {"complete"_str, kMethod_Loader_onPromiseComplete},  {"progress"_str, kMethod_Loader_onPromiseProgress},
    {"socketData"_str, kMethod_Loader_onPromiseProgress}, {"close"_str, kMethod_Loader_onPromiseClose},
    {"ioError"_str, kMethod_Loader_onPromiseIOError},
};

}  // namespace

// public function loadFilePromise(promise:IFilePromise, context:LoaderContext = null):void {
//   context = _buildLoaderContext(context);
//   var deblocking:Number = _getJPEGLoaderContextdeblockingfilter(context);
//   if (promise == null) Error.throwError(ArgumentError, kNullPointerError, "promise");
//   if (context.parameters != null) cloneParams(context);
//   _loadFilePromiseStart(context.checkPolicyFile, context.applicationDomain, context.securityDomain,
//                         context.requestedContentParent, context.parameters, deblocking, context.allowCodeImport);
//   _ba = new ByteArray();
//   if (promise.isAsync) {
//     _iED = promise as IEventDispatcher;
//     _iED.addEventListener(Event.COMPLETE, onPromiseComplete);
//     _iED.addEventListener(ProgressEvent.PROGRESS, onPromiseProgress);
//     _iED.addEventListener(ProgressEvent.SOCKET_DATA, onPromiseProgress);
//     _iED.addEventListener(Event.CLOSE, onPromiseClose);
//     _iED.addEventListener(IOErrorEvent.IO_ERROR, onPromiseIOError);
//   }
//   _stream = promise.open();
//   if (_stream == null) {
//     unregisterPromiseStreamListeners();
//     _dispatchIOErrorEvent(kStreamError);
//   } else {
//     _isPromiseLoading = true;
//     if (!promise.isAsync) {
//       promiseReadBytes();
//       if (_isPromiseLoading) _promiseLoadCompleted();
//     }
//   }
// }
void Loader_loadFilePromise(Loader self, IFilePromise promise_, LoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  LoaderContext context = self._buildLoaderContext(context_);
  double deblocking = self._getJPEGLoaderContextdeblockingfilter(context.value());
  if (!promise_.raw()) fail(env, BuiltinClass::ArgumentError, ErrorId::NullParameter, {latin1(env, "promise")});
  if (!isNullOrUndefined(context.parameters())) LoaderClass::of(cx).cloneParams(context);
  self._loadFilePromiseStart(context.checkPolicyFile(), context.applicationDomain(), context.securityDomain(),
                             context.requestedContentParent(), context.parameters(), deblocking,
                             context.allowCodeImport());
  self._ba(static_cast<ByteArrayObject*>(valueObject(cx.construct(cx.lex("pryle.utils::ByteArray"_name)))));
  if (promise_.isAsync()) {
    // promise as IEventDispatcher
    ClassClosure* dispatcher = apiClass(env, kClass_IEventDispatcher);
    ScriptObject* p = promise_.raw();
    self._iED(IEventDispatcher(dispatcher && p->traits()->isSubtypeOf(dispatcher->instanceTraits()) ? p : nullptr));
    for (const PromiseListener& l : kPromiseListeners)
      cx.call(self._iED(), "addEventListener"_name, cx.str(l.type), boundMethod(self.raw(), l.method, env));
  }
  self._stream(promise_.open());
  if (!self._stream()) {
    self.unregisterPromiseStreamListeners();
    self._dispatchIOErrorEvent(kStreamError);
    return;
  }
  self._isPromiseLoading(true);
  if (!promise_.isAsync()) {
    self.promiseReadBytes();
    if (self._isPromiseLoading()) self._promiseLoadCompleted();
  }
}

// private function promiseReadBytes():void {
//   while (_stream.bytesAvailable > 200000 && _isPromiseLoading) {
//     _stream.readBytes(_ba, 0, 200000);
//     _promiseLoadProgress(_ba);
//   }
//   if (_isPromiseLoading) {
//     _stream.readBytes(_ba, 0, _stream.bytesAvailable);
//     _promiseLoadProgress(_ba);
//   }
// }
void Loader_promiseReadBytes(Loader self, MethodEnv* env) {
  AotBody cx(env);
  auto available = [&] { return uint32_t(valueToNumber(cx.get(self._stream(), "bytesAvailable"_name))); };
  while (available() > kPromiseChunk && self._isPromiseLoading()) {
    cx.call(self._stream(), "readBytes"_name, self._ba(), 0u, kPromiseChunk);
    self._promiseLoadProgress(self._ba());
  }
  if (self._isPromiseLoading()) {
    cx.call(self._stream(), "readBytes"_name, self._ba(), 0u, available());
    self._promiseLoadProgress(self._ba());
  }
}

// private function unregisterPromiseStreamListeners():void {
//   if (_iED) { <the five removeEventListener calls of loadFilePromise> }
// }
void Loader_unregisterPromiseStreamListeners(Loader self, MethodEnv* env) {
  AotBody cx(env);
  if (!self._iED()) return;
  for (const PromiseListener& l : kPromiseListeners)
    cx.call(self._iED(), "removeEventListener"_name, cx.str(l.type), boundMethod(self.raw(), l.method, env));
}

// private function onPromiseComplete(event:Event):void {
//   unregisterPromiseStreamListeners();
//   if (_isPromiseLoading) { promiseReadBytes(); _promiseLoadCompleted(); }
//   _isPromiseLoading = false;
// }
void Loader_onPromiseComplete(Loader self, Event, MethodEnv*) {
  self.unregisterPromiseStreamListeners();
  if (self._isPromiseLoading()) {
    self.promiseReadBytes();
    self._promiseLoadCompleted();
  }
  self._isPromiseLoading(false);
}

// private function onPromiseProgress(event:Event):void { promiseReadBytes(); }
void Loader_onPromiseProgress(Loader self, Event, MethodEnv*) { self.promiseReadBytes(); }

// private function onPromiseClose(event:Event):void {
//   unregisterPromiseStreamListeners(); _isPromiseLoading = false; _promiseLoadClose();
// }
void Loader_onPromiseClose(Loader self, Event, MethodEnv*) {
  self.unregisterPromiseStreamListeners();
  self._isPromiseLoading(false);
  self._promiseLoadClose();
}

// private function onPromiseIOError(event:IOErrorEvent):void {
//   unregisterPromiseStreamListeners(); _isPromiseLoading = false; _dispatchIOErrorEvent(event.errorID);
// }
void Loader_onPromiseIOError(Loader self, IOErrorEvent event_, MethodEnv*) {
  self.unregisterPromiseStreamListeners();
  self._isPromiseLoading(false);
  self._dispatchIOErrorEvent(event_.errorID());
}

void Loader__loadFilePromiseStart(qz::DisplayObject* self, bool checkPolicyFile_, ApplicationDomainObject* applicationDomain_,
                                  ScriptValue securityDomain_, qz::DisplayObject* requestedContentParent_,
                                  ScriptValue parameters_, double deblockingFilter_, bool allowCodeImport_,
                                  MethodEnv* env) {
  AotFrame frame(env);
  LoaderInfoObject* info = infoOf(self);
  LoadChoices c = choicesOf(checkPolicyFile_, applicationDomain_, securityDomain_, requestedContentParent_,
                            parameters_, deblockingFilter_, allowCodeImport_, nullptr, env);
  info->reset();
  checkParameters(info, c.parameters, env);
  info->bytesLoaded = info->bytesTotal = 0;
  info->removeContent(false);
  checkRequestedParent(c, env);
  info->dropPendingLoad();
  info->promiseLoading = false;
  LoadedMovie* movie = applyBytesContext(info, c, env);
  info->imageDecodingPolicy = c.imageDecodingPolicy;
  info->promiseLoading = true;
  info->policyVerdict = 1;
  info->setRequestedParent(effectiveVersion(env) > 10 ? c.requestedContentParent : nullptr);
  info->state = LoadState::Loading;
  if (movie) movie->streamOpened();
}

// The pieces go into the movie as a stream's would.
void Loader__promiseLoadProgress(qz::DisplayObject* self, ByteArrayObject* bytes_, MethodEnv* env) {
  AotFrame frame(env);
  if (!bytes_) fail(env, BuiltinClass::TypeError, ErrorId::NullParameter, {latin1(env, "bytes")});
  LoaderInfoObject* info = infoOf(self);
  if (!info->promiseLoading || bytes_->core().length() == 0) return;
  if (SecurityContext* caller = callerOf(env)) info->requester = caller;
  if (LoadedMovie* movie = info->pending()) movie->streamData(bytes_->core().bytes(), bytes_->core().length());
  bytes_->core().setLength(0);
  bytes_->core().setPosition(0);
}

// The promise's end, told by "complete" or "close": the bytes so far are the content.
void Loader__promiseLoadCompleted(qz::DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  LoaderInfoObject* info = infoOf(self);
  if (!info->promiseLoading) return;
  info->promiseLoading = false;
  if (LoadedMovie* movie = info->pending()) {
    info->bytesTotal = info->bytesLoaded;
    movie->streamEnded(true);
  }
}

void Loader__promiseLoadClose(qz::DisplayObject* self, MethodEnv* env) { Loader__promiseLoadCompleted(self, env); }

void Loader__dispatchIOErrorEvent(qz::DisplayObject* self, int32_t errorID_, MethodEnv* env) {
  AotFrame frame(env);
  LoaderInfoObject* info = infoOf(self);
  info->dispatchIOErrorEvent(latin1(env, "ioError"), false, false, errorID_, nullptr);
  info->promiseLoading = false;
}

// public function unloadAndStop(gc:Boolean = true):void { _unload(true, gc); }
void Loader_unloadAndStop(Loader self, bool gc_, MethodEnv*) { self._unload(true, gc_); }

// public function get uncaughtErrorEvents():UncaughtErrorEvents {
//   var events:UncaughtErrorEvents = _getUncaughtErrorEvents();
//   if (!events) { events = new UncaughtErrorEvents(); _setUncaughtErrorEvents(events); }
//   return events;
// }
UncaughtErrorEvents Loader_get_uncaughtErrorEvents(Loader self, MethodEnv* env) {
  AotBody cx(env);
  UncaughtErrorEvents events(self._getUncaughtErrorEvents());
  if (!events.raw()) {
    events = UncaughtErrorEvents::make(cx);
    self._setUncaughtErrorEvents(events);
  }
  return events;
}

// The Loader's only child is its content:
//   override public function addChild(child:DisplayObject):DisplayObject {
//     Error.throwError(IllegalOperationError, 2069);
//   }
// and the same for addChildAt, removeChild, removeChildAt and setChildIndex.
DisplayObject Loader_addChild(Loader, DisplayObject, MethodEnv* env) {
  fail(env, BuiltinClass::IllegalOperationError, 2069);
}
DisplayObject Loader_addChildAt(Loader, DisplayObject, int32_t, MethodEnv* env) {
  fail(env, BuiltinClass::IllegalOperationError, 2069);
}
DisplayObject Loader_removeChild(Loader, DisplayObject, MethodEnv* env) {
  fail(env, BuiltinClass::IllegalOperationError, 2069);
}
DisplayObject Loader_removeChildAt(Loader, int32_t, MethodEnv* env) {
  fail(env, BuiltinClass::IllegalOperationError, 2069);
}
void Loader_setChildIndex(Loader, DisplayObject, int32_t, MethodEnv* env) {
  fail(env, BuiltinClass::IllegalOperationError, 2069);
}

// private function _buildLoaderContext(context:LoaderContext):LoaderContext {
//   if (context == null) context = new LoaderContext();
//   if (context.applicationDomain == null)
//     context.applicationDomain = new ApplicationDomain(ApplicationDomain.currentDomain);
//   return context;
// }
LoaderContext Loader__buildLoaderContext(Loader, LoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  LoaderContext context = context_.raw() ? context_ : LoaderContext::make(cx);
  if (!context.applicationDomain().raw())
    context.applicationDomain(ApplicationDomain::make(cx, ApplicationDomain(ApplicationDomainClass::of(cx).currentDomain())));
  return context;
}

// private static function cloneParams(context:LoaderContext):void {
//   var copy:Object = {};
//   for (var name:String in context.parameters) copy[name] = context.parameters[name];
//   context.parameters = copy;
// }
void Loader_static_cloneParams(ClassClosure*, LoaderContext context_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue copy = cx.newObject();
  copyEnumerable(context_.parameters(), valueObject(copy));
  context_.parameters(copy);
}

double Loader__getJPEGLoaderContextdeblockingfilter(qz::DisplayObject*, ScriptValue context, MethodEnv* env) {
  SecurityContext* caller = callerOf(env);
  if ((caller ? caller->swfVersion() : effectiveVersion(env)) < 10) return 0;
  ScriptObject* o = isObjectValue(context) && !isNullValue(context) ? valueObject(context) : nullptr;
  ClassClosure* jpeg = apiClass(env, kClass_JPEGLoaderContext);
  if (!o || !jpeg || !o->traits()->isSubtypeOf(jpeg->instanceTraits())) return 0;
  double v = JPEGLoaderContext_::get_deblockingFilter(o);
  return v == v ? v : 0;
}

void Loader__load(qz::DisplayObject* self, ScriptObject* request, bool checkPolicyFile_,
                  ApplicationDomainObject* applicationDomain_, ScriptValue securityDomain_,
                  qz::DisplayObject* requestedContentParent_, ScriptValue parameters_, double deblockingFilter_,
                  bool allowCodeImport_, String* imageDecodingPolicy_, MethodEnv* env) {
  AotFrame frame(env);
  LoaderInfoObject* info = infoOf(self);
  LoadChoices c = choicesOf(checkPolicyFile_, applicationDomain_, securityDomain_, requestedContentParent_,
                            parameters_, deblockingFilter_, allowCodeImport_, imageDecodingPolicy_, env);
  // 1.
  if (!request) fail(env, BuiltinClass::TypeError, ErrorId::NullParameter, {latin1(env, "request")});
  if (URLRequest_::get__digest(request)) fail(env, BuiltinClass::IOError, 2042);
  // 4-5.
  checkRequestedParent(c, env);
  info->reset();
  checkParameters(info, c.parameters, env);
  info->removeContent(false);
  info->dropPendingLoad();
  // 6.
  SecurityContext* caller = callerOf(env);
  if (!caller) fail(env, BuiltinClass::SecurityError, 2000);
  Player* player = PlayerVmCore::playerOf(env);
  const std::string url = net::resolveRequestUrl(playerTop(env), request, caller);
  // 7.
  if (player) net::checkRequestNavigation(playerTop(env), player, url, caller, 2, "Loader.load");
  // 8-10.
  info->fromBytes = false;
  info->allowCodeImport = true;
  if (ApplicationDomainObject* domain = c.applicationDomain; domain && domain->securityContext() &&
                                                             domain->securityContext()->exactRecord() != caller->exactRecord())
    fail(env, BuiltinClass::SecurityError, 2112);
  info->importIntoRequesterDomain = false;
  if (!isNullOrUndefined(c.securityDomain)) {
    if (caller->sandboxType() != 0)
      fail(env, BuiltinClass::SecurityError, 2142, {text(env, caller->url()), text(env, url)});
    // Only the caller's own security domain may be asked for.
    PlayerDomainRecord* asked =
        player && isObjectValue(c.securityDomain)
            ? player->securityRegistry().recordOfSecurityDomainObject(valueObject(c.securityDomain))
            : nullptr;
    if (!asked || asked != caller->effectiveRecord())
      fail(env, BuiltinClass::SecurityError, 2113);
    info->allowCodeImport = c.allowCodeImport;
    info->importIntoRequesterDomain = true;
  }
  // 11. A ".swf" goes into the current domain, and the class remembers
  //     it: a movie that may not be loaded twice is refused its reload.
  std::string lower = url.size() >= 4 ? url.substr(url.size() - 4) : std::string();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  info->reloadOfSwf = false;
  if (lower == ".swf" && effectiveVersion(env) >= 19) {
    checkSingleDomain(c.applicationDomain, env);
    info->reloadOfSwf = noteSwfUrl(url, env);
  }
  // 15 (before the movie is made, so that a header error leaves nothing
  // behind): headers, method, body, options and credentials.
  net::ScriptStreamRequest prepared;
  if (player) {
    prepared = net::prepareStreamRequest(playerTop(env), player, request, url, caller);
  } else {
    prepared.stream.url = url;
  }
  // 12-14.
  info->setApplicationDomain(c.applicationDomain);
  info->setRequestedParent(effectiveVersion(env) > 10 ? c.requestedContentParent : nullptr);
  info->setUrls(url, caller->url());
  info->contentContext = nullptr;
  LoadedMovie* movie = createMovie(info, url, c.applicationDomain, env);
  if (!movie) fail(env, BuiltinClass::IOError, 2029);
  movie->setRequestUrl(url);
  // 15-16.
  info->httpStatus = -1;
  info->state = LoadState::Loading;
  info->bytesLoaded = info->bytesTotal = 0;
  info->deblockingFilter = c.deblocking;
  info->imageDecodingPolicy = c.imageDecodingPolicy;
  // 17. Whether the loading content may read what comes: decided before
  // the request with checkPolicyFile (its stream waits for the verdict),
  // else from what is known now. The verdict never stops the load.
  info->requester = caller;
  info->checkPolicyFile = c.checkPolicyFile;
  info->policyVerdict = 1;
  if (player) {
    info->policyVerdict =
        c.checkPolicyFile ? 0 : NetworkRequest::checkUrlAccessNow(&player->networkChecks(), caller, url.c_str());
  }
  // The URL stream layer feeds the movie; without one nothing can be
  // fetched and the load ends as a request that never opened.
  loader::LoaderUrlStreams* streams = loader::LoaderUrlStreams::current();
  if (!streams || !streams->open(movie, prepared)) movie->failAtNextFrame(2035);
}

void Loader__loadBytes(qz::DisplayObject* self, ByteArrayObject* bytes, bool checkPolicyFile_,
                       ApplicationDomainObject* applicationDomain_, ScriptValue securityDomain_,
                       qz::DisplayObject* requestedContentParent_, ScriptValue parameters_, double deblockingFilter_,
                       bool allowCodeImport_, String* imageDecodingPolicy_, MethodEnv* env) {
  AotFrame frame(env);
  LoaderInfoObject* info = infoOf(self);
  LoadChoices c = choicesOf(checkPolicyFile_, applicationDomain_, securityDomain_, requestedContentParent_,
                            parameters_, deblockingFilter_, allowCodeImport_, imageDecodingPolicy_, env);
  // 1.
  info->reset();
  checkParameters(info, c.parameters, env);
  info->bytesLoaded = info->bytesTotal = 0;
  // 2-4.
  if (!bytes) fail(env, BuiltinClass::TypeError, ErrorId::NullParameter, {latin1(env, "bytes")});
  if (bytes->core().isShareable()) fail(env, BuiltinClass::ArgumentError, ErrorId::SharedByteArrayRefused);
  info->removeContent(false);
  uint32_t length = bytes->core().length();
  if (length == 0) fail(env, BuiltinClass::ArgumentError, 2100);
  // 5.
  checkRequestedParent(c, env);
  info->dropPendingLoad();
  // 6. Only a SWF's bytes are held to the one domain.
  const uint8_t* data = bytes->core().bytes();
  bool swf = length > 3 && data[1] == 'W' && data[2] == 'S' && (data[0] == 'C' || data[0] == 'F' || data[0] == 'Z') &&
             data[3] != 0;
  if (swf) checkSingleDomain(c.applicationDomain, env);
  // 7. What bytes may bring.
  SecurityContext* caller = callerOf(env);
  LoadedMovie* movie = applyBytesContext(info, c, env);
  info->imageDecodingPolicy = c.imageDecodingPolicy;
  // 8.
  info->policyVerdict = 1;
  info->setRequestedParent(effectiveVersion(env) > 10 ? c.requestedContentParent : nullptr);
  // 9. The whole content at once: its length, its bytes, its end.
  info->bytesTotal = length;
  info->reportProgress();
  if (swf && !info->allowCodeImport) {
    info->dropPendingLoad();
    info->dispatchSecurityErrorEvent(3226);
    fail(env, BuiltinClass::SecurityError, 3226);
  }
  info->bytesLoaded = length;
  info->reportProgress();
  LoadedContentKind kind = movie ? movie->takeContent(data, length, std::max(effectiveVersion(env), 9), c.deblocking)
                                 : LoadedContentKind::Undecided;
  // Older script content while its loading is off: the event, and the error here.
  info->requester = caller;
  if (kind == LoadedContentKind::Swf && !movie->admitContent(LoadedMovie::Admission::FromBytes))
    fail(env, BuiltinClass::SecurityError, 2111);
  info->reportComplete();
  if (kind == LoadedContentKind::Undecided) return info->reportFailure(2124);
  movie->startAtNextFrame();
}

void Loader__close(qz::DisplayObject* self, MethodEnv* env) {
  LoaderInfoObject* info = infoOf(self);
  if (!info->pending()) fail(env, BuiltinClass::IOError, 2029);
  info->dropPendingLoad();
  info->state = LoadState::Idle;
}

void Loader__unload(qz::DisplayObject* self, bool stopExecution_, bool gc_, MethodEnv*) {
  LoaderInfoObject* info = infoOf(self);
  qz::DisplayObject* content = info->content();
  info->reset();
  info->removeContent(stopExecution_, gc_);
  info->state = LoadState::Idle;
  info->releaseDecode();
  info->setApplicationDomain(nullptr);
  info->dropQueuedWork(content);
  // A load still arriving goes on into its movie; a promise's does not.
  info->promiseLoading = false;
}

qz::DisplayObject* Loader_get_content(qz::DisplayObject* self, MethodEnv* env) {
  qz::DisplayObject* content = infoOf(self)->content();
  return content ? guarded(content, content->securityContext(), "Loader.content", env) : nullptr;
}

LoaderInfoObject* Loader_get_contentLoaderInfo(qz::DisplayObject* self, MethodEnv*) { return infoOf(self); }

events::EventDispatcherObject* Loader__getUncaughtErrorEvents(qz::DisplayObject* self, MethodEnv*) {
  return static_cast<events::EventDispatcherObject*>(infoOf(self)->loaderUncaughtErrorEvents());
}

void Loader__setUncaughtErrorEvents(qz::DisplayObject* self, events::EventDispatcherObject* value, MethodEnv*) {
  infoOf(self)->setLoaderUncaughtErrorEvents(value);
}

// ---- URLRequest ----

// public function URLRequest(url:String = null) {
//   super();
//   _url = url; _data = null; _method = URLRequestMethod.GET; _requestHeaders = [];
//   _applicationFeaturesAllowed = <the caller is application content>;
//   the options from URLRequestDefaults: _userAgent (else the default agent), _useCache, _cacheResponse,
//   _idleTimeout, _manageCookies, _followRedirects, _authenticate.
// }
void URLRequest_ctor(URLRequest self, String* url_, MethodEnv* env) {
  AotBody cx(env);
  self._url(url_);
  self._data(kNullObjectValue);
  self._method(cx.str("GET"_str));
  self._requestHeaders(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  self._applicationFeaturesAllowed(self._mayUseApplicationFeatures());
  URLRequestDefaultsClass defaults = URLRequestDefaultsClass::of(cx);
  String* agent = defaults._userAgent();
  self._userAgent(agent ? agent : defaults.initUA());
  self._useCache(defaults._useCache());
  self._cacheResponse(defaults._cacheResponse());
  self._idleTimeout(defaults._idleTimeout());
  self._manageCookies(defaults._manageCookies());
  self._followRedirects(defaults._followRedirects());
  self._authenticate(defaults._authenticate());
}

bool URLRequest__mayUseApplicationFeatures(ScriptObject*, MethodEnv* env) {
  SecurityContext* caller = callerOf(env);
  return caller && caller->isApplicationContent();
}

namespace {
// The options only application content may use: SecurityError 3205 for the rest.
void requireApplicationFeatures(URLRequest self, MethodEnv* env) {
  if (!self._applicationFeaturesAllowed()) fail(env, BuiltinClass::SecurityError, 3205);
}
}  // namespace

// public function get followRedirects():Boolean { <application features>; return _followRedirects; }
// (and the same for userAgent, manageCookies, useCache, cacheResponse, authenticate and idleTimeout)
bool URLRequest_get_followRedirects(URLRequest self, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  return self._followRedirects();
}
void URLRequest_set_followRedirects(URLRequest self, bool value_, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  self._followRedirects(value_);
}
String* URLRequest_get_userAgent(URLRequest self, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  return self._userAgent();
}
// Null stands for the default agent, made afresh.
void URLRequest_set_userAgent(URLRequest self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  requireApplicationFeatures(self, env);
  self._userAgent(value_ ? value_ : URLRequestDefaultsClass::of(cx).initUA());
}
bool URLRequest_get_manageCookies(URLRequest self, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  return self._manageCookies();
}
void URLRequest_set_manageCookies(URLRequest self, bool value_, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  self._manageCookies(value_);
}
bool URLRequest_get_useCache(URLRequest self, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  return self._useCache();
}
void URLRequest_set_useCache(URLRequest self, bool value_, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  self._useCache(value_);
}
bool URLRequest_get_cacheResponse(URLRequest self, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  return self._cacheResponse();
}
void URLRequest_set_cacheResponse(URLRequest self, bool value_, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  self._cacheResponse(value_);
}
bool URLRequest_get_authenticate(URLRequest self, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  return self._authenticate();
}
void URLRequest_set_authenticate(URLRequest self, bool value_, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  self._authenticate(value_);
}
double URLRequest_get_idleTimeout(URLRequest self, MethodEnv* env) {
  requireApplicationFeatures(self, env);
  return self._idleTimeout();
}
// public function set idleTimeout(value:Number):void {
//   if (value < 0) throw new RangeError(..., 2006);
//   <application features>; _idleTimeout = value;
// }
void URLRequest_set_idleTimeout(URLRequest self, double value_, MethodEnv* env) {
  if (value_ < 0) fail(env, BuiltinClass::RangeError, 2006);
  requireApplicationFeatures(self, env);
  self._idleTimeout(value_);
}

// public function get url():String { return _url; }  (and the other plain accessors alike)
String* URLRequest_get_url(URLRequest self, MethodEnv*) { return self._url(); }
void URLRequest_set_url(URLRequest self, String* value_, MethodEnv*) { self._url(value_); }
ScriptValue URLRequest_get_data(URLRequest self, MethodEnv*) { return self._data(); }
void URLRequest_set_data(URLRequest self, ScriptValue value_, MethodEnv*) { self._data(value_); }
String* URLRequest_get_contentType(URLRequest self, MethodEnv*) { return self._contentType(); }
void URLRequest_set_contentType(URLRequest self, String* value_, MethodEnv*) { self._contentType(value_); }
String* URLRequest_get_method(URLRequest self, MethodEnv*) { return self._method(); }

namespace {
// An HTTP method token: letters, digits and "!#$%&*+-.^_`|~".
bool isMethodToken(const std::string& m) {
  if (m.empty()) return false;
  for (unsigned char ch : m) {
    const bool ok = ch == 0x21 || (ch >= 0x23 && ch <= 0x26) || ch == 0x2A || ch == 0x2B || ch == 0x2D || ch == 0x2E ||
                    (ch >= 0x30 && ch <= 0x39) || (ch >= 0x41 && ch <= 0x5A) || (ch >= 0x5E && ch <= 0x7A);
    if (!ok) return false;
  }
  return true;
}
}  // namespace

// public function set method(value:String):void {
//   if (value != null && !/^(token char)+$/.test(value)) throw new ArgumentError(..., kInvalidParamError);
//   if (value == null) Error.throwError(TypeError, 2007, "method");
//   if (!_applicationFeaturesAllowed && value != "GET" && value != "get" && value != "POST" && value != "post")
//     Error.throwError(ArgumentError, 2008, "method");
//   _method = value;
// }
void URLRequest_set_method(URLRequest self, String* value_, MethodEnv* env) {
  std::string m = utf8String(value_);
  if (value_ && !isMethodToken(m)) fail(env, BuiltinClass::ArgumentError, 2004);
  if (!value_) fail(env, BuiltinClass::TypeError, ErrorId::NullParameter, {latin1(env, "method")});
  if (!self._applicationFeaturesAllowed() && m != "GET" && m != "get" && m != "POST" && m != "post")
    fail(env, BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted, {latin1(env, "method")});
  self._method(env->core()->internString(value_));
}

String* URLRequest_get_digest(URLRequest self, MethodEnv*) { return self._digest(); }

// 64 hexadecimal digits, kept upper-case; anything else is ArgumentError 2034.
void URLRequest_set_digest(URLRequest self, String* value_, MethodEnv* env) {
  if (!value_) {
    self._digest(nullptr);
    return;
  }
  std::string d = utf8String(value_);
  bool hex = d.size() == 64 && std::all_of(d.begin(), d.end(), [](unsigned char ch) { return std::isxdigit(ch); });
  if (!hex) fail(env, BuiltinClass::ArgumentError, 2034);
  std::transform(d.begin(), d.end(), d.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
  self._digest(text(env, d));
}

ArrayObject* URLRequest_get_requestHeaders(URLRequest self, MethodEnv*) { return self._requestHeaders(); }
namespace {
// "scheme://host[:port]" of a URL text, or "" when it has none.
std::string schemeAndHost(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

bool startsWithHttp(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && (url[i] == ' ' || url[i] == '\t')) ++i;
  std::string head = url.substr(i, 7);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  return head == "http://";
}
}  // namespace

// public function useRedirectedURL(sourceRequest:URLRequest, wholeURL:Boolean = false, pattern:* = null,
//                                  replace:Object = null):void {
//   if (_url == null) Error.throwError(TypeError, 2007, "url");
//   if (sourceRequest == null) { _redirectedUrl = null; return; }
//   if (!sourceRequest._responseUrl) Error.throwError(Error, 2037);
//   (the response URL's folder and this request's file, or its host with this request's path)
//   if (pattern != null && replace != null) text = text.replace(pattern, replace);
//   _redirectedUrl = text;
// }
void URLRequest_useRedirectedURL(URLRequest self, URLRequest sourceRequest_, bool wholeURL_, ScriptValue pattern_,
                                 ScriptValue replace_, MethodEnv* env) {
  AotBody cx(env);
  // 1.
  if (!self._url()) fail(env, BuiltinClass::TypeError, ErrorId::NullParameter, {latin1(env, "url")});
  if (!sourceRequest_.raw()) {
    self._redirectedUrl(nullptr);
    return;
  }
  // 2.
  String* responseText = sourceRequest_._responseUrl();
  if (!responseText || responseText->length() == 0) fail(env, BuiltinClass::Error, 2037);
  // 3.
  SecurityContext* caller = callerOf(env);
  const std::string base = caller ? caller->url() : std::string();
  const std::string response = net::resolveRelativeUrl(utf8String(responseText), base);
  const std::string own = net::resolveRelativeUrl(utf8String(self._url()), base);
  std::string result;
  if (wholeURL_) {
    // 4. The response's folder, then this request's last segment.
    const size_t query = response.find_first_of("?#");
    const size_t slash = response.rfind('/', query == std::string::npos ? std::string::npos : query);
    result = slash == std::string::npos ? response : response.substr(0, slash);
    const size_t ownSlash = own.rfind('/');
    result += ownSlash == std::string::npos ? own : own.substr(ownSlash);
  } else {
    // 5. The response's scheme and host (with this request's scheme when only one is http), then this path.
    std::string host = schemeAndHost(response);
    if (startsWithHttp(response) != startsWithHttp(own)) {
      const size_t at = host.find("://");
      host = (startsWithHttp(own) ? "http://" : "https://") + (at == std::string::npos ? host : host.substr(at + 3));
    }
    if (!host.empty() && host.back() == '/') host.pop_back();
    const UrlRecord ownRecord(own.c_str());
    result = host + (ownRecord.path.text() ? ownRecord.path.text() : "");
  }
  // 6.
  ScriptValue text = stringToValue(env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(result.data()),
                                                                    int32_t(result.size())));
  if (!isNullOrUndefined(pattern_) && !isNullOrUndefined(replace_)) text = cx.call(text, "replace"_name, pattern_, replace_);
  // 7.
  self._redirectedUrl(valueToString(env->core(), text));
}

// public function set requestHeaders(value:Array):void {
//   _requestHeaders = value == null ? null : value.filter(filterRequestHeaders);
// }
// private function filterRequestHeaders(item:*, index:int, array:Array):Boolean {
//   try {
//     if (item is URLRequestHeader && item.name.toLowerCase() == "user-agent") { userAgent = item.value; return false; }
//   } catch (e:Error) {}
//   return true;
// }
void URLRequest_set_requestHeaders(URLRequest self, ArrayObject* value_, MethodEnv* env) {
  AotBody cx(env);
  if (!value_) {
    self._requestHeaders(nullptr);
    return;
  }
  ScriptValue kept = cx.newArray();
  ClassClosure* headerClass = apiClass(env, kClass_URLRequestHeader);
  for (uint32_t i = 0, n = value_->getLength(); i < n; ++i) {
    ScriptValue item = value_->getByIndex(i);
    bool keep = true;
    if (headerClass && headerClass->isType(item) && !isNullValue(item)) {
      std::string name = utf8String(URLRequestHeader_::get_name(valueObject(item)));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
      // Only content that may set the agent takes it from a header; the rest keep the header.
      if (name == "user-agent" && self._applicationFeaturesAllowed()) {
        String* agent = URLRequestHeader_::get_value(valueObject(item));
        self._userAgent(agent ? agent : URLRequestDefaultsClass::of(cx).initUA());
        keep = false;
      }
    }
    if (keep) cx.call(kept, "push"_name, item);
  }
  self._requestHeaders(static_cast<ArrayObject*>(valueObject(kept)));
}

}  // namespace qz::abc_apilib
