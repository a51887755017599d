// IP multicast within groups: the sealed datagrams against python's
// cryptography package, and members on a small in-process stand-in for the
// LAN medium (what a member sends to a multicast address reaches every
// member that opened a socket on it, itself included, as the loopback's
// multicast does) over real sessions on 127.0.0.1 on a virtual clock: they
// find each other by their announcements alone, keep the announcement
// timeline, answer requests, ignore their own echo, and drop hostile
// datagrams.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "GroupTestSupport.h"
#include "net/rtmfp/SocketFactory.h"
#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmfp/group/JoinedGroup.h"
#include "net/rtmfp/group/LanDatagram.h"

namespace qz::net::rtmfp::lantest {
namespace {

using grouptest::Traffic;

// Writes two lowercase digits per byte, so the bytes 0x01 0xab become "01ab". The buffer has three
// chars because snprintf adds a terminator.
std::string lanHex(const uint8_t* bytes, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}
// The cast to unsigned bytes matters: a plain char such as 0xef may be negative and would print as
// "ffffffef", cut to the buffer, instead of "ef".
std::string lanHex(const std::string& s) { return lanHex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Reads pairs of digits and stops before a lone last one, so "abc" gives the single byte 0xab.
// std::stoi throws on a pair that does not start with a hex digit.
std::vector<uint8_t> lanUnhex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Collects what the command writes to its standard output. The exit status is not looked at and a
// failed popen gives an empty string, so a caller has to judge the run by its output. Line ends
// are stripped only from the tail; those between lines stay.
std::string lanCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Builds one option of a specifier as hex text: a length byte that counts the type and the value,
// the type, then the value. An empty value gives length 01 and a six-byte address gives 07. The
// length is a single byte, so a value past 254 bytes would wrap it.
std::string lanOption(uint8_t type, const std::string& value = "") {
  uint8_t head[2] = {uint8_t(1 + value.size()), type};
  return lanHex(head, 2) + lanHex(value);
}

/// The specifier proper of a group with member updates on one multicast
/// address (239.255.42.1:30000), and the group's LAN keys.
std::string lanSpecifier(const std::string& tag, bool memberUpdates = true) {
  // Four address bytes, then the port with its high byte first: 0x7530 is 30000.
  const std::string address("\xef\xff\x2a\x01\x75\x30", 6);
  std::string text = "G:" + lanOption(kGroupspecRouting) + lanOption(kGroupspecPosting) +
                     lanOption(kGroupspecMulticast) + lanOption(kGroupspecIpMulticastAddress, address);
  if (memberUpdates) text += lanOption(kGroupspecMemberUpdates);
  // The tag keeps the tests' groups apart: it is part of the text the keys are made from, so two
  // tags give two sets of keys. The closing "00" is the marker that properOf() takes off again.
  return text + lanOption(kGroupspecTag, tag) + "00";
}

/// The specifier proper: the text before the marker.
std::string properOf(const std::string& spec) { return spec.substr(0, spec.size() - 2); }

// Derives the keys from the text alone, as a SHA-256 digest of it together with the text itself.
// Anyone who holds the specifier can therefore seal and open the group's datagrams, which is how
// the tests forge members and read the log.
bool keysOf(const std::string& proper, LanKeys* keys) {
  uint8_t digest[kSha256Length];
  return sha256Digest(proper.data(), proper.size(), digest) && keys->set(digest, proper.data(), uint32_t(proper.size()));
}

// An empty result means that seal() refused the options. It cannot be confused with an empty
// option list, because that still yields the 8 bytes of the tag.
std::string sealed(LanKeys* keys, const std::string& options) {
  ByteBuffer out;
  if (!keys->seal(reinterpret_cast<const uint8_t*>(options.data()), uint32_t(options.size()), &out)) return "";
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

// The binary counterpart of lanOption(): this one makes options for inside a datagram, not hex
// text for a specifier. Results can be concatenated into a list.
std::string optionBytes(uint64_t type, const std::string& value = "") {
  ByteBuffer out;
  appendVluOption(type, reinterpret_cast<const uint8_t*>(value.data()), uint32_t(value.size()), &out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.length());
}

// Python's cryptography package does the same AES-CBC and HMAC: it opens
// what we sealed, and seals what we must open.
TEST(GroupLanDatagram, SealedAsPythonsCryptographyPackageSealsIt) {
  const std::string proper = properOf(lanSpecifier("python"));
  LanKeys keys;
  ASSERT_TRUE(keysOf(proper, &keys));
  const std::string options = optionBytes(kLanAnnounce, std::string(32, '\x5a')) + optionBytes(kLanRequest);
  const std::string datagram = sealed(&keys, options);
  // The 32-byte id with its option head and the short request option need more than two AES
  // blocks, so they are padded to three, 48 bytes. The HMAC, cut to 8 bytes, follows the
  // ciphertext.
  ASSERT_EQ(datagram.size(), 48u + 8u);
  // The specifier plays two parts here: the first 16 bytes of its SHA-256 are the AES key, and the
  // text itself is the HMAC key. The tag is taken over the ciphertext and checked before
  // decrypting. The script prints two lines: our options with their padding, then its own sealing
  // of the third argument. In Python -34 % 16 is 14, which pads 34 bytes to 48.
  const std::string script =
      "import sys,hashlib,hmac\n"
      "from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes\n"
      "p=sys.argv[1].encode(); d=bytes.fromhex(sys.argv[2])\n"
      "k=hashlib.sha256(p).digest()[:16]\n"
      "c,t=d[:-8],d[-8:]\n"
      "assert hmac.new(p,c,hashlib.sha256).digest()[:8]==t\n"
      "x=Cipher(algorithms.AES(k),modes.CBC(bytes(16))).decryptor()\n"
      "print((x.update(c)+x.finalize()).hex())\n"
      "e=Cipher(algorithms.AES(k),modes.CBC(bytes(16))).encryptor()\n"
      "m=bytes.fromhex(sys.argv[3]); m=m+bytes(-len(m)%16)\n"
      "c=e.update(m)+e.finalize(); print((c+hmac.new(p,c,hashlib.sha256).digest()[:8]).hex())\n";
  const std::string hint = optionBytes(kLanHint, std::string(32, '\x11'));
  // The script stands between single quotes in the shell, so it must not contain one itself. The
  // specifier is "G:" and hex digits and needs no escaping.
  const std::string out = lanCommand("python3 -c '" + script + "' '" + proper + "' " + lanHex(datagram) + " " +
                                     lanHex(hint));
  const size_t newline = out.find('\n');
  // If an assertion in the script fails, nothing is printed to standard output and no newline is
  // found, so the test stops here rather than comparing empty strings.
  ASSERT_NE(newline, std::string::npos) << out;
  // Options of 36 bytes get 12 zeros. The outer % 16 keeps a list that already fills its blocks
  // from gaining a whole block of padding.
  std::string padded = options + std::string((16 - options.size() % 16) % 16, '\0');
  EXPECT_EQ(out.substr(0, newline), lanHex(padded));
  const std::vector<uint8_t> theirs = lanUnhex(out.substr(newline + 1));
  ByteBuffer plain;
  // This is the opposite direction: the same keys object that sealed our datagram opens the one
  // Python sealed.
  ASSERT_TRUE(keys.open(theirs.data(), uint32_t(theirs.size()), &plain));
  std::vector<LanOption> read;
  ASSERT_TRUE(readLanOptions(plain.data(), plain.length(), &read));
  ASSERT_EQ(read.size(), 1u);  // the zero padding reads as nothing
  EXPECT_EQ(read[0].type, kLanHint);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read[0].value), read[0].length), std::string(32, '\x11'));
}

TEST(GroupLanDatagram, LengthsTagsAndOptionListsThatDoNotHoldAreRefused) {
  LanKeys keys;
  ByteBuffer plain;
  const uint8_t some[16] = {1, 2, 3};
  EXPECT_FALSE(keys.open(some, 16, &plain));  // not keyed
  ASSERT_TRUE(keysOf(properOf(lanSpecifier("refused")), &keys));
  std::string good = sealed(&keys, optionBytes(kLanAnnounce, std::string(32, 'a')));
  ASSERT_EQ(good.size(), 48u + 8u);
  struct Row {
    std::string bytes;
    bool opens;
  };
  std::string wrongTag = sealed(&keys, "x");
  ASSERT_EQ(wrongTag.size(), 24u);
  // "x" is padded to one block, so bytes 0 to 15 are ciphertext and 16 to 23 are the tag; byte 20
  // lies in the tag.
  wrongTag[20] ^= 1;
  std::string wrongCipher = good;
  wrongCipher[3] ^= 0x40;
  const Row rows[] = {
      {good, true},
      {sealed(&keys, ""), true},       // 8 bytes: the tag alone
      {wrongTag, false},               // 24 bytes, a tag bit flipped
      {wrongCipher, false},            // the tag no longer covers it
      {good.substr(0, 20), false},     // 12 bytes of ciphertext
      {good.substr(0, 7), false},      // shorter than a tag
      {std::string(8200, '\0'), false}, // longer than a datagram
  };
  for (const Row& row : rows) {
    EXPECT_EQ(keys.open(reinterpret_cast<const uint8_t*>(row.bytes.data()), uint32_t(row.bytes.size()), &plain),
              row.opens)
        << row.bytes.size();
  }
  // The largest payload fits; one more block does not.
  EXPECT_EQ(sealed(&keys, std::string(kLanMaxCiphertext, 'p')).size(), size_t(kLanMaxDatagram));
  // The extra byte would need another block beyond the limit. sealed() turns the refusal into an
  // empty string.
  EXPECT_EQ(sealed(&keys, std::string(kLanMaxCiphertext + 1, 'p')), "");
  // A list cut in an option keeps the options before it.
  std::string list = std::string(3, '\0') + optionBytes(kLanRequest) + optionBytes(kLanHint, "abc");
  std::vector<LanOption> read;
  // Leaving out the last byte makes the hint's length run past the end of the list. The zero bytes
  // in front are skipped just like padding at the end. The result is false although `read` has
  // been filled, so a caller that wants whole lists must check the result and not the vector.
  EXPECT_FALSE(readLanOptions(reinterpret_cast<const uint8_t*>(list.data()), uint32_t(list.size() - 1), &read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].type, kLanRequest);
}

/// The LAN medium: sockets by member, datagrams queued until delivered.
struct LanMedium {
  // The tag is the number the group passed when it opened the socket. It is handed back with each
  // datagram, so the manager can tell which of its sockets received it.
  struct Socket {
    int member;
    uint32_t id;
    int32_t tag;
    NetAddress address;
  };
  // `member` is the sender's index and `time` is the virtual clock at the moment of sending.
  struct Sent {
    int member;
    uint32_t time;
    std::string bytes;
  };
  // Delivery goes to every socket in this list without comparing addresses, which is enough while
  // a test uses one multicast address.
  std::vector<Socket> sockets;
  // `queue` is emptied by each delivery, while `log` keeps every datagram for the whole test, so
  // that the tests can count them and measure the time between them.
  std::vector<Sent> queue;
  std::vector<Sent> log;
  // Both vectors are indexed by member number, so they must be filled in the order the endpoints
  // are made. The managers belong to the endpoints and are only borrowed here.
  std::vector<GroupManager*> managers;
  std::vector<NetAddress> sources;
  // Points at the fixture's clock and must be set before a member sends, because sendTo() reads it
  // for the time stamp.
  uint32_t* clock = nullptr;
  uint32_t nextId = 4;

  bool deliver() {
    if (queue.empty()) return false;
    std::vector<Sent> now;
    // Receiving a datagram can make a member send, which appends to `queue`. Taking the batch out
    // first keeps this loop valid and leaves the new datagrams for the next call.
    now.swap(queue);
    for (const Sent& d : now) {
      // The loop walks a copy because a member may open or close a socket while it handles the
      // datagram, which would invalidate iterators into the real list.
      std::vector<Socket> open = sockets;
      for (const Socket& s : open) {
        // TearDown() sets the managers to null before it destroys the endpoints; such members are
        // passed over.
        if (!managers[size_t(s.member)]) continue;
        managers[size_t(s.member)]->receiveLanDatagram(reinterpret_cast<const uint8_t*>(d.bytes.data()),
                                                       uint32_t(d.bytes.size()),
                                                       sources[size_t(d.member)].sockaddrPointer(), nullptr, s.tag);
      }
    }
    // True counts as progress in pump(), which then makes another round before it moves the clock.
    return true;
  }
};

// Stands between one member's GroupManager and the shared medium. It knows the member's index, so
// that sockets and datagrams are entered under the right member.
class LanFactory : public SocketFactory {
 public:
  LanFactory(LanMedium* medium, int member) : medium_(medium), member_(member) {}
  uint32_t openSocket(void*, const NetAddress* address, const NetAddress*, int32_t tag) override {
    if (!address) return kNoExtraSocket;
    LanMedium::Socket s{member_, medium_->nextId++, tag, NetAddress()};
    s.address.copyFrom(address);
    medium_->sockets.push_back(s);
    return s.id;
  }
  void closeSocket(void*, uint32_t id) override {
    // Ids are handed out by counting up and not used again, so at most one entry goes. An unknown
    // id changes nothing.
    auto& v = medium_->sockets;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const LanMedium::Socket& s) { return s.id == id; }), v.end());
  }
  // Only queues the datagram; nobody receives it before the next deliver(), so a member is not
  // called back from within its own send. The bytes are copied because the pointer belongs to the
  // caller. The destination is not used.
  bool sendTo(void*, const uint8_t* bytes, uint32_t length, const NetAddress*) override {
    LanMedium::Sent d{member_, *medium_->clock, std::string(reinterpret_cast<const char*>(bytes), length)};
    medium_->queue.push_back(d);
    medium_->log.push_back(d);
    return true;
  }

 private:
  LanMedium* medium_;
  int member_;
};

// One member with two ways out: sessions run over a real UDP socket on the loopback, while
// multicast goes through the factory to the medium. It is also the host of its SessionManager,
// giving it the time, a work queue and the socket.
class LanEndpoint : public RtmfpHost {
 public:
  LanEndpoint(const char* name, uint32_t* clock, Traffic* traffic, LanMedium* medium, int index)
      : factory(medium, index), clock_(clock), traffic_(traffic), medium_(medium) {
    fd = openLoopbackUdp(&address);
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(true);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
    groups = new GroupManager(manager, &factory, this);
  }
  // The groups go first because they were built on the session manager, and the adapter and codec
  // go after the manager that was given them. The queue is dropped before the manager is released,
  // and once more for whatever the release may have posted. All of this happens in the body, while
  // the host's own methods can still be called.
  ~LanEndpoint() override {
    groups->shutdown();
    groups->release();
    work_.drop();
    manager->release();
    work_.drop();
    codec->release();
    adapter->release();
    if (fd >= 0) close(fd);
  }
  uint32_t now() override { return *clock_; }
  // The work is only queued and runs at the next step(), not inside the call that posts it.
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength, uint32_t) override {
    // Peers the tests only made up are not there: what goes to them is lost.
    NetAddress target;
    if (!target.setFromSockaddr(to)) return false;
    bool known = false;
    for (const NetAddress& a : medium_->sources) known |= a.equals(&target);
    // A lost datagram is reported as sent but not counted. If it were counted, `sent` would stay
    // ahead of `received` and pump() would wait in poll() for something that cannot arrive.
    if (!known) return true;
    if (sendto(fd, data, length, 0, to, toLength) != static_cast<ssize_t>(length)) return false;
    ++traffic_->sent;
    return true;
  }
  bool step() {
    // Queued work runs before the socket is read. The results are joined with |= so that the
    // second part runs whatever the first one returned.
    bool progress = work_.run(manager, interfaceId);
    progress |= receiveWaiting(fd, manager, interfaceId, [this] {
      // This count is the other half of the one in sendDatagram(): the two totals are equal when
      // nothing is left in flight between the sockets.
      ++traffic_->received;
      return true;
    });
    return progress;
  }
  NetAddress netAddress() const {
    NetAddress out;
    out.setFromSockaddr(reinterpret_cast<const sockaddr*>(&address));
    return out;
  }
  std::string peerId() const {
    const ByteBuffer* id = adapter->ownDiscriminator().peerId();
    return std::string(reinterpret_cast<const char*>(id->data()), id->length());
  }

  // The destructor closes only a descriptor that is not negative, and makeEndpoints() checks for
  // the same thing.
  int fd = -1;
  sockaddr_in address{};
  FlowEventSink sink;
  LanFactory factory;
  // The four pointers below each hold a reference that the destructor releases.
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  GroupManager* groups = nullptr;
  int32_t interfaceId = -1;

 private:
  uint32_t* clock_;
  Traffic* traffic_;
  LanMedium* medium_;
  ManagerWorkQueue work_;
};

// Keeps what the group reports, in order of arrival. Ids and posts are copied into strings, and
// posts are taken with their length because they may contain zero bytes.
class LanListener : public GroupHandleListener {
 public:
  void onNeighborConnect(GroupHandle*, void*, const char*, const char* peerId) override { connects.emplace_back(peerId); }
  void onPostingNotify(GroupHandle*, void*, const uint8_t* bytes, uint32_t length) override {
    posts.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  std::vector<std::string> connects;
  std::vector<std::string> posts;
};

class GroupLan : public ::testing::Test {
 protected:
  void SetUp() override { medium.clock = &clock; }
  // Meant to be called once per test: the index starts at 0 each time, while `managers` and
  // `sources` are appended to, so a second call would break the match between index and member.
  void makeEndpoints(int n) {
    for (int i = 0; i < n; ++i) {
      std::string name = "lan-member-" + std::to_string(i);
      endpoints.push_back(std::make_unique<LanEndpoint>(name.c_str(), &clock, &traffic, &medium, i));
      // An ASSERT in a helper leaves only the helper; the test that called it goes on.
      ASSERT_GE(endpoints.back()->fd, 0);
      medium.managers.push_back(endpoints.back()->groups);
      medium.sources.push_back(endpoints.back()->netAddress());
    }
  }
  // Handles are closed while their managers still exist, then the medium forgets the managers, and
  // only then are the endpoints destroyed. A test may have closed a handle already, so close() has
  // to bear a second call.
  void TearDown() override {
    for (GroupHandle* h : handles) {
      h->close();
      h->release();
    }
    handles.clear();
    for (auto*& m : medium.managers) m = nullptr;
    endpoints.clear();
  }
  // Gives null when connect() refuses the specifier. Otherwise the fixture keeps the handle and
  // releases it in TearDown(), so a test must not release it itself.
  GroupHandle* join(int i, const std::string& spec, LanListener* listener) {
    GroupHandle* handle = endpoints[size_t(i)]->groups->connect(spec.c_str(), nullptr, listener);
    if (handle) handles.push_back(handle);
    return handle;
  }
  /// Steps every endpoint and the medium until `done` or `maxMs` of the
  /// virtual clock; datagrams in flight are waited for on the sockets.
  bool pump(const std::function<bool()>& done, uint32_t maxMs) {
    uint32_t advanced = 0;
    // The bound on rounds ends a run in which the members keep making work for each other and the
    // clock never gets to move.
    for (int round = 0; round < 2000000; ++round) {
      bool progress = medium.deliver();
      for (auto& e : endpoints) progress |= e->step();
      if (done()) return true;
      // Time stands still as long as anything happens, so a chain of messages and answers takes no
      // virtual time.
      if (progress) continue;
      // The kernel may not have delivered yet. Moving the virtual clock now could fire timers for
      // datagrams that are merely on their way, so this waits in real time, up to 20 seconds, and
      // gives up if nothing comes.
      if (traffic.sent > traffic.received) {
        std::vector<pollfd> fds;
        for (auto& e : endpoints) fds.push_back({e->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20000) <= 0) return false;
        continue;
      }
      uint32_t wait = 5000;
      // Advances exactly to the nearest timer of any member, or by 5000 ms if none is due sooner.
      // The send times in the log are therefore the due times themselves.
      for (auto& e : endpoints) wait = std::min(wait, e->manager->pollTimeout(true));
      // A timeout of 0 without progress would leave the clock where it is for ever, so it moves by
      // at least 1 ms.
      if (wait == 0) wait = 1;
      // A step that would pass the limit is not taken at all. With maxMs 3000 and the next timer
      // 5000 ms away, the result is false and the clock has not moved.
      if (advanced + wait > maxMs) return false;
      clock += wait;
      advanced += wait;
    }
    return false;
  }
  /// Announcement options of a logged datagram, read with the group's keys.
  std::vector<uint64_t> typesOf(const std::string& proper, const std::string& datagram) {
    LanKeys keys;
    ByteBuffer plain;
    std::vector<LanOption> options;
    std::vector<uint64_t> types;
    if (!keysOf(proper, &keys) ||
        !keys.open(reinterpret_cast<const uint8_t*>(datagram.data()), uint32_t(datagram.size()), &plain) ||
        !readLanOptions(plain.data(), plain.length(), &options)) {
      // A datagram that does not open or read gives an empty list, which no expected list in the
      // tests equals.
      return types;
    }
    for (const LanOption& o : options) types.push_back(o.type);
    return types;
  }
  // Hands a datagram straight to one member, past the medium: it is not logged and no other member
  // sees it. The member has dealt with it when this returns, so tests can look at its state at
  // once. The loop walks the real socket list, so the datagram must not make the member open or
  // close a socket.
  void inject(int member, const std::string& datagram, uint16_t sourcePort) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    from.sin_port = htons(sourcePort);
    for (const LanMedium::Socket& s : medium.sockets) {
      if (s.member != member) continue;
      endpoints[size_t(member)]->groups->receiveLanDatagram(reinterpret_cast<const uint8_t*>(datagram.data()),
                                                            uint32_t(datagram.size()),
                                                            reinterpret_cast<const sockaddr*>(&from), nullptr, s.tag);
    }
  }

  uint32_t clock = 1000;
  // One pair of counters for all endpoints, since a datagram sent by one is received by another.
  Traffic traffic;
  // Declared before `endpoints` and so destroyed after them; an endpoint that closes its sockets
  // while it goes down still finds the medium.
  LanMedium medium;
  std::vector<std::unique_ptr<LanEndpoint>> endpoints;
  std::vector<GroupHandle*> handles;
};

TEST_F(GroupLan, MembersWithoutAServerFindEachOtherByTheirAnnouncementsAndPass) {
  makeEndpoints(3);
  // Sized once before joining, because the groups keep pointers to the elements.
  std::vector<LanListener> heard(3);
  const std::string spec = lanSpecifier("lan-three");
  for (int i = 0; i < 3; ++i) ASSERT_NE(join(i, spec, &heard[size_t(i)]), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(medium.sockets[size_t(i)].member, i);
  auto allNeighbours = [&] {
    // Each of the three must have heard of the other two.
    for (auto& l : heard)
      if (l.connects.size() < 2) return false;
    return true;
  };
  ASSERT_TRUE(pump(allNeighbours, 120000));
  const std::string message = "heard on the LAN";
  ASSERT_TRUE(handles[2]->post(reinterpret_cast<const uint8_t*>(message.data()), uint32_t(message.size()), false));
  ASSERT_TRUE(pump([&] { return heard[0].posts.size() == 1 && heard[1].posts.size() == 1; }, 60000));
  EXPECT_EQ(heard[0].posts[0], message);
  // The member that posts is not notified of its own message.
  EXPECT_TRUE(heard[2].posts.empty());
  // The last handle closed takes the group's socket with it.
  handles[0]->close();
  // close() alone must do this: the fixture still holds its reference to the handle until
  // TearDown().
  EXPECT_EQ(std::count_if(medium.sockets.begin(), medium.sockets.end(), [](const LanMedium::Socket& s) { return s.member == 0; }), 0);
}

TEST_F(GroupLan, AMemberAloneAnnouncesTwiceWithARequestThenEveryTwentyFiveToThirtySeconds) {
  makeEndpoints(1);
  LanListener heard;
  const std::string spec = lanSpecifier("alone");
  const uint32_t joined = clock;
  ASSERT_NE(join(0, spec, &heard), nullptr);
  // Five datagrams take at most about 80 + 1000 + 3 * 30000 = 91080 ms, well inside the limit.
  ASSERT_TRUE(pump([&] { return medium.log.size() >= 5; }, 200000));
  std::vector<uint32_t> times;
  for (const auto& d : medium.log) times.push_back(d.time);
  EXPECT_GE(times[0] - joined, 20u);
  EXPECT_LT(times[0] - joined, 80u);
  EXPECT_EQ(times[1] - times[0], 1000u);
  for (size_t i = 2; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 25000u) << i;
    EXPECT_LT(times[i] - times[i - 1], 30000u) << i;
  }
  const std::vector<uint64_t> request{kLanAnnounce, kLanRequest};
  const std::vector<uint64_t> plain{kLanAnnounce};
  EXPECT_EQ(typesOf(properOf(spec), medium.log[0].bytes), request);
  EXPECT_EQ(typesOf(properOf(spec), medium.log[1].bytes), request);
  for (size_t i = 2; i < medium.log.size(); ++i) EXPECT_EQ(typesOf(properOf(spec), medium.log[i].bytes), plain) << i;
  // Its own echo (every datagram reached its socket too) added no member.
  JoinedGroup* group = handles[0]->group();
  EXPECT_EQ(group->lanPeerCount(), 0);
  EXPECT_EQ(group->overlay()->memberCount(), 0);
}

TEST_F(GroupLan, RequestsAreAnsweredSoonEchoesIgnoredAndTheEleventhPeerIsAHint) {
  makeEndpoints(1);
  LanListener heard;
  const std::string spec = lanSpecifier("answers");
  ASSERT_NE(join(0, spec, &heard), nullptr);
  // The two opening announcements are over after this, so the timer looked at below belongs to the
  // regular timeline.
  ASSERT_TRUE(pump([&] { return medium.log.size() >= 2; }, 10000));
  JoinedGroup* group = handles[0]->group();
  ASSERT_EQ(group->lanBurst(), 0);
  ASSERT_NE(group->lanTimer(), nullptr);
  LanKeys keys;
  ASSERT_TRUE(keysOf(properOf(spec), &keys));
  // A constant seed makes the ids and the junk the same in every run.
  std::mt19937 random(142);
  auto peer = [&] {
    std::string id(32, '\0');
    for (char& c : id) c = char(random());
    return id;
  };

  // A request from another member: the answer is due in 125 to 500 ms.
  inject(0, sealed(&keys, optionBytes(kLanAnnounce, peer()) + optionBytes(kLanRequest)), 40001);
  // Unsigned subtraction gives the time left, even where the clock has wrapped.
  uint32_t due = group->lanTimer()->due() - clock;
  EXPECT_GE(due, 125u);
  EXPECT_LT(due, 500u);
  EXPECT_EQ(group->lanQuiet(), 5);
  // Its own echo with a request changes nothing.
  const uint32_t before = group->lanTimer()->due();
  // The echo comes from a port the member does not use, so it can be recognised only by the peer
  // id in the announcement, not by the source address.
  inject(0, sealed(&keys, optionBytes(kLanAnnounce, endpoints[0]->peerId()) + optionBytes(kLanRequest)), 40002);
  EXPECT_EQ(group->lanTimer()->due(), before);
  EXPECT_EQ(group->lanQuiet(), 5);
  EXPECT_EQ(group->lanPeerCount(), 1);
  // Once answered, five foreign announcements pass; the sixth postpones
  // the next own one by 15 to 30 s.
  ASSERT_TRUE(pump([&] { return medium.log.size() >= 3; }, 1000));
  EXPECT_EQ(group->lanQuiet(), 0);
  inject(0, sealed(&keys, optionBytes(kLanAnnounce, peer())), 40003);
  EXPECT_EQ(group->lanQuiet(), 0);
  const uint32_t settled = group->lanTimer()->due();
  EXPECT_GE(settled - clock, 15000u);
  EXPECT_LT(settled - clock, 30000u);

  // Up to ten peers become neighbours through announcements, the rest hints.
  for (int i = group->lanPeerCount(); i < 12; ++i) {
    // Two peers have been counted by now, so i runs from 2 to 11 and ten more arrive, twelve in
    // all. Ten of them fill the limit; the overlay still learns of all twelve.
    inject(0, sealed(&keys, optionBytes(kLanAnnounce, peer())), uint16_t(41000 + i));
  }
  EXPECT_EQ(group->lanPeerCount(), JoinedGroup::kLanNeighborLimit);
  EXPECT_EQ(group->overlay()->memberCount(), 12);

  // Hostile bytes: every one dropped without a crash, nothing added.
  const int members = group->overlay()->memberCount();
  std::vector<std::string> hostile;
  for (int i = 0; i < 200; ++i) {
    std::string junk(size_t(random() % 80), '\0');
    for (char& c : junk) c = char(random());
    // The valid tag lets these bytes past open(), so the option reader and the code behind it meet
    // them. The unsealed ones below are meant to end at the length or the tag.
    hostile.push_back(sealed(&keys, junk));                      // sealed rubbish
    hostile.push_back(junk + std::string(8, '\0'));              // unsealed
  }
  // These four are sealed and well formed as options, but their contents do not hold: an id of the
  // wrong length, fragments without a stream, and an announcement that cannot be read.
  hostile.push_back(sealed(&keys, optionBytes(kLanAnnounce, "short")));
  hostile.push_back(sealed(&keys, optionBytes(kLanFragment, "orphan fragment")));
  hostile.push_back(sealed(&keys, optionBytes(kLanStreamKey, std::string(32, 'k')) + optionBytes(kLanFragment, "x")));
  hostile.push_back(sealed(&keys, optionBytes(kLanStreamAnnouncement, "not an announcement")));
  for (const std::string& h : hostile) inject(0, h, 42000);
  EXPECT_LE(group->overlay()->memberCount(), members + 20);  // sealed rubbish may name peers, within bounds
  // The condition is never met, so false is the only good outcome; what counts is that the
  // member's timers and queued work still run after the junk.
  EXPECT_FALSE(pump([&] { return false; }, 3000));  // the member goes on running
}

TEST_F(GroupLan, WithoutMemberUpdatesAnnouncementsAreNeitherSentNorHeard) {
  makeEndpoints(1);
  LanListener heard;
  const std::string spec = lanSpecifier("quiet", false);
  ASSERT_NE(join(0, spec, &heard), nullptr);
  // The socket is opened all the same; only the announcements depend on the member updates option.
  EXPECT_EQ(medium.sockets.size(), 1u);
  LanKeys keys;
  ASSERT_TRUE(keysOf(properOf(spec), &keys));
  // Properly sealed and asking for an answer, so it is the group's own setting and not a bad tag
  // that makes it ignored.
  inject(0, sealed(&keys, optionBytes(kLanAnnounce, std::string(32, 'q')) + optionBytes(kLanRequest)), 40000);
  EXPECT_FALSE(pump([&] { return !medium.log.empty(); }, 60000));
  EXPECT_EQ(handles[0]->group()->lanTimer(), nullptr);
  EXPECT_EQ(handles[0]->group()->overlay()->memberCount(), 0);
}

}  // namespace
}  // namespace qz::net::rtmfp::lantest
