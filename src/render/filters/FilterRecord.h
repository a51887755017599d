#pragma once
// Filter records: one class per filter kind holding its parameters in the
// form the pixel code needs. A record says how far it grows a rectangle and
// renders itself from one surface into another, split into row bands over
// the render workers where the kind allows. Records are created and changed
// on the player's thread; during apply the workers only read them.

#include <cstdint>
#include <memory>

#include "memory/base/ScreenRecord.h"  // SRECT

namespace qz::bitmap {
class BitmapSurface;
}

namespace qz::filters {

using bitmap::BitmapSurface;

/// The render matrix's scale the filter is drawn at.
struct FilterScale {
  double x = 1, y = 1;
};

enum FilterKind : int32_t {
  kDropShadow = 0,
  kBlur = 1,
  kGlow = 2,
  kBevel = 3,
  kGradientGlow = 4,
  kConvolution = 5,
  kColorMatrix = 6,
  kGradientBevel = 7,
  kDisplacementMap = 8,
  kShader = 10,
};

/// What one band of an apply works on (the values a worker receives).
struct FilterBand {
  BitmapSurface* source = nullptr;
  SRECT sourceRect{};
  BitmapSurface* dest = nullptr;
  SRECT destRect{};
  SRECT sourceBounds{};
  const FilterScale* scale = nullptr;
  BitmapSurface* extra = nullptr;  ///< The displacement map's map surface.
  SRECT bandRect{};
};

class FilterRecord;

/// What a GPU renderer keeps for one record: its GPU filter object.
class GpuFilterObject {
 public:
  virtual ~GpuFilterObject() = default;
};

/// The records holding GPU filter objects one renderer made, so that the
/// renderer can take them all back when it releases its GPU resources.
/// Player's thread only.
class GpuFilterClients {
 public:
  GpuFilterClients() = default;
  GpuFilterClients(const GpuFilterClients&) = delete;
  GpuFilterClients& operator=(const GpuFilterClients&) = delete;
  ~GpuFilterClients() { releaseAll(); }
  /// Every client's releaseGpuFilter, newest first.
  void releaseAll();
  size_t count() const;

 private:
  friend class FilterRecord;
  FilterRecord* first_ = nullptr;
};

/// What a GPU renderer offers the records it draws.
class GpuFilterMaker {
 public:
  virtual ~GpuFilterMaker() = default;
  /// A GPU filter object for `record` (null for a kind it cannot draw).
  virtual std::unique_ptr<GpuFilterObject> createGpuFilter(FilterRecord& record) = 0;
  virtual GpuFilterClients& gpuFilterClients() = 0;
};

class FilterRecord {
 public:
  FilterRecord() = default;
  /// A copy shares no list links and no GPU filter object.
  FilterRecord(const FilterRecord&) {}
  /// Parameters only: the links and the GPU filter object stay.
  FilterRecord& operator=(const FilterRecord&) { return *this; }
  virtual ~FilterRecord();

  virtual int32_t filterKind() const = 0;
  virtual int32_t legacyObjectKind() const = 0;
  virtual const char* apiClassName() const = 0;
  /// `in` grown by the filter's reach (times `unit`); false on 32-bit overflow.
  virtual bool filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                          const FilterScale& scale) = 0;
  /// Renders the filtered `sourceRect` of `source` into `dest`. `destRect` is
  /// in source coordinates (normally filterRect of sourceRect); the result
  /// lands at the grown rectangle's top-left. False without writing when a
  /// surface is missing or of a format the kind does not handle.
  virtual bool apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
                     const SRECT& sourceBounds, const FilterScale& scale) = 0;
  /// How far apply moves `destRect` before writing (the kinds that place the
  /// grown top-left there); callers that address the destination directly
  /// take it off first.
  virtual void placementShift(const SRECT& sourceBounds, const FilterScale& scale, int64_t* dx, int64_t* dy) {
    (void)sourceBounds;
    (void)scale;
    *dx = *dy = 0;
  }
  /// The rows of one band; both surfaces are locked by apply.
  virtual bool applyBand(const FilterBand& band) = 0;
  virtual std::unique_ptr<FilterRecord> clone() const = 0;
  virtual bool equals(const FilterRecord& other) const = 0;

  /// The GPU filter object of this record for `renderer`, made on first
  /// use and kept; the record joins the renderer's clients. One renderer
  /// at a time: an object another renderer made is let go first.
  GpuFilterObject* gpuFilterFor(GpuFilterMaker& renderer);
  /// Leaves the renderer's clients and destroys the GPU filter object.
  void releaseGpuFilter();
  GpuFilterObject* gpuFilter() const { return gpuFilter_.get(); }

  FilterRecord* nextFilter = nullptr;      ///< Next record of its list.
  FilterRecord* previousFilter = nullptr;  ///< Previous record of its list.

 private:
  friend class GpuFilterClients;
  std::unique_ptr<GpuFilterObject> gpuFilter_;  ///< Made by the renderer of clientList_.
  GpuFilterClients* clientList_ = nullptr;      ///< Not owned; set while gpuFilter_ is.
  FilterRecord* nextClient_ = nullptr;
  FilterRecord* previousClient_ = nullptr;
};

/// A display object's filters, in order. Owns its records.
class FilterList {
 public:
  FilterList() = default;
  FilterList(const FilterList& other);
  FilterList& operator=(const FilterList& other);
  ~FilterList();

  void append(std::unique_ptr<FilterRecord> record);
  void clear();
  FilterRecord* first() const { return first_; }
  FilterRecord* last() const { return last_; }
  int32_t count() const { return count_; }
  /// Same count and, pairwise, the same kind with equal parameters.
  bool equals(const FilterList& other) const;

 private:
  FilterRecord* first_ = nullptr;
  FilterRecord* last_ = nullptr;
  int32_t count_ = 0;
};

// Shared helpers of the kinds.

/// How far `quality` box-blur passes spread a pixel, in blur sizes.
double qualityExtentFactor(int32_t quality);
/// max((blur - 1) x scale + 1, 1).
double scaledBlurSize(double blur, double scale);
/// Up to four rectangles covering the part of `b` outside `a`; returns how many.
int rectPartsOutside(const SRECT& a, const SRECT& b, SRECT out[4]);
/// Clips a source rectangle and an equal-size destination rectangle at
/// `destX, destY` against both surfaces, keeping them the same size.
bool clipSurfaceRectPair(const BitmapSurface* source, SRECT* sourceRect, const BitmapSurface* dest, SRECT* destRect);
/// Copies `sourceRect` of `source` to `dest` at (x, y), converting between
/// the opaque and premultiplied formats, clipped to both. Locks both.
bool copySurfaceRect(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, int32_t x, int32_t y);
/// Runs the record's applyBand over `band.destRect` (and the matching rows
/// of the source and band rectangles) in bands of rows taken by idle render
/// workers and the caller when the area is above `minPixels`; a band that
/// redoes `repeatedRows` rows around its own (a blurred mask's reach) is
/// kept long enough to pay for them. True when every band succeeded.
bool applyInBands(FilterRecord& record, const FilterBand& band, int64_t minPixels, int64_t repeatedRows = 0);
/// How many threads the last applyInBands of this thread used.
int lastBandCount();

/// Edge growth of `r` by (gx, gy) with overflow checks.
bool growRect(const SRECT& r, int64_t gx, int64_t gy, SRECT* out);

}  // namespace qz::filters
