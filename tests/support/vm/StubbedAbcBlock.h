#pragma once
// An ABC block as a record a SWF's stub names, none of its methods
// compiled, so the player interprets them. The record is registered for
// the object's life.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/security/Crypto.h"
#include "vm/abc/AotAbcInfo.h"

namespace qz::test {

struct StubbedAbcBlock {
  StubbedAbcBlock(std::vector<uint8_t> block, uint32_t methodCount) : bytes(std::move(block)) {
    std::memset(&record, 0, sizeof record);
    platform::digest(platform::DigestKind::Sha1, bytes.data(), bytes.size(), record.digest);
    record.abcData = bytes.data();
    record.abcLength = bytes.size();
    record.compiledMethodCount = methodCount;
    registerAotStubRecord(&record);
  }
  ~StubbedAbcBlock() {
    unregisterAotStubRecord(&record);
    std::free(record.runtimeBegin);
  }
  StubbedAbcBlock(const StubbedAbcBlock&) = delete;
  StubbedAbcBlock& operator=(const StubbedAbcBlock&) = delete;
  // The DoABC body that names the record.
  std::vector<uint8_t> stub() const {
    std::vector<uint8_t> out(kAotStubLength, 0);
    std::memcpy(out.data() + kAotStubDigestOffset, record.digest, kAotDigestLength);
    return out;
  }
  std::vector<uint8_t> bytes;
  AotAbcInfo record;
};

}  // namespace qz::test
