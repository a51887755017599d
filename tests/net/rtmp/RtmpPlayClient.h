#pragma once
// Test support: one play through an RtmpConnection's two threads (connect,
// createStream, a buffer length, play), with recording stand-ins for the
// NetConnection's and the NetStream's shares, and nginx's RTMP module in a
// per-test folder with the settings and the clip a test or benchmark names.
// Waits are a condition variable with a generous deadline.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/rtmp/NginxVod.h"
#include "net/rtmp/RtmpConnection.h"

namespace qz::net::test_rtmp {

// ---- AMF0, as much as the commands here need --------------------------------

namespace play_amf {

inline void putU16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
inline void string(std::vector<uint8_t>& o, const std::string& s) {
  o.push_back(2);
  putU16(o, uint32_t(s.size()));
  o.insert(o.end(), s.begin(), s.end());
}
inline void number(std::vector<uint8_t>& o, double d) {
  o.push_back(0);
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 7; i >= 0; --i) o.push_back(uint8_t(bits >> (i * 8)));
}
inline void object(std::vector<uint8_t>& o, const std::vector<std::pair<std::string, std::string>>& members) {
  o.push_back(3);
  for (const auto& [k, v] : members) {
    putU16(o, uint32_t(k.size()));
    o.insert(o.end(), k.begin(), k.end());
    string(o, v);
  }
  o.insert(o.end(), {0, 0, 9});
}

struct Value {
  double number = 0;
  std::string text;
  std::map<std::string, std::string> members;
};

/// Values of a command; stops at the first type it does not know.
inline std::vector<Value> values(const RtmpMessage& m) {
  std::vector<Value> out;
  const uint8_t* p = m.payload();
  const uint8_t* end = p + m.dataSize();
  auto str = [&](std::string* s) {
    if (end - p < 2) return false;
    const size_t n = size_t(p[0] << 8 | p[1]);
    p += 2;
    if (size_t(end - p) < n) return false;
    s->assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
  };
  std::function<bool(Value*)> value = [&](Value* v) -> bool {
    if (p >= end) return false;
    const uint8_t t = *p++;
    if (t == 0) {
      if (end - p < 8) return false;
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | p[i];
      std::memcpy(&v->number, &bits, 8);
      p += 8;
      return true;
    }
    if (t == 1) return p++ < end;
    if (t == 2) return str(&v->text);
    if (t == 5 || t == 6) return true;
    if (t == 3 || t == 8) {
      if (t == 8) p += 4;
      for (;;) {
        std::string key;
        if (!str(&key)) return false;
        if (key.empty()) return p < end && *p++ == 9;
        Value member;
        if (!value(&member)) return false;
        v->members[key] = member.text.empty() ? std::to_string(member.number) : member.text;
      }
    }
    return false;
  };
  while (p < end) {
    Value v;
    if (!value(&v)) break;
    out.push_back(v);
  }
  return out;
}

inline std::unique_ptr<RtmpMessage> command(const std::vector<uint8_t>& bytes, uint32_t streamId = 0) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(kRtmpCommand, uint32_t(bytes.size()), 0, streamId);
  std::memcpy(m->payload(), bytes.data(), bytes.size());
  return m;
}

}  // namespace play_amf

// ---- The NetConnection's and the NetStream's shares -------------------------

class PlayOwner final : public RtmpConnectionOwner {
 public:
  uint32_t clockMillis() override {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  void lockStreams() override { streamsLock.lock(); }
  void unlockStreams() override { streamsLock.unlock(); }
  RtmpStreamSink* findStream(uint32_t id) override {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second;
  }
  void messageQueued() override { notify(); }

  void notify() {
    { std::lock_guard<std::mutex> hold(lock); }
    signal.notify_all();
  }
  /// Waits for `done` (checked under `lock`), at most `seconds`.
  template <class Done>
  bool waitFor(Done done, int seconds = 20) {
    std::unique_lock<std::mutex> hold(lock);
    return signal.wait_for(hold, std::chrono::seconds(seconds), done);
  }

  std::recursive_mutex streamsLock;
  std::map<uint32_t, RtmpStreamSink*> streams;
  std::mutex lock;
  std::condition_variable signal;
};

/// Keeps the audio and video it is handed (or, with `keep` false, only counts them).
class PlaySink final : public RtmpStreamSink {
 public:
  explicit PlaySink(PlayOwner& owner, bool keep = true) : owner_(owner), keep_(keep) {}
  void accountMessage(uint32_t length, uint8_t) override { accounted += length; }
  void deliverBuffered(std::unique_ptr<RtmpMessage> m) override { take(std::move(m)); }
  void deliverData(std::unique_ptr<RtmpMessage> m) override { take(std::move(m)); }
  void deliverAudio(std::unique_ptr<RtmpMessage> m) override { take(std::move(m)); }
  void deliverVideo(std::unique_ptr<RtmpMessage> m) override { take(std::move(m)); }
  void deliverOther(std::unique_ptr<RtmpMessage> m) override { take(std::move(m)); }
  void streamBegin(bool fresh) override { began += fresh; }
  void markEndOfData() override {
    { std::lock_guard<std::mutex> hold(owner_.lock); ended = true; }
    owner_.notify();
  }
  void bufferEvent(int32_t) override {}
  void positionReport(uint32_t, bool) override {}

  /// Audio and video, in arrival order (read under the owner's lock or after join).
  std::vector<std::unique_ptr<RtmpMessage>> media;
  uint64_t mediaCount = 0;
  uint64_t mediaBytes = 0;
  bool ended = false;
  int began = 0;
  uint64_t accounted = 0;

 private:
  void take(std::unique_ptr<RtmpMessage> m) {
    if (m->type() != kRtmpAudio && m->type() != kRtmpVideo) return;
    bool tell = keep_;
    {
      std::lock_guard<std::mutex> hold(owner_.lock);
      ++mediaCount;
      mediaBytes += m->dataSize();
      if (keep_) media.push_back(std::move(m));
      tell = tell || ended;
    }
    if (tell) owner_.notify();
  }
  PlayOwner& owner_;
  bool keep_;
};

/// One play: connect to `app`, createStream, a buffer length of `bufferMs`, play `name`.
struct RtmpPlay {
  explicit RtmpPlay(bool keepMedia = true) : sink(owner, keepMedia) { connection.setConnectionQueue(&commands); }
  ~RtmpPlay() {
    connection.stop();
    connection.join();
    streamQueue.reset();
  }

  /// The `_result` of `transaction` among the replies so far, its values in `into`.
  const play_amf::Value* reply(double transaction, std::vector<play_amf::Value>* into) {
    while (std::unique_ptr<RtmpMessage> m = commands.takeIncoming(kRtmpCommand)) replies.push_back(std::move(m));
    for (auto& m : replies) {
      std::vector<play_amf::Value> v = play_amf::values(*m);
      if (v.size() >= 2 && v[0].text == "_result" && v[1].number == transaction) {
        *into = v;
        return &into->back();
      }
    }
    return nullptr;
  }

  /// False on the first failure. `connectMembers` go into the connect's command object after "app" and "tcUrl".
  bool start(const std::string& host, uint16_t port, const std::string& app, const std::string& name,
             uint32_t bufferMs = 2000, const std::vector<std::pair<std::string, std::string>>& connectMembers = {},
             int32_t kind = kRtmpKind) {
    namespace amf = play_amf;
    std::vector<uint8_t> c;
    amf::string(c, "connect");
    amf::number(c, 1);
    std::vector<std::pair<std::string, std::string>> members{
        {"app", app}, {"tcUrl", "rtmp://" + host + ":" + std::to_string(port) + "/" + app}};
    members.insert(members.end(), connectMembers.begin(), connectMembers.end());
    amf::object(c, members);
    commands.setConnectCommand(amf::command(c));
    if (!connection.startConnect(host, port, kind, RtmpTransport::Settings{})) return false;
    std::vector<amf::Value> v;
    if (!owner.waitFor([&] { return reply(1, &v) || !connection.isOpen(); }) || v.size() < 4) return false;
    if (v[3].members["code"] != "NetConnection.Connect.Success") return false;

    std::vector<uint8_t> cs;
    amf::string(cs, "createStream");
    amf::number(cs, 2);
    cs.push_back(5);
    commands.queueOutgoing(amf::command(cs));
    if (!owner.waitFor([&] { return reply(2, &v) || !connection.isOpen(); }) || v.size() < 4) return false;
    stream = uint32_t(v[3].number);
    {
      std::lock_guard<std::recursive_mutex> hold(owner.streamsLock);
      owner.streams[stream] = &sink;
    }
    const uint8_t bufferLength[10] = {0,
                                      3,
                                      uint8_t(stream >> 24),
                                      uint8_t(stream >> 16),
                                      uint8_t(stream >> 8),
                                      uint8_t(stream),
                                      uint8_t(bufferMs >> 24),
                                      uint8_t(bufferMs >> 16),
                                      uint8_t(bufferMs >> 8),
                                      uint8_t(bufferMs)};
    connection.writer().queueUserControl(bufferLength, sizeof bufferLength);
    connection.wake();
    std::vector<uint8_t> p;
    amf::string(p, "play");
    amf::number(p, 0);
    p.push_back(5);
    amf::string(p, name);
    streamQueue = std::make_unique<RtmpMessageQueue>(connection, &sink, 0);
    streamQueue->queueOutgoing(amf::command(p));
    streamQueue->restamp(stream);
    return true;
  }

  PlayOwner owner;
  PlaySink sink;
  RtmpConnection connection{owner};
  RtmpMessageQueue commands{connection, nullptr, 2};
  std::vector<std::unique_ptr<RtmpMessage>> replies;
  uint32_t stream = 0;
  std::unique_ptr<RtmpMessageQueue> streamQueue;
};

// ---- nginx with chosen settings ---------------------------------------------

/// nginx with the RTMP module on a free loopback port, its "vod" application playing the folder's files: the
/// clip "clip.flv" that `ffmpegArguments` (the ffmpeg arguments before the output file) make, with
/// `serverLines` added to the server block ("chunk_size 4096;" and "ack_window ...;" and so on).
class NginxRtmp {
 public:
  NginxRtmp(const std::string& ffmpegArguments, const std::string& serverLines) {
    if (dir_.path().empty()) return;
    vod_ = dir_.path() + "/vod";
    std::filesystem::create_directories(vod_);
    std::filesystem::create_directories(dir_.path() + "/logs");
    const std::string make = "ffmpeg -nostdin -loglevel error -y " + ffmpegArguments + " '" + vod_ + "/clip.flv'";
    if (std::system(make.c_str()) != 0) return;
    port_ = ::qz::test::freeLoopbackPort();
    {
      std::ofstream conf(dir_.path() + "/nginx.conf");
      conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
           << "user root;\nworker_processes 1;\npid " << dir_.path() << "/nginx.pid;\n"
           << "error_log stderr notice;\nevents { worker_connections 64; }\n"
           << "rtmp { server { listen 127.0.0.1:" << port_ << "; " << serverLines << "\n"
           << "  application vod { play " << vod_ << "; } } }\n";
    }
    server_ = std::make_unique<::qz::test::PeerProcess>(
        std::vector<std::string>{"nginx", "-p", dir_.path(), "-c", dir_.path() + "/nginx.conf", "-g", "daemon off;"},
        "start worker process");
  }
  bool ready() const { return server_ && server_->ready(); }
  std::string log() const { return server_ ? server_->log() : "not started"; }
  uint16_t port() const { return port_; }
  const std::string& folder() const { return dir_.path(); }
  std::string clip() const { return vod_ + "/clip.flv"; }

 private:
  TempFolder dir_;
  std::string vod_;
  uint16_t port_ = 0;
  std::unique_ptr<::qz::test::PeerProcess> server_;
};

}  // namespace qz::net::test_rtmp
