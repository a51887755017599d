// The compiled bodies of pryle.display:ShaderJob (shader_job.as).
// start makes the checks of a job in order, the shader's program last; a
// job with a program runs on the player's shader job threads
// (render/shaders/ShaderJobs.h) and is completed on the player's thread:
// by its tick step, which then dispatches "complete", or at once by a
// waiting start, which does not.
#include <algorithm>
#include <cstring>
#include <memory>

#include "apilib/Shader.h"
#include "apilib/ShaderData.h"
#include "apilib/ShaderJob.h"
#include "display/api/PlayerShaderJobs.h"
#include "display/events/EventMethods.h"
#include "memory/base/PlayerAsync.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlatformServices.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapErrors.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/bitmap/api/BitmapScriptValues.h"
#include "render/shaders/ShaderInterpreter.h"
#include "render/shaders/ShaderJobs.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

constexpr int32_t kMaxSide = 8192;

// Error.throwError(Class, id[, arg]) with the player's text of the numbered error.
[[noreturn]] void raise(MethodEnv* env, ErrorId id, const char* arg = nullptr) {
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  if (arg) top->throwPlayerError(id, {env->core()->internLatin1Chars(arg)});
  top->throwPlayerError(id);
}

[[noreturn]] void outOfMemory(MethodEnv* env) {
  bitmapscript::raise(env, bitmap::makeBitmapError(bitmap::BitmapErrorId::OutOfMemory));
}

DoubleVectorObject* numbersOf(ScriptValue v) {
  return isObjectValue(v) && !isNullValue(v) ? dynamic_cast<DoubleVectorObject*>(valueObject(v)) : nullptr;
}

bool isTarget(ScriptValue v) { return BitmapDataObject::ofValue(v) || ByteArrayObject::ofValue(v) || numbersOf(v); }

// One started job of a script ShaderJob. The job object and its target are
// held by a root of the player's collector and by a counted reference each
// until the job is completed or dropped, so a job whose script let go of it
// still delivers. It ends on the player's thread: a worker drops its share
// under the manager's lock before the job can leave the queue.
class ScriptShaderJob final : public shaders::ShaderJobWork {
 public:
  ScriptShaderJob(std::shared_ptr<const shaders::ShaderProgram> program, int32_t width, int32_t height,
                  int32_t rowBytes, uint32_t kindAndChannels, int32_t channels, GC* gc,
                  events::EventDispatcherObject* job, ScriptValue target)
      : ShaderJobWork(std::move(program), width, height, rowBytes, kindAndChannels), channels_(channels) {
    values_[0] = objectToValue(job);
    values_[1] = target;
    root_ = std::make_unique<CollectorRoot>(gc, values_, sizeof values_);
    // A root alone gives no count: an object of none is freed at a reap.
    for (ScriptValue& v : values_) {
      if (!isCountedValue(v)) continue;
      uintptr_t word = static_cast<uintptr_t>(v & ~kTagMask);
      retainCountedRef(&word);
    }
  }
  ~ScriptShaderJob() override {
    for (ScriptValue& v : values_) {
      if (!isCountedValue(v)) continue;
      uintptr_t word = static_cast<uintptr_t>(v & ~kTagMask);
      releaseCountedRef(&word);
    }
  }
  events::EventDispatcherObject* job() const {
    return static_cast<events::EventDispatcherObject*>(valueObject(values_[0]));
  }

  void complete(bool fromFrame) override {
    events::EventDispatcherObject* self = job();
    const ScriptValue target = values_[1];
    ScriptObject* bitmapData = nullptr;
    ScriptObject* byteArray = nullptr;
    ScriptObject* vector = nullptr;
    if (BitmapDataObject* b = BitmapDataObject::ofValue(target)) {
      bitmapData = b;
      intoBitmap(b);
    } else if (ByteArrayObject* bytes = ByteArrayObject::ofValue(target)) {
      byteArray = bytes;
      intoBytes(bytes);
    } else if (DoubleVectorObject* numbers = numbersOf(target)) {
      vector = numbers;
      intoNumbers(numbers);
    }
    as::ShaderJob(self)._progress(progress());
    if (fromFrame)
      self->dispatchShaderEvent(self->core()->internLatin1Chars("complete"), false, false, bitmapData, byteArray,
                                vector);
  }

 private:
  // Rows of premultiplied pixels, as a locked bitmap takes them; a bitmap
  // disposed or remade at another size since the start takes nothing.
  void intoBitmap(BitmapDataObject* b) {
    bitmap::BitmapDataCore* core = b->core();
    if (!core || !core->hasPixels() || core->width() != width() || core->height() != height()) return;
    const bool wasLocked = core->updatesLocked();
    core->lockUpdates();
    const bool opaque = core->format() == bitmap::kFormatOpaque;
    for (int32_t y = 0; y < height(); y++) {
      uint32_t* d = core->row(y);
      std::memcpy(d, row(y), size_t(width()) * 4);
      if (opaque)
        for (int32_t x = 0; x < width(); x++) d[x] |= 0xFF000000u;
    }
    core->markDirty(SRECT{0, width(), 0, height()});
    if (!wasLocked) core->unlockUpdates(nullptr);
  }

  // Each row's floats, raw for a little-endian array, else byte-swapped.
  void intoBytes(ByteArrayObject* bytes) {
    const uint32_t rowLength = uint32_t(channels_) * uint32_t(width()) * 4;
    ByteArrayCore& c = bytes->core();
    c.setLength(rowLength * uint32_t(height()));
    c.setPosition(0);
    uint8_t* d = c.contents();
    if (!d) return;
    const bool little = bytes->dataIO() && bytes->dataIO()->isLittleEndian();
    for (int32_t y = 0; y < height(); y++, d += rowLength) {
      if (little) {
        std::memcpy(d, row(y), rowLength);
        continue;
      }
      const uint8_t* s = row(y);
      for (uint32_t i = 0; i < rowLength; i += 4) d[i] = s[i + 3], d[i + 1] = s[i + 2], d[i + 2] = s[i + 1], d[i + 3] = s[i];
    }
  }

  void intoNumbers(DoubleVectorObject* numbers) {
    const uint32_t rowCount = uint32_t(channels_) * uint32_t(width());
    numbers->setLengthRaw(rowCount * uint32_t(height()));
    uint32_t at = 0;
    for (int32_t y = 0; y < height(); y++) {
      const uint8_t* s = row(y);
      for (uint32_t i = 0; i < rowCount; i++) {
        float f;
        std::memcpy(&f, s + size_t(i) * 4, 4);
        numbers->put(at++, double(f));
      }
    }
  }

  int32_t channels_;
  ScriptValue values_[2];
  std::unique_ptr<CollectorRoot> root_;
};

// A player's shader jobs: the manager with its threads, made on the first
// start, the tick step that completes finished jobs, and the end of the
// threads when the player shuts down (its asynchronous objects are
// cancelled then, on its thread, before its collector goes).
class PlayerShaderJobs final : public PlayerTickService, public PlayerAsyncObject {
 public:
  explicit PlayerShaderJobs(Player* player)
      : PlayerAsyncObject(player),
        manager_(std::make_unique<shaders::ShaderJobManager>(std::min(cpuCount(), shaders::ShaderJobManager::kMaxWorkers))) {}

  static PlayerShaderJobs* of(Player& player) {
    return dynamic_cast<PlayerShaderJobs*>(player.tickService(TickService::ShaderJobs));
  }
  static PlayerShaderJobs* ensure(Player& player) {
    if (PlayerShaderJobs* jobs = of(player)) return jobs;
    if (player.isClosing()) return nullptr;
    auto* jobs = new PlayerShaderJobs(&player);  // the asynchronous-object registry owns it
    player.setTickService(TickService::ShaderJobs, jobs);
    return jobs;
  }

  shaders::ShaderJobManager* manager() const { return manager_.get(); }
  void serviceTick(Player&) override {
    if (manager_) manager_->completeFinished();
  }

 protected:
  void onCancel() override { manager_.reset(); }

 private:
  std::unique_ptr<shaders::ShaderJobManager> manager_;
};

Player* jobPlayerOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel())->playerCore()->player(); }

// The running job of a script ShaderJob, or null.
ScriptShaderJob* runningJob(MethodEnv* env, ScriptObject* self) {
  Player* player = jobPlayerOf(env);
  PlayerShaderJobs* jobs = player ? PlayerShaderJobs::of(*player) : nullptr;
  if (!jobs || !jobs->manager()) return nullptr;
  ScriptShaderJob* found = nullptr;
  jobs->manager()->forEachQueued([&](shaders::ShaderJobWork& w) {
    auto* j = static_cast<ScriptShaderJob*>(&w);
    if (j->job() == self) found = j;
  });
  return found;
}

}  // namespace

using namespace as;

// public function ShaderJob(shader:Shader = null, target:Object = null, width:int = 0, height:int = 0) {
//   super();
//   if (shader) this.shader = shader;
//   if (target) this.target = target;
//   this.width = width;
//   this.height = height;
// }
void ShaderJob_ctor(ShaderJob self, Shader shader_, ScriptValue target_, int32_t width_, int32_t height_,
                    MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  if (shader_) self.shader(shader_);
  if (valueToBoolean(target_)) self.target(target_);
  self.width(width_);
  self.height(height_);
}

// public function start(waitForCompletion:Boolean = false):void: the checks in
// order (running, shader, byte code, target, its kind, the program), then the
// job on the player's shader threads.
void ShaderJob_start(ShaderJob self, bool waitForCompletion_, MethodEnv* env) {
  AotBody cx(env);
  if (self._started()) raise(env, ErrorId::ShaderJobAlreadyRunning);
  Shader shader = self.shader();
  if (!shader) raise(env, ErrorId::NullParameter, "shader");
  ShaderData data = shader._data();
  if (!data) raise(env, ErrorId::ShaderWithoutByteCode);
  ScriptValue target = self.target();
  if (!isObjectValue(target) || isNullValue(target)) raise(env, ErrorId::NullParameter, "target");
  if (!isTarget(target)) raise(env, ErrorId::InvalidParameter);
  std::shared_ptr<const shaders::ShaderProgram> program = shaders::programOfShaderData(data);
  if (!program) raise(env, ErrorId::ShaderWithoutByteCode);

  int32_t width = self.width(), height = self.height();
  int64_t rowBytes = 0;
  int32_t channels = 4;
  uint32_t kind = shaders::kImage8;
  if (BitmapDataObject* b = BitmapDataObject::ofValue(target)) {
    // The bitmap's own pixels and size; the job's size is not used.
    bitmap::BitmapDataCore* core = b->core();
    if (!core || !core->hasPixels() || !core->ensureOwnPixels() || !core->surface() || core->stridePixels() <= 0)
      raise(env, ErrorId::InvalidParameter);
    width = core->width();
    height = core->height();
    rowBytes = int64_t(core->stridePixels()) * 4;
  } else {
    if (width <= 0 || height <= 0) raise(env, ErrorId::InvalidParameter);
    channels = program->outputChannels();
    kind = shaders::kImageFloat | uint32_t(channels) << 4;
    rowBytes = (int64_t(channels) * width * 4 + 15) & ~int64_t(15);
  }
  if (width >= kMaxSide || height >= kMaxSide || rowBytes <= 0) outOfMemory(env);
  Player* player = jobPlayerOf(env);
  PlayerShaderJobs* jobs = player ? PlayerShaderJobs::ensure(*player) : nullptr;
  if (!jobs || !jobs->manager()) raise(env, ErrorId::InvalidParameter);
  auto job = std::make_shared<ScriptShaderJob>(std::move(program), width, height, int32_t(rowBytes), kind, channels,
                                               env->core()->gc(), self, target);
  if (!job->allocate()) outOfMemory(env);
  self._started(true);
  if (self._cancelled()) job->cancel();
  shaders::ShaderJobManager* manager = jobs->manager();
  manager->start(job);
  if (waitForCompletion_) manager->finish(job.get());
}

// public function cancel():void { _cancelled = true; and the running job stops }
void ShaderJob_cancel(ShaderJob self, MethodEnv* env) {
  AotBody cx(env);
  self._cancelled(true);
  if (ScriptShaderJob* job = runningJob(env, self)) job->cancel();
}

// public function get progress():Number: rows done over rows in total, the
// running job's count, else the count the job ended with (0 before a start).
double ShaderJob_get_progress(ShaderJob self, MethodEnv* env) {
  AotBody cx(env);
  if (ScriptShaderJob* job = runningJob(env, self)) return job->progress();
  return self._progress();
}

}  // namespace qz::abc_apilib

namespace qz {

shaders::ShaderJobManager* playerShaderJobs(Player& player) {
  abc_apilib::PlayerShaderJobs* jobs = abc_apilib::PlayerShaderJobs::of(player);
  return jobs ? jobs->manager() : nullptr;
}

}  // namespace qz
