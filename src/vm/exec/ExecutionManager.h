#pragma once
// AotExecutionManager: the per-core object that binds each method to its
// executable form and installs its entry words.
//
// Entry states of a MethodInfo (unboxedEntry / boxedEntry):
//   constructed, signature unresolved  null / null
//   resolved, not yet called           verify entry / verifyThenCallBoxed
//   native or compiled, after 1st call nativeThunk (or the in-frame wrapper
//                                      while a debugger is attached) / boxedNativeEntryFor
//                                      (invokeBoxedNative or one planned for the signature)
//   byte code, after 1st call          null / the verifier's interpreter entry
//   verification failed                unchanged (each call verifies again)
//   verify-only, verified at load      null / a stub answering undefined
// Verify-all mode installs the same entries: what it verifies at load gets
// its final entries then, what it leaves keeps the verify entries.
// A MethodEnv starts with environmentFirstCall and holds its method's
// unboxedEntry after its first use. Compiled code calls nativeForm directly
// and never goes through these states.
//
// Every operation runs on the core's thread.

#include <cstdint>

#include "vm/core/ExecutionServices.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/object/MethodInfo.h"

namespace qz {

/// Method flag bits of the execution layer (in MethodInfo::flags()).
enum ExecMethodFlag : uint32_t {
  kMethodVerified = 0x2000000u,      ///< verified, interpreter entry installed
  kMethodVerifyFailed = 0x4000000u,  ///< a verification raised; a record of it only
};

/// The manager's configuration (the core's execution settings).
struct ExecConfig {
  int32_t jitMode = 0;
  uint32_t osrThreshold = 0;
  bool osrEnabled = true;
  bool verifyAll = false;
  bool verifyOnly = false;

  static ExecConfig defaults() { return ExecConfig{}; }
  /// jitMode from the "AS3JIT" setting: 0 gives 2, 2 gives 1, any other 0.
  static int32_t jitModeFromSetting(int32_t value) { return value == 0 ? 2 : (value == 2 ? 1 : 0); }
};

/// Verifies the byte code of `method` and answers the interpreter entry to
/// install as its boxed entry (the constructor and typed variants chosen by
/// the two flags). Raises the verifier's error on failure.
using ByteCodeVerifier = MethodInvoker (*)(MethodInfo* method, Toplevel* toplevel, LoadedAbc* abc,
                                           bool isConstructor, bool typed);

class AotExecutionManager : public ExecutionManager, public MethodSetupService {
 public:
  explicit AotExecutionManager(VmCore* core, const ExecConfig& config = ExecConfig::defaults());
  ~AotExecutionManager() override;

  VmCore* core() const { return core_; }
  const ExecConfig& config() const { return config_; }
  /// The byte-code verifier (null: none; byte-code methods then fail to
  /// verify with VerifyError 1107).
  void setByteCodeVerifier(ByteCodeVerifier verifier) { verifier_ = verifier; }
  /// Switches verify-all mode (and its verify-only variant) for blocks
  /// prepared from now on.
  void setVerifyModes(bool verifyAll, bool verifyOnly) {
    config_.verifyAll = verifyAll;
    config_.verifyOnly = verifyOnly;
  }

  // ---- ExecutionManager ----
  void notifyAbcPrepared(Toplevel* toplevel, LoadedAbc* abc) override;
  void bindMethod(MethodInfo* method, const NativeMethodInfo* record) override;
  void onEnvironmentCreated(MethodEnv* env) override;
  void onSignatureResolved(MethodInfo* method, MethodSignature* signature) override;
  void onDispatchTableResolved(DispatchTable* table) override;
  void verifyAll(Toplevel* toplevel, LoadedAbc* abc) override;
  ScriptValue invokeWithArray(MethodEnv* env, ScriptValue receiver, ScriptObject* array) override;
  ScriptValue invokeWithArgs(MethodEnv* env, ScriptValue receiver, int32_t argc, const ScriptValue* argv) override;

  /// Installs the final entries of `method` (first call). Natives and
  /// compiled methods: nothing to verify. Byte code: the verifier, else
  /// VerifyError 1107. A failure marks the method and leaves its entries.
  virtual void verifyMethod(MethodInfo* method, Toplevel* toplevel, LoadedAbc* abc);

  // ---- MethodSetupService ----
  void setupMethod(MethodInfo* method, const void* nativeRecord) override;
  void setupEnvironment(MethodEnv* env) override { onEnvironmentCreated(env); }
  void signatureResolved(MethodInfo* method, MethodSignature* signature) override {
    onSignatureResolved(method, signature);
  }

  /// The manager of `core` when it is an AotExecutionManager, else null.
  static AotExecutionManager* of(VmCore* core);

 private:
  void installVerifyEntries(MethodInfo* method, MethodSignature* signature);

  VmCore* core_;                  ///< owner; outlives the manager
  ExecConfig config_;
  ByteCodeVerifier verifier_ = nullptr;
};

/// The manager embeddings install from VmCore::createExecutionManager.
ExecutionManager* createDefaultExecutionManager(VmCore* core);

}  // namespace qz
