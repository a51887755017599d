#pragma once
// Capture records of 3D calls: while a telemetry receiver asks for the 3D
// capture, every state-changing call of the 3D API sends one record (its
// arguments as device codes, the identities of the objects involved, the
// uploaded bytes), so that the receiver can follow and replay the calls.
//
// A record lives on its caller's stack for one send and holds its members in
// its schema's order; byte members are views of the caller's memory (nothing
// is copied except the cropped rows of an oversized texture upload). Schemas
// are constant data that live for the process, so their identity can key a
// writer's traits table.
//
// The telemetry session that records the capture implements Capture3DSink
// beside TelemetrySession; activeCaptureSink finds it.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz {
class TelemetrySession;
}

namespace qz::gpu3d {

/// How a member is written.
enum class CaptureForm : uint8_t {
  Int,     ///< int32
  UInt,    ///< uint32
  Bool,
  Double,
  Id,      ///< uint64: the identity of a script object (its address), 0 for null
  Bytes,   ///< a byte view: the writer's byte-array form over the given memory
};

struct CaptureMember {
  const char* name;
  CaptureForm form;
};

/// The traits of one record class.
struct CaptureSchema {
  const char* className;
  const char* metric;
  const CaptureMember* members;
  uint32_t memberCount;
};

enum class CaptureKind : uint8_t {
#define CAPTURE(kind, ...) kind,
#include "gpu3d/CaptureRecords.def"
#undef CAPTURE
};

/// The schema of `kind`.
const CaptureSchema& captureSchema(CaptureKind kind);

/// The writer side of a record's members (the telemetry stream's writer).
class CaptureMemberWriter {
 public:
  virtual ~CaptureMemberWriter() = default;
  virtual void writeInt(int32_t v) = 0;
  virtual void writeUInt(uint32_t v) = 0;
  virtual void writeBool(bool v) = 0;
  virtual void writeDouble(double v) = 0;
  virtual void writeUInt64(uint64_t v) = 0;
  virtual void writeByteArray(const uint8_t* data, size_t size) = 0;
};

/// One record; members are added in schema order with the setter of their
/// form (a member of another form, or one too many, is a programmer error).
class CaptureRecord3D {
 public:
  static constexpr uint32_t kMaxMembers = 10;

  explicit CaptureRecord3D(CaptureKind kind) : kind_(kind) {}
  CaptureRecord3D(const CaptureRecord3D&) = delete;
  CaptureRecord3D& operator=(const CaptureRecord3D&) = delete;

  CaptureRecord3D& i(int32_t v);
  CaptureRecord3D& u(uint32_t v);
  CaptureRecord3D& b(bool v);
  CaptureRecord3D& d(double v);
  /// The object's identity; null gives 0.
  CaptureRecord3D& id(const void* object);
  /// A view of `size` bytes at `data` (not owned; must outlive the send).
  CaptureRecord3D& bytes(const uint8_t* data, size_t size);

  CaptureKind kind() const { return kind_; }
  const CaptureSchema& schema() const { return captureSchema(kind_); }
  /// Members added so far; a complete record has the schema's count.
  uint32_t size() const { return count_; }
  bool complete() const { return count_ == schema().memberCount; }

  struct Value {
    CaptureForm form;
    union {
      int32_t i;
      uint32_t u;
      bool b;
      double d;
      uint64_t id;
    };
    const uint8_t* data;
    size_t bytes;
  };
  const Value& member(uint32_t index) const { return values_[index]; }
  /// Writes the members in schema order.
  void writeMembers(CaptureMemberWriter& writer) const;

 private:
  Value& next(CaptureForm form);

  CaptureKind kind_;
  uint32_t count_ = 0;
  Value values_[kMaxMembers] = {};
};

/// The "srcdata" of a 2D or cube texture upload as its record carries it. A
/// source wider than its level (and at least as high) is cropped to the
/// level: a copy of the level's rows with the stride, width and height
/// changed to match; block-compressed sources (formats 6 and 8) carry a
/// quarter of their rows' bytes, as blocks of four rows.
class TextureUploadCapture {
 public:
  /// `level0Width` and `level0Height`: the texture's; `bytesPerPixel` of the
  /// source format.
  TextureUploadCapture(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height,
                       uint32_t level0Width, uint32_t level0Height, uint32_t mipLevel, uint32_t bytesPerPixel);
  const uint8_t* data() const { return copy_ ? copy_.get() : data_; }
  size_t size() const { return size_; }
  int32_t stride() const { return stride_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  const uint8_t* data_;
  std::unique_ptr<uint8_t[]> copy_;  ///< Owned; only for a cropped source.
  size_t size_;
  int32_t stride_, width_, height_;
};

/// Receives the records of a session that records the 3D capture. Sends run
/// under the session's lock (any thread: texture workers send too).
class Capture3DSink {
 public:
  virtual ~Capture3DSink() = default;
  /// Whether the receiver asked for the 3D capture.
  virtual bool capturesStage3D() const = 0;
  /// Writes `record` as the metric `record.schema().metric`.
  virtual void sendCapture(const CaptureRecord3D& record) = 0;
};

/// The sink of `session` when the session is active and records the 3D
/// capture now; null otherwise (then no record is built).
Capture3DSink* activeCaptureSink(TelemetrySession* session);

}  // namespace qz::gpu3d
