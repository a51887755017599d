#pragma once
// An aggregate whose isolates run a C++ body instead of a player, and a
// small latch for ordering test threads without sleeping.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vm/isolate/Aggregate.h"

namespace qz::test {

class Latch {
 public:
  void open() {
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

class BodyIsolate;

class BodyAggregate final : public Aggregate {
 public:
  /// Runs on the isolate's thread in place of a player; the default body
  /// moves to "running" and returns, finishing the isolate.
  std::function<void(BodyIsolate*)> body;
  /// Called at the end of every transition (under the aggregate lock).
  std::function<void(Isolate*, IsolateState)> onState;

  std::vector<std::string> log() {
    std::lock_guard<std::mutex> g(logLock);
    return log_;
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> g(logLock);
    log_.push_back(line);
  }

 protected:
  Isolate* makeIsolate(int32_t id, int32_t parentId) override;

 private:
  std::mutex logLock;
  std::vector<std::string> log_;
};

class BodyIsolate final : public Isolate {
 public:
  BodyIsolate(int32_t id, int32_t parentId, BodyAggregate* a) : Isolate(id, parentId, a), owner_(a) {}
  void doRun() override {
    if (owner_->body) {
      owner_->body(this);
      return;
    }
    aggregate()->stateTransition(this, IsolateState::Running);
    aggregate()->isolateFinished(this);
  }
  void stateChanged(IsolateState s) override {
    owner_->note(std::to_string(id()) + " " + isolateStateName(s));
    if (owner_->onState) owner_->onState(this, s);
  }

 private:
  BodyAggregate* owner_;
};

inline Isolate* BodyAggregate::makeIsolate(int32_t id, int32_t parentId) {
  return new BodyIsolate(id, parentId, this);
}

/// An aggregate held for one test, shut down and waited for at the end.
struct AggregateHolder {
  Counted<BodyAggregate> aggregate{new BodyAggregate()};
  Counted<Isolate> primordial = aggregate->newIsolate(nullptr);
  AggregateHolder() { aggregate->stateTransition(primordial.get(), IsolateState::Running); }
  ~AggregateHolder() {
    aggregate->shutdown();
    aggregate->isolateFinished(primordial.get());
    aggregate->waitForIsolates();
  }
};

}  // namespace qz::test
