#pragma once
// The class-alias registry of a Toplevel: AMF3 names classes by alias
// strings. registerClassAlias records a class under an alias (held weakly:
// a registration does not keep a class alive) and the alias under the class's
// instance Traits (the last registration of a class wins); the codecs ask
// for the alias of a class they write and the class of an alias they read.
//
// The tables live in the Toplevel's ObjectEncoding class object (one per
// Toplevel, so one registry per isolate). A registration is kept under the
// domain of the code that made it and under the Toplevel: code finds the
// class its own domain or a base of it registered first, and a class of the
// Toplevel only when no domain of its chain has one.
//
// Runs on the thread of the isolate that owns the Toplevel; errors are
// raised as script exceptions on it.

#include "vm/core/VmFwd.h"

namespace qz {

/// The domain of the innermost script on the stack (null from host code).
DomainEnvironment* callingDomain(Toplevel* toplevel);

/// The native registerClassAlias, under the calling script's domain:
/// TypeError 2007 for a null class or alias (the class checked first),
/// ArgumentError 2085 for an empty alias; an alias the domain registered
/// before drops the earlier class's alias.
void registerClassAlias(Toplevel* toplevel, String* aliasName, ClassClosure* classObject);
/// The same under `domain` (null: the Toplevel's alone).
void registerClassAliasIn(Toplevel* toplevel, String* aliasName, ClassClosure* classObject, DomainEnvironment* domain);
/// The native getClassByAlias: TypeError 2007 for null, ArgumentError 2085
/// for empty, ReferenceError 1014 when no live class is registered.
ClassClosure* getClassByAlias(Toplevel* toplevel, String* aliasName);

/// The alias of a class (by its instance Traits), or the empty String.
String* classAliasOf(Toplevel* toplevel, Traits* instanceTraits);
/// The class registered under `alias` for the calling script's domain, or null.
ClassClosure* findClassByAlias(Toplevel* toplevel, String* alias);
/// Where a lookup from `domain` looks: the domain and its bases, then the
/// Toplevel's registrations; or the domain alone.
enum class AliasLookup { Normal, CallingDomainOnly };
ClassClosure* findClassByAliasFrom(Toplevel* toplevel, String* alias, DomainEnvironment* domain, AliasLookup mode);
/// findClassByAlias, or the Object class when nothing is registered.
ClassClosure* classForAlias(Toplevel* toplevel, String* alias);

}  // namespace qz
