#pragma once
// The C++ types the builtin block's [native] metadata names: its generated
// headers and records include this, so the class-object and instance types
// are complete wherever the block's sizes and prototypes are spelled.

#include "vm/builtins/BuiltinClassObjects.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceClass.h"
#include "vm/names/StringClass.h"
#include "vm/object/ArrayClass.h"
#include "vm/object/ArrayObject.h"
#include "vm/object/BooleanClass.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ErrorObject.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/NumberClass.h"
#include "vm/object/ObjectClass.h"
#include "vm/object/ObjectEncodingClass.h"
#include "vm/object/XmlClass.h"
