#pragma once
// The class-alias registry of a Toplevel: AMF3 names classes by alias
// strings. registerClassAlias records a class under an alias (held weakly:
// a registration does not keep a class alive) and the alias under the class's
// instance Traits (the last registration of a class wins); the codecs ask
// for the alias of a class they write and the class of an alias they read.
//
// The tables live in the Toplevel's ObjectEncoding class object (one per
// Toplevel, so one registry per isolate). Registrations are keyed by the
// Toplevel: every domain of a Toplevel shares one registry.
//
// Runs on the thread of the isolate that owns the Toplevel; errors are
// raised as script exceptions on it.

#include "vm/core/VmFwd.h"

namespace qz {

/// The native registerClassAlias: TypeError 2007 for a null class or alias
/// (the class checked first), ArgumentError 2085 for an empty alias; an
/// alias registered before drops the earlier class's alias.
void registerClassAlias(Toplevel* toplevel, String* aliasName, ClassClosure* classObject);
/// The native getClassByAlias: TypeError 2007 for null, ArgumentError 2085
/// for empty, ReferenceError 1014 when no live class is registered.
ClassClosure* getClassByAlias(Toplevel* toplevel, String* aliasName);

/// The alias of a class (by its instance Traits), or the empty String.
String* classAliasOf(Toplevel* toplevel, Traits* instanceTraits);
/// The class registered under `alias`, or null.
ClassClosure* findClassByAlias(Toplevel* toplevel, String* alias);
/// findClassByAlias, or the Object class when nothing is registered.
ClassClosure* classForAlias(Toplevel* toplevel, String* alias);

}  // namespace qz
