// Jobs that order a test against a background worker: one holds the worker's thread until the test lets it go,
// one tells when its completion is delivered (every earlier completion of its worker was delivered before it).
#pragma once

#include "memory/base/BackgroundWorker.h"
#include "memory/heap/PlatformEvent.h"

namespace qz::test {

class GateJob final : public BackgroundJob {
 public:
  GateJob(PlatformEvent& started, PlatformEvent& release) : started_(started), release_(release) {}
  void run(BackgroundWorkContext&) override {
    started_.signal();
    (void)release_.wait(20000);
  }
  void complete(BackgroundWorkerHost&) override {}
  void cancel() override {}

 private:
  PlatformEvent& started_;
  PlatformEvent& release_;
};

class MarkJob final : public BackgroundJob {
 public:
  explicit MarkJob(bool& completed) : completed_(completed) {}
  void run(BackgroundWorkContext&) override {}
  void complete(BackgroundWorkerHost&) override { completed_ = true; }
  void cancel() override {}

 private:
  bool& completed_;
};

}  // namespace qz::test
