/*
 * Turns one list of capture records into constant member tables and schemas, then checks each
 * record against its schema as it is filled and again follows the schema when writing it. Setters
 * go through next, which hands out the following value slot, and writeMembers later reads those
 * slots back in the same order. Texture uploads get their byte range worked out separately, and a
 * sink is looked up from the session before records are sent.
 */
#include "gpu3d/CaptureRecords.h"

#include <cassert>
#include <cstring>
#include <new>

#include "memory/platform/Telemetry.h"

namespace qz::gpu3d {

namespace {

// Member tables, one array per record class.
#define I CaptureForm::Int
#define U CaptureForm::UInt
#define B CaptureForm::Bool
#define D CaptureForm::Double
#define ID CaptureForm::Id
#define BYTES CaptureForm::Bytes
#define M(form, name) {name, form}
#define CAPTURE(kind, className, metric, ...) constexpr CaptureMember k##kind##Members[] = {{nullptr, I} __VA_OPT__(, ) __VA_ARGS__};
#include "gpu3d/CaptureRecords.def"
#undef CAPTURE
#undef M
#undef BYTES
#undef ID
#undef D
#undef B
#undef U
#undef I

// The first row of each table is a placeholder so that records without
// members have a table too.
constexpr CaptureSchema kSchemas[] = {
#define CAPTURE(kind, className, metric, ...) \
  {className, metric, k##kind##Members + 1, uint32_t(sizeof k##kind##Members / sizeof(CaptureMember) - 1)},
#include "gpu3d/CaptureRecords.def"
#undef CAPTURE
};

}  // namespace

// The enum and kSchemas expand from the same list in the same order, so a kind's value is its
// index here.
const CaptureSchema& captureSchema(CaptureKind kind) { return kSchemas[size_t(kind)]; }

// With asserts compiled out, a member of the wrong form or one too many lands in a scratch value.
// count_ then stays put, so the next setter is still held to the same schema member.
CaptureRecord3D::Value& CaptureRecord3D::next(CaptureForm form) {
  static Value overflow;
  const CaptureSchema& s = schema();
  assert(count_ < s.memberCount && s.members[count_].form == form && "capture member out of schema order");
  if (count_ >= s.memberCount || s.members[count_].form != form) return overflow;
  Value& v = values_[count_++];
  v.form = form;
  return v;
}

CaptureRecord3D& CaptureRecord3D::i(int32_t v) {
  next(CaptureForm::Int).i = v;
  return *this;
}

CaptureRecord3D& CaptureRecord3D::u(uint32_t v) {
  next(CaptureForm::UInt).u = v;
  return *this;
}

CaptureRecord3D& CaptureRecord3D::b(bool v) {
  next(CaptureForm::Bool).b = v;
  return *this;
}

CaptureRecord3D& CaptureRecord3D::d(double v) {
  next(CaptureForm::Double).d = v;
  return *this;
}

CaptureRecord3D& CaptureRecord3D::id(const void* object) {
  next(CaptureForm::Id).id = uint64_t(reinterpret_cast<uintptr_t>(object));
  return *this;
}

CaptureRecord3D& CaptureRecord3D::bytes(const uint8_t* data, size_t size) {
  Value& v = next(CaptureForm::Bytes);
  v.data = data;
  // Null data forces the length to 0, so a writer never gets a length without memory.
  v.bytes = data ? size : 0;
  return *this;
}

void CaptureRecord3D::writeMembers(CaptureMemberWriter& w) const {
  // A record missing members still writes its schema's count, with zeros.
  const CaptureSchema& s = schema();
  for (uint32_t n = 0; n < s.memberCount; n++) {
    const Value* v = n < count_ ? &values_[n] : nullptr;
    // The schema's form picks the union field; next stored only matching forms, so the field read
    // is the one set.
    switch (s.members[n].form) {
      case CaptureForm::Int:
        w.writeInt(v ? v->i : 0);
        break;
      case CaptureForm::UInt:
        w.writeUInt(v ? v->u : 0);
        break;
      case CaptureForm::Bool:
        w.writeBool(v ? v->b : false);
        break;
      case CaptureForm::Double:
        w.writeDouble(v ? v->d : 0);
        break;
      case CaptureForm::Id:
        w.writeUInt64(v ? v->id : 0);
        break;
      case CaptureForm::Bytes:
        w.writeByteArray(v ? v->data : nullptr, v ? v->bytes : 0);
        break;
    }
  }
}

// Example: a 256x256 source with stride 1024 and 4 bytes per pixel, for level 1 of a 256x256
// texture, becomes 128 rows of 512 bytes, 65536 in all.
TextureUploadCapture::TextureUploadCapture(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width,
                                           int32_t height, uint32_t level0Width, uint32_t level0Height,
                                           uint32_t mipLevel, uint32_t bytesPerPixel)
    : data_(data), stride_(stride), width_(width), height_(height) {
  const uint64_t rowBytes = stride > 0 ? uint64_t(stride) : 0;
  const uint64_t rows = height > 0 ? uint64_t(height) : 0;
  // Blocks: a row of blocks covers four rows of the image.
  if (sourceFormat == 6 || sourceFormat == 8) {
    size_ = size_t(rowBytes * rows / 4);
    return;
  }
  size_ = size_t(rowBytes * rows);
  // Shifting a 32-bit value by 32 or more is undefined; the 0 used instead skips the crop.
  const uint32_t levelW = mipLevel < 32 ? level0Width >> mipLevel : 0;
  const uint32_t levelH = mipLevel < 32 ? level0Height >> mipLevel : 0;
  if (width <= 0 || uint32_t(width) <= levelW || uint32_t(height) < levelH || levelW == 0 || levelH == 0) return;
  const uint64_t cropRow = uint64_t(levelW) * bytesPerPixel;
  // A cropped row longer than the stride would read into the next row.
  if (cropRow > rowBytes) return;
  // If the copy cannot be made, the whole source is written instead.
  copy_.reset(new (std::nothrow) uint8_t[size_t(cropRow * levelH)]);
  if (!copy_) return;
  for (uint32_t y = 0; y < levelH; y++) std::memcpy(copy_.get() + y * cropRow, data + y * rowBytes, size_t(cropRow));
  size_ = size_t(cropRow * levelH);
  stride_ = int32_t(cropRow);
  width_ = int32_t(levelW);
  height_ = int32_t(levelH);
}

Capture3DSink* activeCaptureSink(TelemetrySession* session) {
  if (session == nullptr || !session->isActive()) return nullptr;
  // The sink is a sibling base of the session, so only a dynamic cast can reach it.
  auto* sink = dynamic_cast<Capture3DSink*>(session);
  return sink && sink->capturesStage3D() ? sink : nullptr;
}

}  // namespace qz::gpu3d
