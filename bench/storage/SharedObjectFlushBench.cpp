// Scene: a flush of a child's whole progress (1,000 values, about 20 KB)
// and of a 1 MB shared object, and the read back, through the atomic
// replace of shared-object files; and SharedObject.flush as a whole in a
// test player (the serialisation of the script values included). The peer
// is python writing the same bytes the safe way (temporary file, fsync,
// os.replace, folder fsync): the floor of a safe write. The files are
// compared byte for byte before timing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "storage/sharedobject/SharedObjectDisk.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/abc/ClassTable.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/builtins/object/ObjectClass.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

using Bytes = std::vector<uint8_t>;

// An image of `count` AMF3 records: names "v0", "v1", ..., integer values
// and, every fourth, a string of `textLength` bytes.
Bytes progressImage(int count, size_t textLength, uint32_t seed) {
  std::mt19937 random(seed);
  qz::TaggedBlockBuffer buffer;
  qz::writeSharedObjectFile(buffer, 0, "gameProgress", "", [&](qz::TaggedBlockBuffer& b) {
    b.writeU32(3);
    for (int i = 0; i < count; ++i) {
      const std::string name = "v" + std::to_string(i);
      b.writeByte(uint8_t((name.size() << 1) | 1));
      b.writeBytes(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
      if (i % 4 == 3) {
        // AMF3 string of textLength bytes (U29 length, inline).
        const uint32_t header = uint32_t(textLength << 1) | 1;
        b.writeByte(0x06);
        if (header < 0x80) {
          b.writeByte(uint8_t(header));
        } else if (header < 0x4000) {
          b.writeByte(uint8_t(0x80 | (header >> 7)));
          b.writeByte(uint8_t(header & 0x7F));
        } else {
          b.writeByte(uint8_t(0x80 | (header >> 22)));
          b.writeByte(uint8_t(0x80 | ((header >> 15) & 0x7F)));
          b.writeByte(uint8_t(0x80 | ((header >> 8) & 0x7F)));
          b.writeByte(uint8_t(header & 0xFF));
        }
        for (size_t k = 0; k < textLength; ++k) b.writeByte(uint8_t('a' + random() % 26));
      } else {
        b.writeByte(0x04);
        b.writeByte(uint8_t(random() % 100));
      }
      b.writeByte(0);
    }
    return true;
  });
  return Bytes(buffer.data(), buffer.data() + buffer.position());
}

std::string folder() {
  static std::string made = [] {
    char pattern[] = "sobench-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return std::string(dir ? dir : ".");
  }();
  return made;
}

const Bytes& image(int which) {
  static const Bytes progress = progressImage(1000, 48, 52);
  static const Bytes large = progressImage(4000, 1000, 53);
  return which == 0 ? progress : large;
}

std::string readFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// The python peer: `iterations` safe writes and whole reads of the bytes in
// `source` to `target`; prints the mean microseconds of a write and a read,
// and the thread's CPU microseconds of a write (the system calls' kernel
// work included, as ours is counted).
std::string pythonPeer(const std::string& source, const std::string& target, int iterations) {
  const std::string script =
      "import os, sys, time\n"
      "src, dst, n = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
      "data = open(src, 'rb').read()\n"
      "folder = os.path.dirname(dst) or '.'\n"
      "def write():\n"
      "    tmp = dst[:-2] + 'xx'\n"
      "    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)\n"
      "    os.write(fd, data)\n"
      "    os.fsync(fd)\n"
      "    os.close(fd)\n"
      "    os.replace(tmp, dst)\n"
      "    d = os.open(folder, os.O_RDONLY)\n"
      "    os.fsync(d)\n"
      "    os.close(d)\n"
      "write()\n"
      "t = time.perf_counter()\n"
      "c = time.thread_time()\n"
      "for _ in range(n): write()\n"
      "w = (time.perf_counter() - t) / n * 1e6\n"
      "cpu = (time.thread_time() - c) / n * 1e6\n"
      "t = time.perf_counter()\n"
      "for _ in range(n):\n"
      "    with open(dst, 'rb') as f: back = f.read()\n"
      "r = (time.perf_counter() - t) / n * 1e6\n"
      "assert back == data\n"
      "print(w, r, cpu)\n";
  const std::string scriptPath = folder() + "/peer.py";
  if (FILE* f = std::fopen(scriptPath.c_str(), "wb")) {
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  std::string out;
  const std::string command = "python3 '" + scriptPath + "' '" + source + "' '" + target + "' " + std::to_string(iterations);
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The python side's write and read times and a write's CPU of one round;
// false, with the run marked failed, when it gave none.
bool peerTimes(benchmark::State& state, const std::string& source, const std::string& peer, int writes,
               double& write, double& read, double& cpu) {
  const std::string out = pythonPeer(source, peer, writes);
  if (std::sscanf(out.c_str(), "%lf %lf %lf", &write, &read, &cpu) == 3) return true;
  state.SkipWithError("the python peer failed");
  return false;
}

/// The calling thread's CPU time in microseconds.
double threadCpuUs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_FlushOurs(benchmark::State& state) {
  const Bytes& bytes = image(int(state.range(0)));
  const std::string target = folder() + "/ours-" + std::to_string(state.range(0)) + ".sol";
  // Untimed first write, and the same bytes as the peer's before timing.
  if (!qz::writeSharedObjectImage(target, bytes.data(), bytes.size(), false)) state.SkipWithError("write failed");
  if (readFile(target) != std::string(bytes.begin(), bytes.end())) state.SkipWithError("the file differs");
  for (auto _ : state) {
    bool ok = qz::writeSharedObjectImage(target, bytes.data(), bytes.size(), false);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FlushOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadBackOurs(benchmark::State& state) {
  const Bytes& bytes = image(int(state.range(0)));
  const std::string target = folder() + "/ours-read-" + std::to_string(state.range(0)) + ".sol";
  (void)qz::writeSharedObjectImage(target, bytes.data(), bytes.size(), false);
  std::vector<uint8_t> back;
  if (!qz::readSharedObjectImage(target, &back) || back != bytes) state.SkipWithError("read back differs");
  for (auto _ : state) {
    bool ok = qz::readSharedObjectImage(target, &back);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_ReadBackOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The two sides interleaved, since a safe write's time is the disk's sync,
// which other work on the machine moves by a factor of ten from minute to
// minute: rounds of 20 writes of ours, then 20 of the python peer (timed by
// itself, its start-up outside its figure). Counters: the median of the
// rounds' means for each side (microseconds per write) and the median of
// the rounds' ratios, ours over python's, for the writes and for as many
// whole reads of the file; and the same of the writing thread's CPU, which
// the disk's sync moves less.
void BM_FlushAgainstPython(benchmark::State& state) {
  const Bytes& bytes = image(int(state.range(0)));
  const std::string source = folder() + "/source-" + std::to_string(state.range(0)) + ".bin";
  if (FILE* f = std::fopen(source.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string ours = folder() + "/ours-" + std::to_string(state.range(0)) + ".sol";
  const std::string peer = folder() + "/peer-" + std::to_string(state.range(0)) + ".sol";
  constexpr int kRounds = 9, kWrites = 20;
  std::vector<double> oursUs, peerUs, ratios, readRatios, cpuRatios;
  std::vector<uint8_t> back;
  {
    // One untimed write of each side first: the same bytes, or nothing is timed.
    double write = 0, read = 0, cpu = 0;
    if (!qz::writeSharedObjectImage(ours, bytes.data(), bytes.size(), false)) return state.SkipWithError("write failed");
    if (!peerTimes(state, source, peer, 1, write, read, cpu)) return;
    if (readFile(ours) != readFile(peer) || readFile(ours) != std::string(bytes.begin(), bytes.end()))
      return state.SkipWithError("the files differ");
  }
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = threadCpuUs();
      for (int i = 0; i < kWrites; ++i) {
        bool ok = qz::writeSharedObjectImage(ours, bytes.data(), bytes.size(), false);
        benchmark::DoNotOptimize(ok);
      }
      const double mineCpu = (threadCpuUs() - cpuStart) / kWrites;
      const double mine =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kWrites;
      double write = 0, read = 0, cpu = 0;
      if (!peerTimes(state, source, peer, kWrites, write, read, cpu)) return;
      cpuRatios.push_back(cpu > 0 ? mineCpu / cpu : 0);
      const auto readStart = std::chrono::steady_clock::now();
      for (int i = 0; i < kWrites; ++i) {
        bool ok = qz::readSharedObjectImage(ours, &back);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(back.data());
      }
      const double mineRead =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - readStart).count() / kWrites;
      oursUs.push_back(mine);
      peerUs.push_back(write);
      ratios.push_back(mine / write);
      readRatios.push_back(mineRead / read);
    }
  }
  // Both wrote the same bytes in the timed rounds too.
  if (readFile(ours) != readFile(peer) || readFile(ours) != std::string(bytes.begin(), bytes.end())) {
    state.SkipWithError("the files differ");
  }
  state.counters["ours_us"] = median(oursUs);
  state.counters["python_us"] = median(peerUs);
  state.counters["ratio"] = median(ratios);
  state.counters["read_ratio"] = median(readRatios);
  state.counters["ratio_cpu"] = median(cpuRatios);
}
BENCHMARK(BM_FlushAgainstPython)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// SharedObject.flush as a whole: the application's shared object of the
// scene's values, made in a test player from the draws of progressImage.
// Its first flush must hold exactly the scene's records (its properties go
// in the object's own order, so the two images are compared as the
// independent reader reads them); python then writes the bytes of that
// flush. Each timed flush changes one value (the image keeps its size) so
// that it writes; rounds of 20 flushes interleave with 20 python writes.
std::string dumpOf(const std::string& path) {
  std::string out;
  if (FILE* p = ::popen(("python3 " QZ_SOL_TOOL " dump '" + path + "'").c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Fills the whole-flush scene's store `data`: 1,000 values (0) or 4,000 with
// longer strings (1), a string every fourth, from a fixed seed. Answers the
// first value (an int).
int32_t fillScene(qz::PlayerVmCore* core, qz::PlayerToplevel* top, qz::ScriptValue data, int which) {
  using namespace qz;
  const int count = which == 0 ? 1000 : 4000;
  const size_t textLength = which == 0 ? 48 : 1000;
  std::mt19937 random(which == 0 ? 52 : 53);
  auto name = [&](const std::string& text) { return core->internLatin1Chars(text.c_str()); };
  int32_t first = 0;
  for (int i = 0; i < count; ++i) {
    ScriptValue value;
    if (i % 4 == 3) {
      std::string text(textLength, 'a');
      for (char& c : text) c = char('a' + random() % 26);
      value = stringToValue(name(text));
    } else {
      value = intToValue(int32_t(random() % 100));
      if (i == 0) first = valueToInt32(value);
    }
    top->setPublicProperty(data, name("v" + std::to_string(i)), value);
  }
  return first;
}

// A player whose application keeps its files under `root`; `body` runs as its "app:/Main.swf" content with the
// shared object "gameProgress": body(core, top, so, data).
template <class Body>
void withGameProgress(qz::test::PlayerWorld& world, const std::string& root, Body body) {
  world.globals.applicationId = "org.example.sums";
  world.player().setApplicationFolders(root + "/bundle", root);
  world.globals.storageBase = root + "/Documents";
  world.player().setPlatform(std::make_unique<qz::HeadlessPlatform>([](const std::string&) {}));
  qz::test::inPlayer(world.player(), [&] {
    using namespace qz;
    PlayerVmCore* core = test::vmCoreOf(world.player());
    auto* top = static_cast<PlayerToplevel*>(core->makeToplevelForDomain(nullptr));
    SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/Main.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), context);
    ClassClosure* cls = top->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_SharedObject));
    Multiname getLocal(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("getLocal"));
    ScriptValue argv[2] = {objectToValue(cls), stringToValue(core->internLatin1Chars("gameProgress"))};
    ScriptValue so = top->callProperty(objectToValue(cls), &getLocal, 1, argv, top->dispatchTableOf(objectToValue(cls)));
    body(core, top, so, top->getPublicProperty(so, core->internLatin1Chars("data")));
  });
}

void BM_WholeFlushAgainstPython(benchmark::State& state) {
  const int which = int(state.range(0));
  const Bytes& bytes = image(which);
  const std::string root = folder() + "/player-" + std::to_string(which);
  const std::string file = root + "/Local Store/#SharedObjects/Main.swf/gameProgress.sol";
  const std::string scene = folder() + "/whole-scene-" + std::to_string(which) + ".sol";
  const std::string source = folder() + "/whole-source-" + std::to_string(which) + ".bin";
  if (FILE* f = std::fopen(scene.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The peer writes beside our file, so that both sync the same folder.
  const std::string peer = root + "/Local Store/#SharedObjects/Main.swf/peer.sol";
  qz::test::PlayerWorld world;
  std::vector<double> oursUs, oursCpuUs, peerUs, peerCpuUs, ratios, cpuRatios;
  withGameProgress(world, root, [&](qz::PlayerVmCore* core, qz::PlayerToplevel* top, qz::ScriptValue so,
                                    qz::ScriptValue data) {
    using namespace qz;
    auto name = [&](const std::string& text) { return core->internLatin1Chars(text.c_str()); };
    auto call = [&](ScriptValue obj, const char* method, int32_t argc, ScriptValue arg) {
      Multiname m(core->publicNamespaceForCurrentApi(), name(method));
      ScriptValue argv[2] = {obj, arg};
      return top->callProperty(obj, &m, argc, argv, top->dispatchTableOf(obj));
    };
    const int32_t first = fillScene(core, top, data, which);
    const ScriptValue none = kUndefinedValue;
    // The untimed first flush writes the scene's image itself.
    const std::string reference = dumpOf(scene);
    if (test::textOf(valueToString(core, call(so, "flush", 0, none))) != "flushed" || reference.empty() ||
        dumpOf(file) != reference) {
      state.SkipWithError("the first flush did not write the scene's records");
      return;
    }
    const std::string flushedBytes = readFile(file);
    if (FILE* f = std::fopen(source.c_str(), "wb")) {
      std::fwrite(flushedBytes.data(), 1, flushedBytes.size(), f);
      std::fclose(f);
    }
    {
      // The peer's untimed first write: the bytes of our flush, or nothing is timed.
      double write = 0, read = 0, cpu = 0;
      if (!peerTimes(state, source, peer, 1, write, read, cpu)) return;
      if (readFile(peer) != flushedBytes) return state.SkipWithError("the files differ");
    }
    constexpr int kRounds = 9, kWrites = 20;
    int32_t step = 0;
    for (auto _ : state) {
      for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuUs();
        for (int i = 0; i < kWrites; ++i) {
          top->setPublicProperty(data, name("v0"), intToValue(++step % 2 ? (first + 1) % 100 : first));
          ScriptValue answer = call(so, "flush", 0, none);
          benchmark::DoNotOptimize(answer);
        }
        const double mineCpu = (threadCpuUs() - cpuStart) / kWrites;
        oursCpuUs.push_back(mineCpu);
        const double mine =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kWrites;
        double write = 0, read = 0, cpu = 0;
        if (!peerTimes(state, source, peer, kWrites, write, read, cpu)) return;
        peerCpuUs.push_back(cpu);
        cpuRatios.push_back(cpu > 0 ? mineCpu / cpu : 0);
        oursUs.push_back(mine);
        peerUs.push_back(write);
        ratios.push_back(mine / write);
      }
    }
    // The last flush wrote the first value back: the bytes python wrote.
    if (step % 2 != 0 || readFile(file) != readFile(peer) || readFile(peer) != flushedBytes) {
      state.SkipWithError("the files differ");
    }
  });
  state.counters["ours_us"] = median(oursUs);
  state.counters["python_us"] = median(peerUs);
  state.counters["ratio"] = median(ratios);
  state.counters["ours_cpu_us"] = median(oursCpuUs);
  state.counters["python_cpu_us"] = median(peerCpuUs);
  state.counters["ratio_cpu"] = median(cpuRatios);
  world.destroyPlayer();
}
BENCHMARK(BM_WholeFlushAgainstPython)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Bytes written over between two images: half as much again as the last
// level of cache, 8 MiB at least. Inside a flush the thread waits for the
// disk's sync while other work fills every level: timed from within
// SharedObject.flush, its image took as long as after this (60 to 95 us for
// the 1,000 values, 550 to 730 for 1 MB), while after 8 MiB, which the
// 32 MiB last level of this machine holds, it took a third of that.
size_t floodBytes() {
  const long last = ::sysconf(_SC_LEVEL3_CACHE_SIZE);
  return std::max<size_t>(size_t{8} << 20, last > 0 ? size_t(last) + size_t(last) / 2 : 0);
}

// The image a flush makes of the store of BM_WholeFlushAgainstPython (its
// change detection's serialisation and compare, no file): the CPU side of a
// flush without the disk's noise. Between two images, untimed, the caches
// are written over (floodBytes); each image changes one value, so the
// compare meets a difference. A fixed count of images, as each flood takes
// milliseconds.
void BM_ImageOfAFlush(benchmark::State& state) {
  const int which = int(state.range(0));
  const std::string root = folder() + "/image-" + std::to_string(which);
  qz::test::PlayerWorld world;
  std::vector<uint8_t> flood(floodBytes());
  withGameProgress(world, root, [&](qz::PlayerVmCore* core, qz::PlayerToplevel* top, qz::ScriptValue so,
                                    qz::ScriptValue data) {
    using namespace qz;
    auto name = [&](const std::string& text) { return core->internLatin1Chars(text.c_str()); };
    fillScene(core, top, data, which);
    auto* object = static_cast<SharedObjectObject*>(valueObject(so));
    object->detectChanges();
    int32_t step = 0;
    for (auto _ : state) {
      state.PauseTiming();
      top->setPublicProperty(data, name("v0"), intToValue(++step % 100));
      for (size_t i = 0; i < flood.size(); i += 64) flood[i] = uint8_t(i + step);
      benchmark::DoNotOptimize(flood.data());
      state.ResumeTiming();
      object->detectChanges();
    }
    if (!object->needsWrite()) state.SkipWithError("no change was seen");
  });
  world.destroyPlayer();
}
BENCHMARK(BM_ImageOfAFlush)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)std::system(("rm -rf '" + folder() + "'").c_str());
  return 0;
}
