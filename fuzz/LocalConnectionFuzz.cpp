// What another process writes into a local connection block: (mode 0) a
// whole block image after its format words, the name list possibly without
// its terminator, run through every area operation; (mode 1) a message's
// AMF0 bytes through the receiver's header parse and the read of its
// arguments. Objects are plain maps here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/LegacyAmfMapHost.h"
#include "net/local/LocalConnectionArea.h"
#include "net/local/LocalConnectionNatives.h"
#include "net/local/SharedArea.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz {
namespace {

class FuzzArea final : public net::LocalConnectionArea {
 public:
  int32_t lock() override { return ++depth_; }
  void unlock() override { --depth_; }
  uint32_t lockTime() override { return now; }
  uint32_t now = 0;

 private:
  int32_t depth_ = 0;
};

void runArea(fuzz::FuzzInput& in, uint8_t choice) {
  // Exactly the block's size: the sanitizer sees any step past it.
  std::vector<uint8_t> block(net::kLocalBlockSize, 0);
  net::LocalConnectionArea::initialiseBlock(block.data());
  const size_t n = std::min(in.restSize(), size_t(net::kLocalBlockSize - 8));
  std::memcpy(block.data() + 8, in.rest(), n);
  if (choice & 2) std::memset(block.data() + net::kLocalNameListOffset + n % 1000, 'n', 1000);
  if (choice & 4) std::memset(block.data() + net::kLocalBlockSize - 64, 'z', 64);
  FuzzArea area;
  area.setBlock(block.data());
  area.now = uint32_t(choice) << 24;
  char target[1024];
  const bool hasTarget = area.readTargetName(target, sizeof target);
  for (int32_t kind = 0; kind <= 5; ++kind) {
    (void)area.listenerVersion("a", kind);
    if (hasTarget) (void)area.listenerVersion(target, kind);
  }
  (void)area.listNames(nullptr, nullptr);
  (void)area.listNames("a", "b");
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (area.readMessage(&bytes, &length)) {
    std::vector<uint8_t> copy(bytes, bytes + length);
    (void)copy;
  }
  (void)area.addName("_fuzz", choice % 6, choice % 6, '3');
  (void)area.removeName("a", net::LocalKind::kAny);
  if (hasTarget) (void)area.removeName(target, net::LocalKind::kAny);
  (void)area.expireMessage();
  const uint8_t message[] = {0x02, 0x00, 0x05, '_', 'f', 'u', 'z', 'z'};
  (void)area.writeMessage(message, sizeof message, choice & 15, 3, choice % 6);
  (void)area.removeName("_fuzz", net::LocalKind::kAny);
}

void runEnvelope(fuzz::FuzzInput& in) {
  fuzz::MapHost host(false);
  std::unique_ptr<LegacyAmfCodec> codec(
      LegacyAmfCodec::fromBuffer(in.rest(), static_cast<int32_t>(in.restSize()), &host, 0));
  net::LocalConnectionEnvelope envelope;
  if (!net::parseLocalConnectionEnvelope(*codec, &envelope)) return;
  (void)net::isReservedLocalConnectionMethod(envelope.methodName);
  while (codec->buffer().remaining() > 0) {
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    if (codec->buffer().underflow()) break;
  }
  codec->clearReferences();
}

}  // namespace
}  // namespace qz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (128u << 10)) return -1;
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  if (choice & 1) runEnvelope(in);
  else runArea(in, choice);
  return 0;
}
