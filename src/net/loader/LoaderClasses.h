#pragma once
// The native side of LoaderInfo and Loader. A Loader is a plain display
// object whose LoaderInfo (made with it, never replaced) carries the state
// of its loads: the movie being loaded, the progress counters, the load
// state and the content once placed. The root content's LoaderInfo is made
// on first need and kept on the root object.
//
//   loadBytes: the bytes become a movie (an image is wrapped into one) that
//   starts at the next frame; "progress" at once, then, when the movie's
//   root object is made in a later frame, the content is placed under the
//   Loader, "init" and "complete" follow. Bytes that are no content end
//   with "ioError" 2124.
//   load: the URL goes to the URL stream layer; without one the load ends
//   at the next frame with "ioError" 2035.
//
// Player's thread only.

#include <cstdint>
#include <string>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "image/BitmapDecodeJob.h"

namespace qz {
class DisplayNode;
class DisplayObject;
class MethodEnv;
class SecurityContext;
class SwfContent;
class Toplevel;
struct CharacterRecord;
struct TimelineHandle;
}  // namespace qz

namespace qz::loader {

class ApplicationDomainObject;
class LoadedMovie;

/// Where a Loader's load stands.
enum class LoadState : int32_t {
  Idle = 0,
  Loading = 1,
  Initialised = 2,      ///< "init" was sent, "complete" is due
  WaitingForInit = 3,   ///< all data is in, "init" is due
  DecodingImage = 4,    ///< an "onLoad" image decodes before it is placed
};

class LoaderInfoObject : public events::EventDispatcherObject, private BitmapDecodeJobClient {
 public:
  LoaderInfoObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~LoaderInfoObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// A new LoaderInfo of `top`'s API classes with its sharedEvents.
  static LoaderInfoObject* make(Toplevel* top);

  // ---- what the LoaderInfo describes ----
  /// The movie behind the object while it lives (null: none).
  SwfContent* movie() const;
  /// Binds the movie (counted through its handle; null releases it). A
  /// movie `loadedBy` loaded is one of that movie's loaded movies while it
  /// stays bound here: a later setMovie, or this object's end, takes it out.
  void setMovie(SwfContent* movie, SwfContent* loadedBy = nullptr);
  /// The Loader that loads the content; null for the root content.
  DisplayObject* loader() const;
  void setLoader(DisplayObject* loader);
  DisplayObject* content() const;
  void setContent(DisplayObject* content);
  ApplicationDomainObject* applicationDomain() const;
  void setApplicationDomain(ApplicationDomainObject* domain);
  ScriptObject* sharedEvents() const { return sharedEvents_.get(); }
  ScriptObject* uncaughtErrorEvents() const { return uncaughtErrorEvents_.get(); }
  void setUncaughtErrorEvents(ScriptObject* o) { uncaughtErrorEvents_.set(gc(), this, o); }
  /// The uncaughtErrorEvents object of the Loader that owns this object.
  ScriptObject* loaderUncaughtErrorEvents() const { return loaderUncaughtErrorEvents_.get(); }
  void setLoaderUncaughtErrorEvents(ScriptObject* o) { loaderUncaughtErrorEvents_.set(gc(), this, o); }
  ScriptObject* contextParameters() const { return contextParameters_.get(); }
  void setContextParameters(ScriptObject* o) { contextParameters_.set(gc(), this, o); }
  /// The movie's own parameters (its URL's query variables), made on
  /// first use; a reset drops them.
  ScriptObject* movieParameters() const { return movieParameters_.get(); }
  void setMovieParameters(ScriptObject* o) { movieParameters_.set(gc(), this, o); }
  ScriptObject* bytesCache() const { return bytesCache_.get(); }
  /// The sandbox bridges the loader side (parent) and the content side
  /// (child) published, with the context that set each.
  ScriptObject* parentBridge() const { return parentBridge_.get(); }
  ScriptObject* childBridge() const { return childBridge_.get(); }
  void setParentBridge(ScriptObject* o, SecurityContext* owner) {
    parentBridge_.set(gc(), this, o);
    parentBridgeOwner = o ? owner : nullptr;
  }
  void setChildBridge(ScriptObject* o, SecurityContext* owner) {
    childBridge_.set(gc(), this, o);
    childBridgeOwner = o ? owner : nullptr;
  }
  SecurityContext* parentBridgeOwner = nullptr;  ///< Kept by the player.
  SecurityContext* childBridgeOwner = nullptr;   ///< Kept by the player.
  void setBytesCache(ScriptObject* o) { bytesCache_.set(gc(), this, o); }

  /// Clears what one load gave (the Loader, sharedEvents and the
  /// uncaughtErrorEvents object stay).
  void reset();
  /// "init" happened: the content properties become valid.
  void markInitialised(bool dispatch);
  bool initialised() const { return initialised_; }
  bool isSwf() const { return isSwf_; }
  /// The kind of the loaded content (LoadedContentKind's value).
  uint32_t contentKind() const { return contentKind_; }
  double width() const { return width_; }
  double height() const { return height_; }
  uint32_t swfVersion() const { return swfVersion_; }
  uint32_t actionScriptVersion() const { return actionScriptVersion_; }
  double frameRate() const { return frameRate_; }
  /// The URL of the content, and of the content that loads it.
  const std::string& url() const { return url_; }
  const std::string& loaderUrl() const { return loaderUrl_; }
  void setUrls(std::string url, std::string loaderUrl) {
    url_ = std::move(url);
    loaderUrl_ = std::move(loaderUrl);
  }

  // ---- the Loader's load (the state of the Loader that owns this object) ----
  LoadState state = LoadState::Idle;
  int32_t httpStatus = -1;
  uint32_t bytesLoaded = 0, bytesTotal = 0;
  bool fromBytes = false;
  /// A file promise is feeding the movie.
  bool promiseLoading = false;
  bool allowCodeImport = true;
  /// 1: the loading content may read the loaded content's data; 3 while
  /// that waits for a policy file; 4 refused; 0 while the check of a load
  /// with checkPolicyFile runs.
  int32_t policyVerdict = 0;
  /// The load's own check: its stream starts once the verdict is in.
  bool checkPolicyFile = false;
  /// A load with a securityDomain: the content joins the requester's
  /// security domain, and the request is checked before it is sent.
  bool importIntoRequesterDomain = false;
  /// The content that asked for the load (kept by the player).
  SecurityContext* requester = nullptr;
  double deblockingFilter = 0;
  /// 1 ("onLoad"): an image is decoded before its content is placed; 0
  /// ("onDemand"): when it is first drawn.
  int32_t imageDecodingPolicy = 0;
  /// The security context the loaded content runs in (the player keeps it).
  SecurityContext* contentContext = nullptr;
  /// Where the content is to go instead of the Loader (null: the Loader).
  DisplayObject* requestedParent() const;
  void setRequestedParent(DisplayObject* parent);
  /// The load in progress, kept by the display list (null: none).
  LoadedMovie* pending() const;
  void setPending(LoadedMovie* movie);

  /// The response URL and header block of the last HTTP status (from the stream).
  std::string responseUrl, responseHeaders;
  /// The URL the content is known by: the one that answered, with the
  /// requested query in place of its own (empty: none answered yet).
  std::string contentUrl;
  /// The content answered from another domain than the one asked
  /// (isURLInaccessible hides its URL from those who may not script it).
  bool redirectedAcrossDomains = false;
  /// The URL was loaded before by a Loader (a ".swf" from SWF 19 on).
  bool reloadOfSwf = false;

  /// The events of a load, dispatched from this object.
  void reportProgress();
  /// "httpStatus" with the load's status, unless none is known (-1).
  void reportHttpStatus();
  /// A server certificate failed verification: a cancelable "securityError"
  /// 2128 with `text` for the listeners there are. The load fails whatever
  /// they do: nobody may accept an untrusted certificate here.
  void certificateProblem(const std::string& text);
  void reportComplete();
  void reportFailure(int32_t errorId);
  /// The requester may not read `url` (2048), send it its headers (2170)
  /// or upload to it (2049): "securityError" `errorId` naming both.
  void reportSecurityFailure(const std::string& url, int32_t errorId = 2048);
  /// The response came as an attachment: "securityError" 2190 naming `url`.
  void reportAttachment(const std::string& url);
  void initContent();
  /// Takes the content away: "unload", then off the Loader. With `stop`
  /// everything the content runs stops first (stopContent), and with
  /// `collect` as well a full collection is asked for.
  void removeContent(bool stop, bool collect = false);
  /// What `content` had queued for the frame's execute-queued step (its
  /// nodes' constructions and frame scripts, its movies' entry scripts) is
  /// dropped: unloaded content runs none of it.
  void dropQueuedWork(DisplayObject* content);
  /// The loaded movie's root object is made: an "onLoad" image starts its
  /// decode (state DecodingImage, the content placed once it ends), any
  /// other content is placed under the Loader at once.
  void contentReady(DisplayObject* root);
  /// Whether an "onLoad" image's decode runs.
  bool decoding() const { return pendingDecode_ != nullptr; }
  /// Cancels a running decode (a new load, unload, this object's end).
  void releaseDecode();
  /// A load still running is abandoned: its movie gets nothing more, and
  /// a decode it started is cancelled.
  void dropPendingLoad();

 private:
  void fillProperties();
  /// Stops what runs under `top`: every timeline and its sounds; at the
  /// root of content of another context than `around`, that context's
  /// script timers, sounds, class bindings, stage listeners and platform
  /// objects. Its children go on with that context.
  void stopContent(DisplayNode* top, SecurityContext* around);
  /// Places `root`'s content under the Loader or the requested parent.
  void addContent(DisplayObject* root);
  /// The decode started by contentReady ended (player's thread).
  void decodeJobCompleted(BitmapCharacter* character) override;
  void decodeJobGone(BitmapDecodeJob* job) override;
  /// Puts the content under the requested parent through its own addChild;
  /// under the Loader when that parent may not reach it or refuses it, and
  /// always for content of the older script layer ("asyncError" 2195 then).
  void placeInRequestedParent(DisplayObject* parent, DisplayObject* content, bool legacyContent);

  TimelineHandle* movieHandle_ = nullptr;
  TimelineHandle* pendingHandle_ = nullptr;
  TimelineHandle* loadedByHandle_ = nullptr;  ///< The movie that lists movieHandle_'s among its loaded movies.
  CountedBarrierPointer<ScriptObject> loader_;
  CountedBarrierPointer<ScriptObject> content_;
  CountedBarrierPointer<ScriptObject> applicationDomain_;
  CountedBarrierPointer<ScriptObject> sharedEvents_;
  CountedBarrierPointer<ScriptObject> uncaughtErrorEvents_;
  CountedBarrierPointer<ScriptObject> loaderUncaughtErrorEvents_;
  CountedBarrierPointer<ScriptObject> contextParameters_;
  CountedBarrierPointer<ScriptObject> movieParameters_;
  CountedBarrierPointer<ScriptObject> bytesCache_;
  CountedBarrierPointer<ScriptObject> parentBridge_;
  CountedBarrierPointer<ScriptObject> childBridge_;
  CountedBarrierPointer<ScriptObject> requestedParent_;
  /// While an "onLoad" image decodes: its job (the worker's), the root
  /// to place and the bitmap record the job decodes.
  BitmapDecodeJob* pendingDecode_ = nullptr;
  CountedBarrierPointer<ScriptObject> decodingRoot_;
  const CharacterRecord* decodingBitmap_ = nullptr;
  std::string url_, loaderUrl_;
  double width_ = 0, height_ = 0, frameRate_ = 0;
  uint32_t swfVersion_ = 0, actionScriptVersion_ = 0, contentKind_ = 0;
  bool initialised_ = false, isSwf_ = false;
};

using LoaderInfoClass = events::NativeClass<LoaderInfoObject>;

/// The LoaderInfo a Loader owns (null for any other object).
LoaderInfoObject* loaderInfoOfLoader(ScriptObject* loader);

}  // namespace qz::loader
