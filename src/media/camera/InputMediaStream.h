#pragma once
// pryle.media:InputMediaStream: a script reads the bytes of a picked or
// captured image through it, as from any data input. Behind a bound stream
// is a reader: a thread "Input media stream" prepares the media (reads the
// file, encodes the still), then makes it readable in steps of 8192 bytes,
// each step heard on the player's thread as "progress", the last as
// "complete". The thread and the player meet under the reader's lock; the
// thread waits while the player has not handled its last step, so at most
// one message per reader is ever in flight.
//
// Invariant: every field below `lock_` is read and written under it. The
// stream object holds its reader by a plain pointer (a C++ object, not
// collected); the reader holds its stream weakly, and in a rooted, counted
// reference while it has work pending, so a stream nobody references lives
// on until its events are delivered.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "media/camera/MediaBuffer.h"
#include "memory/base/PlayerAsync.h"
#include "memory/heap/Thread.h"
#include "vm/builtins/bytearray/DataIO.h"

namespace qz {
class CollectorRoot;
class Player;
}  // namespace qz

namespace qz::media {

class InputMediaStreamObject;

class MediaStreamReader final : public PlayerAsyncObject, public DataReader {
 public:
  static constexpr uint32_t kStep = 8192;
  static constexpr uint32_t kThreadId = 121;

  MediaStreamReader(Player* player, Toplevel* toplevel, InputMediaStreamObject* owner, std::unique_ptr<MediaBuffer> media);
  ~MediaStreamReader() override;

  // DataReader, player's thread: what the thread made available so far.
  Toplevel* toplevel() const override { return toplevel_; }
  uint32_t available() override;
  /// EOFError 2030 (nothing consumed) when fewer than `count` bytes are available.
  void read(void* buffer, uint32_t count) override;

  /// Whether the media's bytes are prepared (the read guard).
  bool mediaLoaded();
  /// Starts the thread when idle (open).
  void start();
  /// Asks a running reader to stop; "close" follows (close).
  void close();
  /// The stream object is going: closed, detached and cancelled.
  void ownerGone();
  /// The posted message: the pending events dispatched on the stream. Player's thread; runs script.
  void deliver();

  bool idle() const { return idle_; }
  /// Whether the reader keeps its stream alive now (work pending). Player's thread.
  bool holdsStream() const { return pinned_ != nullptr; }

 protected:
  /// The player's end or an error: the stream lets go of its reader, the thread is asked to stop.
  void onCancel() override;

 private:
  static void threadMain(void* self);
  void run();
  /// Marks a message posted; true when the caller must post one (after unlocking).
  bool wantMessageLocked();
  void postMessage();
  /// Holds the stream while work is pending, lets go of it otherwise. Player's thread, lock held.
  void pinLocked();

  Toplevel* toplevel_;
  InputMediaStreamObject* owner_;  ///< weak: cleared by ownerGone
  std::unique_ptr<MediaBuffer> media_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool closeRequested_ = false;
  bool starting_ = false;
  bool messagePosted_ = false;
  bool threadWaiting_ = false;
  bool progressPending_ = false;
  bool closedByRequest_ = false;
  bool complete_ = false;
  bool error_ = false;
  uint32_t loaded_ = 0;
  uint32_t position_ = 0;
  uint32_t total_ = 0;
  // Player's thread only.
  bool idle_ = true;
  InputMediaStreamObject* pinned_ = nullptr;
  std::unique_ptr<CollectorRoot> pinRoot_;
  std::unique_ptr<TSafeThread> thread_;
};

class InputMediaStreamObject : public events::EventDispatcherObject {
 public:
  InputMediaStreamObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~InputMediaStreamObject() override;

  /// Binds the stream to `media` (once; a bound stream keeps its media).
  void bind(std::unique_ptr<MediaBuffer> media);
  MediaStreamReader* reader() const { return reader_; }
  /// The reader after the read guard: IOError 2029 without one or before its media is prepared.
  MediaStreamReader& guarded();
  /// The reader was cancelled: this stream no longer has one.
  void readerGone(MediaStreamReader* reader) {
    if (reader_ == reader) reader_ = nullptr;
  }

  uint32_t endian = kBigEndian;
  uint32_t objectEncoding = kDefaultObjectEncoding;

 private:
  MediaStreamReader* reader_ = nullptr;  ///< deleted by the player's registry once idle and cancelled
};

using InputMediaStreamClass = events::NativeClass<InputMediaStreamObject>;

/// A new InputMediaStream of `toplevel`'s API bound to `media`; null when that toplevel has no such class.
InputMediaStreamObject* makeInputMediaStream(Toplevel* toplevel, std::unique_ptr<MediaBuffer> media);

}  // namespace qz::media
