#include "vm/exec/ExecutionManager.h"

#include "vm/abc/NativeLinkage.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/exec/InvokeEntries.h"
#include "vm/interp/VerboseFilters.h"
#include "vm/interp/Verifier.h"
#include "vm/interp/VerifyAll.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

bool returnsFloatingPoint(MethodSignature* sig) {
  BuiltinType k = builtinTypeOf(sig->returnType());
  return k == BuiltinType::Number || k == BuiltinType::Float;
}

bool hasTypedParameter(MethodSignature* sig) {
  for (uint32_t i = 1; i <= sig->paramCount(); ++i) {
    if (sig->paramType(i)) return true;
  }
  return false;
}

void* entryWord(UnboxedEntry e) { return reinterpret_cast<void*>(e); }

}  // namespace

AotExecutionManager::AotExecutionManager(VmCore* core, const ExecConfig& config) : core_(core), config_(config) {}

AotExecutionManager::~AotExecutionManager() = default;

AotExecutionManager* AotExecutionManager::of(VmCore* core) {
  return core ? dynamic_cast<AotExecutionManager*>(core->executionManager()) : nullptr;
}

ExecutionManager* createDefaultExecutionManager(VmCore* core) {
  auto* manager = new AotExecutionManager(core);
  manager->setByteCodeVerifier(&verifyAndSelectInterpreter);
  installVerboseMethodFilters();
  return manager;
}

void AotExecutionManager::notifyAbcPrepared(Toplevel* toplevel, LoadedAbc* abc) { verifyAll(toplevel, abc); }

void AotExecutionManager::verifyAll(Toplevel* toplevel, LoadedAbc* abc) {
  if (config_.verifyAll) verifyAllMethods(this, toplevel, abc);
}

void AotExecutionManager::setupMethod(MethodInfo* method, const void* nativeRecord) {
  bindMethod(method, static_cast<const NativeMethodInfo*>(nativeRecord));
}

void AotExecutionManager::bindMethod(MethodInfo* m, const NativeMethodInfo* record) {
  // 1. A record supplies the unboxed thunk and, unless the loader already
  //    stored compiled code there (its record carries no function), the
  //    native form.
  if (record) {
    m->setExtraFlags(kMethodNativeBound);
    m->setNativeThunk(record->genericEntry);
    if (!m->hasExtraFlag(kMethodNativeFormPreset) && record->implementation.function) {
      m->setNativeForm(record->implementation);
      // Calls the record's function as its thunk does.
      m->setBoxedCall(record->boxedCall);
    }
  }
  // 2. Verify-only runs check natives too, as if they had a body.
  if (!record && config_.verifyOnly && m->isNative()) m->clearFlags(kMethodAbcNonNative);
  // 3. Byte code: the on-stack-replacement countdown shares the native
  //    form's adjustment word.
  if (!m->isNative()) {
    uint32_t countdown = (config_.jitMode == 0 && config_.osrEnabled) ? config_.osrThreshold : 0;
    if (core_->isVerbose(kVerboseExecPolicy, m)) {
      StringBuilder sb(core_);
      sb.write("execpolicy OSR=").writeUint32(countdown).write(" (").writeInt32(m->methodIndex()).write(") ");
      sb.write(m->cachedName()).write("\n");
      core_->console(sb.text());
    }
    NativeFormEntry form = m->nativeForm();
    form.adjustment = static_cast<intptr_t>(countdown);
    m->setNativeForm(form);
    if (countdown) m->setExtraFlags(kMethodOsrEnabled);
    else m->clearExtraFlags(kMethodOsrEnabled);
  }
  // 4. The verify entries, even before the signature is known: they resolve
  //    it themselves. Without them a call made before resolution would reach
  //    the native thunk with boxed arguments (MethodEnv::call's fallback).
  //    Verify-all mode keeps them too: a method it leaves unverified is
  //    verified when called, and raises its VerifyError then.
  m->setUnboxedEntry(entryWord(&verifyThenCallUnboxed));
  m->setBoxedEntry(&verifyThenCallBoxed);
}

void AotExecutionManager::onEnvironmentCreated(MethodEnv* env) { env->setEntry(entryWord(&environmentFirstCall)); }

void AotExecutionManager::onSignatureResolved(MethodInfo* m, MethodSignature* sig) {
  // Final entries stay: a later resolution must not send the method back
  // through verification.
  // The flag first: a byte-code method's signature is resolved again whenever the cache let it go, and the
  // entry test compares with every planned entry.
  if (m->hasFlag(kMethodVerified)) return;
  const bool direct = m->boxedCall() && m->boxedEntry() == m->boxedCall()->entry;
  if (direct || isBoxedNativeEntry(m->boxedEntry())) return;
  m->setBoxedEntry(&verifyThenCallBoxed);
  m->setUnboxedEntry(entryWord(returnsFloatingPoint(sig) ? &verifyThenCallUnboxedDouble : &verifyThenCallUnboxed));
}

void AotExecutionManager::onDispatchTableResolved(DispatchTable* table) { installInterfaceResolveStub(table); }

void AotExecutionManager::verifyMethod(MethodInfo* m, Toplevel* toplevel, LoadedAbc* abc) {
  // 1. The signature.
  if (!m->isResolved()) m->resolveSignature(toplevel);
  MethodSignature* sig = m->getSignature();
  // 2. Natives and compiled methods: nothing to verify.
  if (m->isNative()) {
    UnboxedEntry thunk = m->nativeThunk();
    // A native without an unboxed thunk has nothing to run.
    if (!thunk) throwError(core_, ErrorId::CorruptAbc);
    const bool framed = core_->debugger() != nullptr;
    if (framed) thunk = returnsFloatingPoint(sig) ? &callNativeInFrameDouble : &callNativeInFrame;
    m->setUnboxedEntry(entryWord(thunk));
    m->setBoxedEntry(finalBoxedEntryOf(m, sig, framed));
    return;
  }
  // 3. Byte code: verify, then interpret.
  MethodInvoker interpreterEntry = nullptr;
  if (verifier_) {
    try {
      interpreterEntry = verifier_(m, toplevel, abc, m->isInitializerOf(), hasTypedParameter(sig));
    } catch (...) {
      m->setFlags(kMethodVerifyFailed);
      throw;
    }
  }
  if (!interpreterEntry) {
    // No verifier and interpreter in this build: byte code cannot run.
    m->setFlags(kMethodVerifyFailed);
    throwError(core_, ErrorId::CorruptAbc);
  }
  if (core_->isVerbose(kVerboseExecPolicy, m)) {
    StringBuilder sb(core_);
    sb.write("execpolicy interp ").write(m->cachedName()).write("\n");
    core_->console(sb.text());
  }
  m->setUnboxedEntry(nullptr);
  m->setBoxedEntry(interpreterEntry);
  // An earlier failure is only a record once verification has succeeded.
  m->clearFlags(kMethodVerifyFailed);
  m->setFlags(kMethodVerified);
}

}  // namespace qz
