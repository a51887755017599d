#include "net/loading/LegacyMovieLoads.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "display/api/DisplayTree.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/platform/VmPlatform.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/PlayerNetworking.h"
#include "net/http/RequestHeaders.h"
#include "net/http/ResponseUrl.h"
#include "net/loader/UrlVariablesCodec.h"
#include "net/http/UrlStreamClient.h"
#include "net/loader/LoadedImage.h"
#include "net/loading/LoadedMovieStream.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyLoads.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyUtf16.h"
#include "player/legacy/LegacyXml.h"
#include "player/legacy/LegacyXmlParseNatives.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"

namespace qz::net {

namespace lg = legacy;

namespace {

constexpr uint8_t kMovieClipLoaderKind = 22;
constexpr int32_t kMovieClipLoaderClass = 112;
enum : uint32_t { kConstruct = 0, kLoadClip = 100, kGetProgress = 101, kUnloadClip = 102 };
// The navigation check's kinds of a variables load and a movie load.
constexpr int32_t kDataLoad = 1;
constexpr int32_t kContentLoad = 2;

MainStage* mainStageOf(Player& player) {
  for (PlayerStageHooks* hooks : player.stages())
    if (auto* stage = dynamic_cast<MainStage*>(hooks)) return stage;
  return nullptr;
}

// What a stream notes of a load (lengths that disagree, refusals) goes to the log.
struct LegacyLoadLog final : MovieStreamClient {
  void log(const std::string& line) override { logOutput((line + "\n").c_str()); }
  void abortContent(const std::string& reason) override { log(reason); }
};
LegacyLoadLog gLoadLog;

// The clip at a target path from the root, whoever may use it.
SwfContent* clipNamed(lg::LegacyRuntime& rt, const std::string& path) {
  SwfContent* root = rt.currentRootClip();
  lg::LegacyObject* from = root ? rt.movieObject(root) : nullptr;
  lg::LegacyObject* found =
      from ? rt.objectFromTargetPath(from, path,
                                     lg::LegacyRuntime::kPathClipsOnly | lg::LegacyRuntime::kPathNoAccessCheck)
           : nullptr;
  return found ? found->movie() : nullptr;
}

// The clip a load or unload of the current context may take the place of:
// one it may use, or one sitting in a clip it may use (a movie of another
// origin loaded into its own clip, which it may not script).
SwfContent* targetClip(lg::LegacyRuntime& rt, const std::string& path) {
  if (SwfContent* clip = path == "/" ? rt.currentRootClip() : rt.clipFromTargetPath(nullptr, path)) return clip;
  SwfContent* clip = clipNamed(rt, path);
  SwfContent* parent = clip && rt.clipHost() ? rt.clipHost()->parentClip(clip) : nullptr;
  lg::LegacyObject* holder = parent ? rt.movieObject(parent) : nullptr;
  return holder && rt.canAccessLegacyObject(holder) ? clip : nullptr;
}

// The clip a load's listeners are told about: the level's movie, or the
// clip at the target path now (the loaded movie once it took the place).
// One out of the listener's reach goes as null.
lg::LegacyValue loadTarget(lg::LegacyRuntime& rt, const lg::LoadListenerRecord& record) {
  SwfContent* clip = nullptr;
  if (record.level >= 0) {
    clip = rt.clipHost() ? rt.clipHost()->levelClip(record.level) : nullptr;
  } else {
    clip = clipNamed(rt, record.targetPath);
  }
  return clip ? rt.targetValue(clip) : lg::kLegacyUndefined;
}

// One event of a MovieClipLoader load to the loader's listeners, the
// target clip first; nothing once the content stopped or the loader went.
void broadcastLoadEvent(Player& player, lg::LoadListenerRecord& record, const char* event,
                        std::initializer_list<lg::LegacyValue> rest = {}) {
  lg::LegacyRuntime* rt = player.isClosing() || player.isContentAborted() ? nullptr : player.legacyRuntime();
  lg::LegacyObject* loader = rt ? record.loaderObject() : nullptr;
  if (!loader) return;
  lg::LegacyRuntime::EntryScope entry(*rt);
  lg::LegacyRuntime::ContextScope scope(*rt, loader->securityContext());
  std::vector<lg::LegacyValue> args{loadTarget(*rt, record)};
  args.insert(args.end(), rest.begin(), rest.end());
  player.broadcastMessage(loader, event, args.data(), int32_t(args.size()));
  (void)record.loaderObject();
}

// ---- The stream loader of one load ----------------------------------------------------------------

// Feeds one movie into a level or a clip; owned by its stream.
class LegacyMovieLoad final : public UrlStreamClient {
 public:
  LegacyMovieLoad(Player& player, const QueuedUrlAction& action, std::string url)
      : player_(player),
        url_(std::move(url)),
        targetPath_(action.window),
        level_(action.level),
        requester_(action.context),
        listener_(action.listener) {}
  ~LegacyMovieLoad() override {
    TimelineHandle::release(handle_);
    TimelineHandle::release(clipHandle_);
  }
  void attach(PlatformUrlStream* stream) { stream_ = stream; }

  bool opened() override { return !ended_; }

  // The load begins once both the response and the URL that answered are
  // known (a response comes before its URL's check, a local read after).
  void responseReceived(int64_t expectedLength) override {
    if (ended_ || superseded()) return;
    total_ = expectedLength > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(expectedLength);
    responded_ = true;
    if (urlChecked_) begin();
  }

  void setResponseHeaders(const std::string& headers, int32_t) override {
    if (ended_ || superseded()) return;
    headers_ = headers;
    if (movie_) movie_->stream().setResponseHeaders(headers);
  }

  // The URL that answered, as every load takes it: the requested query
  // goes on, and a ".." segment ends the load before it began. The movie
  // is known by that URL and runs as its content.
  bool redirected(const std::string& url) override {
    if (ended_ || stream_->isCancelled()) return true;
    const std::string known = responseCheckUrl(url_, url);
    if (hasDotDotSegmentBeforeQuery(known)) {
      logOutput(("A movie load was answered from " + known + ", outside the path it may name\n").c_str());
      failed();
      return false;
    }
    url_ = known;
    urlChecked_ = true;
    if (movie_ && handle_->timeline) movie_->setUrl(url_.c_str());
    if (responded_) begin();
    return !stream_->isCancelled();
  }

  void dataReceived(const uint8_t* bytes, size_t length) override {
    if (ended_ || superseded() || !bytes || length == 0 || player_.isContentAborted() || !ensureTarget()) return;
    LoadedMovieStream& s = movie_->stream();
    s.receiveData(bytes, length);
    if (s.refused()) {
      // A movie sent as an attachment is not loaded, and its listeners hear no more.
      if (listener_) listener_->refused = true;
      return abandon();
    }
    if (!shown_ && s.contentKind() == MovieContentKind::SwfOrText && (s.framesLoaded() >= 0 || s.imageComplete()) &&
        s.firstFrameReady()) {
      show(s);
    }
    if (shown_) movie_->setDataLength(s.bytesInImage());
    noteProgress(s);
    if (listener_ && !listener_->refused) {
      broadcastLoadEvent(player_, *listener_, "onLoadProgress",
                         {rt().integer(movie_->bytesLoaded()), rt().integer(movie_->bytesTotal())});
    }
  }

  void completed() override {
    if (ended_ || superseded()) return;
    if (!movie_ && !ensureTarget()) return failed();
    ended_ = true;
    LoadedMovieStream& s = movie_->stream();
    s.dataComplete();
    if (!shown_ && s.contentKind() == MovieContentKind::SwfOrText) {
      if (s.loadStatus() == MovieLoadStatus::Good && !s.contentAborted() && s.image()) show(s);
    } else if (!shown_ && !s.prefix().empty()) {
      showImage(s);
    }
    if (shown_) {
      movie_->setDataLength(s.bytesInImage() > 0 ? s.bytesInImage() : movie_->dataLength());
      if (s.endedShort()) movie_->endStreamAtData();
    }
    noteProgress(s);
    const int32_t status = stream_->status();
    movie_->dropStream();
    if (shown_) {
      if (LoadedMovieDebugger* d = LoadedMovieDebugger::installed()) d->movieLoaded(movie_);
    }
    if (listener_) {
      if (status == 404 || listener_->refused) {
        if (!listener_->refused) {
          broadcastLoadEvent(player_, *listener_, "onLoadError",
                             {rt().string(listener_->started ? "LoadNeverCompleted" : "URLNotFound"),
                              rt().integer(status)});
        }
      } else {
        listener_->completed = true;
        broadcastLoadEvent(player_, *listener_, "onLoadComplete", {rt().integer(status)});
        if (shown_) movie_->awaitInit(player_, listener_);
      }
      listener_.reset();
    }
    if (!shown_) dropEmptyLevel();
    stop();
  }

  void failed() override {
    if (ended_ || superseded()) return;
    ended_ = true;
    if (movie_) movie_->dropStream();
    // A refused load ends without a word.
    if (listener_ && !listener_->refused) {
      broadcastLoadEvent(player_, *listener_, "onLoadError",
                         {rt().string(listener_->started ? "LoadNeverCompleted" : "URLNotFound"),
                          rt().integer(stream_->status())});
    }
    listener_.reset();
    if (!shown_) dropEmptyLevel();
    stop();
  }

  int certificateInvalid(const std::string&) override { return 1; }

  /// Whether the load, still under way, goes into level `level`.
  bool intoLevel(int32_t level) const { return !ended_ && level_ == level; }
  /// Whether the load goes into what `action` names.
  bool targets(const QueuedUrlAction& action) const {
    return level_ >= 0 ? action.level == level_ : action.level < 0 && action.window == targetPath_;
  }
  /// Its target was unloaded: the load ends without another event.
  void abandon() {
    if (ended_) return;
    ended_ = true;
    // The movie may have gone with the clip it took the place of.
    if (movie_ && !handle_->timeline) movie_ = nullptr;
    if (movie_) movie_->dropStream();
    listener_.reset();
    if (!shown_) dropEmptyLevel();
    stop();
  }

 private:
  lg::LegacyRuntime& rt() { return *player_.legacyRuntime(); }

  void stop() {
    if (stream_ && !stream_->isCancelled()) stream_->cancel();
  }

  void begin() {
    const int32_t status = stream_->status();
    if (status != 0 && (status < 200 || status > 299)) return;
    if (!ensureTarget()) return;
    if (total_ > 0) movie_->stream().setExpectedLength(total_);
    if (listener_ && !listener_->started) {
      listener_->started = true;
      broadcastLoadEvent(player_, *listener_, "onLoadStart");
    }
  }

  // The movie the bytes go into, made once: on a level it takes the
  // level now (what the level showed before leaves); into a clip it takes
  // the clip's place once its first frame is here.
  bool ensureTarget() {
    if (movie_) return true;
    MainStage* stage = player_.isClosing() ? nullptr : mainStageOf(player_);
    if (!stage || !player_.legacyRuntime()) {
      ended_ = true;
      stop();
      return false;
    }
    // A clip's load is for the clip at the path now (level 0's: the root).
    if (level_ <= 0) {
      SwfContent* clip = level_ == 0 ? stage->rootTimeline() : clipAtPath();
      if (!clip) {
        ended_ = true;
        stop();
        return false;
      }
      clipHandle_ = clip->timelineHandle();
      clipHandle_->retain();
    }
    stage_ = stage;
    auto made = std::make_unique<LegacyLoadedMovie>(&stage->displayList());
    movie_ = made.get();
    handle_ = movie_->timelineHandle();
    handle_->retain();
    stage->displayList().keepMovie(std::move(made), DisplayList::Keeping::UntilRootGone);
    movie_->setUrl(url_.c_str());
    if (!headers_.empty()) movie_->stream().setResponseHeaders(headers_);
    if (level_ > 0) stage->setLevelMovie(level_, movie_, nullptr);
    return true;
  }

  // The clip the load may take the place of.
  SwfContent* clipAtPath() {
    lg::LegacyRuntime& r = rt();
    lg::LegacyRuntime::ContextScope scope(r, requester_);
    return targetClip(r, targetPath_);
  }

  // The movie went with its stage, or its level or clip was unloaded or
  // taken by a newer load meanwhile: this load ends without a word.
  bool superseded() {
    if (!movie_) return false;
    const bool gone = !handle_->timeline || mainStageOf(player_) != stage_;
    if (!gone) {
      if (level_ > 0 && stage_->levelMovie(level_) == movie_) return false;
      SwfContent* expected = shown_ ? movie_ : clipHandle_ ? clipHandle_->timeline : nullptr;
      SwfContent* now = level_ == 0 ? stage_->rootTimeline() : level_ < 0 ? clipNamed(rt(), targetPath_) : nullptr;
      if (level_ <= 0 && expected && now == expected) return false;
    }
    ended_ = true;
    if (!gone) movie_->dropStream();
    movie_ = nullptr;
    listener_.reset();
    stop();
    return true;
  }

  // The content runs as content of the URL that answered, never with the
  // rights of the content that loaded it.
  SecurityContext* admit() {
    const std::string& url = url_;
    const bool useNetwork = (movie_->fileAttributes() & SwfContent::kAttrUseNetwork) != 0;
    ContextRequest request;
    request.movie = movie_->timelineHandle();
    SecurityContext* context = player_.securityRegistry().contextForUrl(url, movie_->swfVersion(),
                                                                        movie_->usesActionScript3(), useNetwork, true,
                                                                        request);
    if (context) {
      context->setMovieHandle(movie_->timelineHandle());
      if (context->exactRecord()) movie_->setDomainRecord(&context->exactRecord()->script());
    }
    return context;
  }

  void markRoot() {
    // The root of a movie loaded at run time.
    static_cast<CharacterRecord*>(static_cast<CharacterScriptView*>(movie_->rootCharacter()))->kind =
        CharacterKind::LoadedMovieRoot;
  }

  void show(LoadedMovieStream& s) {
    if (!s.image() || !movie_->openSharedImage(s.image(), s.bytesInImage())) return;
    markRoot();
    place();
  }

  // Images become a movie of this layer once they are whole, of the
  // version that governs the loaded movie: a level's has no holder (51),
  // a clip's is its content's.
  void showImage(LoadedMovieStream& s) {
    const int32_t version = std::max(player_.effectiveSwfVersion(), 9);
    std::vector<uint8_t> bytes(s.prefix());
    if (loader::sniffContent(bytes.data(), bytes.size(), version) == loader::LoadedContentKind::Undecided) return;
    const int32_t governing = level_ >= 0 ? 51 : player_.effectiveSwfVersion();
    std::vector<uint8_t> image;
    if (!loader::wrapLegacyImage(bytes.data(), bytes.size(), governing, image) || image.size() > size_t(INT32_MAX) ||
        !movie_->openImage(image.data(), int32_t(image.size()))) {
      return;
    }
    markRoot();
    place();
  }

  void place() {
    placeMovie();
    if (shown_) takeQueryVariables();
  }

  // The variables of the URL's query become the movie's own, as its first
  // frame begins.
  void takeQueryVariables() {
    const size_t mark = url_.find('?');
    if (mark == std::string::npos) return;
    const size_t hash = url_.find('#', mark);
    const std::string query = url_.substr(mark + 1, hash == std::string::npos ? std::string::npos : hash - mark - 1);
    if (lg::LegacyObject* o = rt().movieObject(movie_))
      player_.decodeUrlVariables(o, query, player_.useCodePage(), movie_->swfVersion(), false, false, true);
  }

  void placeMovie() {
    SecurityContext* context = admit();
    // The movie's clips are of its content's context from now on, also
    // the level's object made while the load began.
    if (LegacyClipDisplay* clips = stage_->legacyClips()) clips->setMovieContext(movie_, context);
    if (lg::LegacyObject* o = context ? rt().movieObject(movie_) : nullptr) o->setSecurityContext(context);
    if (level_ == 0) {
      shown_ = stage_->replaceRootMovie(movie_, context);
      // The root's version sets the rules of names.
      if (shown_ && !movie_->usesActionScript3() && movie_->swfVersion() <= 8) rt().setRootVersion(movie_->swfVersion());
      return;
    }
    if (level_ > 0) {
      stage_->setLevelMovie(level_, movie_, context);
      shown_ = stage_->showLevel(level_);
      return;
    }
    SwfContent* clip = clipAtPath();
    shown_ = clip && stage_->replaceClip(LegacyClipDisplay::nodeOf(clip), movie_);
    if (!shown_) logOutput(("A movie loaded into " + targetPath_ + " found no clip there\n").c_str());
  }

  void noteProgress(LoadedMovieStream& s) {
    // A movie counts its image; other content its bytes.
    if (s.contentKind() == MovieContentKind::SwfOrText && s.image()) {
      movie_->setProgress(std::max(s.bytesInImage(), 0), std::max(s.imageLength(), 0));
    } else {
      movie_->setProgress(std::max(s.bytesReceived(), 0), std::max(total_, s.bytesReceived()));
    }
  }

  // A level that never showed its movie is no level.
  void dropEmptyLevel() {
    if (stage_ && level_ > 0 && stage_->levelMovie(level_) == movie_) stage_->setLevelMovie(level_, nullptr, nullptr);
  }

  Player& player_;
  std::string url_;  ///< requested, then the URL that answered
  std::string targetPath_;
  std::string headers_;  ///< of the response, for the movie once made
  int32_t level_;
  SecurityContext* requester_;
  std::shared_ptr<lg::LoadListenerRecord> listener_;
  PlatformUrlStream* stream_ = nullptr;
  MainStage* stage_ = nullptr;
  LegacyLoadedMovie* movie_ = nullptr;  ///< kept by the stage's list
  TimelineHandle* handle_ = nullptr;     ///< movie_'s, one reference
  TimelineHandle* clipHandle_ = nullptr;  ///< the target clip's when the load began, one reference
  int32_t total_ = -1;
  bool shown_ = false;
  bool ended_ = false;
  bool responded_ = false;   ///< responseReceived came
  bool urlChecked_ = false;  ///< the URL that answered passed
};

// ---- Variables loaded into a level or a clip --------------------------------------------------------

// The smallest movie: one empty frame. A level made for variables shows it.
std::vector<uint8_t> emptyMovie(uint8_t version) {
  std::vector<uint8_t> m = {'F', 'W', 'S', version, 17, 0, 0, 0, 0x00, 0, 12, 1, 0, 0x40, 0x00, 0x00, 0x00};
  return m;
}

// Reads a variables text into a level or a clip; owned by its stream. The
// requester must be allowed to read the URL, and the URL that answered as
// well; the text waits for that verdict.
class LegacyVariablesLoad final : public UrlStreamClient {
 public:
  LegacyVariablesLoad(Player& player, const QueuedUrlAction& action, std::string url, SecurityContext* context)
      : player_(player), url_(std::move(url)), targetPath_(action.window), level_(action.level),
        caller_(action.context), context_(context), object_(action.loadObject) {}
  void attach(PlatformUrlStream* stream) { stream_ = stream; }

  void openStream(PlatformUrlStream& s) override {
    askAccess(url_, [](LegacyVariablesLoad& load, bool allowed) {
      if (!allowed) return load.fail();
      load.stream_->start();
    });
    (void)s;
  }
  bool opened() override { return !ended_; }
  void responseReceived(int64_t) override {}
  bool redirected(const std::string& url) override {
    if (ended_ || stream_->isCancelled()) return true;
    const std::string known = responseCheckUrl(url_, url);
    if (hasDotDotSegmentBeforeQuery(known)) {
      fail();
      return false;
    }
    if (isSameDomainUrl(url_.c_str(), known.c_str(), exact())) return true;
    held_ = true;
    askAccess(known, [](LegacyVariablesLoad& load, bool allowed) {
      load.held_ = false;
      if (!allowed) return load.fail();
      if (load.complete_) load.deliver();
    });
    return !stream_->isCancelled();
  }
  void dataReceived(const uint8_t* bytes, size_t length) override {
    if (!ended_ && bytes && length) text_.append(reinterpret_cast<const char*>(bytes), length);
  }
  void completed() override {
    if (ended_) return;
    const int32_t status = stream_->status();
    if (status != 0 && (status < 200 || status > 299)) return fail();
    complete_ = true;
    // The stream stays until the verdict on the URL that answered.
    if (!held_) deliver();
  }
  void failed() override { fail(); }
  int certificateInvalid(const std::string&) override { return 1; }

 private:
  bool exact() const { return context_->exactSettings(); }

  void stop() {
    ended_ = true;
    text_.clear();
    if (stream_ && !stream_->isCancelled()) stream_->cancel();
  }

  // A load into an object tells its "onLoad" that it failed.
  void fail() {
    const bool tell = object_ && !ended_;
    stop();
    if (tell) tellObject(false);
  }

  // "loaded" and the object's "onLoad" handler (a native one: no other
  // runs here) with the outcome. A failure goes to the object's own
  // "onData" with undefined when it has one, which then decides.
  void tellObject(bool success) {
    lg::LegacyRuntime* rt = player_.isClosing() || player_.isContentAborted() ? nullptr : player_.legacyRuntime();
    lg::LegacyObject* object = rt && object_ ? object_->resolve() : nullptr;
    if (!object) return;
    lg::LegacyRuntime::EntryScope entry(*rt);
    lg::LegacyRuntime::ContextScope scope(*rt, caller_);
    lg::LegacyObjectRef keep(object);
    lg::LegacyValue onData = lg::kLegacyUndefined;
    if (!success && rt->getMemberByCString(object, "onData", &onData) && rt->objectOfValue(onData)) {
      const lg::LegacyValue nothing = lg::kLegacyUndefined;
      rt->callMethod(rt->fromObject(object), "onData", &nothing, 1);
      rt->requestActionFlush();
      return;
    }
    object->setMemberByCString("loaded", lg::legacyBooleanWord(success));
    lg::LegacyValue handler = lg::kLegacyUndefined;
    if (rt->getMemberByCString(object, "onLoad", &handler) && rt->objectOfValue(handler)) {
      lg::LegacyValue argument = lg::legacyBooleanWord(success);
      rt->callMethod(rt->fromObject(object), "onLoad", &argument, 1);
    }
  }

  // The text into the object: an XML document parses it, any other object
  // takes its variables.
  void deliverToObject(const std::string& bytes) {
    lg::LegacyRuntime* rt = player_.isClosing() || player_.isContentAborted() ? nullptr : player_.legacyRuntime();
    lg::LegacyObject* object = rt && object_ ? object_->resolve() : nullptr;
    if (!object) return;
    lg::LegacyRuntime::EntryScope entry(*rt);
    lg::LegacyRuntime::ContextScope scope(*rt, caller_);
    lg::LegacyObjectRef keep(object);
    const int32_t version = caller_->swfVersion();
    const lg::LegacyValue size = rt->number(double(bytes.size()));
    object->setMemberByCString("_bytesLoaded", size, lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
    object->setMemberByCString("_bytesTotal", size, lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
    std::string text = loadedVariablesText(bytes, version);
    if (object->kind() == lg::LegacyKind::kXml) {
      if (version < 6) {
        char16_t* units = codePageBytesToUnits(reinterpret_cast<const uint8_t*>(text.data()), 0, int32_t(text.size()));
        text = lg::legacyUtf8Of(units ? std::u16string(units) : std::u16string());
        runtimeFree(units);
      }
      lg::legacyXmlParseDocument(*rt, object, text);
    } else {
      const bool marked = bytes.size() >= 2 && ((uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ||
                                                (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) ||
                                                (uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB));
      player_.decodeUrlVariables(object, text, player_.useCodePage() && !marked, version, false, false, false);
    }
    tellObject(true);
  }

  // The verdict comes later (a policy file) and finds the stream by its
  // number: a stream that went meanwhile is simply not found.
  template <class Verdict>
  void askAccess(const std::string& target, Verdict verdict) {
    const uint32_t sequence = stream_->sequence();
    const char* requesterUrl = context_->url().c_str();
    auto* request = new NetworkRequest(
        &player_.networkChecks(), context_,
        [sequence, verdict](NetworkRequest*, bool allowed) {
          auto* s = dynamic_cast<PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
          auto* load = s ? dynamic_cast<LegacyVariablesLoad*>(s->client()) : nullptr;
          if (load && !load->ended_) verdict(*load, allowed);
        },
        requesterUrl, target.c_str(), requesterUrl, target.c_str(),
        NetworkRequest::packFlags(exact() ? DomainMatch::Exact : DomainMatch::Superdomain, true, false));
    NetworkRequest::checkUrlAccess(request);
  }

  // The clip the path names from the requester's stage; else the level a
  // "_levelN" path or a level number names, made when missing.
  SwfContent* target(lg::LegacyRuntime& rt, MainStage& stage) {
    lg::LegacyRuntime::ContextScope scope(rt, caller_);
    SwfContent* clip = level_ < 0 && !targetPath_.empty() ? targetClip(rt, targetPath_) : nullptr;
    if (clip) return clip;
    const int32_t level = level_ >= 0 ? level_ : rt.levelNumberOfName(targetPath_, true);
    if (level < 0) return nullptr;
    if (SwfContent* existing = rt.clipHost() ? rt.clipHost()->levelClip(level) : nullptr) return existing;
    if (level == 0) return nullptr;
    auto made = std::make_unique<LegacyLoadedMovie>(&stage.displayList());
    LegacyLoadedMovie* movie = made.get();
    stage.displayList().keepMovie(std::move(made), DisplayList::Keeping::UntilRootGone);
    const std::vector<uint8_t> image = emptyMovie(uint8_t(std::clamp(caller_->swfVersion(), 1, 255)));
    if (!movie->openImage(image.data(), int32_t(image.size()))) return nullptr;
    static_cast<CharacterRecord*>(static_cast<CharacterScriptView*>(movie->rootCharacter()))->kind =
        CharacterKind::LoadedMovieRoot;
    // The level runs as its maker's content.
    stage.setLevelMovie(level, movie, caller_);
    if (LegacyClipDisplay* clips = stage.legacyClips()) clips->setMovieContext(movie, caller_);
    stage.showLevel(level);
    return rt.clipHost() ? rt.clipHost()->levelClip(level) : nullptr;
  }

  void deliver() {
    const std::string bytes = std::move(text_);
    stop();
    if (object_) return deliverToObject(bytes);
    lg::LegacyRuntime* rt = player_.isClosing() || player_.isContentAborted() ? nullptr : player_.legacyRuntime();
    MainStage* stage = rt ? mainStageOf(player_) : nullptr;
    if (!stage) return;
    lg::LegacyRuntime::EntryScope entry(*rt);
    SwfContent* clip = target(*rt, *stage);
    lg::LegacyObject* object = clip ? rt->movieObject(clip) : nullptr;
    if (!object) return;
    lg::LegacyRuntime::ContextScope scope(*rt, caller_);
    const int32_t version = caller_->swfVersion();
    // Text that came marked as Unicode is no code-page text.
    const bool marked = bytes.size() >= 2 && ((uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ||
                                              (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) ||
                                              (uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB));
    player_.decodeUrlVariables(object, loadedVariablesText(bytes, version), player_.useCodePage() && !marked, version,
                               false, false, false);
    // The clip's data event.
    lg::LegacyValue handler = lg::kLegacyUndefined;
    if (rt->getMemberByCString(object, "onData", &handler) && rt->objectOfValue(handler))
      rt->callMethod(rt->fromObject(object), "onData", nullptr, 0);
  }

  Player& player_;
  std::string url_;
  std::string targetPath_;
  int32_t level_;
  SecurityContext* caller_;   ///< who asked; finds the target
  SecurityContext* context_;  ///< whom the load is made for
  PlatformUrlStream* stream_ = nullptr;
  std::string text_;
  bool held_ = false;      ///< the URL that answered waits for its verdict
  bool complete_ = false;  ///< the text is all here
  bool ended_ = false;
  std::shared_ptr<lg::LegacyTargetHandle> object_;  ///< a load into an object: the object, weakly
};

// ---- The queued actions ---------------------------------------------------------------------------

// The clip of a target path or level name, seen from the root.
SwfContent* clipOfTarget(Player& player, const QueuedUrlAction& action) {
  lg::LegacyRuntime* rt = player.legacyRuntime();
  if (!rt || !rt->clipHost()) return nullptr;
  if (action.level >= 0) return rt->clipHost()->levelClip(action.level);
  lg::LegacyRuntime::ContextScope scope(*rt, action.context);
  return targetClip(*rt, action.window);
}

// Loads still running into what `action` names end unheard.
void cancelLoadsInto(Player& player, const QueuedUrlAction& action) {
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  std::vector<uint32_t> running;
  {
    PlayerAsyncRegistry::Walk walk = registry.iterate(&player);
    while (PlayerAsyncObject* o = registry.next(walk)) {
      auto* stream = dynamic_cast<PlatformUrlStream*>(o);
      auto* load = stream ? dynamic_cast<LegacyMovieLoad*>(stream->client()) : nullptr;
      if (load && load->targets(action)) running.push_back(o->sequence());
    }
  }
  for (uint32_t sequence : running) {
    auto* stream = dynamic_cast<PlatformUrlStream*>(registry.find(sequence));
    if (auto* load = stream ? dynamic_cast<LegacyMovieLoad*>(stream->client()) : nullptr) load->abandon();
  }
}

void unload(Player& player, const QueuedUrlAction& action) {
  cancelLoadsInto(player, action);
  MainStage* stage = mainStageOf(player);
  if (!stage) return;
  if (action.level > 0) {
    stage->setLevelMovie(action.level, nullptr, nullptr);
    return;
  }
  // A clip (or the root) loses what it shows and stays, empty.
  SwfContent* clip = clipOfTarget(player, action);
  DisplayNode* node = clip ? LegacyClipDisplay::nodeOf(clip) : nullptr;
  if (!node) return;
  static_cast<NodeTimeline*>(clip)->stop();
  while (DisplayNode* child = node->firstChild()) stage->displayList().removeTimelineNode(child);
  displaytree::touch(node);
}

// The content a load into a level or a clip is made for: the target's own
// when it is of the caller's domain (a clip of another version of that
// content), else the caller's.
SecurityContext* governingContext(Player& player, const QueuedUrlAction& action) {
  SecurityContext* caller = action.context;
  lg::LegacyRuntime* rt = caller ? player.legacyRuntime() : nullptr;
  SwfContent* clip = rt ? clipOfTarget(player, action) : nullptr;
  SwfContent* movie = clip && clip->movie() ? clip->movie() : clip;
  SecurityContext* own = movie && rt->clipHost() ? rt->clipHost()->securityContextOf(movie) : nullptr;
  if (!own || own == caller) return caller;
  return isSameDomainUrl(caller->url().c_str(), own->url().c_str(), caller->exactSettings()) ? own : caller;
}

class UrlActionRunner final : public PlayerUrlActionRunner {
 public:
  bool loadsInto(Player& player, int32_t level) override {
    PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
    PlayerAsyncRegistry::Walk walk = registry.iterate(&player);
    while (PlayerAsyncObject* o = registry.next(walk)) {
      auto* stream = dynamic_cast<PlatformUrlStream*>(o);
      auto* load = stream && !stream->isCancelled() ? dynamic_cast<LegacyMovieLoad*>(stream->client()) : nullptr;
      if (load && load->intoLevel(level)) return true;
    }
    return false;
  }

  void runUrlAction(Player& player, const QueuedUrlAction& action) override {
    if (action.url.empty()) return unload(player, action);
    std::string url = action.url;
    // As the content means it: against its effective URL (a movie made
    // from bytes has its parent's), not the context's own.
    if (action.context) {
      const UrlRecord resolved = player.resolveUrl(action.url.c_str(), action.context);
      if (resolved.url.text()) url = resolved.url.text();
    }
    SecurityContext* context = governingContext(player, action);
    const bool variables = action.loadVariables || action.loadObject;
    const int32_t kind = variables ? kDataLoad : kContentLoad;
    if (!context || player.checkNavigation(url, context, kind, false) != 1) return refuse(player, action);
    // A body of its content type that is no plain form post goes nowhere
    // from content not trusted locally (its first header line is the type).
    const std::string contentType = action.headerText.substr(0, action.headerText.find_first_of("\r\n"));
    if (!action.postData.empty() && !contentType.empty() && !action.localTrust &&
        player.checkMultipartBody(contentType.c_str(), action.postData.data(), action.postData.size()) != 0) {
      return refuse(player, action);
    }
    attachPlayerNetworking(player);
    std::unique_ptr<UrlStreamClient> client;
    PlatformUrlStream* stream = nullptr;
    if (variables) {
      auto load = std::make_unique<LegacyVariablesLoad>(player, action, url, context);
      stream = new PlatformUrlStream(&player, load.get());
      load->attach(stream);
      client = std::move(load);
    } else {
      auto load = std::make_unique<LegacyMovieLoad>(player, action, url);
      stream = new PlatformUrlStream(&player, load.get());
      load->attach(stream);
      client = std::move(load);
    }
    UrlStreamRequest request;
    request.url = url;
    request.requesterSwfVersion = context->swfVersion();
    request.hasRequesterContext = true;
    request.requesterUrl = context->url();
    if (!action.postData.empty()) {
      request.method = "POST";
      request.body = action.postData;
      request.hasBody = true;
    }
    if (!action.headerText.empty()) {
      request.hasHeaderText = true;
      request.headerText = action.headerText;
    }
    stream->setRequest(std::move(request));
    stream->adoptClient(std::move(client));
    stream->queue();
  }

 private:
  // A load the checks refuse: the loader's listeners hear "IllegalRequest".
  static void refuse(Player& player, const QueuedUrlAction& action) {
    lg::LegacyRuntime* rt = player.legacyRuntime();
    if (!action.listener || !rt) return;
    broadcastLoadEvent(player, *action.listener, "onLoadError", {rt->string("IllegalRequest"), lg::legacyIntegerWord(0)});
  }
};

UrlActionRunner gRunner;

// ---- MovieClipLoader ------------------------------------------------------------------------------

bool startsWithAsfunction(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  return text.size() - i >= 11 && strncasecmp(text.c_str() + i, "asfunction:", 11) == 0;
}

// The target of loadClip and unloadClip as a path: a clip's slash path
// (its level's name for a level root), "_levelN" for a number, a text
// naming a level as it is, any other text the path of the clip it names.
// False for other values and for a text naming no clip.
bool targetOf(lg::LegacyRuntime& rt, lg::LegacyValue v, std::string* path, int32_t* level) {
  const lg::LegacyValue held = lg::legacyHeld(v);
  const uint32_t kind = lg::legacyWordKind(held);
  *level = -1;
  if (kind == lg::LegacyTag::kInteger || kind == lg::LegacyTag::kBoxedDouble) {
    const double d = rt.toNumber(held);
    if (!(d >= 0) || d > double(lg::kLegacyHighestContentLevel)) return false;
    *level = int32_t(d);
    *path = "_level" + std::to_string(*level);
    return true;
  }
  SwfContent* clip = nullptr;
  if (kind == lg::LegacyTag::kString || kind == lg::LegacyTag::kName) {
    const std::string text = rt.toText(held);
    if (const int32_t n = rt.levelNumberOfName(text, true); n >= 0) {
      *level = n;
      *path = "_level" + std::to_string(n);
      return true;
    }
    clip = targetClip(rt, text);
  } else {
    clip = rt.clipOfValue(held);
  }
  if (!clip) return false;
  *path = rt.targetPathText(clip, '/');
  if (*path == "/") *path = "_level0";
  *level = rt.levelNumberOfName(*path, true);
  if (*level >= 0) *path = "_level" + std::to_string(*level);
  return true;
}

// With checkPolicyFile: the target's policy file is asked first, and the
// load is queued once it answered (either way: the answer decides what the
// content may read, not whether it loads).
bool queueAfterPolicyCheck(Player& player, std::unique_ptr<QueuedUrlAction> action) {
  SecurityContext* context = action->context;
  const UrlRecord resolved = player.resolveUrl(action->url.c_str(), context);
  const std::string url = resolved.url.text() ? resolved.url.text() : action->url;
  attachPlayerNetworking(player);
  auto held = std::make_shared<std::unique_ptr<QueuedUrlAction>>(std::move(action));
  Player* p = &player;
  auto* request = new NetworkRequest(
      &player.networkChecks(), context,
      [p, held](NetworkRequest*, bool) {
        if (*held) p->queueUrlAction(std::move(*held));
      },
      context->url().c_str(), url.c_str(), context->url().c_str(), url.c_str(),
      NetworkRequest::packFlags(domainMatchFor(context), true, false));
  NetworkRequest::checkUrlAccess(request);
  return true;
}

SecurityContext* currentContext(lg::LegacyRuntime& rt) {
  if (rt.currentContext()) return rt.currentContext();
  return rt.player() ? rt.player()->currentSecurityContext() : nullptr;
}

// loadClip (URL, target) and unloadClip (target): a queued action.
bool queueClipAction(lg::LegacyNativeCall* call, bool load) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  const int32_t targetArg = load ? 1 : 0;
  if (!player || call->argc <= targetArg) return false;
  std::string url;
  if (load) {
    const uint32_t kind = lg::legacyValueKind(call->args[0]);
    if (kind != lg::LegacyTag::kString && kind != lg::LegacyTag::kName) return false;
    url = rt.toText(call->args[0]);
    if (startsWithAsfunction(url)) return false;
  }
  std::string path;
  int32_t level = -1;
  if (!targetOf(rt, call->args[targetArg], &path, &level)) return false;
  SecurityContext* context = currentContext(rt);
  // Levels are the root content's: only who may script it loads into them.
  if (level >= 0 && context && !context->canLegacyAccessRootContent()) return false;
  auto action = std::make_unique<QueuedUrlAction>();
  action->url = url;
  action->window = path;
  action->method = kUrlActionWindowPath;
  action->level = level;
  action->context = context;
  if (load) {
    auto record = std::make_shared<lg::LoadListenerRecord>();
    record->targetPath = path;
    record->level = level;
    record->loader = self->weakHandle();
    action->listener = std::move(record);
  }
  attachLegacyMovieLoads(*player);
  lg::LegacyValue check = lg::kLegacyUndefined;
  if (load && context && rt.getMemberByCString(self, "checkPolicyFile", &check) && rt.toBoolean(check))
    return queueAfterPolicyCheck(*player, std::move(action));
  return player->queueUrlAction(std::move(action));
}

// getProgress (target): the target movie's bytes so far and in all.
lg::LegacyValue progressOf(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1) return lg::kLegacyUndefined;
  std::string path;
  int32_t level = -1;
  if (!targetOf(rt, call->args[0], &path, &level)) return lg::kLegacyUndefined;
  SwfContent* clip = level >= 0 ? (rt.clipHost() ? rt.clipHost()->levelClip(level) : nullptr)
                                : targetClip(rt, path);
  if (!clip) return lg::kLegacyUndefined;
  int32_t loaded = 0, total = 0;
  if (auto* movie = dynamic_cast<LegacyLoadedMovie*>(clip)) {
    loaded = movie->bytesLoaded();
    total = movie->bytesTotal();
  } else {
    // A movie's root: its length; a clip inside one: its character's.
    const bool inner = clip->movie() && clip->movie() != clip;
    loaded = total = std::max(inner ? clip->dataLength() - clip->streamStart() : clip->dataLength(), 0);
  }
  lg::LegacyObject* o = rt.newObject();
  rt.linkToGlobalClass(o, "Object");
  o->setMemberByCString("bytesLoaded", rt.integer(loaded));
  o->setMemberByCString("bytesTotal", rt.integer(total));
  return rt.fromObject(o);
}

void movieClipLoaderNatives(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  if (call->index == kConstruct) {
    if (!call->construct || !self || !self->isBareObject()) return;
    self->setKind(kMovieClipLoaderKind);
    // The loader hears its own events first.
    lg::LegacyObject* listeners = rt.newArray();
    listeners->appendElement(rt.fromObject(self));
    self->setMemberByCString("_listeners", rt.fromObject(listeners),
                             lg::LegacyAttribute::kDontEnum | lg::LegacyAttribute::kDontDelete);
    return;
  }
  if (!self || self->kind() != kMovieClipLoaderKind) return;
  switch (call->index) {
    case kLoadClip: call->result = lg::legacyBooleanWord(queueClipAction(call, true)); break;
    case kGetProgress: call->result = progressOf(call); break;
    case kUnloadClip: call->result = lg::legacyBooleanWord(queueClipAction(call, false)); break;
    default: break;
  }
}

}  // namespace

// ---- LegacyLoadedMovie ----------------------------------------------------------------------------

LegacyLoadedMovie::LegacyLoadedMovie(DisplayList* list) : NodeTimeline(list->link(), list) { setLoaderContent(true); }

LegacyLoadedMovie::~LegacyLoadedMovie() {
  leavePlayer();
  if (LoadedMovieDebugger* d = LoadedMovieDebugger::installed()) d->movieGone(this);
}

LoadedMovieStream& LegacyLoadedMovie::stream() {
  if (!stream_) {
    MovieStreamSetup setup;
    setup.url = url();
    Player* player = playerLink() ? playerLink()->scriptPlayer() : nullptr;
    setup.governingVersion = std::max(player ? player->effectiveSwfVersion() : 0, 9);
    stream_ = std::make_unique<LoadedMovieStream>(&gLoadLog, setup);
  }
  return *stream_;
}

int32_t LegacyLoadedMovie::framesArrived() {
  const int32_t count = frameCount();
  if (!stream_) return arrivedAtEnd_ >= 0 ? std::min(arrivedAtEnd_, count) : count;
  const int32_t loaded = stream_->framesLoaded();
  return loaded == LoadedMovieStream::kAllFramesLoaded ? count : std::min(std::max(loaded + 1, 0), count);
}

void LegacyLoadedMovie::dropStream() {
  // The timeline shares the image; the stream's own state goes.
  if (stream_) arrivedAtEnd_ = framesArrived();
  stream_.reset();
}

void LegacyLoadedMovie::awaitInit(Player& player, std::shared_ptr<lg::LoadListenerRecord> record) {
  initRecord_ = std::move(record);
  if (player_) return;
  player_ = &player;
  player.addMovie(&driver_);
}

void LegacyLoadedMovie::sendInit(Player& player) {
  std::shared_ptr<lg::LoadListenerRecord> record = std::move(initRecord_);
  leavePlayer();
  if (!record || record->initSent) return;
  record->initSent = true;
  broadcastLoadEvent(player, *record, "onLoadInit");
}

void LegacyLoadedMovie::leavePlayer() {
  if (!player_) return;
  player_->removeMovie(&driver_);
  player_ = nullptr;
}

// ---- Installation ---------------------------------------------------------------------------------

namespace {
// The older layer's POST headers by the rules script requests follow:
// reserved names and bytes no header may carry are dropped.
std::string legacyHeaderText(const std::string& contentType,
                             const std::vector<std::pair<std::string, std::string>>& pairs) {
  return buildRequestHeaderText(contentType, pairs, nullptr, HeaderErrors::Drop).text;
}
}  // namespace

void attachLegacyMovieLoads(Player& player) {
  if (player.urlActionRunner() != &gRunner) player.setUrlActionRunner(&gRunner);
  lg::setLegacyHeaderTextBuilder(&legacyHeaderText);
}

void installMovieClipLoaderClass(lg::LegacyRuntime& rt) {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kMovieClipLoaderClass, &movieClipLoaderNatives); });
  lg::LegacyValue cls = lg::kLegacyUndefined;
  lg::LegacyObject* proto = lg::makeLegacyNativeClass(
      rt, "MovieClipLoader", kMovieClipLoaderClass, kConstruct,
      {{"loadClip", kLoadClip}, {"getProgress", kGetProgress}, {"unloadClip", kUnloadClip}}, &cls);
  if (!proto) return;
  rt.global()->setMemberByCString("MovieClipLoader", cls, lg::LegacyAttribute::kDontEnum);
  if (Player* player = rt.player()) attachLegacyMovieLoads(*player);
}

}  // namespace qz::net
