// Multicast stream messages from group neighbours: the data message, the
// availability message, the stream announcement, each read alone and what
// reads written again; then a subscriber with two neighbours fed any run of
// control and data messages on a moving clock, its timers run, and closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/MulticastMessages.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/MulticastStream.h"

#include "MulticastFuzzHost.h"

namespace {

namespace r = qz::net::rtmfp;
using qz::fuzz::FuzzHost;
using qz::fuzz::FuzzTimers;

class FuzzPeer : public r::RefObject {};

void readAlone(const uint8_t* data, size_t size) {
  auto n = uint32_t(size);
  r::DataMessageView view;
  if (r::readDataMessage(data, n, &view)) {
    r::ByteBuffer again;
    if (!r::appendDataMessage(view.flags, view.number, view.extra, view.contents, view.length, &again)) std::abort();
    r::DataMessageView back;
    if (!r::readDataMessage(again.data(), again.length(), &back) || back.number != view.number ||
        back.extra != view.extra || back.length != view.length) {
      std::abort();
    }
  }
  r::RangeSet set;
  if (r::readAvailability(data, n, &set)) {
    // What reads describes at most 8193 numbers and is written back whole.
    r::ByteBuffer again;
    if (!r::appendAvailability(set, 0, &again)) std::abort();
    r::RangeSet back;
    if (!r::readAvailability(again.data() + 1, again.length() - 1, &back)) std::abort();
    if (set.highest() && !back.contains(set.highest())) std::abort();
  }
  r::AnnouncementFields fields;
  if (r::readAnnouncement(data, n, &fields)) {
    if (fields.hasWindow && fields.window < r::kMinimumWindowMs) std::abort();
    if (fields.hasInactivity && fields.inactivity > r::kMaximumAnnouncedInactivityMs) std::abort();
  }
}

}  // namespace

// Records after the first byte: a kind byte (bit 0 data or control, bit 1
// second neighbour, bits 2-7 clock steps of 50 ms), a length byte, the
// message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return -1;
  readAlone(data, size);
  if (size < 1) return 0;
  auto* timers = new FuzzTimers();
  FuzzHost host(timers);
  auto* stream = new r::MulticastSubscriber(&host);
  uint8_t announcement[] = {r::kAnnouncementMarker, 2, r::kAnnounceKey, 7};
  stream->readAnnouncement(announcement, sizeof announcement);
  stream->start(nullptr, data[0] & 1);
  auto* peers = new FuzzPeer[2];
  stream->neighborFor(&peers[0], true);
  stream->neighborFor(&peers[1], true);
  size_t at = 1;
  while (at + 2 <= size && !stream->isClosed()) {
    uint8_t kind = data[at];
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    // Looked up each time: a closed neighbour is gone.
    r::MulticastNeighbor* n = stream->neighborFor(&peers[(kind >> 1) & 1], false);
    if (n) {
      if (kind & 1) n->onDataMessage(data + at, uint32_t(length));
      else n->onControlMessage(data + at, uint32_t(length));
    }
    at += length;
    timers->clock += uint32_t(kind >> 2) * 50;
    timers->runDue();
  }
  stream->close();
  stream->release();
  timers->release();
  // The neighbours held the peers; they are gone with the stream.
  delete[] peers;
  return 0;
}
