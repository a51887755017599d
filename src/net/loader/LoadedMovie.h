#pragma once
// A movie a Loader loads: a timeline over the content's SWF image (an image
// file wrapped into one) whose root node becomes the Loader's child once the
// root's object is made. Kept by the display list it places nodes in until
// its Loader let go of it, no node shows any of its characters and none of
// its code can run any more (no object, class, function or domain of its
// code is reachable).
//
// Until its content is placed it is one of the player's movies: the next
// frame starts its timeline (the root's object is then made by the frame's
// scripts), or ends a load that failed. A load by URL is fed by the URL
// stream layer (LoaderUrlStreams) through the loaded-movie stream: a SWF
// starts once its first frame is complete and plays on as the rest comes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/loader/LoadedImage.h"
#include "display/list/DisplayList.h"
#include "memory/gc/KeptRef.h"
#include "player/PlayerHooks.h"

namespace qz {
class LoadedMovieStream;
class Player;
class SecurityContext;
}
namespace qz::net {
struct ScriptStreamRequest;
}

namespace qz::loader {

class LoaderInfoObject;

class LoadedMovie final : public NodeTimeline {
 public:
  LoadedMovie(DisplayList* list, LoaderInfoObject* owner);
  ~LoadedMovie() override;

  /// The LoaderInfo of the load while it runs (null once it ended or was
  /// abandoned).
  LoaderInfoObject* owner() const { return owner_; }
  /// The load ended or was replaced: the movie forgets its LoaderInfo and
  /// leaves the player's movies. Its nodes may live on.
  void abandon();
  /// The content's root is placed and its first frame ran: the display
  /// list plays it from now on. A stream still arriving keeps feeding it
  /// and its LoaderInfo until it ends.
  void placed();

  /// All of the content has arrived: it becomes the movie's image (a SWF
  /// file's, or one made around an image). The kind decided, or Undecided
  /// for bytes that are no content this movie can show.
  LoadedContentKind takeContent(const uint8_t* bytes, size_t length, int32_t swfVersion, double deblocking);
  LoadedContentKind contentKind() const { return kind_; }
  /// The movie ends its load with "ioError" `errorId` at the next frame.
  void failAtNextFrame(int32_t errorId);

  // ---- what the URL stream layer reports, on the player's thread ----
  /// The response began: "open".
  void streamOpened();
  /// The length the response announces: "progress".
  void streamLength(uint32_t total);
  /// A piece of the content: "progress" with the bytes so far. A SWF whose
  /// first frame is complete starts at the next frame.
  void streamData(const uint8_t* data, size_t length);
  /// The response's header block ("Name: value" lines).
  void streamHeaders(const std::string& block);
  /// The stream ended: with `success` the content takes its place at the
  /// next frame (bytes that are no content: "ioError" 2124), else "ioError"
  /// 2036 once opened, 2035 before.
  void streamEnded(bool success);
  /// The URL the movie was requested from.
  const std::string& requestUrl() const { return requestUrl_; }
  void setRequestUrl(std::string url) { requestUrl_ = std::move(url); }
  /// The URL that answered (after redirects); empty: the requested one.
  const std::string& responseUrl() const { return responseUrl_; }
  void setResponseUrl(std::string url) { responseUrl_ = std::move(url); }
  /// Joins the player's movies: the next frame starts the timeline.
  void startAtNextFrame();

  enum class Admission { FromUrl, FromBytes };
  /// Whether the content, its kind and attributes known, may load here: a
  /// movie that may not be loaded twice loaded again ("ioError" 3764),
  /// older script content while its loading is off (2111), a pair the
  /// sandbox policies refuse (2140 for the two local sandboxes). Content from a URL then takes the
  /// security context of the URL that answered. A refused load is
  /// abandoned with its event; false then.
  /// Tells the legacy clips which context an older-script movie is of.
  void noteLegacyContext(Player* player, SecurityContext* context);
  bool admitContent(Admission how);

  /// A LoaderInfo describes the movie or carries its load (its movie or
  /// pending handle): the display list keeps it while one does.
  void bindInfo() { ++infoBindings_; }
  void unbindInfo() { --infoBindings_; }
  /// Also while a decode of its picture runs elsewhere: the worker writes
  /// into the movie's bitmap.
  bool heldByLoader() const override;

  /// The movie of `node`'s timeline when it is a loaded movie (null otherwise).
  static LoadedMovie* ofNode(const DisplayNode* node);

 private:
  /// FileAttributes bit of a movie that may not be loaded a second time.
  static constexpr uint32_t kAttrNoReload = 0x01000000;

  // One of the player's movies while the content waits to be placed.
  class Driver final : public PlayerMovie {
   public:
    explicit Driver(LoadedMovie* movie) : movie_(movie) {}
    double frameInterval() const override { return 1000.0 / 12; }
    int32_t currentFrame() const override { return movie_->currentFrame(); }
    void advanceFrame(Player& player) override { movie_->driverFrame(player); }
    void unloadedByPlayer() override { movie_->unloadedByPlayer(); }

   private:
    LoadedMovie* movie_;
  };

  void driverFrame(Player& player);
  /// The player dropped the driver: the load ends with no event, as a
  /// closed one does. May free the movie.
  void unloadedByPlayer();
  LoadedMovieStream& stream();
  /// Opens the timeline over the stream's image as far as it has come.
  bool openFromStream();
  void joinPlayer();
  void leavePlayer();

  KeptRef<LoaderInfoObject> owner_;
  Driver driver_{this};
  Player* player_ = nullptr;  ///< Set while the driver is one of its movies.
  LoadedContentKind kind_ = LoadedContentKind::Undecided;
  int32_t failure_ = 0;
  bool started_ = false;
  bool opened_ = false;
  bool streaming_ = false;  ///< the timeline reads the stream's image as it grows
  bool ended_ = false;      ///< the stream has ended
  int32_t infoBindings_ = 0;
  std::unique_ptr<LoadedMovieStream> stream_;
  std::string requestUrl_;
  std::string responseUrl_;
};

/// Where Loader.load hands its request (read by net::prepareStreamRequest):
/// the URL stream layer, once the player has one. It reports the response
/// through the movie's stream operations; false when it cannot take the
/// request. The movie may be abandoned meanwhile (owner() null): the stream
/// then stops.
class LoaderUrlStreams {
 public:
  virtual bool open(LoadedMovie* movie, const net::ScriptStreamRequest& request) = 0;

  static LoaderUrlStreams* current();
  static void install(LoaderUrlStreams* streams);

 protected:
  ~LoaderUrlStreams() = default;
};

}  // namespace qz::loader
