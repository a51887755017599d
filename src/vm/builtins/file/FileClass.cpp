// FileReference and File class objects: construction and destruction.
#include "vm/builtins/file/FileClass.h"

#include <atomic>

#include "vm/core/ValueSlots.h"

namespace qz {

namespace {
// One hook for the whole process. The release store in the setter pairs with the acquire load in
// the constructor, so whatever the installing thread wrote before setting the filler is visible to
// the thread that calls it.
std::atomic<FileReferenceFieldsFiller> gFiller{nullptr};
}  // namespace

// Class objects built before this call are not filled afterwards, because the hook is read only
// during construction.
void setFileReferenceFieldsFiller(FileReferenceFieldsFiller filler) { gFiller.store(filler, std::memory_order_release); }

// ---- FileReference ---------------------------------------------------------------

FileReferenceClassObject::FileReferenceClassObject(DispatchTable* classTable) : ClassClosure(classTable) {
  createPrototypeObject();
  for (ScriptValue& v : permissions_) v = kNullObjectValue;
  // Runs once the fields hold the null object, so a field the filler leaves alone stays null. For
  // a File class object this is still the base constructor: values_ and counted_ are not built
  // yet, so the filler may touch only the FileReference part.
  if (FileReferenceFieldsFiller filler = gFiller.load(std::memory_order_acquire)) filler(this);
}

FileReferenceClassObject::~FileReferenceClassObject() {
  for (int i = kPermissionFieldCount - 1; i >= 0; --i) clearValueField(&permissions_[i]);
}

bool FileReferenceClassObject::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) {
    for (ScriptValue v : permissions_) gc->shadeValue(v);
  }
  return more;
}

void FileReferenceClassObject::setPermissionField(int i, ScriptValue value) {
  // An index outside 0 to 6 is dropped without an error.
  if (i < 0 || i >= kPermissionFieldCount) return;
  storeValueWithBarrier(gc(), this, &permissions_[i], value);
}

// ---- File ----------------------------------------------------------------------------

ClassClosure* FileClassObject::create(DispatchTable* classTable) { return allocate<FileClassObject>(classTable); }

FileClassObject::FileClassObject(DispatchTable* classTable) : FileReferenceClassObject(classTable) {
  // The null object, not undefined: the File class reads these as "no value".
  for (ScriptValue& v : values_) v = kNullObjectValue;
}

// Runs before the FileReference destructor, so fields are released in reverse order of
// construction: counted_, values_, then permissions_.
FileClassObject::~FileClassObject() {
  for (int i = kCountedFieldCount - 1; i >= 0; --i) counted_[i].clear();
  for (int i = kValueFieldCount - 1; i >= 0; --i) clearValueField(&values_[i]);
}

bool FileClassObject::trace(GC* gc, size_t cursor) {
  // The base's result alone decides whether tracing goes on; the own fields are shaded once, at
  // cursor 0.
  bool more = FileReferenceClassObject::trace(gc, cursor);
  if (cursor == 0) {
    for (ScriptValue v : values_) gc->shadeValue(v);
    for (const auto& p : counted_) gc->shadeObject(p.get());
  }
  return more;
}

void FileClassObject::setValueField(int i, ScriptValue value) {
  if (i < 0 || i >= kValueFieldCount) return;
  storeValueWithBarrier(gc(), this, &values_[i], value);
}

void FileClassObject::setCountedField(int i, RefCountedObject* object) {
  if (i < 0 || i >= kCountedFieldCount) return;
  counted_[i].set(gc(), this, object);
}

}  // namespace qz
