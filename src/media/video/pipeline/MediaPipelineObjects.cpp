// The zul.media pipeline: elements with their worker threads, connection
// lists and buffer queues, pipelines with their validation and per-tick
// delivery, media buffers, the file source, the null sink and the outputs.
#include "media/video/pipeline/MediaPipelineObjects.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <chrono>

#include "apilib/AudioOutput.h"
#include "apilib/FileSource.h"
#include "apilib/MediaBuffer.h"
#include "apilib/MediaElement.h"
#include "apilib/NullSink.h"
#include "apilib/Pipeline.h"
#include "apilib/VideoOutput.h"
#include "apilib_block.h"
#include "apilib_classes.h"
#include "media/video/pipeline/PipelineAudioOutput.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "memory/base/PlayerAsync.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/proxy/DictionaryClass.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::media {

namespace {

// Format of a buffer that carries a file path as text instead of media data. The file source's
// worker stamps its jobs with it, and refreshConnectionMirror counts the connections made under
// it, so both places must use the same text.
constexpr const char* kRawUrl = "raw/url";
constexpr int32_t kStopWaitMs = 2000;

// Null when the core is not a player's, so a caller has to test the result or pass it to something
// that does.
Player* playerOf(VmCore* core) {
  PlayerVmCore* p = PlayerVmCore::of(core);
  return p ? p->player() : nullptr;
}

// An unchecked cast, valid just for vector objects. A null pointer stays null.
VectorBaseObject* asVector(ScriptObject* o) { return static_cast<VectorBaseObject*>(o); }

VectorBaseObject* newVector(Toplevel* top, BuiltinClass element) {
  return VectorClass::createVector(top, top->builtinClass(builtinClassIndex(element)), 0);
}

// Appends at the end: consumers take buffers from the front and match types
// and connection lists by position.
void append(VectorBaseObject* v, ScriptValue value) { v->setByIndex(v->getLength(), value); }

// Two nulls do not count as equal, so a missing type name or a buffer without a format matches no
// entry in a type list.
bool sameText(String* a, String* b) { return a && b && a->equals(b); }

std::string utf8(String* s) { return s ? utf8String(s) : std::string(); }

// The first slot of argv holds the class itself and is not counted: construct gets 2 for the
// message and the id. The other construct calls below follow the same convention, down to a count
// of 0 with one slot filled.
[[noreturn]] void throwWithText(MethodEnv* env, BuiltinClass cls, const char* text, int32_t id) {
  Toplevel* top = env->toplevel();
  ClassClosure* c = top->builtinClass(builtinClassIndex(cls));
  ScriptValue argv[3] = {objectToValue(c), stringToValue(env->core()->internLatin1Chars(text)), intToValue(id)};
  env->core()->throwValue(c->construct(2, argv));
}

[[noreturn]] void throwMediaError(MethodEnv* env, const char* text) {
  throwWithText(env, BuiltinClass::Error, text, 5000);
}

// Runs `body`, reporting what it throws as an uncaught error of the content.
template <class F>
void guarded(ScriptObject* target, F&& body) {
  // The throw ends inside guardScript, so a listener that fails in one event does not keep deliver
  // from sending the later events of the same tick.
  auto* top = static_cast<PlayerToplevel*>(target->toplevel());
  guardScript(target->core(), kTryFrameNative, body, [&](ThrownValue* thrown) {
    top->playerCore()->handleUncaughtExceptionInContext(thrown, target, top);
  });
}

}  // namespace

// ---- elements -----------------------------------------------------------------------------------------

ScriptObject* ZulMediaElementObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ZulMediaElementObject>(cls->instanceTable(), cls->prototype());
}

ZulMediaElementObject::ZulMediaElementObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

// The worker thread holds a plain pointer to this object, so it has to be joined before a member
// goes away. Derived destructors call stopWorker too; the second call then finds nothing to join
// and returns.
ZulMediaElementObject::~ZulMediaElementObject() {
  stopWorker();
  inputTypes_.clear();
  outputTypes_.clear();
  inputConnections_.clear();
  outputConnections_.clear();
  outputQueue_.clear();
  inputQueue_.clear();
  pipeline_.clear();
  file_.clear();
  fileUrl_.clear();
  deviceName_.clear();
}

// The object's own references are shaded in the first step alone; later cursor values belong to
// the base class. A new garbage-collected member must be added here and to the destructor. The
// string copies the worker uses are plain C++ data and need no tracing.
bool ZulMediaElementObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(inputTypes_.get());
    gc->shadeObject(outputTypes_.get());
    gc->shadeObject(inputConnections_.get());
    gc->shadeObject(outputConnections_.get());
    gc->shadeObject(outputQueue_.get());
    gc->shadeObject(inputQueue_.get());
    gc->shadeObject(pipeline_.get());
    gc->shadeObject(file_.get());
    gc->shadeObject(fileUrl_.get());
    gc->shadeObject(deviceName_.get());
  }
  return more;
}

// The lock is needed because workerBody writes state_ on its own thread.
uint32_t ZulMediaElementObject::state() const {
  std::lock_guard<std::mutex> hold(elementLock_);
  return state_;
}

// Sets the value without raising stateChange. The base worker body keeps a nonzero value while an
// input is connected and puts it back to 0 at a connection check that finds no input.
void ZulMediaElementObject::setState(uint32_t state) {
  std::lock_guard<std::mutex> hold(elementLock_);
  state_ = state;
}

// The type names and the connection lists are two parallel vectors: entry i of one belongs to
// entry i of the other. They are created together, so testing the first is enough. outputTypes
// does the same for the other side.
VectorBaseObject* ZulMediaElementObject::inputTypes() {
  if (!inputTypes_) {
    inputTypes_.set(gc(), this, newVector(toplevel(), BuiltinClass::String));
    inputConnections_.set(gc(), this, newVector(toplevel(), BuiltinClass::Object));
  }
  return asVector(inputTypes_.get());
}

VectorBaseObject* ZulMediaElementObject::outputTypes() {
  if (!outputTypes_) {
    outputTypes_.set(gc(), this, newVector(toplevel(), BuiltinClass::String));
    outputConnections_.set(gc(), this, newVector(toplevel(), BuiltinClass::Object));
  }
  return asVector(outputTypes_.get());
}

void ZulMediaElementObject::addType(String* format, bool input) {
  // This call must come before the connection vector is read on the next line, because it creates
  // both on first use. A repeated format gets an entry of its own: a file source made with
  // "raw/url" has two outputs of that name.
  VectorBaseObject* types = input ? inputTypes() : outputTypes();
  VectorBaseObject* lists = asVector(input ? inputConnections_.get() : outputConnections_.get());
  append(types, stringToValue(format));
  append(lists, objectToValue(newVector(toplevel(), BuiltinClass::Object)));
}

// Counts without creating the vectors, so an element that never declared a type simply reports 0.
uint32_t ZulMediaElementObject::typeCount(bool input) const {
  ScriptObject* t = input ? inputTypes_.get() : outputTypes_.get();
  return t ? asVector(t)->getLength() : 0;
}

// The vector must exist and the index must be below typeCount. An entry that is not a string comes
// back as null, which sameText then matches with nothing.
String* ZulMediaElementObject::typeAt(bool input, uint32_t index) const {
  ScriptValue v = asVector(input ? inputTypes_.get() : outputTypes_.get())->getByIndex(index);
  return isStringValue(v) ? valueString(v) : nullptr;
}

// Null means that there is no list for this type, which differs from an empty list:
// setOutputBuffer keeps a buffer in the first case and drops it in the second. The types vector is
// handed to scripts as it is and can be longer than this one, hence the range check.
VectorBaseObject* ZulMediaElementObject::connections(bool input, uint32_t typeIndex) const {
  ScriptObject* lists = input ? inputConnections_.get() : outputConnections_.get();
  if (!lists || typeIndex >= asVector(lists)->getLength()) return nullptr;
  ScriptValue v = asVector(lists)->getByIndex(typeIndex);
  return isObjectValue(v) && !isNullValue(v) ? asVector(valueObject(v)) : nullptr;
}

// A null format asks about the types as a whole: the answer is true as soon as one list has an
// entry. With a format, lists under other names are skipped, and a format that was never declared
// gives false.
bool ZulMediaElementObject::hasConnection(bool input, String* format) const {
  for (uint32_t i = 0, n = typeCount(input); i < n; ++i) {
    if (format && !sameText(typeAt(input, i), format)) continue;
    VectorBaseObject* list = connections(input, i);
    if (list && list->getLength() > 0) return true;
  }
  return false;
}

ZulMediaPipelineObject* ZulMediaElementObject::pipeline() const {
  return static_cast<ZulMediaPipelineObject*>(pipeline_.get());
}

void ZulMediaElementObject::setPipeline(ZulMediaPipelineObject* pipeline) {
  if (pipeline)
    pipeline_.set(gc(), this, pipeline);
  else
    pipeline_.clear();
}

// The worker must not touch VM vectors, so the script thread boils them down to two plain values
// here. A source whose "raw/url" output feeds two sinks gets rawUrlOutputs_ = 2. The vectors are
// read before the lock is taken, which keeps VM calls outside it. Code that changes a connection
// list has to call this afterwards.
void ZulMediaElementObject::refreshConnectionMirror() {
  bool anyInput = hasConnection(true, nullptr);
  uint32_t rawUrl = 0;
  for (uint32_t i = 0, n = typeCount(false); i < n; ++i) {
    String* t = typeAt(false, i);
    if (!t || !t->equalsCString(kRawUrl)) continue;
    if (VectorBaseObject* list = connections(false, i)) rawUrl += list->getLength();
  }
  std::lock_guard<std::mutex> hold(elementLock_);
  inputConnected_ = anyInput;
  rawUrlOutputs_ = rawUrl;
}

// Records one direction only; the caller makes the matching call on the other element. A duplicate
// is not added again, but the signal still goes out. The mirror is refreshed before the signal so
// that the woken worker already sees the new connection.
void ZulMediaElementObject::connect(bool input, uint32_t typeIndex, ZulMediaElementObject* other,
                                    uint32_t signalBits) {
  VectorBaseObject* list = connections(input, typeIndex);
  if (!list) return;
  ScriptValue v = objectToValue(other);
  if (!list->includesValue(v)) {
    append(list, v);
    refreshConnectionMirror();
  }
  signal(signalBits);
}

void ZulMediaElementObject::disconnect(bool input, uint32_t typeIndex, ZulMediaElementObject* other,
                                       uint32_t signalBits) {
  VectorBaseObject* list = connections(input, typeIndex);
  if (!list) return;
  ScriptValue v = objectToValue(other);
  // Walking from the end lets entries be removed without shifting those still to be looked at.
  for (uint32_t i = list->getLength(); i-- > 0;) {
    if (list->getByIndex(i) == v) (void)list->removeValueAt(i);
  }
  refreshConnectionMirror();
  signal(signalBits);
}

// Bits pile up until the worker takes them, so the same signal sent twice before it wakes counts
// once. Setting them under the lock closes the gap between the worker's test and its wait, in
// which a wake-up could otherwise be lost.
void ZulMediaElementObject::signal(uint32_t bits) {
  {
    std::lock_guard<std::mutex> hold(elementLock_);
    workerSignals_ |= bits;
  }
  wake_.notify_all();
}

// Call with the lock held. The wait releases it while sleeping, and the method returns with it
// held again. The loop absorbs spurious wake-ups and signals without bits. Taking the bits clears
// them, so the caller must act on each one it got.
uint32_t ZulMediaElementObject::takeSignals(std::unique_lock<std::mutex>& lock) {
  while (workerSignals_ == 0) {
    workerWaiting_ = true;
    idle_.notify_all();
    wake_.wait(lock);
  }
  workerWaiting_ = false;
  uint32_t bits = workerSignals_;
  workerSignals_ = 0;
  return bits;
}

// True once the worker has ended or is asleep with nothing to do, false after the timeout. Both
// parts of the sleep test matter: workerWaiting_ stays true after a signal until the worker gets
// the lock back, and in that interval the pending bits show that work is still due.
bool ZulMediaElementObject::waitIdle(int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(elementLock_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return !workerRunning_ || (workerWaiting_ && workerSignals_ == 0); });
}

// Does nothing while a thread is attached, so it can be called repeatedly. The flags are set
// before the thread exists; if the thread set them itself, a waitIdle made right after the start
// could take the worker for finished.
void ZulMediaElementObject::startWorker(const std::string& name) {
  if (worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(elementLock_);
    workerRunning_ = true;
    workerWaiting_ = false;
  }
  worker_ = std::thread([this, name] {
    // Linux allows 15 characters and a terminator for a thread name and rejects a longer one
    // outright, so a 20-character class name is cut to its first 15.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    workerBody();
    // workerBody has given up its own lock by returning, so the mutex, which is not recursive, can
    // be taken again here. Waiters in waitIdle and stopWorker see the end through this flag.
    std::lock_guard<std::mutex> hold(elementLock_);
    workerRunning_ = false;
    idle_.notify_all();
  });
  // Adds no bits. Those posted before the thread existed, such as by a file assigned ahead of the
  // pipeline, are still in workerSignals_, and the worker takes them in its first pass.
  signal(0);
  wake_.notify_all();
}

// Must run on a thread other than the worker, which cannot join itself. Without a running thread
// it returns at once, so destructors and dispose may both call it.
void ZulMediaElementObject::stopWorker() {
  if (!worker_.joinable()) return;
  signal(kStop);
  {
    // The bodies never block on anything but their wake-up, so they end
    // within the wait; a body still running then is a fault worth seeing.
    std::unique_lock<std::mutex> lock(elementLock_);
    idle_.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [&] { return !workerRunning_; });
  }
  // Join comes after the lock's scope has closed: the thread needs the lock for its last step,
  // clearing workerRunning_, and would wait for ever if it were held here.
  worker_.join();
}

// The loop holds elementLock_ except while takeSignals sleeps, so process and the platform output
// it calls run under the lock. It works on flags, string copies and mirrored values alone; events
// are merely flagged here and sent by deliver on the script thread.
void ZulMediaElementObject::workerBody() {
  std::unique_lock<std::mutex> lock(elementLock_);
  for (;;) {
    uint32_t bits = takeSignals(lock);
    if (bits & kStop) return;
    if (bits & (kConnectionCheck | kInputCheck)) {
      eventFlags_ |= kConnectionChange;
      if (bits & kConnectionCheck) {
        // Connected with state 0 becomes 1, connected with state 2 stays 2, and without an input
        // it becomes 0. A value set by a script therefore survives while an input is connected.
        uint32_t next = inputConnected_ ? (state_ ? state_ : 1) : 0;
        if (next != state_) {
          state_ = next;
          eventFlags_ |= kStateChange;
        }
      }
    }
    // Tested on each wake-up, whatever the bits were. An input that process left behind is thus
    // offered again at the next signal, not before.
    if (inputCopies_.size() > consumedInputs_) {
      eventFlags_ |= kInputAvailable;
      process();
    }
  }
}

// An input is kept twice in the same order: the buffer object in a VM queue for scripts, and its
// format and text in inputCopies_ for the worker. The copies are made here on the script thread
// because the worker may not read VM strings. Both lists must grow and shrink together.
bool ZulMediaElementObject::receiveInput(ScriptObject* buffer, ZulMediaElementObject*) {
  if (!inputQueue_) inputQueue_.set(gc(), this, newVector(toplevel(), BuiltinClass::Object));
  append(asVector(inputQueue_.get()), objectToValue(buffer));
  InputBufferCopy copy{utf8(abc_apilib::MediaBuffer_::get__format(buffer)),
                       utf8(abc_apilib::MediaBuffer_::get__stringFormat(buffer))};
  {
    std::lock_guard<std::mutex> hold(elementLock_);
    inputCopies_.push_back(std::move(copy));
  }
  signal(kInputCheck);
  return true;
}

// The worker just counts what it has consumed; the removal happens here, on the script thread, for
// both lists. With three inputs queued and two consumed, the count goes back to 0 and the third is
// left at the front of each list.
void ZulMediaElementObject::dropConsumedInputs() {
  uint32_t consumed;
  {
    std::lock_guard<std::mutex> hold(elementLock_);
    consumed = consumedInputs_;
    consumedInputs_ = 0;
    inputCopies_.erase(inputCopies_.begin(), inputCopies_.begin() + consumed);
  }
  if (!consumed || !inputQueue_) return;
  VectorBaseObject* q = asVector(inputQueue_.get());
  for (uint32_t i = 0; i < consumed && q->getLength() > 0; ++i) (void)q->removeValueAt(0);
}

// Consumed inputs go first, so that the front of the queue is one the worker has not yet counted.
// The entry is then taken from both lists to keep them in step. Null means that the queue is
// empty, which is how NullSink's loop ends.
ScriptObject* ZulMediaElementObject::takeInputBuffer() {
  dropConsumedInputs();
  if (!inputQueue_) return nullptr;
  VectorBaseObject* q = asVector(inputQueue_.get());
  if (q->getLength() == 0) return nullptr;
  ScriptValue v = q->removeValueAt(0);
  {
    std::lock_guard<std::mutex> hold(elementLock_);
    if (!inputCopies_.empty()) inputCopies_.erase(inputCopies_.begin());
  }
  return isObjectValue(v) && !isNullValue(v) ? valueObject(v) : nullptr;
}

// False is returned for a null buffer alone; true covers a buffer that was delivered, queued or
// dropped. A buffer goes straight to the connected elements when nothing is queued, a list for its
// format exists and each receiver agrees.
bool ZulMediaElementObject::setOutputBuffer(ScriptObject* buffer) {
  if (!buffer) return false;
  if (!outputQueue_) outputQueue_.set(gc(), this, newVector(toplevel(), BuiltinClass::Object));
  VectorBaseObject* queue = asVector(outputQueue_.get());
  // Once something is waiting, later buffers line up behind it, otherwise a new one would overtake
  // an older one.
  if (queue->getLength() > 0) {
    append(queue, objectToValue(buffer));
    return true;
  }
  String* format = abc_apilib::MediaBuffer_::get__format(buffer);
  auto find = [&]() -> VectorBaseObject* {
    VectorBaseObject* found = nullptr;
    for (uint32_t i = 0, n = typeCount(false); i < n; ++i) {
      if (sameText(typeAt(false, i), format)) found = connections(false, i);  // the last matching type
    }
    return found;
  };
  // A pipeline could take an unconnected buffer or connect on demand; this
  // system's pipelines do neither, so the list stays as found.
  VectorBaseObject* list = find();
  if (list && list->getLength() > 0) {
    auto* b = static_cast<ZulMediaBufferObject*>(buffer);
    const uint32_t n = list->getLength();
    bool all = true;
    for (uint32_t i = 0; i < n && all; ++i) {
      auto* e = static_cast<ZulMediaElementObject*>(valueObject(list->getByIndex(i)));
      // Each receiver is asked before the first one gets the buffer, so it goes to all of them or
      // to none. With two sinks of which one declines, neither receives it and it is queued.
      all = e->canAcceptBuffer(b->dataLength);
    }
    if (!all) {
      append(queue, objectToValue(buffer));
      return true;
    }
    for (uint32_t i = 0; i < n; ++i) {
      auto* e = static_cast<ZulMediaElementObject*>(valueObject(list->getByIndex(i)));
      (void)e->receiveInput(buffer, this);
    }
    return true;
  }
  // An empty list drops the buffer; no list at all keeps it.
  if (!list) append(queue, objectToValue(buffer));
  return true;
}

// Stops the worker, removes this element from its neighbours' lists and then empties its own. The
// own lists must last until both loops are done, since they name the neighbours. Taking the
// element out of its pipeline's list is left to the caller.
void ZulMediaElementObject::dispose() {
  stopWorker();
  {
    std::lock_guard<std::mutex> hold(elementLock_);
    pendingBuffers_.clear();
    inputCopies_.clear();
    consumedInputs_ = 0;
  }
  for (uint32_t i = 0, n = typeCount(true); i < n; ++i) {
    VectorBaseObject* list = connections(true, i);
    for (uint32_t k = list ? list->getLength() : 0; k-- > 0;) {
      auto* e = static_cast<ZulMediaElementObject*>(valueObject(list->getByIndex(k)));
      String* t = typeAt(true, i);
      // The neighbour is found through this element's list, but its entry has its own index, so
      // the type is looked up there by name. Each entry of that name is cleaned, because a type
      // may have been declared twice.
      for (uint32_t j = 0, m = e->typeCount(false); j < m; ++j) {
        if (sameText(e->typeAt(false, j), t)) e->disconnect(false, j, this, kInputCheck);
      }
    }
  }
  for (uint32_t i = 0, n = typeCount(false); i < n; ++i) {
    VectorBaseObject* list = connections(false, i);
    for (uint32_t k = list ? list->getLength() : 0; k-- > 0;) {
      auto* e = static_cast<ZulMediaElementObject*>(valueObject(list->getByIndex(k)));
      String* t = typeAt(false, i);
      for (uint32_t j = 0, m = e->typeCount(true); j < m; ++j) {
        // The element downstream gets a connection check because it may have lost its last input;
        // its worker then sets its state back to 0 and flags stateChange.
        if (sameText(e->typeAt(true, j), t)) e->disconnect(true, j, this, kConnectionCheck);
      }
    }
  }
  // The vectors are emptied, not released. Types and connection lists are cut to 0 together, which
  // keeps their indexes parallel.
  for (ScriptObject* v : {inputTypes_.get(), inputConnections_.get(), outputTypes_.get(), outputConnections_.get(),
                          outputQueue_.get(), inputQueue_.get()}) {
    if (v) asVector(v)->setLength(0);
  }
  refreshConnectionMirror();
  pipeline_.clear();
}

// The script-thread half of an element, run once per tick by its pipeline. Inputs already consumed
// are dropped first, so a listener that calls getInputBuffer does not get them. The events follow
// in a fixed order: connectionChange, stateChange, inputAvailable.
void ZulMediaElementObject::deliver() {
  dropConsumedInputs();
  if (platform_) platform_->service();
  uint32_t flags;
  std::vector<FileSourceUrlJob> pending;
  {
    // Flags and jobs are taken under the lock and the events are sent after it is released.
    // Listeners may call back into methods such as state(), which take the same non-recursive
    // mutex and would hang if it were still held.
    std::lock_guard<std::mutex> hold(elementLock_);
    flags = eventFlags_;
    eventFlags_ = 0;
    if (flags & kInputAvailable) pending.swap(pendingBuffers_);
  }
  VmCore* vm = core();
  if (flags & kConnectionChange) {
    guarded(this, [&] { (void)dispatchSimpleEvent(vm->internLatin1Chars("connectionChange"), false, false); });
  }
  if (flags & kStateChange) {
    guarded(this, [&] { (void)dispatchSimpleEvent(vm->internLatin1Chars("stateChange"), false, false); });
  }
  if (flags & kInputAvailable) {
    guarded(this, [&] {
      // Each job becomes a real MediaBuffer before the event goes out. For a file source, the
      // format is "raw/url" and the text is the path; setOutputBuffer passes the buffer on,
      // receiveInput copies both strings, and an audio output's worker hands them to its platform.
      for (FileSourceUrlJob& p : pending) {
        auto* top = static_cast<PlayerToplevel*>(toplevel());
        ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_MediaBuffer));
        ScriptValue argv[3] = {objectToValue(cls), stringToValue(vm->internUtf8Text(
                                                       reinterpret_cast<const uint8_t*>(p.format.data()),
                                                       int32_t(p.format.size()))),
                               stringToValue(vm->internUtf8Text(reinterpret_cast<const uint8_t*>(p.stringData.data()),
                                                                int32_t(p.stringData.size())))};
        ScriptValue made = cls->construct(2, argv);
        (void)setOutputBuffer(valueObject(made));
      }
      (void)dispatchSimpleEvent(vm->internLatin1Chars("inputAvailable"), false, false);
    });
  }
}

ClassClosure* ZulMediaElementClass::create(DispatchTable* classTable) {
  return allocate<ZulMediaElementClass>(classTable);
}

ZulMediaElementClass::ZulMediaElementClass(DispatchTable* classTable, InstanceCreator creator)
    : ClassClosure(classTable, creator) {
  // Builds the prototype that instances of this class are created with.
  createPrototypeObject();
}

// ---- the file source ----------------------------------------------------------------------------------

ScriptObject* ZulMediaFileSourceObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ZulMediaFileSourceObject>(cls->instanceTable(), cls->prototype());
}

// The worker runs this class's own workerBody, so it has to end while this part of the object
// still exists. The base destructor's call would come too late.
ZulMediaFileSourceObject::~ZulMediaFileSourceObject() { stopWorker(); }

// The file and its path are kept for scripts as VM references, and once more as plain UTF-8 text
// for the worker. A null file or path makes the next connection check set the state to 0.
void ZulMediaFileSourceObject::setFile(ScriptObject* file, String* path) {
  if (file)
    file_.set(gc(), this, file);
  else
    file_.clear();
  if (path)
    fileUrl_.set(gc(), this, path);
  else
    fileUrl_.clear();
  {
    std::lock_guard<std::mutex> hold(elementLock_);
    path_ = utf8(path);
    hasFile_ = file != nullptr;
  }
  // A new file is offered to the elements already connected as well.
  signal(kConnectionCheck | kInputCheck);
}

// Replaces the base loop, since a source's state depends on its file and not on an input. It
// becomes 1 when a file is set and stat finds its path, otherwise 0. The path is looked up at
// connection checks alone, so a file that appears later goes unnoticed until the next one.
void ZulMediaFileSourceObject::workerBody() {
  std::unique_lock<std::mutex> lock(elementLock_);
  for (;;) {
    uint32_t bits = takeSignals(lock);
    if (bits & kStop) return;
    if (bits & kConnectionCheck) {
      struct stat st {};
      uint32_t next = hasFile_ && !path_.empty() && ::stat(path_.c_str(), &st) == 0 ? 1 : 0;
      if (next != state_) {
        state_ = next;
        eventFlags_ |= kStateChange;
      }
    }
    // One job is enough for any number of receivers, because setOutputBuffer hands the buffer to
    // each element in the list: three connected sinks still mean one entry here.
    if ((bits & kInputCheck) && rawUrlOutputs_ > 0) pendingBuffers_.push_back({kRawUrl, path_});
    // Raised as long as jobs are waiting, because deliver collects them just when this flag is
    // set.
    if (!pendingBuffers_.empty()) eventFlags_ |= kInputAvailable;
  }
}

ClassClosure* ZulMediaFileSourceClass::create(DispatchTable* classTable) {
  return allocate<ZulMediaFileSourceClass>(classTable);
}

// ---- the outputs --------------------------------------------------------------------------------------

ScriptObject* ZulMediaAudioOutputObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ZulMediaAudioOutputObject>(cls->instanceTable(), cls->prototype());
}

// The worker calls the platform output from process, so it is stopped before the output is
// detached and freed.
ZulMediaAudioOutputObject::~ZulMediaAudioOutputObject() {
  stopWorker();
  if (platform_) platform_->detach();
  platform_.reset();
}

// The output is prepared completely, volume included, before it is stored under the lock, where
// the worker can first see it. On failure platform_ keeps its earlier value, and audioOutputCtor
// turns the false into a script error.
bool ZulMediaAudioOutputObject::initialiseOutput(Player* player, String* deviceName) {
  if (deviceName)
    deviceName_.set(gc(), this, deviceName);
  else
    deviceName_.clear();
  std::unique_ptr<MediaOutputPlatform> out = makePipelineAudioOutput(player, utf8(deviceName));
  if (!out || !out->initialise()) return false;
  out->setVolume(volume_);
  std::lock_guard<std::mutex> hold(elementLock_);
  platform_ = std::move(out);
  return true;
}

// The value is remembered even without a platform output; initialiseOutput applies it later. The
// range is checked by the script setter, not here.
void ZulMediaAudioOutputObject::setVolume(int32_t volume) {
  std::lock_guard<std::mutex> hold(elementLock_);
  volume_ = volume;
  if (platform_) platform_->setVolume(volume);
}

// Worker thread, under the lock: the platform output takes buffers in order
// and stops at the first it refuses.
void ZulMediaAudioOutputObject::process() {
  // A refused buffer stays at index consumedInputs_ and is tried again at the next signal. If the
  // second of three is refused, the count stops at 1 and dropConsumedInputs removes one entry. The
  // copies are not erased here, because the matching VM queue may be changed on the script thread
  // alone.
  while (platform_ && consumedInputs_ < inputCopies_.size()) {
    if (!platform_->consume(inputCopies_[consumedInputs_])) break;
    ++consumedInputs_;
  }
}

// Ends the worker and the connections; the platform output stays until the destructor.
void ZulMediaAudioOutputObject::dispose() {
  ZulMediaElementObject::dispose();
}

ClassClosure* ZulMediaAudioOutputClass::create(DispatchTable* classTable) {
  return allocate<ZulMediaAudioOutputClass>(classTable);
}

ScriptObject* ZulMediaVideoOutputObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ZulMediaVideoOutputObject>(cls->instanceTable(), cls->prototype());
}

ZulMediaVideoOutputObject::~ZulMediaVideoOutputObject() { stopWorker(); }

void ZulMediaVideoOutputObject::process() {
  while (platform_ && consumedInputs_ < inputCopies_.size()) {
    if (!platform_->consume(inputCopies_[consumedInputs_])) break;
    ++consumedInputs_;
  }
}

void ZulMediaVideoOutputObject::dispose() {
  if (platform_) {
    platform_->detach();
    // process tests platform_ under this same lock, so after the reset a worker that is still
    // running finds no output and consumes nothing. The base dispose then stops it.
    std::lock_guard<std::mutex> hold(elementLock_);
    platform_.reset();
  }
  ZulMediaElementObject::dispose();
}

ClassClosure* ZulMediaVideoOutputClass::create(DispatchTable* classTable) {
  return allocate<ZulMediaVideoOutputClass>(classTable);
}

// ---- pipelines ----------------------------------------------------------------------------------------

ScriptObject* ZulMediaPipelineObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ZulMediaPipelineObject>(cls->instanceTable(), cls->prototype());
}

ZulMediaPipelineObject::ZulMediaPipelineObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

ZulMediaPipelineObject::~ZulMediaPipelineObject() { elements_.clear(); }

bool ZulMediaPipelineObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(elements_.get());
  return more;
}

// Entries can be null: createPipeline sizes the vector before filling it, and disposeElements
// clears slots as it goes. Code that walks the list has to test each value.
VectorBaseObject* ZulMediaPipelineObject::elements() {
  if (!elements_) elements_.set(gc(), this, newVector(toplevel(), BuiltinClass::Object));
  return asVector(elements_.get());
}

// Collects bits under a lock of its own until the next deliver sends and clears them. The same bit
// raised twice within a tick gives one status event.
void ZulMediaPipelineObject::raiseStatus(uint32_t bits) {
  std::lock_guard<std::mutex> hold(pipelineLock_);
  statusFlags_ |= bits;
}

// The platform pipeline of this host can be prepared but neither plays nor
// pauses: prepare asks for READY.
bool ZulMediaPipelineObject::platformPrepare() {
  if (!platform_) return false;
  // A request alone: readyState follows in deliver, once no element has state 0. Without a
  // platform nothing is requested and the result is false.
  requestedReadyState = 1;
  return true;
}

// Two passes: the workers are stopped first, and then the elements are taken apart. Disposing one
// element signals its neighbours, and by then none of the listed ones has a thread running that
// could react halfway through.
void ZulMediaPipelineObject::disposeElements() {
  VectorBaseObject* list = elements();
  const uint32_t n = list->getLength();
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = list->getByIndex(i);
    if (isObjectValue(v) && !isNullValue(v)) static_cast<ZulMediaElementObject*>(valueObject(v))->stopWorker();
  }
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = list->getByIndex(i);
    // The slot is cleared before dispose runs, so the list does not show an element that is
    // already being taken apart.
    list->setByIndex(i, kNullValue);
    if (isObjectValue(v) && !isNullValue(v)) static_cast<ZulMediaElementObject*>(valueObject(v))->dispose();
  }
  list->setLength(0);
}

// One tick: the tick event, then each element's own events, then the pipeline's state, then
// collected status codes. Listeners can change the list while this runs, so its length is read
// again on each pass.
void ZulMediaPipelineObject::deliver() {
  VmCore* vm = core();
  guarded(this, [&] { (void)dispatchSimpleEvent(vm->internLatin1Chars("tick"), false, false); });
  VectorBaseObject* list = elements();
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    ScriptValue v = list->getByIndex(i);
    if (isObjectValue(v) && !isNullValue(v)) static_cast<ZulMediaElementObject*>(valueObject(v))->deliver();
  }
  // One element still at 0 holds the pipeline back. With a source at 1 and a sink at 0, readyState
  // stays as it is; in the tick after the sink's worker has set 1, the requested value is taken
  // over. An empty list counts as ready.
  bool allStated = true;
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    ScriptValue v = list->getByIndex(i);
    if (isObjectValue(v) && !isNullValue(v) && static_cast<ZulMediaElementObject*>(valueObject(v))->state() == 0)
      allStated = false;
  }
  bool changed = false;
  if (readyState != requestedReadyState && allStated) {
    readyState = requestedReadyState;
    changed = true;
  }
  // The play state does not wait for the elements. If both states change in one tick, a single
  // stateChange covers them.
  if (playState != requestedPlayState) {
    playState = requestedPlayState;
    changed = true;
  }
  if (changed) guarded(this, [&] { (void)dispatchSimpleEvent(vm->internLatin1Chars("stateChange"), false, false); });
  uint32_t status;
  {
    // The bits are taken and cleared in one step, so one raised during the events below is kept
    // for the next tick.
    std::lock_guard<std::mutex> hold(pipelineLock_);
    status = statusFlags_;
    statusFlags_ = 0;
  }
  struct Code {
    uint32_t bit;
    const char* code;
    const char* level;
  };
  // The bits are independent and are sent in table order. A status of 10, which is 2 + 8, sends
  // zul.media.no_audio as an error and then zul.media.complete as info.
  for (Code c : {Code{2, "zul.media.no_audio", "error"}, Code{4, "zul.media.no_video", "error"},
                 Code{8, "zul.media.complete", "info"}}) {
    if (!(status & c.bit)) continue;
    guarded(this, [&] {
      (void)dispatchStatusEvent(vm->internLatin1Chars("status"), false, false, vm->internLatin1Chars(c.code),
                                vm->internLatin1Chars(c.level));
    });
  }
}

// The per-player service that delivers every pipeline's tick.
class ZulMediaPipelineClass::Ticks final : public PlayerTickService, public PlayerAsyncObject {
 public:
  // Creating the object is enough to enter it in the player's slot for media pipelines, where of()
  // finds it for later classes.
  explicit Ticks(Player* player) : PlayerAsyncObject(player), player_(player) {
    player->setTickService(TickService::MediaPipelines, this);
  }
  static Ticks* of(Player* player) {
    return player ? dynamic_cast<Ticks*>(player->tickService(TickService::MediaPipelines)) : nullptr;
  }
  void add(ZulMediaPipelineClass* cls) {
    if (std::find(classes_.begin(), classes_.end(), cls) == classes_.end()) classes_.push_back(cls);
  }
  void remove(ZulMediaPipelineClass* cls) { classes_.erase(std::remove(classes_.begin(), classes_.end(), cls), classes_.end()); }
  void serviceTick(Player&) override {
    // A class made or dropped by the events goes into or out of the list meanwhile: walk a copy.
    std::vector<ZulMediaPipelineClass*> now = classes_;
    for (ZulMediaPipelineClass* c : now) {
      // The pointer is looked up in the live list before it is used: a class destroyed by an
      // earlier call in this walk has removed itself, and its copy here would dangle. The search
      // compares pointers without following them.
      if (std::find(classes_.begin(), classes_.end(), c) != classes_.end()) c->serviceTick();
    }
  }

 protected:
  void onCancel() override {
    // The classes may outlive this object. Clearing their pointers stops their destructors from
    // calling remove on it, and lets addPipeline set up a service anew.
    for (ZulMediaPipelineClass* c : classes_) c->ticks_ = nullptr;
    classes_.clear();
    // The slot is emptied just when it still names this object, so that a service registered in
    // its place is not thrown out.
    if (player_ && player_->tickService(TickService::MediaPipelines) == this)
      player_->setTickService(TickService::MediaPipelines, nullptr);
    player_ = nullptr;
  }

 private:
  Player* player_;
  // The classes register themselves and leave in their destructors: no roots.
  std::vector<ZulMediaPipelineClass*> classes_;
};

ClassClosure* ZulMediaPipelineClass::create(DispatchTable* classTable) {
  return allocate<ZulMediaPipelineClass>(classTable);
}

ZulMediaPipelineClass::ZulMediaPipelineClass(DispatchTable* classTable)
    : ClassClosure(classTable, &ZulMediaPipelineObject::create) {
  createPrototypeObject();
}

ZulMediaPipelineClass::~ZulMediaPipelineClass() {
  // The tick service holds plain pointers to classes, so this one must leave its list before it
  // goes away. A null ticks_ means that it was never registered or that the service was cancelled.
  if (ticks_) ticks_->remove(this);
  ticks_ = nullptr;
  pipelines_.clear();
}

bool ZulMediaPipelineClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(pipelines_.get());
  return more;
}

// The vector is traced, so it keeps a pipeline reachable as well as listed for ticks. With no
// player, or one that is closing, the pipeline is listed without a tick service; ticks_ then stays
// null and the next call tries again.
void ZulMediaPipelineClass::addPipeline(ZulMediaPipelineObject* pipeline) {
  if (!pipelines_) pipelines_.set(gc(), this, newVector(toplevel(), BuiltinClass::Object));
  append(asVector(pipelines_.get()), objectToValue(pipeline));
  if (!ticks_) {
    Player* player = playerOf(core());
    if (!player || player->isClosing()) return;
    Ticks* t = Ticks::of(player);
    if (!t) t = new Ticks(player);  // the asynchronous-object registry owns it
    t->add(this);
    ticks_ = t;
  }
}

void ZulMediaPipelineClass::serviceTick() {
  if (!pipelines_) return;
  VectorBaseObject* list = asVector(pipelines_.get());
  // The length is read on each pass, so a pipeline created by a listener during the walk is
  // appended and gets its first delivery in the same tick.
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    ScriptValue v = list->getByIndex(i);
    if (isObjectValue(v) && !isNullValue(v)) static_cast<ZulMediaPipelineObject*>(valueObject(v))->deliver();
  }
}

// ---- media buffers ------------------------------------------------------------------------------------

ScriptObject* ZulMediaBufferObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ZulMediaBufferObject>(cls->instanceTable(), cls->prototype());
}

ZulMediaBufferObject::ZulMediaBufferObject(DispatchTable* table, ScriptObject* delegate)
    : ScriptObject(table, delegate) {}

ZulMediaBufferObject::~ZulMediaBufferObject() {
  byteArray_.clear();
  properties_.clear();
  bitmapData_.clear();
}

bool ZulMediaBufferObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(byteArray_.get());
    gc->shadeObject(properties_.get());
    gc->shadeObject(bitmapData_.get());
  }
  return more;
}

ClassClosure* ZulMediaBufferClass::create(DispatchTable* classTable) {
  return allocate<ZulMediaBufferClass>(classTable);
}

}  // namespace qz::media

namespace qz::abc_apilib {
using namespace as;
using media::ZulMediaAudioOutputObject;
using media::ZulMediaBufferObject;
using media::ZulMediaElementObject;
using media::ZulMediaPipelineObject;
using media::ZulMediaVideoOutputObject;

namespace {

[[noreturn]] void mediaError(MethodEnv* env, const char* text) { media::throwMediaError(env, text); }

// Unchecked: the value must already be known to hold a media element, as after the isType test in
// createPipeline.
ZulMediaElementObject* elementOf(ScriptValue v) {
  return static_cast<ZulMediaElementObject*>(valueObject(v));
}

}  // namespace

// ---- MediaElement ----

// public function MediaElement() { super(); }
void MediaElement_ctor(MediaElement self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
}

ZulMediaPipelineObject* MediaElement_get_pipeline(ZulMediaElementObject* self, MethodEnv*) { return self->pipeline(); }
uint32_t MediaElement_get_state(ZulMediaElementObject* self, MethodEnv*) { return self->state(); }
void MediaElement_set_state(ZulMediaElementObject* self, uint32_t value_, MethodEnv*) { self->setState(value_); }
ScriptObject* MediaElement_get_inputTypes(ZulMediaElementObject* self, MethodEnv*) { return self->inputTypes(); }
ScriptObject* MediaElement_get_outputTypes(ZulMediaElementObject* self, MethodEnv*) { return self->outputTypes(); }
uint32_t MediaElement_getBufferCount(ZulMediaElementObject*, MethodEnv*) { return 0; }
uint32_t MediaElement_getBufferSize(ZulMediaElementObject*, MethodEnv*) { return 0; }

void MediaElement__addInputType(ZulMediaElementObject* self, String* format_, MethodEnv* env) {
  // A null format is refused before it can reach the type list, where it would be an entry that
  // matches nothing.
  if (!format_) throwError(env, ErrorId::NullArgument, env->core()->internLatin1Chars("format"));
  self->addType(format_, true);
}

void MediaElement__addOutputType(ZulMediaElementObject* self, String* format_, MethodEnv* env) {
  if (!format_) throwError(env, ErrorId::NullArgument, env->core()->internLatin1Chars("format"));
  self->addType(format_, false);
}

// The cast holds because the input queue is filled by receiveInput with the buffers that
// setOutputBuffer passes on. Null means that no input is waiting.
ZulMediaBufferObject* MediaElement__getInputBuffer(ZulMediaElementObject* self, MethodEnv*) {
  return static_cast<ZulMediaBufferObject*>(self->takeInputBuffer());
}

bool MediaElement__setOutputBuffer(ZulMediaElementObject* self, ZulMediaBufferObject* buffer_, MethodEnv*) {
  return self->setOutputBuffer(buffer_);
}

// A null format asks whether there is an output connection of any type.
bool MediaElement_hasOutputConnection(ZulMediaElementObject* self, String* format_, MethodEnv*) {
  return self->hasConnection(false, format_);
}

uint32_t MediaElement_get_category(MediaElement self, MethodEnv*) { return self._category(); }
uint32_t MediaElement_get_maxBufferCount(MediaElement self, MethodEnv*) { return self._maxBufferCount(); }
void MediaElement_set_maxBufferCount(MediaElement self, uint32_t value_, MethodEnv*) { self._maxBufferCount(value_); }
uint32_t MediaElement_get_maxBufferSize(MediaElement self, MethodEnv*) { return self._maxBufferSize(); }
void MediaElement_set_maxBufferSize(MediaElement self, uint32_t value_, MethodEnv*) { self._maxBufferSize(value_); }
uint32_t MediaElement_get_bufferCount(MediaElement self, MethodEnv*) { return self.getBufferCount(); }
uint32_t MediaElement_get_bufferSize(MediaElement self, MethodEnv*) { return self.getBufferSize(); }
void MediaElement_addInputType(MediaElement self, String* format_, MethodEnv*) { self._addInputType(format_); }
void MediaElement_addOutputType(MediaElement self, String* format_, MethodEnv*) { self._addOutputType(format_); }
MediaBuffer MediaElement_getInputBuffer(MediaElement self, MethodEnv*) { return MediaBuffer(self._getInputBuffer()); }
bool MediaElement_setOutputBuffer(MediaElement self, MediaBuffer buffer_, MethodEnv*) {
  return self._setOutputBuffer(buffer_);
}

namespace {
// canAcceptInput and canProduceOutput: an exact match among the types.
bool listed(VectorBaseObject* types, String* format) {
  // The format must not be null, so requireFormat runs first. The comparison is of the whole text:
  // "any/any" is no wildcard here and matches just itself.
  for (uint32_t i = 0, n = types->getLength(); i < n; ++i) {
    ScriptValue v = types->getByIndex(i);
    if (isStringValue(v) && valueString(v)->equals(format)) return true;
  }
  return false;
}

void requireFormat(MethodEnv* env, String* format, const char* message) {
  // An empty string is refused in the same way as null.
  if (!format || format->length() == 0) media::throwWithText(env, BuiltinClass::ArgumentError, message, 0);
}
}  // namespace

bool MediaElement_canAcceptInput(MediaElement self, String* format_, MethodEnv* env) {
  requireFormat(env, format_, "canAcceptInput: format argument must not be null");
  return listed(static_cast<ZulMediaElementObject*>(self)->inputTypes(), format_);
}

bool MediaElement_canProduceOutput(MediaElement self, String* format_, MethodEnv* env) {
  requireFormat(env, format_, "canProduceOutput: format argument must not be null");
  return listed(static_cast<ZulMediaElementObject*>(self)->outputTypes(), format_);
}

// ---- Pipeline ----

void Pipeline_ctor(Pipeline self, MethodEnv* env) {
  // The element list is created up front, and a pipeline without a platform fails in the
  // constructor, so createPipeline does not go on to start workers for it.
  AotBody cx(env);
  cx.constructSuper(self);
  ZulMediaPipelineObject* p = self;
  (void)p->elements();
  if (!p->hasPlatform()) mediaError(env, "Failure in platform initialization for an ZUL media pipeline");
}

Pipeline Pipeline_static_createPipeline(media::ZulMediaPipelineClass* cls, ScriptObject* elements_, MethodEnv* env) {
  // Runs in two phases. The first checks each entry, attaches it to the pipeline and starts its
  // worker; the second links the later elements to the first one, the source. The result is a star
  // and not a chain: elements 1 and 2 both hang off element 0.
  AotBody cx(env);
  Pipeline made = Pipeline::make(cx);
  ZulMediaPipelineObject* p = made;
  cls->addPipeline(p);
  VectorBaseObject* list = p->elements();
  const uint32_t n = elements_->readLength();
  // Sizing the list first leaves null slots that the loop fills by index, so positions match those
  // of the array passed in.
  list->setLength(n);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  ClassClosure* elementClass = top->apiClasses()->get(uint32_t(kClass_MediaElement));
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = elements_->getByIndex(i);
    if (!isObjectValue(v) || isNullValue(v) || !elementClass->isType(v)) {
      char index[16];
      // The error names the position counted from 0: a wrong third entry is reported as "2".
      std::snprintf(index, sizeof index, "%u", i);
      throwError(env, ErrorId::ParameterWrongType, env->core()->internLatin1Chars(index),
                 env->core()->internLatin1Chars("MediaElement"));
    }
    list->setByIndex(i, v);
    ZulMediaElementObject* e = elementOf(v);
    e->setPipeline(p);
    String* name = e->traits()->name();
    std::string workerName = name ? media::utf8(name) : "MediaElement";
    // A trailing '$' on the traits name is dropped for the thread name, so "Sink$" becomes "Sink".
    if (!workerName.empty() && workerName.back() == '$') workerName.pop_back();
    e->startWorker(workerName);
  }

  // Validate and connect: every further element to the source.
  if (n == 0) {
    p->requestedReadyState = 0;
    return made;
  }
  MediaElement source(elementOf(list->getByIndex(0)));
  // Category 1 is what the FileSource constructor sets; the sinks set 2 and are refused in first
  // place.
  if (source._category() != 1) mediaError(env, "First element in a pipeline must be a SOURC category");
  ZulMediaElementObject* src = source;
  bool all = true, any = false;
  for (uint32_t i = 1; i < n; ++i) {
    MediaElement other(elementOf(list->getByIndex(i)));
    ZulMediaElementObject* o = other;
    bool connected = false;
    // The loop does not stop at the first match: an element that accepts several of the source's
    // types is connected under each of them.
    for (uint32_t t = 0; t < src->typeCount(false); ++t) {
      String* type = src->typeAt(false, t);
      // This question has to come before the other element's types are walked below: NullSink
      // answers it by adding the format to its own list, and without that entry the loop would
      // find nothing to connect.
      if (!type || !other.canAcceptInput(type)) continue;
      // The two signals start the flow. The input check makes a file source's worker queue its
      // path, while the connection check lets the other element's worker raise its state from 0 to
      // 1.
      src->connect(false, t, o, ZulMediaElementObject::kInputCheck);
      for (uint32_t k = 0; k < o->typeCount(true); ++k) {
        if (media::sameText(o->typeAt(true, k), type)) o->connect(true, k, src, ZulMediaElementObject::kConnectionCheck);
      }
      connected = true;
    }
    any |= connected;
    all &= connected;
  }
  // Both flags are needed. A source alone leaves all true but any false; two sinks of which one
  // found no type leave any true but all false. In either case the pipeline is not prepared,
  // though links already made stay.
  if (any && all) {
    (void)p->platformPrepare();
  } else {
    p->requestedReadyState = 0;
  }
  return made;
}

void Pipeline_dispose(ZulMediaPipelineObject* self, MethodEnv*) {
  // The elements go first, while the platform still exists.
  self->disposeElements();
  self->releasePlatform();
}

uint32_t Pipeline_get_elementCount(ZulMediaPipelineObject* self, MethodEnv*) { return self->elements()->getLength(); }

ZulMediaElementObject* Pipeline_elementAt(ZulMediaPipelineObject* self, uint32_t index_, MethodEnv*) {
  VectorBaseObject* list = self->elements();
  // An index past the end gives null, not an error, and so does an empty slot.
  if (index_ >= list->getLength()) return nullptr;
  ScriptValue v = list->getByIndex(index_);
  return isObjectValue(v) && !isNullValue(v) ? elementOf(v) : nullptr;
}

uint32_t Pipeline_get_readyState(ZulMediaPipelineObject* self, MethodEnv*) { return self->readyState; }
uint32_t Pipeline_get_playState(ZulMediaPipelineObject* self, MethodEnv*) { return self->playState; }
void Pipeline_insertElement(ZulMediaPipelineObject*, ZulMediaElementObject*, MethodEnv*) {}

// The element leaves the list before it is disposed, so the list does not show it half taken
// apart. A null element, or one that is not in the list, is ignored. The return ends the walk, as
// the removal has shifted the entries behind it.
void Pipeline_removeElement(ZulMediaPipelineObject* self, ZulMediaElementObject* element_, MethodEnv*) {
  if (!element_) return;
  VectorBaseObject* list = self->elements();
  ScriptValue v = objectToValue(element_);
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    if (list->getByIndex(i) != v) continue;
    (void)list->removeValueAt(i);
    element_->dispose();
    return;
  }
}

bool Pipeline_prepare(ZulMediaPipelineObject* self, MethodEnv*) { return self->platformPrepare(); }

bool Pipeline_play(ZulMediaPipelineObject* self, MethodEnv* env) {
  // The request made by prepare is not enough: readyState has to have reached 1 in a tick before
  // this stops throwing.
  if (self->readyState != 1 && self->readyState != 2)
    mediaError(env, "Cannot call 'play' on an pipeline that's not in a 'ready' or 'processing' state");
  return false;  // the platform pipeline does not play
}

bool Pipeline_pause(ZulMediaPipelineObject* self, MethodEnv* env) {
  if (self->readyState != 2) mediaError(env, "Cannot call 'pause' on an pipeline that's not in a 'processing' state");
  return false;
}

bool Pipeline_seek(ZulMediaPipelineObject*, uint32_t, MethodEnv*) { return false; }
bool Pipeline_flush(ZulMediaPipelineObject*, MethodEnv*) { return false; }

// ---- MediaBuffer ----

// public function MediaBuffer(format:String = null, stringData:String = null)
void MediaBuffer_ctor(MediaBuffer self, String* format_, String* stringData_, MethodEnv*) {
  self._format(format_);
  // The script's stringData lives in the _stringFormat slot. This is the text receiveInput copies
  // for the worker, so for a "raw/url" buffer it holds the path.
  self._stringFormat(stringData_);
}

String* MediaBuffer_get_format(MediaBuffer self, MethodEnv*) { return self._format(); }
void MediaBuffer_set_format(MediaBuffer self, String* value_, MethodEnv*) { self._format(value_); }
String* MediaBuffer_get_stringData(MediaBuffer self, MethodEnv*) { return self._stringFormat(); }
void MediaBuffer_set_stringData(MediaBuffer self, String* value_, MethodEnv*) { self._stringFormat(value_); }

namespace {
// Runs the script constructor with the format alone; the count of 1 leaves stringData at its
// default of null.
ZulMediaBufferObject* newBuffer(MethodEnv* env, const char* format) {
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  ClassClosure* cls = top->apiClasses()->get(uint32_t(kClass_MediaBuffer));
  ScriptValue argv[2] = {objectToValue(cls), stringToValue(env->core()->internLatin1Chars(format))};
  return static_cast<ZulMediaBufferObject*>(valueObject(cls->construct(1, argv)));
}
}  // namespace

ZulMediaBufferObject* MediaBuffer_static_createFromByteArray(media::ZulMediaBufferClass*, ByteArrayObject* bytes_,
                                                             MethodEnv* env) {
  AotFrame frame(env);
  ZulMediaBufferObject* b = newBuffer(env, "as3/pryle.utils.ByteArray");
  b->setByteArray(bytes_);
  return b;
}

ZulMediaBufferObject* MediaBuffer_static_createFromBitmapData(media::ZulMediaBufferClass*, BitmapDataObject* bitmap_,
                                                              MethodEnv* env) {
  AotFrame frame(env);
  ZulMediaBufferObject* b = newBuffer(env, "as3/pryle.display.BitmapData");
  b->setBitmapData(bitmap_);
  // The getter creates the dictionary on first use, so the result is not null. Width and height
  // are read from the bitmap once, here, and do not follow later changes to it.
  ScriptObject* props = MediaBuffer_get_properties(b, env);
  Toplevel* top = env->toplevel();
  ScriptValue bm = objectToValue(bitmap_);
  top->setPublicProperty(objectToValue(props), env->core()->internLatin1Chars("width"),
                         top->getPublicProperty(bm, env->core()->internLatin1Chars("width")));
  top->setPublicProperty(objectToValue(props), env->core()->internLatin1Chars("height"),
                         top->getPublicProperty(bm, env->core()->internLatin1Chars("height")));
  return b;
}

// The character bound to the class in a live domain: a bitmap becomes a
// BitmapData buffer, any other its bytes (not the buffer's own).
ZulMediaBufferObject* MediaBuffer_static_createFromResource(media::ZulMediaBufferClass* cls, ClassClosure* resource_,
                                                            MethodEnv* env) {
  if (!resource_) return nullptr;
  AotFrame frame(env);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  ScriptCharacter* character = top->findSymbolCharacter(resource_->instanceTraits(), -1);
  // Null is returned for a class that has no character bound to it, just as for a null class
  // above.
  if (!character) return nullptr;
  if (character->kind() == 1) {
    // A BitmapData of its own over the character's pixels: the bound class
    // need not be a BitmapData (an embedded image's is a Bitmap), and its
    // constructor is not the buffer's to run.
    bitmap::CoreRef core(bitmap::BitmapDataCore::createShared(bitmap::symbolPixelsOf(character)));
    // Without pixels there is nothing to wrap, so the caller gets null and no buffer.
    if (!core->hasPixels()) return nullptr;
    return MediaBuffer_static_createFromBitmapData(cls, bitmapscript::newBitmapData(env, std::move(core)), env);
  }
  ZulMediaBufferObject* b = newBuffer(env, "unknown/raw");
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (character->binaryData(data, length)) {
    // The bytes are not copied: the buffer points into the character's data, and ownsData = 0
    // below records that they are not its to free. The length is capped to fit a signed 32-bit
    // field, so 3,000,000,000 would become 2,147,483,647.
    b->dataPointer = data;
    b->dataLength = int32_t(std::min<uint32_t>(length, INT32_MAX));
  }
  b->ownsData = 0;
  return b;
}

ScriptObject* MediaBuffer_get_data(ZulMediaBufferObject* self, MethodEnv* env) {
  // Created on first use and then kept, so repeated reads return the same ByteArray and what a
  // script writes into it is not lost.
  if (!self->byteArray()) self->setByteArray(ByteArrayClass::newByteArray(env->toplevel()));
  return self->byteArray();
}

DictionaryObject* MediaBuffer_get_properties(ZulMediaBufferObject* self, MethodEnv* env) {
  // As with the data, the dictionary is made once and stored; entries set through one read are
  // there at the next.
  if (!self->properties()) {
    Toplevel* top = env->toplevel();
    ClassClosure* cls = top->builtinClass(builtinClassIndex(BuiltinClass::Dictionary));
    ScriptValue argv[1] = {objectToValue(cls)};
    self->setProperties(valueObject(cls->construct(0, argv)));
  }
  return static_cast<DictionaryObject*>(self->properties());
}

void MediaBuffer_dispose(ZulMediaBufferObject*, MethodEnv*) {}

// ---- FileSource ----

// public function FileSource(format:String = "raw/unknown") {
//   super(); _category = SOURCE; addOutputType("raw/url"); addOutputType(format);
// }
void FileSource_ctor(FileSource self, String* format_, MethodEnv* env) {
  MediaElement::constructSuper(env, self);
  self._category(1);
  // "raw/url" is added first and so has index 0, ahead of the caller's format.
  self.addOutputType(AotBody(env).str("raw/url"_str));
  self.addOutputType(format_);
}

// The path is read once, when the file is assigned.
void FileSource_set_file(FileSource self, File value_, MethodEnv* env) {
  AotBody cx(env);
  String* path = nullptr;
  if (value_.raw()) {
    // The path comes from the script property nativePath. A value that is not a string is treated
    // as no path, while the file object itself is still stored.
    ScriptValue p = cx.get(value_, "nativePath"_name);
    path = isStringValue(p) ? valueString(p) : nullptr;
  }
  static_cast<media::ZulMediaFileSourceObject*>(static_cast<ZulMediaElementObject*>(self))
      ->setFile(value_.raw(), path);
}

// ---- NullSink ----

// public function NullSink() { super(); _category = SINK; addInputType("any/any");
//   addEventListener(INPUT_AVAILABLE, onDataAvailable); }
void NullSink_ctor(NullSink self, MethodEnv* env) {
  AotBody cx(env);
  MediaElement::constructSuper(env, self);
  self._category(2);
  self.addInputType(cx.str("any/any"_str));
  // The sink listens to its own inputAvailable event, which deliver sends once its worker has seen
  // new input.
  cx.call(self, "addEventListener"_name, cx.str("inputAvailable"_str), cx.get(self, "onDataAvailable"_name));
}

bool NullSink_canAcceptInput(NullSink self, String* format_, MethodEnv* env) {
  AotBody cx(env);
  cx.callValue(cx.lex("trace"_name), cx.concat({"NullSink accepting input type "_str, format_}));
  // Accepting a format also declares it as an input type, which gives createPipeline an entry to
  // connect under. A format asked about twice is added twice.
  self.addInputType(format_);
  return true;
}

void NullSink_onDataAvailable(NullSink self, ScriptValue, MethodEnv* env) {
  AotBody cx(env);
  cx.callValue(cx.lex("trace"_name), cx.str("NullSink received data"_str));
  // The event comes once per tick however many buffers arrived, so the queue is emptied in a loop.
  // After three buffers, the fourth call returns null and ends it.
  for (MediaBuffer b = self.getInputBuffer(); b.raw(); b = self.getInputBuffer()) b.dispose();
}

// ---- AudioOutput ----

// public function AudioOutput(deviceName:String = null) { super(); _category = SINK; addInputType("raw/url");
//   audioOutputCtor(deviceName); }
void AudioOutput_ctor(AudioOutput self, String* deviceName_, MethodEnv* env) {
  AotBody cx(env);
  MediaElement::constructSuper(env, self);
  self._category(2);
  self.addInputType(cx.str("raw/url"_str));
  // Comes last because it throws when no platform output can be opened.
  self.audioOutputCtor(deviceName_);
}

ScriptObject* AudioOutput_static_getAudioDescriptors(media::ZulMediaAudioOutputClass*, MethodEnv* env) {
  Toplevel* top = env->toplevel();
  VectorBaseObject* list = media::newVector(top, BuiltinClass::String);
  uint32_t n = 0;
  // Writing at the index that equals the length extends the vector by one; n keeps pace with the
  // length, so no gap arises.
  for (const std::string& name : media::pipelineAudioOutputPorts())
    list->setByIndex(n++, stringToValue(env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(name.data()),
                                                                    int32_t(name.size()))));
  return list;
}

void AudioOutput_audioOutputCtor(ZulMediaAudioOutputObject* self, String* deviceName_, MethodEnv* env) {
  if (!self->initialiseOutput(media::playerOf(env->core()), deviceName_))
    mediaError(env, "Failure in platform initialization for an ZUL audio output");
}

int32_t AudioOutput_get_volume(ZulMediaAudioOutputObject* self, MethodEnv*) { return self->volume(); }

void AudioOutput_set_volume(ZulMediaAudioOutputObject* self, int32_t value_, MethodEnv* env) {
  // Both ends are allowed: -1 and 100 pass, while -2 and 101 throw. The check has to be here, as
  // the native setter stores whatever it gets.
  if (value_ < -1 || value_ > 100) throwError(env, ErrorId::InvalidArgumentValue, env->core()->internLatin1Chars("value"));
  self->setVolume(value_);
}

// ---- VideoOutput ----

// public function VideoOutput(targetObject:Object) { super(); _category = SINK; _targetObject = targetObject;
//   addInputType("raw/url"); initVideo(); }
void VideoOutput_ctor(VideoOutput self, ScriptValue targetObject_, MethodEnv* env) {
  AotBody cx(env);
  MediaElement::constructSuper(env, self);
  self._category(2);
  self._targetObject(targetObject_);
  self.addInputType(cx.str("raw/url"_str));
  // On this host the call throws each time, so the constructor does not complete.
  self.initVideo();
}

// No video output exists on this host.
void VideoOutput_initVideo(ZulMediaVideoOutputObject*, MethodEnv* env) {
  mediaError(env, "Failure in platform initialization for an ZUL video output");
}

bool VideoOutput_get_isStageVideo(ZulMediaVideoOutputObject* self, MethodEnv*) {
  // The target may be any script value. Null and values that are not objects are sorted out first,
  // since the type test below is meant for real objects.
  ScriptValue t = abc_apilib::VideoOutput_::get__targetObject(self);
  if (!isObjectValue(t) || isNullValue(t)) return false;
  auto* top = static_cast<PlayerToplevel*>(self->toplevel());
  return top->apiClasses()->get(uint32_t(kClass_StageVideo))->isType(t);
}

ScriptValue VideoOutput_get_targetObject(VideoOutput self, MethodEnv*) { return self._targetObject(); }

}  // namespace qz::abc_apilib
