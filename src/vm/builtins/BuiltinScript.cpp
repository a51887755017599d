// The script initialisers of the builtin library. Each declaration file is
// one script that defines its classes on its global object, in class-index
// order, as compiled code would (newclass over the base chain, then the
// class's definition). The entry script defines the global constants and
// then has every builtin class made through the class table, so the whole
// library exists once the Toplevel's bootstrap has run it.
#include "builtin/builtin_script.h"
#include "builtin/bytearray_script.h"
#include "builtin/compression_script.h"
#include "builtin/concurrent_script.h"
#include "builtin/data_interfaces_script.h"
#include "builtin/data_interfaces2_script.h"
#include "builtin/ombrix_script.h"
#include "builtin/primitives_script.h"
#include "builtin/proxy_script.h"
#include "builtin/string_script.h"
#include "builtin_block.h"
#include <mutex>

#include "vm/builtins/amf/Amf3.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinScript.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/abc/ClassTable.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

constexpr int32_t kNoBase = -1;
constexpr int32_t kInterface = -2;
constexpr int32_t B(BuiltinClass c) { return builtinClassIndex(c); }

// The base of each class as the declarations give it (the compiled code's
// newclass operands); a test checks it against the parsed block.
constexpr int32_t kBases[kBuiltinClassCount] = {
    kNoBase,                       // 0 Object
    B(BuiltinClass::Object),       // 1 Class
    B(BuiltinClass::Object),       // 2 Function
    B(BuiltinClass::Object),       // 3 Namespace
    B(BuiltinClass::Object),       // 4 Boolean
    B(BuiltinClass::Object),       // 5 Number
    B(BuiltinClass::Object),       // 6 int
    B(BuiltinClass::Object),       // 7 uint
    B(BuiltinClass::Object),       // 8 float
    B(BuiltinClass::Object),       // 9 String
    B(BuiltinClass::Object),       // 10 Array
    B(BuiltinClass::Object),       // 11 Vector
    B(BuiltinClass::Object),       // 12 Vector$object
    B(BuiltinClass::Object),       // 13 Vector$int
    B(BuiltinClass::Object),       // 14 Vector$uint
    B(BuiltinClass::Object),       // 15 Vector$double
    B(BuiltinClass::Object),       // 16 Vector$float
    B(BuiltinClass::Function),     // 17 MethodClosure
    B(BuiltinClass::Object),       // 18 Math
    B(BuiltinClass::Object),       // 19 Error
    B(BuiltinClass::Error),        // 20 DefinitionError
    B(BuiltinClass::Error),        // 21 EvalError
    B(BuiltinClass::Error),        // 22 RangeError
    B(BuiltinClass::Error),        // 23 ReferenceError
    B(BuiltinClass::Error),        // 24 SecurityError
    B(BuiltinClass::Error),        // 25 SyntaxError
    B(BuiltinClass::Error),        // 26 TypeError
    B(BuiltinClass::Error),        // 27 URIError
    B(BuiltinClass::Error),        // 28 VerifyError
    B(BuiltinClass::Error),        // 29 UninitializedError
    B(BuiltinClass::Error),        // 30 ArgumentError
    B(BuiltinClass::Error),        // 31 IOError
    B(BuiltinClass::Error),        // 32 MemoryError
    B(BuiltinClass::Error),        // 33 IllegalOperationError
    B(BuiltinClass::IOError),      // 34 EOFError
    B(BuiltinClass::Object),       // 35 TimeZone
    B(BuiltinClass::Object),       // 36 Date
    B(BuiltinClass::Object),       // 37 RegExp
    B(BuiltinClass::Object),       // 38 JSON
    B(BuiltinClass::Object),       // 39 Walker
    B(BuiltinClass::Object),       // 40 XML
    B(BuiltinClass::Object),       // 41 XMLList
    B(BuiltinClass::Object),       // 42 QName
    kInterface,                    // 43 IDataInput
    kInterface,                    // 44 IDataOutput
    B(BuiltinClass::Object),       // 45 Proxy
    B(BuiltinClass::Object),       // 46 Dictionary
    kInterface,                    // 47 IDynamicPropertyOutput
    kInterface,                    // 48 IDynamicPropertyWriter
    kInterface,                    // 49 IExternalizable
    B(BuiltinClass::Object),       // 50 ObjectEncoding
    kInterface,                    // 51 IDataInput2
    kInterface,                    // 52 IDataOutput2
    B(BuiltinClass::Object),       // 53 ObjectInput
    B(BuiltinClass::Object),       // 54 CompressionAlgorithm
    B(BuiltinClass::Object),       // 55 Mutex
    B(BuiltinClass::Object),       // 56 Condition
    B(BuiltinClass::Object),       // 57 ByteArray
    B(BuiltinClass::Object),       // 58 ObjectOutput
    B(BuiltinClass::Object),       // 59 DynamicPropertyOutput
};

static_assert(abc_builtin::kClassCount == kBuiltinClassCount, "the declarations define every builtin class");

}  // namespace

int32_t builtinBaseClassIndex(int32_t classIndex) {
  if (classIndex < 0 || classIndex >= kBuiltinClassCount) return kNoBase;
  return kBases[classIndex] == kInterface ? kNoBase : kBases[classIndex];
}

bool builtinClassIsInterface(int32_t classIndex) {
  return classIndex >= 0 && classIndex < kBuiltinClassCount && kBases[classIndex] == kInterface;
}

}  // namespace qz

namespace qz::abc_builtin {

namespace {

// Byte arrays and object streams read and write objects in AMF unless the
// embedding installed its own codec; the embedding's other entries stay.
void installObjectCodec() {
  static std::mutex lock;
  static DataIOServices services;
  std::lock_guard<std::mutex> hold(lock);
  const DataIOServices& current = dataIOServices();
  if (current.readObjectWithEncoding && current.writeObjectWithEncoding) return;
  if (&current != &services) services = current;
  fillAmfDataIOServices(services);
  setDataIOServices(&services);
}

}  // namespace

using namespace as;

// PRYLE10_FLAGS = HIDE_NSURI_METHODS | INCLUDE_BASES | INCLUDE_INTERFACES | INCLUDE_VARIABLES | INCLUDE_ACCESSORS |
//                 INCLUDE_METHODS | INCLUDE_METADATA | INCLUDE_CONSTRUCTOR | INCLUDE_TRAITS | HIDE_OBJECT;
void ombrix_init(ombrix_script self, MethodEnv* env) {
  AotBody cx(env);
  builtins::writeSlotDefaults(self);
  self.PRYLE10_FLAGS(self.HIDE_NSURI_METHODS() | self.INCLUDE_BASES() | self.INCLUDE_INTERFACES() |
                     self.INCLUDE_VARIABLES() | self.INCLUDE_ACCESSORS() | self.INCLUDE_METHODS() |
                     self.INCLUDE_METADATA() | self.INCLUDE_CONSTRUCTOR() | self.INCLUDE_TRAITS() | self.HIDE_OBJECT());
}

void builtin_init(builtin_script self, MethodEnv* env) {
  AotBody cx(env);
  installObjectCodec();
  builtins::writeSlotDefaults(self);  // AS3, NaN and Infinity
  // Every class, in index order: each script runs when its first class is asked for.
  Toplevel* toplevel = env->toplevel();
  for (int32_t i = 0; i < kBuiltinClassCount; ++i) toplevel->builtinClass(i);
}

}  // namespace qz::abc_builtin
