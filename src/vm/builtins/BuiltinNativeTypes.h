#pragma once
// The C++ types the builtin block's [native] metadata names: its generated
// headers and records include this, so the class-object and instance types
// are complete wherever the block's sizes and prototypes are spelled.

#include "vm/builtins/BuiltinClassObjects.h"
#include "vm/names/Namespace.h"
#include "vm/builtins/primitives/NamespaceClass.h"
#include "vm/builtins/string/StringClass.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/primitives/BooleanClass.h"
#include "vm/object/ClassClosure.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/builtins/primitives/NumberClass.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/builtins/amf/ObjectEncodingClass.h"
#include "vm/builtins/xml/XmlClass.h"
