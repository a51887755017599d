// LoaderInfo's native object, the loaded movie, the events of a load, the
// placing and removal of loaded content, the LoaderInfo of a movie's root
// and the chain of loaders an uncaught error travels.
#include "net/loader/LoaderClasses.h"

#include <algorithm>
#include <cstring>

#include "net/loader/ApplicationDomainClasses.h"
#include "net/loader/LoadedMovie.h"
#include "net/loader/LoaderChain.h"
#include "apilib/Loader.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/api/LoadedContentHooks.h"
#include "display/events/EventHost.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/render/Node3D.h"
#include "display/text/TextFieldImages.h"
#include "display/swf/BitmapPixels.h"
#include "image/BitmapCharacter.h"
#include "display/swf/CharacterRecord.h"
#include "image/PlayerBitmapHost.h"
#include "memory/base/SharedByteBuffer.h"
#include "memory/heap/PlayerGlobals.h"
#include "memory/platform/VmPlatform.h"
#include "net/loading/LoadedMovieStream.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SandboxPolicy.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::loader {

namespace {

String* latin1(VmCore* core, const char* text) { return core->internLatin1Chars(text); }

String* utf8(VmCore* core, const std::string& text) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

ClassClosure* apiClass(Toplevel* top, int32_t index) {
  auto* player = static_cast<PlayerToplevel*>(top);
  return player && player->apiClasses() ? player->apiClasses()->get(uint32_t(index)) : nullptr;
}

ScriptObject* makeObject(ClassClosure* cls, std::initializer_list<ScriptValue> args) {
  if (!cls) return nullptr;
  ScriptValue argv[4] = {objectToValue(cls)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  ScriptValue made = cls->construct(argc, argv);
  return isObjectValue(made) && !isNullValue(made) ? valueObject(made) : nullptr;
}

MainStage* mainStageOf(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* hooks : player->stages())
    if (auto* stage = dynamic_cast<MainStage*>(hooks)) return stage;
  return nullptr;
}

SwfPlayerLink* linkOf(DisplayObject* o) {
  PlayerVmCore* core = PlayerVmCore::of(o->core());
  MainStage* stage = mainStageOf(core ? core->player() : nullptr);
  return stage ? stage->displayList().link() : nullptr;
}

}  // namespace

// ---- LoaderInfoObject ----

LoaderInfoObject::~LoaderInfoObject() {
  releaseDecode();
  // The movies may be finalised in the same sweep: only their handles are
  // read, and a loading movie still there forgets the load.
  setMovie(nullptr);
  setPending(nullptr);
  loader_.clear();
  content_.clear();
  applicationDomain_.clear();
  sharedEvents_.clear();
  uncaughtErrorEvents_.clear();
  loaderUncaughtErrorEvents_.clear();
  parentBridge_.clear();
  childBridge_.clear();
  contextParameters_.clear();
  movieParameters_.clear();
  bytesCache_.clear();
  requestedParent_.clear();
}

bool LoaderInfoObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(loader_.get());
    gc->shadeObject(content_.get());
    gc->shadeObject(applicationDomain_.get());
    gc->shadeObject(sharedEvents_.get());
    gc->shadeObject(uncaughtErrorEvents_.get());
    gc->shadeObject(loaderUncaughtErrorEvents_.get());
    gc->shadeObject(contextParameters_.get());
    gc->shadeObject(movieParameters_.get());
    gc->shadeObject(bytesCache_.get());
    gc->shadeObject(requestedParent_.get());
    gc->shadeObject(parentBridge_.get());
    gc->shadeObject(childBridge_.get());
    gc->shadeObject(decodingRoot_.get());
  }
  return more;
}

LoaderInfoObject* LoaderInfoObject::make(Toplevel* top) {
  auto* info = static_cast<LoaderInfoObject*>(makeObject(apiClass(top, abc_apilib::kClass_LoaderInfo), {}));
  if (info && !info->sharedEvents_)
    info->sharedEvents_.set(info->gc(), info,
                            makeObject(apiClass(top, abc_apilib::kClass_EventDispatcher), {kNullObjectValue}));
  return info;
}

SwfContent* LoaderInfoObject::movie() const { return movieHandle_ ? movieHandle_->timeline : nullptr; }

namespace {
// Moves a LoaderInfo's hold from the handle `from` to `to` (either null):
// a loaded movie counts the LoaderInfos that bind it.
void moveBinding(TimelineHandle*& held, TimelineHandle* to) {
  if (to) {
    to->retain();
    if (auto* m = dynamic_cast<LoadedMovie*>(to->timeline)) m->bindInfo();
  }
  if (TimelineHandle* from = held) {
    if (auto* m = dynamic_cast<LoadedMovie*>(from->timeline)) m->unbindInfo();
    TimelineHandle::release(from);
  }
  held = to;
}
}  // namespace

void LoaderInfoObject::setMovie(SwfContent* movie, SwfContent* loadedBy) {
  // A movie that went has cleared its handle; one still here forgets the old load.
  if (SwfContent* parent = loadedByHandle_ ? loadedByHandle_->timeline : nullptr)
    parent->forgetLoadedMovie(movieHandle_);
  TimelineHandle::release(loadedByHandle_);
  loadedByHandle_ = nullptr;
  moveBinding(movieHandle_, movie ? movie->timelineHandle() : nullptr);
  if (!movie || !loadedBy) return;
  loadedBy->addLoadedMovie(movie);
  loadedByHandle_ = loadedBy->timelineHandle();
  loadedByHandle_->retain();
}

LoadedMovie* LoaderInfoObject::pending() const {
  return pendingHandle_ ? static_cast<LoadedMovie*>(pendingHandle_->timeline) : nullptr;
}

void LoaderInfoObject::setPending(LoadedMovie* movie) { moveBinding(pendingHandle_, movie ? movie->timelineHandle() : nullptr); }

DisplayObject* LoaderInfoObject::loader() const { return static_cast<DisplayObject*>(loader_.get()); }
void LoaderInfoObject::setLoader(DisplayObject* loader) { loader_.set(gc(), this, loader); }
DisplayObject* LoaderInfoObject::requestedParent() const { return static_cast<DisplayObject*>(requestedParent_.get()); }
void LoaderInfoObject::setRequestedParent(DisplayObject* parent) { requestedParent_.set(gc(), this, parent); }
DisplayObject* LoaderInfoObject::content() const { return static_cast<DisplayObject*>(content_.get()); }
void LoaderInfoObject::setContent(DisplayObject* content) { content_.set(gc(), this, content); }
ApplicationDomainObject* LoaderInfoObject::applicationDomain() const {
  return static_cast<ApplicationDomainObject*>(applicationDomain_.get());
}
void LoaderInfoObject::setApplicationDomain(ApplicationDomainObject* domain) {
  applicationDomain_.set(gc(), this, domain);
}

void LoaderInfoObject::reset() {
  width_ = height_ = frameRate_ = 0;
  swfVersion_ = actionScriptVersion_ = contentKind_ = 0;
  initialised_ = isSwf_ = false;
  applicationDomain_.clear();
  setMovie(nullptr);
  // A Loader's content stays until the Loader removes it.
  if (!loader()) content_.clear();
  contextParameters_.clear();
  movieParameters_.clear();
  bytesCache_.clear();
  // The child's bridge goes with the child; the parent's stays.
  childBridge_.clear();
  childBridgeOwner = nullptr;
  redirectedAcrossDomains = false;
  responseUrl.clear();
  contentUrl.clear();
}

void LoaderInfoObject::fillProperties() {
  SwfContent* m = movie();
  if (!m) return;
  const SRECT& frame = m->frameRect();
  if (LoadedMovie* loaded = dynamic_cast<LoadedMovie*>(m)) contentKind_ = uint32_t(loaded->contentKind());
  else contentKind_ = uint32_t(LoadedContentKind::Swf);
  if (contentKind_ == uint32_t(LoadedContentKind::Swf)) {
    isSwf_ = true;
    swfVersion_ = uint32_t(std::max(m->swfVersion(), 0));
    actionScriptVersion_ = (m->fileAttributes() & SwfContent::kAttrActionScript3) ? 3 : 2;
    // The right and bottom edges alone: a frame need not start at 0.
    width_ = double(frame.xmax / 20);
    height_ = double(frame.ymax / 20);
    frameRate_ = m->frameRate() / 256.0;
    return;
  }
  // An image: the size of the picture the wrapped movie was made to fit.
  isSwf_ = false;
  width_ = double(frame.xmax / 20);
  height_ = double(frame.ymax / 20);
}

void LoaderInfoObject::markInitialised(bool dispatch) {
  initialised_ = true;
  if (!movie()) return;
  fillProperties();
  if (dispatch) dispatchSimpleEvent(latin1(core(), "init"), false, false);
}

void LoaderInfoObject::reportProgress() {
  dispatchProgressEvent(latin1(core(), "progress"), false, false, bytesLoaded, bytesTotal);
}

void LoaderInfoObject::reportHttpStatus() {
  if (httpStatus == -1) return;
  const std::string& response = responseUrl.empty() ? url_ : responseUrl;
  dispatchHTTPStatusEvent(latin1(core(), "httpStatus"), false, false, httpStatus, utf8(core(), url_),
                          utf8(core(), response));
}

void LoaderInfoObject::certificateProblem(const std::string& text) {
  String* type = latin1(core(), "securityError");
  if (!willTrigger(type)) return;
  dispatchClassEvent(events::EventClassId::SecurityErrorEvent, type, false, true,
                     {stringToValue(utf8(core(), text)), intToValue(2128)});
}

void LoaderInfoObject::reportComplete() {
  if (state != LoadState::Initialised) {
    state = LoadState::WaitingForInit;
    return;
  }
  state = LoadState::Idle;
  if (LoadedMovie* m = pending()) m->abandon();
  setPending(nullptr);
  requestedParent_.clear();
  reportHttpStatus();
  dispatchSimpleEvent(latin1(core(), "complete"), false, false);
}

void LoaderInfoObject::reportFailure(int32_t errorId) {
  state = LoadState::Idle;
  if (LoadedMovie* m = pending()) m->abandon();
  setPending(nullptr);
  requestedParent_.clear();
  reportHttpStatus();
  dispatchIOErrorEvent(latin1(core(), "ioError"), false, false, errorId, utf8(core(), url_));
}

void LoaderInfoObject::reportSecurityFailure(const std::string& url, int32_t errorId) {
  state = LoadState::Idle;
  if (LoadedMovie* m = pending()) m->abandon();
  setPending(nullptr);
  requestedParent_.clear();
  reportHttpStatus();
  dispatchSecurityErrorEvent(errorId, utf8(core(), loaderUrl_), utf8(core(), url));
}

void LoaderInfoObject::reportAttachment(const std::string& url) {
  state = LoadState::Idle;
  if (LoadedMovie* m = pending()) m->abandon();
  setPending(nullptr);
  requestedParent_.clear();
  dispatchSecurityErrorEvent(2190, utf8(core(), url));
}

void LoaderInfoObject::initContent() {
  markInitialised(true);
  // A picture of a text field's HTML takes its room in the field's text.
  if (DisplayObject* l = loader()) textFieldImageLoaded(l->node());
  if (state == LoadState::WaitingForInit) {
    state = LoadState::Initialised;
    reportComplete();
  } else if (state == LoadState::Loading) {
    state = LoadState::Initialised;
  }
}

void LoaderInfoObject::contentReady(DisplayObject* root) {
  releaseDecode();
  DisplayObject* loaderObject = loader();
  if (!root || !loaderObject || !loaderObject->node()) return;
  LoadedMovie* m = LoadedMovie::ofNode(root->node());
  if (imageDecodingPolicy == 1 && m && m->contentKind() != LoadedContentKind::Swf) {
    // The wrapped movie's one bitmap is decoded off the player's thread;
    // the content waits for its pixels.
    Player* player = nullptr;
    if (PlayerVmCore* pc = PlayerVmCore::of(core())) player = pc->player();
    const CharacterRecord* bitmap = m->findCharacter(1);
    BitmapCharacter* character = player ? prepareBitmapDecode(bitmap) : nullptr;
    BackgroundWorker* queue = character ? player->backgroundWorker() : nullptr;
    if (BitmapDecodeJob* job = queue ? startBitmapDecodeJob(int32_t(m->contentKind()), character,
                                                            &PlayerBitmapHost::of(*player), this, queue)
                                     : nullptr) {
      pendingDecode_ = job;
      decodingBitmap_ = bitmap;
      decodingRoot_.set(gc(), this, root);
      state = LoadState::DecodingImage;
      return;
    }
  }
  addContent(root);
}

void LoaderInfoObject::dropPendingLoad() {
  if (LoadedMovie* old = pending()) old->abandon();
  setPending(nullptr);
  releaseDecode();
}

void LoaderInfoObject::releaseDecode() {
  if (BitmapDecodeJob* job = pendingDecode_) {
    pendingDecode_ = nullptr;
    job->abandon();
  }
  decodingRoot_.clear();
  decodingBitmap_ = nullptr;
}

void LoaderInfoObject::decodeJobGone(BitmapDecodeJob* job) {
  if (pendingDecode_ != job) return;
  // Dropped undone (the player closes): the content is never placed.
  pendingDecode_ = nullptr;
  decodingRoot_.clear();
  decodingBitmap_ = nullptr;
}

void LoaderInfoObject::decodeJobCompleted(BitmapCharacter*) {
  pendingDecode_ = nullptr;
  auto* root = static_cast<DisplayObject*>(decodingRoot_.get());
  finishBitmapDecode(decodingBitmap_);
  decodingRoot_.clear();
  decodingBitmap_ = nullptr;
  if (state != LoadState::DecodingImage) return;
  state = LoadState::WaitingForInit;
  if (!root) return;
  addContent(root);
  initContent();
}

void LoaderInfoObject::addContent(DisplayObject* root) {
  DisplayObject* loaderObject = loader();
  if (!root || !loaderObject || !loaderObject->node()) return;
  removeContent(false);
  DisplayObject* placed = root;
  LoadedMovie* m = LoadedMovie::ofNode(root->node());
  if (m && m->contentKind() != LoadedContentKind::Swf) {
    // An image's content is the picture the wrapped movie placed.
    DisplayNode* first = root->node()->firstChild();
    if (DisplayObject* bitmap = DisplayObject::ofNode(first)) {
      placed = bitmap;
      first->setFlags(nodeflag::kLoadedMovieRoot);
    }
  }
  placed->setLoaderInfo(this);
  if (contentContext) {
    root->setSecurityContext(contentContext);
    placed->setSecurityContext(contentContext);
  }
  setContent(placed);
  // Content that brought a projection of its own looks at the middle of its
  // movie's frame, wherever it was centred before it was placed.
  if (ProjectionRecord* projection = ownProjection(placed->node())) {
    SwfContent* t = root->node()->timeline();
    if (t && t->movie()) {
      const SRECT frame = t->movie()->frameRect();
      FixedMatrix unit;
      FixedMatrix::setScaleFloat(unit, 1, 1);
      projection->recentre(float((frame.xmax - frame.xmin) / 40.0), float((frame.ymax - frame.ymin) / 40.0), unit);
      placed->node()->invalidate();
    }
  }
  const bool legacyContent = m && m->contentKind() == LoadedContentKind::Swf && !m->usesActionScript3();
  if (DisplayObject* parent = requestedParent(); parent && parent->node())
    return placeInRequestedParent(parent, placed, legacyContent);
  displaytree::insertChildAt(loaderObject->node(), placed->node(), 0, true, linkOf(loaderObject));
}

void LoaderInfoObject::placeInRequestedParent(DisplayObject* parent, DisplayObject* content, bool legacyContent) {
  DisplayObject* loaderObject = loader();
  auto underLoader = [&] {
    displaytree::insertChildAt(loaderObject->node(), content->node(), 0, true, linkOf(loaderObject));
  };
  SecurityContext* from = parent->securityContext();
  SecurityContext* to = content->securityContext();
  if (from && to && from != to && !from->canAccess(to, ViolationReport::Yes)) {
    underLoader();
    dispatchSecurityErrorEvent(2047, latin1(core(), "LoaderContext.requestedContentParent"), utf8(core(), from->url()),
                               utf8(core(), to->url()));
    return;
  }
  // The parent's own addChild, so that one its class overrides runs.
  ScriptValue thrown = kUndefinedValue;
  bool failed = false;
  guardScript(
      core(), kTryFrameNative,
      [&] {
        Toplevel* top = parent->toplevel();
        // Content of the older script layer stays where its Loader is.
        if (legacyContent) static_cast<PlayerToplevel*>(top)->throwPlayerError(BuiltinClass::ArgumentError, 2180);
        Multiname name(core()->publicNamespaceForCurrentApi(), latin1(core(), "addChild"));
        ScriptValue argv[2] = {objectToValue(parent), objectToValue(content)};
        top->callProperty(objectToValue(parent), &name, 1, argv, top->dispatchTableOf(objectToValue(parent)));
      },
      [&](ThrownValue* t) {
        failed = true;
        thrown = t->value();
      });
  if (!failed) return;
  underLoader();
  dispatchAsyncErrorEvent(latin1(core(), "asyncError"), false, false, 2195, latin1(core(), "addChild"), thrown);
}

void LoaderInfoObject::removeContent(bool stop, bool collect) {
  DisplayObject* old = content();
  if (!old) return;
  content_.clear();
  dispatchSimpleEvent(latin1(core(), "unload"), false, false);
  DisplayNode* node = old->node();
  if (!node) return;
  if (stop) {
    DisplayObject* loaderObject = loader();
    stopContent(node, loaderObject ? loaderObject->securityContext() : nullptr);
    // What the stopped content held goes at the next full collection.
    if (collect) gc()->requestFullCollection();
  }
  DisplayObject* loaderObject = loader();
  if (loaderObject && node->parent() == loaderObject->node())
    displaytree::removeFromParent(node, true, linkOf(loaderObject));
}

void LoaderInfoObject::stopContent(DisplayNode* top, SecurityContext* around) {
  Player* player = nullptr;
  if (PlayerVmCore* pc = PlayerVmCore::of(core())) player = pc->player();
  MainStage* stage = mainStageOf(player);
  auto* stageEvents = stage ? dynamic_cast<events::EventDispatcherObject*>(stage->stageObject()) : nullptr;
  struct Step {
    DisplayNode* node;
    SecurityContext* context;
  };
  std::vector<Step> stack{{top, around}};
  while (!stack.empty()) {
    auto [n, context] = stack.back();
    stack.pop_back();
    n->releaseRenderData(false);
    // Every timeline stops where it is, with the sounds it started.
    auto* t = dynamic_cast<NodeTimeline*>(n->timeline());
    if (t && t->node() != n) t = nullptr;
    if (t) {
      t->stop();
      if (player) {
        player->stopSoundsOfOwner(t, nullptr);
        player->forgetContent(t);
      }
    }
    // The root of loaded content stops the code of its context, unless
    // that is the code around it: content loaded from bytes runs as its
    // loader's, which goes on.
    const bool contentRoot = n->hasFlag(nodeflag::kLoadedMovieRoot) ||
                             n->kind() == int32_t(CharacterKind::LoadedMovieRoot) || (t && !context);
    DisplayObject* object = contentRoot ? DisplayObject::ofNode(n) : nullptr;
    SecurityContext* own = object ? object->securityContext() : nullptr;
    if (own && own != context) {
      if (player) {
        player->stopScriptContext(own);
        player->dropAudioContext(own);
      }
      // Its classes no longer make its symbols.
      if (t) {
        if (SymbolClassMap* map = t->scriptState().symbolClasses())
          static_cast<PlayerToplevel*>(map->owner())->unregisterDomainMovie(t);
      }
      if (stageEvents) stageEvents->removeListenersOfContext(own);
      if (player) player->stopPlatformObjects(own);
      context = own;
    }
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, context});
  }
}

void LoaderInfoObject::dropQueuedWork(DisplayObject* content) {
  PlayerVmCore* pc = PlayerVmCore::of(core());
  DisplayNode* top = content ? content->node() : nullptr;
  if (!pc || !top) return;
  std::vector<ScriptMovie*> movies;
  std::vector<DisplayNode*> stack{top};
  while (!stack.empty()) {
    DisplayNode* n = stack.back();
    stack.pop_back();
    if (SwfContent* t = n->timeline()) {
      ScriptMovie* movie = t->rootMovie();
      if (movie && std::find(movies.begin(), movies.end(), movie) == movies.end()) movies.push_back(movie);
    }
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
  }
  pc->dropQueuedWorkOf(top, movies);
}

LoaderInfoObject* loaderInfoOfLoader(ScriptObject* loader) {
  auto* d = dynamic_cast<DisplayObject*>(loader);
  if (!d) return nullptr;
  ClassClosure* cls = apiClass(d->toplevel(), abc_apilib::kClass_Loader);
  if (!cls || !d->traits() || !d->traits()->isSubtypeOf(cls->instanceTraits())) return nullptr;
  return abc_apilib::Loader_::get__info(d);
}

// ---- LoadedMovie ----

LoadedMovie::LoadedMovie(DisplayList* list, LoaderInfoObject* owner)
    : NodeTimeline(list->link(), list), owner_(list->collector(), owner) {
  setLoaderContent(true);
}

LoadedMovie::~LoadedMovie() { leavePlayer(); }

bool LoadedMovie::heldByLoader() const {
  if (owner_ || player_ || infoBindings_ > 0) return true;
  if (kind_ == LoadedContentKind::Swf || kind_ == LoadedContentKind::Undecided) return false;
  // A decode let go of may still be running on its worker.
  BitmapCharacter* picture = bitmapCharacterOf(findCharacter(1));
  if (!picture) return false;
  ScopedCriticalSection hold(picture->lock());
  return picture->decodeJobPending || picture->decodingNow;
}

namespace {

// What the loaded-movie stream notes of a Loader's load (lengths that
// disagree with the body, refusals) goes to the log. Content the stream
// refuses to play fails its load (2124); the player's own content goes on.
struct LoadedMovieLog final : MovieStreamClient {
  void log(const std::string& line) override { logOutput((line + "\n").c_str()); }
  void abortContent(const std::string& reason) override { log(reason); }
};
LoadedMovieLog gLoadedMovieLog;

}  // namespace

LoadedMovieStream& LoadedMovie::stream() {
  if (!stream_) {
    MovieStreamSetup setup;
    setup.url = requestUrl_;
    Player* player = playerLink() ? playerLink()->scriptPlayer() : nullptr;
    setup.governingVersion = std::max(player ? player->effectiveSwfVersion() : 0, 9);
    stream_ = std::make_unique<LoadedMovieStream>(&gLoadedMovieLog, setup);
  }
  return *stream_;
}

LoadedMovie* LoadedMovie::ofNode(const DisplayNode* node) {
  auto* m = node ? dynamic_cast<LoadedMovie*>(node->timeline()) : nullptr;
  return m && m->node() == node ? m : nullptr;
}

void LoadedMovie::abandon() {
  owner_ = nullptr;
  leavePlayer();
}

void LoadedMovie::unloadedByPlayer() {
  player_ = nullptr;
  LoaderInfoObject* owner = owner_;
  if (!owner) return;
  abandon();
  // Last: letting go of the pending load may free this movie.
  if (owner->pending() == this) {
    owner->state = LoadState::Idle;
    owner->dropPendingLoad();
  }
}

void LoadedMovie::placed() {
  if (streaming_ && !ended_) return leavePlayer();
  abandon();
}

LoadedContentKind LoadedMovie::takeContent(const uint8_t* bytes, size_t length, int32_t swfVersion,
                                           double deblocking) {
  kind_ = sniffContent(bytes, length, swfVersion);
  std::vector<uint8_t> image;
  if (kind_ == LoadedContentKind::Swf) {
    // Bytes handed over whole go through the loaded-movie stream too.
    LoadedMovieStream s(nullptr);
    s.receiveData(bytes, length);
    s.dataComplete();
    if (s.loadStatus() == MovieLoadStatus::Good && !s.contentAborted() && !s.bodyCutOff() && s.image() &&
        s.headerParsed())
      image.assign(s.image()->data, s.image()->data + s.bytesInImage());
  } else if (kind_ != LoadedContentKind::Undecided) {
    if (!loader::wrapImage(bytes, length, swfVersion, deblocking, image)) image.clear();
  }
  if (image.empty() || image.size() > size_t(INT32_MAX) || !openImage(image.data(), int32_t(image.size()))) {
    kind_ = LoadedContentKind::Undecided;
    return kind_;
  }
  // All the content is here: an image shorter than its header ends where
  // its bytes do, as a stream that ended early.
  const uint32_t declared = uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 |
                            uint32_t(image[7]) << 24;
  if (image.size() < declared) endStreamAtData();
  setImageContent(kind_ != LoadedContentKind::Swf);
  // The root of a movie loaded at run time.
  static_cast<CharacterRecord*>(static_cast<CharacterScriptView*>(rootCharacter()))->kind =
      CharacterKind::LoadedMovieRoot;
  return kind_;
}

void LoadedMovie::failAtNextFrame(int32_t errorId) {
  failure_ = errorId;
  joinPlayer();
}

void LoadedMovie::startAtNextFrame() { joinPlayer(); }

void LoadedMovie::streamOpened() {
  if (!owner_ || opened_) return;
  opened_ = true;
  owner_->dispatchSimpleEvent(owner_->core()->internLatin1Chars("open"), false, false);
}

void LoadedMovie::streamLength(uint32_t total) {
  if (!owner_) return;
  owner_->bytesTotal = total;
  owner_->reportProgress();
}

void LoadedMovie::streamHeaders(const std::string& block) {
  if (owner_) stream().setResponseHeaders(block);
}

void LoadedMovie::streamData(const uint8_t* data, size_t length) {
  LoaderInfoObject* owner = owner_;
  if (!owner || !data || length == 0) return;
  LoadedMovieStream& s = stream();
  s.receiveData(data, length);
  if (s.refused()) {
    // A movie sent as an attachment is not loaded.
    abandon();
    owner->reportAttachment(requestUrl_);
    return;
  }
  owner->bytesLoaded = uint32_t(s.bytesReceived());
  if (owner->bytesTotal < owner->bytesLoaded) owner->bytesTotal = owner->bytesLoaded;
  if (streaming_) {
    setDataLength(s.bytesInImage());
  } else if (s.contentKind() == MovieContentKind::SwfOrText && (s.framesLoaded() >= 0 || s.imageComplete()) &&
             s.firstFrameReady() && openFromStream()) {
    // The first frame is here: the content starts while the rest comes.
    streaming_ = true;
    if (!admitContent(Admission::FromUrl)) return;
    startAtNextFrame();
  }
  owner->reportProgress();
}

bool LoadedMovie::openFromStream() {
  LoadedMovieStream& s = stream();
  if (!s.image() || !openSharedImage(s.image(), s.bytesInImage())) return false;
  kind_ = LoadedContentKind::Swf;
  // The root of a movie loaded at run time.
  static_cast<CharacterRecord*>(static_cast<CharacterScriptView*>(rootCharacter()))->kind =
      CharacterKind::LoadedMovieRoot;
  return true;
}

namespace {

// Content of the older script layer may not load while its loading is off:
// the configuration's DisableAVM1Loading 1 (application content then
// follows the script's switch instead), or, left at 0, the script's switch.
bool legacyLoadingDisabled(Player* player, const SecurityContext* requester) {
  const PlayerGlobals* globals = player->globals();
  const int32_t configured = globals ? globals->config.disableAVM1Loading : 0;
  if (configured == 1) return requester && requester->isApplicationContent() ? player->disableLegacyLoading() : true;
  return configured == 0 && player->disableLegacyLoading();
}

// The sandbox policies' verdict on `loader` loading `loaded`: the loaded
// content's policy first, then the loader's; 0 lets it load.
int32_t policyLoadVerdict(SecurityContext* loader, SecurityContext* loaded) {
  if (!loader || !loaded) return 0;
  if (SandboxPolicy* policy = loaded->sandboxPolicy()) {
    if (const int32_t code = policy->loadedContentCheck(loader, loaded)) return code;
  }
  SandboxPolicy* policy = loader->sandboxPolicy();
  return policy ? policy->loaderLoadCheck(loader, loaded) : 0;
}

}  // namespace

void LoadedMovie::noteLegacyContext(Player* player, SecurityContext* context) {
  // Older-script content's clips are of its context, which its queued actions run under.
  if (usesActionScript3()) return;
  if (MainStage* stage = mainStageOf(player); stage && stage->legacyClips()) stage->legacyClips()->setMovieContext(this, context);
  // Its "_root" is its own root, not the newer content's main timeline.
  if (context && context != player->rootSecurityContext()) context->setRootClip(timelineHandle());
}

bool LoadedMovie::admitContent(Admission how) {
  LoaderInfoObject* owner = owner_;
  Player* player = playerLink() ? playerLink()->scriptPlayer() : nullptr;
  if (!owner || !player) return true;
  const bool swf = kind_ == LoadedContentKind::Swf;
  // 1. A movie that says it cannot be loaded twice, loaded again.
  if (swf && how == Admission::FromUrl && owner->reloadOfSwf && (fileAttributes() & kAttrNoReload)) {
    abandon();
    owner->reportFailure(3764);
    return false;
  }
  // 2. Content of the older script layer while its loading is off.
  if (swf && !(fileAttributes() & kAttrActionScript3) && legacyLoadingDisabled(player, owner->requester)) {
    abandon();
    owner->reportSecurityFailure(requestUrl_, 2111);
    return false;
  }
  if (how == Admission::FromBytes || owner->fromBytes) {
    // A movie made from bytes runs in its own context judged as the code
    // that handed the bytes over, in that code's domain record.
    if (swf && owner->requester) {
      SecurityContext* context = player->securityRegistry().dynamicContext(owner->requester, false,
                                                                           usesActionScript3(), timelineHandle());
      if (context) {
        context->attachLoader(owner->loader(), false);
        owner->contentContext = context;
        noteLegacyContext(player, context);
      }
    }
    return true;
  }
  // 3. A movie brought into the requester's security domain by a context
  //    that does not allow code import (bytes are refused before this).
  if (swf && !owner->allowCodeImport) {
    abandon();
    owner->reportSecurityFailure(requestUrl_, 3226);
    return false;
  }
  // 4. Content from a URL runs as content of that URL's origin, in that
  //    origin's script domain: never with the rights of the code that
  //    loaded it. A load that was redirected runs as content of the URL
  //    that answered. A load into the requester's security domain: its
  //    ActionScript 3 code in an import context of the requester's record;
  //    content of the older script layer, which cannot join that domain's
  //    toplevel, in a record of its origin shared only by content loaded on
  //    behalf of the same requester. A local file's movie asks for the
  //    network with its use-network attribute.
  const std::string& url = responseUrl_.empty() ? requestUrl_ : responseUrl_;
  const bool useNetwork = (fileAttributes() & kAttrUseNetwork) != 0;
  SecurityContextRegistry& registry = player->securityRegistry();
  ContextRequest request;
  request.movie = timelineHandle();
  SecurityContext* context = nullptr;
  if (!owner->importIntoRequesterDomain) {
    context = registry.contextForUrl(url, swfVersion(), usesActionScript3(), useNetwork, true, request);
  } else if (usesActionScript3() || !swf) {
    context = registry.importContext(owner->requester, url, false, timelineHandle());
  } else {
    request.hasRequestedDomain = true;
    request.loaderDomainContext = owner->requester;
    context = registry.contextForUrl(url, swfVersion(), false, useNetwork, false, request);
    // Content of the URL seen before as the other ActionScript version or
    // local kind: a context of its own, never the requester's domain.
    if (!context) context = registry.contextForUrl(url, swfVersion(), false, useNetwork, true, request);
  }
  // 5. A movie of a pair the sandbox policies refuse (the two local
  //    sandboxes never load each other; only application and runtime
  //    content load application content). Images are not asked about.
  if (const int32_t code = swf ? policyLoadVerdict(owner->requester, context) : 0) {
    abandon();
    owner->reportSecurityFailure(url, code);
    return false;
  }
  // The loader's marks on the content's context: its Loader, its movie,
  // and for a load into the requester's domain the content it was loaded
  // on behalf of.
  if (context) {
    context->attachLoader(owner->loader(), false);
    context->setMovieHandle(timelineHandle());
    if (owner->importIntoRequesterDomain) context->setLoaderDomainContext(owner->requester);
    if (swf) noteLegacyContext(player, context);
  }
  if (context && context->exactRecord()) {
    ScriptDomainRecord* record = &context->exactRecord()->script();
    if (record != exactDomainRecord()) {
      setDomainRecord(record);
      scriptState().setDomainEnvironment(nullptr);
    }
  }
  owner->contentContext = context;
  return true;
}

void LoadedMovie::streamEnded(bool success) {
  LoaderInfoObject* owner = owner_;
  if (!owner || ended_) return;
  ended_ = true;
  if (!success) {
    abandon();
    owner->reportFailure(opened_ ? 2036 : 2035);
    return;
  }
  LoadedMovieStream& s = stream();
  s.dataComplete();
  LoadedContentKind kind = LoadedContentKind::Undecided;
  if (streaming_) {
    setDataLength(s.bytesInImage());
    if (s.endedShort()) endStreamAtData();
    kind = kind_;
  } else if (s.contentKind() == MovieContentKind::SwfOrText) {
    // The whole SWF arrived before its first frame could start.
    if (s.loadStatus() == MovieLoadStatus::Good && !s.contentAborted() && openFromStream()) {
      if (s.endedShort()) endStreamAtData();
      kind = kind_;
    }
  } else if (!s.prefix().empty()) {
    // Images are made into a movie once they are whole.
    Player* player = playerLink() ? playerLink()->scriptPlayer() : nullptr;
    int32_t version = std::max(player ? player->effectiveSwfVersion() : 0, 9);
    std::vector<uint8_t> bytes(s.prefix());
    kind = takeContent(bytes.data(), bytes.size(), version, owner->deblockingFilter);
  }
  if (kind == LoadedContentKind::Undecided) kind_ = kind;
  if (kind != LoadedContentKind::Undecided && !streaming_ && !admitContent(Admission::FromUrl)) return;
  owner->reportComplete();
  if (kind == LoadedContentKind::Undecided) return owner->reportFailure(2124);
  if (!streaming_) startAtNextFrame();
  stream_.reset();
}

void LoadedMovie::joinPlayer() {
  if (player_) return;
  player_ = playerLink() ? playerLink()->scriptPlayer() : nullptr;
  if (player_) player_->addMovie(&driver_);
}

void LoadedMovie::leavePlayer() {
  if (!player_) return;
  player_->removeMovie(&driver_);
  player_ = nullptr;
}

void LoadedMovie::driverFrame(Player&) {
  LoaderInfoObject* owner = owner_;
  if (!owner) return leavePlayer();
  if (failure_) {
    int32_t id = failure_;
    failure_ = 0;
    leavePlayer();
    owner->reportFailure(id);
    return;
  }
  if (started_) return;
  // The first frame: the root is made and its object queued for the
  // frame's scripts, which place it under the Loader.
  started_ = true;
  gotoFrame(0, false);
  play();
  // Content of the older script layer has no scripts here: its root still
  // becomes a MovieClip the Loader shows.
  if (!usesActionScript3() && node()) {
    if (PlayerVmCore* core = player_ ? player_->vmCore() : nullptr) core->enqueueConstruct(node());
  }
}

namespace {
LoaderUrlStreams* gUrlStreams = nullptr;
}  // namespace

LoaderUrlStreams* LoaderUrlStreams::current() { return gUrlStreams; }
void LoaderUrlStreams::install(LoaderUrlStreams* streams) { gUrlStreams = streams; }

// ---- the display classes' hooks ----

namespace {

// The root object of the player's root movie.
DisplayObject* mainRootOf(DisplayObject* any) {
  PlayerVmCore* core = PlayerVmCore::of(any->core());
  MainStage* stage = mainStageOf(core ? core->player() : nullptr);
  return stage ? DisplayObject::ofNode(stage->rootNode()) : nullptr;
}

class LoaderHooks final : public LoadedContentHooks {
 public:
  ScriptObject* loaderInfoOfRoot(DisplayObject* root, MethodEnv* env) override {
    if (root->isStageObject()) root = mainRootOf(root);
    if (!root) return nullptr;
    if (ScriptObject* kept = root->loaderInfo()) return kept;
    // A loaded movie's root before it is placed answers its Loader's.
    if (LoadedMovie* m = LoadedMovie::ofNode(root->node()); m && m->owner()) return m->owner();
    return rootContentInfo(root, env ? env->toplevel() : root->toplevel());
  }

  bool rootConstructed(DisplayNode* node) override {
    LoadedMovie* m = LoadedMovie::ofNode(node);
    LoaderInfoObject* owner = m ? m->owner() : nullptr;
    if (!owner) return false;
    owner->contentReady(DisplayObject::ofNode(node));
    return true;
  }

  void rootLoadFailed(DisplayObject* root, int32_t errorId) override {
    auto* info = dynamic_cast<LoaderInfoObject*>(loaderInfoOfRoot(root, nullptr));
    if (info) info->reportFailure(errorId);
  }

  void rootCompleted(DisplayNode* node) override {
    LoadedMovie* m = LoadedMovie::ofNode(node);
    LoaderInfoObject* owner = m ? m->owner() : nullptr;
    if (!owner) return;
    // The movie plays on under the Loader; the display list advances it.
    // An "onLoad" image is initialised once its decode has ended.
    m->placed();
    if (owner->decoding() || owner->initialised()) return;
    owner->initContent();
  }

 private:
  // The root content's LoaderInfo, kept on its root object.
  static ScriptObject* rootContentInfo(DisplayObject* root, Toplevel* top) {
    DisplayNode* node = root->node();
    SwfContent* movie = node && node->timeline() ? node->timeline()->movie() : nullptr;
    if (!movie) return nullptr;
    LoaderInfoObject* info = LoaderInfoObject::make(top);
    if (!info) return nullptr;
    info->setMovie(movie);
    info->setContent(root);
    info->setUrls(movie->url(), movie->url());
    if (PlayerVmCore* core = PlayerVmCore::of(top->core())) core->toplevelForMovie(movie);
    if (auto* domains = static_cast<ApplicationDomainClass*>(apiClass(top, abc_apilib::kClass_ApplicationDomain)))
      info->setApplicationDomain(domains->wrap(root->securityContext(), movie->scriptState().domainEnvironment()));
    info->policyVerdict = 1;
    info->markInitialised(false);
    root->setLoaderInfo(info);
    return info;
  }
};

[[maybe_unused]] const bool gLoaderHooksInstalled = [] {
  static LoaderHooks hooks;
  LoadedContentHooks::install(&hooks);
  return true;
}();

// The first node from `node` up that is the root of a content.
DisplayNode* contentRootFrom(DisplayNode* node) {
  for (DisplayNode* n = node; n; n = n->parent()) {
    if (n->hasFlag(nodeflag::kLoadedMovieRoot) || n->kind() == int32_t(CharacterKind::RootTimeline)) return n;
  }
  return nullptr;
}

struct ChainStep {
  LoaderInfoObject* info = nullptr;
  DisplayObject* loader = nullptr;
  DisplayObject* root = nullptr;
};

ChainStep stepAt(DisplayNode* root) {
  ChainStep step;
  step.root = DisplayObject::ofNode(root);
  if (!step.root) return step;
  // The root's LoaderInfo, made when the root content has none yet.
  LoadedContentHooks* hooks = LoadedContentHooks::current();
  step.info = hooks ? dynamic_cast<LoaderInfoObject*>(hooks->loaderInfoOfRoot(step.root, nullptr)) : nullptr;
  step.loader = step.info ? step.info->loader() : nullptr;
  return step;
}

}  // namespace

uint32_t buildLoaderChain(ScriptObject* origin, events::LoaderChainEntry* out, uint32_t capacity) {
  if (!origin || capacity == 0) return 0;
  events::EventHost* host = events::EventHost::of(origin->core());
  void* originContext = host->securityContextOf(origin);
  // The content the error arose in: the origin's own when it is on a
  // display list, else the code's that runs now, else the root content.
  DisplayNode* root = nullptr;
  if (auto* d = dynamic_cast<DisplayObject*>(origin)) root = contentRootFrom(d->node());
  if (!root) {
    auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(origin->core()));
    auto* movie = context ? dynamic_cast<NodeTimeline*>(static_cast<SwfContent*>(context->movie())) : nullptr;
    if (movie && movie->movie()) root = static_cast<NodeTimeline*>(movie->movie())->node();
  }
  if (!root) {
    PlayerVmCore* core = PlayerVmCore::of(origin->core());
    if (MainStage* stage = mainStageOf(core ? core->player() : nullptr)) root = stage->rootNode();
  }
  ChainStep step = stepAt(root);
  uint32_t length = 0;
  while (step.info && length < capacity) {
    DisplayObject* loader = step.loader;
    if (loader && !host->canAccessExact(host->securityContextOf(loader), originContext)) loader = nullptr;
    LoaderInfoObject* info = step.info;
    if (step.root && !host->canAccessExact(host->securityContextOf(step.root), originContext)) info = nullptr;
    events::LoaderChainEntry& e = out[length++];
    e.loaderInfo = info;
    e.loaderInfoEvents = info ? dynamic_cast<events::EventDispatcherObject*>(info->uncaughtErrorEvents()) : nullptr;
    e.loader = loader;
    LoaderInfoObject* loaderInfo = loader ? loaderInfoOfLoader(loader) : nullptr;
    e.loaderEvents =
        loaderInfo ? dynamic_cast<events::EventDispatcherObject*>(loaderInfo->loaderUncaughtErrorEvents()) : nullptr;
    if (!loader || !loader->node()) break;
    step = stepAt(contentRootFrom(loader->node()->parent()));
  }
  return length;
}

namespace {
// The player's event host (below the loaders) walks this chain for uncaught errors.
const bool gLoaderChainHooked = (events::playerEventHooks().loaderChain = &buildLoaderChain, true);
}  // namespace

}  // namespace qz::loader
