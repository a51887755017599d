// Texture, CubeTexture and RectangleTexture: uploads from bitmaps, bytes and
// compressed ZTF containers into their device textures, disposal and the
// collector's disposal, each with its capture record.
#include "gpu3d/api/Stage3DErrors.h"
#include "gpu3d/api/Texture3DObjects.h"
#include "gpu3d/api/VideoTextureObject.h"

#include <cstring>
#include <vector>

#include "gpu3d/api/Stage3DObject.h"
#include "apilib/CubeTexture.h"
#include "apilib/RectangleTexture.h"
#include "apilib/Texture.h"
#include "apilib/TextureBase.h"
#include "display/events/EventMethods.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::stage3d {

namespace {


// True only while makeTextureObject constructs a texture. TextureBase_ctor reads it and throws
// otherwise, so script can't make a texture with `new`. One plain global is enough because
// everything here runs on the player's thread.
bool gMaking = false;


// Null without a player or an active capture. Callers test the result before building a record, so
// an upload outside a capture pays nothing for it.
gpu3d::Capture3DSink* capture(Player* player) {
  return player ? gpu3d::activeCaptureSink(player->telemetry()) : nullptr;
}

// Bytes a pixel of each texture format's data; the compressed family takes bgra pixels.
uint32_t pixelBytes(int format) {
  if (gpu3d::compressedTextureFormat(format)) return 4;
  const gpu3d::TextureFormatInfo* info = gpu3d::textureFormatInfo(format);
  // A format without an info entry counts as 4 bytes a pixel, the same as bgra.
  return info ? info->bytes : 4;
}

// The device texture as the compressed upload's receiver, with the records.
class DeviceTextureSink final : public gpu3d::CompressedTextureSink {
 public:
  // Holds plain pointers to the texture, its device storage and the capture sink, so it must not
  // outlive the one upload it is made for. Both users keep it on the stack. The capture sink is
  // looked up once here and serves every record of that upload.
  DeviceTextureSink(TextureBaseObject* owner, gpu3d::DeviceTextureBase* texture, Player* player)
      : owner_(owner), texture_(texture), sink_(capture(player)) {}
  void chooseEncoding(uint32_t encoding) override {
    // No block encoding both have: the texture holds bgra pixels.
    if (encoding == 0) {
      texture_->setHardwareEncoding(0);
    } else {
      texture_->setEncodingSelector(uint8_t(encoding));
    }
  }
  void beginUpload() override { record(cube() ? gpu3d::CaptureKind::CubeTextureBeginFullUpload
                                              : gpu3d::CaptureKind::TextureBeginFullUpload); }
  void uploadLevel(int32_t level, int32_t face, const uint8_t* data, size_t bytes, uint32_t stride, int32_t base,
                   uint32_t width, uint32_t height) override {
    // For these three bases the data is handed over as compressed blocks, described by its byte
    // count alone. Every other base is a pixel upload and needs the stride, base, width and height
    // as well.
    const bool blocks = base == 6 || base == 8 || base == 14;
    if (blocks) {
      ok_ &= texture_->uploadCompressed(face, level, data, bytes);
    } else {
      ok_ &= texture_->upload(face, level, data, int32_t(stride), base, width, height, false);
    }
    // The record is sent whether or not the device took the level. Its fields go in a fixed order,
    // and a cube's record has one more at the end, the face.
    if (sink_) {
      gpu3d::CaptureRecord3D r(cube() ? gpu3d::CaptureKind::CubeTextureUpload : gpu3d::CaptureKind::TextureUpload);
      r.id(owner_).bytes(data, bytes).i(int32_t(stride)).i(base).i(int32_t(texture_->encodingSelector()));
      r.i(int32_t(width)).i(int32_t(height)).b(false).u(uint32_t(level));
      if (cube()) r.u(uint32_t(face));
      sink_->sendCapture(r);
    }
  }
  void endUpload() override { record(cube() ? gpu3d::CaptureKind::CubeTextureEndFullUpload
                                            : gpu3d::CaptureKind::TextureEndFullUpload); }
  bool ok() const { return ok_; }

 private:
  bool cube() const { return owner_->kind() == TextureBaseObject::Kind::Cube; }
  void record(gpu3d::CaptureKind kind) {
    if (!sink_) return;
    gpu3d::CaptureRecord3D r(kind);
    r.id(owner_);
    sink_->sendCapture(r);
  }
  TextureBaseObject* owner_;
  gpu3d::DeviceTextureBase* texture_;
  gpu3d::Capture3DSink* sink_;
  bool ok_ = true;
};

// Needs a texture that still has its resource, which callers check first. Without a device the
// encoding mask is 0, so no hardware block encoding is on offer.
gpu3d::CompressedTextureFacts factsOf(TextureBaseObject* self, int32_t apiVersion) {
  gpu3d::DeviceTextureBase* t = self->resource.get();
  gpu3d::CompressedTextureFacts f;
  f.shape = self->kind() == TextureBaseObject::Kind::Cube ? gpu3d::TextureShape::Cube : gpu3d::TextureShape::Plain;
  f.format = t->format();
  f.width = t->width();
  f.height = t->height();
  // -1 says that nothing has been stored yet, so the upload is still free to choose an encoding.
  f.encodingMask = t->device() ? t->device()->compressedFormats() : 0;
  // An earlier upload settled the storage's encoding.
  f.storageEncoding = t->hasContent() ? int32_t(t->encodingSelector()) : -1;
  f.apiVersion = apiVersion;
  // uploadCompressed stores an extended header's version before it calls this, so the upload sees
  // its own container's version.
  f.containerVersion = self->containerVersion;
  return f;
}

// The common prologue of the synchronous uploads: false when there is nothing to do.
bool uploadable(TextureBaseObject* self, const void* data, const char* name, MethodEnv* env) {
  // Here and in the natives, the code after a fail call counts on it not returning: the pointer
  // just tested is used without another check.
  if (!data) fail(env, BuiltinClass::TypeError, kNullArgument, name);
  // A disposed texture ignores uploads silently, but a null argument is still reported because it
  // is tested first.
  if (!self->resource) return false;
  // Compressed textures take pixels only where the requesting code's device says so.
  const gpu3d::Device3D* device = self->resource->device();
  // Rectangle textures skip this test. A compressed texture whose device is gone has no behaviour
  // to ask, so it fails here with the format mismatch and never reaches the kDisposed test below.
  if (self->kind() != TextureBaseObject::Kind::Rectangle && gpu3d::compressedTextureFormat(self->resource->format()) &&
      !(device && device->behaviour.compressedUpload))
    fail(env, BuiltinClass::ArgumentError, kFormatMismatch);
  // A synchronous upload replaces one still waiting. The worker must have let go of the texture
  // before new data is written to it, and a dropped compressed upload sends no event.
  self->stopAsync();
  if (!self->resource->device()) fail(env, BuiltinClass::Error, kDisposed);
  return true;
}

// Dereferences the resource, so it may only run after uploadable returned true.
void checkMipLevel(TextureBaseObject* self, uint32_t miplevel, MethodEnv* env) {
  const int32_t levels = gpu3d::mipLevelCount(self->resource->width(), self->resource->height());
  const gpu3d::Device3D* device = self->resource->device();
  const bool strict = device && device->behaviour.strictMipLevels;
  // The level equal to the count passes unless the device asks for strict levels. With a count of
  // 4, levels 0 to 4 pass normally and 5 throws; under strictMipLevels 3 is the last one allowed.
  if (miplevel > uint32_t(levels) || (strict && miplevel == uint32_t(levels)))
    fail(env, BuiltinClass::ArgumentError, kMipTooLarge);
}

// Records a pixel upload that was already handed to the device. The data must still be readable
// during the call, as the record is built from it here.
void sendUpload(TextureBaseObject* self, const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t w,
                int32_t h, uint32_t level, uint32_t side, Player* player) {
  gpu3d::Capture3DSink* sink = capture(player);
  if (!sink) return;
  gpu3d::DeviceTextureBase* t = self->resource.get();
  // A rectangle texture's record is shorter: it has no encoding, level or side, and it takes the
  // source rows whole, stride times height bytes including any row padding.
  if (self->kind() == TextureBaseObject::Kind::Rectangle) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::RectangleTextureUpload);
    r.id(self).bytes(data, size_t(stride) * size_t(h)).i(stride).i(sourceFormat).i(w).i(h).b(false);
    sink->sendCapture(r);
    return;
  }
  // This works out what the record shows of the source from the texture's size and the level. The
  // record below therefore takes data, stride, width and height from src rather than from the
  // arguments, and src has to live until the record is sent.
  const gpu3d::TextureUploadCapture src(data, stride, sourceFormat, w, h, t->width(), t->height(), level,
                                        pixelBytes(sourceFormat));
  const bool cube = self->kind() == TextureBaseObject::Kind::Cube;
  gpu3d::CaptureRecord3D r(cube ? gpu3d::CaptureKind::CubeTextureUpload : gpu3d::CaptureKind::TextureUpload);
  r.id(self).bytes(src.data(), src.size()).i(src.stride()).i(sourceFormat).i(int32_t(t->encodingSelector()));
  r.i(src.width()).i(src.height()).b(false).u(level);
  if (cube) r.u(side);
  sink->sendCapture(r);
}

void uploadBitmap(TextureBaseObject* self, BitmapDataObject* source, uint32_t side, uint32_t miplevel,
                  MethodEnv* env) {
  bitmap::BitmapDataCore* core = source->core();
  // The tests run left to right, so a null core is never asked for pixels. ensureOwnPixels comes
  // last, and only after it succeeds is the row pointer below taken.
  if (!core || !core->hasPixels() || !core->ensureOwnPixels()) fail(env, BuiltinClass::ArgumentError, kInvalidBitmap);
  const auto* pixels = reinterpret_cast<const uint8_t*>(core->readRow(0));
  // The stride counts the pixels stored per row, which can be more than the visible width. A
  // stride of 100 pixels gives 400 bytes, even for a narrower bitmap.
  const int32_t stride = core->stridePixels() * 4;
  // The bitmap's own width and height are passed on, not those of the mip level. Nothing in this
  // function compares the two.
  self->resource->upload(int(side), int(miplevel), pixels, stride, 1, uint32_t(core->width()),
                         uint32_t(core->height()), false);
  sendUpload(self, pixels, stride, 1, core->width(), core->height(), miplevel, side, PlayerVmCore::playerOf(env));
}

void uploadBytes(TextureBaseObject* self, ByteArrayObject* data, uint32_t offset, uint32_t side, uint32_t miplevel,
                 uint32_t w, uint32_t h, MethodEnv* env) {
  const ByteArrayCore& bytes = data->core();
  const int format = self->resource->format();
  const uint32_t bpp = pixelBytes(format);
  // The offset is tested first so that the subtraction can't wrap below zero, and the product is
  // taken in 64 bits so that large sizes can't wrap either. A 64 by 64 level at 4 bytes a pixel
  // needs 16384 bytes, so with offset 16 a length of 16400 passes and 16399 throws. An offset at
  // the very end throws even if no bytes are needed.
  if (offset >= bytes.length() || uint64_t(bytes.length() - offset) < uint64_t(bpp) * w * h)
    fail(env, BuiltinClass::RangeError, kBadInputSize);
  // Compressed textures are fed bgra pixels, which is source format 1, the same as bitmaps use.
  // Other textures take bytes in their own format.
  const int sourceFormat = gpu3d::compressedTextureFormat(format) ? 1 : format;
  const uint8_t* pixels = bytes.bytes() + offset;
  // Rows in a byte array are packed without padding, so the stride is exactly the width times the
  // pixel size.
  self->resource->upload(int(side), int(miplevel), pixels, int32_t(w * bpp), sourceFormat, w, h, false);
  sendUpload(self, pixels, int32_t(w * bpp), sourceFormat, int32_t(w), int32_t(h), miplevel, side, PlayerVmCore::playerOf(env));
}

// Hands a job to the texture's worker; the texture joins its context's list for the next frame's service.
void startAsync(TextureBaseObject* self, std::unique_ptr<gpu3d::TextureUploadJob> job) {
  // Callers have checked that the resource exists. The failure state chosen below is only stored
  // with the job; pixelUploadError turns it into an error id once the frame's service collects the
  // result.
  gpu3d::DeviceTextureBase* t = self->resource.get();
  gpu3d::Device3D* device = t->device();
  const bool rectangle = self->kind() == TextureBaseObject::Kind::Rectangle;
  // A refused device upload: a format mismatch where compressed textures take pixels, else a failed upload.
  const gpu3d::AsyncUploadState failure = !rectangle && device && device->behaviour.compressedUpload
                                              ? gpu3d::AsyncUploadState::FormatMismatch
                                              : gpu3d::AsyncUploadState::UploadFailed;
  // The upload keeps a pointer to the device texture while it runs. That is why dispose, the
  // destructor and uploadable all stop uploads before they touch the resource.
  self->uploads.start(t, std::move(job), device ? device->uploadContext() : nullptr,
                      rectangle ? "RectangleTexture async load" : "Texture3D async upload", failure);
  // Being on this list is what gets completeAsync called. A texture whose context is gone is not
  // listed.
  if (Context3DObject* owner = self->context()) owner->addPendingTexture(self);
}

void uploadBitmapAsync(TextureBaseObject* self, BitmapDataObject* source) {
  auto job = std::make_unique<gpu3d::TextureUploadJob>();
  job->kind = gpu3d::TextureUploadJob::Kind::Bitmap;
  // A private copy of the pixels; a bitmap without pixels is heard of as error 2015 at the next frame.
  bitmap::BitmapDataCore* core = source->core();
  if (core && core->hasPixels() && core->ensureOwnPixels()) {
    const auto* pixels = reinterpret_cast<const uint8_t*>(core->readRow(0));
    job->stride = core->stridePixels() * 4;
    job->width = core->width(), job->height = core->height();
    // The whole stored rows are copied, padding included, so the job's stride stays valid. Script
    // may change or dispose the bitmap as soon as the call returns.
    job->data.assign(pixels, pixels + size_t(job->stride) * size_t(job->height));
  }
  // The job is started even when it holds no pixels, so the failure reaches script as an event
  // rather than as an exception from this call.
  startAsync(self, std::move(job));
}

// Level 0 must follow the offset whole.
void checkLevelZeroBytes(TextureBaseObject* self, ByteArrayObject* data, uint32_t offset, MethodEnv* env) {
  // Makes the same bounds test as uploadBytes, but always against the texture's full size. It
  // copies nothing, so callers can use it to settle which error is thrown first.
  const ByteArrayCore& bytes = data->core();
  const gpu3d::DeviceTextureBase* t = self->resource.get();
  const uint32_t bpp = pixelBytes(t->format());
  if (offset >= bytes.length() || uint64_t(bytes.length() - offset) < uint64_t(bpp) * t->width() * t->height())
    fail(env, BuiltinClass::RangeError, kBadInputSize);
}

void uploadBytesAsync(TextureBaseObject* self, ByteArrayObject* data, uint32_t offset, MethodEnv* env) {
  // Must come before the copy below, which reads stride times height bytes from the offset and has
  // no test of its own.
  checkLevelZeroBytes(self, data, offset, env);
  const ByteArrayCore& bytes = data->core();
  const gpu3d::DeviceTextureBase* t = self->resource.get();
  const int format = t->format();
  const uint32_t bpp = pixelBytes(format);
  // Level 0's bytes only: what follows them is never read.
  auto job = std::make_unique<gpu3d::TextureUploadJob>();
  job->kind = gpu3d::TextureUploadJob::Kind::Bytes;
  job->stride = int32_t(t->width() * bpp);
  job->width = int32_t(t->width()), job->height = int32_t(t->height());
  job->sourceFormat = gpu3d::compressedTextureFormat(format) ? 1 : format;
  const uint8_t* from = bytes.bytes() + offset;
  // The job owns its bytes from here on, so script can rewrite or shrink the byte array while the
  // worker reads them.
  job->data.assign(from, from + size_t(job->stride) * size_t(job->height));
  startAsync(self, std::move(job));
}

// Serves both Texture and CubeTexture. The synchronous way throws its errors; the asynchronous way
// throws only for the argument, the device and the header, and reports decode and upload results
// as events from completeAsync.
void uploadCompressed(TextureBaseObject* self, ByteArrayObject* data, uint32_t offset, bool async, MethodEnv* env) {
  // 1. Something to upload into, on a live device.
  if (!data) fail(env, BuiltinClass::TypeError, kNullArgument, "data");
  if (!self->resource) return;
  // This comes before the header is checked, so a call with a bad container still cancels the
  // upload that was waiting.
  self->stopAsync();
  if (!self->resource->device()) fail(env, BuiltinClass::Error, kDisposed);
  // 2. The container's header.
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  const int32_t api = vm ? vm->apiVersion() : 0;
  const ByteArrayCore& bytes = data->core();
  // Everything below relies on this check: check.bytes is the size that is allocated and copied in
  // the asynchronous case.
  const gpu3d::ZtfContainerCheck check = gpu3d::checkZtfContainer(bytes.bytes(), bytes.length(), offset, api);
  if (!check.ok()) {
    fail(env, check.errorClass == gpu3d::ZtfErrorClass::RangeError ? BuiltinClass::RangeError
                                                                     : BuiltinClass::ArgumentError,
         check.errorId);
  }
  // A container without the extended header leaves the version of an earlier upload in place.
  if (check.extended) self->containerVersion = check.version;
  const gpu3d::TextureShape shape =
      self->kind() == TextureBaseObject::Kind::Cube ? gpu3d::TextureShape::Cube : gpu3d::TextureShape::Plain;
  Player* player = PlayerVmCore::playerOf(env);
  if (async) {
    // 3. A copy of the container, decoded now; the device takes it at the next frame.
    self->pendingBytes.reset(new uint8_t[check.bytes]);
    std::memcpy(self->pendingBytes.get(), bytes.bytes() + offset, check.bytes);
    // The upload reads from pendingBytes through a plain pointer, so the two must live and die
    // together. stopAsync frees the upload first, and finishDecodeWorker gives up both at once.
    self->pending = std::make_unique<gpu3d::CompressedTextureUpload>(self->pendingBytes.get(), check.bytes,
                                                                     factsOf(self, api));
    // If no thread can be started, the decode runs right here. The result still waits for the
    // frame's service, so script gets its event at the same point either way.
    if (!self->startDecodeWorker()) self->pending->load(false, nullptr);
    if (Context3DObject* owner = self->context()) owner->addPendingTexture(self);
    return;
  }
  // 4. Decoded in place and uploaded at once.
  gpu3d::CompressedTextureUpload upload(bytes.bytes() + offset, bytes.length() - offset, factsOf(self, api));
  // No copy is made: the decode ends before this call returns, so the byte array can't change
  // under it. With the sink passed in, load also sends the levels to the device.
  DeviceTextureSink sink(self, self->resource.get(), player);
  const gpu3d::ZtfUploadState state = upload.load(true, &sink);
  // Zero means success. The shape is passed because the error id can depend on whether the texture
  // is a cube.
  if (const int32_t error = gpu3d::compressedUploadError(state, shape)) fail(env, BuiltinClass::ArgumentError, error);
}

}  // namespace

// ---- TextureBaseObject ----

ScriptObject* TextureBaseObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<TextureBaseObject>(cls->instanceTable(), cls->prototype());
}
ScriptObject* TextureObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<TextureObject>(cls->instanceTable(), cls->prototype());
}
ScriptObject* CubeTextureObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<CubeTextureObject>(cls->instanceTable(), cls->prototype());
}
ScriptObject* RectangleTextureObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<RectangleTextureObject>(cls->instanceTable(), cls->prototype());
}

// Relies on kind() of the complete object, so it suits dispose but not the destructor, which
// chooses by the resource's kind instead.
gpu3d::CaptureKind TextureBaseObject::disposeRecord() const {
  switch (kind()) {
    case Kind::Cube:
      return gpu3d::CaptureKind::CubeTextureDispose;
    case Kind::Rectangle:
      return gpu3d::CaptureKind::RectangleTextureDispose;
    default:
      return gpu3d::CaptureKind::TextureDispose;
  }
}

TextureBaseObject::~TextureBaseObject() {
  // Comes first because a worker may still be using the resource and the pending bytes that are
  // about to go.
  stopAsync();
  context_.clear();
  // NOTE: kind() is no longer the subclass's here; the resource tells the shape.
  if (!resource) return;
  // No MethodEnv or player is at hand during collection, so the session comes from the collector.
  // A texture that script disposed has no resource left and returned above, so its disposal isn't
  // recorded twice.
  if (gpu3d::Capture3DSink* sink = gpu3d::activeCaptureSink(currentCollectorTelemetrySession())) {
    const gpu3d::ResourceKind k = resource->kind();
    gpu3d::CaptureRecord3D r(k == gpu3d::ResourceKind::CubeTexture        ? gpu3d::CaptureKind::CubeTextureDispose
                             : k == gpu3d::ResourceKind::RectangleTexture ? gpu3d::CaptureKind::RectangleTextureDispose
                                                                          : gpu3d::CaptureKind::TextureDispose);
    // True marks a disposal by the collector; TextureBase_dispose sends false in the same field.
    r.id(this).b(true);
    sink->sendCapture(r);
  }
  resource.reset(nullptr);
}

bool TextureBaseObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  // The base class may need several calls with a rising cursor. Shading the context only at cursor
  // 0 does it once per trace, and it keeps the context alive as long as the texture.
  if (cursor == 0) gc->shadeObject(context_.get());
  return more;
}

Context3DObject* TextureBaseObject::context() const { return static_cast<Context3DObject*>(context_.get()); }

namespace {

// Thread id of the texture upload workers.
constexpr uint32_t kUploadWorkerId = 128;
// How long the player's thread waits for a decode before leaving it be.
constexpr uint32_t kDecodeWaitMs = 60000;

// Runs on the worker thread. Without a sink it only decodes and never reaches the device;
// completeAsync does the device's part later on the player's thread.
void decodeOffThread(void* upload) { static_cast<gpu3d::CompressedTextureUpload*>(upload)->load(false, nullptr); }

}  // namespace

// Returns false if there is nothing to decode, an earlier worker wouldn't end, or the thread
// didn't start. Ending the earlier worker first keeps it to one worker per texture.
bool TextureBaseObject::startDecodeWorker() {
  if (!pending || !finishDecodeWorker()) return false;
  worker_ = std::make_unique<TSafeThread>(kUploadWorkerId);
  // The thread gets a plain pointer to the pending upload, so that must not be freed or replaced
  // until finishDecodeWorker has returned.
  if (worker_->start(&decodeOffThread, pending.get(), ThreadPriorityMode::Normal, "Texture3D compressed upload",
                     nullptr))
    return true;
  // Dropping the thread that never started makes finishDecodeWorker see no worker and leave the
  // pending upload alone.
  worker_.reset();
  return false;
}

// True means that no worker is running and the pending upload can be read or freed. After false
// both pending and pendingBytes are null, so test the result before using them.
bool TextureBaseObject::finishDecodeWorker() {
  if (!worker_) return true;
  // Blocks the player's thread until the decode ends, for at most 60000 ms.
  if (!worker_->stop(kDecodeWaitMs)) {
    // The worker still uses the upload and its copy: they go with it, unfreed.
    (void)pending.release();
    (void)pendingBytes.release();
    (void)worker_.release();
    return false;
  }
  worker_.reset();
  return true;
}

// Drops any waiting upload without sending an event. The order matters: the worker ends before the
// upload it decodes is freed, and the upload goes before the bytes it points into.
void TextureBaseObject::stopAsync() {
  uploads.stop();
  finishDecodeWorker();
  pending.reset();
  pendingBytes.reset();
}

namespace {

// The event of a finished pixel upload's state.
int32_t pixelUploadError(gpu3d::AsyncUploadState state) {
  // Returns 0 for success, which completeAsync takes as the cue for "textureReady". States without
  // a case of their own, a refused device upload among them, become kUploadFailed.
  switch (state) {
    case gpu3d::AsyncUploadState::Finished:
      return 0;
    case gpu3d::AsyncUploadState::FormatMismatch:
      return kFormatMismatch;
    case gpu3d::AsyncUploadState::InvalidBitmap:
      return kInvalidBitmap;
    case gpu3d::AsyncUploadState::DecodeFailed:
      return 3677;
    default:
      return kUploadFailed;
  }
}

}  // namespace

// Finishes what the asynchronous uploads began, on the player's thread. One call takes one of
// three ways: pixel jobs, a texture disposed while waiting, or a compressed container. It sends at
// most one event itself, always as its last step, because listeners are script code that may use
// this texture again.
void TextureBaseObject::completeAsync(Player* player) {
  // Pixel jobs: the worker's end is awaited, its levels become the device's, each upload sends its record.
  if (uploads.active()) {
    // Only jobs that finished are recorded. Level and side are 0 because asynchronous pixel
    // uploads exist only for level 0 of plain and rectangle textures.
    for (const auto& job : uploads.collect())
      if (job->result == gpu3d::AsyncUploadState::Finished)
        sendUpload(this, job->data.data(), job->stride, job->sourceFormat, job->width, job->height, 0, 0, player);
    // The state is read after collect, which waits for the worker; before that it might not be
    // final.
    if (const int32_t error = pixelUploadError(uploads.state())) {
      dispatchErrorEventForId(core()->internLatin1Chars("error"), false, false, error);
    } else {
      dispatchSimpleEvent(core()->internLatin1Chars("textureReady"), false, false);
    }
    return;
  }
  // A texture disposed while its upload waited hears that the decode failed.
  if (!pending) {
    if (disposedWhilePending) {
      // Cleared before the event goes out, so the disposal is reported once even if the listener
      // leads back here.
      disposedWhilePending = false;
      dispatchErrorEventForId(core()->internLatin1Chars("error"), false, false, 3677);
    }
    return;
  }
  const gpu3d::TextureShape shape = kind() == Kind::Cube ? gpu3d::TextureShape::Cube : gpu3d::TextureShape::Plain;
  // The decode ran beside the frame; its end is awaited here.
  gpu3d::ZtfUploadState state = finishDecodeWorker() ? pending->state() : gpu3d::ZtfUploadState::DecodeFailed;
  // 1. The decoded container goes to the device on this thread.
  if (state == gpu3d::ZtfUploadState::Waiting) {
    // The device may have gone between the request and this frame. That is reported as a failed
    // decode, not thrown, since no script call is waiting for it.
    if (!resource || !resource->device()) {
      state = gpu3d::ZtfUploadState::DecodeFailed;
    } else {
      DeviceTextureSink sink(this, resource.get(), player);
      // Sends every level to the device through the sink, which also writes the capture records,
      // and returns the final state.
      state = pending->upload(&sink);
    }
  }
  // The outcome is already in a local, so the upload can be freed now. Doing this before the event
  // matters: a listener may start the next upload on this texture, and a later stopAsync would
  // cancel it.
  stopAsync();
  // 2. The outcome as an event.
  VmCore* vm = core();
  if (state == gpu3d::ZtfUploadState::Finished) {
    dispatchSimpleEvent(vm->internLatin1Chars("textureReady"), false, false);
  } else {
    dispatchErrorEventForId(vm->internLatin1Chars("error"), false, false, gpu3d::compressedUploadError(state, shape));
  }
}

// ---- classes ----

ClassClosure* TextureBaseClass::create(DispatchTable* t) { return allocate<TextureBaseClass>(t); }
// Handing over the create function makes each constructed instance the native type; the other
// three classes follow the same pattern.
TextureBaseClass::TextureBaseClass(DispatchTable* t) : ClassClosure(t, &TextureBaseObject::create) {
  createPrototypeObject();
}
ClassClosure* TextureClass::create(DispatchTable* t) { return allocate<TextureClass>(t); }
TextureClass::TextureClass(DispatchTable* t) : ClassClosure(t, &TextureObject::create) { createPrototypeObject(); }
ClassClosure* CubeTextureClass::create(DispatchTable* t) { return allocate<CubeTextureClass>(t); }
CubeTextureClass::CubeTextureClass(DispatchTable* t) : ClassClosure(t, &CubeTextureObject::create) {
  createPrototypeObject();
}
ClassClosure* RectangleTextureClass::create(DispatchTable* t) { return allocate<RectangleTextureClass>(t); }
RectangleTextureClass::RectangleTextureClass(DispatchTable* t) : ClassClosure(t, &RectangleTextureObject::create) {
  createPrototypeObject();
}

// Wraps a device texture in a script object of the given class and takes ownership of the
// resource. The class index must name one of the texture classes, as the result is cast without a
// check.
TextureBaseObject* makeTextureObject(Toplevel* toplevel, int32_t classIndex, gpu3d::DeviceTextureBase* resource,
                                     ScriptObject* context) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  ClassClosure* cls = top->apiClasses()->get(uint32_t(classIndex));
  ScriptValue argv[1] = {objectToValue(cls)};
  gMaking = true;
  // The destructor clears the flag when the function is left by an exception too; otherwise a
  // failed construction would leave script able to make textures.
  struct Reset {
    ~Reset() { gMaking = false; }
  } reset;
  auto* t = static_cast<TextureBaseObject*>(valueObject(cls->construct(0, argv)));
  // The resource and context are set only after construction, so the constructors run on a texture
  // that has neither.
  t->resource.reset(resource);
  t->setContext(context);
  return t;
}

}  // namespace qz::stage3d

namespace qz::abc_apilib {

using stage3d::CubeTextureObject;
using stage3d::RectangleTextureObject;
using stage3d::TextureBaseObject;
using stage3d::TextureObject;

using namespace as;

// public function TextureBase() { super(); }  (made only by Context3D's create methods)
void TextureBase_ctor(TextureBase self, MethodEnv* env) {
  AotBody cx(env);
  // The subclass constructors all come through here, so `new Texture()` from script fails as well,
  // and the message names TextureBase whichever class was asked for.
  if (!stage3d::gMaking) {
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::CannotInstantiateClass,
                                     {env->core()->internLatin1Chars("TextureBase")});
  }
  cx.constructSuper(self);
}
// public function Texture() { super(); }
void Texture_ctor(Texture self, MethodEnv* env) { TextureBase::constructSuper(env, self); }
// public function CubeTexture() { super(); }
void CubeTexture_ctor(CubeTexture self, MethodEnv* env) { TextureBase::constructSuper(env, self); }
// public function RectangleTexture() { super(); }
void RectangleTexture_ctor(RectangleTexture self, MethodEnv* env) { TextureBase::constructSuper(env, self); }

void TextureBase_dispose(TextureBaseObject* self, MethodEnv* env) {
  // A second dispose does nothing and sends no second record.
  if (!self->resource) return;
  // What a video texture plays stops with it; its stream hears the stop.
  if (auto* video = dynamic_cast<stage3d::VideoTextureObject*>(self)) video->stopPlaying(true);
  // Has to be read before stopAsync, which clears what it tests. completeAsync later turns the
  // flag into error 3677.
  if (self->pending || self->uploads.active()) self->disposedWhilePending = true;
  self->stopAsync();
  if (gpu3d::Capture3DSink* sink = stage3d::capture(PlayerVmCore::playerOf(env))) {
    gpu3d::CaptureRecord3D r(self->disposeRecord());
    r.id(self).b(false);
    sink->sendCapture(r);
  }
  // A null resource is what marks the texture as disposed for the upload natives. It goes last,
  // after the workers have stopped and the record is sent.
  self->resource.reset(nullptr);
}

void Texture_uploadFromBitmapData(TextureObject* self, BitmapDataObject* source_, uint32_t miplevel_, MethodEnv* env) {
  AotFrame frame(env);
  if (!stage3d::uploadable(self, source_, "source", env)) return;
  // Only valid after uploadable, since it reads the size from the resource.
  stage3d::checkMipLevel(self, miplevel_, env);
  stage3d::uploadBitmap(self, source_, 0, miplevel_, env);
}

void Texture_uploadFromByteArray(TextureObject* self, ByteArrayObject* data_, uint32_t byteArrayOffset_,
                                 uint32_t miplevel_, MethodEnv* env) {
  AotFrame frame(env);
  if (!stage3d::uploadable(self, data_, "data", env)) return;
  stage3d::checkMipLevel(self, miplevel_, env);
  const gpu3d::DeviceTextureBase* t = self->resource.get();
  // The byte count asked for is that of the chosen level, not of the whole texture. A plain
  // texture has one face, so the side is 0.
  stage3d::uploadBytes(self, data_, byteArrayOffset_, 0, miplevel_, t->levelWidth(int(miplevel_)),
                       t->levelHeight(int(miplevel_)), env);
}

void Texture_uploadCompressedTextureFromByteArray(TextureObject* self, ByteArrayObject* data_,
                                                  uint32_t byteArrayOffset_, bool async_, MethodEnv* env) {
  AotFrame frame(env);
  stage3d::uploadCompressed(self, data_, byteArrayOffset_, async_, env);
}

void Texture_uploadFromBitmapDataAsync(TextureObject* self, BitmapDataObject* source_, uint32_t miplevel_,
                                       MethodEnv* env) {
  AotFrame frame(env);
  // Tested before the argument and the resource, so a non-zero level throws even for null data or
  // a disposed texture.
  if (miplevel_ != 0) stage3d::fail(env, BuiltinClass::Error, stage3d::kAsyncMipLevel);
  if (!stage3d::uploadable(self, source_, "source", env)) return;
  stage3d::uploadBitmapAsync(self, source_);
}

void Texture_uploadFromByteArrayAsync(TextureObject* self, ByteArrayObject* data_, uint32_t byteArrayOffset_,
                                      uint32_t miplevel_, MethodEnv* env) {
  AotFrame frame(env);
  if (miplevel_ != 0) stage3d::fail(env, BuiltinClass::Error, stage3d::kAsyncMipLevel);
  if (!stage3d::uploadable(self, data_, "data", env)) return;
  stage3d::uploadBytesAsync(self, data_, byteArrayOffset_, env);
}

void CubeTexture_uploadFromBitmapData(CubeTextureObject* self, BitmapDataObject* source_, uint32_t side_,
                                      uint32_t miplevel_, MethodEnv* env) {
  AotFrame frame(env);
  if (!stage3d::uploadable(self, source_, "source", env)) return;
  stage3d::checkMipLevel(self, miplevel_, env);
  // The six faces are numbered 0 to 5. The level is checked first, so a call wrong in both reports
  // the level.
  if (side_ > 5) stage3d::fail(env, BuiltinClass::ArgumentError, stage3d::kCubeSide);
  stage3d::uploadBitmap(self, source_, side_, miplevel_, env);
}

void CubeTexture_uploadFromByteArray(CubeTextureObject* self, ByteArrayObject* data_, uint32_t byteArrayOffset_,
                                     uint32_t side_, uint32_t miplevel_, MethodEnv* env) {
  AotFrame frame(env);
  if (!stage3d::uploadable(self, data_, "data", env)) return;
  stage3d::checkMipLevel(self, miplevel_, env);
  if (side_ > 5) stage3d::fail(env, BuiltinClass::ArgumentError, stage3d::kCubeSide);
  // Faces are square, so one size serves for both dimensions: width 256 at level 3 gives 32.
  // Shifting a 32-bit value by 32 or more is undefined in C++, hence the guard.
  const uint32_t size = miplevel_ < 32 ? self->resource->width() >> miplevel_ : 0;
  stage3d::uploadBytes(self, data_, byteArrayOffset_, side_, miplevel_, size, size, env);
}

void CubeTexture_uploadCompressedTextureFromByteArray(CubeTextureObject* self, ByteArrayObject* data_,
                                                      uint32_t byteArrayOffset_, bool async_, MethodEnv* env) {
  AotFrame frame(env);
  stage3d::uploadCompressed(self, data_, byteArrayOffset_, async_, env);
}

void RectangleTexture_uploadFromBitmapData(RectangleTextureObject* self, BitmapDataObject* source_, MethodEnv* env) {
  AotFrame frame(env);
  if (!stage3d::uploadable(self, source_, "source", env)) return;
  // Rectangle textures have one face and no mip chain here, so both side and level are 0 and
  // checkMipLevel isn't needed.
  stage3d::uploadBitmap(self, source_, 0, 0, env);
}

void RectangleTexture_uploadFromByteArray(RectangleTextureObject* self, ByteArrayObject* data_,
                                          uint32_t byteArrayOffset_, MethodEnv* env) {
  AotFrame frame(env);
  if (!data_) stage3d::fail(env, BuiltinClass::TypeError, stage3d::kNullArgument, "data");
  if (!self->resource) return;
  const gpu3d::DeviceTextureBase* t = self->resource.get();
  const ByteArrayCore& bytes = data_->core();
  // Widened before multiplying, so the product of size and pixel bytes can't wrap in 32 bits and
  // let a short array through.
  const uint64_t need = uint64_t(stage3d::pixelBytes(t->format())) * t->width() * t->height();
  if (byteArrayOffset_ >= bytes.length() || bytes.length() - byteArrayOffset_ < need)
    stage3d::fail(env, BuiltinClass::RangeError, stage3d::kBadInputSize);
  // Comes after the size test, so too few bytes are reported as a RangeError even when the device
  // is already gone.
  if (!t->device()) stage3d::fail(env, BuiltinClass::Error, stage3d::kDisposed);
  stage3d::uploadBytes(self, data_, byteArrayOffset_, 0, 0, t->width(), t->height(), env);
}

void RectangleTexture_uploadFromBitmapDataAsync(RectangleTextureObject* self, BitmapDataObject* source_,
                                                MethodEnv* env) {
  AotFrame frame(env);
  if (!source_) stage3d::fail(env, BuiltinClass::TypeError, stage3d::kNullArgument, "source");
  if (!self->resource) return;
  // Thrown at once to the caller, whereas a bitmap without pixels is only heard of later as an
  // event.
  if (!self->resource->device()) stage3d::fail(env, BuiltinClass::Error, stage3d::kDisposed);
  stage3d::uploadBitmapAsync(self, source_);
}

void RectangleTexture_uploadFromByteArrayAsync(RectangleTextureObject* self, ByteArrayObject* data_,
                                               uint32_t byteArrayOffset_, MethodEnv* env) {
  AotFrame frame(env);
  if (!data_) stage3d::fail(env, BuiltinClass::TypeError, stage3d::kNullArgument, "data");
  if (!self->resource) return;
  // uploadBytesAsync repeats this test. It is made here too so that a size error wins over
  // kDisposed, as in the synchronous version.
  stage3d::checkLevelZeroBytes(self, data_, byteArrayOffset_, env);
  if (!self->resource->device()) stage3d::fail(env, BuiltinClass::Error, stage3d::kDisposed);
  stage3d::uploadBytesAsync(self, data_, byteArrayOffset_, env);
}

}  // namespace qz::abc_apilib
