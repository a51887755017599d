// Entry point of the fuzz targets in the sanitizer build of the tests: runs a
// target over its seeds and regression inputs, then over a fixed number of
// inputs mutated from them with a fixed random seed, so a run that passes once
// passes again. No coverage guidance: longer hunts use the libFuzzer build.
//
//   fuzz_<Name> [-runs=N] [-seed=S] [-max_total_time=SECONDS]
//               [-artifact_prefix=PATH] <file or folder>...
//
// An input that makes a sanitizer stop the run is written to
// <artifact_prefix>crash-input before the report ends the process.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes* gCurrent = nullptr;
std::string gArtifact = "crash-input";

// Called from the sanitizers' death path and from SIGABRT (the tests set
// abort_on_error, so undefined-behaviour reports end here too): plain system calls only.
void saveCurrent() {
  const Bytes* input = gCurrent;
  if (!input) return;
  gCurrent = nullptr;
  int fd = ::open(gArtifact.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t at = 0;
  while (at < input->size()) {
    ssize_t n = ::write(fd, input->data() + at, input->size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
  ::close(fd);
  static const char kNote[] = "replay: the failing input is saved (artifact_prefix + crash-input)\n";
  (void)!::write(2, kNote, sizeof kNote - 1);
}

void onAbort(int sig) {
  saveCurrent();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void run(const Bytes& input) {
  gCurrent = &input;
  // A copy of exactly the input's size, so reads past its end are caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
  gCurrent = nullptr;
}

struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

void mutate(Bytes& b, const std::vector<Bytes>& pool, Random& r, size_t maxLen) {
  static const uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, 0x40, 0x10, 0x20};
  int steps = 1 + int(r.below(4));
  for (int i = 0; i < steps; ++i) {
    switch (r.below(9)) {
      case 0:
        if (!b.empty()) b[r.below(b.size())] ^= uint8_t(1u << r.below(8));
        break;
      case 1:
        if (!b.empty()) b[r.below(b.size())] = uint8_t(r.next());
        break;
      case 2:
        if (!b.empty()) b[r.below(b.size())] = kInteresting[r.below(sizeof kInteresting)];
        break;
      case 3:
        if (b.size() < maxLen) b.insert(b.begin() + long(r.below(b.size() + 1)), uint8_t(r.next()));
        break;
      case 4:
        if (!b.empty()) {
          size_t at = r.below(b.size()), n = 1 + r.below(std::min<size_t>(16, b.size() - at));
          b.erase(b.begin() + long(at), b.begin() + long(at + n));
        }
        break;
      case 5:
        if (!b.empty()) b.resize(r.below(b.size()));
        break;
      case 6:
        if (!b.empty() && b.size() < maxLen) {
          size_t at = r.below(b.size()), n = 1 + r.below(std::min<size_t>(64, b.size() - at));
          n = std::min(n, maxLen - b.size());
          Bytes part(b.begin() + long(at), b.begin() + long(at + n));
          b.insert(b.begin() + long(r.below(b.size() + 1)), part.begin(), part.end());
        }
        break;
      case 7:
        if (!pool.empty()) {
          const Bytes& other = pool[r.below(pool.size())];
          size_t cut = r.below(b.size() + 1), from = r.below(other.size() + 1);
          b.resize(cut);
          b.insert(b.end(), other.begin() + long(from), other.end());
          if (b.size() > maxLen) b.resize(maxLen);
        }
        break;
      default:
        if (b.size() >= 2) {
          // A little-endian 16- or 32-bit field nudged by a small amount.
          size_t width = b.size() >= 4 && r.below(2) ? 4 : 2;
          size_t at = r.below(b.size() - width + 1);
          uint32_t v = 0;
          for (size_t k = 0; k < width; ++k) v |= uint32_t(b[at + k]) << (8 * k);
          v += uint32_t(int32_t(r.below(33)) - 16);
          for (size_t k = 0; k < width; ++k) b[at + k] = uint8_t(v >> (8 * k));
        }
        break;
    }
  }
}

bool readFile(const std::filesystem::path& p, Bytes& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long runs = 0;
  uint64_t seed = 1;
  double maxSeconds = 0;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* key) -> const char* {
      size_t n = std::strlen(key);
      return a.compare(0, n, key) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("-runs=")) runs = std::atol(v);
    else if (const char* v = value("-seed=")) seed = std::strtoull(v, nullptr, 10);
    else if (const char* v = value("-max_total_time=")) maxSeconds = std::atof(v);
    else if (const char* v = value("-artifact_prefix=")) gArtifact = std::string(v) + "crash-input";
    else if (a.size() > 1 && a[0] == '-') std::fprintf(stderr, "replay: option %s ignored\n", a.c_str());
    else paths.emplace_back(a);
  }

  std::vector<Bytes> pool;
  size_t largest = 0;
  for (const auto& p : paths) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A target may have no seeds yet: its folder is then absent.
    if (!std::filesystem::exists(p, ec)) continue;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(p);
    }
    for (const auto& f : files) {
      Bytes b;
      if (!readFile(f, b)) {
        std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
        return 2;
      }
      largest = std::max(largest, b.size());
      pool.push_back(std::move(b));
    }
  }
  __sanitizer_set_death_callback(saveCurrent);
  std::signal(SIGABRT, onAbort);

  for (const Bytes& b : pool) run(b);
  if (pool.empty()) pool.emplace_back();

  const size_t maxLen = std::max<size_t>(4096, largest + largest / 4);
  const auto start = std::chrono::steady_clock::now();
  Random r{seed};
  long done = 0;
  for (; done < runs; ++done) {
    if (maxSeconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > maxSeconds)
      break;
    Bytes b = pool[r.below(pool.size())];
    mutate(b, pool, r, maxLen);
    run(b);
  }
  std::printf("replay: %zu inputs, %ld mutated inputs\n", pool.size(), done);
  return 0;
}
