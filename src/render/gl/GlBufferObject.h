#pragma once
// GL vertex and index buffers of the renderer. Names are recycled through
// the owner's free list rather than deleted and generated again.

#include <cstdint>
#include <cstddef>
#include <vector>

namespace qz::gl {

class GLBufferObject;

/// The renderer's buffer registry and free list of names.
class GlBufferNames {
 public:
  GlBufferNames() = default;
  ~GlBufferNames();
  GlBufferNames(const GlBufferNames&) = delete;
  GlBufferNames& operator=(const GlBufferNames&) = delete;

  /// A buffer object with a recycled or new name (null when the GL gives
  /// none).
  GLBufferObject* createBufferObject();
  /// Unregisters `b` (its destructor calls this).
  void destroyBufferObject(GLBufferObject* b);
  void recycle(uint32_t name) { free_.push_back(name); }
  /// Deletes every free name (the context's resources are going away).
  void deleteFreeNames();
  /// The context is gone: its names no longer exist.
  void forgetAll();
  /// Every live buffer gives its name back (last made first); their owners
  /// see them invalid and make new ones.
  void releaseAll();
  size_t freeCount() const { return free_.size(); }
  size_t liveCount() const { return liveCount_; }

 private:
  void unlink(GLBufferObject* b);
  std::vector<uint32_t> free_;
  // The live buffers in the order they were made, linked through them: a
  // mesh cache lets go of thousands at once, each in constant time.
  GLBufferObject* firstLive_ = nullptr;
  GLBufferObject* lastLive_ = nullptr;
  size_t liveCount_ = 0;
};

class GLBufferObject {
 public:
  GLBufferObject(GlBufferNames* owner, uint32_t name) : renderer_(owner), name_(name) {}
  virtual ~GLBufferObject();
  GLBufferObject(const GLBufferObject&) = delete;
  GLBufferObject& operator=(const GLBufferObject&) = delete;

  bool isValid() const { return name_ != 0; }
  void setVertexData(int32_t componentBytes, int32_t components, int32_t count, const void* data);
  /// 16-bit indices.
  void setIndexData(int32_t count, const uint16_t* data);
  void bind();
  void unbind();
  int32_t count() const { return count_; }
  int32_t components() const { return components_; }
  int32_t componentBytes() const { return componentBytes_; }
  int32_t kind() const { return kind_; }
  uint32_t name() const { return name_; }
  /// The name goes back to the owner's free list; the GL buffer stays.
  void release();

 private:
  friend class GlBufferNames;
  GlBufferNames* renderer_;
  uint32_t name_;
  GLBufferObject* livePrev_ = nullptr;
  GLBufferObject* liveNext_ = nullptr;
  bool live_ = false;
  int32_t count_ = 0;
  int32_t components_ = 0;
  int32_t componentBytes_ = 0;
  int32_t kind_ = 0;
};

}  // namespace qz::gl
