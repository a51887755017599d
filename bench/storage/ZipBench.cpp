// Zip archives of 200 MB written and read in memory, against python's
// zipfile doing the same in the same run (writing also with the deflating
// shared among 4 threads, as saving an archive does): 50 entries of 4 MB (30 of seeded
// text, 20 of seeded noise), deflated at level 9 (the level the byte arrays
// compress with, which python is given too). Writing is CRC-32 and deflate
// of every entry into one archive; reading is the directory walk and every
// entry of our archive inflated with its size and CRC-32 checked. Before
// timing, each side reads the other's archive and both must hold the same
// entries.
//
//   bench_storage_ZipBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "storage/zip/ZipFormat.h"

namespace {

namespace zip = qz::storage::zip;

constexpr int kEntries = 50;
constexpr size_t kEntryBytes = 4u << 20;

struct Scene {
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> data;
  std::vector<uint8_t> archive;  ///< ours, written once untimed
  std::string folder;            ///< the entries as files, our archive and python's program
  uint32_t crcSum = 0;           ///< the sum of every entry's CRC-32
};

std::string python(const Scene& s, const char* mode) {
  return "python3 '" + s.folder + "/bench.py' '" + s.folder + "' " + mode;
}

// Removes the scene's folder at exit. Made after the scene, so it goes before it: a cleanup of its own static
// would outlive the scene and read its folder after the scene is gone.
struct CleanUp {
  const Scene& scene;
  ~CleanUp() {
    if (!scene.folder.empty()) (void)std::system(("rm -rf '" + scene.folder + "'").c_str());
  }
};

const Scene& scene() {
  static Scene s = [] {
    Scene made;
    std::mt19937 random(57);
    char folder[] = "/tmp/qz-zip-bench-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    made.folder = folder;
    for (int i = 0; i < kEntries; ++i) {
      std::vector<uint8_t> bytes;
      bytes.reserve(kEntryBytes);
      if (i % 5 >= 3) {
        while (bytes.size() < kEntryBytes) bytes.push_back(uint8_t(random()));
      } else {
        // Words of a small vocabulary in seeded order, as prose or a log compresses.
        static const char* const kWords[] = {"seven", "plus", "three", "is", "ten", "minus", "two", "the", "child",
                                             "counts", "stars", "on", "level", "map", "sling", "bird", "cart",
                                             "answer", "right", "again", "fraction", "half", "quarter", "sum"};
        while (bytes.size() < kEntryBytes) {
          std::string word = kWords[random() % (sizeof kWords / sizeof *kWords)];
          word += random() % 12 == 0 ? ".\n" : " ";
          if (random() % 9 == 0) word = std::to_string(random() % 1000) + " ";
          bytes.insert(bytes.end(), word.begin(), word.begin() + std::min(word.size(), kEntryBytes - bytes.size()));
        }
      }
      char name[32];
      std::snprintf(name, sizeof name, "entry%02d.%s", i, i % 5 >= 3 ? "bin" : "txt");
      made.names.push_back(name);
      made.crcSum += zip::crc32Of(bytes.data(), bytes.size());
      FILE* f = std::fopen((made.folder + "/" + name).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      made.data.push_back(std::move(bytes));
    }
    // python's side: the same entries read into memory first (untimed), then written to and read from memory.
    // It prints its times, its CRC sum of our archive's entries and of its own, and writes its archive.
    const char* program = R"(
import io, os, sys, time, zipfile
folder, mode = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(folder) if n.startswith('entry'))
data = [open(os.path.join(folder, n), 'rb').read() for n in names]
ours = open(os.path.join(folder, 'ours.zip'), 'rb').read()
def write():
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for n, d in zip(names, data):
            z.writestr(zipfile.ZipInfo(n, (2026, 12, 29, 12, 0, 0)), d, zipfile.ZIP_DEFLATED, 9)
    return out.getvalue()
def read(archive):
    total = 0
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for i in z.infolist():
            total = (total + zipfile.crc32(z.read(i))) & 0xFFFFFFFF
    return total
if mode == 'check':
    mine = write()
    open(os.path.join(folder, 'python.zip'), 'wb').write(mine)
    print(0, read(mine), read(ours))
elif mode == 'write':
    write()
    t = time.perf_counter(); mine = write(); e = time.perf_counter() - t
    print(e, 0, 0)
else:
    read(ours)
    t = time.perf_counter(); total = read(ours); e = time.perf_counter() - t
    print(e, total, total)
)";
    FILE* f = std::fopen((made.folder + "/bench.py").c_str(), "w");
    std::fputs(program, f);
    std::fclose(f);
    return made;
  }();
  static CleanUp cleanUp{s};
  return s;
}


// The archive of every entry; `threads` 1 adds them one by one, more shares their deflating (as saving an
// archive does).
bool writeOnce(const Scene& s, std::vector<uint8_t>* out, unsigned threads = 1) {
  out->clear();
  zip::Writer writer(out);
  writer.reserve(size_t(kEntries) * kEntryBytes, kEntries);
  const zip::DosTime time = zip::dosTimeOf(2026, 11, 29, 12, 0, 0);
  std::vector<zip::WriteEntry> entries;
  for (size_t i = 0; i < s.data.size(); ++i)
    entries.push_back({s.names[i], true, zip::kDefaultFileFlags, time, s.data[i].data(), s.data[i].size()});
  if (threads > 1) {
    if (writer.addAll(entries, threads) != zip::ZipError::None) return false;
  } else {
    for (const zip::WriteEntry& e : entries)
      if (writer.add(e) != zip::ZipError::None) return false;
  }
  uint32_t written = 0;
  return writer.finish(&written) == zip::ZipError::None;
}

// The sum of the CRC-32 of every entry as decoded (each checked against its record); false on any failure.
bool readOnce(const std::vector<uint8_t>& archive, uint32_t* sum) {
  zip::Directory dir;
  if (zip::readDirectory(archive.data(), archive.size(), &dir) != zip::ZipError::None) return false;
  *sum = 0;
  std::vector<uint8_t> out;
  for (const zip::CentralRecord& r : dir.entries) {
    zip::StoredData stored;
    if (zip::locateData(archive.data(), archive.size(), r, &stored) != zip::ZipError::None) return false;
    if (zip::decodeData(stored, &out) != zip::ZipError::None) return false;
    *sum += zip::crc32Of(out.data(), out.size());
  }
  return true;
}

struct PythonRun {
  double seconds = -1;
  unsigned long own = 0, ours = 0;  ///< CRC sums of python's archive and of ours as python reads them
};

// One run of python's program: "check" (writes python.zip, reads both), "write" or "read", timed by python.
PythonRun runPython(const Scene& s, const char* mode) {
  PythonRun run;
  FILE* pipe = popen(python(s, mode).c_str(), "r");
  if (!pipe || std::fscanf(pipe, "%lf %lu %lu", &run.seconds, &run.own, &run.ours) != 3) run.seconds = -1;
  if (pipe) pclose(pipe);
  return run;
}

// Checked once, untimed: our archive on disk for python, python's read here, the same entries both ways.
bool checked() {
  static const bool ok = [] {
    Scene& s = const_cast<Scene&>(scene());
    if (!writeOnce(s, &s.archive)) return false;
    FILE* f = std::fopen((s.folder + "/ours.zip").c_str(), "wb");
    std::fwrite(s.archive.data(), 1, s.archive.size(), f);
    std::fclose(f);
    const PythonRun run = runPython(s, "check");
    if (run.seconds < 0 || run.own != s.crcSum || run.ours != s.crcSum) return false;
    FILE* in = std::fopen((s.folder + "/python.zip").c_str(), "rb");
    std::vector<uint8_t> theirs;
    for (int c; (c = std::fgetc(in)) != EOF;) theirs.push_back(uint8_t(c));
    std::fclose(in);
    uint32_t sum = 0;
    return readOnce(theirs, &sum) && sum == s.crcSum;
  }();
  return ok;
}

// Argument: the threads deflating (1: one thread, as python; 4: as saving an archive does).
void BM_ZipWrite(benchmark::State& state) {
  if (!checked()) return state.SkipWithError("the two sides' archives differ");
  const Scene& s = scene();
  const unsigned threads = unsigned(state.range(0));
  std::vector<uint8_t> out;
  writeOnce(s, &out, threads);  // warm-up
  if (out != s.archive) return state.SkipWithError("the shared write made another archive");
  for (auto _ : state) {
    if (!writeOnce(s, &out, threads)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries) * int64_t(kEntryBytes));
}

void BM_ZipRead(benchmark::State& state) {
  if (!checked()) return state.SkipWithError("the two sides' archives differ");
  const Scene& s = scene();
  uint32_t sum = 0;
  readOnce(s.archive, &sum);  // warm-up
  for (auto _ : state) {
    if (!readOnce(s.archive, &sum) || sum != s.crcSum) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries) * int64_t(kEntryBytes));
}

// python's zipfile on the same entries: python times its own write, or its read of our archive, each after one
// untimed run of the same.
void pythonSide(benchmark::State& state, bool write) {
  if (!checked()) return state.SkipWithError("the two sides' archives differ");
  const Scene& s = scene();
  for (auto _ : state) {
    const PythonRun run = runPython(s, write ? "write" : "read");
    if (run.seconds < 0 || (!write && run.own != s.crcSum)) return state.SkipWithError("python gave no result or other entries");
    state.SetIterationTime(run.seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntries) * int64_t(kEntryBytes));
}
void BM_PythonZipWrite(benchmark::State& state) { pythonSide(state, true); }
void BM_PythonZipRead(benchmark::State& state) { pythonSide(state, false); }

}  // namespace

BENCHMARK(BM_ZipWrite)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PythonZipWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_ZipRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PythonZipRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK_MAIN();
