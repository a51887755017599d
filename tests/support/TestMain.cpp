// Entry point of the test programs. One program holds the tests of a whole
// folder; --qz_file=NameTest.cpp runs only the tests written in that file, so
// each file still runs in a process of its own (fresh globals, one timeout each).
//
// --qz_gc_stepping=MODE (or the environment variable QZ_GC_STEPPING=MODE, for
// a whole ctest run) makes every collector the tests make work at every one
// of its allocations, so that a pointer the collector cannot see or a store
// without its barrier fails at once instead of once in a while:
//   step     a step of the collector's cycle (a marking slice, a try to
//            finish with a scan of the whole stack, a sweep step);
//   collect  a full collection;
//   finish   a try to finish marking each time, falling short a few times.
// collect:N collects only at the first allocation past N bytes allocated
// since the last collection (and past an eighth of a heap of more than
// 32 MB), which CI runs over whole programs; MODE:workers, or
// collect:N:workers, steps only the collectors made on other threads than
// the main one (the workers'). At every allocation it is slow: for hunts,
// not for CI.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "memory/gc/internal/GCTestHooks.h"

// Present only in programs that link the collector.
namespace qz {
[[gnu::weak]] void gcSetNewCollectorWorkForTesting(GCAllocationWork work, size_t sliceItemLimit,
                                                   GCSteppingThreads threads, uint64_t intervalBytes);
}  // namespace qz

namespace {

// Sets the collectors' stepping from MODE[:N][:workers]; false for an
// unknown mode, or an interval that is no positive number or is not
// collect's.
bool setGcStepping(std::string_view value) {
  using qz::GCAllocationWork;
  qz::GCSteppingThreads threads = qz::GCSteppingThreads::All;
  constexpr std::string_view workers = ":workers";
  if (value.size() > workers.size() && value.substr(value.size() - workers.size()) == workers) {
    threads = qz::GCSteppingThreads::OtherThanCaller;
    value.remove_suffix(workers.size());
  }
  uint64_t intervalBytes = 0;
  if (size_t colon = value.find(':'); colon != std::string_view::npos) {
    std::string_view digits = value.substr(colon + 1);
    for (char c : digits) {
      if (c < '0' || c > '9' || intervalBytes > 0x3FFFFFFFu / 10) return false;
      intervalBytes = intervalBytes * 10 + uint64_t(c - '0');
    }
    value = value.substr(0, colon);
    if (value != "collect" || intervalBytes == 0 || intervalBytes > 0x3FFFFFFFu) return false;
  }
  GCAllocationWork work;
  size_t sliceItemLimit = 0;
  if (value == "step") {
    work = GCAllocationWork::Step;
  } else if (value == "collect") {
    work = GCAllocationWork::Collection;
  } else if (value == "finish") {
    work = GCAllocationWork::FinishTries;
    sliceItemLimit = 1;
  } else {
    return false;
  }
  if (qz::gcSetNewCollectorWorkForTesting) qz::gcSetNewCollectorWorkForTesting(work, sliceItemLimit, threads, intervalBytes);
  return true;
}

bool endsWithFile(std::string_view path, std::string_view file) {
  if (path.size() < file.size() || path.substr(path.size() - file.size()) != file) return false;
  return path.size() == file.size() || path[path.size() - file.size() - 1] == '/';
}

}  // namespace

#if defined(QZ_SANITIZE)
// A test program's list replaces the runtime's (the font layer's, for
// fontconfig's caches), so it holds that too. The JPEG XR library some tests
// compare with leaks part of what its coders set up; the leak checker sees it
// only where stale stack words do not hide it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libjpegxr.so\n"; }
// NOTE: this compiler's leak checker misreads the dynamic thread-local
// blocks of a library loaded at run time (the GL driver's) on this C
// library: where the process's layout puts one in the main thread's list
// it scans a range that is no memory and dies after every test passed
// (api_TextureTest under ctest, by the length of the program's path). Only
// those blocks go unscanned; the runtime's own thread-locals are static.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {
// testing::TempDir() of every test names a folder of this process's own, made here and removed at the end, so
// that two runs at once (two checkouts, a run beside a developer's) never read each other's files of one name.
// A death test's child, and a folder the caller names in TEST_TMPDIR, keep the folder they are given.
struct ProcessTempFolder {
  std::string path;
  ProcessTempFolder() {
    if (const char* given = std::getenv("TEST_TMPDIR"); given && *given) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qztest-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    path = pattern;
    setenv("TEST_TMPDIR", path.c_str(), 1);
  }
  ~ProcessTempFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ProcessTempFolder tempFolder;
  std::string_view file;
  std::string_view stepping;
  if (const char* env = std::getenv("QZ_GC_STEPPING")) stepping = env;
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view flag = "--qz_file=";
    constexpr std::string_view steppingFlag = "--qz_gc_stepping=";
    std::string_view arg = argv[i];
    if (arg.substr(0, flag.size()) == flag) {
      file = arg.substr(flag.size());
    } else if (arg.substr(0, steppingFlag.size()) == steppingFlag) {
      stepping = arg.substr(steppingFlag.size());
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  if (!stepping.empty() && !setGcStepping(stepping)) {
    std::fprintf(stderr,
                 "unknown collector stepping: %.*s (step, collect or finish; collect:N for a collection past each N "
                 "bytes; :workers last for workers only)\n",
                 int(stepping.size()), stepping.data());
    return 2;
  }
  // A death test's child names its one test itself; an explicit filter wins too.
  if (!file.empty() && GTEST_FLAG_GET(internal_run_death_test).empty() && GTEST_FLAG_GET(filter) == "*") {
    std::string filter;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const testing::TestSuite& suite = *unit.GetTestSuite(s);
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const testing::TestInfo& info = *suite.GetTestInfo(t);
        if (!endsWithFile(info.file(), file)) continue;
        if (!filter.empty()) filter += ':';
        filter += std::string(info.test_suite_name()) + '.' + info.name();
      }
    }
    // A misspelt or emptied file must not pass as a run of nothing.
    if (filter.empty()) {
      std::fprintf(stderr, "no tests written in %.*s\n", int(file.size()), file.data());
      return 2;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
