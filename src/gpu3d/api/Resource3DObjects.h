#pragma once
// The native sides of pryle.display3D:Program3D, IndexBuffer3D and
// VertexBuffer3D: thin handles that hold one count of their device resource
// (null after dispose). Made only by Context3D's create methods
// (makeResourceObject); a handle collected while it still holds its resource
// sends its dispose record as disposed by the collector.
//
// Everything runs on the player's thread.

#include <cstdint>

#include "gpu3d/Device3D.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {
class Toplevel;
}

namespace qz::stage3d {

class Program3DObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  Program3DObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ~Program3DObject() override;
  gpu3d::Ref3D<gpu3d::DeviceProgram> resource;
};

class IndexBuffer3DObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  IndexBuffer3DObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ~IndexBuffer3DObject() override;
  gpu3d::Ref3D<gpu3d::DeviceIndexBuffer> resource;
};

class VertexBuffer3DObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  VertexBuffer3DObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ~VertexBuffer3DObject() override;
  gpu3d::Ref3D<gpu3d::DeviceVertexBuffer> resource;
};

class Program3DClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit Program3DClass(DispatchTable* classTable);
};

class IndexBuffer3DClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit IndexBuffer3DClass(DispatchTable* classTable);
};

class VertexBuffer3DClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit VertexBuffer3DClass(DispatchTable* classTable);
};

/// A new handle of API class `classIndex` (one of the three above); the only
/// way one is made. Runs the class's constructor.
ScriptObject* makeResourceObject(Toplevel* toplevel, int32_t classIndex);

}  // namespace qz::stage3d
