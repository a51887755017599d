// Range sets and counted range sets: the runs of the format's examples, and
// the sets against std::set and a std::map of counts on seeded random
// operations, values kept in a small window so that runs touch, merge and
// split often, and at the top of the 64-bit range.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "net/rtmfp/base/RangeSet.h"

namespace qz::net::rtmfp {
namespace {

using Runs = std::vector<std::pair<uint64_t, uint64_t>>;
using CountedRuns = std::vector<std::tuple<uint64_t, uint64_t, int32_t>>;
// Checks sets of 64-bit values held as inclusive runs, and the variant that counts how often each
// value was added. Helpers flatten either kind into plain vectors, so a comparison covers the run
// boundaries as well as the membership. The fixed examples pin down merging, splitting and the
// limits. The random tests apply each operation to the set and to a simple model, and compare the
// two after every step. Half of the set's seeds, and the odd seeds of the counted one, work just
// below this largest value, where adding one would wrap to zero.
constexpr uint64_t kTop = UINT64_MAX;

// The callback captures nothing, so the result vector travels through the user pointer. It returns
// true each time to keep the walk going to the last run.
Runs runsOf(const RangeSet& set) {
  Runs runs;
  set.forEachRange(
      [](uint64_t low, uint64_t high, void* user) {
        static_cast<Runs*>(user)->emplace_back(low, high);
        return true;
      },
      &runs);
  return runs;
}

CountedRuns countedRunsOf(const ObjectList& list) {
  CountedRuns runs;
  // Handles are positive: next(0) gives the first one, and a result of zero or less ends the walk.
  // The cast below requires a list that holds CountedRange items.
  for (int32_t h = list.next(0); h > 0; h = list.next(h)) {
    auto* r = static_cast<CountedRange*>(list.itemAt(h));
    runs.emplace_back(r->low(), r->high(), r->count());
  }
  return runs;
}

/// The runs a std::set of values makes.
Runs runsOfModel(const std::set<uint64_t>& values) {
  Runs runs;
  for (uint64_t v : values) {
    // Values arrive in ascending order, so each either extends the last run or starts a new one:
    // 5, 6, 9 gives {5, 6} and {9, 9}. The + 1 cannot wrap into a false match, because no value
    // follows kTop.
    if (!runs.empty() && runs.back().second + 1 == v) {
      runs.back().second = v;
    } else {
      runs.emplace_back(v, v);
    }
  }
  return runs;
}

TEST(RangeSetTest, ExamplesOfTheFormat) {
  RangeSet set;
  set.addValue(5);
  set.addValue(7);
  // Adding 6 closes the gap between 5 and 7, so three runs become one.
  set.addValue(6);
  EXPECT_EQ(runsOf(set), (Runs{{5, 7}}));
  set.addValue(9);
  EXPECT_EQ(runsOf(set), (Runs{{5, 7}, {9, 9}}));
  set.removeValue(6);
  EXPECT_EQ(runsOf(set), (Runs{{5, 5}, {7, 7}, {9, 9}}));
  EXPECT_TRUE(set.contains(7));
  EXPECT_FALSE(set.contains(6));
  EXPECT_EQ(set.lowest(), 5u);
  EXPECT_EQ(set.highest(), 9u);
  EXPECT_EQ(set.valueCount(), 3u);
  set.add(10, 4);  // inverted: nothing
  set.remove(9, 1);
  EXPECT_EQ(set.rangeCount(), 3);
  set.add(0, 100);
  EXPECT_EQ(runsOf(set), (Runs{{0, 100}}));

  RangeSet all;
  all.add(0, kTop);
  // The full range has 2^64 values, one more than the type can hold, so the count saturates. With
  // 0 removed the count is exactly 2^64 - 1, which is why both checks expect the same number.
  EXPECT_EQ(all.valueCount(), kTop);
  all.removeValue(0);
  EXPECT_EQ(runsOf(all), (Runs{{1, kTop}}));
  EXPECT_EQ(all.valueCount(), kTop);
  all.add(0, 0);
  EXPECT_EQ(runsOf(all), (Runs{{0, kTop}}));

  RangeSet a;
  a.add(1, 10);
  RangeSet b;
  b.add(5, 20);
  a.intersect(&b);
  EXPECT_EQ(runsOf(a), (Runs{{5, 10}}));
  // A set may be its own argument: intersecting leaves it as it was, and subtracting empties it.
  a.intersect(&a);
  EXPECT_EQ(runsOf(a), (Runs{{5, 10}}));
  a.subtract(&a);
  EXPECT_TRUE(a.isEmpty());
  // An empty set also reports 0 as its lowest value, so isEmpty is needed to tell it from a set
  // that contains 0.
  EXPECT_EQ(a.lowest(), 0u);
  EXPECT_EQ(a.firstRange(), nullptr);
  a.addComplement(&b);
  EXPECT_EQ(runsOf(a), (Runs{{0, 4}, {21, kTop}}));

  int calls = 0;
  RangeSet top;
  // The run ends at the largest value, where a loop testing v <= high would never finish.
  top.add(kTop - 1, kTop);
  top.forEachValue(
      [](uint64_t, void* user) {
        ++*static_cast<int*>(user);
        return true;
      },
      &calls);
  EXPECT_EQ(calls, 2);
  // The walk stops at once on false.
  calls = 0;
  top.forEachValue(
      [](uint64_t, void* user) {
        ++*static_cast<int*>(user);
        return false;
      },
      &calls);
  EXPECT_EQ(calls, 1);
  // The walk passes on the callback's refusal as its own result. On an empty set the callback is
  // not called, so the result is true.
  EXPECT_FALSE(top.forEachRange([](uint64_t, uint64_t, void*) { return false; }, nullptr));
  RangeSet empty;
  EXPECT_TRUE(empty.forEachRange([](uint64_t, uint64_t, void*) { return false; }, nullptr));
}

// The parameter is the random seed, and its parity also picks the window.
class RangeSetModelTest : public testing::TestWithParam<uint64_t> {};

TEST_P(RangeSetModelTest, AgreesWithStdSetOnRandomOperations) {
  // The window is 0 .. 199 above a base: 0 (the bottom) or 2^64 - 200 (the top).
  uint64_t base = GetParam() % 2 ? kTop - 199 : 0;
  std::mt19937_64 rng(GetParam());
  RangeSet set;
  RangeSet other;
  std::set<uint64_t> model;
  std::set<uint64_t> otherModel;
  // One span in four may be up to 60 values wide, the others at most 4, which mixes large merges
  // with small splits. The upper end is clamped to offset 199: a start of 198 with width 3 ends at
  // 199, so nothing passes kTop.
  auto span = [&](uint64_t& low, uint64_t& high) {
    uint64_t a = rng() % 200;
    uint64_t width = rng() % 4 == 0 ? rng() % 60 : rng() % 4;
    low = base + a;
    high = base + (a + width > 199 ? 199 : a + width);
  };
  for (int step = 0; step < 3000; ++step) {
    uint64_t low;
    uint64_t high;
    span(low, high);
    // Adding gets three of eight cases and removing two, and one each goes to filling the other
    // set, combining both sets, and a membership query.
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2:
        set.add(low, high);
        // The loop leaves after handling high instead of testing v <= high, which stays true for
        // every v when high is kTop.
        for (uint64_t v = low;; ++v) {
          model.insert(v);
          if (v == high) break;
        }
        break;
      case 3:
      case 4:
        set.remove(low, high);
        for (uint64_t v = low;; ++v) {
          model.erase(v);
          if (v == high) break;
        }
        break;
      case 5:
        other.add(low, high);
        for (uint64_t v = low;; ++v) {
          otherModel.insert(v);
          if (v == high) break;
        }
        break;
      case 6: {
        switch (rng() % 3) {
          case 0:
            set.unite(&other);
            model.insert(otherModel.begin(), otherModel.end());
            break;
          case 1:
            set.subtract(&other);
            for (uint64_t v : otherModel) model.erase(v);
            break;
          default: {
            set.intersect(&other);
            std::set<uint64_t> kept;
            for (uint64_t v : model) {
              if (otherModel.count(v)) kept.insert(v);
            }
            model = kept;
            break;
          }
        }
        // Emptying the second set after each combination makes the next one start from fresh runs
        // instead of an ever fuller window.
        other.clear();
        otherModel.clear();
        break;
      }
      default: {
        uint64_t v = base + rng() % 200;
        ASSERT_EQ(set.contains(v), model.count(v) == 1) << v;
        break;
      }
    }
    // Comparing runs and not just values also catches neighbouring runs that were left unmerged.
    ASSERT_EQ(runsOf(set), runsOfModel(model)) << "step " << step;
    ASSERT_EQ(set.valueCount(), model.size());
    if (!model.empty()) {
      ASSERT_EQ(set.lowest(), *model.begin());
      ASSERT_EQ(set.highest(), *model.rbegin());
    }
  }
  // The complement within the window: outside it everything is added.
  RangeSet complement;
  complement.addComplement(&set);
  for (uint64_t v = base; v < base + 200; ++v) ASSERT_EQ(complement.contains(v), model.count(v) == 0) << v;
  // 2^64 - size values; every value at once saturates to 2^64 - 1.
  EXPECT_EQ(complement.valueCount(), model.empty() ? kTop : kTop - model.size() + 1);
  std::vector<uint64_t> values;
  set.forEachValue(
      [](uint64_t v, void* user) {
        static_cast<std::vector<uint64_t>*>(user)->push_back(v);
        return true;
      },
      &values);
  EXPECT_EQ(values, std::vector<uint64_t>(model.begin(), model.end()));
}

// Three seeds are even and three odd, so both ends of the 64-bit range are covered.
INSTANTIATE_TEST_SUITE_P(Seeds, RangeSetModelTest, testing::Values(2, 3, 10, 11, 4711, 4712));

TEST(CountedRangeSetTest, ExamplesOfTheFormat) {
  CountedRangeSet counted;
  counted.add(1, 10);
  counted.add(5, 15);
  // The two ranges overlap in 5 to 10, so that part becomes a run of its own with count 2.
  EXPECT_EQ(countedRunsOf(counted.ranges()), (CountedRuns{{1, 4, 1}, {5, 10, 2}, {11, 15, 1}}));
  RangeSet query;
  query.add(0, 20);
  ObjectList out(retainRef, releaseRef);
  // The lookup answers for the whole query: stretches that were never added come back as runs with
  // count 0.
  counted.lookup(&query, &out);
  EXPECT_EQ(countedRunsOf(out), (CountedRuns{{0, 0, 0}, {1, 4, 1}, {5, 10, 2}, {11, 15, 1}, {16, 20, 0}}));
  // Runs at the very top do not wrap.
  CountedRangeSet top;
  top.add(kTop - 2, kTop);
  // Adding the top value a second time splits it off the run, with no value above it to begin a
  // following run.
  top.add(kTop, kTop);
  EXPECT_EQ(countedRunsOf(top.ranges()), (CountedRuns{{kTop - 2, kTop - 1, 1}, {kTop, kTop, 2}}));
  RangeSet topQuery;
  topQuery.add(kTop - 4, kTop);
  ObjectList topOut(retainRef, releaseRef);
  top.lookup(&topQuery, &topOut);
  EXPECT_EQ(countedRunsOf(topOut), (CountedRuns{{kTop - 4, kTop - 3, 0}, {kTop - 2, kTop - 1, 1}, {kTop, kTop, 2}}));
  RangeSet addAllSource;
  addAllSource.add(3, 4);
  addAllSource.add(8, 8);
  CountedRangeSet fromSet;
  fromSet.addAll(&addAllSource);
  // Adding the same set again raises the counts and leaves the run boundaries alone.
  fromSet.addAll(&addAllSource);
  EXPECT_EQ(countedRunsOf(fromSet.ranges()), (CountedRuns{{3, 4, 2}, {8, 8, 2}}));
  ObjectList none(retainRef, releaseRef);
  CountedRangeSet empty;
  empty.lookup(&addAllSource, &none);
  EXPECT_EQ(countedRunsOf(none), (CountedRuns{{3, 4, 0}, {8, 8, 0}}));
}

TEST(CountedRangeSetTest, AgreesWithAMapOfCountsOnRandomOperations) {
  for (uint64_t seed : {1u, 2u, 3u, 77u}) {
    // Offsets go up to 149, so the window of an odd seed ends exactly at kTop.
    uint64_t base = seed % 2 ? kTop - 149 : 0;
    std::mt19937_64 rng(seed);
    CountedRangeSet counted;
    std::map<uint64_t, int32_t> model;
    for (int step = 0; step < 400; ++step) {
      uint64_t a = rng() % 150;
      uint64_t b = a + rng() % 30;
      if (b > 149) b = 149;
      counted.add(base + a, base + b);
      for (uint64_t v = a; v <= b; ++v) ++model[base + v];
      // The runs cover exactly the counted values, ascending, never overlapping.
      CountedRuns runs = countedRunsOf(counted.ranges());
      uint64_t covered = 0;
      for (size_t i = 0; i < runs.size(); ++i) {
        auto [low, high, count] = runs[i];
        ASSERT_LE(low, high);
        if (i) {
          // Each run must start after the previous one ends, so a value cannot be counted in two
          // runs.
          ASSERT_GT(low, std::get<1>(runs[i - 1]));
        }
        for (uint64_t v = low;; ++v) {
          // Indexing creates a zero entry for a value the model lacks, which is why the tally
          // below counts just the entries above zero.
          ASSERT_EQ(model[v], count) << v;
          ++covered;
          if (v == high) break;
        }
      }
      size_t nonZero = 0;
      for (auto& [v, c] : model) nonZero += c > 0;
      // Equal totals rule out both a counted value that no run covers and a run with count 0.
      ASSERT_EQ(covered, nonZero);
    }
    // Lookups cover each query exactly with the model's counts.
    for (int q = 0; q < 50; ++q) {
      RangeSet query;
      for (int k = 0; k < 4; ++k) {
        uint64_t a = rng() % 160;
        // Starts reach 159 and are clamped to 149, so the last value of the window is queried
        // often. Both ends are clamped alike, so the range is never inverted: a start of 155 gives
        // 149 to 149.
        query.add(base + (a > 149 ? 149 : a), base + std::min<uint64_t>(149, a + rng() % 20));
      }
      ObjectList out(retainRef, releaseRef);
      counted.lookup(&query, &out);
      CountedRuns pieces = countedRunsOf(out);
      std::vector<uint64_t> queried;
      query.forEachValue(
          [](uint64_t v, void* user) {
            static_cast<std::vector<uint64_t>*>(user)->push_back(v);
            return true;
          },
          &queried);
      std::vector<uint64_t> answered;
      for (auto [low, high, count] : pieces) {
        for (uint64_t v = low;; ++v) {
          answered.push_back(v);
          auto it = model.find(v);
          // The lookup uses find, so asking for an absent value does not add it to the model.
          ASSERT_EQ(count, it == model.end() ? 0 : it->second) << v;
          if (v == high) break;
        }
      }
      // Equality in order shows that the pieces leave no gap, repeat nothing and stay within the
      // query.
      ASSERT_EQ(answered, queried);
    }
  }
}

}  // namespace
}  // namespace qz::net::rtmfp
