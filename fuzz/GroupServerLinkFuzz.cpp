// What a server sends on its data flow for a multicast stream, after the
// announcement: a VLU type, then a fragment (0x20), an available number
// (0x22) or a report request (0x25). A link on a subscriber is fed any run
// of such messages on a moving clock; its report must read back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/MulticastMessages.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/MulticastServerLink.h"
#include "net/rtmfp/group/MulticastStream.h"

#include "MulticastFuzzHost.h"

namespace {

namespace r = qz::net::rtmfp;
using qz::fuzz::FuzzHost;
using qz::fuzz::FuzzTimers;

void checkReport(const r::MulticastServerLink& link) {
  r::ByteBuffer report;
  if (!link.buildReport(&report) || report.length() < 1 || report.data()[0] != r::kServerLinkReport) std::abort();
  const uint8_t* at = report.data() + 1;
  const uint8_t* end = report.data() + report.length();
  int options = 0;
  while (at < end) {
    uint32_t length = 0;
    const size_t n = r::readVluLength(at, &length, end);
    if (n == 0 || length == 0) std::abort();
    at += n + length;
    ++options;
  }
  if (options < 13) std::abort();
}

}  // namespace

// After the first byte (bit 0: the subscriber's delivery mode): records of
// a length byte, a clock step byte (50 ms units) and the message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return -1;
  auto* timers = new FuzzTimers();
  FuzzHost host(timers);
  auto* stream = new r::MulticastSubscriber(&host);
  uint8_t announcement[] = {r::kAnnouncementMarker, 2, r::kAnnounceKey, 9};
  stream->readAnnouncement(announcement, sizeof announcement);
  stream->start(nullptr, data[0] & 1);
  auto* link = new r::MulticastServerLink(nullptr, stream, nullptr);
  size_t at = 1;
  while (at + 2 <= size) {
    size_t length = data[at];
    const uint32_t step = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    link->onDataMessage(data + at, uint32_t(length));
    if (link->receivedBytes > size) std::abort();
    at += length;
    timers->clock += step * 50;
    timers->runDue();
  }
  checkReport(*link);
  link->close();
  link->release();
  stream->close();
  stream->release();
  timers->release();
  return 0;
}
