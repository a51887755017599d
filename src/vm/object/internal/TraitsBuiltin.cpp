// Filling the core's record of builtin types from the builtin pool.
#include "vm/core/BuiltinTraits.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {
// Pairs a pointer to a BuiltinTraits member with a pool name, so one loop can fill many
// differently named fields through this->*n.field.
struct NamedType {
  Traits* BuiltinTraits::*field;
  const char* name;
  BuiltinType type;
};

// The names are lookup keys passed to findInstanceTraits, so they must match the pool's own
// spelling, such as "Vector$int", and not the form shown to users.
constexpr NamedType kInstanceTypes[] = {
    {&BuiltinTraits::array_itraits, "Array", BuiltinType::Array},
    {&BuiltinTraits::boolean_itraits, "Boolean", BuiltinType::Boolean},
    {&BuiltinTraits::class_itraits, "Class", BuiltinType::Class},
    {&BuiltinTraits::date_itraits, "Date", BuiltinType::Date},
    {&BuiltinTraits::error_itraits, "Error", BuiltinType::Error},
    {&BuiltinTraits::float_itraits, "float", BuiltinType::Float},
    {&BuiltinTraits::function_itraits, "Function", BuiltinType::Function},
    {&BuiltinTraits::int_itraits, "int", BuiltinType::Int},
    {&BuiltinTraits::math_itraits, "Math", BuiltinType::Math},
    {&BuiltinTraits::methodClosure_itraits, "MethodClosure", BuiltinType::MethodClosure},
    {&BuiltinTraits::namespace_itraits, "Namespace", BuiltinType::Namespace},
    {&BuiltinTraits::number_itraits, "Number", BuiltinType::Number},
    {&BuiltinTraits::object_itraits, "Object", BuiltinType::Object},
    {&BuiltinTraits::qName_itraits, "QName", BuiltinType::QName},
    {&BuiltinTraits::regexp_itraits, "RegExp", BuiltinType::RegExp},
    {&BuiltinTraits::string_itraits, "String", BuiltinType::String},
    {&BuiltinTraits::uint_itraits, "uint", BuiltinType::Uint},
    {&BuiltinTraits::vector_itraits, "Vector", BuiltinType::Vector},
    {&BuiltinTraits::vectordouble_itraits, "Vector$double", BuiltinType::VectorDouble},
    {&BuiltinTraits::vectorfloat_itraits, "Vector$float", BuiltinType::VectorFloat},
    {&BuiltinTraits::vectorint_itraits, "Vector$int", BuiltinType::VectorInt},
    {&BuiltinTraits::vectorobj_itraits, "Vector$object", BuiltinType::VectorObject},
    {&BuiltinTraits::vectoruint_itraits, "Vector$uint", BuiltinType::VectorUint},
    {&BuiltinTraits::xmlList_itraits, "XMLList", BuiltinType::XMLList},
    {&BuiltinTraits::xml_itraits, "XML", BuiltinType::XML},
};

// The name has two uses: for kVectorDisplayNames it is the new name to set, for kClassTypes it is
// the key to look up.
struct DisplayName {
  Traits* BuiltinTraits::*field;
  const char* name;
};

constexpr DisplayName kVectorDisplayNames[] = {
    {&BuiltinTraits::vectordouble_itraits, "Vector.<Number>"},
    {&BuiltinTraits::vectorfloat_itraits, "Vector.<float>"},
    {&BuiltinTraits::vectorint_itraits, "Vector.<int>"},
    {&BuiltinTraits::vectoruint_itraits, "Vector.<uint>"},
    {&BuiltinTraits::vectorobj_itraits, "Vector.<*>"},
};

constexpr DisplayName kClassTypes[] = {
    {&BuiltinTraits::object_ctraits, "Object$"}, {&BuiltinTraits::class_ctraits, "Class$"},
    {&BuiltinTraits::math_ctraits, "Math$"},     {&BuiltinTraits::number_ctraits, "Number$"},
    {&BuiltinTraits::float_ctraits, "float$"},   {&BuiltinTraits::int_ctraits, "int$"},
    {&BuiltinTraits::uint_ctraits, "uint$"},     {&BuiltinTraits::boolean_ctraits, "Boolean$"},
    {&BuiltinTraits::string_ctraits, "String$"}, {&BuiltinTraits::vector_ctraits, "Vector$"},
};

// Builds a type that has no declaration to look up. Name, final flag and builtin type are all set
// before resolve runs, so the type is complete by then.
Traits* makeSingleton(TraitsSource* pool, const char* name, BuiltinType type) {
  Traits* t = Traits::create(pool, nullptr, kScriptObjectNativeSize, 0, nullptr, TraitsKind::Singleton);
  t->setName(pool->publicNamespace(), pool->internName(name));
  t->setFlag(kTraitsFinal, true);
  t->setBuiltinType(type);
  t->resolve(nullptr);
  return t;
}
}  // namespace

// The order matters: the vector types are found under their pool names first and renamed last. For
// example, vectorint_itraits is looked up as "Vector$int" and ends up named "Vector.<int>".
void BuiltinTraits::initInstanceTypes(TraitsSource* pool) {
  null_itraits = makeSingleton(pool, "null", BuiltinType::Null);
  void_itraits = makeSingleton(pool, "void", BuiltinType::Void);
  for (const NamedType& n : kInstanceTypes) {
    Traits* t = pool->findInstanceTraits(n.name);
    // Stored even when the lookup gives null, so a type the pool lacks leaves a null field. The
    // steps below therefore test each field before using it.
    this->*n.field = t;
    if (t) t->setBuiltinType(n.type);
  }
  // Both XML types lose the dynamic flag here, whatever their pool declaration said.
  if (xml_itraits) xml_itraits->setFlag(kTraitsDynamic, false);
  if (xmlList_itraits) xmlList_itraits->setFlag(kTraitsDynamic, false);
  for (const DisplayName& d : kVectorDisplayNames) {
    // Only the local name changes; the type keeps the namespace it was declared in.
    if (Traits* t = this->*d.field) t->setName(t->ns(), pool->internName(d.name));
  }
}

// Class types get neither a builtin type number nor a new name here. A failed lookup is stored as
// null, so users of these fields must allow for it.
void BuiltinTraits::initClassTypes(TraitsSource* pool) {
  for (const DisplayName& d : kClassTypes) this->*d.field = pool->findClassTraits(d.name);
}

}  // namespace qz
