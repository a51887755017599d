/*
 * Decodes one character's bitmap tag as a background job. Starting a job claims the character
 * through decodeJobPending; the run step decodes under runLock_ and wakes waiters, then the
 * completion step finishes the request and notifies the client. Teardown can come before, during
 * or after these steps, so one-shot flags keep the closing work from being repeated.
 */
#include "image/BitmapDecodeJob.h"

#include "image/BitmapCharacter.h"

namespace qz {

BitmapDecodeJob::BitmapDecodeJob(BitmapCharacter* character, BitmapDecodeHost* host, BitmapDecodeJobClient* client)
    : character_(character), client_(client), request_(character, host, nullptr) {}

BitmapDecodeJob::~BitmapDecodeJob() { releasePlayerSide(); }

void BitmapDecodeJob::playerGone() { releasePlayerSide(); }

void BitmapDecodeJob::releasePlayerSide() {
  // Set before waiting on runLock_, so a run that has not yet dispatched skips the decode; one
  // already dispatched is waited out.
  cancelled_.store(true, std::memory_order_release);
  {
    ScopedCriticalSection running(runLock_);
    if (released_) return;
    released_ = true;
  }
  {
    // This job can no longer be decoding here, so a decodingNow still set belongs to another
    // decode of the character.
    ScopedCriticalSection hold(character_->lock());
    while (character_->decodingNow) (void)conditionWait(character_->decodeDone(), character_->lock(), kConditionWaitForever);
  }
  endFlags();
  finishOnce();
  if (client_) client_->decodeJobGone(this);
  client_ = nullptr;
}

void BitmapDecodeJob::endFlags() {
  ScopedCriticalSection hold(character_->lock());
  // Once ended, another job may claim the character; a second pass, say from the destructor, would
  // clear that job's flags.
  if (ended_) return;
  ended_ = true;
  character_->decodeJobPending = false;
  character_->decodingNow = false;
  conditionBroadcast(character_->decodeDone());
}

void BitmapDecodeJob::finishOnce() {
  if (finished_) return;
  finished_ = true;
  request_.finish();
}

void BitmapDecodeJob::run(BackgroundWorkContext&) { runDecode(); }

void BitmapDecodeJob::runDecode() {
  ScopedCriticalSection running(runLock_);
  if (released_) return;
  {
    ScopedCriticalSection hold(character_->lock());
    if (ended_) return;
    character_->decodingNow = true;
  }
  if (!cancelled()) {
    try {
      request_.dispatch();
    } catch (...) {
      // An out-of-memory abort unwinds this thread: waiters must not hang.
      endFlags();
      throw;
    }
  }
  endFlags();
}

void BitmapDecodeJob::complete(BackgroundWorkerHost&) { completeDecode(); }

void BitmapDecodeJob::completeDecode() {
  // A cancelled job leaves finishing the request to releasePlayerSide.
  if (cancelled()) return;
  finishOnce();
  if (client_) client_->decodeJobCompleted(character_);
}

void BitmapDecodeJob::cancel() { cancelled_.store(true, std::memory_order_release); }

BitmapDecodeJob* startBitmapDecodeJob(int32_t contentKind, BitmapCharacter* character, BitmapDecodeHost* host,
                                      BitmapDecodeJobClient* client, BackgroundWorker* queue) {
  if (!character) return nullptr;
  if (contentKind != kLoadedJpeg && contentKind != kLoadedPng && contentKind != kLoadedGif &&
      contentKind != kLoadedJpegXr && contentKind != kLoadedZtf)
    return nullptr;
  {
    // Test and set share one lock hold, so two callers cannot both claim the character.
    ScopedCriticalSection hold(character->lock());
    if (character->decodeJobPending) return nullptr;
    character->decodeJobPending = true;
  }
  auto* job = new BitmapDecodeJob(character, host, client);
  job->prepare();
  if (queue) queue->enqueue(job);
  return job;
}

}  // namespace qz
