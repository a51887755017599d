#pragma once
// The native sides of pryle.display3D.textures: TextureBase holds one count
// of its device texture (null after dispose); Texture, CubeTexture and
// RectangleTexture upload into it. An asynchronous bitmap or byte upload
// copies its pixels into a job that a worker thread of the texture carries
// into the device texture through the player's shared upload context; a
// compressed upload asked to be asynchronous decodes its own copy of the
// container on that worker. Script and the frame go on meanwhile; the next
// frame's service of its context waits for the worker's end, does what is
// left on the player's thread and answers with "textureReady" (or an
// ErrorEvent). A texture collected while it still holds its device texture
// sends its dispose record as disposed by the collector.
//
// Workers read and write only their jobs, the state word, the decode and
// its copy, and the texture's GL storage; the player's thread waits for the
// worker before any other upload, dispose or service of the texture.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "gpu3d/CaptureRecords.h"
#include "gpu3d/CompressedTextureUpload.h"
#include "gpu3d/Device3D.h"
#include "gpu3d/TextureUploadJobs.h"
#include "memory/heap/Thread.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class Player;
class Toplevel;
}

namespace qz::stage3d {

class Context3DObject;

class TextureBaseObject : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  TextureBaseObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~TextureBaseObject() override;
  bool trace(GC* gc, size_t cursor) override;
  /// The context that made the texture (its service delivers the asynchronous uploads).
  Context3DObject* context() const;
  void setContext(ScriptObject* context) { context_.set(gc(), this, context); }

  /// Which class the object is; Base for TextureBase itself.
  enum class Kind : uint8_t { Base, Plain, Cube, Rectangle, Video };
  virtual Kind kind() const { return Kind::Base; }
  gpu3d::CaptureKind disposeRecord() const;

  gpu3d::Ref3D<gpu3d::DeviceTextureBase> resource;
  /// The version of the last extended ZTF header this texture read.
  uint8_t containerVersion = 0;
  /// An asynchronous compressed upload decoded and waiting for the frame
  /// (owned, with its copy of the container).
  std::unique_ptr<gpu3d::CompressedTextureUpload> pending;
  std::unique_ptr<uint8_t[]> pendingBytes;
  /// Asynchronous bitmap and byte uploads: the job queue, its worker and the state word.
  gpu3d::AsyncTextureUploads uploads;
  bool disposedWhilePending = false;
  /// Decodes `pending` off the player's thread; false when no thread could
  /// be started (the caller then decodes itself).
  bool startDecodeWorker();
  /// Waits for the decode to end; false when it did not end in time (the
  /// upload and its copy are then left to the worker, never freed under it).
  bool finishDecodeWorker();
  /// Waits for the worker and drops what waits (uploads and decodes).
  void stopAsync();
  /// The device side of a waiting upload, then "textureReady" or the
  /// ErrorEvent. Runs script code (the events).
  void completeAsync(Player* player);

 private:
  CountedBarrierPointer<ScriptObject> context_;
  /// The decode worker of an asynchronous compressed upload (owned).
  std::unique_ptr<TSafeThread> worker_;
};

class TextureObject final : public TextureBaseObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using TextureBaseObject::TextureBaseObject;
  Kind kind() const override { return Kind::Plain; }
};

class CubeTextureObject final : public TextureBaseObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using TextureBaseObject::TextureBaseObject;
  Kind kind() const override { return Kind::Cube; }
};

class RectangleTextureObject final : public TextureBaseObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  using TextureBaseObject::TextureBaseObject;
  Kind kind() const override { return Kind::Rectangle; }
};

class TextureBaseClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit TextureBaseClass(DispatchTable* classTable);
};
class TextureClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit TextureClass(DispatchTable* classTable);
};
class CubeTextureClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit CubeTextureClass(DispatchTable* classTable);
};
class RectangleTextureClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit RectangleTextureClass(DispatchTable* classTable);
};

/// A new texture object of API class `classIndex` over `resource`; the only
/// way one is made.
TextureBaseObject* makeTextureObject(Toplevel* toplevel, int32_t classIndex, gpu3d::DeviceTextureBase* resource,
                                     ScriptObject* context);

}  // namespace qz::stage3d
