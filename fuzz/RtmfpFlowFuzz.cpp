// A send flow and a receive flow on the tests' fake sessions, driven by a
// program of steps: hostile User Data chunks for the receiving session
// (after one genuine opener), hostile acknowledgements, exception reports and
// buffer probes for the sending session, writes, packets carried across,
// clock steps, time-outs, receive-mode changes and closes. After every step
// the receive flow's cumulative acknowledgement never falls and its received
// set lies above it, every acknowledgement it writes reads back with that
// cumulative acknowledgement, and the send flow's bytes in flight are what
// its fragments in flight carry. A step's byte: the low 7 bits modulo 10
// choose it, bit 7 picks its variant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "tests/net/rtmfp/FlowTestSupport.h"

using namespace qz::net::rtmfp;
using flowtest::Bytes;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

Bytes oneChunk(uint8_t type, const uint8_t* payload, size_t length) {
  Bytes chunk = {type, uint8_t(length >> 8), uint8_t(length)};
  chunk.insert(chunk.end(), payload, payload + length);
  return chunk;
}

void checkSender(SendFlow* flow, flowtest::FakeSession* session) {
  uint64_t inFlight = 0;
  int32_t fragments = 0;
  for (int32_t h = flow->queue().next(0); h > 0; h = flow->queue().next(h)) {
    auto* fragment = static_cast<SendMessage*>(flow->queue().itemAt(h));
    if (!fragment->isInFlight()) continue;
    inFlight += fragment->dataLength();
    ++fragments;
  }
  require(inFlight == flow->bytesInFlight());
  require(fragments == session->inFlightCount());
}

void checkReceiver(RecvFlow* flow, RecvFlow** lastFlow, uint64_t* lastCumulative, flowtest::FakeSession* session) {
  if (!flow) return;
  // A flow that completed and left may be followed by a new one of its ID.
  if (flow != *lastFlow) *lastCumulative = 0;
  *lastFlow = flow;
  require(flow->cumulativeAck() >= *lastCumulative);
  *lastCumulative = flow->cumulativeAck();
  require(flow->receivedSet().isEmpty() || flow->receivedSet().lowest() > flow->cumulativeAck() + 1);
  session->scheduleAck(flow);
  Bytes chunks = session->flushAcks();
  ChunkReader reader(chunks.data(), uint32_t(chunks.size()));
  uint32_t type = 0;
  uint32_t length = 0;
  while (const uint8_t* payload = reader.next(&type, &length)) {
    if (type != kChunkAckRanges) continue;
    AckChunk ack;
    require(parseAck(payload, length, &ack));
    if (ack.flowId != flow->flowId()) continue;
    require(ack.cumulativeAck == flow->cumulativeAck());
    AckRangeReader ranges(ack);
    AckRange range;
    while (ranges.next(&range)) require(flow->receivedSet().contains(range.start));
    require(!ranges.malformed());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput input(data, size);
  uint8_t config = input.byte();
  flowtest::FakeManager manager;
  auto* sender = new flowtest::FakeSession(&manager);
  auto* receiver = new flowtest::FakeSession(&manager);
  flowtest::RecordingSink senderSink;
  flowtest::RecordingSink receiverSink;
  manager.sinkForNewFlows = &receiverSink;
  receiverSink.mode = config % 3;
  receiverSink.capacity = config & 8 ? 2048 : 130048;
  auto* flow = new SendFlow(&manager, &senderSink, ByteSpan{}, 65536, 3);
  Bytes metadata = flowtest::streamSignature(receiverSink.mode, 1);
  flow->addOption(kOptionFlowMetadata, metadata.data(), uint32_t(metadata.size()));
  flow->bindSession(sender);
  const int32_t limits[2] = {30, 60};
  Bytes message(64, 0x5a);
  flow->write(message.data(), uint32_t(message.size()), nullptr);
  receiver->receive(sender->flushData());
  uint64_t flowId = uint64_t(flow->flowId());
  uint64_t lastCumulative = 0;
  RecvFlow* lastFlow = nullptr;

  for (int step = 0; step < 400 && input.restSize() > 0; ++step) {
    uint8_t op = input.byte();
    switch ((op & 0x7f) % 10) {
      case 0: {  // a User Data chunk of the fuzzer's
        size_t n = std::min<size_t>(input.byte(), input.restSize());
        receiver->receive(oneChunk(op & 0x80 ? kChunkNextUserData : kChunkUserData, input.rest(), n));
        input = qz::fuzz::FuzzInput(input.rest() + n, input.restSize() - n);
        break;
      }
      case 1: {  // an acknowledgement of the fuzzer's
        size_t n = std::min<size_t>(input.byte(), input.restSize());
        sender->receive(oneChunk(op & 0x80 ? kChunkAckBitmap : kChunkAckRanges, input.rest(), n));
        input = qz::fuzz::FuzzInput(input.rest() + n, input.restSize() - n);
        break;
      }
      case 2: {
        Bytes body(size_t(input.byte()) * 37, uint8_t(op));
        flow->write(body.data(), uint32_t(body.size()), config & 4 ? limits : nullptr);
        break;
      }
      case 3: {  // a genuine packet across, and its acknowledgement back
        receiver->receive(sender->flushData());
        if (op & 0x80) sender->receive(receiver->flushAcks());
        break;
      }
      case 4:
        manager.advance(uint32_t(input.byte()) * 8);
        manager.runWork();
        break;
      case 5:
        sender->timeOut();
        break;
      case 6:
        if (RecvFlow* recv = receiver->recvFlow(flowId)) recv->setReceiveMode(input.byte() % 3);
        manager.runWork();
        break;
      case 7:
        flow->close();
        break;
      case 8:
        if (RecvFlow* recv = receiver->recvFlow(flowId)) recv->close();
        break;
      case 9: {  // an exception report or a buffer probe of the fuzzer's
        size_t n = std::min<size_t>(input.byte(), input.restSize());
        if (op & 0x80)
          sender->receive(oneChunk(kChunkFlowException, input.rest(), n));
        else
          receiver->receive(oneChunk(kChunkBufferProbe, input.rest(), n));
        input = qz::fuzz::FuzzInput(input.rest() + n, input.restSize() - n);
        break;
      }
    }
    checkSender(flow, sender);
    checkReceiver(receiver->recvFlow(flowId), &lastFlow, &lastCumulative, receiver);
  }

  flow->release();
  sender->shutDown();
  receiver->shutDown();
  sender->release();
  receiver->release();
  return 0;
}
