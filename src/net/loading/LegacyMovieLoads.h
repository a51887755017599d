#pragma once
// Movies the older script layer loads into levels and clips, and the
// MovieClipLoader whose listeners hear of each such load.
//
// A MovieClipLoader (its natives are class 112 of the legacy layer) queues
// a URL action naming a level ("_levelN") or a clip's target path; the
// frame loop hands it to the runner attached here, which opens a platform
// URL stream. The bytes go through the loaded-movie stream into a movie of
// the main stage: on a level above the root, or in the place of the clip.
// The movie starts once its first frame is complete and plays on as the
// rest arrives. The loader's listeners hear onLoadStart, onLoadProgress,
// onLoadComplete, then onLoadInit at the next frame, or onLoadError
// ("URLNotFound" before the response began, "LoadNeverCompleted" after).

#include <cstdint>
#include <memory>

#include "display/list/DisplayList.h"
#include "net/loading/MovieDebugRecords.h"
#include "player/PlayerHooks.h"

namespace qz {
class LoadedMovieStream;
class Player;
namespace legacy {
class LegacyRuntime;
struct LoadListenerRecord;
}  // namespace legacy
}  // namespace qz

namespace qz::net {

/// A movie loaded into a level or a clip. Kept by the display list it
/// shows in: its nodes may outlive its load.
class LegacyLoadedMovie final : public NodeTimeline {
 public:
  explicit LegacyLoadedMovie(DisplayList* list);
  ~LegacyLoadedMovie() override;

  /// The loaded-movie stream of the load (made on first use).
  LoadedMovieStream& stream();
  /// Lets go of the stream once the load ended.
  void dropStream();
  /// What getProgress answers: bytes of the image so far and in all.
  int32_t bytesLoaded() const { return bytesLoaded_; }
  int32_t bytesTotal() const { return bytesTotal_; }
  void setProgress(int32_t loaded, int32_t total) {
    bytesLoaded_ = loaded;
    bytesTotal_ = total;
  }
  /// Frames whose tags have arrived (all once the load ended).
  int32_t framesArrived() override;
  /// The load completed: the record's listeners hear onLoadInit at the
  /// next frame (an earlier record still waiting is dropped).
  void awaitInit(Player& player, std::shared_ptr<legacy::LoadListenerRecord> record);
  /// What a debugger would know of the movie.
  MovieDebugRecords& debugRecords() { return debug_; }

 private:
  class InitDriver final : public PlayerMovie {
   public:
    explicit InitDriver(LegacyLoadedMovie* movie) : movie_(movie) {}
    double frameInterval() const override { return 1000.0 / 12; }
    int32_t currentFrame() const override { return movie_->currentFrame(); }
    void advanceFrame(Player& player) override { movie_->sendInit(player); }
    void unloadedByPlayer() override { movie_->player_ = nullptr; }

   private:
    LegacyLoadedMovie* movie_;
  };
  void sendInit(Player& player);
  void leavePlayer();

  std::unique_ptr<LoadedMovieStream> stream_;
  MovieDebugRecords debug_;
  std::shared_ptr<legacy::LoadListenerRecord> initRecord_;
  InitDriver driver_{this};
  Player* player_ = nullptr;  ///< while the driver is one of its movies
  int32_t bytesLoaded_ = 0;
  int32_t bytesTotal_ = 0;
  int32_t arrivedAtEnd_ = -1;  ///< frames arrived when the load ended (-1: not loaded)
};

/// Lets `player` run its queued loads into levels and clips, and gives its
/// legacy layer the MovieClipLoader class. Player's thread; once is enough.
void attachLegacyMovieLoads(Player& player);

/// The MovieClipLoader natives (class 112) and the global class of that
/// name in `runtime`'s global object: its prototype holds loadClip,
/// getProgress and unloadClip.
void installMovieClipLoaderClass(legacy::LegacyRuntime& runtime);

}  // namespace qz::net
