#pragma once
// The platform-neutral 3D device behind a Context3D: the render-state record that the natives fill, the
// validation of every draw against that state and the bound resources, clear and draw submission to the platform
// half, present, the back buffer, render to texture, the per-frame draw limit, and the lifetime and accounting of
// the device's resources (textures, buffers, programs).
//
// The natives check their arguments and call the operations here; a failure either raises through the
// `Device3DErrors` sink they pass (which may throw: every operation is written to stay consistent when it does)
// or, without a sink, only returns false. `GlDevice3D` (GlDevice3D.h) is the OpenGL ES half; `EmptyDevice3D`
// stands in after dispose.
//
// Everything runs on the player's thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/driver/Stage3DDeviceInterface.h"
#include "gpu3d/Zekl.h"
#include "gpu3d/ZeklSummary.h"
#include "player/platform/Stage3DDevice.h"

namespace qz::gpu3d {

class Device3D;

/// Where device errors go. `rangeError` selects RangeError over Error; args are %1..%4 (unused ones empty).
/// The message texts are the player's error table's.
class Device3DErrors : public ZeklErrorOwner {
 public:
  virtual void raise3DError(int number, bool rangeError, const std::string args[4]) = 0;
  void raiseZeklError(int number, const std::string args[4]) override { raise3DError(number, false, args); }
};

/// Resource kinds: the answer of `Resource3D::kind` and the index of the device's accounting arrays.
enum class ResourceKind : uint8_t {
  Texture = 1,
  CubeTexture = 2,
  Program = 4,
  IndexBuffer = 5,
  VertexBuffer = 6,
  RectangleTexture = 7,
  VideoTexture = 8,
};
inline constexpr int kResourceKinds = 9;

/// One row of the texture-format table, by format code 1-15.
struct TextureFormatInfo {
  const char* name;
  uint8_t bytes;         ///< Per pixel, or per 4x4 block for block formats.
  uint8_t lowestProfile;
  bool renderable;
  uint8_t samplingClass; ///< The read mode a sampler must declare.
  uint8_t block;         ///< 4 for block formats, else 1.
  uint8_t base;          ///< The format whose data layout this one uses.
};
/// The row of `format`, or null outside 1-15.
const TextureFormatInfo* textureFormatInfo(int format);
/// True for the compressed family (6, 8, 12, 13).
bool compressedTextureFormat(int format);

/// Mip level count of a texture: the significant bits of width | height.
int mipLevelCount(uint32_t width, uint32_t height);
/// At most one bit set.
inline bool isPowerOfTwo(uint32_t v) { return (v & (v - 1)) == 0; }
/// Bytes a texture reserves: blocks x bytes per block, plus half again for the mips unless `noMips`; `faces` 6
/// for cubes.
uint64_t textureMemoryEstimate(uint32_t width, uint32_t height, int format, int faces, bool noMips);
/// Whether a ZTF container format may be uploaded into a texture format.
bool compressedContainerAccepted(int textureFormat, int containerFormat);

/// The missing ranges [from, to) of a buffer's elements. Not complete while any range is missing.
class UploadRanges {
 public:
  void initialise(uint32_t count);
  /// Removes [start, start + count) from the missing ranges; false (nothing changed) outside the total.
  bool record(uint32_t start, uint32_t count);
  bool complete() const { return missing_.empty(); }
  uint32_t total() const { return total_; }

 private:
  struct Range {
    uint32_t from, to;
  };
  uint32_t total_ = 0;
  std::vector<Range> missing_;  ///< Sorted, disjoint.
};

/// A device resource: identity, a reference count that starts at 1, deferred deletion. Owned by its references;
/// the device keeps a list of the live ones and tells them when it goes away (they stay as invalid orphans).
class Resource3D {
 public:
  Resource3D(const Resource3D&) = delete;
  Resource3D& operator=(const Resource3D&) = delete;

  Device3D* device() const { return device_; }
  uint32_t id() const { return id_; }
  /// A fresh id from the device (creation and every upload take one).
  void renewId();
  void retain() { ++references_; }
  /// Drops a reference; the last one destroys the resource (which returns its accounted memory).
  void release();
  int32_t references() const { return references_; }

  virtual ResourceKind kind() const = 0;
  virtual bool valid() const = 0;
  /// The device is being destroyed: platform objects are gone, the resource becomes an orphan.
  virtual void deviceGone();

  /// The bytes the resource counts against its kind's memory limit.
  virtual uint64_t memoryEstimate() const = 0;
  /// Accounts the estimate against the device's limits once (see `Device3D::reserveResource`); false when
  /// refused (the caller raises 3691 and releases the resource). What was reserved returns at destruction.
  bool reserveEstimate();
  bool reserved() const { return reservedAny_; }

 protected:
  explicit Resource3D(Device3D* device);
  virtual ~Resource3D();

 private:
  friend class Device3D;
  Device3D* device_;
  uint32_t id_ = 0;
  int32_t references_ = 1;
  uint64_t reserved_ = 0;
  ResourceKind reservedKind_ = ResourceKind::Texture;  ///< kind() is not callable from the destructor.
  bool reservedCompressed_ = false;
  bool reservedAny_ = false;
};

/// A counted reference to a resource.
template <class T>
class Ref3D {
 public:
  Ref3D() = default;
  explicit Ref3D(T* p) : p_(p) {
    if (p_) p_->retain();
  }
  Ref3D(const Ref3D& o) : Ref3D(o.p_) {}
  Ref3D& operator=(const Ref3D& o) {
    reset(o.p_);
    return *this;
  }
  ~Ref3D() { reset(nullptr); }
  void reset(T* p) {
    // The same referent changes no count: queued records mostly copy unchanged state, and a count written per
    // record pulls the resource's line away from the submission worker that reads it.
    if (p == p_) return;
    if (p) p->retain();
    T* old = p_;
    p_ = p;
    if (old) old->release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  /// Points at `p` without a reference, and lets go without a release: the submission worker's mirror of the
  /// queued records, whose referents the records keep alive (counts change on the player's thread only).
  void borrow(T* p) { p_ = p; }
  void unborrow() { p_ = nullptr; }

 private:
  T* p_ = nullptr;
};

/// Texture base: format, size and the completeness of its levels (one missing bit per level per face).
class DeviceTextureBase : public Resource3D {
 public:
  int format() const { return format_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int levels() const { return levels_; }
  int streamingLevels() const { return streamingLevels_; }
  /// Union of the faces' missing masks.
  uint32_t missingMask() const;
  /// Level 0 present (sampling without mips), or every level from the streaming level on (with mips).
  bool completeFor(bool baseLevelOnly) const;
  /// Marks one level of one face uploaded (cube faces 0-5, else 0).
  void markLevel(int face, int level);
  /// Marks every level of a face present (rendering into it does that).
  void markFaceComplete(int face);
  /// 0 none, 1 8-byte blocks, 16 16-byte blocks; 0 turns the format into bgra (bgraSRGB for sRGB variants).
  uint8_t hardwareEncoding() const { return hardwareEncoding_; }
  void setHardwareEncoding(uint8_t encoding);
  /// The block encoding chosen for a compressed texture: one bit of the device's compressed-format word (0x01
  /// DXT1, 0x04 PVRTC RGB, 0x08 ETC2 RGB, 0x10 DXT5, 0x40 PVRTC RGBA, 0x80 ETC2 RGBA), 0 until chosen. Set
  /// before the first compressed upload (from the container's encodings); the platform picks one otherwise.
  uint8_t encodingSelector() const { return encodingSelector_; }
  void setEncodingSelector(uint8_t selector) { encodingSelector_ = selector; }
  /// Set when render-to-texture or an upload gave the texture defined content since its creation.
  bool hasContent() const { return hasContent_; }
  void setHasContent() { hasContent_ = true; }
  /// The texture can be a render target of its device.
  virtual bool canRenderTo() const;
  bool valid() const override { return device() && width_ && height_ && format_ >= 1 && format_ <= 15; }
  uint64_t memoryEstimate() const override {
    return textureMemoryEstimate(width_, height_, format_, faces_, !mips_);
  }

  /// Uploads one level (face 0-5 for cubes, else 0) from 32-bit bgra pixels (`sourceFormat` 1) or bytes in the
  /// texture's own format (`sourceFormat` = format); the rows are `stride` bytes apart, bottom-up when asked.
  /// False when the arguments, the storage or the conversion fail.
  bool upload(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat, uint32_t width,
              uint32_t height, bool bottomUp);
  /// Uploads one level of block-compressed data in the texture's chosen encoding.
  bool uploadCompressed(int face, int level, const uint8_t* data, size_t size);
  /// On an upload worker whose upload context is current: the storage part of `upload` (top-down rows). What
  /// the device keeps of the level follows on the player's thread through `completeWorkerUpload`.
  bool storeFromWorker(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat, uint32_t width,
                       uint32_t height);
  /// Player's thread, once the worker that stored the level has ended.
  void completeWorkerUpload(int face, int level);
  /// The level's size (at least 1).
  uint32_t levelWidth(int level) const { return width_ >> level ? width_ >> level : 1; }
  uint32_t levelHeight(int level) const { return height_ >> level ? height_ >> level : 1; }

 protected:
  DeviceTextureBase(Device3D* device, uint32_t width, uint32_t height, int format, int faces, int streamingLevels,
                    bool mips);
  /// The platform's part of an upload whose arguments passed.
  virtual bool storeLevel(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                          uint32_t width, uint32_t height, bool bottomUp) = 0;
  virtual bool storeCompressed(int face, int level, const uint8_t* data, size_t size) = 0;
  /// `storeLevel` on an upload worker; storage without GL needs nothing else.
  virtual bool storeLevelOnWorker(int face, int level, const uint8_t* pixels, int32_t stride, int sourceFormat,
                                  uint32_t width, uint32_t height) {
    return storeLevel(face, level, pixels, stride, sourceFormat, width, height, false);
  }
  /// Player's thread: a worker changed the storage behind the device's back.
  virtual void storageChangedOnWorker() {}
  int format_;
  uint32_t width_, height_;
  int faces_;
  bool mips_;
  int levels_;
  int streamingLevels_;
  uint32_t missing_[6] = {};
  uint8_t hardwareEncoding_ = 0;
  uint8_t encodingSelector_ = 0;
  bool hasContent_ = false;
};

class DeviceTexture : public DeviceTextureBase {
 public:
  ResourceKind kind() const override { return ResourceKind::Texture; }
  bool canRenderTo() const override;

 protected:
  DeviceTexture(Device3D* device, uint32_t width, uint32_t height, int format, int streamingLevels)
      : DeviceTextureBase(device, width, height, format, 1, streamingLevels, true) {}
};

class DeviceCubeTexture : public DeviceTextureBase {
 public:
  ResourceKind kind() const override { return ResourceKind::CubeTexture; }
  bool canRenderTo() const override;
  uint32_t size() const { return width_; }

 protected:
  DeviceCubeTexture(Device3D* device, uint32_t size, int format, int streamingLevels)
      : DeviceTextureBase(device, size, size, format, 6, streamingLevels, true) {}
};

class DeviceRectangleTexture : public DeviceTextureBase {
 public:
  ResourceKind kind() const override { return ResourceKind::RectangleTexture; }
  bool canRenderTo() const override;

 protected:
  DeviceRectangleTexture(Device3D* device, uint32_t width, uint32_t height, int format)
      : DeviceTextureBase(device, width, height, format, 1, 0, false) {}
};

/// The video texture (kind 8): one bgra picture of the video's own size, replaced whole by each frame its
/// video source delivers. Without a size, and so without storage, until the first frame.
class DeviceVideoTexture : public DeviceTextureBase {
 public:
  ResourceKind kind() const override { return ResourceKind::VideoTexture; }
  bool valid() const override { return device() != nullptr; }
  /// Reserved as one byte, whatever the frames' size.
  uint64_t memoryEstimate() const override { return 1; }
  /// Takes a frame of 32-bit bgra pixels, rows `stride` bytes apart from the top; a new size gives the texture
  /// new storage. False when the frame cannot be held.
  bool setFrame(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height);
  /// Frames taken since creation.
  uint64_t frames() const { return frames_; }

 protected:
  explicit DeviceVideoTexture(Device3D* device) : DeviceTextureBase(device, 0, 0, 1, 1, 0, false) {}
  /// The platform's storage at the texture's new size.
  virtual bool resizeStorage() = 0;

 private:
  uint64_t frames_ = 0;
};

class DeviceIndexBuffer : public Resource3D {
 public:
  ResourceKind kind() const override { return ResourceKind::IndexBuffer; }
  bool valid() const override { return device() && count_ != 0; }
  uint64_t memoryEstimate() const override { return uint64_t(count_) * 2; }
  uint32_t count() const { return count_; }
  bool complete() const { return ranges_.complete(); }
  uint16_t smallestIndex() const { return smallest_; }
  uint16_t largestIndex() const { return largest_; }
  /// 16-bit indices into [first, first + count); false (nothing changed) beyond the buffer.
  bool uploadIndices(const uint16_t* indices, uint32_t first, uint32_t count);
  /// 32-bit values, each cut to its low 16 bits.
  bool uploadIndices(const uint32_t* indices, uint32_t first, uint32_t count);

 protected:
  DeviceIndexBuffer(Device3D* device, uint32_t count, bool dynamic);
  /// Writes converted indices to the platform storage.
  virtual bool storeIndices(const uint16_t* indices, uint32_t first, uint32_t count) = 0;
  uint32_t count_;
  bool dynamic_;

 private:
  bool scanAndStore(const uint16_t* indices, uint32_t first, uint32_t count);
  UploadRanges ranges_;
  uint16_t smallest_ = 0xFFFF, largest_ = 0;
};

class DeviceVertexBuffer : public Resource3D {
 public:
  ResourceKind kind() const override { return ResourceKind::VertexBuffer; }
  bool valid() const override { return device() && vertices_ != 0 && data32_ != 0; }
  uint64_t memoryEstimate() const override { return uint64_t(vertices_) * data32_ * 4; }
  uint32_t vertices() const { return vertices_; }
  uint32_t data32PerVertex() const { return data32_; }
  /// 0 for per-vertex buffers.
  uint32_t instancesPerElement() const { return instancesPerElement_; }
  bool complete() const { return ranges_.complete(); }
  /// Raw 32-bit values of `count` vertices from `first`; false (nothing changed) when out of range. A negative
  /// count is refused.
  bool uploadBytes(const uint8_t* data, uint32_t first, int32_t count);
  /// Numbers, each converted to a 32-bit float.
  bool uploadVector(const double* values, uint32_t first, int32_t count);

 protected:
  DeviceVertexBuffer(Device3D* device, uint32_t vertices, uint32_t data32, bool dynamic, uint32_t instances);
  virtual bool storeVertices(const uint8_t* data, uint32_t first, uint32_t count) = 0;
  uint32_t vertices_, data32_;
  bool dynamic_;
  uint32_t instancesPerElement_;

 private:
  UploadRanges ranges_;
};

class DeviceProgram : public Resource3D {
 public:
  ResourceKind kind() const override { return ResourceKind::Program; }
  bool valid() const override { return device() && uploaded_; }
  uint64_t memoryEstimate() const override { return 1; }
  /// Validates, checks the pair and hands it to the platform. Errors are recorded in deferred mode and raised
  /// through `errors` after the platform call returns; false on failure (the program then has nothing to draw).
  bool upload(const uint8_t* vertex, size_t vertexLength, const uint8_t* fragment, size_t fragmentLength,
              Device3DErrors* errors);
  const ZeklProgramPair& summaries() const { return pair_; }
  /// The summaries' declared samplers as bits (fragment sampler s: bit s,
  /// vertex sampler s: bit 16 + s), kept with them: a draw's checks visit
  /// only those.
  uint32_t declaredSamplers() const { return declaredSamplers_; }

 protected:
  /// The inert device's programs accept every upload unchecked.
  virtual bool validatesUploads() const { return true; }
  /// Drops the platform program before a new upload is checked, so a failing upload leaves none.
  virtual void discardPlatform() {}
  explicit DeviceProgram(Device3D* device) : Resource3D(device) {}
  /// The platform's part: translate and link. `record` is deferred; a failure records its error there.
  virtual bool uploadPlatform(const uint8_t* vertex, size_t vertexLength, const uint8_t* fragment,
                              size_t fragmentLength, ZeklValidationError& record) = 0;
  ZeklProgramPair pair_;
  uint32_t declaredSamplers_ = 0;
  bool uploaded_ = false;
};

/// The render-state record but its constant registers.
struct Device3DRenderState {
  enum Kind : uint8_t { kDraw = 0, kClear = 1 };
  Kind kind = kDraw;
  Ref3D<DeviceIndexBuffer> indexBuffer;
  uint32_t firstIndex = 0;
  int32_t triangles = 0;
  int32_t instances = 1;

  float clearColour[4] = {0, 0, 0, 0};
  float clearDepth = 1;
  uint8_t clearStencil = 0;
  uint8_t clearMask = 0;  ///< 1 colour, 2 depth, 4 stencil.

  struct Target {
    int32_t width = 0, height = 0;
    bool depthAndStencil = false;
    uint8_t antialias = 0;
  };
  Target active;  ///< The back buffer's or render target 0's.

  struct RenderTargetSlot {
    Ref3D<DeviceTextureBase> texture;  ///< Null: the back buffer.
    int32_t surface = 0;               ///< Cube face.
    int32_t width = 0, height = 0;
    bool depthAndStencil = false;
    uint8_t antialias = 0;
  };
  RenderTargetSlot targets[4];
  Target backBuffer;

  int32_t scissor[4] = {0, 0, 0, 0};  ///< x, y, width, height; width or height <= 0: none.

  Ref3D<DeviceTextureBase> textures[16];
  Ref3D<DeviceTextureBase> vertexTextures[4];
  uint64_t samplers[16] = {};
  uint64_t vertexSamplers[4] = {};

  struct Stream {
    Ref3D<DeviceVertexBuffer> buffer;
    int32_t offset = 0;  ///< Bytes.
    uint8_t format = 0;  ///< Components << 4 | type (0 float, 1 unsigned byte).
  };
  Stream streams[16];

  Ref3D<DeviceProgram> program;

  uint8_t blendSource = 1, blendDestination = 0;  ///< Factor codes: one, zero.
  uint8_t colourMask = 0x1F;                      ///< Bits 0-3 r, g, b, a; bit 4 depth write.
  uint8_t depthCompare = 2;                       ///< less
  uint8_t culling = 0;                            ///< Triangle-face code.
  uint8_t fillMode = 1;
  uint8_t stencilReference = 0, stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
  struct StencilSet {
    uint8_t compare = 0, bothPass = 0, depthFail = 0, depthPassStencilFail = 0;
  };
  StencilSet stencil[2];  ///< Back faces, then front faces.
};

/// The render-state record: one current record in the device, one copy per queued command. A queued copy holds
/// only the constant registers of its dirty ranges, and its state only when that changed; the submission
/// worker's mirror keeps the full set.
struct Device3DCommand : Device3DRenderState {
  float fragmentConstants[200][4] = {};
  float vertexConstants[250][4] = {};
  /// Registers [from, to) set since the last executed command; the platform compares only these while its
  /// program stays current.
  uint16_t vertexDirty[2] = {0, 250};
  uint16_t fragmentDirty[2] = {0, 200};
  /// Queued records: the same non-zero serial as the record before means the same render state (only the
  /// command's own fields and the registers differ). 0: not known.
  uint32_t stateSerial = 0;
};

/// Count limit, memory limit and the running totals of one resource kind.
struct ResourceAccount {
  uint32_t count = 0;
  uint64_t memory = 0;
  uint32_t countLimit = 0;
  uint64_t memoryLimit = 0;
};

/// Behaviour flags copied from the requesting code.
struct Device3DBehaviour {
  bool checkReadModes = false;
  bool platformFlag = false;
  bool waitBeforeReconfigure = false;
  bool reportReadModeMismatch = false;
  bool requireClearedRenderTextures = false;
  bool unmaskedStencilReference = false;
  /// Compressed textures take bitmap and byte uploads (player behaviour bit 37).
  bool compressedUpload = false;
  /// A miplevel equal to the level count is refused too (player behaviour bit 38).
  bool strictMipLevels = false;
};

class Device3D : public Stage3DDevice {
 public:
  static constexpr uint32_t kDrawLimit = 32768;

  /// `profile` -1 lets the platform choose; `appVersion` 77 starts with resource limits ignored.
  Device3D(int32_t profile, int32_t appVersion);
  ~Device3D() override;

  // Stage3DDevice
  bool initialize() override { return true; }
  int32_t profile() const override { return profile_; }
  void setProfile(int32_t code) override { profile_ = code; }
  std::string driverInfo() const override { return "Device"; }

  Device3DBehaviour behaviour;
  /// The effective SWF version of the content (error 3779 or 3724).
  int32_t swfVersion = 30;

  /// The current record (natives read it; setters below write it).
  /// The current record (changed only through the setters, which mark it changed).
  const Device3DCommand& state() const { return base_; }

  // State setters. Index errors raise RangeError 2006 through `errors` and return false.
  bool setVertexBufferAt(int32_t index, DeviceVertexBuffer* buffer, int32_t offset, uint8_t format,
                         Device3DErrors* errors);
  bool setSamplerStateAt(int32_t index, uint8_t wrap, uint8_t filter, uint8_t mipFilter, Device3DErrors* errors);
  bool setTextureAt(int32_t index, DeviceTextureBase* texture, Device3DErrors* errors);
  void setProgram(DeviceProgram* program);
  /// Refreshes the sampler states from the program's declarations (also after a new upload of the current one).
  void refreshSamplerStates();
  /// `type` 0 vertex (250 registers), 1 fragment (200). Values from doubles or floats, four per register.
  bool setProgramConstants(int type, int32_t first, int32_t count, const double* values, Device3DErrors* errors);
  bool setProgramConstants(int type, int32_t first, int32_t count, const float* values, Device3DErrors* errors);
  void setBlendFactors(uint8_t source, uint8_t destination);
  void setColorMask(bool red, bool green, bool blue, bool alpha);
  void setDepthTest(bool write, uint8_t compare);
  void setCulling(uint8_t face) {
    base_.culling = face;
    stateChanged_ = true;
  }
  void setFillMode(uint8_t mode) {
    base_.fillMode = mode;
    stateChanged_ = true;
  }
  void setScissorRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
  void setStencilReferenceValue(uint8_t reference, uint8_t readMask, uint8_t writeMask);
  /// face 0 none (changes nothing, false), 1 front, 2 back, 3 both.
  bool setStencilActions(uint8_t face, uint8_t compare, uint8_t bothPass, uint8_t depthFail,
                         uint8_t depthPassStencilFail);

  /// Configures the back buffer; false when refused (sizes below 32 or above the maximum, antialias above 8).
  bool configureBackBuffer(int32_t width, int32_t height, int32_t antialias, bool depthAndStencil,
                           const float* scale);
  int32_t maxBackBufferWidth() const;
  int32_t maxBackBufferHeight() const;
  void setMaxBackBufferSize(int32_t width, int32_t height);
  /// Slot 0-3; a null texture returns the slot to the back buffer.
  bool setRenderToTexture(int slot, DeviceTextureBase* texture, bool depthAndStencil, int32_t antialias,
                          int32_t surface);

  /// Clears the active target; false when a check fails (raised through `errors`).
  bool clear(float red, float green, float blue, float alpha, float depth, uint8_t stencil, uint8_t mask,
             Device3DErrors* errors);
  /// Draws `triangles` (-1: all of the buffer) from `firstIndex`. False when validation or the platform fails.
  bool drawTriangles(DeviceIndexBuffer* indices, uint32_t firstIndex, int32_t triangles, int32_t instances,
                     Device3DErrors* errors);
  /// Presents the back buffer. With `checkCleared`, a frame without a colour clear raises 3692.
  bool present(bool checkCleared, Device3DErrors* errors);
  /// Reads the back buffer into 32-bit 0xAARRGGBB rows, top row first. False when a check fails.
  bool drawToBitmapData(uint32_t* pixels, int32_t width, int32_t height, int32_t stride, Device3DErrors* errors);
  /// Copies the last presented frame (no checks: the stage's own composition of what was presented).
  bool copyFrame(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
    return readBackPlatform(pixels, width, height, stride);
  }
  uint32_t drawCalls() const { return draws_; }
  uint32_t presentCount() const { return presents_; }

  // Threaded submission, where the platform enables it: clears and draws are copied into a ring of 64 records
  // that one worker thread executes in order while the player's thread goes on. A record carries the render
  // state only when it differs from the last queued record's, and the constant registers set since; the worker
  // keeps the whole state (its mirror) and executes that. The platform's context moves
  // with the work: the first queued record hands it to the worker, and any platform work of the player's thread
  // (uploads, creation, configuration, present, read-back) first waits for the ring to drain and takes it back.
  /// Starts the worker; false when it could not start (submission then stays synchronous).
  bool enableThreadedSubmission();
  bool threadedSubmission() const { return queue_ != nullptr; }
  /// Player's thread: waits until every queued record has executed (the context may stay with the worker).
  void finishPendingCommands();
  /// Player's thread: the worker drains and lets go of the platform context, which becomes current here.
  void reclaimSubmissionContext();
  /// Player's thread: stops the worker after the ring drained (dispose). A device that enabled threaded
  /// submission calls it in its own destructor, before its part of the object goes.
  void stopThreadedSubmission();
  /// The calling thread is a device's submission worker.
  static bool onSubmissionThread();

  // Resources. Creation returns a resource with one reference for the caller, or null (no storage, limits).
  /// Textures and buffers reserve their memory against the limits; a refused reservation raises 3691.
  virtual DeviceTexture* createTexture(uint32_t width, uint32_t height, int format, bool renderTarget,
                                       int streamingLevels) = 0;
  virtual DeviceCubeTexture* createCubeTexture(uint32_t size, int format, bool renderTarget,
                                               int streamingLevels) = 0;
  virtual DeviceRectangleTexture* createRectangleTexture(uint32_t width, uint32_t height, int format,
                                                         bool renderTarget) = 0;
  /// A video texture; null on a device that samples no video.
  virtual DeviceVideoTexture* createVideoTexture() { return nullptr; }
  virtual DeviceProgram* createProgram() = 0;
  virtual DeviceIndexBuffer* createIndexBuffer(uint32_t count, bool dynamic) = 0;
  virtual DeviceVertexBuffer* createVertexBuffer(uint32_t vertices, uint32_t data32, bool dynamic,
                                                 uint32_t instancesPerElement) = 0;
  /// Largest texture side the device accepts.
  virtual int32_t maxTextureSize() const { return profile_ <= 1 ? 2048 : 4096; }
  /// The platform's largest back-buffer side.
  virtual int32_t maxBackBufferDimension() const { return 2048; }
  /// Compressed encodings the device supports (0x01 DXT1, 0x04 PVRTC RGB, 0x08 ETC2 RGB, 0x10 DXT5, ...).
  virtual uint32_t compressedFormats() const { return 0; }
  /// The platform shows presented frames on the stage itself; otherwise the Stage3D copies each one out for the
  /// CPU to composite.
  virtual bool presentsDirectly() const { return false; }
  /// The stage area the Stage3D covers changed (device pixels, y down).
  virtual void setStageRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    (void)xmin, (void)xmax, (void)ymin, (void)ymax;
  }

  // Accounting.
  /// Adds `bytes` and one to `kind`: refused at its count or memory limit, and always refused beyond the host
  /// memory ceiling (which holds even with limits ignored).
  bool reserveResource(ResourceKind kind, uint64_t bytes, bool compressed);
  void releaseResource(ResourceKind kind, uint64_t bytes, bool compressed);
  const ResourceAccount& account(ResourceKind kind) const { return accounts_[int(kind)]; }
  const ResourceAccount& compressedAccount(ResourceKind kind) const;
  /// Sum of the memory of kinds 0-7.
  uint64_t totalGPUMemory() const;
  bool ignoreResourceLimits() const { return ignoreLimits_; }
  void setIgnoreResourceLimits(bool on) { ignoreLimits_ = on; }
  /// The hard ceiling of all kinds' memory together (default: half the host's physical memory).
  uint64_t hostMemoryCeiling() const { return ceiling_; }
  void setHostMemoryCeiling(uint64_t bytes) { ceiling_ = bytes; }
  /// The context texture upload workers use (never null for devices without GL storage; null when the platform
  /// offers none).
  virtual UploadContext3D* uploadContext();
  /// Upload workers writing into this device's textures: counted from their start on the player's thread to
  /// their end; the device waits for them before its storage goes.
  void uploadWorkerStarted();
  void uploadWorkerEnded();
  void waitForUploadWorkers();
  /// Live resources (tests and dispose).
  size_t liveResources() const { return live_.size(); }
  /// The next resource id (1, 2, ... wrapping from 0xFFFFFFFE to 1).
  uint32_t nextResourceId();
  /// Sets the id handed out next (tests of the wrap).
  void seedResourceIds(uint32_t next) { nextId_ = next ? next : 1; }

  /// The platform has sent the constants: forget the dirty ranges.
  void constantsSent() {
    base_.vertexDirty[0] = 250, base_.vertexDirty[1] = 0;
    base_.fragmentDirty[0] = 200, base_.fragmentDirty[1] = 0;
  }
  /// Lets every live resource know the device is going (platform storage is freed); the record's references go.
  void releaseAll();

  /// The no-op test of a command; the stencil-use test (0 none, 1 back set for all, 2 front set, 3 both).
  bool commandDrawsNothing(const Device3DCommand& c) const;
  int stencilUse(const Device3DCommand& c) const;

 protected:
  /// Carries out the current record (a validated clear or draw).
  virtual bool execute(const Device3DCommand& command) = 0;
  /// Platform back-buffer configuration after the base accepted it.
  virtual bool configurePlatform(const Device3DCommand::Target&) { return true; }
  virtual bool presentPlatform() { return true; }
  /// Top row first, 0xAARRGGBB.
  virtual bool readBackPlatform(uint32_t*, int32_t, int32_t, int32_t) { return false; }
  /// The checks of a read-back (raised through `errors`); a read-back also starts a new count of draws.
  bool readBackAllowed(Device3DErrors* errors);
  /// The platform context becomes current on the calling thread, or lets go of it there (threaded submission).
  virtual bool takeSubmissionContext() { return true; }
  virtual void releaseSubmissionContext() {}
  /// Player's thread, before a record is queued: false refuses it (GPU work not allowed now).
  virtual bool queueAllowed() { return true; }
  virtual void programChanged() {}
  /// The platform supplies a default for an unset stream the program reads.
  virtual bool suppliesDefaultStream() const { return false; }

  /// Raises `number` through `errors` with integer arguments (when given); returns false.
  static bool fail(Device3DErrors* errors, int number, bool rangeError = false, int64_t a1 = INT64_MIN,
                   int64_t a2 = INT64_MIN, int64_t a3 = INT64_MIN);

  int32_t profile_;
  int32_t appVersion_;

 private:
  friend class Resource3D;
  bool validateDraw(Device3DErrors* errors);
  bool checkRenderTargets(Device3DErrors* errors);
  bool checkClearedBeforeDraw(Device3DErrors* errors);
  bool checkSampler(int number, uint64_t declaration, DeviceTextureBase* texture, Device3DErrors* errors);
  bool submit(Device3DErrors* errors);
  void forget(Resource3D* r);
  void markConstants(int type, int32_t first, int32_t count);

  Device3DCommand base_;
  /// A new render-state serial, never 0. Both submission paths take theirs
  /// from here, so that one serial never stands for two states.
  uint32_t nextStateSerial() {
    if (++stateSerial_ == 0) stateSerial_ = 1;
    return stateSerial_;
  }
  uint32_t stateSerial_ = 0;
  /// A setter changed the render state since the last synchronous command
  /// took its serial (the platform sets again the state of a command whose
  /// serial differs from the last drawn one's, and only then).
  bool stateChanged_ = true;
  int32_t maxWidth_ = 0, maxHeight_ = 0;
  uint8_t backBufferCleared_ = 0, renderTexturesCleared_ = 0;
  bool presentedCleared_ = false;
  uint32_t presents_ = 0;
  uint32_t draws_ = 0;
  ResourceAccount accounts_[kResourceKinds];
  ResourceAccount compressed_[3];  ///< 2D, cube, rectangle.
  uint64_t ceiling_;
  bool ignoreLimits_;
  uint32_t nextId_ = 1;
  std::vector<Resource3D*> live_;
  struct UploadWorkers;
  UploadWorkers* uploadWorkers_;  ///< Owned.
  struct CommandQueue;
  void markTargetsDrawn();
  void queueCommand();
  void runSubmissionWorker();
  CommandQueue* queue_ = nullptr;  ///< Owned; null while submission is synchronous.
};

/// The inert device installed after dispose: accepts everything, draws nothing. Profile -1.
class EmptyDevice3D : public Device3D {
 public:
  enum class Flavour : uint8_t { Empty, Invalid };
  explicit EmptyDevice3D(Flavour flavour = Flavour::Empty);
  std::string driverInfo() const override { return flavour_ == Flavour::Empty ? "Empty" : "Invalid"; }
  DeviceTexture* createTexture(uint32_t width, uint32_t height, int format, bool renderTarget,
                               int streamingLevels) override;
  DeviceCubeTexture* createCubeTexture(uint32_t size, int format, bool renderTarget, int streamingLevels) override;
  DeviceRectangleTexture* createRectangleTexture(uint32_t, uint32_t, int, bool) override { return nullptr; }
  DeviceProgram* createProgram() override;
  DeviceIndexBuffer* createIndexBuffer(uint32_t count, bool dynamic) override;
  DeviceVertexBuffer* createVertexBuffer(uint32_t vertices, uint32_t data32, bool dynamic,
                                         uint32_t instancesPerElement) override;

 protected:
  bool execute(const Device3DCommand&) override { return true; }
  bool readBackPlatform(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override;

 private:
  Flavour flavour_;
};

}  // namespace qz::gpu3d
