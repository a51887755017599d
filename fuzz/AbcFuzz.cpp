// ABC blocks: the loading rules and the whole block parse. The first byte
// picks the path: a block parsed through a record of its own (as a block
// compiled into the executable is), or content that is a 24-byte stub
// naming a registered record whose block is the rest of the input, or
// content bytes as they stand (which the loader refuses). The methods of a
// block that parses then go through the verifier, and a block its record
// took runs: its entry script, then each function of its global,
// interpreted, until a watchdog interrupts it as the script timeout would.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/VmCore.h"
#include "vm/interp/Verifier.h"
#include "vm/names/Multiname.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/runtime/Toplevel.h"

namespace {

/// The digest the fuzzed stubs name.
constexpr uint8_t kDigest[qz::kAotDigestLength] = {'f', 'u', 'z', 'z', 0, 1, 2, 3, 4, 5,
                                                   6,   7,   8,   9,   10, 11, 12, 13, 14, 15};

/// Interrupts the core's script while it lives: a timeout after a short
/// run, then terminations (which no catch takes) until the run ends.
class Watchdog {
 public:
  explicit Watchdog(qz::VmCore* core) : core_(core), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    core_->clearInterrupt();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> guard(lock_);
    int32_t reason = qz::VmCore::kInterruptScriptTimeout;
    auto wait = std::chrono::milliseconds(20);
    while (!wake_.wait_for(guard, wait, [this] { return done_; })) {
      core_->requestInterrupt(reason);
      reason = qz::VmCore::kInterruptTerminate;
      wait = std::chrono::milliseconds(5);
    }
  }
  qz::VmCore* core_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;  ///< guarded by lock_
  std::thread thread_;
};

/// Loads `block` through `record` into a domain of its own, as a block whose
/// methods have no compiled bodies, and runs it: the entry script, then every
/// method of the script's global, with no arguments. Script errors, timeouts
/// and terminations end a run quietly.
void runBlock(qz::fuzz::FuzzWorld& w, const std::vector<uint8_t>& block, qz::AotAbcInfo* record) {
  using namespace qz;
  ScriptObject* global = nullptr;  // on the stack, where the collector sees it
  std::vector<std::pair<String*, Namespace*>> methods;
  Watchdog watchdog(w.core());
  w.caught([&] {
    DomainEnvironment* builtinEnv = w.top()->builtinAbc()->domainEnvironment();
    DomainEnvironment* domainEnv =
        DomainEnvironment::create(w.core(), DomainManager::create(w.core(), w.core()->builtinDomain()), builtinEnv);
    NativeLinkage linkage(w.core(), nullptr, record, 64, 16);
    ScriptEnv* entry = w.core()->loadAbc(block.data(), static_cast<uint32_t>(block.size()), w.top(), domainEnv,
                                         nullptr, w.core()->embeddingApiVersion(), &linkage);
    global = entry ? entry->ensureGlobal() : nullptr;
  });
  TraitsBindings* bindings = global ? global->traits()->getBindings(w.top()) : nullptr;
  if (!bindings) return;
  bindings->forEachOwnBinding(
      [](void* ctx, String* name, Namespace* ns, Binding b) {
        if (bindingKind(b) == BindingKind::Method) {
          static_cast<std::vector<std::pair<String*, Namespace*>>*>(ctx)->emplace_back(name, ns);
        }
      },
      &methods);
  for (const auto& method : methods) {
    w.caught([&] {
      Multiname m(method.second, method.first);
      ScriptValue argv[1] = {objectToValue(global)};
      w.top()->callProperty(argv[0], &m, 0, argv, global->dispatchTable());
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (1u << 20)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  // The record keeps its own copy, as a record's static bytes would be. The
  // record itself lives as long as the process: a pool the collector frees
  // later takes itself off its record's list.
  std::vector<uint8_t> block(in.rest(), in.rest() + in.restSize());
  static AotAbcInfo record = [] {
    AotAbcInfo r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.digest, kDigest, sizeof kDigest);
    return r;
  }();
  static const bool registered = (registerAotStubRecord(&record), true);
  (void)registered;
  record.abcData = block.data();
  record.abcLength = block.size();
  AbcPool* pool = nullptr;  // on the stack, where the collector sees it
  w.caught([&] {
    // A domain of its own, so definitions of one input never meet the next's.
    DomainManager* domain = DomainManager::create(w.core(), w.core()->builtinDomain());
    switch (choice % 3) {
      case 0: {
        NativeLinkage linkage(w.core(), nullptr, &record, 64, 16);
        pool = parseAbcBlock(w.core(), block.data(), static_cast<uint32_t>(block.size()), nullptr, domain, &linkage, 0);
        break;
      }
      case 1: {
        // The stub: version 0, then the digest (its last byte from the
        // input, so unknown digests are tried too).
        uint8_t stub[kAotStubLength] = {};
        std::memcpy(stub + kAotStubDigestOffset, kDigest, sizeof kDigest);
        if (choice & 0x80) stub[kAotStubLength - 1] ^= choice;
        pool = parseAbcBlock(w.core(), stub, kAotStubLength, w.top(), domain, nullptr, 0);
        break;
      }
      default:
        pool = parseAbcBlock(w.core(), block.data(), static_cast<uint32_t>(block.size()), w.top(), domain, nullptr, 0);
        break;
    }
  });
  // The byte code of a parsed block goes through the verifier, method by
  // method, as a first call would send it.
  for (uint32_t i = 0; pool != nullptr && i < pool->methodCount(); ++i) {
    MethodInfo* method = pool->methodAt(i);
    if (method != nullptr && method->abcBody() != nullptr) w.caught([&] { verifyMethodBody(method, w.top(), nullptr); });
  }
  // A block the parser took through its record runs as the interpreter would run it.
  if (pool != nullptr && choice % 3 == 0) runBlock(w, block, &record);
  aotForgetCore(&record, w.core());
  return 0;
}
