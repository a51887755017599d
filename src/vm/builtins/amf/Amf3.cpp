// What the AMF3 writer and reader share: the held-value list, the nesting
// guard and the Toplevel's serialisation entries.
#include "vm/builtins/amf/Amf3.h"

#include "vm/abc/ClassTable.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz {

// ---- AmfValueList ---------------------------------------------------------------------

AmfValueList::AmfValueList(Toplevel* toplevel) : root_(toplevel->core()->gc(), &array_, sizeof array_) {
  array_ = ArrayClass::createArray(toplevel->builtinClass(builtinClassIndex(BuiltinClass::Array)), 0);
  // NOTE: the root alone would keep the array marked, but a zero count would
  // still let the reaper free it; the count keeps it out of the reaper's way.
  retainCountedRef(&array_);
}

AmfValueList::~AmfValueList() {
  if (array_) releaseCountedRef(&array_);
  root_.unregister();
}

uint32_t AmfValueList::add(ScriptValue value) {
  array_->push(&value, 1);
  return size_++;
}

ScriptValue AmfValueList::at(uint32_t index) const { return index < size_ ? array_->getByIndex(index) : kUndefinedValue; }

// ---- AmfDepthGuard --------------------------------------------------------------------

namespace {

// Room kept free below the deepest value: getters, setters and constructors
// run by the codec at that depth still need stack of their own.
constexpr uintptr_t kStackReserve = 256 * 1024;

uintptr_t threadStackFloor() {
  thread_local uintptr_t floor = 0;
  if (floor == 0) {
    uintptr_t low = 0;
    size_t size = 0;
    VmCore::threadStack(&low, &size);
    floor = low + kStackReserve;
    if (size <= kStackReserve * 2) floor = low + size / 2;
  }
  return floor;
}

}  // namespace

AmfDepthGuard::AmfDepthGuard(Toplevel* toplevel) {
  // NOTE: the frame address, not a local's: a sanitizer may move locals to
  // a heap-allocated fake stack, but never the frame itself.
  auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t limit = toplevel->core()->stackLimit();
  uintptr_t floor = threadStackFloor();
  if (at < floor || (limit && at < limit)) throwError(toplevel, ErrorId::StackOverflow);
}

// ---- Toplevel entries -------------------------------------------------------------------

ScriptValue amf3ReadObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataReader& source) {
  if (encoding < 3) throwError(toplevel, ErrorId::InvalidArgumentValue, "objectEncoding");
  Amf3Reader reader(toplevel, &source);
  return reader.readValue();
}

void amf3WriteObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataWriter& sink, ScriptValue value) {
  if (encoding < 3) throwError(toplevel, ErrorId::InvalidArgumentValue, "objectEncoding");
  Amf3Writer writer(toplevel, &sink);
  writer.writeValue(value);
}

void fillAmfDataIOServices(DataIOServices& services) {
  services.readObjectWithEncoding = &amf3ReadObjectWithEncoding;
  services.writeObjectWithEncoding = &amf3WriteObjectWithEncoding;
}

}  // namespace qz
