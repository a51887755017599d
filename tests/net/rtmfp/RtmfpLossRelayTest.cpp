// Two endpoint processes open a session through loss_relay.py, which drops,
// repeats, delays and reorders their datagrams by a seeded schedule and owns
// their clock, and one sends the other a flow of messages: each arrives once,
// whole and in order; the sender's window and round-trip estimate keep their
// rules; one seed gives one record.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLossMessages = 150;
// The relay's base one-way delay and jitter (loss_relay.py).
constexpr uint32_t kLossBaseDelay = 15;
constexpr uint32_t kLossJitter = 40;

struct LossSample {
  char cause;  ///< 'd' a datagram received, 't' a turn of the clock
  uint32_t time;
  uint64_t cwnd;
  uint64_t ssthresh;
  uint32_t srtt;
  uint32_t variance;
  uint32_t effectiveRto;
  int inFlight;
};

struct LossDelivery {
  uint32_t index;
  uint64_t sequence;  ///< The message's first fragment.
  uint32_t fragments;
};

struct LossRun {
  std::string text;
  std::vector<uint32_t> delivered;
  std::vector<LossDelivery> deliveries;
  std::vector<uint32_t> abandoned;
  int damaged = 0;
  int dropped = 0;
  int duplicated = 0;
  int datagrams = 0;
  std::vector<LossSample> samples;
};

class RtmfpLossRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() / ("rtmfp-loss-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  /// `deadline`: the sender gives each message up this many ms after its
  /// first sending (0: never).
  /// `mode`: the receiver's receive mode (0 in order, 1 as complete).
  bool run(const char* profile, int seed, LossRun* out, const char* name = "record.txt", int deadline = 0,
           int mode = 0) {
    std::string record = (dir_ / name).string();
    std::string command = std::string("python3 ") + QZ_RTMFP_LOSS_RELAY + " --endpoint " + QZ_RTMFP_LOSS_ENDPOINT +
                          " --seed " + std::to_string(seed) + " --profile " + profile + " --count " +
                          std::to_string(kLossMessages) + " --record " + record;
    if (deadline) command += " --deadline " + std::to_string(deadline);
    if (mode) command += " --receive-mode " + std::to_string(mode);
    int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::ifstream in(record);
    std::stringstream all;
    all << in.rdbuf();
    out->text = all.str();
    std::istringstream lines(out->text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string who, what;
      fields >> who;
      if (who == "fate") {
        std::string direction;
        int number = 0, length = 0;
        uint32_t time = 0;
        fields >> direction >> number >> time >> length;
        std::string rest;
        std::getline(fields, rest);
        ++out->datagrams;
        if (rest == " drop") ++out->dropped;
        if (std::count(rest.begin(), rest.end(), ' ') == 2) ++out->duplicated;
        continue;
      }
      fields >> what;
      if (who == "B" && what == "deliver") {
        uint32_t time = 0, index = 0, length = 0, fragments = 0;
        unsigned long long sequence = 0;
        int intact = 0;
        fields >> time >> index >> length >> sequence >> fragments >> intact;
        out->delivered.push_back(index);
        out->deliveries.push_back({index, sequence, fragments});
        if (!intact) ++out->damaged;
      } else if (who == "A" && what == "abandoned") {
        uint32_t index = 0;
        fields >> index;
        out->abandoned.push_back(index);
      } else if (who == "A" && what == "sample") {
        LossSample s{};
        fields >> s.cause >> s.time >> s.cwnd >> s.ssthresh >> s.srtt >> s.variance >> s.effectiveRto >> s.inFlight;
        out->samples.push_back(s);
      }
    }
    return true;
  }

  std::filesystem::path dir_;
};

std::vector<uint32_t> lossInOrder() {
  std::vector<uint32_t> all(kLossMessages);
  for (uint32_t i = 0; i < kLossMessages; ++i) all[i] = i;
  return all;
}

/// The window and round-trip rules as the sender's samples show them.
void expectLossRules(const LossRun& run, bool lossless) {
  ASSERT_FALSE(run.samples.empty());
  const LossSample* before = nullptr;
  bool sampled = false;
  for (const LossSample& s : run.samples) {
    SCOPED_TRACE(s.time);
    // Never below 3072 but for the 1024 of a time-out with data in flight.
    EXPECT_TRUE(s.cwnd >= 3072 || s.cwnd == 1024) << s.cwnd;
    EXPECT_GE(s.ssthresh, 3072u);
    if (s.srtt != 200 || s.variance != 0) sampled = true;
    if (sampled) {
      // Two crossings of the relay's delay at least (ticks of 4 ms), at
      // most twice its longest plus the 200 ms an acknowledgement may wait.
      EXPECT_GE(s.srtt + 4, 2 * kLossBaseDelay);
      EXPECT_LE(s.srtt, 2 * (kLossBaseDelay + kLossJitter) + 200 + 4);
    }
    uint32_t rto = s.srtt + 4 * s.variance + 201;
    EXPECT_GE(s.effectiveRto, std::max(rto, 250u));
    EXPECT_LE(s.effectiveRto, std::max(rto, 10000u));
    // One sample a datagram received and a turn of the clock: each shows
    // what one acknowledgement or one time-out did.
    if (before) {
      // The clock's turns run the retransmission time-outs; datagrams bring
      // the acknowledgements.
      bool timeOut = s.cause == 't' && s.cwnd < before->cwnd;
      if (s.cwnd == 1024 && before->cwnd != 1024) {
        EXPECT_TRUE(timeOut);
      }
      if (timeOut) {
        // 1024 with data in flight, 3072 without; the threshold keeps the
        // larger of itself and 3/4 of the window; the time-out backs off.
        EXPECT_TRUE(s.cwnd == 1024 || (s.cwnd == 3072 && s.inFlight == 0)) << s.cwnd;
        EXPECT_EQ(s.ssthresh, std::max(before->cwnd * 3 / 4, before->ssthresh));
        uint32_t backedOff = static_cast<uint32_t>(before->effectiveRto * 1.414) + 1;
        EXPECT_EQ(s.effectiveRto, std::min(backedOff, std::max(rto, 10000u)));
      } else if (s.cwnd < before->cwnd) {
        // A loss: window and threshold set together.
        EXPECT_EQ(s.cwnd, s.ssthresh);
        EXPECT_FALSE(lossless);
      } else {
        // At most 1500 bytes more an acknowledgement, or up to the floor of
        // 3072 after the 1024 of a time-out.
        EXPECT_TRUE(s.cwnd - before->cwnd <= 1500 || s.cwnd == 3072) << before->cwnd << " -> " << s.cwnd;
      }
    }
    before = &s;
  }
  EXPECT_TRUE(sampled);
  if (lossless) {
    // Acknowledgements that keep coming hold the retransmission time-out
    // off: the window only grows (but for the 3072 of an idle time-out).
    EXPECT_EQ(run.samples.back().ssthresh, 0x3fffffffu);
    EXPECT_GT(run.samples.back().cwnd, 3072u);
    for (size_t i = 1; i < run.samples.size(); ++i) {
      const LossSample& s = run.samples[i];
      if (s.cwnd == 3072 && s.inFlight == 0) continue;
      EXPECT_GE(s.cwnd, run.samples[i - 1].cwnd) << s.time;
    }
  }
}

struct LossCase {
  const char* profile;
  int seed;
};

class RtmfpLossProfile : public RtmfpLossRelay, public ::testing::WithParamInterface<LossCase> {};

TEST_P(RtmfpLossProfile, EveryMessageArrivesOnceInOrder) {
  LossRun result;
  ASSERT_TRUE(run(GetParam().profile, GetParam().seed, &result));
  EXPECT_EQ(result.delivered, lossInOrder());
  EXPECT_EQ(result.damaged, 0);
  bool lossless = std::string(GetParam().profile) == "clean";
  if (lossless) {
    EXPECT_EQ(result.dropped, 0);
  } else {
    EXPECT_GT(result.dropped, 0);
    EXPECT_GT(result.duplicated, 0);
  }
  expectLossRules(result, lossless);
}

INSTANTIATE_TEST_SUITE_P(Schedules, RtmfpLossProfile,
                         ::testing::Values(LossCase{"clean", 1}, LossCase{"p5", 1}, LossCase{"p5", 2},
                                           LossCase{"p20", 3}, LossCase{"p20", 4}, LossCase{"burst", 5},
                                           LossCase{"burst", 6}),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                           return std::string(info.param.profile) + "_" + std::to_string(info.param.seed);
                         });

// Messages given up 300 or 1000 ms after their first sending: the receiver
// gets the others in order, once and whole; each one it never got is one the
// sender gave up.
struct LossDeadlineCase {
  const char* profile;
  int seed;
  int deadline;
};

class RtmfpLossDeadline : public RtmfpLossRelay, public ::testing::WithParamInterface<LossDeadlineCase> {};

TEST_P(RtmfpLossDeadline, WhatIsNotDeliveredWasGivenUp) {
  LossRun result;
  ASSERT_TRUE(run(GetParam().profile, GetParam().seed, &result, "record.txt", GetParam().deadline));
  EXPECT_EQ(result.damaged, 0);
  for (size_t i = 1; i < result.delivered.size(); ++i) EXPECT_LT(result.delivered[i - 1], result.delivered[i]);
  ASSERT_FALSE(result.delivered.empty());
  EXPECT_LT(result.delivered.back(), kLossMessages);
  EXPECT_FALSE(result.abandoned.empty());
  EXPECT_LT(result.delivered.size(), kLossMessages);
  for (uint32_t m = 0; m < kLossMessages; ++m) {
    bool delivered = std::binary_search(result.delivered.begin(), result.delivered.end(), m);
    bool givenUp = std::find(result.abandoned.begin(), result.abandoned.end(), m) != result.abandoned.end();
    EXPECT_TRUE(delivered || givenUp) << m;
  }
  expectLossRules(result, false);
}

INSTANTIATE_TEST_SUITE_P(Limits, RtmfpLossDeadline,
                         ::testing::Values(LossDeadlineCase{"p20", 1, 300}, LossDeadlineCase{"p20", 3, 1000},
                                           LossDeadlineCase{"burst", 3, 300}, LossDeadlineCase{"burst", 2, 1000}),
                         [](const ::testing::TestParamInfo<LossDeadlineCase>& info) {
                           return std::string(info.param.profile) + "_" + std::to_string(info.param.seed) + "_" +
                                  std::to_string(info.param.deadline);
                         });

// The same seed gives the same record, fates, deliveries and samples alike;
// another seed another one.
TEST_F(RtmfpLossRelay, OneSeedGivesOneRecord) {
  LossRun first, second, other;
  ASSERT_TRUE(run("p20", 11, &first, "first.txt"));
  ASSERT_TRUE(run("p20", 11, &second, "second.txt"));
  ASSERT_TRUE(run("p20", 12, &other, "other.txt"));
  EXPECT_EQ(first.text, second.text);
  EXPECT_NE(first.text, other.text);
  EXPECT_EQ(first.delivered, lossInOrder());
}

}  // namespace

namespace {

// Receive mode 1: each message is handed over as soon as its fragments are
// all in, so under loss a later message overtakes one still missing a
// fragment. Every message still arrives once and whole; in the order of
// their indices the messages' fragments follow one another without a gap;
// what overtook on a clean path is nothing; one seed gives one record.
struct LossModeCase {
  const char* profile;
  int seed;
};

class RtmfpLossAsComplete : public RtmfpLossRelay, public ::testing::WithParamInterface<LossModeCase> {};

TEST_P(RtmfpLossAsComplete, EveryMessageOnceAsSoonAsComplete) {
  LossRun result;
  ASSERT_TRUE(run(GetParam().profile, GetParam().seed, &result, "record.txt", 0, 1));
  EXPECT_EQ(result.damaged, 0);
  std::vector<LossDelivery> byIndex = result.deliveries;
  std::sort(byIndex.begin(), byIndex.end(),
            [](const LossDelivery& x, const LossDelivery& y) { return x.index < y.index; });
  ASSERT_EQ(byIndex.size(), kLossMessages);
  for (uint32_t i = 0; i < kLossMessages; ++i) {
    ASSERT_EQ(byIndex[i].index, i);
    EXPECT_GE(byIndex[i].fragments, 1u);
    if (i > 0) {
      EXPECT_EQ(byIndex[i].sequence, byIndex[i - 1].sequence + byIndex[i - 1].fragments) << i;
    }
  }
  const bool inOrder = result.delivered == lossInOrder();
  if (std::string(GetParam().profile) == "clean") {
    EXPECT_TRUE(inOrder);
  } else {
    EXPECT_GT(result.dropped, 0);
    EXPECT_FALSE(inOrder) << "no message overtook a lost one";
  }
  expectLossRules(result, std::string(GetParam().profile) == "clean");
}

INSTANTIATE_TEST_SUITE_P(Schedules, RtmfpLossAsComplete,
                         ::testing::Values(LossModeCase{"clean", 1}, LossModeCase{"p5", 2}, LossModeCase{"p20", 3},
                                           LossModeCase{"burst", 5}),
                         [](const ::testing::TestParamInfo<LossModeCase>& info) {
                           return std::string(info.param.profile) + "_" + std::to_string(info.param.seed);
                         });

TEST_F(RtmfpLossRelay, OneSeedGivesOneRecordAsComplete) {
  LossRun first, second;
  ASSERT_TRUE(run("p20", 11, &first, "first.txt", 0, 1));
  ASSERT_TRUE(run("p20", 11, &second, "second.txt", 0, 1));
  EXPECT_EQ(first.text, second.text);
  EXPECT_EQ(first.delivered.size(), kLossMessages);
}

}  // namespace
