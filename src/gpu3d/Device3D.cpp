#include "gpu3d/Device3D.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace qz::gpu3d {

namespace {

const TextureFormatInfo kTextureFormats[16] = {
    {nullptr, 0, 0, false, 0, 1, 0},
    {"bgra", 4, 0, true, 0, 1, 1},
    {"rgbaHalfFloat", 8, 3, true, 0, 1, 2},
    {"rgFloat", 8, 2, true, 5, 1, 3},
    {"rgbaFloat", 16, 2, true, 0, 1, 4},
    {"rFloat", 4, 2, true, 4, 1, 5},
    {"compressed", 8, 0, false, 1, 4, 6},
    {"rgHalfFloat", 4, 2, true, 5, 1, 7},
    {"compressedAlpha", 16, 0, false, 2, 4, 8},
    {"bgrPacked565", 2, 0, true, 0, 1, 9},
    {"bgraPacked4444", 2, 0, true, 0, 1, 10},
    {"bgraSRGB", 4, 2, false, 0, 1, 1},
    {"compressedSRGB", 8, 2, false, 1, 4, 6},
    {"compressedAlphaSRGB", 16, 2, false, 2, 4, 8},
    {"compressedYCoCgAlpha", 16, 2, false, 6, 4, 14},
    {"compressedYCoCgAlphaSRGB", 16, 2, false, 6, 4, 14},
};

struct KindLimit {
  uint32_t count;
  uint64_t memory;
};
// Indexed by resource kind; kinds 0 and 3 have none.
constexpr KindLimit kKindLimits[kResourceKinds] = {
    {0, 0}, {4096, 536870912}, {4096, 268435456}, {0, 0}, {4096, 16777216},
    {4096, 134217728}, {4096, 268435456}, {4096, 536870912}, {4, 4},
};

uint64_t defaultHostCeiling() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return uint64_t(1) << 30;
  return uint64_t(pages) * uint64_t(size) / 2;
}

int compressedSlot(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Texture: return 0;
    case ResourceKind::CubeTexture: return 1;
    case ResourceKind::RectangleTexture: return 2;
    default: return -1;
  }
}

// Sampler-state fields (the sampler operand's layout).
uint8_t samplerRegisterType(uint64_t s) { return uint8_t(s >> 32); }
uint8_t samplerLodBias(uint64_t s) { return uint8_t(s >> 16); }
uint8_t samplerReadMode(uint64_t s) { return uint8_t((s >> 40) & 0xF); }
uint8_t samplerDimension(uint64_t s) { return uint8_t((s >> 44) & 0xF); }
uint8_t samplerSpecial(uint64_t s) { return uint8_t((s >> 48) & 0xF); }
uint8_t samplerWrap(uint64_t s) { return uint8_t((s >> 52) & 0xF); }
uint8_t samplerMip(uint64_t s) { return uint8_t((s >> 56) & 0xF); }
uint8_t samplerFilter(uint64_t s) { return uint8_t((s >> 60) & 0xF); }
bool samplerDeclared(uint64_t s) { return samplerRegisterType(s) == kZeklSampler; }
bool samplerNeedsBaseOnly(uint64_t s) { return samplerMip(s) == 0 && samplerLodBias(s) == 0 && samplerDimension(s) != 1; }

}  // namespace

const TextureFormatInfo* textureFormatInfo(int format) {
  return format >= 1 && format <= 15 ? &kTextureFormats[format] : nullptr;
}

bool compressedTextureFormat(int format) { return format == 6 || format == 8 || format == 12 || format == 13; }

int mipLevelCount(uint32_t width, uint32_t height) {
  uint32_t v = width | height;
  int n = 0;
  while (v) ++n, v >>= 1;
  return n;
}

uint64_t textureMemoryEstimate(uint32_t width, uint32_t height, int format, int faces, bool noMips) {
  const TextureFormatInfo* f = textureFormatInfo(format);
  if (!f) return 0;
  const uint64_t b = f->block;
  uint64_t bytes = ((uint64_t(width) + b - 1) / b) * ((uint64_t(height) + b - 1) / b) * f->bytes;
  if (!noMips) bytes += bytes / 2;
  return bytes * uint64_t(faces);
}

bool compressedContainerAccepted(int textureFormat, int containerFormat) {
  switch (textureFormat) {
    case 1:
    case 11: return containerFormat == 0 || containerFormat == 1;
    case 6:
    case 12: return containerFormat == 2 || containerFormat == 3 || containerFormat == 12;
    case 8:
    case 13: return containerFormat == 4 || containerFormat == 5 || containerFormat == 13;
    default: return false;
  }
}

// --- Upload ranges

void UploadRanges::initialise(uint32_t count) {
  total_ = count;
  missing_.clear();
  if (count) missing_.push_back({0, count});
}

bool UploadRanges::record(uint32_t start, uint32_t count) {
  if (start > total_ || count > total_ - start) return false;
  const uint32_t end = start + count;
  std::vector<Range> next;
  next.reserve(missing_.size() + 1);
  for (const Range& r : missing_) {
    if (r.to <= start || r.from >= end) {
      next.push_back(r);
      continue;
    }
    if (r.from < start) next.push_back({r.from, start});
    if (r.to > end) next.push_back({end, r.to});
  }
  missing_.swap(next);
  return true;
}

// --- Resources

Resource3D::Resource3D(Device3D* device) : device_(device) {
  if (device_) {
    device_->live_.push_back(this);
    id_ = device_->nextResourceId();
  }
}

Resource3D::~Resource3D() {
  if (device_) {
    if (reservedAny_) device_->releaseResource(reservedKind_, reserved_, reservedCompressed_);
    device_->forget(this);
  }
}

void Resource3D::renewId() {
  if (device_) id_ = device_->nextResourceId();
}

void Resource3D::release() {
  if (--references_ != 0) return;
  // The submission worker's mirror of the queued state may still name it: those records execute first.
  if (device_) device_->finishPendingCommands();
  delete this;
}

void Resource3D::deviceGone() { device_ = nullptr; }

bool Resource3D::reserveEstimate() {
  if (!device_) return false;
  if (reservedAny_) return true;
  const ResourceKind kind = this->kind();
  const uint64_t bytes = memoryEstimate();
  bool compressed = false;
  if (auto* t = dynamic_cast<DeviceTextureBase*>(this)) compressed = compressedTextureFormat(t->format());
  if (!device_->reserveResource(kind, bytes, compressed)) return false;
  reserved_ = bytes;
  reservedKind_ = kind;
  reservedCompressed_ = compressed;
  reservedAny_ = true;
  return true;
}

DeviceTextureBase::DeviceTextureBase(Device3D* device, uint32_t width, uint32_t height, int format, int faces,
                                     int streamingLevels, bool mips)
    : Resource3D(device),
      format_(format),
      width_(width),
      height_(height),
      faces_(faces),
      mips_(mips),
      levels_(mips ? mipLevelCount(width, height) : (width && height ? 1 : 0)),
      streamingLevels_(streamingLevels) {
  const uint32_t all = levels_ >= 32 ? ~0u : (1u << levels_) - 1;
  for (int f = 0; f < faces_; ++f) missing_[f] = all;
}

uint32_t DeviceTextureBase::missingMask() const {
  uint32_t m = 0;
  for (int f = 0; f < faces_; ++f) m |= missing_[f];
  return m;
}

bool DeviceTextureBase::completeFor(bool baseLevelOnly) const {
  const uint32_t m = missingMask();
  if (levels_ == 0) return false;
  if (baseLevelOnly) return (m & 1) == 0;
  // A streaming texture may still lack its largest levels: it samples from its streaming level on.
  return streamingLevels_ <= 0 || streamingLevels_ >= 32 ? m == 0 : (m >> streamingLevels_) == 0;
}

void DeviceTextureBase::markLevel(int face, int level) {
  if (face >= 0 && face < faces_ && level >= 0 && level < 32) missing_[face] &= ~(1u << level);
}

void DeviceTextureBase::markFaceComplete(int face) {
  if (face >= 0 && face < faces_) missing_[face] = 0;
}

void DeviceTextureBase::setHardwareEncoding(uint8_t encoding) {
  hardwareEncoding_ = encoding;
  if (encoding == 0 && compressedTextureFormat(format_)) format_ = kTextureFormats[format_].base != format_ ? 11 : 1;
}

bool DeviceTextureBase::canRenderTo() const { return false; }

bool DeviceTexture::canRenderTo() const {
  const TextureFormatInfo* f = textureFormatInfo(format_);
  return f && f->renderable && device() && int64_t(width_) <= device()->maxTextureSize() &&
         int64_t(height_) <= device()->maxTextureSize();
}

bool DeviceCubeTexture::canRenderTo() const {
  const TextureFormatInfo* f = textureFormatInfo(format_);
  return f && f->renderable && width_ <= 1024;
}

bool DeviceRectangleTexture::canRenderTo() const {
  const TextureFormatInfo* f = textureFormatInfo(format_);
  if (!f || !f->renderable || !device() || format_ == 6 || format_ == 8) return false;
  const int64_t limit = std::max<int64_t>(device()->maxTextureSize(), device()->maxBackBufferDimension());
  return int64_t(width_) <= limit && int64_t(height_) <= limit;
}

bool DeviceTextureBase::upload(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                               uint32_t width, uint32_t height, bool bottomUp) {
  if (!valid() || !pixels || face < 0 || face >= faces_ || level < 0 || level >= levels_) return false;
  if (compressedTextureFormat(format_) && sourceFormat != 1) return false;
  device()->finishPendingCommands();
  if (!storeLevel(face, level, pixels, stride, sourceFormat, width, height, bottomUp)) return false;
  markLevel(face, level);
  hasContent_ = true;
  renewId();
  return true;
}

bool DeviceVideoTexture::setFrame(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height) {
  if (!device() || !pixels || width == 0 || height == 0 || stride < int32_t(width * 4)) return false;
  if (width > uint32_t(device()->maxTextureSize()) || height > uint32_t(device()->maxTextureSize())) return false;
  if (width != width_ || height != height_) {
    device()->finishPendingCommands();
    width_ = width;
    height_ = height;
    levels_ = 1;
    missing_[0] = 1;
    if (!resizeStorage()) return false;
  }
  if (!upload(0, 0, pixels, stride, 1, width, height, false)) return false;
  frames_++;
  return true;
}

bool DeviceTextureBase::uploadCompressed(int face, int level, const uint8_t* data, size_t size) {
  if (!valid() || !data || face < 0 || face >= faces_ || level < 0 || level >= levels_) return false;
  device()->finishPendingCommands();
  if (!storeCompressed(face, level, data, size)) return false;
  markLevel(face, level);
  hasContent_ = true;
  renewId();
  return true;
}

bool DeviceTextureBase::storeFromWorker(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                        uint32_t width, uint32_t height) {
  if (!valid() || !pixels || face < 0 || face >= faces_ || level < 0 || level >= levels_) return false;
  if (compressedTextureFormat(format_) && sourceFormat != 1) return false;
  return storeLevelOnWorker(face, level, pixels, stride, sourceFormat, width, height);
}

void DeviceTextureBase::completeWorkerUpload(int face, int level) {
  // The platform forgets what it cached of the storage, which queued records may be reading on the submission
  // worker: they finish first.
  device()->finishPendingCommands();
  storageChangedOnWorker();
  markLevel(face, level);
  hasContent_ = true;
  renewId();
}

DeviceIndexBuffer::DeviceIndexBuffer(Device3D* device, uint32_t count, bool dynamic)
    : Resource3D(device), count_(count), dynamic_(dynamic) {
  ranges_.initialise(count);
}

bool DeviceIndexBuffer::scanAndStore(const uint16_t* indices, uint32_t first, uint32_t count) {
  if (!valid() || first > count_ || count > count_ - first || (count && !indices)) return false;
  // Queued draws read the storage until they have executed.
  device()->finishPendingCommands();
  if (!storeIndices(indices, first, count)) return false;
  if (first == 0 && count == count_) smallest_ = 0xFFFF, largest_ = 0;
  for (uint32_t i = 0; i < count; ++i) {
    smallest_ = std::min(smallest_, indices[i]);
    largest_ = std::max(largest_, indices[i]);
  }
  ranges_.record(first, count);
  renewId();
  return true;
}

bool DeviceIndexBuffer::uploadIndices(const uint16_t* indices, uint32_t first, uint32_t count) {
  return scanAndStore(indices, first, count);
}

bool DeviceIndexBuffer::uploadIndices(const uint32_t* indices, uint32_t first, uint32_t count) {
  if (first > count_ || count > count_ - first || (count && !indices)) return false;
  std::vector<uint16_t> cut(count);
  for (uint32_t i = 0; i < count; ++i) cut[i] = uint16_t(indices[i]);
  return scanAndStore(cut.data(), first, count);
}

DeviceVertexBuffer::DeviceVertexBuffer(Device3D* device, uint32_t vertices, uint32_t data32, bool dynamic,
                                       uint32_t instances)
    : Resource3D(device), vertices_(vertices), data32_(data32), dynamic_(dynamic), instancesPerElement_(instances) {
  ranges_.initialise(vertices);
}

bool DeviceVertexBuffer::uploadBytes(const uint8_t* data, uint32_t first, int32_t count) {
  // A negative count would wrap into a huge unsigned range.
  if (!valid() || count < 0 || first > vertices_ || uint32_t(count) > vertices_ - first || (count && !data))
    return false;
  device()->finishPendingCommands();
  if (!storeVertices(data, first, uint32_t(count))) return false;
  ranges_.record(first, uint32_t(count));
  renewId();
  return true;
}

bool DeviceVertexBuffer::uploadVector(const double* values, uint32_t first, int32_t count) {
  if (!valid() || count < 0 || first > vertices_ || uint32_t(count) > vertices_ - first || (count && !values))
    return false;
  std::vector<float> floats(size_t(count) * data32_);
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = float(values[i]);
  return uploadBytes(reinterpret_cast<const uint8_t*>(floats.data()), first, count);
}

bool DeviceProgram::upload(const uint8_t* vertex, size_t vertexLength, const uint8_t* fragment,
                           size_t fragmentLength, Device3DErrors* errors) {
  if (!device()) return false;
  device()->finishPendingCommands();
  uploaded_ = false;
  discardPlatform();
  renewId();
  ZeklValidationError record;
  record.owner = errors;
  record.deferred = true;
  bool ok = true;
  if (validatesUploads()) {
    const int level = zeklValidationLevel(device()->profile());
    ok = checkZeklProgramPair(pair_, fragment, fragmentLength, vertex, vertexLength, level, record) &&
         uploadPlatform(vertex, vertexLength, fragment, fragmentLength, record);
  }
  uploaded_ = ok;
  declaredSamplers_ = 0;
  for (int i = 0; i < 16; ++i)
    if (samplerDeclared(pair_.fragment.fragmentSamplers[i])) declaredSamplers_ |= 1u << i;
  for (int i = 0; i < 4; ++i)
    if (samplerDeclared(pair_.vertex.vertexSamplers[i])) declaredSamplers_ |= 1u << (16 + i);
  if (ok && device()->state().program.get() == this) device()->refreshSamplerStates();
  if (!ok) raiseZeklError(record);
  return ok;
}

// --- The device

struct Device3D::UploadWorkers {
  std::mutex lock;
  std::condition_variable ended;
  int32_t running = 0;
};

namespace {

// Devices without GL storage need no context to upload from a worker.
class NoGlUploadContext final : public UploadContext3D {
 public:
  bool prepare() override { return true; }
  bool makeCurrent() override { return true; }
  void release() override {}
};

}  // namespace

UploadContext3D* Device3D::uploadContext() {
  static NoGlUploadContext none;
  return &none;
}

void Device3D::uploadWorkerStarted() {
  std::lock_guard<std::mutex> hold(uploadWorkers_->lock);
  ++uploadWorkers_->running;
}

void Device3D::uploadWorkerEnded() {
  std::lock_guard<std::mutex> hold(uploadWorkers_->lock);
  if (--uploadWorkers_->running == 0) uploadWorkers_->ended.notify_all();
}

void Device3D::waitForUploadWorkers() {
  std::unique_lock<std::mutex> hold(uploadWorkers_->lock);
  uploadWorkers_->ended.wait(hold, [&] { return uploadWorkers_->running == 0; });
}

Device3D::Device3D(int32_t profile, int32_t appVersion)
    : profile_(profile),
      appVersion_(appVersion),
      ceiling_(defaultHostCeiling()),
      ignoreLimits_(appVersion == 77),
      uploadWorkers_(new UploadWorkers) {
  for (int k = 0; k < kResourceKinds; ++k) {
    accounts_[k].countLimit = kKindLimits[k].count;
    accounts_[k].memoryLimit = kKindLimits[k].memory;
  }
}

Device3D::~Device3D() {
  stopThreadedSubmission();
  releaseAll();
  delete uploadWorkers_;
}

void Device3D::releaseAll() {
  // A worker still writing into a texture's storage ends before the storage goes, and so do queued records.
  stopThreadedSubmission();
  waitForUploadWorkers();
  base_ = Device3DCommand();
  stateChanged_ = true;
  // Orphan what scripts still hold; each forgets its platform storage.
  std::vector<Resource3D*> live;
  live.swap(live_);
  for (Resource3D* r : live) r->deviceGone();
}

void Device3D::forget(Resource3D* r) {
  auto it = std::find(live_.begin(), live_.end(), r);
  if (it != live_.end()) live_.erase(it);
}

uint32_t Device3D::nextResourceId() {
  const uint32_t id = nextId_;
  nextId_ = nextId_ >= 0xFFFFFFFEu ? 1 : nextId_ + 1;
  return id;
}

bool Device3D::fail(Device3DErrors* errors, int number, bool rangeError, int64_t a1, int64_t a2, int64_t a3) {
  if (!errors) return false;
  std::string args[4];
  const int64_t values[3] = {a1, a2, a3};
  for (int i = 0; i < 3; ++i)
    if (values[i] != INT64_MIN) args[i] = std::to_string(values[i]);
  errors->raise3DError(number, rangeError, args);
  return false;
}

bool Device3D::reserveResource(ResourceKind kind, uint64_t bytes, bool compressed) {
  ResourceAccount& a = accounts_[int(kind)];
  uint64_t total = 0;
  for (const ResourceAccount& each : accounts_) total += each.memory;
  // Ignored limits still stop short of the host's memory: content is untrusted.
  if (bytes > ceiling_ || total > ceiling_ - bytes) return false;
  if (!ignoreLimits_ && (a.count >= a.countLimit || bytes > a.memoryLimit - std::min(a.memory, a.memoryLimit)))
    return false;
  a.count += 1;
  a.memory += bytes;
  const int slot = compressedSlot(kind);
  if (compressed && slot >= 0) compressed_[slot].count += 1, compressed_[slot].memory += bytes;
  return true;
}

void Device3D::releaseResource(ResourceKind kind, uint64_t bytes, bool compressed) {
  ResourceAccount& a = accounts_[int(kind)];
  a.count -= std::min<uint32_t>(a.count, 1);
  a.memory -= std::min(a.memory, bytes);
  const int slot = compressedSlot(kind);
  if (compressed && slot >= 0) {
    compressed_[slot].count -= std::min<uint32_t>(compressed_[slot].count, 1);
    compressed_[slot].memory -= std::min(compressed_[slot].memory, bytes);
  }
}

const ResourceAccount& Device3D::compressedAccount(ResourceKind kind) const {
  static const ResourceAccount none;
  const int slot = compressedSlot(kind);
  return slot >= 0 ? compressed_[slot] : none;
}

uint64_t Device3D::totalGPUMemory() const {
  uint64_t total = 0;
  for (int k = 0; k <= 7; ++k) total += accounts_[k].memory;
  return total;
}

// --- State setters

bool Device3D::setVertexBufferAt(int32_t index, DeviceVertexBuffer* buffer, int32_t offset, uint8_t format,
                                 Device3DErrors* errors) {
  stateChanged_ = true;
  if (index < 0 || index >= 16) return fail(errors, 2006, true);
  Device3DCommand::Stream& s = base_.streams[index];
  s.buffer.reset(buffer);
  s.offset = buffer ? offset * 4 : 0;
  s.format = buffer ? format : 0;
  return true;
}

bool Device3D::setSamplerStateAt(int32_t index, uint8_t wrap, uint8_t filter, uint8_t mipFilter,
                                 Device3DErrors* errors) {
  stateChanged_ = true;
  if (index < 0 || index >= 16) return fail(errors, 2006, true);
  auto apply = [&](uint64_t& s) {
    s = (s & ((uint64_t(1) << 52) - 1)) | uint64_t(wrap & 0xF) << 52 | uint64_t(mipFilter & 0xF) << 56 |
        uint64_t(filter & 0xF) << 60;
  };
  apply(base_.samplers[index]);
  if (profile_ == 6 && index < 4) apply(base_.vertexSamplers[index]);
  return true;
}

bool Device3D::setTextureAt(int32_t index, DeviceTextureBase* texture, Device3DErrors* errors) {
  stateChanged_ = true;
  if (index < 0 || index >= 16) return fail(errors, 2006, true);
  base_.textures[index].reset(texture);
  if (profile_ == 6 && index < 4) base_.vertexTextures[index].reset(texture);
  return true;
}

void Device3D::setProgram(DeviceProgram* program) {
  stateChanged_ = true;
  const bool changed = base_.program.get() != program;
  base_.program.reset(program);
  if (changed) programChanged();
  refreshSamplerStates();
}

void Device3D::refreshSamplerStates() {
  stateChanged_ = true;
  const DeviceProgram* p = base_.program.get();
  constexpr uint64_t kLow = (uint64_t(1) << 52) - 1;
  auto refresh = [&](uint64_t& state, uint64_t declaration) {
    if (!samplerDeclared(declaration)) {
      state &= ~(uint64_t(0xFF) << 32);
    } else if (samplerSpecial(declaration) & 0x4) {
      state = (declaration & kLow) | (state & ~kLow);
    } else {
      state = declaration;
    }
  };
  for (int i = 0; i < 16; ++i) refresh(base_.samplers[i], p ? p->summaries().fragment.fragmentSamplers[i] : 0);
  for (int i = 0; i < 4; ++i) refresh(base_.vertexSamplers[i], p ? p->summaries().vertex.vertexSamplers[i] : 0);
}

bool Device3D::setProgramConstants(int type, int32_t first, int32_t count, const double* values,
                                   Device3DErrors* errors) {
  const int32_t registers = type == 0 ? 250 : 200;
  if (first < 0 || count < 0 || first > registers || count > registers - first) return fail(errors, 2006, true);
  float* out = type == 0 ? &base_.vertexConstants[first][0] : &base_.fragmentConstants[first][0];
  for (int32_t i = 0; i < count * 4; ++i) out[i] = float(values[i]);
  markConstants(type, first, count);
  return true;
}

bool Device3D::setProgramConstants(int type, int32_t first, int32_t count, const float* values,
                                   Device3DErrors* errors) {
  const int32_t registers = type == 0 ? 250 : 200;
  if (first < 0 || count < 0 || first > registers || count > registers - first) return fail(errors, 2006, true);
  float* out = type == 0 ? &base_.vertexConstants[first][0] : &base_.fragmentConstants[first][0];
  if (count) std::memcpy(out, values, size_t(count) * 16);
  markConstants(type, first, count);
  return true;
}

void Device3D::markConstants(int type, int32_t first, int32_t count) {
  if (count <= 0) return;
  uint16_t* range = type == 0 ? base_.vertexDirty : base_.fragmentDirty;
  range[0] = std::min<uint16_t>(range[0], uint16_t(first));
  range[1] = std::max<uint16_t>(range[1], uint16_t(first + count));
}

void Device3D::setBlendFactors(uint8_t source, uint8_t destination) {
  stateChanged_ = true;
  base_.blendSource = source;
  base_.blendDestination = destination;
}

void Device3D::setColorMask(bool red, bool green, bool blue, bool alpha) {
  stateChanged_ = true;
  base_.colourMask = uint8_t((base_.colourMask & 0x10) | (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) |
                             (alpha ? 8 : 0));
}

void Device3D::setDepthTest(bool write, uint8_t compare) {
  stateChanged_ = true;
  base_.colourMask = uint8_t((base_.colourMask & 0x0F) | (write ? 0x10 : 0));
  base_.depthCompare = compare;
}

void Device3D::setScissorRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  stateChanged_ = true;
  base_.scissor[0] = x, base_.scissor[1] = y, base_.scissor[2] = width, base_.scissor[3] = height;
}

void Device3D::setStencilReferenceValue(uint8_t reference, uint8_t readMask, uint8_t writeMask) {
  stateChanged_ = true;
  base_.stencilReference = behaviour.unmaskedStencilReference ? reference : uint8_t(reference & readMask);
  base_.stencilReadMask = readMask;
  base_.stencilWriteMask = writeMask;
}

bool Device3D::setStencilActions(uint8_t face, uint8_t compare, uint8_t bothPass, uint8_t depthFail,
                                 uint8_t depthPassStencilFail) {
  stateChanged_ = true;
  if (face == 0 || face > 3) return false;
  const Device3DCommand::StencilSet set{compare, bothPass, depthFail, depthPassStencilFail};
  if (face & 2) base_.stencil[0] = set;  // back
  if (face & 1) base_.stencil[1] = set;  // front
  return true;
}

// --- Back buffer and render targets

int32_t Device3D::maxBackBufferWidth() const {
  return maxWidth_ ? maxWidth_ : std::min(maxBackBufferDimension(), 16384);
}
int32_t Device3D::maxBackBufferHeight() const {
  return maxHeight_ ? maxHeight_ : std::min(maxBackBufferDimension(), 16384);
}

void Device3D::setMaxBackBufferSize(int32_t width, int32_t height) {
  const int32_t cap = std::min(maxBackBufferDimension(), 16384);
  maxWidth_ = std::min(std::max(width, 32), cap);
  maxHeight_ = std::min(std::max(height, 32), cap);
}

bool Device3D::configureBackBuffer(int32_t width, int32_t height, int32_t antialias, bool depthAndStencil,
                                   const float* /*scale*/) {
  stateChanged_ = true;
  Device3DCommand::Target& b = base_.backBuffer;
  const int32_t mw = maxBackBufferWidth(), mh = maxBackBufferHeight();
  if (width <= mw && height <= mh && b.width == width && b.height == height && b.antialias == antialias &&
      b.depthAndStencil == depthAndStencil)
    return true;
  b = Device3DCommand::Target();
  if (!base_.targets[0].texture) base_.active = b;
  if (width < 32 || height < 32 || width > mw || antialias < 0 || antialias > 8 || height > mh) return false;
  if (behaviour.waitBeforeReconfigure) backBufferCleared_ = 0;
  Device3DCommand::Target wanted{width, height, depthAndStencil, uint8_t(antialias)};
  if (!configurePlatform(wanted)) return false;
  b = wanted;
  if (!base_.targets[0].texture) base_.active = b;
  return true;
}

bool Device3D::setRenderToTexture(int slot, DeviceTextureBase* texture, bool depthAndStencil, int32_t antialias,
                                  int32_t surface) {
  stateChanged_ = true;
  if (slot < 0 || slot > 3) return false;
  Device3DCommand::RenderTargetSlot& s = base_.targets[slot];
  if (!texture) {
    s = Device3DCommand::RenderTargetSlot();
    if (slot == 0) base_.active = base_.backBuffer;
    return true;
  }
  const TextureFormatInfo* f = textureFormatInfo(texture->format());
  if (f && f->renderable && (!texture->canRenderTo() || !texture->valid())) return false;
  if (texture->width() == 0 || texture->height() == 0) return false;
  if (s.texture.get() == texture && s.depthAndStencil == depthAndStencil && s.antialias == antialias &&
      s.surface == surface)
    return true;
  s.texture.reset(texture);
  s.surface = surface;
  s.width = int32_t(texture->width());
  s.height = int32_t(texture->height());
  s.depthAndStencil = depthAndStencil;
  s.antialias = uint8_t(antialias);
  if (slot == 0) base_.active = {s.width, s.height, depthAndStencil, uint8_t(antialias)};
  return true;
}

// --- Checks

bool Device3D::checkRenderTargets(Device3DErrors* errors) {
  if (base_.backBuffer.width == 0 || base_.backBuffer.height == 0) return fail(errors, 3698);
  for (int i = 0; i < 4; ++i) {
    const Device3DCommand::RenderTargetSlot& s = base_.targets[i];
    if (!s.texture) continue;
    const TextureFormatInfo* f = textureFormatInfo(s.texture->format());
    if (!f || !f->renderable) return fail(errors, 3746);
    if (i == 0) continue;
    if (profile_ <= 2) return fail(errors, swfVersion > 29 ? 3779 : 3724);
    const Device3DCommand::RenderTargetSlot& z = base_.targets[0];
    if (!z.texture) return fail(errors, 3728);
    const TextureFormatInfo* fz = textureFormatInfo(z.texture->format());
    if (s.width != z.width || s.height != z.height || s.depthAndStencil != z.depthAndStencil ||
        s.antialias != z.antialias || !fz || fz->bytes != f->bytes || (s.texture->format() == 4) != (z.texture->format() == 4))
      return fail(errors, 3729);
    if (i <= 2)
      for (int j = i + 1; j < 4; ++j)
        if (base_.targets[j].texture.get() == s.texture.get() && base_.targets[j].surface == s.surface)
          return fail(errors, 3730);
  }
  return true;
}

bool Device3D::checkClearedBeforeDraw(Device3DErrors* errors) {
  const bool toTexture = bool(base_.targets[0].texture);
  if (toTexture && behaviour.requireClearedRenderTextures) {
    for (const auto& s : base_.targets)
      if (s.texture && !s.texture->hasContent()) return fail(errors, 3777);
    return true;
  }
  uint8_t required = 1;
  if (!toTexture) {
    if (base_.backBuffer.depthAndStencil) required = 7;
    if ((backBufferCleared_ & required) != required) return fail(errors, 3692);
  } else if (profile_ > 2) {
    if (base_.targets[0].depthAndStencil) required = 7;
    if ((renderTexturesCleared_ & required) != required) return fail(errors, 3692);
  }
  return true;
}

bool Device3D::checkSampler(int number, uint64_t declaration, DeviceTextureBase* texture, Device3DErrors* errors) {
  if (!samplerDeclared(declaration)) return true;
  if (!texture || texture->device() != this || !texture->valid()) return fail(errors, 3663, false, number);
  const uint8_t dimension = samplerDimension(declaration);
  switch (texture->kind()) {
    case ResourceKind::Texture:
      if (dimension != 0) return fail(errors, 3754);
      break;
    case ResourceKind::CubeTexture:
      if (dimension != 1) return fail(errors, 3754);
      break;
    case ResourceKind::RectangleTexture:
      if (dimension != 0) return fail(errors, 3754);
      if (samplerMip(declaration) != 0 || samplerLodBias(declaration) != 0) return fail(errors, 3755);
      break;
    case ResourceKind::VideoTexture:
      if (dimension != 0) return false;
      if (samplerMip(declaration) != 0 || samplerLodBias(declaration) != 0) return fail(errors, 3778);
      break;
    default: return fail(errors, 3663, false, number);
  }
  if (texture->kind() != ResourceKind::Texture && samplerWrap(declaration) != 0) return fail(errors, 3753);
  if (behaviour.checkReadModes) {
    const TextureFormatInfo* f = textureFormatInfo(texture->format());
    if (!f || samplerReadMode(declaration) != f->samplingClass)
      return behaviour.reportReadModeMismatch ? fail(errors, 3763, false, number) : false;
  }
  return true;
}

bool Device3D::validateDraw(Device3DErrors* errors) {
  Device3DCommand& c = base_;
  // 1.
  if (!checkRenderTargets(errors) || !checkClearedBeforeDraw(errors)) return false;
  // 2.
  DeviceProgram* program = c.program.get();
  if (!program || program->device() != this || !program->valid()) return fail(errors, 3600);
  const ZeklProgramSummary& fs = program->summaries().fragment;
  const ZeklProgramSummary& vs = program->summaries().vertex;
  // 3.
  DeviceIndexBuffer* ib = c.indexBuffer.get();
  if (!ib || ib->device() != this || !ib->valid() || !ib->complete()) return fail(errors, 3601);
  // 4. and 5.
  if (uint32_t(c.triangles) > 0xFFFFFF || c.firstIndex > 0xFFFFFF)
    return fail(errors, 3602, false, c.triangles, c.firstIndex);
  if (uint64_t(ib->count()) < uint64_t(c.firstIndex) + 3 * uint64_t(uint32_t(c.triangles)))
    return fail(errors, 3603, true, c.triangles, c.firstIndex, ib->count());
  // The bound textures (most draws bind one or none) and the declared
  // samplers as bits, visited lowest first as the checks' order asks.
  uint32_t bound = 0;
  for (int s = 0; s < 16; ++s)
    if (c.textures[s]) bound |= 1u << s;
  const uint32_t declared = program->declaredSamplers();
  // 6.
  for (int i = 0; i < 4; ++i) {
    DeviceTextureBase* t = c.targets[i].texture.get();
    if (t && t->streamingLevels() > 0) return fail(errors, 3712);
    if (t ? fs.outputs[i] == 0 : (i > 0 && fs.outputs[i] != 0)) return fail(errors, 3774);
    if (t)
      for (uint32_t b = bound; b; b &= b - 1)
        if (const int s = std::countr_zero(b); c.textures[s].get() == t) return fail(errors, 3604, false, s);
  }
  // 7.
  if (fs.depthOutput && !c.active.depthAndStencil) return fail(errors, 3776);
  // 8.
  for (uint32_t b = bound; b; b &= b - 1) {
    const int s = std::countr_zero(b);
    DeviceTextureBase* t = c.textures[s].get();
    if (t->device() != this || !t->valid()) return fail(errors, 3605, false, s);
    if (!(declared >> s & 1) && !(s < 4 && (declared >> (16 + s) & 1))) return fail(errors, 3697, false, s);
  }
  // 9.
  for (int s = 0; s < 4; ++s)
    if ((declared >> (16 + s) & 1) && !checkSampler(s, c.vertexSamplers[s], c.vertexTextures[s].get(), errors))
      return false;
  for (uint32_t b = declared & 0xFFFF; b; b &= b - 1) {
    const int s = std::countr_zero(b);
    uint64_t& state = c.samplers[s];
    DeviceTextureBase* t = c.textures[s].get();
    if (!checkSampler(s, state, t, errors)) return false;
    if (t->streamingLevels() > 0 && samplerMip(state) == 0 && (t->missingMask() & 1)) return fail(errors, 3713);
    if (!t->completeFor(samplerNeedsBaseOnly(state))) return fail(errors, 3700);
    if (samplerFilter(state) >= 2 && samplerMip(state) == 0) state = (state & ~(uint64_t(0xF) << 60)) | uint64_t(1) << 60;
  }
  // 10.
  for (uint32_t i = bound; i; i &= i - 1)
    for (uint32_t j = i & (i - 1); j; j &= j - 1) {
      const int a = std::countr_zero(i), b = std::countr_zero(j);
      if (c.textures[a].get() == c.textures[b].get() && c.samplers[a] != c.samplers[b])
        return fail(errors, 3695, false, a, b);
    }
  // 11. and 12.
  int lowest = -1;
  for (int i = 0; i < 16 && lowest < 0; ++i)
    if (c.streams[i].buffer) lowest = i;
  if (lowest >= 0 && c.streams[lowest].buffer->instancesPerElement() != 0) return fail(errors, 3792, false, lowest);
  for (int i = 0; i < 16; ++i) {
    const Device3DCommand::Stream& st = c.streams[i];
    const bool read = vs.attributes[i] != 0;
    if (!st.buffer) {
      if (read && !suppliesDefaultStream()) return fail(errors, 3611, false, i);
      continue;
    }
    DeviceVertexBuffer* vb = st.buffer.get();
    if (!read) return fail(errors, 3607, false, i);
    if (vb->device() != this || !vb->valid()) return fail(errors, 3608, false, i);
    if (vb->instancesPerElement() == 0) {
      if (vb->vertices() <= ib->largestIndex()) return fail(errors, 3609, true, i);
    } else if (uint64_t(vb->vertices()) * vb->instancesPerElement() < uint64_t(std::max(c.instances, 0))) {
      return fail(errors, 3785, false, i);
    }
    if (!vb->complete()) return fail(errors, 3608, false, i);
    const int size = st.format == 65 ? 4 : (st.format >> 4) * 4;
    if (st.offset < 0 || int64_t(st.offset) + size > int64_t(vb->data32PerVertex()) * 4)
      return fail(errors, 3610, true, i);
  }
  // 13.
  if (c.scissor[2] > 0 && c.scissor[3] > 0) {
    const int64_t x0 = c.scissor[0], y0 = c.scissor[1];
    const int64_t x1 = x0 + c.scissor[2], y1 = y0 + c.scissor[3];
    if (x1 <= 0 || y1 <= 0 || x0 >= c.active.width || y0 >= c.active.height) return fail(errors, 3706);
  }
  return true;
}

bool Device3D::commandDrawsNothing(const Device3DCommand& c) const {
  if (c.kind == Device3DCommand::kClear) return c.clearMask == 0;
  if (c.culling == 3 || c.triangles == 0) return true;
  const bool writesStencil = stencilUse(c) != 0 && c.stencilWriteMask != 0;
  return (c.colourMask & 0x1F) == 0 && !writesStencil;
}

int Device3D::stencilUse(const Device3DCommand& c) const {
  auto zero = [](const Device3DCommand::StencilSet& s) {
    return s.compare == 0 && s.bothPass == 0 && s.depthFail == 0 && s.depthPassStencilFail == 0;
  };
  if (!c.active.depthAndStencil || (zero(c.stencil[0]) && zero(c.stencil[1]))) return 0;
  const bool differ = std::memcmp(&c.stencil[0], &c.stencil[1], sizeof c.stencil[0]) != 0;
  if (differ && (c.culling == 0 || c.culling == 3)) return 3;
  if (differ && c.culling == 2) return 2;
  return 1;
}

// --- Commands

// The ring and its worker. The player's thread alone advances `write` and the worker alone `read`: a slot in
// [read, write) belongs to the worker, every other slot to the player's thread, which alone changes reference
// counts (copying a record into a slot retains what it names and releases what the slot held). Neither side
// takes the lock per record: it guards only sleeping and waking (a side that found nothing to do spins briefly,
// then sleeps on its event) and the context's hand-over.
//
// NOTE: a record copied whole into a new slot cost more than its draw on the worker: the worker read some twenty
// lines the player's thread had just written. A record now carries the state only when it differs from the last
// queued one; the worker executes its own mirror of the state, which stays in its cache.
struct Device3D::CommandQueue {
  static constexpr uint32_t kSlots = 64;
  static constexpr uint32_t kNoSlot = ~0u;
  /// A queued record. What the worker reads of every record lies on its first two lines: the command's own
  /// fields, then the registers set since the last record, packed (vertex, then fragment).
  struct Slot {
    bool carriesState = false;  ///< `state` is new; else the record executes with the last queued state.
    Device3DCommand::Kind kind = Device3DCommand::kDraw;
    uint8_t clearStencil = 0, clearMask = 0;
    uint16_t vertexDirty[2] = {0, 0}, fragmentDirty[2] = {0, 0};
    Ref3D<DeviceIndexBuffer> indexBuffer;
    uint32_t firstIndex = 0;
    int32_t triangles = 0, instances = 1;
    float clearColour[4] = {0, 0, 0, 0};
    float clearDepth = 1;
    uint32_t stateSerial = 0;
    alignas(16) float constants[450][4];
    Device3DRenderState state;  ///< Its command fields unused.
  };
  std::unique_ptr<Slot[]> ring{new Slot[kSlots]};
  /// The player's thread's: the slot whose state part the last queued record executes with (none after the
  /// ring let go of its references).
  uint32_t stateSlot = kNoSlot;
  uint32_t stateSerial = 0;  ///< The player's thread's: grows with every record that carries a state.
  bool playerHolds = true;  ///< The context is current on the player's thread (that thread's field only).
  alignas(64) std::atomic<uint32_t> write{0};
  alignas(64) std::atomic<uint32_t> read{0};
  /// 0: the player's thread waits for nothing; 1: for half of the full ring; 2: for the drained ring.
  alignas(64) std::atomic<int> playerWaits{0};
  std::atomic<bool> workerIdle{false};  ///< The worker sleeps on `work` (or is about to).
  std::atomic<bool> stop{false};
  std::atomic<bool> reclaim{false};  ///< The player's thread wants the context back.
  std::mutex lock;
  std::condition_variable work, freed;
  bool workerHolds = false;  ///< The context is current on the worker (written under `lock`).
  std::thread worker;
  /// The worker's: the state and the full constant registers it executes with. Its references are borrowed
  /// from the records that carried them.
  alignas(64) Device3DCommand mirror;
};

namespace {

thread_local bool tSubmissionWorker = false;

// A worker that drained the ring spins this long before it sleeps: while the player's thread is drawing its next
// record follows within a few microseconds, and a sleep and a wake cost more than that. Longer spins took cores
// from the renderer's own threads on a loaded machine. The player's thread does not spin on a full ring: it sleeps
// until half of it is free.
constexpr int kSpins = 256;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The command's own fields (kind, index buffer, draw and clear values, dirty ranges), each once.
template <class A, class B, class F>
void visitCommandFields(A& a, B& b, F&& f) {
  f(a.kind, b.kind);
  f(a.indexBuffer, b.indexBuffer);
  f(a.firstIndex, b.firstIndex);
  f(a.triangles, b.triangles);
  f(a.instances, b.instances);
  for (int i = 0; i < 4; ++i) f(a.clearColour[i], b.clearColour[i]);
  f(a.clearDepth, b.clearDepth);
  f(a.clearStencil, b.clearStencil);
  f(a.clearMask, b.clearMask);
  for (int i = 0; i < 2; ++i) f(a.vertexDirty[i], b.vertexDirty[i]), f(a.fragmentDirty[i], b.fragmentDirty[i]);
}

// Every other field of the render state, each once: the queue compares records and fills the worker's mirror
// through this list.
template <class A, class B, class F>
void visitStateFields(A& a, B& b, F&& f) {
  auto target = [&](auto& x, auto& y) {
    f(x.width, y.width);
    f(x.height, y.height);
    f(x.depthAndStencil, y.depthAndStencil);
    f(x.antialias, y.antialias);
  };
  target(a.active, b.active);
  for (int i = 0; i < 4; ++i) {
    f(a.targets[i].texture, b.targets[i].texture);
    f(a.targets[i].surface, b.targets[i].surface);
    target(a.targets[i], b.targets[i]);
  }
  target(a.backBuffer, b.backBuffer);
  for (int i = 0; i < 4; ++i) f(a.scissor[i], b.scissor[i]);
  for (int i = 0; i < 16; ++i) f(a.textures[i], b.textures[i]), f(a.samplers[i], b.samplers[i]);
  for (int i = 0; i < 4; ++i) f(a.vertexTextures[i], b.vertexTextures[i]), f(a.vertexSamplers[i], b.vertexSamplers[i]);
  for (int i = 0; i < 16; ++i) {
    f(a.streams[i].buffer, b.streams[i].buffer);
    f(a.streams[i].offset, b.streams[i].offset);
    f(a.streams[i].format, b.streams[i].format);
  }
  f(a.program, b.program);
  f(a.blendSource, b.blendSource);
  f(a.blendDestination, b.blendDestination);
  f(a.colourMask, b.colourMask);
  f(a.depthCompare, b.depthCompare);
  f(a.culling, b.culling);
  f(a.fillMode, b.fillMode);
  f(a.stencilReference, b.stencilReference);
  f(a.stencilReadMask, b.stencilReadMask);
  f(a.stencilWriteMask, b.stencilWriteMask);
  for (int i = 0; i < 2; ++i) {
    f(a.stencil[i].compare, b.stencil[i].compare);
    f(a.stencil[i].bothPass, b.stencil[i].bothPass);
    f(a.stencil[i].depthFail, b.stencil[i].depthFail);
    f(a.stencil[i].depthPassStencilFail, b.stencil[i].depthPassStencilFail);
  }
}
// A field added to the record joins the two lists above; this fails until it has.
static_assert(sizeof(Device3DRenderState) == 800, "a render-state field is missing from the queue's field lists");

template <class T>
bool sameField(const Ref3D<T>& a, const Ref3D<T>& b) {
  return a.get() == b.get();
}
template <class T>
bool sameField(const T& a, const T& b) {
  return a == b;
}
template <class T>
void borrowField(Ref3D<T>& to, const Ref3D<T>& from) {
  to.borrow(from.get());
}
template <class T>
void borrowField(T& to, const T& from) {
  to = from;
}
template <class T>
void unborrowField(Ref3D<T>& r) {
  r.unborrow();
}
template <class T>
void unborrowField(T&) {}
template <class T>
void dropField(Ref3D<T>& r) {
  r.reset(nullptr);
}
template <class T>
void dropField(T&) {}

bool sameState(const Device3DRenderState& a, const Device3DRenderState& b) {
  bool same = true;
  visitStateFields(a, b, [&](const auto& x, const auto& y) { same = same && sameField(x, y); });
  return same;
}

// The mirror lets go of everything it borrowed (before it goes, and where its referents may go).
void unborrowAll(Device3DCommand& mirror) {
  auto drop = [](auto& x, auto&) { unborrowField(x); };
  visitCommandFields(mirror, mirror, drop);
  visitStateFields(mirror, mirror, drop);
}

// What a record holds on to, let go (a drained ring keeps no resource alive).
template <class Slot>
void dropReferences(Slot& slot) {
  auto drop = [](auto& x, auto&) { dropField(x); };
  visitCommandFields(slot, slot, drop);
  visitStateFields(slot.state, slot.state, drop);
}

// Player's thread: `from`'s dirty registers, packed into `to` (vertex, then fragment).
void packDirtyConstants(const Device3DCommand& from, float (*to)[4]) {
  const uint16_t* v = from.vertexDirty;
  const uint16_t* f = from.fragmentDirty;
  const size_t vertex = v[0] < v[1] ? size_t(v[1] - v[0]) : 0;
  if (vertex) std::memcpy(to[0], from.vertexConstants[v[0]], vertex * 16);
  if (f[0] < f[1]) std::memcpy(to[vertex], from.fragmentConstants[f[0]], size_t(f[1] - f[0]) * 16);
}

// Worker: the packed registers into the full set.
void unpackDirtyConstants(const float (*from)[4], const uint16_t* v, const uint16_t* f, float (*vertex)[4],
                          float (*fragment)[4]) {
  const size_t n = v[0] < v[1] ? size_t(v[1] - v[0]) : 0;
  if (n) std::memcpy(vertex[v[0]], from[0], n * 16);
  if (f[0] < f[1]) std::memcpy(fragment[f[0]], from[n], size_t(f[1] - f[0]) * 16);
}

}  // namespace

bool Device3D::onSubmissionThread() { return tSubmissionWorker; }

bool Device3D::enableThreadedSubmission() {
  if (queue_) return true;
  queue_ = new CommandQueue;
  std::memcpy(queue_->mirror.vertexConstants, base_.vertexConstants, sizeof base_.vertexConstants);
  std::memcpy(queue_->mirror.fragmentConstants, base_.fragmentConstants, sizeof base_.fragmentConstants);
  try {
    queue_->worker = std::thread([this] { runSubmissionWorker(); });
  } catch (const std::system_error&) {
    delete queue_;
    queue_ = nullptr;
    return false;
  }
  return true;
}

namespace {

// Worker: wakes the player's thread when what it waits for has come (`next` is the new read index).
void wakePlayerIfDue(std::atomic<int>& waits, uint32_t next, const std::atomic<uint32_t>& writeIndex,
                     std::mutex& lock, std::condition_variable& freed, uint32_t slots) {
  // NOTE: no fence orders this load after the new read index (a full fence per record cost the worker a tenth
  // of its time): a waiter missed here is woken at a later record, and at the latest when the ring drains,
  // where the lock orders both.
  const int w = waits.load(std::memory_order_relaxed);
  if (w == 0) return;
  // A full ring wakes its waiter once half of it is free, not at every record (waking it per record made every
  // draw of a full ring cost two context switches; at a quarter the wakes still cost the worker several percent of its
  // time), while the other half keeps the worker busy until the player's thread refills it.
  const uint32_t write = writeIndex.load();
  const uint32_t free = (next + slots - write - 1) % slots;
  if (next != write && (w != 1 || free < slots / 2)) return;
  std::lock_guard<std::mutex> hold(lock);
  freed.notify_all();
}

}  // namespace

void Device3D::runSubmissionWorker() {
  tSubmissionWorker = true;
  pthread_setname_np(pthread_self(), "3D submission");
  CommandQueue& q = *queue_;
  // The write index as last read: the line it lives on moves to this core only when the records before it are
  // done, not at every record.
  uint32_t end = 0;
  for (;;) {
    const uint32_t slot = q.read.load(std::memory_order_relaxed);
    if (slot == end) end = q.write.load(std::memory_order_acquire);
    if (slot == end) {
      for (int i = 0; i < kSpins && slot == end && !q.reclaim.load(std::memory_order_relaxed); ++i) {
        cpuRelax();
        end = q.write.load(std::memory_order_acquire);
      }
      if (slot != end) continue;
      std::unique_lock<std::mutex> hold(q.lock);
      q.workerIdle.store(true);
      // Drained: whoever waits for it hears it.
      if (q.playerWaits.load() != 0) q.freed.notify_all();
      q.work.wait(hold, [&] { return q.write.load() != slot || q.stop.load() || q.reclaim.load(); });
      q.workerIdle.store(false);
      end = q.write.load();
      if (end != slot) continue;
      // Still drained: the context goes back when asked for, and at the end.
      if (q.workerHolds) {
        hold.unlock();
        releaseSubmissionContext();
        hold.lock();
        q.workerHolds = false;
      }
      q.reclaim.store(false);
      q.freed.notify_all();
      if (q.stop.load()) return;
      continue;
    }
    CommandQueue::Slot& from = q.ring[slot];
    // The next record's first lines, on their way here while this one executes (a queued record is ahead).
    const uint32_t after = (slot + 1) % CommandQueue::kSlots;
    if (after != end) {
      __builtin_prefetch(&q.ring[after]);
      __builtin_prefetch(q.ring[after].constants);
    }
    Device3DCommand& m = q.mirror;
    auto borrow = [](auto& to, const auto& field) { borrowField(to, field); };
    if (from.carriesState) visitStateFields(m, from.state, borrow);
    visitCommandFields(m, from, borrow);
    m.stateSerial = from.stateSerial;
    // The registers the record carries join the worker's full set.
    unpackDirtyConstants(from.constants, from.vertexDirty, from.fragmentDirty, m.vertexConstants,
                         m.fragmentConstants);
    const bool take = !q.workerHolds;
    const bool have = !take || takeSubmissionContext();
    if (have) execute(m);
    if (take && have) {
      std::lock_guard<std::mutex> hold(q.lock);
      q.workerHolds = true;
    }
    const uint32_t next = (slot + 1) % CommandQueue::kSlots;
    q.read.store(next, std::memory_order_release);
    wakePlayerIfDue(q.playerWaits, next, q.write, q.lock, q.freed, CommandQueue::kSlots);
  }
}

void Device3D::queueCommand() {
  CommandQueue& q = *queue_;
  const uint32_t slot = q.write.load(std::memory_order_relaxed);
  const uint32_t next = (slot + 1) % CommandQueue::kSlots;
  // A full ring waits for the worker to free a slot.
  if (next == q.read.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> hold(q.lock);
    q.playerWaits.store(1);
    q.work.notify_one();
    q.freed.wait(hold, [&] { return q.read.load() != next; });
    q.playerWaits.store(0);
  }
  // Outside the lock: releasing what the slot held may delete a resource, which waits for the queued records
  // and takes the context back. Only the registers set since the last record travel (copying all 450 with every
  // draw cost more than the draw), and the state only when it changed.
  CommandQueue::Slot& to = q.ring[slot];
  auto assign = [](auto& x, const auto& y) { x = y; };
  const bool changed = q.stateSlot == CommandQueue::kNoSlot || !sameState(q.ring[q.stateSlot].state, base_);
  if (changed) {
    visitStateFields(to.state, base_, assign);
    q.stateSlot = slot;
    q.stateSerial = nextStateSerial();
  }
  to.carriesState = changed;
  to.stateSerial = q.stateSerial;
  visitCommandFields(to, base_, assign);
  packDirtyConstants(base_, to.constants);
  if (q.playerHolds) {
    releaseSubmissionContext();
    q.playerHolds = false;
  }
  // NOTE: as on the worker's side, no full fence per record: a worker that went to sleep unseen is woken by the
  // next record, and at the latest when this thread waits for it (every wait of this thread wakes it first).
  q.write.store(next, std::memory_order_release);
  if (q.workerIdle.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> hold(q.lock);
    q.work.notify_one();
  }
  // The next record's changed constants count from this one.
  constantsSent();
}

void Device3D::finishPendingCommands() {
  if (!queue_ || onSubmissionThread()) return;
  CommandQueue& q = *queue_;
  if (q.read.load() == q.write.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> hold(q.lock);
  q.playerWaits.store(2);
  q.work.notify_one();
  q.freed.wait(hold, [&] { return q.read.load() == q.write.load(); });
  q.playerWaits.store(0);
}

void Device3D::reclaimSubmissionContext() {
  if (!queue_ || onSubmissionThread() || queue_->playerHolds) return;
  CommandQueue& q = *queue_;
  {
    std::unique_lock<std::mutex> hold(q.lock);
    q.playerWaits.store(2);
    q.reclaim.store(true);
    q.work.notify_one();
    q.freed.wait(hold, [&] { return q.read.load() == q.write.load() && !q.workerHolds && !q.reclaim.load(); });
    q.playerWaits.store(0);
  }
  q.playerHolds = true;
  takeSubmissionContext();
}

void Device3D::stopThreadedSubmission() {
  if (!queue_) return;
  reclaimSubmissionContext();
  {
    std::lock_guard<std::mutex> hold(queue_->lock);
    queue_->stop.store(true);
  }
  queue_->work.notify_one();
  queue_->worker.join();
  // The ring's references go on this thread, with the context here; the mirror's were never its own.
  CommandQueue* q = queue_;
  queue_ = nullptr;
  unborrowAll(q->mirror);
  delete q;
  stateChanged_ = true;
}

void Device3D::markTargetsDrawn() {
  // On the player's thread, where draws are validated: rendering gives a texture's face every level.
  for (auto& t : base_.targets)
    if (t.texture) t.texture->markFaceComplete(t.texture->kind() == ResourceKind::CubeTexture ? t.surface % 6 : 0);
}

bool Device3D::submit(Device3DErrors* /*errors*/) {
  if (queue_) {
    // The worker may not raise into script: what a synchronous execute would refuse is refused here.
    if (!queueAllowed()) return false;
    markTargetsDrawn();
    queueCommand();
    return true;
  }
  // The same serial as the command before: the platform sets only the
  // registers and the indices (most draws of a frame change nothing else).
  if (stateChanged_) {
    base_.stateSerial = nextStateSerial();
    stateChanged_ = false;
  }
  const bool ok = execute(base_);
  if (ok) markTargetsDrawn();
  return ok;
}

bool Device3D::clear(float red, float green, float blue, float alpha, float depth, uint8_t stencil, uint8_t mask,
                     Device3DErrors* errors) {
  if (!checkRenderTargets(errors)) return false;
  Device3DCommand& c = base_;
  c.kind = Device3DCommand::kClear;
  c.clearColour[0] = red, c.clearColour[1] = green, c.clearColour[2] = blue, c.clearColour[3] = alpha;
  c.clearDepth = depth;
  c.clearStencil = stencil;
  c.clearMask = mask;
  c.indexBuffer.reset(nullptr);
  for (auto& s : c.targets)
    if (s.texture) s.texture->setHasContent();
  const bool ok = commandDrawsNothing(c) || submit(errors);
  if (ok) (c.targets[0].texture ? renderTexturesCleared_ : backBufferCleared_) |= mask;
  return ok;
}

bool Device3D::drawTriangles(DeviceIndexBuffer* indices, uint32_t firstIndex, int32_t triangles, int32_t instances,
                             Device3DErrors* errors) {
  if (draws_ >= kDrawLimit) return fail(errors, 3690);
  Device3DCommand& c = base_;
  c.kind = Device3DCommand::kDraw;
  c.indexBuffer.reset(indices);
  c.firstIndex = firstIndex;
  c.triangles = triangles == -1 && indices ? int32_t(indices->count() / 3) : triangles;
  c.instances = instances;
  if (!validateDraw(errors)) return false;
  ++draws_;
  if (commandDrawsNothing(c)) return true;
  return submit(errors);
}

bool Device3D::present(bool checkCleared, Device3DErrors* errors) {
  for (int i = 0; i < 4; ++i) setRenderToTexture(i, nullptr, false, 0, 0);
  // What the frame's records used may go now.
  if (queue_) {
    finishPendingCommands();
    for (uint32_t k = 0; k < CommandQueue::kSlots; ++k) dropReferences(queue_->ring[k]);
    // The next record carries the whole state again.
    queue_->stateSlot = CommandQueue::kNoSlot;
  }
  if (backBufferCleared_ & 1) {
    presentedCleared_ = true;
  } else {
    presentedCleared_ = false;
    if (checkCleared) return fail(errors, 3692);
  }
  ++presents_;
  const bool ok = presentPlatform();
  draws_ = 0;
  backBufferCleared_ = renderTexturesCleared_ = 0;
  return ok;
}

bool Device3D::readBackAllowed(Device3DErrors* errors) {
  if (!checkRenderTargets(errors) || !checkClearedBeforeDraw(errors)) return false;
  draws_ = 0;
  return true;
}

bool Device3D::drawToBitmapData(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                Device3DErrors* errors) {
  if (!readBackAllowed(errors)) return false;
  return readBackPlatform(pixels, width, height, stride);
}

// --- The inert device

namespace {

class EmptyTexture final : public DeviceTexture {
 public:
  EmptyTexture(Device3D* d, uint32_t w, uint32_t h, int f, int s) : DeviceTexture(d, w, h, f, s) {}
  bool storeLevel(int, int, const uint8_t*, int32_t, int, uint32_t, uint32_t, bool) override { return true; }
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return true; }
};
class EmptyCubeTexture final : public DeviceCubeTexture {
 public:
  EmptyCubeTexture(Device3D* d, uint32_t size, int f, int s) : DeviceCubeTexture(d, size, f, s) {}
  bool storeLevel(int, int, const uint8_t*, int32_t, int, uint32_t, uint32_t, bool) override { return true; }
  bool storeCompressed(int, int, const uint8_t*, size_t) override { return true; }
};
class EmptyProgram final : public DeviceProgram {
 public:
  explicit EmptyProgram(Device3D* d) : DeviceProgram(d) {}
  bool validatesUploads() const override { return false; }
  bool uploadPlatform(const uint8_t*, size_t, const uint8_t*, size_t, ZeklValidationError&) override { return true; }
};
class EmptyIndexBuffer final : public DeviceIndexBuffer {
 public:
  EmptyIndexBuffer(Device3D* d, uint32_t n, bool dyn) : DeviceIndexBuffer(d, n, dyn) {}
  bool storeIndices(const uint16_t*, uint32_t, uint32_t) override { return true; }
};
class EmptyVertexBuffer final : public DeviceVertexBuffer {
 public:
  EmptyVertexBuffer(Device3D* d, uint32_t n, uint32_t w, bool dyn, uint32_t inst)
      : DeviceVertexBuffer(d, n, w, dyn, inst) {}
  bool storeVertices(const uint8_t*, uint32_t, uint32_t) override { return true; }
};

}  // namespace

EmptyDevice3D::EmptyDevice3D(Flavour flavour) : Device3D(-1, 0), flavour_(flavour) {}

DeviceTexture* EmptyDevice3D::createTexture(uint32_t width, uint32_t height, int format, bool, int streamingLevels) {
  return new EmptyTexture(this, width, height, format, streamingLevels);
}
DeviceCubeTexture* EmptyDevice3D::createCubeTexture(uint32_t size, int format, bool, int streamingLevels) {
  return new EmptyCubeTexture(this, size, format, streamingLevels);
}
DeviceProgram* EmptyDevice3D::createProgram() { return new EmptyProgram(this); }
DeviceIndexBuffer* EmptyDevice3D::createIndexBuffer(uint32_t count, bool dynamic) {
  return new EmptyIndexBuffer(this, count, dynamic);
}
DeviceVertexBuffer* EmptyDevice3D::createVertexBuffer(uint32_t vertices, uint32_t data32, bool dynamic,
                                                      uint32_t instancesPerElement) {
  return new EmptyVertexBuffer(this, vertices, data32, dynamic, instancesPerElement);
}

bool EmptyDevice3D::readBackPlatform(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (flavour_ == Flavour::Empty || !pixels) return true;
  uint32_t seed = 0;
  for (int32_t y = 0; y < height; ++y) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t green = (seed >> 16) & 0xFF;
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * size_t(stride));
    for (int32_t x = 0; x < width; ++x) row[x] = 0xFF000000u | green << 8;
  }
  return true;
}

}  // namespace qz::gpu3d
