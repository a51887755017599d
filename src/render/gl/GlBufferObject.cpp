/*
 * Hands out GL buffer names and tracks the live buffers in a doubly linked list. release() puts a
 * name on the free list, from which createBufferObject() takes the latest before asking the GL for
 * a new one. After a context loss forgetAll() must be used instead, since the old names mean
 * nothing any more.
 */
#include "render/gl/GlBufferObject.h"

#include <algorithm>

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

GlBufferNames::~GlBufferNames() {
  // Objects that outlive the registry keep their names to themselves.
  while (GLBufferObject* b = firstLive_) {
    unlink(b);
    b->renderer_ = nullptr;
  }
}

// Does nothing for a buffer already unlinked, so release() followed by the destructor counts it
// down only once.
void GlBufferNames::unlink(GLBufferObject* b) {
  if (!b->live_) return;
  (b->livePrev_ ? b->livePrev_->liveNext_ : firstLive_) = b->liveNext_;
  (b->liveNext_ ? b->liveNext_->livePrev_ : lastLive_) = b->livePrev_;
  b->livePrev_ = b->liveNext_ = nullptr;
  b->live_ = false;
  --liveCount_;
}

void GlBufferNames::destroyBufferObject(GLBufferObject* b) { unlink(b); }

void GlBufferNames::releaseAll() {
  // A release unlinks only the buffer itself.
  for (GLBufferObject* b = lastLive_; b;) {
    GLBufferObject* before = b->livePrev_;
    b->release();
    b = before;
  }
}

void GlBufferNames::forgetAll() {
  free_.clear();
  // The buffers stay linked with name 0, so their later release() returns early and recycles no
  // dead name.
  for (GLBufferObject* b = firstLive_; b; b = b->liveNext_) b->name_ = 0;
}

GLBufferObject::~GLBufferObject() {
  // Unregistered even without a name (the context was lost): the registry
  // must not keep a buffer that is gone.
  if (renderer_) renderer_->destroyBufferObject(this);
  release();
}

void GLBufferObject::release() {
  if (!name_) return;
  if (renderer_) {
    renderer_->destroyBufferObject(this);
    renderer_->recycle(name_);
  }
  // A released object never gets another name; its owner has to create a new one.
  renderer_ = nullptr;
  name_ = 0;
}

#ifdef QZ_HAVE_GLES2

GLBufferObject* GlBufferNames::createBufferObject() {
  uint32_t name = 0;
  if (!free_.empty()) {
    // A recycled name still holds its former data until setVertexData() or setIndexData() replaces
    // it.
    name = free_.back();
    free_.pop_back();
  } else {
    GLuint n = 0;
    glGenBuffers(1, &n);
    name = n;
  }
  if (!name) return nullptr;
  auto* b = new GLBufferObject(this, name);
  b->livePrev_ = lastLive_;
  (lastLive_ ? lastLive_->liveNext_ : firstLive_) = b;
  lastLive_ = b;
  b->live_ = true;
  ++liveCount_;
  return b;
}

void GlBufferNames::deleteFreeNames() {
  for (uint32_t n : free_) {
    GLuint name = n;
    glDeleteBuffers(1, &name);
  }
  free_.clear();
}

void GLBufferObject::setVertexData(int32_t componentBytes, int32_t components, int32_t count, const void* data) {
  if (!name_) return;
  glBindBuffer(GL_ARRAY_BUFFER, name_);
  // Multiplied in 64 bits: 4 bytes x 3 components x 200,000,000 vertices is 2,400,000,000, too
  // large for int32_t.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(int64_t(componentBytes) * components * count), data, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  kind_ = 0;
  componentBytes_ = componentBytes;
  components_ = components;
  count_ = count;
}

void GLBufferObject::setIndexData(int32_t count, const uint16_t* data) {
  if (!name_) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(int64_t(count) * 2), data, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Makes bind() and unbind() use the index target from now on.
  kind_ = 1;
  components_ = 1;
  componentBytes_ = 2;
  count_ = count;
}

void GLBufferObject::bind() { glBindBuffer(kind_ == 1 ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, name_); }
void GLBufferObject::unbind() { glBindBuffer(kind_ == 1 ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, 0); }

#else

GLBufferObject* GlBufferNames::createBufferObject() { return nullptr; }
void GlBufferNames::deleteFreeNames() { free_.clear(); }
void GLBufferObject::setVertexData(int32_t, int32_t, int32_t, const void*) {}
void GLBufferObject::setIndexData(int32_t, const uint16_t*) {}
void GLBufferObject::bind() {}
void GLBufferObject::unbind() {}

#endif

}  // namespace qz::gl
