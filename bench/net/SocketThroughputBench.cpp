// Socket throughput over loopback TCP: the script class in a test player
// against a plain C loop of send and recv on a blocking descriptor, with the
// same peer thread and the same sizes on both sides. Scenes: 64 MB received
// from a peer that sends 64 KB pieces (the client reads what each tick
// brings, at most 64 KB, into one reused ByteArray; the loop recv()s 64 KB
// pieces); 64 MB sent in 4 KB writes to a peer that receives and discards
// (the script's writeBytes queues, each tick flushes; the loop send()s 4 KB
// pieces). Both sides count the bytes and sum them, each weighed by its
// place in the stream, and the totals must agree with the peer's before
// anything is timed. The ratios printed at the end are ours / the loop's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../text/RunTimesReporter.h"
#include "display/events/ApiPlayerTest.h"
#include "memory/base/PlatformSocket.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace {

constexpr size_t kTotalBytes = 64u << 20;
constexpr size_t kPeerPiece = 64u << 10;
constexpr size_t kWritePiece = 4u << 10;

struct Totals {
  uint64_t bytes = 0;
  uint64_t sum = 0;
  bool operator==(const Totals& o) const { return bytes == o.bytes && sum == o.sum; }
};

// Each byte weighed by its place in the stream, so that bytes out of order show.
void add(Totals& t, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) t.sum += uint64_t(p[i]) * (t.bytes + i + 1);
  t.bytes += n;
}

const std::vector<uint8_t>& payload() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kTotalBytes);
    std::mt19937 draw(5);
    for (auto& c : b) c = uint8_t(draw());
    return b;
  }();
  return bytes;
}

// A listener on 127.0.0.1 whose one connection the peer thread serves:
// sending the payload in 64 KB pieces, or receiving and discarding until the
// client closes. Its totals are the check.
class Peer {
 public:
  enum class Role { Send, Sink };
  explicit Peer(Role role) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, role] {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (role == Role::Send) {
        const auto& p = payload();
        for (size_t at = 0; at < p.size();) {
          const ssize_t n = ::send(fd, p.data() + at, std::min(kPeerPiece, p.size() - at), MSG_NOSIGNAL);
          if (n <= 0) break;
          add(totals_, p.data() + at, size_t(n));
          at += size_t(n);
        }
      } else {
        std::vector<uint8_t> buffer(kPeerPiece);
        ssize_t n;
        while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) add(totals_, buffer.data(), size_t(n));
      }
      ::close(fd);
    });
  }
  ~Peer() {
    join();
    ::close(listener_);
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  Totals totals() {
    join();
    return totals_;
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  Totals totals_;
};

int connectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// ---- the plain loop ----

Totals plainReceive(Peer& peer) {
  Totals t;
  const int fd = connectTo(peer.port());
  std::vector<uint8_t> buffer(kPeerPiece);
  ssize_t n;
  while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) add(t, buffer.data(), size_t(n));
  ::close(fd);
  return t;
}

Totals plainSend(Peer& peer) {
  Totals t;
  const int fd = connectTo(peer.port());
  const auto& p = payload();
  for (size_t at = 0; at < p.size(); at += kWritePiece) {
    const size_t size = std::min(kWritePiece, p.size() - at);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(fd, p.data() + at + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += size_t(n);
    }
    add(t, p.data() + at, done);
  }
  ::close(fd);
  return t;
}

// ---- the Socket class ----

class ScriptSide : public qz::test::ApiCalls {
 public:
  ScriptSide() {
    qz::test::inPlayer(world.player(), [&] {
      core = qz::test::vmCoreOf(world.player());
      topRoot_ = std::make_unique<qz::CollectorRoot>(world.player().collector(), &top, sizeof top);
      root_ = std::make_unique<qz::CollectorRoot>(world.player().collector(), kept_, sizeof kept_);
      top = core->makeToplevelForDomain(nullptr);
    });
  }
  ~ScriptSide() {
    root_.reset();
    topRoot_.reset();
  }

  template <class Body>
  void asApp(Body&& body) {
    qz::test::inPlayer(world.player(), [&] {
      qz::SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
      qz::CurrentSecurityContextScope scope(&world.player(), app);
      body();
    });
  }
  // One host tick; then, while nothing can be read, wait on the descriptor.
  void tick() {
    qz::test::inPlayer(world.player(), [&] { world.player().serviceAsyncObjects(); });
  }
  int descriptor() {
    qz::PlayerAsyncRegistry& registry = qz::PlayerAsyncRegistry::instance();
    auto walk = registry.iterate(&world.player());
    while (qz::PlayerAsyncObject* object = registry.next(walk)) {
      auto* socket = dynamic_cast<qz::PlatformSocket*>(object->asSocket());
      if (socket && !object->isCancelled() && socket->state() == qz::SocketBase::kConnected)
        return socket->handle().descriptor();
    }
    return -1;
  }

  Totals receive(Peer& peer) {
    Totals t;
    bool closed = false;
    qz::ScriptValue socket;
    asApp([&] {
      socket = make(qz::abc_apilib::kClass_Socket);
      auto* buffer = qz::ByteArrayClass::newByteArray(top);
      keep(1, qz::valueObject(socket));
      keep(2, buffer);
      qz::ScriptValue into = qz::objectToValue(buffer);
      call(socket, "addEventListener", {s("socketData"), listener([&, socket, into, buffer](qz::ScriptValue) {
             buffer->core().setLength(0);
             call(socket, "readBytes", {into, qz::intToValue(0), qz::intToValue(0)});
             add(t, buffer->core().bytes(), buffer->core().length());
           })});
      call(socket, "addEventListener", {s("close"), listener([&](qz::ScriptValue) { closed = true; })});
      call(socket, "connect", {s("127.0.0.1"), qz::intToValue(peer.port())});
    });
    while (!closed) {
      tick();
      const int fd = descriptor();
      pollfd p{fd, POLLIN, 0};
      if (fd >= 0) (void)::poll(&p, 1, 10);
      else std::this_thread::yield();
    }
    asApp([&] { letGo(); });
    qz::PlayerAsyncRegistry::instance().reapFinished(&world.player());
    return t;
  }

  Totals send(Peer& peer) {
    Totals t;
    qz::ScriptValue socket;
    bool connected = false;
    asApp([&] {
      socket = make(qz::abc_apilib::kClass_Socket);
      keep(1, qz::valueObject(socket));
      call(socket, "addEventListener", {s("connect"), listener([&](qz::ScriptValue) { connected = true; })});
      call(socket, "connect", {s("127.0.0.1"), qz::intToValue(peer.port())});
    });
    while (!connected) {
      tick();
      std::this_thread::yield();
    }
    const auto& p = payload();
    asApp([&] {
      auto* source = qz::ByteArrayClass::newByteArray(top);
      keep(2, source);
      qz::ScriptValue from = qz::objectToValue(source);
      // One write piece, written again and again: the bytes differ only by offset in the payload.
      for (size_t at = 0; at < p.size(); at += kWritePiece) {
        source->core().setLength(0);
        source->core().setPosition(0);
        source->core().write(p.data() + at, uint32_t(kWritePiece));
        call(socket, "writeBytes", {from, qz::intToValue(0), qz::intToValue(int32_t(kWritePiece))});
        add(t, p.data() + at, kWritePiece);
        // The script flushes as it goes, as a sender of a large body does.
        if ((at / kWritePiece) % 16 == 15) call(socket, "flush");
      }
    });
    for (;;) {
      double pending = 0;
      asApp([&] { pending = qz::valueToNumber(get(socket, "bytesPending")); });
      if (pending == 0) break;
      tick();
      const int fd = descriptor();
      pollfd w{fd, POLLOUT, 0};
      if (fd >= 0) (void)::poll(&w, 1, 10);
    }
    asApp([&] { call(socket, "close"); });
    asApp([&] { letGo(); });
    qz::PlayerAsyncRegistry::instance().reapFinished(&world.player());
    return t;
  }

  qz::test::PlayerWorld world;

 private:
  // Rooted and counted: the zero-count reap frees an object of no count whatever roots say.
  void keep(int i, qz::ScriptObject* o) {
    kept_[i] = o;
    qz::retainCountedRef(&kept_[i]);
  }
  void letGo() {
    for (auto*& o : kept_)
      if (o) qz::releaseCountedRef(&o);
  }
  qz::ScriptObject* kept_[4] = {};
  std::unique_ptr<qz::CollectorRoot> root_;
  std::unique_ptr<qz::CollectorRoot> topRoot_;
};

ScriptSide& script() {
  static ScriptSide side;
  return side;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "SocketThroughputBench: %s\n", what);
  std::exit(1);
}

template <class Run>
void runScene(benchmark::State& state, Peer::Role role, Run run) {
  {
    Peer peer(role);
    const Totals got = run(peer);
    check(got == peer.totals() && got.bytes == kTotalBytes, "the totals differ from the peer's");
  }
  for (auto _ : state) {
    Peer peer(role);
    Totals got = run(peer);
    benchmark::DoNotOptimize(got);
    state.PauseTiming();
    check(got == peer.totals(), "the totals differ from the peer's");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}

void BM_ReceivePlain(benchmark::State& state) { runScene(state, Peer::Role::Send, plainReceive); }
void BM_ReceiveSocket(benchmark::State& state) {
  runScene(state, Peer::Role::Send, [](Peer& p) { return script().receive(p); });
}
void BM_SendPlain(benchmark::State& state) { runScene(state, Peer::Role::Sink, plainSend); }
void BM_SendSocket(benchmark::State& state) {
  runScene(state, Peer::Role::Sink, [](Peer& p) { return script().send(p); });
}

BENCHMARK(BM_ReceivePlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* scene : {"Receive", "Send"}) {
    const double ours = reporter.time(std::string("BM_") + scene + "Socket");
    const double plain = reporter.time(std::string("BM_") + scene + "Plain");
    if (ours > 0 && plain > 0)
      std::printf("%s 64 MB: the script Socket / the plain %s loop %.2f (CPU time %.2f)\n", scene,
                  scene[0] == 'R' ? "recv" : "send", ours / plain,
                  reporter.cpuTime(std::string("BM_") + scene + "Socket") /
                      reporter.cpuTime(std::string("BM_") + scene + "Plain"));
  }
  benchmark::Shutdown();
  return 0;
}
