// pryle.desktop:FilePromiseWrapper (file_promise_wrapper.as): a file promise's members forwarded, and its data
// source's events handed to native hooks that do nothing on this platform.
#include "apilib/FilePromiseWrapper.h"
#include "apilib/HTTPStatusEvent.h"
#include "apilib/IFilePromise.h"
#include "apilib/ProgressEvent.h"
#include "apilib_block.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventObject.h"
#include "player/PlayerToplevel.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

// This block's compiled method `index` bound to `self`.
FunctionObject* closureOf(ScriptObject* self, int32_t index, MethodEnv* env) {
  // Finds a method by scanning the object's own dispatch table instead of by name. The cost is one
  // pass over the table per lookup, and callers that need several closures pay it once for each.
  DispatchTable* table = self->dispatchTable();
  for (uint32_t i = 0; i < table->methodCount(); ++i) {
    // A slot may hold no method, hence the null checks. A method index counts only within its own
    // pool, so the pool is compared too: index 7 of another block in the same table would
    // otherwise match.
    MethodEnv* m = table->methodEnv(i);
    MethodInfo* info = m ? m->method() : nullptr;
    if (info && info->pool() == env->method()->pool() && info->methodIndex() == index)
      return static_cast<FunctionObject*>(MethodClosureClass::newClosure(m, objectToValue(self)));
  }
  // No slot held the method.
  return nullptr;
}

// `source` when it is an event dispatcher ("as IEventDispatcher"), else null.
ScriptObject* asDispatcher(ScriptObject* source, MethodEnv* env) {
  // The test is on traits, so a subclass of an implementing class passes as well. A null source,
  // or one of another type, gives null, which registering and unregistering both take as nothing
  // to do.
  ClassClosure* dispatcher = playerTop(env)->apiClasses()->get(uint32_t(kClass_IEventDispatcher));
  return source && dispatcher && source->traits()->isSubtypeOf(dispatcher->instanceTraits()) ? source : nullptr;
}

// The data source's events and the wrapper's listeners for them, in the order they are added.
struct SourceListener {
  // The event type, turned into a script string at each add or remove.
  PoolString type;
  // A method index rather than a closure, since the table is shared by all wrappers and closureOf
  // binds it to one of them.
  int32_t method;
};
// Both registering and unregistering walk this one table, so a row added here is also removed on
// close. The nine types share five handlers: "open", "close" and "complete" go to the same one,
// for example.
constexpr SourceListener kSourceListeners[] = {
    {"open"_str, kMethod_FilePromiseWrapper_onDataSourceEvent},
    {"close"_str, kMethod_FilePromiseWrapper_onDataSourceEvent},
    {"complete"_str, kMethod_FilePromiseWrapper_onDataSourceEvent},
    {"progress"_str, kMethod_FilePromiseWrapper_onDataSourceProgress},
    {"socketData"_str, kMethod_FilePromiseWrapper_onDataSourceProgress},
    {"ioError"_str, kMethod_FilePromiseWrapper_onDataSourceIOError},
    {"securityError"_str, kMethod_FilePromiseWrapper_onDataSourceSecurityError},
    {"httpStatus"_str, kMethod_FilePromiseWrapper_onHTTPStatus},
    {"httpResponseStatus"_str, kMethod_FilePromiseWrapper_onHTTPStatus},
};

}  // namespace

// public function FilePromiseWrapper(filePromise:IFilePromise) {
//   _filePromise = filePromise;
//   nativeInitMethodClosures(open, close, reportError, relativePath, isAsync);
// }
void FilePromiseWrapper_ctor(FilePromiseWrapper self, IFilePromise filePromise_, MethodEnv* env) {
  AotBody cx(env);
  self._filePromise(filePromise_);
  ScriptObject* me = self.raw();
  // The closures go by position: open, close, reportError, relativePath, isAsync. Changing the
  // order here means changing it in the hook as well.
  self.nativeInitMethodClosures(closureOf(me, kMethod_FilePromiseWrapper_open, env),
                                closureOf(me, kMethod_FilePromiseWrapper_close, env),
                                closureOf(me, kMethod_FilePromiseWrapper_reportError, env),
                                closureOf(me, kMethod_FilePromiseWrapper_relativePath, env),
                                closureOf(me, kMethod_FilePromiseWrapper_isAsync, env));
}

IFilePromise FilePromiseWrapper_get_filePromise(FilePromiseWrapper self, MethodEnv*) { return self._filePromise(); }

// Asked of the promise on every call and never cached.
bool FilePromiseWrapper_isAsync(FilePromiseWrapper self, MethodEnv* env) {
  AotBody cx(env);
  return self._filePromise().isAsync();
}

String* FilePromiseWrapper_relativePath(FilePromiseWrapper self, MethodEnv* env) {
  AotBody cx(env);
  return self._filePromise().relativePath();
}

// Only passes on an error given by the caller. Errors the data source dispatches do not come
// through here; they go to the native hooks.
void FilePromiseWrapper_reportError(FilePromiseWrapper self, ErrorEvent e_, MethodEnv* env) {
  AotBody cx(env);
  self._filePromise().reportError(e_);
}

// public function open():IDataInput {
//   _dataSource = _filePromise.open();
//   if (_filePromise.isAsync) registerEventHandlers(_dataSource as IEventDispatcher);
//   return _dataSource;
// }
ScriptObject* FilePromiseWrapper_open(FilePromiseWrapper self, MethodEnv* env) {
  AotBody cx(env);
  // Stored before the listeners are added, because the next line reads the source back from the
  // field, and close later finds it there.
  self._dataSource(self._filePromise().open());
  // An asynchronous source that is no dispatcher gets no listeners but is still returned.
  if (self._filePromise().isAsync()) self.registerEventHandlers(IEventDispatcher(asDispatcher(self._dataSource(), env)));
  return self._dataSource();
}

// public function close():void {
//   if (_filePromise.isAsync) unregisterEventHandlers(_dataSource as IEventDispatcher);
//   _filePromise.close();
// }
void FilePromiseWrapper_close(FilePromiseWrapper self, MethodEnv* env) {
  AotBody cx(env);
  // Listeners come off before the promise closes, so events the source dispatches during that
  // close no longer reach the wrapper. The promise must answer isAsync as it did in open, or the
  // listeners added there stay.
  if (self._filePromise().isAsync()) self.unregisterEventHandlers(IEventDispatcher(asDispatcher(self._dataSource(), env)));
  self._filePromise().close();
}

void FilePromiseWrapper_registerEventHandlers(FilePromiseWrapper self, IEventDispatcher source_, MethodEnv* env) {
  if (!source_) return;
  AotBody cx(env);
  // The trailing arguments are no capture, priority 0 and a strong reference, so the source keeps
  // the wrapper reachable until the listeners are removed.
  for (const SourceListener& l : kSourceListeners)
    cx.call(source_, "addEventListener"_name, cx.str(l.type),
            static_cast<ScriptObject*>(closureOf(self.raw(), l.method, env)), false, 0, false);
}

void FilePromiseWrapper_unregisterEventHandlers(FilePromiseWrapper self, IEventDispatcher source_, MethodEnv* env) {
  if (!source_) return;
  AotBody cx(env);
  // Removal matches on type, listener and capture flag, so the false here must agree with the one
  // used when adding.
  for (const SourceListener& l : kSourceListeners)
    cx.call(source_, "removeEventListener"_name, cx.str(l.type),
            static_cast<ScriptObject*>(closureOf(self.raw(), l.method, env)), false);
}

void FilePromiseWrapper_onDataSourceEvent(FilePromiseWrapper self, Event e_, MethodEnv* env) {
  AotBody cx(env);
  // One handler serves three event types, and the hook receives only this string to tell them
  // apart.
  self.nativeOnDataSourceEvent(cx.toStr(cx.get(static_cast<ScriptObject*>(e_), "type"_name)));
}

void FilePromiseWrapper_onDataSourceProgress(FilePromiseWrapper self, ProgressEvent e_, MethodEnv*) {
  // Read into a local first, as C++ leaves the order of argument evaluation open: bytesLoaded is
  // thus read before bytesTotal. The hook takes int32, so a count above 2147483647 cannot arrive
  // unchanged.
  int32_t bytesLoaded = aotDoubleToInt32(e_.bytesLoaded());
  self.nativeOnDataSourceProgress(bytesLoaded, aotDoubleToInt32(e_.bytesTotal()));
}

void FilePromiseWrapper_onDataSourceIOError(FilePromiseWrapper self, IOErrorEvent e_, MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* e = e_;
  // The text and number are read by property name and converted here; the event itself goes along
  // as the third argument.
  self.nativeOnDataSourceIOError(cx.toStr(cx.get(e, "text"_name)), valueToInt32(cx.get(e, "errorID"_name)), e_);
}

void FilePromiseWrapper_onDataSourceSecurityError(FilePromiseWrapper self, SecurityErrorEvent e_,
                                                  MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* e = e_;
  // Same arguments as for an I/O error; the separate hook is what tells the two kinds apart.
  self.nativeOnDataSourceSecurityError(cx.toStr(cx.get(e, "text"_name)), valueToInt32(cx.get(e, "errorID"_name)), e_);
}

void FilePromiseWrapper_onHTTPStatus(FilePromiseWrapper self, HTTPStatusEvent e_, MethodEnv*) {
  // Serves both "httpStatus" and "httpResponseStatus". The status code alone does not say which
  // came, but the event passed with it does.
  self.nativeOnHTTPStatus(e_.status(), e_);
}

// The hooks where a platform would pass the promise and its data on; nothing here.
void FilePromiseWrapper_nativeInitMethodClosures(ScriptObject*, FunctionObject*, FunctionObject*, FunctionObject*,
                                                 FunctionObject*, FunctionObject*, MethodEnv*) {}
void FilePromiseWrapper_nativeOnDataSourceEvent(ScriptObject*, String*, MethodEnv*) {}
void FilePromiseWrapper_nativeOnDataSourceProgress(ScriptObject*, int32_t, int32_t, MethodEnv*) {}
// Though the body is empty, its handler still reads and converts the event's properties before
// calling it.
void FilePromiseWrapper_nativeOnDataSourceIOError(ScriptObject*, String*, int32_t, events::TextEventObject*, MethodEnv*) {}
void FilePromiseWrapper_nativeOnDataSourceSecurityError(ScriptObject*, String*, int32_t, events::TextEventObject*,
                                                        MethodEnv*) {}
void FilePromiseWrapper_nativeOnHTTPStatus(ScriptObject*, int32_t, events::EventObject*, MethodEnv*) {}

}  // namespace qz::abc_apilib
