// ABC blocks: the loading rules and the whole block parse. The first byte
// picks the path: a block parsed through a record of its own (as a block
// compiled into the executable is), or content that is a 24-byte stub
// naming a registered record whose block is the rest of the input, or
// content bytes as they stand (byte code the interpreter runs). The methods
// of a block that parses then go through the verifier.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/VmCore.h"
#include "vm/interp/Verifier.h"
#include "vm/object/MethodInfo.h"

namespace {

/// The digest the fuzzed stubs name.
constexpr uint8_t kDigest[qz::kAotDigestLength] = {'f', 'u', 'z', 'z', 0, 1, 2, 3, 4, 5,
                                                   6,   7,   8,   9,   10, 11, 12, 13, 14, 15};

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
  aotForgetCore(&record, w.core());
  return 0;
}
