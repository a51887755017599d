// Channel and shared-property items: the bytes of a serialised item read
// back in the receiving isolate, then the value made into an item again and
// read once more (what a relayed message does). The first byte picks whether
// the relayed item is read twice (a shared property read by two workers).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/isolate/MessageItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (64u << 10)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const bool twice = (in.byte() & 1) != 0;
  std::vector<uint8_t> bytes(in.rest(), in.rest() + in.restSize());
  w.caught([&] {
    SerializedItem item(std::move(bytes));
    ScriptValue value = item.toValue(w.top());
    std::unique_ptr<MessageItem> relayed = makeBaseMessageItem(w.top(), value);
    if (!relayed) return;
    (void)relayed->toValue(w.top());
    if (twice) (void)relayed->toValue(w.top());
  });
  return 0;
}
