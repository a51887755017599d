/*
 * Turns paths given in pixels into the two forms a raster comparison needs: chained edge records
 * for the rasteriser, and text for an external Python reference whose printed numbers come back as
 * doubles. Finished surfaces or raw frames can also be written as PNG files for viewing.
 * appendEdges fills a vector first and chain links it afterwards, since the links point into that
 * vector.
 */
#include "support/render/RasterTestSupport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "image/PngEncoder.h"
#include "render/raster/Rgb555.h"

namespace qz::rastertest {

void appendEdges(std::vector<EdgeRecord>& out, const Path& path, int scale, FillStyle* fill, uint8_t rule,
                 int8_t direction) {
  // Rounds to the nearest subpixel, halves away from zero: at scale 20, 1.26 becomes 25.2 and then
  // 25.
  auto sub = [scale](double v) { return int32_t(std::lround(v * scale)); };
  for (size_t i = 0; i < path.size(); i++) {
    const PathPoint& a = path[i];
    // The index wraps, so the last edge returns to the first point. A curve's control point is
    // stored with the edge's end point, so the closing edge takes its curve from path[0].
    const PathPoint& b = path[(i + 1) % path.size()];
    EdgeRecord e;
    e.fill0 = fill;
    e.rule = rule;
    e.direction = direction;
    e.x0 = sub(a.x);
    e.y0 = sub(a.y);
    e.x1 = sub(b.x);
    e.y1 = sub(b.y);
    e.straight = b.curve ? 0 : 1;
    // A straight edge gets the midpoint of its rounded ends as control point.
    e.cx = b.curve ? sub(b.cx) : (e.x0 + e.x1) / 2;
    e.cy = b.curve ? sub(b.cy) : (e.y0 + e.y1) / 2;
    out.push_back(e);
  }
}

EdgeRecord* chain(std::vector<EdgeRecord>& edges) {
  // The links are addresses inside the vector, so it must neither grow nor go away while the chain
  // is in use.
  for (size_t i = 0; i < edges.size(); i++) edges[i].next = i + 1 < edges.size() ? &edges[i + 1] : nullptr;
  return edges.empty() ? nullptr : edges.data();
}

FillStyle solidFill(uint32_t argb) {
  FillStyle f;
  f.kind = FillStyle::Kind::Solid;
  uint32_t a = argb >> 24;
  // Premultiplies with rounding to nearest: c = 100 at a = 128 gives (12800 + 127) / 255 = 50.
  // Blue, the lowest byte, goes in first and alpha last.
  auto pm = [a](uint32_t c) { return uint16_t((c * a + 127) / 255); };
  f.color = ColorChannels{pm(argb & 0xff), pm((argb >> 8) & 0xff), pm((argb >> 16) & 0xff), uint16_t(a)};
  return f;
}

std::vector<double> runReference(const std::string& job) {
  char name[] = "/tmp/qz_raster_refXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  {
    // The inner block closes the stream, which flushes the job to disk before the shell opens the
    // file as stdin.
    std::ofstream f(name);
    f << job;
  }
  // Appended in place (as the path below): a chain of + on a short first string made gcc see the moved
  // temporaries' copies run past their inline buffers.
  std::string cmd = "/usr/bin/python3 ";
  cmd += QZ_RASTER_REF;
  cmd += " < ";
  cmd += name;
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<double> values;
  if (p) {
    double v;
    while (fscanf(p, "%lf", &v) == 1) values.push_back(v);
    pclose(p);
  }
  std::remove(name);
  ::close(fd);
  return values;
}

std::string polygonText(const Path& path) {
  std::ostringstream s;
  for (const PathPoint& p : path) s << p.x << " " << p.y << " ";
  return s.str();
}

std::string pathText(const Path& path) {
  std::ostringstream s;
  for (size_t i = 0; i < path.size(); i++) {
    const PathPoint& p = path[i];
    if (i == 0) s << "M " << p.x << " " << p.y << " ";
    else if (p.curve) s << "Q " << p.cx << " " << p.cy << " " << p.x << " " << p.y << " ";
    else s << "L " << p.x << " " << p.y << " ";
  }
  // Needs a path with at least one point. A curved closing segment is described by the first point
  // and must be written out, while a straight one is left to Z.
  const PathPoint& first = path[0];
  if (first.curve) s << "Q " << first.cx << " " << first.cy << " " << first.x << " " << first.y << " ";
  s << "Z";
  return s.str();
}

std::string writePng(const CpuBitmapSurface& surface, const std::string& name) {
  // 15-bit pixels are widened into an opaque 32-bit copy. That copy has another format, so the
  // call recurses just once.
  if (surface.format() == kPixelRgb555) {
    auto wide = CpuBitmapSurface::create(surface.width(), surface.height(), kPixelOpaque32);
    if (!wide) return {};
    for (int32_t y = 0; y < surface.height(); y++)
      for (int32_t x = 0; x < surface.width(); x++) wide->row32(y)[x] = rgb555::toArgb(surface.row16(y)[x]);
    return writePng(*wide, name);
  }
  std::vector<uint8_t> bytes;
  ByteVectorSink sink(&bytes);
  PngEncodeSource src;
  src.firstPixel = surface.pixels();
  src.stride = surface.stride();
  src.width = uint32_t(surface.width());
  src.height = uint32_t(surface.height());
  src.format = surface.format() == kPixelOpaque32 ? PngEncodeSource::kOpaque : PngEncodeSource::kPremultiplied;
  if (!PngEncoder::encode(src, sink, PngEncoder::Compression::Fast)) return {};
  std::string path = QZ_RASTER_OUT;
  path += '/';
  path += name;
  path += ".png";
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return f ? path : std::string();
}

std::string writeSideBySidePng(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, int32_t width,
                               int32_t height, const std::string& name) {
  auto s = CpuBitmapSurface::create(width * 2 + 2, height, kPixelPremultiplied32);
  if (!s) return {};
  // Fills the whole surface, and the copies then leave the gap uncovered: at width 100 the surface
  // has 202 columns, the right frame starts at column 102, and columns 100 and 101 stay magenta.
  s->fill(0xFFFF00FFu);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      s->row32(y)[x] = left[size_t(y) * size_t(width) + size_t(x)];
      s->row32(y)[x + width + 2] = right[size_t(y) * size_t(width) + size_t(x)];
    }
  return writePng(*s, name);
}

}  // namespace qz::rastertest
