#include "media/video/netstream/SampleCache.h"

#include <algorithm>
#include <climits>

#include "media/video/decode/MediaSample.h"

namespace qz::media {

namespace {
bool isKeyframe(const MediaSample* s) { return s->frameClass == MediaSample::kKeyframe; }
uint32_t bytesOf(const MediaSample* s) { return s->length > 0 ? uint32_t(s->length) : 0; }
}  // namespace

bool SampleCache::add(MediaSample* s, Add mode) {
  if (!s) return false;
  if (mode == Add::Normal && total_ > kSoftBytes) {
    dropDisposable(INT64_MAX);
    if (total_ > kSoftBytes) {
      if (keyframes_.size() >= 2) {
        dropFirstGop();
      } else if (isKeyframe(s)) {
        if (!video_.empty()) {
          clearVideo();
        } else {
          clear();
        }
      } else if (total_ > kHardBytes || s->kind == MediaSample::kVideoData) {
        return false;
      }
    }
  }
  // NOTE: what the soft bound's drops leave may still not leave room (one
  // group of pictures larger than the rest): the hard bound holds anyway.
  if (mode == Add::Normal && uint64_t(total_) + bytesOf(s) > kHardBytes) return false;
  s->addRef();
  if (isKeyframe(s)) keyframes_.push_back(uint32_t(video_.size()));
  if (s->kind == MediaSample::kAudioData || s->kind == MediaSample::kAudioGap) {
    audio_.push_back(s);
  } else {
    video_.push_back(s);
  }
  total_ += bytesOf(s);
  return true;
}

void SampleCache::dropFirstGop() {
  if (keyframes_.size() < 2) return;
  const uint32_t end = keyframes_[1];
  for (uint32_t i = 0; i < end && i < video_.size(); ++i) {
    MediaSample* s = video_[i];
    total_ -= bytesOf(s);
    if (s->frameClass == MediaSample::kConfiguration) {
      if (retained_) retained_->release();
      retained_ = s;
    } else {
      s->release();
    }
  }
  video_.erase(video_.begin(), video_.begin() + std::min<size_t>(end, video_.size()));
  keyframes_.erase(keyframes_.begin());
  for (uint32_t& k : keyframes_) k -= end;
}

void SampleCache::removeVideoAt(size_t i) {
  MediaSample* s = video_[i];
  total_ -= bytesOf(s);
  s->release();
  video_.erase(video_.begin() + long(i));
  for (uint32_t& k : keyframes_)
    if (k > i) --k;
}

void SampleCache::dropDisposable(int64_t t) {
  for (size_t i = video_.size(); i-- > 0;) {
    const MediaSample* s = video_[i];
    if (s->frameClass == MediaSample::kDisposableFrame && s->presentationTime() < t) removeVideoAt(i);
  }
}

void SampleCache::trim(int32_t t) {
  // The newest audio sample at or before t stays: it is still playing.
  for (size_t i = audio_.size(); i-- > 0;) {
    if (audio_[i]->time > t) continue;
    for (size_t j = 0; j < i; ++j) {
      total_ -= bytesOf(audio_[j]);
      audio_[j]->release();
    }
    audio_.erase(audio_.begin(), audio_.begin() + long(i));
    break;
  }
  if (keyframes_.size() >= 2 && keyframes_[1] < video_.size() && t >= video_[keyframes_[1]]->time) dropFirstGop();
  dropDisposable(t);
}

void SampleCache::requeue(std::vector<MediaSample*>& pending) const {
  auto put = [&](MediaSample* s) {
    s->addRef();
    pending.push_back(s);
  };
  if (retained_) put(retained_);
  for (MediaSample* s : video_) put(s);
  for (MediaSample* s : audio_) put(s);
}

void SampleCache::clearVideo() {
  for (MediaSample* s : video_) {
    total_ -= bytesOf(s);
    s->release();
  }
  video_.clear();
  if (retained_) retained_->release();
  retained_ = nullptr;
  keyframes_.clear();
}

void SampleCache::clear() {
  clearVideo();
  for (MediaSample* s : audio_) s->release();
  audio_.clear();
  total_ = 0;
}

}  // namespace qz::media
