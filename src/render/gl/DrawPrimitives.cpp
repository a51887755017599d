// The renderer's draw primitives: each binds its vertex streams through the
// attribute shadow, flushes the target's pending clears and issues one
// draw call. Client arrays live on the primitive's stack; the shadow
// compares pointers, so a later array at the same address with the same
// format skips the pointer call, which is right as its data were rewritten
// in place.

#include <cstring>

#include "render/gl/GlRenderer.h"
#include "render/gl/internal/Gles.h"

namespace qz::gl {

// Clears the records without any GL call, so an array enabled in GL stays enabled there. The
// primitives here leave only attribute 0 enabled, and each of them sets it again.
void GlDisplayListRenderer::forgetAttributes() {
  for (AttributeShadow& a : attributes_) a = AttributeShadow{};
}

// The pointer is sent when it or its format differs, or when the array was disabled. `location`
// indexes the shadow unchecked. A stride of 0 means tightly packed.
void GlDisplayListRenderer::setAttribute(int location, const void* pointer, int32_t components, uint32_t type,
                                         bool normalized, int32_t stride) {
  AttributeShadow& a = attributes_[location];
  if (a.pointer != pointer || a.components != components || a.stride != stride || a.type != type ||
      a.normalized != uint8_t(normalized) || !a.enabled) {
    glVertexAttribPointer(GLuint(location), components, type, normalized ? GL_TRUE : GL_FALSE, stride, pointer);
    ++stats_.attributePointerCalls;
  }
  if (!a.enabled) glEnableVertexAttribArray(GLuint(location));
  a = AttributeShadow{pointer, components, stride, type, uint8_t(normalized), 1};
}

// Trusts the shadow, so it must run before forgetAttributes, not after, and costs nothing for an
// attribute that is not in use.
void GlDisplayListRenderer::disableAttribute(int location) {
  AttributeShadow& a = attributes_[location];
  if (!a.enabled) return;
  glDisableVertexAttribArray(GLuint(location));
  a.enabled = 0;
}

// Clears still pending must reach the target before the primitive, or they would wipe it out.
// `count` is the number of indices, or of vertices when `indices` is null. Indices are a client
// pointer, so no element buffer may be bound.
void GlDisplayListRenderer::issueDraw(uint32_t mode, int32_t count, const uint16_t* indices) {
  flushClears();
  if (!drawingBatch_) forgetClearedArea();
  if (indices)
    glDrawElements(mode, count, GL_UNSIGNED_SHORT, indices);
  else
    glDrawArrays(mode, 0, count);
  ++stats_.drawCalls;
}

bool GlDisplayListRenderer::drawUnitQuad() {
  // A skipped draw reports success, here and in the other primitives.
  if (skipDraw_) return true;
  // Being static, the array keeps its address, so drawing unit quads in a row sends the pointer
  // once.
  static const float kUnit[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  setAttribute(0, kUnit, 2, GL_FLOAT, false, 0);
  issueDraw(GL_TRIANGLE_STRIP, 4, nullptr);
  return true;
}

bool GlDisplayListRenderer::drawRect(float x0, float y0, float x1, float y1) {
  if (skipDraw_) return true;
  // Strip order runs in a Z: the two top corners, then the two bottom ones from the left again.
  const float v[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
  setAttribute(0, v, 2, GL_FLOAT, false, 0);
  issueDraw(GL_TRIANGLE_STRIP, 4, nullptr);
  return true;
}

bool GlDisplayListRenderer::drawRectOutline(bool hairline, float x0, float y0, float x1, float y1) {
  if (skipDraw_) return true;
  if (hairline) {
    // A line loop follows the perimeter, so the last two corners are swapped compared with
    // drawRect.
    const float v[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    setAttribute(0, v, 2, GL_FLOAT, false, 0);
    issueDraw(GL_LINE_LOOP, 4, nullptr);
    return true;
  }
  // Each corner twice per side with opposite normals: the stroke program
  // turns the strip into a band around the rectangle.
  const float p[36] = {x0, y0, x0, y0, x1, y0, x1, y0, x1, y0, x1, y0, x1, y1, x1, y1, x1, y1,
                       x1, y1, x0, y1, x0, y1, x0, y1, x0, y1, x0, y0, x0, y0, x0, y0, x0, y0};
  // With x0 < x1 and y0 < y1, the first normal of each pair points inwards and the second
  // outwards. The top side has (0, 1) and (0, -1), the right side (-1, 0) and (1, 0). Keeping that
  // order on every side stops the band from twisting at the corners; the last pair repeats the
  // first to close it.
  const float n[36] = {0, 1,  0, -1, 0, 1, 0, -1, -1, 0, 1, 0,  -1, 0, 1, 0, 0, -1,
                       0, 1,  0, -1, 0, 1, 1, 0,  -1, 0, 1, 0,  -1, 0, 0, 1, 0, -1};
  setAttribute(0, p, 2, GL_FLOAT, false, 0);
  setAttribute(1, n, 2, GL_FLOAT, false, 0);
  issueDraw(GL_TRIANGLE_STRIP, 18, nullptr);
  // Left enabled, attribute 1 would still point at this stack array when a later primitive draws
  // without normals.
  disableAttribute(1);
  return true;
}

bool GlDisplayListRenderer::drawLine(const FloatPoint& from, const FloatPoint& to, bool hairline) {
  if (skipDraw_) return true;
  if (hairline) {
    const float v[4] = {from.x, from.y, to.x, to.y};
    setAttribute(0, v, 2, GL_FLOAT, false, 0);
    issueDraw(GL_LINES, 2, nullptr);
    return true;
  }
  float dx = to.x - from.x, dy = to.y - from.y;
  const float p[8] = {from.x, from.y, from.x, from.y, to.x, to.y, to.x, to.y};
  // The two perpendiculars are not scaled to unit length: from (0, 0) to (3, 4) they are (4, -3)
  // and (-4, 3), of length 5.
  const float n[8] = {dy, -dx, -dy, dx, dy, -dx, -dy, dx};
  setAttribute(0, p, 2, GL_FLOAT, false, 0);
  setAttribute(1, n, 2, GL_FLOAT, false, 0);
  issueDraw(GL_TRIANGLE_STRIP, 4, nullptr);
  disableAttribute(1);
  return true;
}

// Two indices make one line, and `count` is the number of indices.
bool GlDisplayListRenderer::drawIndexedLines(const float* positions, const uint16_t* indices, int32_t count) {
  if (skipDraw_) return true;
  setAttribute(0, positions, 2, GL_FLOAT, false, 0);
  issueDraw(GL_LINES, count, indices);
  return true;
}

bool GlDisplayListRenderer::drawIndexedTriangles(const float* positions, const float* normals, const uint16_t* indices,
                                                 int32_t count) {
  if (skipDraw_) return true;
  setAttribute(0, positions, 2, GL_FLOAT, false, 0);
  if (normals) setAttribute(1, normals, 2, GL_FLOAT, false, 0);
  issueDraw(GL_TRIANGLES, count, indices);
  if (normals) disableAttribute(1);
  return true;
}

// Colour bytes are normalised, so 255 reaches the shader as 1.0. Callers such as
// DeviceTextCache::drawEntry may pass stack arrays, since GL reads client arrays before the draw
// call returns.
bool GlDisplayListRenderer::drawTexturedTriangles(const float* positions, const float* texCoords, const uint8_t* colors,
                                                  const uint16_t* indices, int32_t count) {
  if (skipDraw_) return true;
  setAttribute(0, positions, 2, GL_FLOAT, false, 0);
  setAttribute(2, texCoords, 2, GL_FLOAT, false, 0);
  if (colors) setAttribute(3, colors, 4, GL_UNSIGNED_BYTE, true, 0);
  issueDraw(GL_TRIANGLES, count, indices);
  disableAttribute(2);
  if (colors) disableAttribute(3);
  return true;
}

bool GlDisplayListRenderer::drawUvtTriangles(const float* vertices, int32_t vertexCount, const uint16_t* indices,
                                             int32_t indexCount, int32_t culling) {
  if (skipDraw_) return true;
  // A vertex is five floats, 20 bytes: two for the position, then three for the texture
  // coordinate.
  setAttribute(0, vertices, 2, GL_FLOAT, false, 20);
  setAttribute(2, vertices + 2, 3, GL_FLOAT, false, 20);
  // Positive culls back faces, negative front faces, zero none. Culling is switched off again
  // after the draw so that it doesn't reach other primitives.
  if (culling != 0) {
    glEnable(GL_CULL_FACE);
    glCullFace(culling >= 0 ? GL_BACK : GL_FRONT);
  }
  if (indices)
    issueDraw(GL_TRIANGLES, indexCount, indices);
  else
    issueDraw(GL_TRIANGLES, vertexCount, nullptr);
  if (culling != 0) glDisable(GL_CULL_FACE);
  disableAttribute(2);
  return true;
}

bool GlDisplayListRenderer::drawTriangles4(const float* vertices, int32_t vertexCount) {
  if (skipDraw_) return true;
  // All four floats of a vertex go into attribute 0, with no second stream.
  setAttribute(0, vertices, 4, GL_FLOAT, false, 0);
  issueDraw(GL_TRIANGLES, vertexCount, nullptr);
  return true;
}

bool GlDisplayListRenderer::drawBufferMesh(GLBufferObject* positions, GLBufferObject* normals, GLBufferObject* bytes,
                                           GLBufferObject* indices) {
  if (skipDraw_) return true;
  // Positions and indices are required; normals and bytes are optional.
  if (!positions || !indices) return false;
  // Buffer offsets, not client pointers: the shadow must not match a later
  // client array at a small address.
  forgetAttributes();
  glBindBuffer(GL_ARRAY_BUFFER, positions->name());
  // A null pointer means offset 0 in the buffer bound at the time of this call, so each stream's
  // buffer must be bound just before its setAttribute.
  setAttribute(0, nullptr, positions->components(), GL_FLOAT, false, 0);
  if (normals) {
    glBindBuffer(GL_ARRAY_BUFFER, normals->name());
    setAttribute(1, nullptr, normals->components(), GL_FLOAT, false, 0);
  }
  if (bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, bytes->name());
    setAttribute(5, nullptr, bytes->components(), GL_UNSIGNED_BYTE, false, 0);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name());
  // Does not go through issueDraw, which would take the null index offset for "no indices" and
  // call glDrawArrays.
  flushClears();
  forgetClearedArea();
  glDrawElements(GL_TRIANGLES, indices->count(), GL_UNSIGNED_SHORT, nullptr);
  ++stats_.drawCalls;
  // The other primitives pass client indices, which a bound element buffer would turn into
  // offsets.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  disableAttribute(1);
  disableAttribute(5);
  // The next primitive sets every pointer again.
  forgetAttributes();
  return true;
}

}  // namespace qz::gl
