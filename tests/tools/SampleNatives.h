#pragma once
// C++ types the sample block's [native] metadata names. Never constructed:
// the tests only need their layout and their place in the class hierarchy.

#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class SampleObject : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  char fields[40];
};

class SampleClass : public ClassClosure {
 public:
  using ClassClosure::ClassClosure;
  static ClassClosure* create(DispatchTable*) { return nullptr; }
};

}  // namespace qz
