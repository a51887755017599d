// ApplicationDomain (lookups, domain memory, the parent chain), ImageDecodingPolicy, LoaderContext and
// JPEGLoaderContext.
#include "net/loader/ApplicationDomainClasses.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "apilib/ApplicationDomain.h"
#include "apilib/ImageDecodingPolicy.h"
#include "apilib/JPEGLoaderContext.h"
#include "apilib/LoaderContext.h"
#include "apilib/application_domain_script.h"
#include "apilib_classes.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DomainMemory.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz::loader {

namespace {

// getDefinition raises both ids, the null name as a TypeError and the missing definition as a
// ReferenceError. hasDefinition answers false in the same two cases.
constexpr int32_t kNullArgument = 2007;
constexpr int32_t kDefinitionNotFound = 2131;
// Reported to script as MIN_DOMAIN_MEMORY_LENGTH. The domainMemory setter makes no comparison with
// it and goes by what bindDomainMemory returns.
constexpr uint32_t kMinDomainMemoryLength = 1024;

String* text(MethodEnv* env, const std::string& t) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()));
}

// The class comes from the calling code's toplevel. The cast is unchecked, so it holds only while
// the class at this index is one that ApplicationDomainClass::create made.
ApplicationDomainClass* domainClass(MethodEnv* env) {
  return static_cast<ApplicationDomainClass*>(playerTop(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_ApplicationDomain)));
}

/// The domain of the toplevel's classes (the API library's), which content
/// domains sit on; its own base is the builtin domain.
bool isSystemEnvironment(Toplevel* top, DomainEnvironment* env) {
  // A null environment, or one with no base, ends the chain and counts as system. parentDomain
  // relies on this when it passes a base that may be null.
  if (!env || !env->base()) return true;
  auto* player = static_cast<PlayerToplevel*>(top);
  if (player->scriptContext() && env == player->scriptContext()->domainEnvironment()) return true;
  return top->builtinAbc() && env == top->builtinAbc()->domainEnvironment();
}

/// The domain the calling code runs in: its movie's, else the toplevel's own.
DomainEnvironment* callerEnvironment(MethodEnv* env) {
  // The cast gives null when the innermost code is not a movie's, and the toplevel's own domain is
  // then taken. The result can still be null, when that toplevel has no script context.
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(env->core()));
  if (context && context->domainEnvironment()) return context->domainEnvironment();
  PlayerToplevel* top = playerTop(env);
  return top->scriptContext() ? top->scriptContext()->domainEnvironment() : nullptr;
}

/// The calling content's context: the context the player made current, else
/// that of the innermost movie code; null when neither.
SecurityContext* callerContext(MethodEnv* env) { return playerTop(env)->callerSecurityContext(); }

/// SecurityError 2047 unless the caller may script the domain's owner.
void checkAccess(MethodEnv* env, SecurityContext* caller, SecurityContext* owner, const char* operation) {
  // Identity is tested first, so content reaching its own domain never asks for a permission
  // check. `caller` is dereferenced here, which is why each user of this helper returns early on a
  // null caller or owner.
  if (caller == owner || caller->canAccess(owner, ViolationReport::Yes)) return;
  playerTop(env)->throwSandboxViolation(operation, caller, owner);
}

/// Makes `self` a new domain over `base`, served by `top`, made by `owner`.
void initDomain(ApplicationDomainObject* self, MethodEnv* env, Toplevel* top, DomainEnvironment* base,
                SecurityContext* owner) {
  VmCore* core = env->core();
  // Two chains grow in step: the manager gets the base's manager as parent, and the environment
  // gets the base environment. Both must come from the same `base`, or lookups and parentDomain
  // would follow different parents.
  DomainManager* domain = DomainManager::create(core, base ? base->domain() : nullptr);
  DomainEnvironment* made = DomainEnvironment::create(core, domain, base);
  made->setToplevel(top);
  self->setDomainToplevel(top);
  self->setDomainEnvironment(made);
  self->setOrigin(owner ? owner->exactRecord() : nullptr);
  // With no owner yet, getDefinition, getQualifiedDefinitionNames and domainMemory read as null,
  // hasDefinition is false and a domainMemory write does nothing. None of them throws, not even
  // for a null name.
  self->setSecurityContext(nullptr);
}

}  // namespace

// ---- objects ----

ScriptObject* ApplicationDomainObject::create(ClassClosure* cls) {
  return ClassClosure::allocate<ApplicationDomainObject>(cls->instanceTable(), cls->prototype());
}

// The own pointers are shaded on the first step only; later cursors belong to the base class's
// remaining work, and its answer alone decides whether tracing goes on. A new collected field must
// be shaded here too, or its object could be freed while still in use.
bool ApplicationDomainObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) {
    if (environment_) gc->shadeObject(environment_);
    if (toplevel_) gc->shadeObject(toplevel_);
  }
  return more;
}

// A plain assignment would hide the new pointer from the collector if this object had already been
// traced in the current collection.
void ApplicationDomainObject::setDomainEnvironment(DomainEnvironment* environment) {
  GC::storePointer(gc(), this, reinterpret_cast<void**>(&environment_), environment);
}

void ApplicationDomainObject::setDomainToplevel(Toplevel* toplevel) {
  GC::storePointer(gc(), this, reinterpret_cast<void**>(&toplevel_), toplevel);
}

// The security context takes no part in the comparison, and a null `other` gives false.
bool ApplicationDomainObject::sameDomainAs(const ApplicationDomainObject* other) const {
  return other && origin_ == other->origin_ && environment_ == other->environment_ && toplevel_ == other->toplevel_;
}

ClassClosure* ApplicationDomainClass::create(DispatchTable* classTable) {
  return allocate<ApplicationDomainClass>(classTable);
}

ApplicationDomainClass::ApplicationDomainClass(DispatchTable* classTable)
    : ClassClosure(classTable, &ApplicationDomainObject::create) {
  createPrototypeObject();
}

// Unlike a domain made by script, the object gets its security context at once, so lookups through
// it can work straight away. The toplevel is that of the class object itself, not one derived from
// `environment`.
ApplicationDomainObject* ApplicationDomainClass::wrap(SecurityContext* context, DomainEnvironment* environment) {
  auto* made = static_cast<ApplicationDomainObject*>(ApplicationDomainObject::create(this));
  made->setDomainEnvironment(environment);
  made->setDomainToplevel(toplevel());
  made->setOrigin(context ? context->exactRecord() : nullptr);
  made->setSecurityContext(context);
  return made;
}

}  // namespace qz::loader

namespace qz::abc_apilib {

using loader::ApplicationDomainObject;
using namespace as;

// ---- ApplicationDomain ----

// public function ApplicationDomain(parentDomain:ApplicationDomain = null) { ctor(parentDomain); }
void ApplicationDomain_ctor(ApplicationDomain self, ApplicationDomain parentDomain_, MethodEnv* env) {
  // The script constructor only forwards; the method below builds the domain.
  AotBody cx(env);
  self.ctor(parentDomain_);
}

// With a parent, the new domain shares the parent's toplevel and sits on its environment. Without
// one, it gets a toplevel of its own. In both cases the caller is recorded as origin only, not as
// security context.
void ApplicationDomain_method_ctor(ApplicationDomainObject* self, ApplicationDomainObject* parentDomain_,
                                   MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = loader::callerContext(env);
  if (parentDomain_) {
    loader::initDomain(self, env, parentDomain_->domainToplevel(), parentDomain_->domainEnvironment(), caller);
    return;
  }
  // A domain of its own: a fresh toplevel whose classes serve it, over that
  // toplevel's system domain.
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  PlayerToplevel* top = core->makeToplevelForDomain(nullptr);
  // The API library's domain is preferred as base; the builtin domain serves when the new toplevel
  // has no script context.
  DomainEnvironment* base =
      top->scriptContext() ? top->scriptContext()->domainEnvironment() : top->builtinAbc()->domainEnvironment();
  loader::initDomain(self, env, top, base, caller);
}

ApplicationDomainObject* ApplicationDomain_static_get_currentDomain(loader::ApplicationDomainClass* self, MethodEnv* env) {
  AotFrame frame(env);
  // Context and environment are found separately: the context may be one the player made current,
  // while the environment follows the innermost movie code.
  return self->wrap(loader::callerContext(env), loader::callerEnvironment(env));
}

uint32_t ApplicationDomain_static_get_MIN_DOMAIN_MEMORY_LENGTH(loader::ApplicationDomainClass*, MethodEnv*) {
  return loader::kMinDomainMemoryLength;
}

ApplicationDomainObject* ApplicationDomain_get_parentDomain(ApplicationDomainObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Toplevel* top = self->domainToplevel();
  // With system domain S, content domain A over S and B over A, B's parent is A, while A and S
  // both answer null. Testing the environment before its base also keeps a null environment from
  // being dereferenced.
  DomainEnvironment* environment = self->domainEnvironment();
  // A content domain sits right on the system domain: it has no parent
  // that script may see.
  if (!top || loader::isSystemEnvironment(top, environment) || loader::isSystemEnvironment(top, environment->base()))
    return nullptr;
  auto* parent = static_cast<ApplicationDomainObject*>(ApplicationDomainObject::create(loader::domainClass(env)));
  parent->setDomainEnvironment(environment->base());
  parent->setDomainToplevel(top);
  // The parent object answers access checks as the child does. If the child has no security
  // context yet, lookups through the parent come back empty as well.
  parent->setSecurityContext(self->securityContext());
  // With a null origin, sameDomainAs matches this object only to others whose origin is null too.
  parent->setOrigin(nullptr);
  return parent;
}

ScriptValue ApplicationDomain_getDefinition(ApplicationDomainObject* self, String* name_, MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = loader::callerContext(env);
  if (!self->domainToplevel() || !caller || !self->securityContext()) return kNullObjectValue;
  // Access is checked before the name, so a caller without access gets the SecurityError even when
  // the name is null.
  loader::checkAccess(env, caller, self->securityContext(), "getDefinition");
  PlayerToplevel* top = playerTop(env);
  if (!name_)
    top->throwPlayerError(BuiltinClass::TypeError, loader::kNullArgument, {env->core()->internLatin1Chars("definitionName")});
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  std::string name = utf8String(name_);
  // The name is tested first so that a miss becomes error 2131 here. Errors are thrown from the
  // caller's toplevel, while the definition itself is served by the domain's.
  if (!core->hasDefinitionByName(self->domainEnvironment(), name))
    top->throwPlayerError(BuiltinClass::ReferenceError, loader::kDefinitionNotFound, {name_});
  return core->definitionByName(self->domainToplevel(), self->domainEnvironment(), name);
}

bool ApplicationDomain_hasDefinition(ApplicationDomainObject* self, String* name_, MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = loader::callerContext(env);
  SecurityContext* owner = self->securityContext();
  if (!self->domainToplevel() || !caller || !owner || !name_) return false;
  // The quiet counterpart of checkAccess: a refusal is returned as false, with no violation
  // reported by request and no error thrown.
  if (caller != owner && !caller->canAccess(owner)) return false;
  return PlayerVmCore::of(env->core())->hasDefinitionByName(self->domainEnvironment(), utf8String(name_));
}

ScriptObject* ApplicationDomain_getQualifiedDefinitionNames(ApplicationDomainObject* self, MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = loader::callerContext(env);
  Toplevel* top = self->domainToplevel();
  if (!top || !caller || !self->securityContext()) return nullptr;
  // The operation text is the system's own, as content has always seen it.
  loader::checkAccess(env, caller, self->securityContext(), "getQualifidDefinitionNames");
  ClassClosure* stringClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::String));
  // Names gathered as text first: a String held only by a C++ vector is out
  // of the collector's sight, so each is made just before it is stored.
  std::vector<std::string> names;
  // A system domain gives an empty vector, not null. For others only the domain's own table is
  // read; names of its parents are not included.
  if (!loader::isSystemEnvironment(top, self->domainEnvironment())) {
    MultinameHashtable* table = self->domainEnvironment()->domain()->namedScripts();
    // The cursor is one above the slot it stands for, since 0 both starts and ends the walk:
    // cursor 5 reads slot 4. A null table skips the loop.
    for (int32_t i = table ? table->nextIndex(0) : 0; i != 0; i = table->nextIndex(i)) {
      Namespace* ns = table->namespaceAt(i - 1);
      if (!ns || ns->kind() != NamespaceKind::Public) continue;
      // Without the version mark a library block's names carry.
      String* uri = ns->uri();
      int32_t apiIndex = 0;
      // Replaces `uri` in place with the unmarked one; the version index is not used.
      env->core()->splitVersionedName(&uri, &apiIndex);
      String* local = table->nameAt(i - 1);
      // Class C in package a.b becomes "a.b::C"; with an empty or null uri it is plain "C".
      std::string qualified = uri && uri->length() ? utf8String(uri) + "::" + utf8String(local) : utf8String(local);
      names.push_back(std::move(qualified));
    }
  }
  // The vector is made at its final length, so each store below fills an existing element. Its
  // String class comes from the caller's toplevel.
  VectorBaseObject* out = VectorClass::createVector(env->toplevel(), stringClass, static_cast<uint32_t>(names.size()));
  for (uint32_t n = 0; n < names.size(); ++n) out->convertAndStore(n, stringToValue(loader::text(env, names[n])));
  return out;
}

ByteArrayObject* ApplicationDomain_get_domainMemory(ApplicationDomainObject* self, MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = loader::callerContext(env);
  if (!self->domainEnvironment() || !caller || !self->securityContext()) return nullptr;
  loader::checkAccess(env, caller, self->securityContext(), "globalMemory");
  return static_cast<ByteArrayObject*>(self->domainEnvironment()->boundMemory());
}

void ApplicationDomain_set_domainMemory(ApplicationDomainObject* self, ByteArrayObject* mem_, MethodEnv* env) {
  AotFrame frame(env);
  SecurityContext* caller = loader::callerContext(env);
  if (!self->domainEnvironment() || !caller || !self->securityContext()) return;
  loader::checkAccess(env, caller, self->securityContext(), "globalMemory");
  // The access check has passed by now, so a refused caller leaves the bound memory as it was. A
  // null `mem_` is handed on as it is, and a false answer becomes the EndOfFile error.
  if (!bindDomainMemory(self->domainEnvironment(), mem_)) throwError(env->toplevel(), ErrorId::EndOfFile);
}

// ---- ImageDecodingPolicy ----

void ImageDecodingPolicy_ctor(ImageDecodingPolicy, MethodEnv*) {}

// ---- LoaderContext ----

// public function LoaderContext(checkPolicyFile:Boolean = false, applicationDomain:ApplicationDomain = null,
//                               securityDomain:SecurityDomain = null) {
//   parameters = null;
//   super();
//   this.checkPolicyFile = checkPolicyFile;
//   this.applicationDomain = applicationDomain;
//   this.securityDomain = securityDomain;
//   requestedContentParent = null;
//   imageDecodingPolicy = ImageDecodingPolicy.ON_DEMAND;
//   allowCodeImport = Security.sandboxType != Security.APPLICATION;
// }
void LoaderContext_ctor(LoaderContext self, bool checkPolicyFile_, ApplicationDomain applicationDomain_,
                        ScriptValue securityDomain_, MethodEnv* env) {
  AotBody cx(env);
  self.parameters(kNullObjectValue);
  self.checkPolicyFile(checkPolicyFile_);
  self.applicationDomain(applicationDomain_);
  self.securityDomain(securityDomain_);
  self.requestedContentParent(nullptr);
  self.imageDecodingPolicy(ImageDecodingPolicyClass::of(cx).ON_DEMAND());
  SecurityContext* caller = loader::callerContext(env);
  const char* sandbox = caller ? caller->sandboxTypeName() : nullptr;
  // Only the sandbox name "application" turns code import off. With no caller or no name it stays
  // on, and the null test keeps strcmp from reading a null pointer.
  self.allowCodeImport(!(sandbox && std::strcmp(sandbox, "application") == 0));
}

// public function get allowLoadBytesCodeExecution():Boolean { return allowCodeImport; }
bool LoaderContext_get_allowLoadBytesCodeExecution(LoaderContext self, MethodEnv*) { return self.allowCodeImport(); }

// public function set allowLoadBytesCodeExecution(allow:Boolean):void { allowCodeImport = allow; }
void LoaderContext_set_allowLoadBytesCodeExecution(LoaderContext self, bool allow_, MethodEnv*) {
  // Both properties share one stored value, so setting either changes what the other reads.
  self.allowCodeImport(allow_);
}

// ---- JPEGLoaderContext ----

// public function JPEGLoaderContext(deblockingFilter:Number = 0.0, checkPolicyFile:Boolean = false,
//                                   applicationDomain:ApplicationDomain = null, securityDomain:SecurityDomain = null) {
//   super(checkPolicyFile, applicationDomain, securityDomain);
//   this.deblockingFilter = deblockingFilter;
// }
void JPEGLoaderContext_ctor(JPEGLoaderContext self, double deblockingFilter_, bool checkPolicyFile_,
                            ApplicationDomain applicationDomain_, ScriptValue securityDomain_, MethodEnv* env) {
  // The base constructor runs first and sets every inherited property, including the defaults that
  // are not parameters here. The filter strength is then passed on without a range check.
  LoaderContext::constructSuper(env, self, checkPolicyFile_, applicationDomain_, securityDomain_);
  self.deblockingFilter(deblockingFilter_);
}

}  // namespace qz::abc_apilib
