#pragma once
// The native side of the zul.media pipeline: elements (each with a worker
// thread), pipelines, media buffers, the file source and the outputs.
//
// Threads: script objects (the type lists, connection lists, buffer queues)
// are touched on the player's thread only. A worker reads and writes the
// element's plain fields under its lock: its signals, its state, the events
// to deliver, the count of elements connected on each kind of output, the
// file path of a source, the pending buffers it produces (plain records the
// player's thread turns into MediaBuffer objects at the next tick) and the
// copies of the input buffers an output consumes.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class Player;
class Toplevel;
class VectorBaseObject;
}  // namespace qz

namespace qz::media {

struct SoundBlock;
class ZulMediaPipelineObject;

/// What a file source's worker produced off the player's thread: the
/// MediaBuffer ("raw/url", the file's path) it becomes at the next tick.
struct FileSourceUrlJob {
  std::string format;
  std::string stringData;
};

/// An input buffer as the worker of an output sees it.
struct InputBufferCopy {
  std::string format;
  std::string stringData;
};

/// The platform part of an output element: consume answers whether it took
/// the buffer (worker thread, under the element's lock).
class MediaOutputPlatform {
 public:
  virtual ~MediaOutputPlatform() = default;
  virtual bool initialise() = 0;
  virtual bool consume(const InputBufferCopy& buffer) = 0;
  /// The output's volume, 0 to 100 (-1: muted).
  virtual void setVolume(int32_t volume) { (void)volume; }
  /// Player's thread, at each tick.
  virtual void service() {}
  virtual void detach() {}
};

class ZulMediaElementObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  ZulMediaElementObject(DispatchTable* table, ScriptObject* delegate);
  ~ZulMediaElementObject() override;
  bool trace(GC* gc, size_t cursor) override;

  enum WorkerSignal : uint32_t { kStop = 1, kConnectionCheck = 2, kInputCheck = 4 };
  enum EventFlag : uint32_t { kStateChange = 1, kConnectionChange = 2, kInputAvailable = 4 };

  uint32_t state() const;
  void setState(uint32_t state);

  /// The live type lists (Vector.<String>), made on first use.
  VectorBaseObject* inputTypes();
  VectorBaseObject* outputTypes();
  void addType(String* format, bool input);

  ZulMediaPipelineObject* pipeline() const;
  void setPipeline(ZulMediaPipelineObject* pipeline);

  /// Starts the worker (named `name`) and wakes it.
  void startWorker(const std::string& name);
  /// Stops the worker: the stop signal, then a wait of up to 2000 ms.
  void stopWorker();
  void signal(uint32_t bits);
  /// Waits until the worker has taken every signal and sleeps (tests and
  /// teardown); false after `timeoutMs`.
  bool waitIdle(int32_t timeoutMs);

  /// Connection lists: per type (same position), the connected elements.
  void connect(bool input, uint32_t typeIndex, ZulMediaElementObject* other, uint32_t signalBits);
  void disconnect(bool input, uint32_t typeIndex, ZulMediaElementObject* other, uint32_t signalBits);
  VectorBaseObject* connections(bool input, uint32_t typeIndex) const;
  uint32_t typeCount(bool input) const;
  String* typeAt(bool input, uint32_t index) const;
  bool hasConnection(bool input, String* format) const;

  /// Base element operations (virtual in the script class's sense).
  virtual void dispose();
  virtual bool receiveInput(ScriptObject* buffer, ZulMediaElementObject* from);
  virtual bool canAcceptBuffer(int32_t dataLength) {
    (void)dataLength;
    return true;
  }
  /// Worker thread, under the lock: consumes copies of input buffers.
  virtual void process() {}

  /// Player's thread: the output buffer step of setOutputBuffer.
  bool setOutputBuffer(ScriptObject* buffer);
  /// Player's thread: the first input buffer, removed; null when none.
  ScriptObject* takeInputBuffer();

  /// Player's thread, at each tick: events and pending buffers.
  void deliver();

 protected:
  /// The worker's body; the default follows connection and input checks.
  virtual void workerBody();
  /// Takes the signals, waiting when there are none; kStop ends.
  uint32_t takeSignals(std::unique_lock<std::mutex>& lock);
  /// Removes the first `count` buffers of the input queue (consumed).
  void dropConsumedInputs();

  mutable std::mutex elementLock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  uint32_t state_ = 0;
  uint32_t workerSignals_ = 0;
  uint32_t eventFlags_ = 0;
  bool workerWaiting_ = false;
  bool workerRunning_ = false;
  bool inputConnected_ = false;
  uint32_t rawUrlOutputs_ = 0;  ///< Elements connected on the output type "raw/url".
  std::vector<FileSourceUrlJob> pendingBuffers_;
  std::vector<InputBufferCopy> inputCopies_;  ///< Same order as the input queue.
  uint32_t consumedInputs_ = 0;               ///< Taken by process, still in the script queue.
  std::thread worker_;
  std::unique_ptr<MediaOutputPlatform> platform_;

  // The fields of the concrete elements live here: the script slots of
  // MediaElement follow this class's part in every subclass, so a subclass
  // adds no C++ fields of its own.
  CountedBarrierPointer<ScriptObject> file_;     ///< FileSource: the File last assigned.
  CountedBarrierPointer<String> fileUrl_;        ///< FileSource: its path at assignment.
  std::string path_;                             ///< FileSource: the worker's copy of fileUrl_.
  bool hasFile_ = false;
  int32_t volume_ = 100;                         ///< AudioOutput.
  CountedBarrierPointer<String> deviceName_;     ///< AudioOutput.

 private:
  void refreshConnectionMirror();

  CountedBarrierPointer<ScriptObject> inputTypes_;
  CountedBarrierPointer<ScriptObject> outputTypes_;
  CountedBarrierPointer<ScriptObject> inputConnections_;
  CountedBarrierPointer<ScriptObject> outputConnections_;
  CountedBarrierPointer<ScriptObject> outputQueue_;
  CountedBarrierPointer<ScriptObject> inputQueue_;
  CountedBarrierPointer<ScriptObject> pipeline_;
};

class ZulMediaElementClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ZulMediaElementClass(DispatchTable* classTable, InstanceCreator creator = &ZulMediaElementObject::create);
};

/// FileSource: offers its file's path as "raw/url" buffers.
class ZulMediaFileSourceObject : public ZulMediaElementObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using ZulMediaElementObject::ZulMediaElementObject;
  ~ZulMediaFileSourceObject() override;
  /// Player's thread: the File object and its native path at assignment.
  void setFile(ScriptObject* file, String* path);

 protected:
  void workerBody() override;
};

class ZulMediaFileSourceClass : public ZulMediaElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ZulMediaFileSourceClass(DispatchTable* classTable)
      : ZulMediaElementClass(classTable, &ZulMediaFileSourceObject::create) {}
};

/// AudioOutput: plays "raw/url" buffers through the platform's output.
class ZulMediaAudioOutputObject : public ZulMediaElementObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using ZulMediaElementObject::ZulMediaElementObject;
  ~ZulMediaAudioOutputObject() override;
  void process() override;
  void dispose() override;

  /// Stores the device and makes the platform output; false when it fails.
  bool initialiseOutput(Player* player, String* deviceName);
  int32_t volume() const { return volume_; }
  void setVolume(int32_t volume);
  MediaOutputPlatform* platformOutput() const { return platform_.get(); }
};

class ZulMediaAudioOutputClass : public ZulMediaElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ZulMediaAudioOutputClass(DispatchTable* classTable)
      : ZulMediaElementClass(classTable, &ZulMediaAudioOutputObject::create) {}
};

/// VideoOutput: no platform output exists, so construction fails.
class ZulMediaVideoOutputObject : public ZulMediaElementObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using ZulMediaElementObject::ZulMediaElementObject;
  ~ZulMediaVideoOutputObject() override;
  void process() override;
  void dispose() override;
};

static_assert(sizeof(ZulMediaFileSourceObject) == sizeof(ZulMediaElementObject) &&
                  sizeof(ZulMediaAudioOutputObject) == sizeof(ZulMediaElementObject) &&
                  sizeof(ZulMediaVideoOutputObject) == sizeof(ZulMediaElementObject),
              "the element subclasses keep their fields in ZulMediaElementObject");

class ZulMediaVideoOutputClass : public ZulMediaElementClass {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ZulMediaVideoOutputClass(DispatchTable* classTable)
      : ZulMediaElementClass(classTable, &ZulMediaVideoOutputObject::create) {}
};

class ZulMediaPipelineObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  ZulMediaPipelineObject(DispatchTable* table, ScriptObject* delegate);
  ~ZulMediaPipelineObject() override;
  bool trace(GC* gc, size_t cursor) override;

  uint32_t playState = 0;
  uint32_t requestedPlayState = 0;
  uint32_t readyState = 0;
  uint32_t requestedReadyState = 0;

  /// 2 no audio, 4 no video, 8 complete (a platform pipeline sets them).
  void raiseStatus(uint32_t bits);

  VectorBaseObject* elements();
  /// Player's thread, at each tick.
  void deliver();
  /// The platform pipeline's answers (prepare requests READY).
  bool platformPrepare();
  bool hasPlatform() const { return platform_; }
  void releasePlatform() { platform_ = false; }
  void disposeElements();

 private:
  std::mutex pipelineLock_;
  uint32_t statusFlags_ = 0;
  bool platform_ = true;
  CountedBarrierPointer<ScriptObject> elements_;
};

/// Keeps every pipeline createPipeline made, and delivers their ticks.
class ZulMediaPipelineClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ZulMediaPipelineClass(DispatchTable* classTable);
  ~ZulMediaPipelineClass() override;
  bool trace(GC* gc, size_t cursor) override;

  void addPipeline(ZulMediaPipelineObject* pipeline);
  /// Player's thread: the per-tick delivery of every pipeline.
  void serviceTick();
  class Ticks;

 private:
  CountedBarrierPointer<ScriptObject> pipelines_;
  Ticks* ticks_ = nullptr;  ///< Owned by the player's asynchronous-object registry.
};

class ZulMediaBufferObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  ZulMediaBufferObject(DispatchTable* table, ScriptObject* delegate);
  ~ZulMediaBufferObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The data length, or 0 when `ownedOnly` and the bytes are not the buffer's.
  int32_t dataLengthOf(bool ownedOnly) const { return ownedOnly && !ownsData ? 0 : dataLength; }

  int32_t dataLength = 0;
  const uint8_t* dataPointer = nullptr;
  uint8_t ownsData = 0;

  ScriptObject* byteArray() const { return byteArray_.get(); }
  void setByteArray(ScriptObject* o) { byteArray_.set(gc(), this, o); }
  ScriptObject* properties() const { return properties_.get(); }
  void setProperties(ScriptObject* o) { properties_.set(gc(), this, o); }
  ScriptObject* bitmapData() const { return bitmapData_.get(); }
  void setBitmapData(ScriptObject* o) { bitmapData_.set(gc(), this, o); }

 private:
  CountedBarrierPointer<ScriptObject> byteArray_;
  CountedBarrierPointer<ScriptObject> properties_;
  CountedBarrierPointer<ScriptObject> bitmapData_;
};

class ZulMediaBufferClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ZulMediaBufferClass(DispatchTable* classTable)
      : ClassClosure(classTable, &ZulMediaBufferObject::create) {
    createPrototypeObject();
  }
};

}  // namespace qz::media
