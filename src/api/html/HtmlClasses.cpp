// The compiled bodies of html.as and html_script.as: HTMLLoader's stubs
// (this device shows no HTML in the display list), the capability and
// option classes, HTMLHost over the loader's window, and the package and
// property walkers of page scripts.
#include <algorithm>

#include "apilib/ApplicationDomain.h"
#include "apilib/HTMLHistoryItem.h"
#include "apilib/HTMLHost.h"
#include "apilib/HTMLLoader.h"
#include "apilib/HTMLPDFCapability.h"
#include "apilib/HTMLPopupWindow.h"
#include "apilib/Point.h"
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

// Implements the script-facing HTML classes on a device without an HTML view, so the loader
// answers with fixed empty values and the code around it is built to meet null. The window host
// reaches a native window through its loader's stage and does nothing when that window is absent
// or closed. The package and enumeration helpers turn names into definitions and walk names
// supplied by a callback. The popup list is composed as an XML page, loaded into its own window or
// onto the owner's stage, sized when loading completes, and dismissed through a closure of its
// owner.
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
  // HTMLHost_createWindow calls this function directly, and this null ends it before it copies any
  // settings to the new loader.
  return nullptr;
}
void HTMLLoader_load(HTMLLoader, URLRequest, MethodEnv*) {}
void HTMLLoader_loadString(HTMLLoader, String*, MethodEnv*) {}
void HTMLLoader_reload(HTMLLoader, MethodEnv*) {}
void HTMLLoader_cancelLoad(HTMLLoader, MethodEnv*) {}
void HTMLLoader_historyBack(HTMLLoader, MethodEnv*) {}
void HTMLLoader_historyForward(HTMLLoader, MethodEnv*) {}
void HTMLLoader_historyGo(HTMLLoader, int32_t, MethodEnv*) {}
// Agrees with a history length of 0: there is no position at which an item could exist.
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
// With no location HTMLHost_updateTitle cannot recognise application content, so it puts the title
// prefix on whenever one is set.
String* HTMLLoader_get_location(HTMLLoader, MethodEnv*) { return nullptr; }
// The popup code asks for this window before it touches the page, and leaves early when it gets no
// object.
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
  // The window must be known to exist before its "closed" property is read. Callers test the
  // returned value and do nothing when no window comes back.
  if (!window.raw() || aotValueToBoolean(cx.get(window, "closed"_name))) return kNullObjectValue;
  return window.value();
}

}  // namespace

// public function HTMLHost(defaultBehaviors:Boolean = true) { _defaultBehaviors = defaultBehaviors; }
void HTMLHost_ctor(HTMLHost self, bool defaultBehaviors_, MethodEnv*) { self._defaultBehaviors(defaultBehaviors_); }

// public function setHTMLControl(loader:HTMLLoader):void {
//   if (loader && _htmlLoader) Error.throwError(ArgumentError, kInvalidParamError); _htmlLoader = loader; }
void HTMLHost_setHTMLControl(HTMLHost self, HTMLLoader loader_, MethodEnv* env) {
  // Only replacing one loader by another is refused. To move the host to a different loader, set
  // null first, which is accepted at any time.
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

// Gives null rather than an empty rectangle when the host does not act on a window, so a caller
// has to test the result.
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
  // The rectangle is assigned as a whole, so position and size change in one step.
  if (isObjectValue(window)) cx.set(window, "bounds"_name, value_);
}

// Like blur and close below, this asks openWindow at the time of the call, so a request that comes
// after the window has closed does nothing.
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
    // The location is read only when there is a prefix to decide about. A missing loader leaves it
    // null, which counts as not being application content.
    String* location = self._htmlLoader().raw() ? cx.toStr(cx.get(self._htmlLoader(), "location"_name)) : nullptr;
    bool appContent = false;
    if (location) {
      String* lower = cx.toStr(cx.call(location, "toLowerCase"_name));
      appContent = cx.toInt(cx.call(lower, "indexOf"_name, "app:"_str)) == 0;
    }
    // A null title becomes the word "null", as joining strings in script would make it. Without a
    // prefix, or for application content, the null is handed to the window as it is.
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
  // A null options object also ends here, because its fields are read straight away below.
  if (!self._defaultBehaviors() || !options_.raw()) return nullptr;
  NativeWindowInitOptions init = NativeWindowInitOptions(valueObject(cx.construct(cx.lexClass<NativeWindowInitOptions>())));
  cx.set(init, "resizable"_name, options_.resizable());
  Rectangle bounds = Rectangle::make(cx, options_.x(), options_.y(), options_.width(), options_.height());
  // The class argument can be null because the function does not use it.
  HTMLLoader made = HTMLLoader_static_createRootWindow(nullptr, true, init, options_.scrollBarsVisible(), bounds, env);
  if (!made.raw()) return nullptr;
  if (HTMLLoader own = self._htmlLoader(); own.raw()) {
    // Values go through the script properties by name, so the new loader's setters run as they
    // would for script. This happens before the title is set, while the new window has no page.
    for (PoolName name : {"runtimeApplicationDomain"_name, "paintsDefaultBackground"_name, "userAgent"_name,
                          "manageCookies"_name, "useCache"_name, "cacheResponse"_name})
      cx.set(made, name, cx.get(own, name));
    // The property is copied only to a loader that reports it as its own, so one without it is
    // left alone.
    if (aotValueToBoolean(cx.call(made, "hasOwnProperty"_name, "idleTimeout"_str)))
      cx.set(made, "idleTimeout"_name, cx.get(own, "idleTimeout"_name));
    cx.set(made, "authenticate"_name, cx.get(own, "authenticate"_name));
  }
  HTMLHost other = made.htmlHost();
  if (other.raw()) {
    String* prefix = self._titlePrefix();
    // Without a prefix of its own the host derives one from its window's title: "Shop" gives
    // "Shop: ". If there is no window either, the new host's prefix stays null.
    if (!prefix) {
      NativeWindow window = self.window();
      if (window.raw()) prefix = cx.concat({cx.get(window, "title"_name), ": "_str});
    }
    other._titlePrefix(prefix);
    // An empty title shows the bare prefix until a page of the new window supplies its own title.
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
  // A null parent marks the root, the one package that may lack a name. Checked before any field
  // is set, so a refused package is not left half filled.
  if (parent_.raw() && !packageName_)
    cx.raise(cx.construct(cx.lex("ArgumentError"_name), "Only the root package may have null name."_str));
  self.m_parent(parent_);
  // A name given to the root is dropped, which keeps it out of the qualified names of its
  // children.
  self.m_packageName(parent_.raw() ? packageName_ : nullptr);
  self.m_appDomain(appDomain_);
}

// public function getFullyQualifiedPackageName():String {
//   if (!m_parent) return null;
//   if (m_fullyQualifiedName == null) { var p:String = m_parent.getFullyQualifiedPackageName();
//     m_fullyQualifiedName = p == null ? m_packageName : p + "." + m_packageName; }
//   return m_fullyQualifiedName; }
String* Package_getFullyQualifiedPackageName(Package self, MethodEnv* env) {
  // The root answers null, not an empty string, so its children use their bare name with no
  // leading dot.
  if (!self.m_parent().raw()) return nullptr;
  if (!self.m_fullyQualifiedName()) {
    // Works up through the parents, and each of them keeps its own result. Below the root, package
    // "a" gives "a" and its child "b" gives "a.b"; asking the child again returns the stored
    // string.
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
  // In package "a.b" the name "C" gives "a.b.C" and a null name gives "a.b.null". At the root the
  // name comes back unchanged, null included.
  return AotBody(env).concat({package, "."_str, name_ ? name_ : AotBody(env).str("null"_str)});
}

// override pryle_proxy function hasProperty(name:*):Boolean { return true; }
bool Package_hasProperty(Package, ScriptValue, MethodEnv*) { return true; }

// public function doLookup(name:String):Object {
//   try { return m_appDomain.getDefinition(name); } catch (e:*) {} return null; }
ScriptValue Package_doLookup(Package self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  // An error of any type is swallowed, so a missing definition and a failed lookup look the same
  // to the caller.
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
    // A method number is unique only within its pool. An inherited method from another pool could
    // share the number, so the pool is compared as well.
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
  // nextNameIndex sets the list to null before each walk, so the array appears with the first
  // name. An object without names keeps null here, which nameCount reads as 0.
  if (!self.m_propertyNames()) self.m_propertyNames(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  cx.call(objectToValue(reinterpret_cast<ScriptObject*>(self.m_propertyNames())), "push"_name, name_);
}

namespace {
int32_t nameCount(AotBody& cx, PropertyEnumHelper self) {
  // A missing list counts as empty, which lets the three walkers compare an index against the
  // count without a null test of their own.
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
        // Index 0 starts a walk. The old names are dropped first, or a second walk over the same
        // object would list them twice.
        if (index_ == 0) {
          self.m_propertyNames(nullptr);
          ScriptValue callback = htmlBoundMethod(self.raw(), kMethod_PropertyEnumHelper_addPropertyName, env);
          // The closure must call back for every name before it returns, because the count is
          // taken on the next line.
          cx.callValue(objectToValue(reinterpret_cast<ScriptObject*>(self.m_enumPropertiesClosure())), callback);
          return nameCount(cx, self) > 0 ? 1 : 0;
        }
        // Indexes run 1, 3, 5 so that 0 is left to mean the end. With three names, 1 gives next =
        // 1 and returns 3, 3 gives next = 2 and returns 5, and 5 gives next = 3, which is not
        // below the count, and returns 0.
        const int32_t next = index_ / 2 + 1;
        return next < nameCount(cx, self) ? 2 * next + 1 : 0;
      },
      catchAs(kAnyType, [](ScriptValue) -> int32_t { return 0; }));
}

// public function nextName(index:int):String { var i:int = index / 2;
//   return m_propertyNames && i < m_propertyNames.length ? m_propertyNames[i] : null; }
String* PropertyEnumHelper_nextName(PropertyEnumHelper self, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  // Integer division undoes the odd numbering: 1, 3 and 5 become places 0, 1 and 2.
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
  // The value is fetched by the closure at the time of this call, so it reflects the object as it
  // is now, not as it was when the names were collected. Unlike in nextNameIndex, an error from
  // the closure goes on to the caller.
  ScriptValue name = reinterpret_cast<ScriptObject*>(self.m_propertyNames())->getByIndex(uint32_t(i));
  return cx.callValue(objectToValue(reinterpret_cast<ScriptObject*>(self.m_getPropertyClosure())), name);
}

}  // namespace qz::abc_apilib

// ---- HTMLPopupWindow ----------------------------------------------------------------------------------------------

namespace qz::abc_apilib {

using namespace as;

namespace {

// The list's page: its script and style sit in comments, which the parse keeps.
constexpr const char* kPopupTemplate =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>"
    "<script type=\"text/javascript\"><!--\n"
    "var selectedIndex = -1;\n"
    "function updateSelectedIndexJS( itemIndex ) {\n"
    "  var previous = document.getElementById( selectedIndex );\n"
    "  if ( previous ) previous.className = previous.className.replace( /^Selected/, '' );\n"
    "  var item = document.getElementById( itemIndex );\n"
    "  if ( item && item.className.indexOf( 'Disabled' ) < 0 && item.className.indexOf( 'Selected' ) < 0 )\n"
    "    item.className = 'Selected' + item.className;\n"
    "  selectedIndex = itemIndex;\n"
    "}\n"
    "--></script>"
    "<style type=\"text/css\"><!--\n"
    "div { padding-left: 4px; padding-right: 4px; -webkit-user-select: none; cursor: default; }\n"
    ".PopupItem:hover { background-color: #b5e7ff; }\n"
    ".DisabledPopupItem { color: #aaaaaa; }\n"
    ".SelectedPopupItem { background-color: #84d3ff; }\n"
    ".SelectedPopupItem:hover { background-color: #5ab2ef; }\n"
    ".GroupPopupItem { padding-left: 12px; }\n"
    ".GroupPopupItem:hover { padding-left: 12px; background-color: #b5e7ff; }\n"
    ".DisabledGroupPopupItem { padding-left: 12px; color: #aaaaaa; }\n"
    ".SelectedGroupPopupItem { padding-left: 12px; background-color: #84d3ff; }\n"
    ".GroupLabel { font-weight: bold; }\n"
    ".DisabledGroupLabel { font-weight: bold; color: #aaaaaa; }\n"
    "--></style></head>"
    "<body style=\"margin: 0px; padding: 0px; background-color: red;\" onclick=\"onClickPopup( -1 )\">"
    "<div id=\"popupItemsRoot\" style=\"border: 1px solid #5a5d5a; position: absolute; top: 0px; left: 0px; "
    "overflow: auto; background-color: #e7e7e7; padding: 0px; margin: 0px;\"></div></body></html>";

// Wraps the stored XML pointer as a script value so that the helpers below can work on it by
// property name; a missing page becomes null.
ScriptValue popupContent(HTMLPopupWindow self) {
  ScriptObject* content = reinterpret_cast<ScriptObject*>(self.m_popupContent());
  return content ? objectToValue(content) : kNullObjectValue;
}

// The first element `name` below `parent` (an XML or XMLList), or null.
ScriptValue firstChild(AotBody& cx, ScriptValue parent, PoolName name) {
  ScriptValue list = cx.get(parent, name);
  // XML answers a name it lacks with an empty list rather than null, so the length has to be
  // checked before the first entry is taken.
  if (!isObjectValue(list) || cx.toInt(cx.call(list, "length"_name)) == 0) return kNullObjectValue;
  return valueObject(list)->getByIndex(0);
}

// The root div of the items.
ScriptValue itemsRoot(AotBody& cx, HTMLPopupWindow self) {
  ScriptValue content = popupContent(self);
  if (!isObjectValue(content)) return kNullObjectValue;
  // Relies on the template: the first div in the body must be the one that holds the items.
  // Another div placed before it would receive them instead.
  return firstChild(cx, firstChild(cx, content, "body"_name), "div"_name);
}

// The page's document of the popup loader, or null (always null on this device, which shows no HTML).
ScriptValue popupDocument(AotBody& cx, HTMLPopupWindow self) {
  // There is no loader before show and after close. Each later step is tested as well, so callers
  // need only one check on the result.
  if (!self.m_popupHtmlControl().raw()) return kNullObjectValue;
  ScriptValue window = cx.get(self.m_popupHtmlControl(), "window"_name);
  if (!isObjectValue(window)) return kNullObjectValue;
  ScriptValue document = cx.get(window, "document"_name);
  return isObjectValue(document) ? document : kNullObjectValue;
}

bool nativeWindowsSupported(AotBody& cx) {
  return aotValueToBoolean(cx.get(cx.lexClass<NativeWindow>(), "isSupported"_name));
}

// The text is parsed as XML, so it must be well formed: tags closed, and caller-supplied text run
// through escapeStringIfNeeded beforehand. Without a parent to take it the item is dropped
// silently.
void appendXml(AotBody& cx, ScriptValue parent, String* text) {
  if (!isObjectValue(parent)) return;
  cx.call(parent, "appendChild"_name, cx.callValue(cx.lex("XML"_name), text));
}

}  // namespace

// public function HTMLPopupWindow(owner, closePopupWindowIfNeededClosure, setDeactivateClosure, computedFontSize) {
//   m_ownerHtmlControl = owner; m_closePopupWindowIfNeededClosure = ...; m_setDeactivateClosure = ...;
//   m_activePopupWindow = null; m_popupHtmlControl = null; m_popupWindowWidth = 0; beginPopulate(computedFontSize); }
void HTMLPopupWindow_ctor(HTMLPopupWindow self, HTMLLoader owner_, FunctionObject* close_, FunctionObject* deactivate_,
                          double fontSize_, MethodEnv*) {
  self.m_ownerHtmlControl(owner_);
  self.m_closePopupWindowIfNeededClosure(close_);
  self.m_setDeactivateClosure(deactivate_);
  self.m_activePopupWindow(nullptr);
  self.m_popupHtmlControl(nullptr);
  self.m_popupWindowWidth(0);
  // Comes last and must run before any option is added, as it creates the page that the items are
  // appended to.
  self.beginPopulate(fontSize_);
}

// public function beginPopulate(computedFontSize:Number):void {
//   XML.ignoreComments = false; m_popupContent = new XML(template);
//   m_popupContent.head.style.appendChild("div { font-size:" + computedFontSize + "px; }"); }
void HTMLPopupWindow_beginPopulate(HTMLPopupWindow self, double fontSize_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue xmlClass = cx.lex("XML"_name);
  // Must be off before the template is parsed: its script and style bodies are written as comments
  // and would vanish otherwise. It is a setting of the XML class itself, so it also governs later
  // parses.
  cx.set(xmlClass, "ignoreComments"_name, false);
  ScriptValue content = cx.construct(xmlClass, env->core()->internLatin1Chars(kPopupTemplate));
  // Replaces any earlier page, so calling this again starts an empty list and loses the options
  // added before.
  self.m_popupContent(reinterpret_cast<XMLObject*>(valueObject(content)));
  ScriptValue style = firstChild(cx, firstChild(cx, content, "head"_name), "style"_name);
  // The rule is appended after the template's own styles. A size of 13 gives "div {
  // font-size:13px; }".
  if (isObjectValue(style)) cx.call(style, "appendChild"_name, cx.concat({"div { font-size:"_str, fontSize_, "px; }"_str}));
}

// Builds <div style="white-space: nowrap" id=index class=...>text</div>, with the click handler when enabled.
void HTMLPopupWindow_addOption(HTMLPopupWindow self, String* text_, int32_t index_, bool selected_, bool disabled_,
                               bool inGroup_, MethodEnv* env) {
  AotBody cx(env);
  // The order of the parts must match the style names in the template. A selected option in a
  // group becomes "SelectedGroupPopupItem"; if it is disabled too, it becomes
  // "DisabledGroupPopupItem", since disabled wins over selected.
  String* cls = cx.concat({disabled_ ? "Disabled"_str : ""_str, selected_ && !disabled_ ? "Selected"_str : ""_str,
                           inGroup_ ? "Group"_str : ""_str, "PopupItem"_str});
  // A disabled option gets no click handler of its own. An enabled one with index 4 gets
  // onclick="onClickPopup( 4 )", a function that popupCompleteHandler sets on the page's window.
  String* click = disabled_ ? cx.str(""_str) : cx.concat({" onclick=\"onClickPopup( "_str, index_, " )\""_str});
  // The index doubles as the element id, by which the page's updateSelectedIndexJS finds the item
  // to highlight.
  String* item = cx.concat({"<div style=\"white-space: nowrap\" id=\""_str, index_, "\" class=\""_str, cls, "\""_str,
                            click, ">"_str, self.escapeStringIfNeeded(text_), "</div>"_str});
  appendXml(cx, itemsRoot(cx, self), item);
  // The page's script starts with no selection. A statement such as "selectedIndex = 2;" is added
  // behind it, so the first change of selection knows which item to reset.
  if (selected_ && !disabled_) {
    ScriptValue script = firstChild(cx, firstChild(cx, popupContent(self), "head"_name), "script"_name);
    if (isObjectValue(script)) cx.call(script, "appendChild"_name, cx.concat({"selectedIndex = "_str, index_, ";"_str}));
  }
}

void HTMLPopupWindow_addGroupLabel(HTMLPopupWindow self, String* text_, int32_t, bool disabled_, MethodEnv* env) {
  AotBody cx(env);
  // A label carries neither an id nor a click handler, so the page's highlighting by index cannot
  // land on it.
  String* item = cx.concat({"<div class=\""_str, disabled_ ? "Disabled"_str : ""_str, "GroupLabel\">"_str,
                            self.escapeStringIfNeeded(text_), "</div>"_str});
  appendXml(cx, itemsRoot(cx, self), item);
}

void HTMLPopupWindow_addSeparator(HTMLPopupWindow self, int32_t, MethodEnv* env) {
  AotBody cx(env);
  // Written self-closed because the text goes through the XML parser.
  appendXml(cx, itemsRoot(cx, self), cx.str("<hr/>"_str));
}

// The ampersand first, so that each is escaped once.
String* HTMLPopupWindow_escapeStringIfNeeded(HTMLPopupWindow, String* text_, MethodEnv* env) {
  AotBody cx(env);
  if (!text_) return nullptr;
  ScriptValue regexp = cx.lex("RegExp"_name);
  ScriptValue out = cx.box(text_);
  // "a<b & c" first becomes "a<b &amp; c" and then "a&lt;b &amp; c". With the ampersand last, the
  // one in "&lt;" would be escaped again. The quote is included so that the result also fits
  // inside an attribute.
  const PoolString pairs[][2] = {{"&"_str, "&amp;"_str}, {">"_str, "&gt;"_str}, {"<"_str, "&lt;"_str},
                                 {"\""_str, "&quot;"_str}};
  // Each pattern is built as a RegExp with the "g" flag, because replace with a plain string
  // changes only the first match.
  for (const auto& pair : pairs)
    out = cx.call(out, "replace"_name, cx.construct(regexp, pair[0], "g"_str), pair[1]);
  return cx.toStr(out);
}

// Without native windows the list is drawn over the owner's stage: the popup loader goes onto that stage.
void HTMLPopupWindow_show(HTMLPopupWindow self, double x_, double y_, double width_, MethodEnv* env) {
  AotBody cx(env);
  // A list that is still open is taken down first, along with its listeners, before its loader and
  // window fields are overwritten.
  self.close();
  if (!self.m_ownerHtmlControl().raw()) return;
  ScriptValue stage = cx.get(self.m_ownerHtmlControl(), "stage"_name);
  if (!isObjectValue(stage)) return;
  // Zero, a negative width and NaN all give 0, which asks for no minimum. A fraction is cut off,
  // so 120.9 becomes 120.
  self.m_popupWindowWidth(width_ > 0 ? uint32_t(width_) : 0);
  // A stage of no window (a device's main stage) places the list over it, as without windows.
  ScriptValue ownerWindow = cx.get(stage, "nativeWindow"_name);
  // Both conditions are needed: support on the platform, and an owner window to turn the stage
  // position into a screen position.
  const bool windows = nativeWindowsSupported(cx) && isObjectValue(ownerWindow);
  if (windows) {
    ScriptValue point = cx.construct(cx.lex("pryle.geom::Point"_name), x_, y_);
    // The position is given in the owner's stage coordinates, while a window is placed in screen
    // coordinates.
    ScriptValue screen = cx.call(ownerWindow, "globalToScreen"_name, point);
    // The options are filled in completely before the window is constructed, since chrome, type
    // and transparency are fixed at creation.
    ScriptValue init = cx.construct(cx.lexClass<NativeWindowInitOptions>());
    cx.set(init, "systemChrome"_name, "none"_str);
    cx.set(init, "type"_name, "lightweight"_str);
    cx.set(init, "transparent"_name, false);
    cx.set(init, "minimizable"_name, false);
    cx.set(init, "maximizable"_name, false);
    cx.set(init, "resizable"_name, true);
    ScriptValue window = cx.construct(cx.lexClass<NativeWindow>(), init);
    cx.set(window, "x"_name, cx.get(screen, "x"_name));
    cx.set(window, "y"_name, cx.get(screen, "y"_name));
    cx.set(window, "alwaysInFront"_name, true);
    ScriptValue minSize = cx.get(window, "minSize"_name);
    // Only the height limit changes; the width limit keeps the window's own value. The altered
    // point is assigned back so that the window takes it over.
    cx.set(minSize, "y"_name, int32_t(HTMLPopupWindowClass::of(cx).MIN_POPUP_HEIGHT()));
    cx.set(window, "minSize"_name, minSize);
    self.m_activePopupWindow(NativeWindow(valueObject(window)));
  }
  HTMLLoader popup = HTMLLoader::make(cx);
  self.m_popupHtmlControl(popup);
  if (windows) {
    ScriptValue popupStage = cx.get(self.m_activePopupWindow(), "stage"_name);
    // Without scaling and aligned at the top left, the page keeps its size and corner when the
    // window is resized, and onResize adjusts the loader.
    cx.set(popupStage, "align"_name, "TL"_str);
    cx.set(popupStage, "scaleMode"_name, "noScale"_str);
    cx.call(popupStage, "addChild"_name, popup);
  } else {
    // With the loader's own background off, the owner's stage shows through the half-transparent
    // page body that setPopupHtmlControlSize sets.
    popup.paintsDefaultBackground(false);
    cx.call(stage, "addChild"_name, popup);
    // In this branch x_ and y_ have no effect, as the page places the list itself. A turn of the
    // device changes the stage height, so the list has to be fitted again.
    cx.call(stage, "addEventListener"_name, "orientationChange"_str, cx.get(self, "onOrientationChange"_name));
  }
  popup.runtimeApplicationDomain(ApplicationDomain(valueObject(cx.get(cx.lexClass<ApplicationDomain>(),
                                                                      "currentDomain"_name))));
  if (windows)
    cx.call(self.m_activePopupWindow(), "addEventListener"_name, "deactivate"_str, cx.get(self, "onDeactivate"_name));
  // The listener is attached before loadString, so that the end of the load cannot be missed. All
  // sizing, and showing the window, waits for that event.
  cx.call(popup, "addEventListener"_name, "complete"_str, cx.get(self, "popupCompleteHandler"_name));
  popup.placeLoadStringContentInApplicationSandbox(true);
  // The page is turned into text only now, so options must be added before show; later ones do not
  // reach the loaded page.
  popup.loadString(cx.toStr(cx.call(popupContent(self), "toXMLString"_name)));
}

void HTMLPopupWindow_close(HTMLPopupWindow self, MethodEnv* env) {
  AotBody cx(env);
  // Makes a repeated close harmless and lets show call it when nothing is open.
  if (!self.m_popupHtmlControl().raw()) return;
  // Lowered first, so a selection update that arrives during the teardown is ignored.
  self.m_allowSelectedItemUpdate(false);
  if (self.m_activePopupWindow().raw()) {
    cx.call(self.m_activePopupWindow(), "close"_name);
    self.m_activePopupWindow(nullptr);
  } else {
    // Without a window the loader sits directly on the owner's stage. The stage is asked of the
    // loader itself, so a loader already removed from it needs no cleaning up.
    ScriptValue stage = cx.get(self.m_popupHtmlControl(), "stage"_name);
    if (isObjectValue(stage)) {
      cx.call(stage, "removeEventListener"_name, "orientationChange"_str, cx.get(self, "onOrientationChange"_name));
      cx.call(stage, "removeChild"_name, self.m_popupHtmlControl());
    }
  }
  // Cleared last because the stage branch above still needs the loader.
  self.m_popupHtmlControl(nullptr);
}

bool HTMLPopupWindow_isActive(HTMLPopupWindow self, MethodEnv* env) {
  AotBody cx(env);
  // A list drawn on the owner's stage has no window of its own and so reports false even while it
  // is on screen.
  return self.m_activePopupWindow().raw() && aotValueToBoolean(cx.get(self.m_activePopupWindow(), "active"_name));
}

void HTMLPopupWindow_updateSelectedItem(HTMLPopupWindow self, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  // The flag is raised only when the page has been measured and lowered on click, dismissal and
  // close, so the page's function is not called before the page has loaded.
  if (!self.m_allowSelectedItemUpdate() || !self.m_popupHtmlControl().raw()) return;
  ScriptValue window = cx.get(self.m_popupHtmlControl(), "window"_name);
  if (isObjectValue(window)) cx.call(window, "updateSelectedIndexJS"_name, index_);
}

// The page has loaded: its item sizes set the list's size (the page's own document; none on this device).
void HTMLPopupWindow_popupCompleteHandler(HTMLPopupWindow self, Event, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue document = popupDocument(cx, self);
  if (!isObjectValue(document)) return;
  ScriptValue window = cx.get(self.m_popupHtmlControl(), "window"_name);
  ScriptValue click = cx.get(self, "popupClickHandler"_name);
  // The markup's onclick attributes call this name, which the template's script does not define,
  // so it has to be set on the window from here.
  cx.set(window, "onClickPopup"_name, click);
  ScriptValue root = cx.call(document, "getElementById"_name, "popupItemsRoot"_str);
  if (!isObjectValue(root)) return;
  // Measured while the root is still positioned absolutely, as the template has it, because such a
  // block shrinks to fit its items. The switch to static below would stretch it to the page's
  // width.
  self.m_itemsWidth(cx.toNumber(cx.get(root, "scrollWidth"_name)));
  self.m_itemsHeight(cx.toNumber(cx.get(root, "scrollHeight"_name)));
  ScriptValue style = cx.get(root, "style"_name);
  cx.set(style, "position"_name, "static"_str);
  cx.set(style, "left"_name, "auto"_str);
  cx.set(style, "top"_name, "auto"_str);
  HTMLPopupWindowClass limits = HTMLPopupWindowClass::of(cx);
  // A taller list is cut to the limit and scrolls inside its root, which has overflow set to auto.
  // It is widened by the extra amount only when its items already exceed the requested width.
  if (self.m_itemsHeight() > limits.MAX_POPUP_HEIGHT()) {
    self.m_itemsHeight(limits.MAX_POPUP_HEIGHT());
    if (self.m_itemsWidth() > self.m_popupWindowWidth())
      self.m_itemsWidth(self.m_itemsWidth() + limits.POPUP_WIDTH_DELTA());
  }
  // Attached before the bounds are set further down, so that change of size is already followed by
  // onResize.
  if (self.m_activePopupWindow().raw())
    cx.call(self.m_activePopupWindow(), "addEventListener"_name, "resize"_str, cx.get(self, "onResize"_name));
  Point border = self.popupItemsRootBorderSize();
  // Items narrower than the requested width are stretched: 80 wide with 120 asked for and a border
  // of 2 gives 122. Items 150 wide stay at 150. The height gets the border in either case.
  if (self.m_itemsWidth() < self.m_popupWindowWidth()) self.m_itemsWidth(self.m_popupWindowWidth() + border.x());
  self.m_itemsHeight(self.m_itemsHeight() + border.y());
  if (self.m_activePopupWindow().raw()) {
    Rectangle clamped = self.clampToActivePopupWindowLimits(self.m_itemsWidth(), self.m_itemsHeight());
    self.m_itemsWidth(clamped.width());
    self.m_itemsHeight(clamped.height());
    // The current bounds are taken as the starting point, so the window keeps its position and
    // only its size changes.
    ScriptValue bounds = cx.get(self.m_activePopupWindow(), "bounds"_name);
    cx.set(bounds, "width"_name, self.m_itemsWidth());
    cx.set(bounds, "height"_name, self.m_itemsHeight());
    cx.set(self.m_activePopupWindow(), "bounds"_name, bounds);
    // The size is read back from the window instead of reusing the computed one, so the page fits
    // what the window really took on.
    self.setPopupHtmlControlSize(cx.toInt(cx.get(self.m_activePopupWindow(), "width"_name)),
                                 cx.toInt(cx.get(self.m_activePopupWindow(), "height"_name)));
  } else {
    self.setPopupHtmlControlSize(int32_t(self.m_itemsWidth()), int32_t(self.m_itemsHeight()));
  }
  cx.set(window, "onClickPopup"_name, click);
  // From here on updateSelectedItem may reach the page, whose script and final size are now in
  // place.
  self.m_allowSelectedItemUpdate(true);
  if (self.m_activePopupWindow().raw()) {
    // The window is shown only at this point, so the user does not see it at its size before the
    // page was measured.
    cx.set(self.m_activePopupWindow(), "visible"_name, true);
    cx.call(self.m_activePopupWindow(), "orderToFront"_name);
  }
}

void HTMLPopupWindow_popupClickHandler(HTMLPopupWindow self, int32_t, MethodEnv* env) {
  AotBody cx(env);
  // The listener goes first: dismissing may close the window, and the loss of focus that follows
  // would otherwise dismiss the list a second time.
  if (self.m_activePopupWindow().raw())
    cx.call(self.m_activePopupWindow(), "removeEventListener"_name, "deactivate"_str, cx.get(self, "onDeactivate"_name));
  self.m_allowSelectedItemUpdate(false);
  self.doDismiss();
}

void HTMLPopupWindow_onDeactivate(HTMLPopupWindow self, Event, MethodEnv*) { self.doDismiss(); }

void HTMLPopupWindow_onResize(HTMLPopupWindow self, Event event_, MethodEnv* env) {
  AotBody cx(env);
  // The size comes from the event, which carries the bounds the window has after the change.
  ScriptValue after = cx.get(event_, "afterBounds"_name);
  if (isObjectValue(after))
    self.setPopupHtmlControlSize(cx.toInt(cx.get(after, "width"_name)), cx.toInt(cx.get(after, "height"_name)));
}

void HTMLPopupWindow_onOrientationChange(HTMLPopupWindow self, Event, MethodEnv*) {
  // Uses the size kept from popupCompleteHandler; what differs after a turn is the stage height,
  // which is read afresh in setPopupHtmlControlSize.
  self.setPopupHtmlControlSize(int32_t(self.m_itemsWidth()), int32_t(self.m_itemsHeight()));
}

// Does not close the list itself. It asks the owner through the closure, and the owner decides
// whether to call close, so the loader and window fields are still set on return.
void HTMLPopupWindow_doDismiss(HTMLPopupWindow self, MethodEnv* env) {
  AotBody cx(env);
  self.m_allowSelectedItemUpdate(false);
  if (self.m_ownerHtmlControl().raw() && self.m_closePopupWindowIfNeededClosure())
    cx.callValue(objectToValue(reinterpret_cast<ScriptObject*>(self.m_closePopupWindowIfNeededClosure())));
}

Point HTMLPopupWindow_popupItemsRootBorderSize(HTMLPopupWindow self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue document = popupDocument(cx, self);
  ScriptValue root = isObjectValue(document) ? cx.call(document, "getElementById"_name, "popupItemsRoot"_str)
                                             : kNullObjectValue;
  // With no page to ask the border counts as 0 by 0, so callers can subtract it without a test.
  if (!isObjectValue(root)) return Point(valueObject(cx.construct(cx.lex("pryle.geom::Point"_name), 0, 0)));
  // Left and right are summed for the width, top and bottom for the height. The template's border
  // of 1px on each side gives 2 by 2.
  const double x = self.getCSSPropertyAsFloat(root, cx.str("border-left-width"_str)) +
                   self.getCSSPropertyAsFloat(root, cx.str("border-right-width"_str));
  const double y = self.getCSSPropertyAsFloat(root, cx.str("border-top-width"_str)) +
                   self.getCSSPropertyAsFloat(root, cx.str("border-bottom-width"_str));
  return Point(valueObject(cx.construct(cx.lex("pryle.geom::Point"_name), x, y)));
}

// getComputedStyle(element).getPropertyCSSValue(name).getFloatValue(CSSPrimitiveValue.CSS_PX) of the page.
double HTMLPopupWindow_getCSSPropertyAsFloat(HTMLPopupWindow self, ScriptValue element_, String* name_,
                                             MethodEnv* env) {
  AotBody cx(env);
  // Without a loader or a page window the width is taken as 0, which leaves the sums in
  // popupItemsRootBorderSize unharmed.
  if (!self.m_popupHtmlControl().raw()) return 0;
  ScriptValue window = cx.get(self.m_popupHtmlControl(), "window"_name);
  if (!isObjectValue(window)) return 0;
  ScriptValue computed = cx.call(window, "getComputedStyle"_name, element_, kNullObjectValue);
  ScriptValue value = cx.call(computed, "getPropertyCSSValue"_name, name_);
  // The unit constant is read from the page's own window, so it belongs to the same script world
  // as the value it is passed to.
  ScriptValue px = cx.get(cx.get(window, "CSSPrimitiveValue"_name), "CSS_PX"_name);
  return cx.toNumber(cx.call(value, "getFloatValue"_name, px));
}

// Takes the outer size, border included, and does nothing until a page is loaded.
void HTMLPopupWindow_setPopupHtmlControlSize(HTMLPopupWindow self, int32_t width_, int32_t height_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue document = popupDocument(cx, self);
  if (!isObjectValue(document)) return;
  ScriptValue root = cx.call(document, "getElementById"_name, "popupItemsRoot"_str);
  if (!isObjectValue(root)) return;
  Point border = self.popupItemsRootBorderSize();
  // A CSS width covers the content alone, so the border is taken off: 122 with a border of 2 sets
  // 120px, and the box is 122 wide again.
  const double width = width_ - border.x(), height = height_ - border.y();
  ScriptValue style = cx.get(root, "style"_name);
  HTMLLoader popup = self.m_popupHtmlControl();
  // In its own window the list fills the loader, and the loader gets the full outer size.
  if (self.m_activePopupWindow().raw()) {
    cx.set(style, "height"_name, cx.concat({height, "px"_str}));
    cx.set(style, "width"_name, cx.concat({width, "px"_str}));
    popup.width(width_);
    popup.height(height_);
    return;
  }
  // Over the owner's stage: the list is centred on it and the page behind is dimmed.
  ScriptValue stage = cx.get(popup, "stage"_name);
  // Without a stage the height is 0, which leads to the second branch below, since no positive
  // height is smaller.
  const double stageHeight = isObjectValue(stage) ? cx.toNumber(cx.get(stage, "stageHeight"_name)) : 0;
  // The width follows the loader here and not width_; the loader covers the stage's full height,
  // and the list is placed inside it.
  cx.set(style, "width"_name, cx.concat({popup.width() - border.x(), "px"_str}));
  popup.height(stageHeight);
  // On a stage 800 high, a list of 300 gets a top of (800 - 300) / 2 = 250px and, with a border of
  // 2, a height of 298px.
  if (height_ < stageHeight) {
    cx.set(style, "height"_name, cx.concat({height, "px"_str}));
    cx.set(style, "position"_name, "absolute"_str);
    cx.set(style, "top"_name, cx.concat({(stageHeight - height_) / 2, "px"_str}));
    cx.set(style, "boxShadow"_name, "0px 0px 10px #000000"_str);
    cx.set(style, "border"_name, "1px solid #5a5d5a"_str);
    cx.set(style, "backgroundColor"_name, "#e7e7e7"_str);
    ScriptValue body = cx.get(document, "body"_name);
    if (isObjectValue(body)) cx.set(cx.get(body, "style"_name), "backgroundColor"_name, "rgba(0, 0, 0, 0.30)"_str);
  } else {
    // A list as high as the stage or higher starts at the top and is cut to the stage height less
    // the border; the rest is reached by scrolling.
    cx.set(style, "position"_name, "absolute"_str);
    cx.set(style, "top"_name, "0px"_str);
    cx.set(style, "height"_name, cx.concat({stageHeight - border.y(), "px"_str}));
  }
}

Rectangle HTMLPopupWindow_clampToActivePopupWindowLimits(HTMLPopupWindow self, double width_, double height_,
                                                         MethodEnv* env) {
  AotBody cx(env);
  double width = width_, height = height_;
  if (self.m_activePopupWindow().raw()) {
    ScriptValue minSize = cx.get(self.m_activePopupWindow(), "minSize"_name);
    ScriptValue maxSize = cx.get(self.m_activePopupWindow(), "maxSize"_name);
    // The upper limit is applied first and the lower one last, so the minimum wins if the two
    // conflict. With limits of 100 and 400, 50 becomes 100, 250 stays and 900 becomes 400.
    width = std::max(cx.toNumber(cx.get(minSize, "x"_name)), std::min(cx.toNumber(cx.get(maxSize, "x"_name)), width));
    height =
        std::max(cx.toNumber(cx.get(minSize, "y"_name)), std::min(cx.toNumber(cx.get(maxSize, "y"_name)), height));
  }
  // The rectangle only carries the two sizes back; its corner of 0, 0 is not a position.
  return Rectangle::make(cx, 0, 0, width, height);
}

}  // namespace qz::abc_apilib
