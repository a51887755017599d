// The host of a multicast stream that belongs to a real overlay: the session
// manager's clock and timers, the overlay manager's random source and group
// flows, the overlay's ring, directory, codec and delegate. Only the streams
// made on an overlay pull this file in.

#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/OverlayManager.h"

namespace qz::net::rtmfp {

namespace {

// Serves one stream by passing its calls on to the overlay. The delegate and codec are fetched
// anew for each call that needs them, so either may be null or change while the stream lives.
class OverlayMulticastHost final : public MulticastHost {
 public:
  explicit OverlayMulticastHost(GroupOverlay* overlay) : overlay_(overlay) {}

  uint32_t now() override { return overlay_->manager()->now(); }
  TimerScheduler* timers() override { return &overlay_->manager()->timers(); }
  uint64_t random() override { return overlay_->overlayManager()->random(); }
  void collectNeighbors(ObjectList* out) override { out->appendAll(&overlay_->ring()); }
  void streamClosed(MulticastStream* stream) override {
    // Removed from the overlay before the delegate hears of it, so the delegate already finds the
    // stream gone.
    overlay_->removeStream(stream, &stream->key());
    if (OverlayDelegate* d = overlay_->delegate()) d->onStreamClosed(stream, stream->context());
  }
  void* importDescriptor(const uint8_t* bytes, uint32_t length) override {
    DataBufferInterface* codec = overlay_->dataInterface();
    return codec ? codec->importBytes(bytes, length) : nullptr;
  }
  void releaseDescriptor(void* descriptor) override {
    DataBufferInterface* codec = overlay_->dataInterface();
    if (codec && descriptor) codec->releaseObject(descriptor);
  }

  void onStreamMessage(MulticastStream* stream, void* context, const uint8_t* bytes, uint32_t length,
                       uint64_t firstFragment, uint32_t fragmentCount) override {
    if (OverlayDelegate* d = overlay_->delegate()) {
      d->onStreamMessage(stream, context, bytes, length, firstFragment, fragmentCount);
    }
  }
  void onStreamStateChanged(MulticastStream* stream, void* context, int32_t value) override {
    if (OverlayDelegate* d = overlay_->delegate()) d->onStreamStateChanged(stream, context, value);
  }
  void onFragmentReceived(MulticastStream* stream, void* context, uint64_t number) override {
    if (OverlayDelegate* d = overlay_->delegate()) d->onFragmentReceived(stream, context, number);
  }
  void onFragmentMissing(MulticastStream* stream, void* context, uint64_t number) override {
    if (OverlayDelegate* d = overlay_->delegate()) d->onFragmentMissing(stream, context, number);
  }

  bool openControl(MulticastNeighbor* neighbor) override {
    if (neighbor->controlOut()) return true;
    auto* groupNeighbor = static_cast<GroupNeighbor*>(neighbor->groupNeighbor());
    // A flow already shared with this peer is needed to open another: our control flow first, else
    // the one the peer opened. With neither, opening fails and the neighbour's openControl returns
    // false.
    Flow* existing = groupNeighbor->controlFlow();
    if (!existing) existing = groupNeighbor->incomingControlFlow();
    if (!existing) return false;
    SendFlow* flow = openFlow(kGroupSignatureMulticastControl, existing, neighbor);
    if (!flow) return false;
    // The peer finds its neighbour through the control flow this answers.
    if (groupNeighbor->incomingControlFlow()) flow->setReturnAssociation(groupNeighbor->incomingControlFlow());
    // multicastDataFlowOpened and multicastFlowMessage recognise the flow by this kind, so it is
    // set before the neighbour gets the flow.
    flow->setKind(kGroupFlowMulticastControl);
    neighbor->setControlOut(flow);
    // setControlOut took its own reference; this gives up the one openFlow returned.
    flow->release();
    return true;
  }
  bool hasControlOut(const MulticastNeighbor* neighbor) override { return neighbor->controlOut() != nullptr; }
  bool hasControlIn(const MulticastNeighbor* neighbor) override { return neighbor->controlIn() != nullptr; }
  bool writeControl(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                    const int32_t* deadline) override {
    SendFlow* flow = neighbor->controlOut();
    return flow && flow->write(bytes, length, deadline);
  }
  bool writeData(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                 const int32_t* deadline) override {
    // The data flow is opened by the first write and reused afterwards. It answers the peer's
    // control flow, so without one nothing can be sent.
    if (!neighbor->dataOut()) {
      if (!neighbor->controlIn()) return false;
      SendFlow* flow = openFlow(kGroupSignatureMulticastData, neighbor->controlIn(), neighbor);
      if (!flow) return false;
      // The peer's multicast neighbour takes it as the answer to its control flow.
      flow->setReturnAssociation(neighbor->controlIn());
      flow->setKind(kGroupFlowMulticastData);
      neighbor->setDataOut(flow);
      flow->release();
    }
    return neighbor->dataOut()->write(bytes, length, deadline);
  }
  // 0 also stands for no control flow, so rttEstimate asks hasControlOut first, and sendFragment
  // is left with its bare 1000 ms base.
  uint32_t controlRtt(const MulticastNeighbor* neighbor) override {
    return neighbor->controlOut() ? neighbor->controlOut()->sessionSrtt() : 0;
  }
  uint32_t controlRto(const MulticastNeighbor* neighbor) override {
    return neighbor->controlOut() ? neighbor->controlOut()->sessionRto() : 0;
  }
  double flowRate(const MulticastNeighbor* neighbor, MulticastFlowRole role) override {
    // Stays null when the role's flow is not open, which reads as a rate of 0.
    const Flow* flow = nullptr;
    switch (role) {
      case MulticastFlowRole::kControlOut: flow = neighbor->controlOut(); break;
      case MulticastFlowRole::kControlIn: flow = neighbor->controlIn(); break;
      case MulticastFlowRole::kDataOut: flow = neighbor->dataOut(); break;
      case MulticastFlowRole::kDataIn: flow = neighbor->dataIn(); break;
    }
    return flow ? flow->rate() : 0.0;
  }
  void closeFlows(MulticastNeighbor* neighbor) override { neighbor->closeAllFlows(); }

 private:
  // Opens a flow wired to the neighbour and returns a reference the caller must release. The kind
  // and the return association are left to the caller, since they differ between control and data.
  SendFlow* openFlow(uint64_t signature, Flow* existing, MulticastNeighbor* neighbor) {
    OverlayManager* manager = overlay_->overlayManager();
    SendFlow* flow = manager->openGroupFlow(signature, existing, nullptr, 0, kGroupFlowCapacity,
                                            groupFlowPriority(signature), neighbor);
    if (!flow) return nullptr;
    flow->setEventSink(manager);
    flow->setUserContext(neighbor);
    flow->setRateWindow(neighbor->stream()->flowRateWindow());
    return flow;
  }

  GroupOverlay* overlay_;  ///< Not retained: the stream retains it.
};

}  // namespace

// Attaches an incoming data flow to the neighbour whose control flow it answers. The context is an
// untyped pointer, so the sink and kind are checked before the cast: together they mark a flow set
// up by openControl above, where the context is the neighbour or, after closeAllFlows, null.
void multicastDataFlowOpened(RecvFlow* flow, FlowEventSink* overlaySink) {
  SendFlow* associated = flow ? flow->associatedSendFlow() : nullptr;
  if (!associated || associated->eventSink() != overlaySink || associated->kind() != kGroupFlowMulticastControl) {
    return;
  }
  if (auto* neighbor = static_cast<MulticastNeighbor*>(associated->userContext())) neighbor->attachDataIn(flow);
}

// The result tells whether the flow is a multicast one, not whether the message was used. A flow
// whose neighbour has let go of it still gives true, and its message is dropped.
bool multicastFlowMessage(Flow* flow, void* userContext, const uint8_t* bytes, uint32_t length) {
  if (!flow || (flow->kind() != kGroupFlowMulticastControl && flow->kind() != kGroupFlowMulticastData)) return false;
  auto* neighbor = static_cast<MulticastNeighbor*>(userContext);
  if (!neighbor) return true;
  // The handler may close the neighbour and drop the last other reference.
  neighbor->retain();
  if (flow->kind() == kGroupFlowMulticastControl) neighbor->onControlMessage(bytes, length);
  else neighbor->onDataMessage(bytes, length);
  neighbor->release();
  return true;
}

// The end of any one flow closes the neighbour and with it the other flows. Flows that
// closeAllFlows shuts have a null context by then, so their end only returns true.
bool multicastFlowEnded(Flow* flow, void* userContext) {
  if (!flow || (flow->kind() != kGroupFlowMulticastControl && flow->kind() != kGroupFlowMulticastData)) return false;
  if (auto* neighbor = static_cast<MulticastNeighbor*>(userContext)) {
    neighbor->retain();
    neighbor->close();
    neighbor->release();
  }
  return true;
}

MulticastPublisher::MulticastPublisher(GroupOverlay* overlay)
    : MulticastStream(new OverlayMulticastHost(overlay), overlay, true) {
  // Called here and not in the base constructor, so any virtual call it makes reaches this class's
  // overrides.
  setUp();
}

MulticastSubscriber::MulticastSubscriber(GroupOverlay* overlay)
    : MulticastStream(new OverlayMulticastHost(overlay), overlay, true) {
  // As in MulticastPublisher, run once the base class is complete, with its host in place.
  setUp();
}

}  // namespace qz::net::rtmfp
