/*
 * Holds counted references to compressed samples in an audio and a video list, ready to be fed to
 * the decoder again. Each sample that enters or leaves must change its reference, the byte total
 * and, for video, the keyframe indices in step. Adding makes room by size and trimming by the
 * stream clock, and both cut video through the same helpers.
 */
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
  if (mode == Add::Normal && total > kSoftBound) {
    dropDisposable(INT64_MAX);
    if (total > kSoftBound) {
      if (keyframes.size() >= 2) {
        dropFirstGop();
      } else if (isKeyframe(s)) {
        // With fewer than two keyframes there is no whole group to cut, but the arriving keyframe
        // needs no earlier picture, so all older video can go.
        if (!video.empty()) {
          clearVideo();
        } else {
          clear();
        }
      } else if (total > kHardBound || s->kind == MediaSample::kVideoData) {
        // Between the two bounds audio is still taken, while a video sample that is no keyframe is
        // refused.
        return false;
      }
    }
  }
  // NOTE: what the soft bound's drops leave may still not leave room (one
  // group of pictures larger than the rest): the hard bound holds anyway.
  if (mode == Add::Normal && uint64_t(total) + bytesOf(s) > kHardBound) return false;
  s->addRef();
  // The index is read before the push, when the list's size is still the place this sample will
  // get.
  if (isKeyframe(s)) keyframes.push_back(uint32_t(video.size()));
  if (s->kind == MediaSample::kAudioData || s->kind == MediaSample::kAudioGap) {
    audio.push_back(s);
  } else {
    video.push_back(s);
  }
  total += bytesOf(s);
  return true;
}

void SampleCache::dropFirstGop() {
  if (keyframes.size() < 2) return;
  const uint32_t end = keyframes[1];
  for (uint32_t i = 0; i < end && i < video.size(); ++i) {
    MediaSample* s = video[i];
    total -= bytesOf(s);
    // The list's reference passes to retained, whose bytes no longer count in total; clearVideo
    // therefore releases it without subtracting.
    if (s->frameClass == MediaSample::kConfiguration) {
      if (retained) retained->release();
      retained = s;
    } else {
      s->release();
    }
  }
  video.erase(video.begin(), video.begin() + std::min<size_t>(end, video.size()));
  keyframes.erase(keyframes.begin());
  // Indices {1, 31, 61} with end 31 become {0, 30}.
  for (uint32_t& k : keyframes) k -= end;
}

void SampleCache::removeVideoAt(size_t i) {
  MediaSample* s = video[i];
  total -= bytesOf(s);
  s->release();
  video.erase(video.begin() + long(i));
  for (uint32_t& k : keyframes)
    if (k > i) --k;
}

void SampleCache::dropDisposable(int64_t t) {
  // Going backwards keeps the indices still to visit valid while removeVideoAt erases.
  for (size_t i = video.size(); i-- > 0;) {
    const MediaSample* s = video[i];
    if (s->frameClass == MediaSample::kDisposableFrame && s->presentationTime() < t) removeVideoAt(i);
  }
}

void SampleCache::trim(int32_t t) {
  // The newest audio sample at or before t stays: it is still playing.
  for (size_t i = audio.size(); i-- > 0;) {
    // With audio at 0, 23, 46 and 69 ms and t = 50, the first two go and 46 stays.
    if (audio[i]->time > t) continue;
    for (size_t j = 0; j < i; ++j) {
      total -= bytesOf(audio[j]);
      audio[j]->release();
    }
    audio.erase(audio.begin(), audio.begin() + long(i));
    break;
  }
  if (keyframes.size() >= 2 && keyframes[1] < video.size() && t >= video[keyframes[1]]->time) dropFirstGop();
  dropDisposable(t);
}

void SampleCache::requeue(std::vector<MediaSample*>& pending) const {
  auto put = [&](MediaSample* s) {
    s->addRef();
    pending.push_back(s);
  };
  if (retained) put(retained);
  for (MediaSample* s : video) put(s);
  for (MediaSample* s : audio) put(s);
}

void SampleCache::clearVideo() {
  for (MediaSample* s : video) {
    total -= bytesOf(s);
    s->release();
  }
  video.clear();
  if (retained) retained->release();
  retained = nullptr;
  keyframes.clear();
}

void SampleCache::clear() {
  clearVideo();
  for (MediaSample* s : audio) s->release();
  audio.clear();
  total = 0;
}

}  // namespace qz::media
