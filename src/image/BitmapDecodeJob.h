#pragma once
// Loaded images decode off the player's thread: a job on the player's
// background work queue runs the decode, then completes on the player's
// thread and lets the loader go on. While it is pending every other user
// of the character waits for it instead of decoding a second time.

#include <atomic>
#include <cstdint>

#include "image/BitmapDecodeRequest.h"
#include "memory/base/BackgroundWorker.h"
#include "memory/heap/Locks.h"

namespace qz {

class BitmapCharacter;
class BitmapDecodeHost;
class BitmapDecodeJob;

/// The loader's side: told on the player's thread when the pixels are there.
class BitmapDecodeJobClient {
 public:
  virtual void decodeJobCompleted(BitmapCharacter* character) = 0;
  /// The job is destroyed (after its completion, or without one when the
  /// worker dropped it): the client forgets it. Player's thread.
  virtual void decodeJobGone(BitmapDecodeJob* job) { (void)job; }

 protected:
  ~BitmapDecodeJobClient() = default;
};

class BitmapDecodeJob final : public BackgroundJob {
 public:
  BitmapDecodeJob(BitmapCharacter* character, BitmapDecodeHost* host, BitmapDecodeJobClient* client);
  /// Waits out a running decode; a job that never ran gives its claim on
  /// the character back, so the next user decodes on its own thread.
  ~BitmapDecodeJob() override;

  void run(BackgroundWorkContext& context) override;
  void complete(BackgroundWorkerHost& player) override;
  void cancel() override;
  /// Ends now, on the player's thread, what the destructor would end of the player's side: waits out a
  /// running decode, gives the character back, finishes the request and tells the client the job is gone.
  /// The destructor then touches none of them.
  void playerGone() override;
  /// The client lets go: nothing more is told to it, and the decode is
  /// cancelled. Player's thread.
  void abandon() {
    client_ = nullptr;
    cancel();
  }

  /// Prepares the request on the calling (player's) thread.
  void prepare() { request_.prepare(false); }
  /// The work of run and complete, callable without a worker.
  void runDecode();
  void completeDecode();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  BitmapCharacter* character() const { return character_; }

 private:
  void endFlags();
  void finishOnce();
  void releasePlayerSide();

  BitmapCharacter* character_;
  BitmapDecodeJobClient* client_;
  BitmapDecodeRequest request_;
  std::atomic<bool> cancelled_{false};
  bool ended_ = false;     ///< The flags were cleared (under the character's lock).
  bool finished_ = false;  ///< finish ran (player's thread).
  /// Held by a decode from start to end: releasePlayerSide waits it out, and a decode after it does nothing.
  TMutex runLock_;
  bool released_ = false;  ///< releasePlayerSide ran; guarded by runLock_.
};

/// Loaded-content kinds that are images.
enum LoadedContentKind : int32_t {
  kLoadedSwf = 1,
  kLoadedJpeg = 2,
  kLoadedPng = 16,
  kLoadedGif = 32,
  kLoadedJpegXr = 64,
  kLoadedZtf = 256,
};

/// A job for a just-loaded image, prepared here and queued on `queue`; null
/// for content that is not an image or a character whose job is already
/// pending. The client must outlive the job or abandon it.
BitmapDecodeJob* startBitmapDecodeJob(int32_t contentKind, BitmapCharacter* character, BitmapDecodeHost* host,
                                      BitmapDecodeJobClient* client, BackgroundWorker* queue);

}  // namespace qz
