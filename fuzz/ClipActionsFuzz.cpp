// The clip actions of a placed legacy clip, as a PlaceObject carries them:
// the all-events flags (16-bit before SWF 6), then records of flags, size,
// a key-press record's key code and actions, to a 0 flags word. Every event
// bit is delivered (key press with the input's key code), the load and
// unload records are looked up by their actions' start, and a corrupt
// record stops its block's walk and reports the abort. The same bytes are
// also a domain text for the legacy security native's escape, whose output
// holds only letters, digits, "-", ".", "%XX", a kept scheme and a
// bracketed IPv6 literal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "player/legacy/LegacyClipActions.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacySecurity.h"
#include "tests/support/player/FakeClipHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > 8192) return -1;
  fuzz::FuzzInput in(data, size);
  // First byte: bit 0 a SWF 6 movie (32-bit flags); second: the key code.
  const int32_t version = (in.byte() & 1) ? 6 : 5;
  const uint8_t key = in.byte();
  const uint8_t* bytes = in.rest();
  const int32_t length = int32_t(in.restSize());
  {
    test::FakeClipHost host(version);
    legacy::LegacyRuntime rt;
    rt.setClipHost(&host);
    SwfContent* clip = host.add("c", host.root());
    legacy::ClipActionList list(rt, clip, version, nullptr);
    int aborts = 0;
    list.contentAborted = [&] { ++aborts; };
    if (list.attach(bytes, length, 0)) {
      for (int32_t bit = 0; bit < 22; ++bit) (void)list.queueActions(1u << bit, key, bit & 1);
      for (int32_t at = 0; at < length && at < 64; ++at) (void)list.isLoadOrUnloadAction(bytes + at, -1);
    }
    if (aborts > 22) std::abort();
    rt.flushActionQueues();
    rt.flushActionQueues();
    if (rt.queuedActions() != 0) std::abort();
    rt.setClipHost(nullptr);
  }
  const std::string text(reinterpret_cast<const char*>(bytes), size_t(length));
  const std::string escaped = legacy::legacyDomainEscape(text);
  for (char c : escaped) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '%' || c == ':' || c == '[' || c == ']';
    if (!plain) std::abort();
  }
  return 0;
}
