// The generated builtin library block: its classes sit at the indices the
// class table and the error raisers use, every native method is bound, and
// the records agree with the parsed block.
#include <gtest/gtest.h>

#include <set>

#include "builtin_block.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinScript.h"
#include "vm/core/ErrorTable.h"

namespace qz {
namespace {

using namespace qz::abc_builtin;

// The generator numbers classes by declaration order; these are the numbers
// the rest of the system reaches builtin classes by.
static_assert(kClassCount == kBuiltinClassCount);
// Each line from here on ties one generated constant to the enum entry for the same class, so a
// class that moves in the block's declaration order stops the build instead of giving native code
// the wrong class at run time. A new class needs its own line here, since the count check above
// would not notice two classes that swapped places.
static_assert(kClass_Object == builtinClassIndex(BuiltinClass::Object));
static_assert(kClass_Class == builtinClassIndex(BuiltinClass::Class));
static_assert(kClass_Function == builtinClassIndex(BuiltinClass::Function));
static_assert(kClass_Namespace == builtinClassIndex(BuiltinClass::Namespace));
static_assert(kClass_Boolean == builtinClassIndex(BuiltinClass::Boolean));
static_assert(kClass_Number == builtinClassIndex(BuiltinClass::Number));
// The left side keeps the spelling of the script class, here lower-case int, while the enum entry
// is capitalised. The two sides are paired by hand, not derived from each other.
static_assert(kClass_int == builtinClassIndex(BuiltinClass::Int));
static_assert(kClass_uint == builtinClassIndex(BuiltinClass::Uint));
static_assert(kClass_float == builtinClassIndex(BuiltinClass::Float));
static_assert(kClass_String == builtinClassIndex(BuiltinClass::String));
static_assert(kClass_Array == builtinClassIndex(BuiltinClass::Array));
static_assert(kClass_Vector == builtinClassIndex(BuiltinClass::Vector));
static_assert(kClass_Vector_object == builtinClassIndex(BuiltinClass::VectorObject));
static_assert(kClass_Vector_int == builtinClassIndex(BuiltinClass::VectorInt));
static_assert(kClass_Vector_uint == builtinClassIndex(BuiltinClass::VectorUint));
static_assert(kClass_Vector_double == builtinClassIndex(BuiltinClass::VectorDouble));
static_assert(kClass_Vector_float == builtinClassIndex(BuiltinClass::VectorFloat));
static_assert(kClass_MethodClosure == builtinClassIndex(BuiltinClass::MethodClosure));
static_assert(kClass_Math == builtinClassIndex(BuiltinClass::Math));
static_assert(kClass_Error == builtinClassIndex(BuiltinClass::Error));
static_assert(kClass_DefinitionError == builtinClassIndex(BuiltinClass::DefinitionError));
static_assert(kClass_EvalError == builtinClassIndex(BuiltinClass::EvalError));
static_assert(kClass_RangeError == builtinClassIndex(BuiltinClass::RangeError));
static_assert(kClass_ReferenceError == builtinClassIndex(BuiltinClass::ReferenceError));
static_assert(kClass_SecurityError == builtinClassIndex(BuiltinClass::SecurityError));
static_assert(kClass_SyntaxError == builtinClassIndex(BuiltinClass::SyntaxError));
static_assert(kClass_TypeError == builtinClassIndex(BuiltinClass::TypeError));
static_assert(kClass_URIError == builtinClassIndex(BuiltinClass::URIError));
static_assert(kClass_VerifyError == builtinClassIndex(BuiltinClass::VerifyError));
static_assert(kClass_UninitializedError == builtinClassIndex(BuiltinClass::UninitializedError));
static_assert(kClass_ArgumentError == builtinClassIndex(BuiltinClass::ArgumentError));
static_assert(kClass_IOError == builtinClassIndex(BuiltinClass::IOError));
static_assert(kClass_MemoryError == builtinClassIndex(BuiltinClass::MemoryError));
static_assert(kClass_IllegalOperationError == builtinClassIndex(BuiltinClass::IllegalOperationError));
static_assert(kClass_EOFError == builtinClassIndex(BuiltinClass::EOFError));
static_assert(kClass_TimeZone == builtinClassIndex(BuiltinClass::TimeZone));
static_assert(kClass_Date == builtinClassIndex(BuiltinClass::Date));
static_assert(kClass_RegExp == builtinClassIndex(BuiltinClass::RegExp));
static_assert(kClass_JSON == builtinClassIndex(BuiltinClass::JSON));
// The names differ on the two sides: the block calls the class Walker and the enum calls it
// JsonWalker.
static_assert(kClass_Walker == builtinClassIndex(BuiltinClass::JsonWalker));
static_assert(kClass_XML == builtinClassIndex(BuiltinClass::XML));
static_assert(kClass_XMLList == builtinClassIndex(BuiltinClass::XMLList));
static_assert(kClass_QName == builtinClassIndex(BuiltinClass::QName));
static_assert(kClass_IDataInput == builtinClassIndex(BuiltinClass::IDataInput));
static_assert(kClass_IDataOutput == builtinClassIndex(BuiltinClass::IDataOutput));
static_assert(kClass_Proxy == builtinClassIndex(BuiltinClass::Proxy));
static_assert(kClass_Dictionary == builtinClassIndex(BuiltinClass::Dictionary));
static_assert(kClass_IDynamicPropertyOutput == builtinClassIndex(BuiltinClass::IDynamicPropertyOutput));
static_assert(kClass_IDynamicPropertyWriter == builtinClassIndex(BuiltinClass::IDynamicPropertyWriter));
static_assert(kClass_IExternalizable == builtinClassIndex(BuiltinClass::IExternalizable));
static_assert(kClass_ObjectEncoding == builtinClassIndex(BuiltinClass::ObjectEncoding));
static_assert(kClass_IDataInput2 == builtinClassIndex(BuiltinClass::IDataInput2));
static_assert(kClass_IDataOutput2 == builtinClassIndex(BuiltinClass::IDataOutput2));
static_assert(kClass_ObjectInput == builtinClassIndex(BuiltinClass::ObjectInput));
static_assert(kClass_CompressionAlgorithm == builtinClassIndex(BuiltinClass::CompressionAlgorithm));
static_assert(kClass_Mutex == builtinClassIndex(BuiltinClass::Mutex));
static_assert(kClass_Condition == builtinClassIndex(BuiltinClass::Condition));
static_assert(kClass_ByteArray == builtinClassIndex(BuiltinClass::ByteArray));
static_assert(kClass_ObjectOutput == builtinClassIndex(BuiltinClass::ObjectOutput));
static_assert(kClass_DynamicPropertyOutput == builtinClassIndex(BuiltinClass::DynamicPropertyOutput));

// Every error's class column names a class of the block.
constexpr bool errorClassesAreBuiltin() {
// Each table row becomes one if statement in the body of errorClassesAreBuiltin. A row whose class
// column is TypeError, for example, compares the index of errorClassOf for that error with
// kClass_TypeError and returns false when they differ. A class column that names no class of the
// block does not compile at all, as the pasted constant does not exist.
#define QZ_VM_ERROR(number, name, cls, text) \
  if (builtinClassIndex(errorClassOf(ErrorId::name)) != kClass_##cls) return false;
// Rows without a text go through the same check with an empty one. Both macros have to be defined
// before the include and are undefined after it, so that their names stay free for another
// expansion of the table.
#define QZ_VM_ERROR_NUMBER(number, name, cls) QZ_VM_ERROR(number, name, cls, "")
#include "vm/core/ErrorTable.def"
#undef QZ_VM_ERROR_NUMBER
#undef QZ_VM_ERROR
  // Reached when no row returned early, which would also be the case for a table without rows.
  return true;
}
// Evaluated by the compiler, so errorClassOf and builtinClassIndex must stay usable in constant
// expressions.
static_assert(errorClassesAreBuiltin());

// Native code of the object model names this function by its method index.
static_assert(kMethod_ombrix_getQualifiedSuperclassName == 0);

// Walks the native method table up to its end mark, a record whose methodIndex is -1. The set
// catches an index listed twice, and the range checks keep each index usable as a subscript into
// the block's methods.
TEST(BuiltinBlockRecords, NativeMethodsAreDistinctBoundAndInRange) {
  std::set<int32_t> seen;
  int32_t count = 0;
  for (const NativeMethodInfo* m = qz_aot_builtin_nativeMethods; m->methodIndex != -1; ++m, ++count) {
    EXPECT_GE(m->methodIndex, 0);
    EXPECT_LT(m->methodIndex, kMethodCount);
    EXPECT_NE(m->implementation.function, nullptr) << "method " << m->methodIndex;
    // A member function pointer can carry an offset for the this pointer; the table is expected to
    // hold entries that need none.
    EXPECT_EQ(m->implementation.adjustment, 0);
    EXPECT_NE(m->genericEntry, nullptr) << "method " << m->methodIndex;
    // insert answers false in second when the index was already in the set, which is how a
    // duplicate shows.
    EXPECT_TRUE(seen.insert(m->methodIndex).second) << "method " << m->methodIndex << " listed twice";
  }
  // The eleven global functions, the Error natives and the root accessors at least.
  EXPECT_GE(count, 11 + 2 + 4);
}

// Checks the creator table, which ends at a classIndex of -1. Every listed class needs a creator
// and may appear once; the second loop then asks for a sample of core classes by their enum index.
TEST(BuiltinBlockRecords, NativeClassesHaveCreatorsAtDeclaredIndices) {
  std::set<int32_t> classes;
  for (const NativeClassInfo* c = qz_aot_builtin_nativeClasses; c->classIndex != -1; ++c) {
    EXPECT_NE(c->creator, nullptr) << "class " << c->classIndex;
    EXPECT_TRUE(classes.insert(c->classIndex).second);
  }
  for (BuiltinClass c : {BuiltinClass::Object, BuiltinClass::Class, BuiltinClass::Function, BuiltinClass::Namespace,
                         BuiltinClass::Boolean, BuiltinClass::String, BuiltinClass::Array, BuiltinClass::Error,
                         BuiltinClass::TypeError, BuiltinClass::ArgumentError}) {
    // A set counts an index as 0 or 1, so this asks only whether the class is present. Duplicates
    // were already caught by the insert above.
    EXPECT_EQ(classes.count(builtinClassIndex(c)), 1u) << "class " << builtinClassIndex(c);
  }
}

// The record has to point at the very byte array of the block, not at an equal copy, and its
// compiled method table must have one entry for each method of the block, since it is subscripted
// by method index.
TEST(BuiltinBlockRecords, RecordDescribesTheBlockBytes) {
  EXPECT_EQ(qz_aot_builtin_record.abcData, qz_abc_builtin_bytes);
  EXPECT_GT(qz_aot_builtin_record.abcLength, 0u);
  EXPECT_EQ(qz_aot_builtin_record.compiledMethodCount, static_cast<uint64_t>(kMethodCount));
  // Natives have no compiled code; the script initialiser has.
  for (const NativeMethodInfo* m = qz_aot_builtin_nativeMethods; m->methodIndex != -1; ++m)
    EXPECT_EQ(qz_aot_builtin_record.compiledMethods[m->methodIndex], nullptr);
  // With the null entries checked above, this shows both sides of the table: a native method has a
  // null entry, and a method with a compiled body has a code pointer.
  EXPECT_NE(qz_aot_builtin_record.compiledMethods[kMethod_builtin_init], nullptr);
}

// The package list is an array of C strings closed by a null pointer. The empty string is a real
// entry, the unnamed package, and so must not be taken for the end of the list.
TEST(BuiltinBlockRecords, PackagesListTheLibraryNamespaces) {
  std::set<std::string> packages;
  for (const char* const* p = qz_aot_builtin_packages; *p; ++p) packages.insert(*p);
  for (const char* uri : {"", "ombrix", "pryle.errors", "pryle.utils", "pryle.net", "pryle.concurrent", "__AS3__.vec"})
    EXPECT_EQ(packages.count(uri), 1u) << uri;
}

// An index of -1 stands for no base. It is the answer for the root class Object, for an interface,
// and for an index outside the table.
TEST(BuiltinBaseTable, ErrorsDeriveFromErrorAndInterfacesHaveNoBase) {
  EXPECT_EQ(builtinBaseClassIndex(kClass_Object), -1);
  EXPECT_EQ(builtinBaseClassIndex(kClass_TypeError), kClass_Error);
  // The base is the direct parent, not the root of the family: EOFError answers IOError, while
  // TypeError answers Error itself.
  EXPECT_EQ(builtinBaseClassIndex(kClass_EOFError), kClass_IOError);
  EXPECT_EQ(builtinBaseClassIndex(kClass_MethodClosure), kClass_Function);
  EXPECT_TRUE(builtinClassIsInterface(kClass_IDataInput));
  EXPECT_EQ(builtinBaseClassIndex(kClass_IDataInput), -1);
  EXPECT_FALSE(builtinClassIsInterface(kClass_ByteArray));
  // The two nearest indices outside the valid range, one below the first class and one past the
  // last. Feeding the answer for Object back in therefore gives -1 again, so a walk up the base
  // chain can stop there.
  EXPECT_EQ(builtinBaseClassIndex(-1), -1);
  EXPECT_EQ(builtinBaseClassIndex(kClassCount), -1);
}

}  // namespace
}  // namespace qz
