// Program3D, IndexBuffer3D and VertexBuffer3D: uploads checked and handed to
// their device resources, disposal and the collector's disposal, each with
// its capture record.
#include "gpu3d/api/Stage3DErrors.h"
#include "gpu3d/api/Resource3DObjects.h"

#include <cstring>
#include <string>
#include <vector>

#include "apilib/IndexBuffer3D.h"
#include "apilib/Program3D.h"
#include "apilib/VertexBuffer3D.h"
#include "gpu3d/CaptureRecords.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/bytearray/ExclusiveByteArrayScope.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::stage3d {

namespace {


// Set while a handle is made here: the only constructions allowed.
bool gMaking = false;


// Gives null when the environment's core is not a player core, has no player, or when no capture
// is active. Callers build their record inside the test on this pointer, so without a capture
// nothing is assembled.
gpu3d::Capture3DSink* capture(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* p = core ? core->player() : nullptr;
  return p ? gpu3d::activeCaptureSink(p->telemetry()) : nullptr;
}

// The collector's disposal of a handle that still held its resource.
template <class R>
void collected(gpu3d::Ref3D<R>& resource, gpu3d::CaptureKind kind, const void* self) {
  // An explicit dispose has already emptied the reference, so a handle sends one dispose record at
  // the most, from here or from disposeResource.
  if (!resource) return;
  // A destructor has no MethodEnv, so the session is the one the collector is running for, not one
  // reached through the environment as in capture().
  if (gpu3d::Capture3DSink* sink = gpu3d::activeCaptureSink(currentCollectorTelemetrySession())) {
    gpu3d::CaptureRecord3D r(kind);
    // The flag tells the two disposals apart: true for the collector, false in disposeResource.
    // The record is sent before the reference is dropped.
    r.id(self).b(true);
    sink->sendCapture(r);
  }
  resource.reset(nullptr);
}

// Script's own disposal: records it, then drops the handle's count. A second call finds the
// reference empty and returns without a record or an error, and the later destructor does the
// same.
template <class R>
void disposeResource(gpu3d::Ref3D<R>& resource, gpu3d::CaptureKind kind, const void* self, MethodEnv* env) {
  if (!resource) return;
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(kind);
    r.id(self).b(false);
    sink->sendCapture(r);
  }
  resource.reset(nullptr);
}

// The common prologue: data given, a resource held (else false: nothing to
// do), and its device still there.
template <class R>
bool uploadable(const gpu3d::Ref3D<R>& resource, const void* data, MethodEnv* env) {
  // Missing data is an error even on a disposed handle, because this test comes before the one on
  // the resource. Program3D_upload has the opposite order: a disposed program ignores null
  // arguments.
  if (!data) fail(env, BuiltinClass::TypeError, kNullArgument, "data");
  if (!resource) return false;
  // Here the handle still holds its resource, but the device behind it has gone. That raises
  // kDisposed, while a handle the script disposed itself is passed over silently.
  if (!resource->device()) fail(env, BuiltinClass::Error, kDisposed);
  return true;
}

}  // namespace

// Given to the ClassClosure constructor as the class's instance maker. It does not touch
// `resource`, and until that is set uploads and dispose on the handle do nothing.
ScriptObject* Program3DObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<Program3DObject>(cls->instanceTable(), cls->prototype());
}
Program3DObject::~Program3DObject() { collected(resource, gpu3d::CaptureKind::ProgramDispose, this); }

ScriptObject* IndexBuffer3DObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<IndexBuffer3DObject>(cls->instanceTable(), cls->prototype());
}
IndexBuffer3DObject::~IndexBuffer3DObject() { collected(resource, gpu3d::CaptureKind::IndexBufferDispose, this); }

ScriptObject* VertexBuffer3DObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<VertexBuffer3DObject>(cls->instanceTable(), cls->prototype());
}
VertexBuffer3DObject::~VertexBuffer3DObject() { collected(resource, gpu3d::CaptureKind::VertexBufferDispose, this); }

ClassClosure* Program3DClass::create(DispatchTable* classTable) { return allocate<Program3DClass>(classTable); }
Program3DClass::Program3DClass(DispatchTable* classTable) : ClassClosure(classTable, &Program3DObject::create) {
  createPrototypeObject();
}
ClassClosure* IndexBuffer3DClass::create(DispatchTable* classTable) { return allocate<IndexBuffer3DClass>(classTable); }
IndexBuffer3DClass::IndexBuffer3DClass(DispatchTable* classTable)
    : ClassClosure(classTable, &IndexBuffer3DObject::create) {
  createPrototypeObject();
}
ClassClosure* VertexBuffer3DClass::create(DispatchTable* classTable) {
  return allocate<VertexBuffer3DClass>(classTable);
}
VertexBuffer3DClass::VertexBuffer3DClass(DispatchTable* classTable)
    : ClassClosure(classTable, &VertexBuffer3DObject::create) {
  createPrototypeObject();
}

// Goes through the class's construct, so the script constructor runs and its refusal test has to
// be satisfied. argv[0] is the receiver slot and holds the class itself; the constructor gets 0
// arguments.
ScriptObject* makeResourceObject(Toplevel* toplevel, int32_t classIndex) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  ClassClosure* cls = top->apiClasses()->get(uint32_t(classIndex));
  ScriptValue argv[1] = {objectToValue(cls)};
  // Must be set before construct, since the constructors below throw while it is false. Reset
  // clears it on every way out of the scope, a C++ exception included, so that a later `new` from
  // script is refused again.
  gMaking = true;
  struct Reset {
    ~Reset() { gMaking = false; }
  } reset;
  return valueObject(cls->construct(0, argv));
}

}  // namespace qz::stage3d

namespace qz::abc_apilib {

using stage3d::IndexBuffer3DObject;
using stage3d::Program3DObject;
using stage3d::VertexBuffer3DObject;

namespace {
// Called first by the three constructors below. It returns only while makeResourceObject has the
// flag set; otherwise script gets an ArgumentError that names the class.
void refuseScriptConstruction(MethodEnv* env, const char* name) {
  if (!stage3d::gMaking) stage3d::fail(env, BuiltinClass::ArgumentError, errorNumber(ErrorId::CannotInstantiateClass), name);
}
}  // namespace

using namespace as;

// public function Program3D() {}  (made only by Context3D.createProgram)
void Program3D_ctor(Program3D, MethodEnv* env) {
  AotBody cx(env);
  refuseScriptConstruction(env, "Program3D");
}

// public function IndexBuffer3D() {}  (made only by Context3D.createIndexBuffer)
void IndexBuffer3D_ctor(IndexBuffer3D, MethodEnv* env) {
  AotBody cx(env);
  refuseScriptConstruction(env, "IndexBuffer3D");
}

// public function VertexBuffer3D() {}  (made only by Context3D's vertex buffer methods)
void VertexBuffer3D_ctor(VertexBuffer3D, MethodEnv* env) {
  AotBody cx(env);
  refuseScriptConstruction(env, "VertexBuffer3D");
}

namespace {
// The device's errors of a program upload, raised as the script's once the device call returned.
class ProgramErrors final : public gpu3d::Device3DErrors {
 public:
  // Called from inside the device's upload, so it only stores and does not throw. The first error
  // wins: number_ is 0 until then, and later calls change nothing. The strings are copied because
  // rethrow reads them after the device call has ended.
  void raise3DError(int number, bool, const std::string args[4]) override {
    if (number_ == 0) {
      number_ = number;
      for (int n = 0; n < 4; n++) args_[n] = args[n];
    }
  }
  // Returns only when no error was stored. throwPlayerError does not come back, so just one of the
  // throws below runs, the one with the matching number of arguments.
  void rethrow(MethodEnv* env) const {
    if (number_ == 0) return;
    VmCore* core = env->core();
    auto str = [&](const std::string& s) {
      return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
    };
    // Arguments count up to the first empty string: {"a", "b", "", ""} gives n = 2, and {"a", "",
    // "c", ""} gives n = 1, so "c" is not passed on.
    int n = 0;
    while (n < 4 && !args_[n].empty()) n++;
    PlayerToplevel* top = playerTop(env);
    const BuiltinClass cls = BuiltinClass::Error;
    if (n == 0) top->throwPlayerError(cls, number_);
    if (n == 1) top->throwPlayerError(cls, number_, {str(args_[0])});
    if (n == 2) top->throwPlayerError(cls, number_, {str(args_[0]), str(args_[1])});
    if (n == 3) top->throwPlayerError(cls, number_, {str(args_[0]), str(args_[1]), str(args_[2])});
    top->throwPlayerError(cls, number_, {str(args_[0]), str(args_[1]), str(args_[2]), str(args_[3])});
  }

 private:
  int number_ = 0;
  std::string args_[4];
};
}  // namespace

void Program3D_upload(Program3DObject* self, ByteArrayObject* vertexProgram_, ByteArrayObject* fragmentProgram_,
                      MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  // 1. A disposed program takes nothing; one whose device went is an error.
  if (!self->resource) return;
  // Comes before the null checks on the arguments, so a lost device is reported first.
  if (!self->resource->device()) fail(env, BuiltinClass::Error, kDisposed);
  // 2. Both programs, held for the rest of the call.
  if (!vertexProgram_) fail(env, BuiltinClass::TypeError, kNullArgument, "source_vertex");
  if (!fragmentProgram_) fail(env, BuiltinClass::TypeError, kNullArgument, "source_fragment");
  // The scopes need both arrays to be non-null, hence their place after the checks. They are taken
  // before any length or byte pointer is read, so the checks, the record and the upload all work
  // on held arrays.
  ExclusiveByteArrayScope holdVertex(vertexProgram_->core(), env->toplevel());
  ExclusiveByteArrayScope holdFragment(fragmentProgram_->core(), env->toplevel());
  const ByteArrayCore& vertex = vertexProgram_->core();
  const ByteArrayCore& fragment = fragmentProgram_->core();
  // 3. Non-empty, little-endian byte code.
  if (vertex.length() == 0 || fragment.length() == 0)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, kProgramTooShort, {env->core()->internLatin1Chars("")});
  // One array in the other byte order is enough to refuse the pair. This reads the arrays' endian
  // setting, not their contents.
  if (!vertexProgram_->dataIO()->isLittleEndian() || !fragmentProgram_->dataIO()->isLittleEndian())
    fail(env, BuiltinClass::ArgumentError, kNotLittleEndian);
  // 4. The record carries both programs before the device sees them.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    // Holds the handle's id, then the vertex bytes, then the fragment bytes. Since it is sent
    // before the upload, a pair that the device goes on to refuse is recorded as well.
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::ProgramUpload);
    r.id(self).bytes(vertex.bytes(), vertex.length()).bytes(fragment.bytes(), fragment.length());
    sink->sendCapture(r);
  }
  // 5. Validation, translation and linking; their first error is raised after the call.
  ProgramErrors errors;
  // `errors` lives on this stack frame and is read straight after the call, so any error has to be
  // reported before upload returns.
  self->resource->upload(vertex.bytes(), vertex.length(), fragment.bytes(), fragment.length(), &errors);
  errors.rethrow(env);
}

void Program3D_dispose(Program3DObject* self, MethodEnv* env) {
  stage3d::disposeResource(self->resource, gpu3d::CaptureKind::ProgramDispose, self, env);
}

// Does not use uploadable(): the range is checked before the device. With a bad range and a lost
// device this raises kBadInputSize, where the byte array version raises kDisposed.
void IndexBuffer3D_uploadFromVector(IndexBuffer3DObject* self, ScriptObject* data_, int32_t startOffset_,
                                    int32_t count_, MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  if (!data_) fail(env, BuiltinClass::TypeError, kNullArgument, "data");
  if (!self->resource) return;
  // 1. Enough values, and a range inside the buffer; then the device.
  auto* vector = static_cast<UIntVectorObject*>(data_);
  gpu3d::DeviceIndexBuffer* buffer = self->resource.get();
  // The signs are tested before the casts to unsigned, and the sum is taken in 64 bits so that it
  // cannot wrap. In a buffer of 6 indices, start 4 with count 2 ends at 6 and passes; count 3 ends
  // at 7 and is refused.
  if (count_ < 0 || startOffset_ < 0 || vector->getLength() < uint32_t(count_) ||
      uint64_t(startOffset_) + uint64_t(count_) > buffer->count())
    fail(env, BuiltinClass::RangeError, kBadInputSize);
  if (!buffer->device()) fail(env, BuiltinClass::Error, kDisposed);
  // The range check has shown that count_ is not negative and that the vector has at least that
  // many values, so both the size and each at() below are in range.
  std::vector<uint32_t> values(static_cast<size_t>(count_));
  for (size_t n = 0; n < values.size(); n++) values[n] = vector->at(uint32_t(n));
  buffer->uploadIndices(values.data(), uint32_t(startOffset_), uint32_t(count_));
  // Recorded after the upload and from the same copy, so the record holds just what the device was
  // given. Each index takes 4 bytes: a count of 3 records 12.
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::IndexBufferUpload32);
    r.id(self).bytes(reinterpret_cast<const uint8_t*>(values.data()), values.size() * 4).i(startOffset_).i(count_);
    sink->sendCapture(r);
  }
}

void IndexBuffer3D_uploadFromByteArray(IndexBuffer3DObject* self, ByteArrayObject* data_, int32_t byteArrayOffset_,
                                       int32_t startOffset_, int32_t count_, MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  if (!uploadable(self->resource, data_, env)) return;
  const ByteArrayCore& bytes = data_->core();
  gpu3d::DeviceIndexBuffer* buffer = self->resource.get();
  // The offset must lie inside the array, so an empty array is refused even for a count of 0. That
  // test also keeps the subtraction from wrapping. With 10 bytes and offset 4, 6 bytes remain: 3
  // indices fit, while 4 need 8 and are refused.
  if (byteArrayOffset_ < 0 || startOffset_ < 0 || count_ < 0 || uint32_t(byteArrayOffset_) >= bytes.length() ||
      uint64_t(bytes.length() - uint32_t(byteArrayOffset_)) < uint64_t(count_) * 2 ||
      uint64_t(startOffset_) + uint64_t(count_) > buffer->count())
    fail(env, BuiltinClass::RangeError, kBadInputSize);
  // A copy keeps the indices aligned and safe from a worker that shares the array.
  std::vector<uint16_t> indices(static_cast<size_t>(count_));
  // Skipped for a count of 0, where the empty vector's data() may be null and memcpy must not be
  // given a null pointer. The bytes are taken as they lie; the array's endian setting is not
  // consulted.
  if (count_ > 0) std::memcpy(indices.data(), bytes.bytes() + byteArrayOffset_, indices.size() * 2);
  buffer->uploadIndices(indices.data(), uint32_t(startOffset_), uint32_t(count_));
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    // A kind of its own, with 2 bytes per index. Start and count are written unsigned here, while
    // the 32-bit record writes them signed; a reader of the records has to follow each layout.
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::IndexBufferUpload16);
    r.id(self).bytes(reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * 2);
    r.u(uint32_t(startOffset_)).u(uint32_t(count_));
    sink->sendCapture(r);
  }
}

void IndexBuffer3D_dispose(IndexBuffer3DObject* self, MethodEnv* env) {
  stage3d::disposeResource(self->resource, gpu3d::CaptureKind::IndexBufferDispose, self, env);
}

namespace {
// The range checks of a vertex upload. A negative vertex count is refused
// like any other range the buffer does not hold.
void checkVertexRange(const gpu3d::DeviceVertexBuffer* buffer, int32_t startVertex, int32_t numVertices,
                      uint64_t valuesGiven, MethodEnv* env) {
  // Callers size their copies from numVertices once this returns, so a negative count has to stop
  // here, before any cast. Products and sums are 64-bit. With 6 values per vertex, 4 vertices need
  // 24 values and 23 are refused; in a buffer of 4 vertices, start 1 with 4 vertices ends at 5 and
  // is refused too.
  if (numVertices < 0 || startVertex < 0 || valuesGiven < uint64_t(buffer->data32PerVertex()) * uint64_t(numVertices) ||
      uint64_t(startVertex) + uint64_t(numVertices) > buffer->vertices())
    stage3d::fail(env, BuiltinClass::RangeError, stage3d::kBadInputSize);
}
}  // namespace

void VertexBuffer3D_uploadFromVector(VertexBuffer3DObject* self, ScriptObject* data_, int32_t startVertex_,
                                     int32_t numVertices_, MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  if (!uploadable(self->resource, data_, env)) return;
  auto* vector = static_cast<DoubleVectorObject*>(data_);
  gpu3d::DeviceVertexBuffer* buffer = self->resource.get();
  checkVertexRange(buffer, startVertex_, numVertices_, vector->getLength(), env);
  // No larger than the vector, as checkVertexRange compared this same product with its length, so
  // the reads below stay inside it.
  std::vector<double> values(size_t(buffer->data32PerVertex()) * size_t(numVertices_));
  for (size_t n = 0; n < values.size(); n++) values[n] = vector->at(uint32_t(n));
  // The values go over as doubles; narrowing them is left to the device buffer.
  buffer->uploadVector(values.data(), uint32_t(startVertex_), numVertices_);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    // Records the doubles at 8 bytes each, not the narrowed data: 2 vertices of 3 values make 48
    // bytes.
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::VertexBufferUploadDouble);
    r.id(self).bytes(reinterpret_cast<const uint8_t*>(values.data()), values.size() * 8).i(startVertex_);
    r.i(numVertices_);
    sink->sendCapture(r);
  }
}

void VertexBuffer3D_uploadFromFloatVector(VertexBuffer3DObject* self, ScriptObject* data_, int32_t startVertex_,
                                          int32_t numVertices_, MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  // As from a Number vector, the floats taken as they are; no record.
  if (!uploadable(self->resource, data_, env)) return;
  auto* vector = static_cast<FloatVectorObject*>(data_);
  gpu3d::DeviceVertexBuffer* buffer = self->resource.get();
  checkVertexRange(buffer, startVertex_, numVertices_, vector->getLength(), env);
  std::vector<float> values(static_cast<size_t>(buffer->data32PerVertex()) * size_t(numVertices_));
  for (size_t n = 0; n < values.size(); n++) values[n] = vector->at(uint32_t(n));
  // A float fills one 32-bit unit of the vertex, so the copy already has the buffer's layout and
  // can go through the byte upload without conversion.
  buffer->uploadBytes(reinterpret_cast<const uint8_t*>(values.data()), uint32_t(startVertex_), numVertices_);
}

void VertexBuffer3D_uploadFromByteArray(VertexBuffer3DObject* self, ByteArrayObject* data_, int32_t byteArrayOffset_,
                                        int32_t startVertex_, int32_t numVertices_, MethodEnv* env) {
  AotFrame frame(env);
  using namespace stage3d;
  if (!uploadable(self->resource, data_, env)) return;
  const ByteArrayCore& bytes = data_->core();
  gpu3d::DeviceVertexBuffer* buffer = self->resource.get();
  // Has to come before the range check below, whose unsigned subtraction would wrap to a huge
  // length for an offset past the end.
  if (byteArrayOffset_ < 0 || uint32_t(byteArrayOffset_) >= bytes.length())
    fail(env, BuiltinClass::RangeError, kBadInputSize);
  // Whole 32-bit values only: 30 bytes from offset 4 leave 26, which count as 6 values, and the
  // last 2 bytes are ignored.
  checkVertexRange(buffer, startVertex_, numVertices_, (bytes.length() - uint32_t(byteArrayOffset_)) / 4, env);
  const uint8_t* source = bytes.bytes() + byteArrayOffset_;
  buffer->uploadBytes(source, uint32_t(startVertex_), numVertices_);
  if (gpu3d::Capture3DSink* sink = capture(env)) {
    // The stride in bytes: 5 values per vertex give 20. The byte count is multiplied as size_t,
    // and the stride goes into the record so that the data can be split into vertices again.
    const uint32_t stride = buffer->data32PerVertex() * 4;
    gpu3d::CaptureRecord3D r(gpu3d::CaptureKind::VertexBufferUpload);
    r.id(self).bytes(source, size_t(stride) * uint32_t(numVertices_)).u(stride).u(uint32_t(startVertex_));
    r.u(uint32_t(numVertices_));
    sink->sendCapture(r);
  }
}

// Drops only this handle's count on the device buffer; uploads after it return without effect,
// provided their data is not null.
void VertexBuffer3D_dispose(VertexBuffer3DObject* self, MethodEnv* env) {
  stage3d::disposeResource(self->resource, gpu3d::CaptureKind::VertexBufferDispose, self, env);
}

}  // namespace qz::abc_apilib
