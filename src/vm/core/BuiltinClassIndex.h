#pragma once
// Class indices of the builtin library. The builtin class table, the error
// raisers and native code of other subsystems reach builtin classes by these
// numbers, so a class's index never moves: new classes fill the gaps or go
// after the last one. The declaration files carry the same numbers as
// [Index(N)] and the generator fails when the order disagrees.

#include <cstdint>

namespace qz {

enum class BuiltinClass : int32_t {
  Object = 0,
  Class = 1,
  Function = 2,
  Namespace = 3,
  Boolean = 4,
  Number = 5,
  Int = 6,
  Uint = 7,
  Float = 8,
  String = 9,
  Array = 10,
  Vector = 11,
  VectorObject = 12,  ///< Vector$object: Vector.<*> and the generated Vector.<T>
  VectorInt = 13,
  VectorUint = 14,
  VectorDouble = 15,  ///< Vector.<Number>
  VectorFloat = 16,
  MethodClosure = 17,
  Math = 18,
  Error = 19,
  DefinitionError = 20,
  EvalError = 21,
  RangeError = 22,
  ReferenceError = 23,
  SecurityError = 24,
  SyntaxError = 25,
  TypeError = 26,
  URIError = 27,
  VerifyError = 28,
  UninitializedError = 29,
  ArgumentError = 30,
  IOError = 31,  ///< pryle.errors
  MemoryError = 32,
  IllegalOperationError = 33,
  EOFError = 34,
  TimeZone = 35,
  Date = 36,
  RegExp = 37,
  JSON = 38,
  JsonWalker = 39,  ///< the JSON reviver's helper class, private to the library
  XML = 40,
  XMLList = 41,
  QName = 42,
  IDataInput = 43,  ///< pryle.utils
  IDataOutput = 44,
  Proxy = 45,
  Dictionary = 46,
  IDynamicPropertyOutput = 47,  ///< pryle.net
  IDynamicPropertyWriter = 48,
  IExternalizable = 49,
  ObjectEncoding = 50,
  IDataInput2 = 51,
  IDataOutput2 = 52,
  ObjectInput = 53,
  CompressionAlgorithm = 54,
  Mutex = 55,  ///< pryle.concurrent
  Condition = 56,
  ByteArray = 57,
  ObjectOutput = 58,
  DynamicPropertyOutput = 59,
};

/// Classes the builtin class table has room for.
inline constexpr int32_t kBuiltinClassCount = 60;

constexpr int32_t builtinClassIndex(BuiltinClass c) { return static_cast<int32_t>(c); }

}  // namespace qz
