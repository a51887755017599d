#pragma once
// OwnPropertyWalk: the enumeration of one object's own properties for native
// callers (the serialisers), as nextNameIndex, nextName and nextValue give
// it. A plain object (its C++ class is ScriptObject's own: plain objects and
// script class instances) is walked in its dynamic table, one step per
// property that reads the name and value with it; any other object answers
// through its operations, each when the caller asks for it.
//
// The walk may go on after script ran between its steps (getters of the
// values it wrote): its steps move the table's cursor as the index steps do,
// so removed and added properties are met as a for-in would meet them.

#include <cstdint>

#include "vm/containers/ValueHashTable.h"
#include "vm/core/ScriptValue.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class OwnPropertyWalk {
 public:
  explicit OwnPropertyWalk(ScriptObject* object)
      : object_(object), plain_(object->enumeratesOwnTable()),
        table_(plain_ && object->isDynamic() ? object->tableIfPresent() : nullptr) {}

  /// Moves to the next property; false at the end (the walk is then over).
  bool next() {
    if (table_) {
      index_ = static_cast<int32_t>(table_->nextPair(static_cast<uint32_t>(index_), &name_, &value_));
      return index_ != 0;
    }
    // A plain object without a table has nothing to give.
    if (plain_) return false;
    index_ = object_->nextNameIndex(index_);
    return index_ > 0;
  }
  /// The enumeration index of the property (nextNameIndex's answer).
  int32_t index() const { return index_; }
  /// Its name (a string or an integer key), as nextName gives it.
  ScriptValue name() { return table_ ? name_ : object_->nextName(index_); }
  /// Its value, as nextValue gives it. May run script (a Proxy's handler).
  ScriptValue value() { return table_ ? value_ : object_->nextValue(index_); }

 private:
  ScriptObject* object_;
  bool plain_;
  ValueHashTable* table_;
  int32_t index_ = 0;
  ScriptValue name_ = kNullStringValue;
  ScriptValue value_ = kUndefinedValue;
};

}  // namespace qz
