#pragma once
// Filter objects for code that holds filter records: a display object's
// filters getter hands script a new object per record.

#include "render/filters/FilterRecord.h"
#include "vm/core/VmFwd.h"

namespace qz {
class BitmapFilterObject;
}

namespace qz::bitmapscript {

/// A new filter object of the record's class (made with no arguments) that
/// then holds a copy of `record`; null for a kind without a script class.
BitmapFilterObject* newFilterObject(MethodEnv* env, const filters::FilterRecord& record);

}  // namespace qz::bitmapscript
