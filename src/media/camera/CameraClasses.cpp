// CameraRoll, CameraRollBrowseOptions and CameraUI on this machine: the camera roll is the user's Pictures folder
// (media/camera/PicturesFolder.h), an image is picked through the host's file dialog and a BitmapData is saved
// there as PNG; the camera UI takes a still from the first camera (media/camera/CameraStill.h). What they give
// reaches script through an InputMediaStream over the picked file's bytes or the still's PNG. Results come as
// posted messages, after the call that asked for them.
#include "media/camera/CameraClasses.h"

// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apilib/CameraRoll.h"
#include "apilib/CameraRollBrowseOptions.h"
#include "apilib/CameraUI.h"
#include "apilib/MediaType.h"
#include "apilib/Rectangle.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "image/PngEncoder.h"
#include "media/camera/CameraStill.h"
#include "media/camera/InputMediaStream.h"
#include "media/camera/MediaBuffer.h"
#include "media/camera/PicturesFolder.h"
#include "memory/base/PlayerAsync.h"
#include "memory/gc/KeptRef.h"
#include "memory/heap/Thread.h"
#include "player/PlayerAsyncMessage.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/ThrowError.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::media {

namespace {

// Permission kinds, and the statuses as constant-string numbers.
constexpr int32_t kPhotoLibrary = 22, kCameraUi = 50;
constexpr int32_t kUnknown = 561, kGranted = 562, kOnlyWhenInUse = 563;
constexpr int32_t kInvalidParameter = 2004;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kInvalidBitmapData = 2015;
constexpr int32_t kApplicationSandboxOnly = 3205;
constexpr int32_t kNotInThisContext = 3731;
constexpr int32_t kPermissionRequired = 3800;
constexpr int32_t kClampLimit = 1073741823;


String* str(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

bool inRootPlayer(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  return player && player->isRootPlayer();
}

/// The status text of permission `kind`: the platform's in the root
/// player, always "denied" elsewhere.
String* statusOf(MethodEnv* env, int32_t kind) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  switch (player && player->isRootPlayer() ? player->platform().permissionStatus(kind) : 0) {
    case kUnknown: return str(env, "unknown");
    case kGranted: return str(env, "granted");
    case kOnlyWhenInUse: return str(env, "onlyWhenInUse");
    default: return str(env, "denied");
  }
}

/// PermissionError 3800 naming `feature` unless permission `kind` is granted.
void requireGranted(MethodEnv* env, int32_t kind, const char* feature) {
  if (statusOf(env, kind) == str(env, "granted")) return;
  String* args[1] = {str(env, feature)};
  PlayerVmCore::of(env->core())->throwPlayerError(
      playerTop(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_PermissionError)), kPermissionRequired, args, 1);
}

/// The construction checks: the root player's alone, and only for
/// application or runtime content.
void checkConstruction(MethodEnv* env) {
  if (!inRootPlayer(env)) playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, kNotInThisContext);
  SecurityContext* caller = playerTop(env)->callerSecurityContext();
  String* sandbox = caller && caller->sandboxTypeName() ? str(env, caller->sandboxTypeName()) : nullptr;
  if (sandbox != str(env, "application") && sandbox != str(env, "runtime"))
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, kApplicationSandboxOnly);
}

void requireValid(MethodEnv* env, double value) {
  if (std::isnan(value) || value < 0) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, kInvalidParameter);
}

int32_t clampedWhole(double v) {
  double r = std::nearbyint(v);
  if (r > kClampLimit) return kClampLimit;
  if (r < -kClampLimit) return -kClampLimit;
  return int32_t(r);
}

constexpr int32_t kIoError = 2038;
constexpr int32_t kBrowseBusy = 2041;
constexpr int32_t kNoFileSpace = 3004;
constexpr int32_t kUnavailable = 2014;
// How long a camera's own thread may take to deliver the still (a clip's is there at once).
constexpr uint32_t kStillWaitMillis = 5000;
constexpr uint32_t kCameraUiThreadId = 122;
constexpr int kMaxSaveNames = 100000;

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core ? core->player() : nullptr;
}

/// True while a camera UI takes its picture, whichever CameraUI asked.
std::atomic<bool> cameraUiBusy{false};

/// One answer of the camera roll or the camera UI on its way to the script
/// object that asked: heard through a posted message, after the asking call
/// returned, as every platform answer is. Work given runs first on a thread
/// of its own. The object is held (rooted and counted) until the answer ran.
class MediaOperation final : public PlayerAsyncObject {
 public:
  using Answer = std::function<void(events::EventDispatcherObject* target)>;

  MediaOperation(Player* player, events::EventDispatcherObject* target)
      : PlayerAsyncObject(player), target_(target->gc(), target) {
    setIdle(true);
  }

  /// Posts `answer`, after `work` when given. Player's thread.
  void start(std::function<void()> work, Answer answer) {
    answer_ = std::move(answer);
    if (work) {
      work_ = std::move(work);
      setIdle(false);
      if (thread_.start(&MediaOperation::threadMain, this, ThreadPriorityMode::Normal, "Camera UI", nullptr)) return;
      setIdle(true);
      work_ = nullptr;
    }
    post();
  }

  /// Run when the operation ends without its answer (the player's end).
  void setCancelHook(std::function<void()> hook) { cancelHook_ = std::move(hook); }

  void run() {
    // Answered: the hook is not for this end (an answer may start the next operation).
    cancelHook_ = nullptr;
    Answer answer = std::move(answer_);
    // Kept on this stack through the answer's dispatch.
    events::EventDispatcherObject* target = target_.get();
    if (answer && target) answer(target);
    target_ = nullptr;
    if (!isCancelled()) cancel();
  }

 protected:
  void onCancel() override {
    if (cancelHook_) cancelHook_();
    cancelHook_ = nullptr;
  }

 private:
  class Message final : public PlayerAsyncMessage {
   public:
    void run(PlayerAsyncObject* target) override { static_cast<MediaOperation*>(target)->run(); }
  };
  static void threadMain(void* self) {
    auto* op = static_cast<MediaOperation*>(self);
    op->work_();
    op->post();
    // The last access: the registry may delete the operation from here on.
    op->setIdle(true);
  }
  void post() { Player::postAsyncMessage(this, new Message); }

  KeptRef<events::EventDispatcherObject> target_;
  std::function<void()> work_;
  Answer answer_;
  std::function<void()> cancelHook_;
  TSafeThread thread_{kCameraUiThreadId, "Camera UI"};
};

MediaOperation* newOperation(MethodEnv* env, events::EventDispatcherObject* target) {
  return new MediaOperation(playerOf(env), target);
}

/// Posts error `code` (0: "complete") to `self`, the camera roll's answer to a save.
void postSaveResult(MethodEnv* env, events::EventDispatcherObject* self, int32_t code) {
  newOperation(env, self)->start(nullptr, [code](events::EventDispatcherObject* target) {
    VmCore* core = target->core();
    if (code != 0) {
      (void)target->dispatchErrorEventForId(core->internLatin1Chars("error"), false, false, code);
    } else {
      (void)target->dispatchSimpleEvent(core->internLatin1Chars("complete"), false, false);
    }
  });
}

/// The picture as PNG in a new file of the Pictures folder ("image-0001.png", the first number free): 0, or
/// 3004 when the disk is full, 2038 when it cannot be written. An existing file is never overwritten.
int32_t savePicture(const std::vector<uint8_t>& png) {
  const std::filesystem::path folder = picturesFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  for (int n = 1; n <= kMaxSaveNames; n++) {
    char name[32];
    std::snprintf(name, sizeof name, "image-%04d.png", n);
    const std::string path = (folder / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno == ENOSPC ? kNoFileSpace : kIoError;
    }
    size_t done = 0;
    int failure = 0;
    while (done < png.size()) {
      const ssize_t wrote = ::write(fd, png.data() + done, png.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        failure = wrote < 0 ? errno : EIO;
        break;
      }
      done += size_t(wrote);
    }
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (failure) {
      // No half-written picture is left behind.
      ::unlink(path.c_str());
      return failure == ENOSPC || failure == EDQUOT ? kNoFileSpace : kIoError;
    }
    return 0;
  }
  return kIoError;
}

/// Whether the file begins as a PNG, JPEG or GIF image does.
bool looksLikeImage(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[8] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 8 && std::equal(head, head + 8, kPng)) return true;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return true;
  return n >= 6 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F' && head[3] == '8' &&
         (head[4] == '7' || head[4] == '9') && head[5] == 'a';
}

/// An image picked in the host's file dialog, opened in the Pictures folder: "select" with a promise over
/// its bytes, "cancel" when nothing (or nothing that is an image) was picked, 2041 while another browse is open.
void browseImage(MethodEnv* env, events::EventDispatcherObject* self) {
  auto keep = std::make_shared<KeptRef<events::EventDispatcherObject>>(self->gc(), self);
  auto done = [keep](const std::string* path) {
    events::EventDispatcherObject* target = keep->get();
    if (!target) return;
    VmCore* core = target->core();
    InputMediaStreamObject* stream =
        path && looksLikeImage(*path) ? makeInputMediaStream(target->toplevel(), makeFileMediaBuffer(*path)) : nullptr;
    if (stream) {
      (void)target->dispatchMediaEvent(core->internLatin1Chars("select"), false, false, stream,
                                       core->internLatin1Chars("image"));
    } else {
      (void)target->dispatchSimpleEvent(core->internLatin1Chars("cancel"), false, false);
    }
    *keep = nullptr;
  };
  OneFileBrowser browser = oneFileBrowser();
  Player* player = playerOf(env);
  if (!browser || !player) {
    // No dialogs at all: the pick is cancelled, heard later as any answer is.
    newOperation(env, self)->start(nullptr, [done](events::EventDispatcherObject*) { done(nullptr); });
    return;
  }
  if (!browser(player, "Images", "*.jpg;*.jpeg;*.png;*.gif", picturesFolder(), done)) postSaveResult(env, self, kBrowseBusy);
}

/// The status table of the camera UI's errors.
void dispatchCameraUiError(events::EventDispatcherObject* target, int32_t code) {
  VmCore* core = target->core();
  const char* text = code == 1 ? "busy" : code == 2 ? "ioError" : code == 3 ? "unavailable" : "";
  const int32_t id = code == 1 ? kBrowseBusy : code == 2 ? kIoError : code == 3 ? kUnavailable : 0;
  (void)target->dispatchErrorEvent(core->internLatin1Chars("error"), false, false, core->internLatin1Chars(text), id);
}

/// The camera UI's launch: no camera (or a video asked for, which this machine does not record) is
/// "unavailable", a picture under way "busy"; otherwise the still is taken on the operation's thread and heard as
/// "complete" with a promise over its PNG, or "ioError" when the camera gave none.
void launchCameraUi(MethodEnv* env, events::EventDispatcherObject* self, String* type) {
  Player* player = playerOf(env);
  if (!player || !String::equalsAllowingNull(type, str(env, "image")) || !cameraHardwarePresent()) {
    dispatchCameraUiError(self, 3);
    return;
  }
  if (cameraUiBusy.exchange(true)) {
    dispatchCameraUiError(self, 1);
    return;
  }
  auto still = std::make_shared<CameraStill>();
  auto taken = std::make_shared<bool>(false);
  const bool started = still->start(player->clockMillis());
  MediaOperation* op = newOperation(env, self);
  op->setCancelHook([] { cameraUiBusy.store(false); });
  std::function<void()> work;
  if (started) work = [still, taken] {
      *taken = still->take(kStillWaitMillis);
      still->stop();
    };
  op->start(std::move(work), [still, taken](events::EventDispatcherObject* target) {
    cameraUiBusy.store(false);
    InputMediaStreamObject* stream =
        *taken ? makeInputMediaStream(target->toplevel(),
                                      makePictureMediaBuffer(still->width(), still->height(), std::move(still->pixels())))
               : nullptr;
    if (!stream) {
      dispatchCameraUiError(target, 2);
      return;
    }
    VmCore* core = target->core();
    (void)target->dispatchMediaEvent(core->internLatin1Chars("complete"), false, false, stream,
                                     core->internLatin1Chars("image"));
  });
}

}  // namespace

ScriptObject* BrowseOptionsObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<BrowseOptionsObject>(cls->instanceTable(), cls->prototype());
}

ClassClosure* BrowseOptionsClass::create(DispatchTable* classTable) { return allocate<BrowseOptionsClass>(classTable); }

BrowseOptionsClass::BrowseOptionsClass(DispatchTable* classTable)
    : ClassClosure(classTable, &BrowseOptionsObject::create) {
  createPrototypeObject();
}

}  // namespace qz::media

namespace qz::abc_apilib {

using media::BrowseOptionsObject;

using namespace as;

// ---- CameraRoll ----

// public function CameraRoll() { super(); ctor(); }
void CameraRoll_ctor(CameraRoll self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.ctor();
}

void CameraRoll_method_ctor(events::EventDispatcherObject*, MethodEnv* env) { media::checkConstruction(env); }

bool CameraRoll_static_get_supportsAddBitmapData(ClassClosure*, MethodEnv* env) { return media::inRootPlayer(env); }

bool CameraRoll_static_get_supportsBrowseForImage(ClassClosure*, MethodEnv* env) { return media::inRootPlayer(env); }

String* CameraRoll_static_get_permissionStatus(ClassClosure*, MethodEnv* env) {
  return media::statusOf(env, media::kPhotoLibrary);
}

// Asked of the platform, which answers at once here.
void CameraRoll_requestPermission(events::EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (media::inRootPlayer(env)) (void)media::playerOf(env)->platform().requestPermission(media::kPhotoLibrary);
  self->dispatchPermissionEvent(media::str(env, "permissionStatus"), false, false,
                                media::statusOf(env, media::kPhotoLibrary));
}

void CameraRoll_addBitmapData(events::EventDispatcherObject* self, BitmapDataObject* bitmapData_, MethodEnv* env) {
  AotFrame frame(env);
  media::requireGranted(env, media::kPhotoLibrary, "CameraRoll");
  PlayerToplevel* top = playerTop(env);
  if (!bitmapData_) top->throwPlayerError(BuiltinClass::TypeError, media::kNullParameter, {media::str(env, "bitmapData")});
  bitmap::BitmapDataCore* core = bitmapData_->core();
  if (!core || !core->hasPixels()) top->throwPlayerError(BuiltinClass::ArgumentError, media::kInvalidBitmapData);
  bitmap::BitmapSurface* surface = core->surface();
  if (!surface) top->throwPlayerError(BuiltinClass::ArgumentError, media::kInvalidParameter);
  // Encoded now, as the pixels stand at the call; the file's answer comes as a message.
  std::vector<uint8_t> png;
  bool encoded = false;
  if (surface->lock(nullptr)) {
    PngEncodeSource source;
    source.firstPixel = reinterpret_cast<const uint8_t*>(core->row(0));
    source.stride = core->stridePixels() * 4;
    source.width = uint32_t(core->width());
    source.height = uint32_t(core->height());
    source.format = core->transparent() ? PngEncodeSource::kPremultiplied : PngEncodeSource::kOpaque;
    ByteVectorSink sink(&png);
    encoded = PngEncoder::encode(source, sink, PngEncoder::Compression::Fast);
    surface->unlock(true);
  }
  media::postSaveResult(env, self, encoded ? media::savePicture(png) : media::kInvalidBitmapData);
}

// The options place a popover on a tablet; the file dialog here has none.
void CameraRoll_browseForImage(events::EventDispatcherObject* self, BrowseOptionsObject*, MethodEnv* env) {
  AotFrame frame(env);
  media::requireGranted(env, media::kPhotoLibrary, "CameraRoll");
  media::browseImage(env, self);
}

// ---- CameraRollBrowseOptions ----

// public function CameraRollBrowseOptions() { ctor(); }
void CameraRollBrowseOptions_ctor(CameraRollBrowseOptions self, MethodEnv* env) {
  AotBody cx(env);
  self.ctor();
}

void CameraRollBrowseOptions_method_ctor(BrowseOptionsObject*, MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = playerTop(env)->callerSecurityContext();
  String* sandbox = caller && caller->sandboxTypeName() ? media::str(env, caller->sandboxTypeName()) : nullptr;
  if (sandbox != media::str(env, "application") && sandbox != media::str(env, "runtime"))
    playerTop(env)->throwPlayerError(BuiltinClass::SecurityError, media::kApplicationSandboxOnly);
}

double CameraRollBrowseOptions_get_width(BrowseOptionsObject* self, MethodEnv*) { return self->width; }

void CameraRollBrowseOptions_set_width(BrowseOptionsObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  media::requireValid(env, value_);
  self->width = value_;
}

double CameraRollBrowseOptions_get_height(BrowseOptionsObject* self, MethodEnv*) { return self->height; }

void CameraRollBrowseOptions_set_height(BrowseOptionsObject* self, double value_, MethodEnv* env) {
  AotFrame frame(env);
  media::requireValid(env, value_);
  self->height = value_;
}

ScriptObject* CameraRollBrowseOptions_get_origin(BrowseOptionsObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* rect = apiBaseClass(env, kClass_Rectangle);
  ScriptValue argv[5] = {objectToValue(rect), doubleToValue(env->core(), self->xmin),
                         doubleToValue(env->core(), self->ymin), doubleToValue(env->core(), double(self->xmax) - self->xmin),
                         doubleToValue(env->core(), double(self->ymax) - self->ymin)};
  return valueObject(rect->construct(4, argv));
}

void CameraRollBrowseOptions_set_origin(BrowseOptionsObject* self, ScriptObject* value_, MethodEnv* env) {
  AotFrame frame(env);
  Toplevel* top = env->toplevel();
  if (!value_) playerTop(env)->throwPlayerError(BuiltinClass::TypeError, media::kNullParameter,
                                                       {media::str(env, "origin")});
  auto read = [&](const char* name) { return valueToNumber(top->getPublicProperty(objectToValue(value_), media::str(env, name))); };
  double x = read("x"), y = read("y"), w = read("width"), h = read("height");
  if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h) || w < 0 || h < 0)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, media::kInvalidParameter);
  self->xmin = media::clampedWhole(x);
  self->xmax = media::clampedWhole(x + w);
  self->ymin = media::clampedWhole(y);
  self->ymax = media::clampedWhole(y + h);
}

// ---- CameraUI ----

// public function CameraUI() { super(); ctor(); }
void CameraUI_ctor(CameraUI self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.ctor();
}

void CameraUI_method_ctor(events::EventDispatcherObject*, MethodEnv* env) { media::checkConstruction(env); }

bool CameraUI_static_get_isSupported(ClassClosure*, MethodEnv* env) {
  return media::inRootPlayer(env) && media::cameraHardwarePresent();
}

String* CameraUI_static_get_permissionStatus(ClassClosure*, MethodEnv* env) {
  return media::statusOf(env, media::kCameraUi);
}

// public function launch(requestedMediaType:String):void {
//   if (requestedMediaType != MediaType.IMAGE && requestedMediaType != MediaType.VIDEO)
//     Error.throwError(ArgumentError, kInvalidParamError);
//   internalLaunch(requestedMediaType);
// }
void CameraUI_launch(CameraUI self, String* requestedMediaType_, MethodEnv* env) {
  AotBody cx(env);
  // The comparison is exact: "IMAGE" is no media type.
  if (!String::equalsAllowingNull(requestedMediaType_, cx.str("image"_str)) &&
      !String::equalsAllowingNull(requestedMediaType_, cx.str("video"_str)))
    throwError(env, ErrorId::InvalidParameter);
  self.internalLaunch(requestedMediaType_);
}

void CameraUI_requestPermission(events::EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!media::inRootPlayer(env))
    playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, media::kNotInThisContext);
  (void)media::playerOf(env)->platform().requestPermission(media::kCameraUi);
  self->dispatchPermissionEvent(media::str(env, "permissionStatus"), false, false,
                                media::statusOf(env, media::kCameraUi));
}

// The permission first, then the launch.
void CameraUI_internalLaunch(events::EventDispatcherObject* self, String* type_, MethodEnv* env) {
  AotFrame frame(env);
  media::requireGranted(env, media::kCameraUi, "CameraUI");
  media::launchCameraUi(env, self, type_);
}

}  // namespace qz::abc_apilib
#endif  // the API block
