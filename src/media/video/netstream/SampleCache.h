#pragma once
// The in-buffer sample cache of a NetStream: the compressed samples handed
// to the engine since the last keyframe groups it still keeps, so that after
// a decoder switch or an engine restart they can be fed again at once. Audio
// and video are kept in two lists; the video list remembers where its
// keyframes are, so that whole groups of pictures are dropped from its
// front. About 3 MiB are kept; more than 4 MiB never (only a forced add
// passes that bound).
//
// Locking: touched only by the feeder and the state machine under the
// core's stateLock and both queue locks.

#include <cstdint>
#include <vector>

namespace qz::media {

class MediaSample;

class SampleCache {
 public:
  static constexpr uint32_t kSoftBound = 0x300000;
  static constexpr uint32_t kHardBound = 0x400000;

  SampleCache() = default;
  ~SampleCache() { clear(); }
  SampleCache(const SampleCache&) = delete;
  SampleCache& operator=(const SampleCache&) = delete;

  enum class Add { Normal, Forced };
  /// `cacheAdd`: keeps a reference to `s` unless the bounds refuse it; past
  /// the soft bound disposable frames, then the first group of pictures,
  /// make room first. True when `s` was kept.
  bool add(MediaSample* s, Add mode = Add::Normal);
  /// `cacheTrim`: forgets what lies before the stream clock `t` (ms): the
  /// audio before the newest sample at or before `t`, the first group of
  /// pictures once `t` reached the second keyframe, and disposable frames
  /// shown before `t`.
  void trim(int32_t t);
  /// `cacheRequeue`: appends the retained configuration sample, every video
  /// sample, then every audio sample, each with a reference of its own.
  void requeue(std::vector<MediaSample*>& pending) const;
  /// `cacheClear`.
  void clear();
  /// `cacheClearVideo`.
  void clearVideo();

  bool empty() const { return audio.empty() && video.empty(); }

  // The state, read by the stream's state machine (to find where a requeue
  // starts); changed only through the operations above.
  std::vector<MediaSample*> audio;  ///< Kinds 8 and 10; one reference each.
  std::vector<MediaSample*> video;  ///< Kinds 9, 11 and 12; one reference each.
  MediaSample* retained = nullptr;  ///< A configuration sample cut off the video list's front.
  std::vector<uint32_t> keyframes;  ///< Indices into `video`, ascending.
  uint32_t total = 0;               ///< Bytes of the samples in both lists.

 private:
  /// Video samples before the second keyframe go; a configuration sample
  /// among them is retained.
  void dropFirstGop();
  /// Disposable frames whose presentation time is before `t`; every one
  /// when `t` is INT64_MAX.
  void dropDisposable(int64_t t);
  void removeVideoAt(size_t i);
};

}  // namespace qz::media
