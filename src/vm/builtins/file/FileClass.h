#pragma once
// Class objects of FileReference and File (API class index 497). Only their
// construction and destruction live here; what their fields mean belongs to
// the files layer, which fills them through the hook below.
//
// Invariant: every value field holds a counted value (or a null form) and
// every counted field a counted reference or null, so destruction can
// release them all.

#include "vm/object/ClassClosure.h"

namespace qz {

class FileReferenceClassObject;

/// Fills the permission fields of a new FileReference class object (the
/// files layer looks their names up in the API class table). Null: they stay
/// the null object.
using FileReferenceFieldsFiller = void (*)(FileReferenceClassObject* cls);
void setFileReferenceFieldsFiller(FileReferenceFieldsFiller filler);

class FileReferenceClassObject : public ClassClosure {
 public:
  /// Fields filled from "FILE", "FILE_READ", "FILE_WRITE", "FILE_APPSTORE",
  /// "FILE_PATHACCESS", "FILE_TEMP" and "FILE_WRITE_RESOURCE".
  static constexpr int kPermissionFieldCount = 7;

  /// Class-closure construction, a new prototype, then its own fields.
  explicit FileReferenceClassObject(DispatchTable* classTable);
  /// Releases its own fields, then the class-closure steps.
  ~FileReferenceClassObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptValue permissionField(int i) const { return permissions_[i]; }
  /// Counted store of field `i` (< kPermissionFieldCount).
  void setPermissionField(int i, ScriptValue value);

 private:
  ScriptValue permissions_[kPermissionFieldCount] = {};  ///< counted value slots
};

class FileClassObject : public FileReferenceClassObject {
 public:
  static constexpr int kValueFieldCount = 2;
  static constexpr int kCountedFieldCount = 18;

  /// The builtin creator of API class 497.
  static ClassClosure* create(DispatchTable* classTable);
  /// The FileReference steps, then both value fields := the null object and
  /// the counted fields := null.
  explicit FileClassObject(DispatchTable* classTable);
  /// Clears the counted fields last to first, then the value fields second
  /// to first, then the FileReference steps.
  ~FileClassObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptValue valueField(int i) const { return values_[i]; }
  void setValueField(int i, ScriptValue value);
  RefCountedObject* countedField(int i) const { return counted_[i].get(); }
  void setCountedField(int i, RefCountedObject* object);

 private:
  ScriptValue values_[kValueFieldCount] = {};                          ///< counted value slots
  CountedBarrierPointer<RefCountedObject> counted_[kCountedFieldCount];  ///< counted references
};

}  // namespace qz
