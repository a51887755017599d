// The compiled bodies of html.as and html_script.as: HTMLLoader's stubs
// (this device shows no HTML in the display list), the capability and
// option classes, HTMLHost over the loader's window, and the package and
// property walkers of page scripts.
#include "apilib/HTMLHistoryItem.h"
#include "apilib/HTMLHost.h"
#include "apilib/HTMLLoader.h"
#include "apilib/HTMLPDFCapability.h"
#include "apilib/HTMLSWFCapability.h"
#include "apilib/HTMLWindowCreateOptions.h"
#include "apilib/NativeWindow.h"
#include "apilib/NativeWindowInitOptions.h"
#include "apilib/Package.h"
#include "apilib/PropertyEnumHelper.h"
#include "apilib/Rectangle.h"
#include "apilib_block.h"
#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using namespace as;

void HTMLSWFCapability_ctor(HTMLSWFCapability, MethodEnv*) {}
void HTMLPDFCapability_ctor(HTMLPDFCapability, MethodEnv*) {}
void HTMLWindowCreateOptions_ctor(HTMLWindowCreateOptions, MethodEnv*) {}

// public function HTMLHistoryItem(url:String, originalUrl:String, isPost:Boolean, title:String) {
//   _url = url; _originalUrl = originalUrl; _isPost = isPost; _title = title; }
void HTMLHistoryItem_ctor(HTMLHistoryItem self, String* url_, String* originalUrl_, bool isPost_, String* title_,
                          MethodEnv*) {
  self._url(url_);
  self._originalUrl(originalUrl_);
  self._isPost(isPost_);
  self._title(title_);
}
String* HTMLHistoryItem_get_url(HTMLHistoryItem self, MethodEnv*) { return self._url(); }
String* HTMLHistoryItem_get_originalUrl(HTMLHistoryItem self, MethodEnv*) { return self._originalUrl(); }
bool HTMLHistoryItem_get_isPost(HTMLHistoryItem self, MethodEnv*) { return self._isPost(); }
String* HTMLHistoryItem_get_title(HTMLHistoryItem self, MethodEnv*) { return self._title(); }

// ---- HTMLLoader: every member a stub -------------------------------------------------------------------------------

void HTMLLoader_ctor(HTMLLoader self, MethodEnv* env) { AotBody(env).constructSuper(self); }
bool HTMLLoader_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
int32_t HTMLLoader_static_get_swfCapability(ClassClosure*, MethodEnv*) { return 3221; }
int32_t HTMLLoader_static_get_pdfCapability(ClassClosure*, MethodEnv*) { return 3201; }
HTMLLoader HTMLLoader_static_createRootWindow(ClassClosure*, bool, NativeWindowInitOptions, bool, Rectangle,
                                              MethodEnv*) {
  return nullptr;
}
void HTMLLoader_load(HTMLLoader, URLRequest, MethodEnv*) {}
void HTMLLoader_loadString(HTMLLoader, String*, MethodEnv*) {}
void HTMLLoader_reload(HTMLLoader, MethodEnv*) {}
void HTMLLoader_cancelLoad(HTMLLoader, MethodEnv*) {}
void HTMLLoader_historyBack(HTMLLoader, MethodEnv*) {}
void HTMLLoader_historyForward(HTMLLoader, MethodEnv*) {}
void HTMLLoader_historyGo(HTMLLoader, int32_t, MethodEnv*) {}
HTMLHistoryItem HTMLLoader_getHistoryAt(HTMLLoader, uint32_t, MethodEnv*) { return nullptr; }
// The size is never taken: an HTMLLoader is 0 by 0.
double HTMLLoader_get_width(HTMLLoader, MethodEnv*) { return 0; }
void HTMLLoader_set_width(HTMLLoader, double, MethodEnv*) {}
double HTMLLoader_get_height(HTMLLoader, MethodEnv*) { return 0; }
void HTMLLoader_set_height(HTMLLoader, double, MethodEnv*) {}
double HTMLLoader_get_contentWidth(HTMLLoader, MethodEnv*) { return 0; }
double HTMLLoader_get_contentHeight(HTMLLoader, MethodEnv*) { return 0; }
double HTMLLoader_get_scrollH(HTMLLoader, MethodEnv*) { return 0; }
void HTMLLoader_set_scrollH(HTMLLoader, double, MethodEnv*) {}
double HTMLLoader_get_scrollV(HTMLLoader, MethodEnv*) { return 0; }
void HTMLLoader_set_scrollV(HTMLLoader, double, MethodEnv*) {}
bool HTMLLoader_get_loaded(HTMLLoader, MethodEnv*) { return false; }
String* HTMLLoader_get_location(HTMLLoader, MethodEnv*) { return nullptr; }
ScriptValue HTMLLoader_get_window(HTMLLoader, MethodEnv*) { return kNullObjectValue; }
ApplicationDomain HTMLLoader_get_runtimeApplicationDomain(HTMLLoader, MethodEnv*) { return nullptr; }
void HTMLLoader_set_runtimeApplicationDomain(HTMLLoader, ApplicationDomain, MethodEnv*) {}
String* HTMLLoader_get_userAgent(HTMLLoader, MethodEnv*) { return nullptr; }
void HTMLLoader_set_userAgent(HTMLLoader, String*, MethodEnv*) {}
bool HTMLLoader_get_manageCookies(HTMLLoader, MethodEnv*) { return false; }
void HTMLLoader_set_manageCookies(HTMLLoader, bool, MethodEnv*) {}
bool HTMLLoader_get_useCache(HTMLLoader, MethodEnv*) { return false; }
void HTMLLoader_set_useCache(HTMLLoader, bool, MethodEnv*) {}
bool HTMLLoader_get_cacheResponse(HTMLLoader, MethodEnv*) { return false; }
void HTMLLoader_set_cacheResponse(HTMLLoader, bool, MethodEnv*) {}
double HTMLLoader_get_idleTimeout(HTMLLoader, MethodEnv*) { return 0; }
void HTMLLoader_set_idleTimeout(HTMLLoader, double, MethodEnv*) {}
bool HTMLLoader_get_authenticate(HTMLLoader, MethodEnv*) { return false; }
void HTMLLoader_set_authenticate(HTMLLoader, bool, MethodEnv*) {}
bool HTMLLoader_get_placeLoadStringContentInApplicationSandbox(HTMLLoader, MethodEnv*) { return false; }
void HTMLLoader_set_placeLoadStringContentInApplicationSandbox(HTMLLoader, bool, MethodEnv*) {}
bool HTMLLoader_get_paintsDefaultBackground(HTMLLoader, MethodEnv*) { return false; }
void HTMLLoader_set_paintsDefaultBackground(HTMLLoader, bool, MethodEnv*) {}
bool HTMLLoader_get_hasFocusableContent(HTMLLoader, MethodEnv*) { return false; }
String* HTMLLoader_get_textEncodingOverride(HTMLLoader, MethodEnv*) { return nullptr; }
void HTMLLoader_set_textEncodingOverride(HTMLLoader, String*, MethodEnv*) {}
String* HTMLLoader_get_textEncodingFallback(HTMLLoader, MethodEnv*) { return nullptr; }
void HTMLLoader_set_textEncodingFallback(HTMLLoader, String*, MethodEnv*) {}
HTMLHost HTMLLoader_get_htmlHost(HTMLLoader, MethodEnv*) { return nullptr; }
void HTMLLoader_set_htmlHost(HTMLLoader, HTMLHost, MethodEnv*) {}
bool HTMLLoader_get_navigateInSystemBrowser(HTMLLoader, MethodEnv*) { return false; }
void HTMLLoader_set_navigateInSystemBrowser(HTMLLoader, bool, MethodEnv*) {}
uint32_t HTMLLoader_get_historyLength(HTMLLoader, MethodEnv*) { return 0; }
uint32_t HTMLLoader_get_historyPosition(HTMLLoader, MethodEnv*) { return 0; }
void HTMLLoader_set_historyPosition(HTMLLoader, uint32_t, MethodEnv*) {}

// ---- HTMLHost ---------------------------------------------------------------------------------------------------

namespace {

// The host's window when it acts on it: default behaviours and a window that is open.
ScriptValue openWindow(AotBody& cx, HTMLHost self) {
  if (!self._defaultBehaviors()) return kNullObjectValue;
  NativeWindow window = self.window();
  if (!window.raw() || aotValueToBoolean(cx.get(window, "closed"_name))) return kNullObjectValue;
  return window.value();
}

}  // namespace

// public function HTMLHost(defaultBehaviors:Boolean = true) { _defaultBehaviors = defaultBehaviors; }
void HTMLHost_ctor(HTMLHost self, bool defaultBehaviors_, MethodEnv*) { self._defaultBehaviors(defaultBehaviors_); }

// public function setHTMLControl(loader:HTMLLoader):void {
//   if (loader && _htmlLoader) Error.throwError(ArgumentError, kInvalidParamError); _htmlLoader = loader; }
void HTMLHost_setHTMLControl(HTMLHost self, HTMLLoader loader_, MethodEnv* env) {
  if (loader_.raw() && self._htmlLoader().raw()) playerTop(env)->throwPlayerError(ErrorId::InvalidParameter);
  self._htmlLoader(loader_);
}

HTMLLoader HTMLHost_get_htmlLoader(HTMLHost self, MethodEnv*) { return self._htmlLoader(); }

// public function get window():NativeWindow {
//   return _htmlLoader && _htmlLoader.stage ? _htmlLoader.stage.nativeWindow : null; }
NativeWindow HTMLHost_get_window(HTMLHost self, MethodEnv* env) {
  AotBody cx(env);
  if (!self._htmlLoader().raw()) return nullptr;
  ScriptValue stage = cx.get(self._htmlLoader(), "stage"_name);
  if (!isObjectValue(stage)) return nullptr;
  ScriptValue window = cx.get(stage, "nativeWindow"_name);
  return NativeWindow(isObjectValue(window) ? valueObject(window) : nullptr);
}

Rectangle HTMLHost_get_windowRect(HTMLHost self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue window = openWindow(cx, self);
  if (!isObjectValue(window)) return nullptr;
  ScriptValue bounds = cx.get(window, "bounds"_name);
  return Rectangle(isObjectValue(bounds) ? valueObject(bounds) : nullptr);
}

void HTMLHost_set_windowRect(HTMLHost self, Rectangle value_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue window = openWindow(cx, self);
  if (isObjectValue(window)) cx.set(window, "bounds"_name, value_);
}

void HTMLHost_windowFocus(HTMLHost self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue window = openWindow(cx, self);
  if (isObjectValue(window)) cx.call(window, "activate"_name);
}

void HTMLHost_windowBlur(HTMLHost self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue window = openWindow(cx, self);
  if (isObjectValue(window)) cx.call(window, "orderToBack"_name);
}

void HTMLHost_windowClose(HTMLHost self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue window = openWindow(cx, self);
  if (isObjectValue(window)) cx.call(window, "close"_name);
}

// public function updateTitle(title:String):void {
//   var w:NativeWindow = open window; if (!w) return;
//   var location:String = _htmlLoader ? _htmlLoader.location : null;
//   if (_titlePrefix && (!location || location.toLowerCase().indexOf("app:") != 0)) title = _titlePrefix + title;
//   w.title = title; }
void HTMLHost_updateTitle(HTMLHost self, String* title_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue window = openWindow(cx, self);
  if (!isObjectValue(window)) return;
  String* title = title_;
  if (self._titlePrefix()) {
    String* location = self._htmlLoader().raw() ? cx.toStr(cx.get(self._htmlLoader(), "location"_name)) : nullptr;
    bool appContent = false;
    if (location) {
      String* lower = cx.toStr(cx.call(location, "toLowerCase"_name));
      appContent = cx.toInt(cx.call(lower, "indexOf"_name, "app:"_str)) == 0;
    }
    if (!appContent) title = cx.concat({self._titlePrefix(), title ? title : cx.str("null"_str)});
  }
  cx.set(window, "title"_name, title);
}

void HTMLHost_updateLocation(HTMLHost, String*, MethodEnv*) {}
void HTMLHost_updateStatus(HTMLHost, String*, MethodEnv*) {}

// public function createWindow(windowCreateOptions:HTMLWindowCreateOptions):HTMLLoader {
//   if (!_defaultBehaviors) return null;
//   var init:NativeWindowInitOptions = new NativeWindowInitOptions(); init.resizable = windowCreateOptions.resizable;
//   var bounds:Rectangle = new Rectangle(o.x, o.y, o.width, o.height);
//   var made:HTMLLoader = HTMLLoader.createRootWindow(true, init, o.scrollBarsVisible, bounds);
//   if (made && _htmlLoader) { copy runtimeApplicationDomain ... authenticate }
//   if (made && made.htmlHost) { made.htmlHost._titlePrefix = _titlePrefix, else window.title + ": ";
//     made.htmlHost.updateTitle(""); }
//   return made; }
HTMLLoader HTMLHost_createWindow(HTMLHost self, HTMLWindowCreateOptions options_, MethodEnv* env) {
  AotBody cx(env);
  if (!self._defaultBehaviors() || !options_.raw()) return nullptr;
  NativeWindowInitOptions init = NativeWindowInitOptions(valueObject(cx.construct(cx.lexClass<NativeWindowInitOptions>())));
  cx.set(init, "resizable"_name, options_.resizable());
  Rectangle bounds = Rectangle::make(cx, options_.x(), options_.y(), options_.width(), options_.height());
  HTMLLoader made = HTMLLoader_static_createRootWindow(nullptr, true, init, options_.scrollBarsVisible(), bounds, env);
  if (!made.raw()) return nullptr;
  if (HTMLLoader own = self._htmlLoader(); own.raw()) {
    for (PoolName name : {"runtimeApplicationDomain"_name, "paintsDefaultBackground"_name, "userAgent"_name,
                          "manageCookies"_name, "useCache"_name, "cacheResponse"_name})
      cx.set(made, name, cx.get(own, name));
    if (aotValueToBoolean(cx.call(made, "hasOwnProperty"_name, "idleTimeout"_str)))
      cx.set(made, "idleTimeout"_name, cx.get(own, "idleTimeout"_name));
    cx.set(made, "authenticate"_name, cx.get(own, "authenticate"_name));
  }
  HTMLHost other = made.htmlHost();
  if (other.raw()) {
    String* prefix = self._titlePrefix();
    if (!prefix) {
      NativeWindow window = self.window();
      if (window.raw()) prefix = cx.concat({cx.get(window, "title"_name), ": "_str});
    }
    other._titlePrefix(prefix);
    other.updateTitle(cx.str(""_str));
  }
  return made;
}

}  // namespace qz::abc_apilib

// ---- pryle.html.script --------------------------------------------------------------------------------------------

namespace qz::abc_apilib {

using namespace as;

// public function Package(parent:Package, packageName:String, appDomain:ApplicationDomain) {
//   if (parent && packageName == null) throw new ArgumentError("Only the root package may have null name.");
//   m_parent = parent; m_packageName = parent ? packageName : null; m_appDomain = appDomain; }
void Package_ctor(Package self, Package parent_, String* packageName_, ApplicationDomain appDomain_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  if (parent_.raw() && !packageName_)
    cx.raise(cx.construct(cx.lex("ArgumentError"_name), "Only the root package may have null name."_str));
  self.m_parent(parent_);
  self.m_packageName(parent_.raw() ? packageName_ : nullptr);
  self.m_appDomain(appDomain_);
}

// public function getFullyQualifiedPackageName():String {
//   if (!m_parent) return null;
//   if (m_fullyQualifiedName == null) { var p:String = m_parent.getFullyQualifiedPackageName();
//     m_fullyQualifiedName = p == null ? m_packageName : p + "." + m_packageName; }
//   return m_fullyQualifiedName; }
String* Package_getFullyQualifiedPackageName(Package self, MethodEnv* env) {
  if (!self.m_parent().raw()) return nullptr;
  if (!self.m_fullyQualifiedName()) {
    String* parent = self.m_parent().getFullyQualifiedPackageName();
    self.m_fullyQualifiedName(parent ? AotBody(env).concat({parent, "."_str, self.m_packageName()})
                                     : self.m_packageName());
  }
  return self.m_fullyQualifiedName();
}

// public function getFullyQualifiedName(name:String):String {
//   var p:String = getFullyQualifiedPackageName(); return p == null ? name : p + "." + name; }
String* Package_getFullyQualifiedName(Package self, String* name_, MethodEnv* env) {
  String* package = self.getFullyQualifiedPackageName();
  if (!package) return name_;
  return AotBody(env).concat({package, "."_str, name_ ? name_ : AotBody(env).str("null"_str)});
}

// override pryle_proxy function hasProperty(name:*):Boolean { return true; }
bool Package_hasProperty(Package, ScriptValue, MethodEnv*) { return true; }

// public function doLookup(name:String):Object {
//   try { return m_appDomain.getDefinition(name); } catch (e:*) {} return null; }
ScriptValue Package_doLookup(Package self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryCatch([&]() -> ScriptValue { return cx.call(self.m_appDomain(), "getDefinition"_name, name_); },
                     catchAs(kAnyType, [](ScriptValue) -> ScriptValue { return kNullObjectValue; }));
}

namespace {

// The closure of this block's method `index` bound to `self`.
ScriptValue htmlBoundMethod(ScriptObject* self, int32_t index, MethodEnv* env) {
  DispatchTable* table = self->dispatchTable();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    if (info && info->pool() == env->method()->pool() && info->methodIndex() == index)
      return objectToValue(MethodClosureClass::newClosure(m, objectToValue(self)));
  }
  return kNullObjectValue;
}

}  // namespace

// public function PropertyEnumHelper(enumPropertiesClosure:Function, getPropertyClosure:Function) {
//   m_enumPropertiesClosure = enumPropertiesClosure; m_getPropertyClosure = getPropertyClosure; }
void PropertyEnumHelper_ctor(PropertyEnumHelper self, FunctionObject* enum_, FunctionObject* get_, MethodEnv*) {
  self.m_enumPropertiesClosure(enum_);
  self.m_getPropertyClosure(get_);
}

// private function addPropertyName(name:String):void {
//   if (!m_propertyNames) m_propertyNames = []; m_propertyNames.push(name); }
void PropertyEnumHelper_addPropertyName(PropertyEnumHelper self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  if (!self.m_propertyNames()) self.m_propertyNames(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  cx.call(objectToValue(reinterpret_cast<ScriptObject*>(self.m_propertyNames())), "push"_name, name_);
}

namespace {
int32_t nameCount(AotBody& cx, PropertyEnumHelper self) {
  if (!self.m_propertyNames()) return 0;
  return cx.toInt(cx.get(objectToValue(reinterpret_cast<ScriptObject*>(self.m_propertyNames())), "length"_name));
}
}  // namespace

// public function nextNameIndex(index:int):int {
//   try { if (index == 0) { m_propertyNames = null; m_enumPropertiesClosure(addPropertyName);
//       return m_propertyNames && m_propertyNames.length ? 1 : 0; }
//     var next:int = index / 2 + 1; return next < m_propertyNames.length ? 2 * next + 1 : 0;
//   } catch (e:*) {} return 0; }
int32_t PropertyEnumHelper_nextNameIndex(PropertyEnumHelper self, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  return cx.tryCatch(
      [&]() -> int32_t {
        if (index_ == 0) {
          self.m_propertyNames(nullptr);
          ScriptValue callback = htmlBoundMethod(self.raw(), kMethod_PropertyEnumHelper_addPropertyName, env);
          cx.callValue(objectToValue(reinterpret_cast<ScriptObject*>(self.m_enumPropertiesClosure())), callback);
          return nameCount(cx, self) > 0 ? 1 : 0;
        }
        const int32_t next = index_ / 2 + 1;
        return next < nameCount(cx, self) ? 2 * next + 1 : 0;
      },
      catchAs(kAnyType, [](ScriptValue) -> int32_t { return 0; }));
}

// public function nextName(index:int):String { var i:int = index / 2;
//   return m_propertyNames && i < m_propertyNames.length ? m_propertyNames[i] : null; }
String* PropertyEnumHelper_nextName(PropertyEnumHelper self, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  const int32_t i = index_ / 2;
  if (i < 0 || i >= nameCount(cx, self)) return nullptr;
  return cx.toStr(reinterpret_cast<ScriptObject*>(self.m_propertyNames())->getByIndex(uint32_t(i)));
}

// public function nextValue(index:int):* { var i:int = index / 2;
//   return m_propertyNames && i < m_propertyNames.length ? m_getPropertyClosure(m_propertyNames[i]) : undefined; }
ScriptValue PropertyEnumHelper_nextValue(PropertyEnumHelper self, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  const int32_t i = index_ / 2;
  if (i < 0 || i >= nameCount(cx, self)) return kUndefinedValue;
  ScriptValue name = reinterpret_cast<ScriptObject*>(self.m_propertyNames())->getByIndex(uint32_t(i));
  return cx.callValue(objectToValue(reinterpret_cast<ScriptObject*>(self.m_getPropertyClosure())), name);
}

}  // namespace qz::abc_apilib
