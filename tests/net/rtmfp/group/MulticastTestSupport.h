#pragma once
// Multicast streams of several endpoints in one process, wired by a small
// fake of their flows: each endpoint's host queues what its neighbours write
// and the mesh hands it over in order on one virtual clock, which moves in
// steps of 10 ms and runs the timers that fall due. A data message can be
// dropped by a seeded draw; control messages always arrive (their flows are
// reliable in the real library). Endpoints learn of the stream from the
// first control message of a neighbour (its announcement), as the overlay
// does.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/MulticastStream.h"

namespace qz::net::rtmfp::mcasttest {

class ManualTimers : public TimerList {
 public:
  uint32_t now() override { return clock; }
  uint32_t clock = 100000;
};

/// Stands for "the group neighbour that is endpoint `to`" at endpoint `from`.
class PeerRef : public RefObject {
 public:
  PeerRef(int from, int to) : from(from), to(to) {}
  int from;
  int to;
};

struct Delivered {
  std::string bytes;
  uint64_t first;
  uint32_t count;
};

class Mesh;

class FakeHost : public MulticastHost {
 public:
  FakeHost(Mesh* mesh, int index) : mesh_(mesh), index_(index) {}

  uint32_t now() override;
  TimerScheduler* timers() override;
  uint64_t random() override;
  void collectNeighbors(ObjectList* out) override;
  void streamClosed(MulticastStream*) override { ++closedStreams; }
  void* importDescriptor(const uint8_t* bytes, uint32_t length) override {
    if (length == 3 && bytes[0] == 'b' && bytes[1] == 'a' && bytes[2] == 'd') return nullptr;
    ++descriptorsHeld;
    return new std::string(reinterpret_cast<const char*>(bytes), length);
  }
  void releaseDescriptor(void* descriptor) override {
    --descriptorsHeld;
    delete static_cast<std::string*>(descriptor);
  }
  void onStreamMessage(MulticastStream*, void*, const uint8_t* bytes, uint32_t length, uint64_t first,
                       uint32_t count) override {
    std::string copy = length ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    messages.push_back({std::move(copy), first, count});
  }
  void onStreamStateChanged(MulticastStream*, void*, int32_t value) override { states.push_back(value); }
  void onFragmentReceived(MulticastStream*, void*, uint64_t number) override { received.push_back(number); }
  void onFragmentMissing(MulticastStream*, void*, uint64_t number) override { missing.push_back(number); }

  bool openControl(MulticastNeighbor* neighbor) override {
    controlOut_.insert(peerOf(neighbor));
    return true;
  }
  bool hasControlOut(const MulticastNeighbor* neighbor) override { return controlOut_.count(peerOf(neighbor)); }
  bool hasControlIn(const MulticastNeighbor* neighbor) override { return controlIn_.count(peerOf(neighbor)); }
  bool writeControl(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                    const int32_t* deadline) override;
  bool writeData(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                 const int32_t* deadline) override;
  uint32_t controlRtt(const MulticastNeighbor*) override { return 20; }
  uint32_t controlRto(const MulticastNeighbor*) override { return 200; }
  double flowRate(const MulticastNeighbor*, MulticastFlowRole) override { return 0.0; }
  void closeFlows(MulticastNeighbor* neighbor) override;

  /// As if the peer's control flow (its announcement) had arrived.
  void markControlIn(int peer) { controlIn_.insert(peer); }

  static int peerOf(const MulticastNeighbor* neighbor) {
    return static_cast<const PeerRef*>(neighbor->groupNeighbor())->to;
  }

  std::vector<Delivered> messages;
  std::vector<int32_t> states;
  std::vector<uint64_t> received;
  std::vector<uint64_t> missing;
  int closedStreams = 0;
  int descriptorsHeld = 0;
  /// Control messages written, by first byte.
  std::map<uint8_t, int> controlWritten;
  int dataWritten = 0;

 private:
  friend class Mesh;
  Mesh* mesh_;
  int index_;
  std::set<int> controlOut_;
  std::set<int> controlIn_;
};

struct Endpoint {
  std::unique_ptr<FakeHost> host;
  MulticastStream* stream = nullptr;  ///< Our reference.
  std::vector<int> links;
  std::vector<PeerRef*> refs;  ///< One per endpoint; ours.
  int32_t mode = 0;
  bool subscribes = true;
};

class Mesh {
 public:
  /// `count` endpoints, endpoint 0 the publisher; `links` pairs of
  /// connected endpoints.
  Mesh(int count, const std::vector<std::pair<int, int>>& links, uint64_t seed) {
    random_.seed(seed % 2147483646 + 1);
    timers_ = new ManualTimers();
    for (int i = 0; i < count; ++i) {
      auto e = std::make_unique<Endpoint>();
      e->host = std::make_unique<FakeHost>(this, i);
      for (int j = 0; j < count; ++j) e->refs.push_back(new PeerRef(i, j));
      endpoints_.push_back(std::move(e));
    }
    for (auto [a, b] : links) {
      endpoints_[a]->links.push_back(b);
      endpoints_[b]->links.push_back(a);
    }
  }

  ~Mesh() {
    for (auto& e : endpoints_) {
      if (e->stream) {
        e->stream->close();
        e->stream->release();
      }
    }
    // Timers that outlive a stream's close hold nothing of it any more.
    timers_->release();
    for (auto& e : endpoints_) {
      for (PeerRef* ref : e->refs) ref->release();
    }
  }

  MulticastPublisher* publish(const char* key) {
    auto* p = new MulticastPublisher(endpoints_[0]->host.get());
    p->setKey(reinterpret_cast<const uint8_t*>(key), uint32_t(std::string(key).size()));
    endpoints_[0]->stream = p;
    return p;
  }

  Endpoint& endpoint(int i) { return *endpoints_[i]; }
  FakeHost& host(int i) { return *endpoints_[i]->host; }
  MulticastSubscriber* subscriber(int i) { return static_cast<MulticastSubscriber*>(endpoints_[i]->stream); }
  ManualTimers& timers() { return *timers_; }
  uint32_t now() const { return timers_->clock; }
  uint64_t random() { return random_.next(); }
  void setDataLoss(double ratio) { dataLoss_ = ratio; }
  void setLatency(uint32_t ms) { latency_ = ms; }

  /// Hands over everything due and runs due timers, then moves the clock.
  void step(uint32_t ms = 10) {
    for (int round = 0; round < 64 && deliverDue(); ++round) {
    }
    timers_->runDue();
    for (int round = 0; round < 64 && deliverDue(); ++round) {
    }
    timers_->clock += ms;
  }
  void run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) step(10);
  }

  uint64_t dataDropped = 0;

 private:
  friend class FakeHost;
  struct Packet {
    int from;
    int to;
    bool control;
    bool close;
    uint32_t due;
    std::string bytes;
  };

  void queue(int from, int to, bool control, bool close, const uint8_t* bytes, uint32_t length,
             uint32_t delay = 0) {
    std::string copy = length ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    packets_.push_back({from, to, control, close, timers_->clock + latency_ + delay, std::move(copy)});
  }

  bool deliverDue() {
    bool any = false;
    std::deque<Packet> later;
    while (!packets_.empty()) {
      Packet p = std::move(packets_.front());
      packets_.pop_front();
      if (timeIsBefore(timers_->clock, p.due)) {
        later.push_back(std::move(p));
        continue;
      }
      any = true;
      deliver(p);
    }
    for (auto& p : later) packets_.push_back(std::move(p));
    return any;
  }

  void deliver(const Packet& p) {
    Endpoint& to = *endpoints_[p.to];
    PeerRef* ref = to.refs[p.from];
    const auto* bytes = reinterpret_cast<const uint8_t*>(p.bytes.data());
    auto length = uint32_t(p.bytes.size());
    if (p.close) {
      to.host->controlIn_.erase(p.from);
      to.host->controlOut_.erase(p.from);
      if (to.stream) {
        if (MulticastNeighbor* n = to.stream->neighborFor(ref, false)) n->close();
      }
      return;
    }
    if (p.control) {
      if (!to.host->controlIn_.count(p.from)) {
        // The first message of a control flow: the stream's announcement.
        to.host->controlIn_.insert(p.from);
        if (!to.stream) {
          if (!to.subscribes) return;
          auto* s = new MulticastSubscriber(to.host.get());
          if (!s->readAnnouncement(bytes, length)) {
            s->close();
            s->release();
            return;
          }
          to.stream = s;
          s->start(nullptr, to.mode);
        }
        to.stream->neighborFor(ref, true);
        return;
      }
      if (!to.stream) return;
      if (MulticastNeighbor* n = to.stream->neighborFor(ref, false)) n->onControlMessage(bytes, length);
      return;
    }
    if (!to.stream) return;
    if (MulticastNeighbor* n = to.stream->neighborFor(ref, false)) n->onDataMessage(bytes, length);
  }

  ManualTimers* timers_;
  MinStdRandom random_;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;
  std::deque<Packet> packets_;
  double dataLoss_ = 0.0;
  uint32_t latency_ = 10;
};

inline uint32_t FakeHost::now() { return mesh_->now(); }
inline TimerScheduler* FakeHost::timers() { return &mesh_->timers(); }
inline uint64_t FakeHost::random() { return mesh_->random(); }

inline void FakeHost::collectNeighbors(ObjectList* out) {
  Endpoint& self = mesh_->endpoint(index_);
  for (int peer : self.links) out->append(self.refs[peer]);
}

inline bool FakeHost::writeControl(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                                   const int32_t*) {
  int peer = peerOf(neighbor);
  if (!controlOut_.count(peer)) return false;
  if (length) controlWritten[bytes[0]] += 1;
  mesh_->queue(index_, peer, true, false, bytes, length);
  return true;
}

inline bool FakeHost::writeData(MulticastNeighbor* neighbor, const uint8_t* bytes, uint32_t length,
                                const int32_t* deadline) {
  int peer = peerOf(neighbor);
  if (!controlIn_.count(peer)) return false;
  ++dataWritten;
  // A message with a lifetime is retransmitted by its flow until the
  // lifetime runs out (one try per RTO), each try lost by the seeded draw;
  // one without a lifetime always arrives.
  uint32_t delay = 0;
  if (deadline && mesh_->dataLoss_ > 0) {
    uint32_t tries = std::max<uint32_t>(1, uint32_t(deadline[0]) / controlRto(neighbor));
    uint32_t t = 0;
    for (; t < tries; ++t) {
      if (double(mesh_->random()) / double(MinStdRandom::maximum()) >= mesh_->dataLoss_) break;
      ++mesh_->dataDropped;
    }
    if (t == tries) return true;
    delay = t * controlRto(neighbor);
  }
  mesh_->queue(index_, peer, false, false, bytes, length, delay);
  return true;
}

inline void FakeHost::closeFlows(MulticastNeighbor* neighbor) {
  int peer = peerOf(neighbor);
  bool had = controlOut_.erase(peer) + controlIn_.erase(peer);
  if (had) mesh_->queue(index_, peer, false, true, nullptr, 0);
}

}  // namespace qz::net::rtmfp::mcasttest
