#pragma once
// Shared by the rasteriser tests: paths in pixels turned into edge records,
// the python references, and PNG output to look at.

#include <cstdint>
#include <string>
#include <vector>

#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"

namespace qz::rastertest {

/// A closed path in pixels: segments are lines, or quadratic curves where
/// `curve` is set (control point cx, cy).
struct PathPoint {
  double x, y;
  bool curve = false;
  double cx = 0, cy = 0;
};
using Path = std::vector<PathPoint>;

/// Edge records for `path` at render scale `scale`, all with fill0 = fill
/// and the given rule; closes the path.
void appendEdges(std::vector<EdgeRecord>& out, const Path& path, int scale, FillStyle* fill, uint8_t rule,
                 int8_t direction = 1);
/// Chains a vector of records through next.
EdgeRecord* chain(std::vector<EdgeRecord>& edges);

FillStyle solidFill(uint32_t argb);  ///< From straight ARGB, premultiplied.

/// Runs raster_ref.py with `job` on stdin; the numbers it prints.
std::vector<double> runReference(const std::string& job);
/// "x0 y0 x1 y1 ..." of a polygon; "M x y L ... Q ... Z" of a path.
std::string polygonText(const Path& path);
std::string pathText(const Path& path);

/// Writes the surface as PNG under the test output folder; returns the path.
std::string writePng(const CpuBitmapSurface& surface, const std::string& name);
/// Two frames of `width` x `height` premultiplied 0xAARRGGBB words (top row
/// first) side by side, two magenta columns between them, as one PNG.
std::string writeSideBySidePng(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, int32_t width,
                               int32_t height, const std::string& name);

}  // namespace qz::rastertest
