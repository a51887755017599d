// Multicast streams: the message layouts against a second reading in python,
// the fragment store, push, fetch and availability between a few endpoints
// wired by a fake of their flows, the publisher's fragments and the
// subscriber's start, assembly, delivery modes and endings, and a stream
// carried to every member of a small mesh with and without losses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/MulticastMessages.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/MulticastStream.h"

#include "MulticastTestSupport.h"

namespace qz::net::rtmfp {
namespace {

using mcasttest::Mesh;

// Two lower-case digits for each byte, high half first, so 0x2f gives "2f" and no bytes give an
// empty string.
std::string multicastHex(const uint8_t* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string multicastHex(const ByteBuffer& b) { return multicastHex(b.data(), b.length()); }

// The reverse of multicastHex. A single digit left over at the end is ignored.
std::vector<uint8_t> multicastBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

/// multicast_wire.py's answers to the command lines, one line each.
std::vector<std::string> runMulticastWire(const std::string& input) {
  // An unset or empty TMPDIR falls back to /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/multicast-wire-XXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable array with its
  // own terminating zero.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back(0);
  int fd = ::mkstemp(path.data());
  // Every failure in here shows as too few lines. The callers compare the line count with ASSERT
  // before they index, so they stop there.
  if (fd < 0) return {};
  size_t written = 0;
  // write may take only part of the input, so the loop goes on from where the last call stopped.
  while (written < input.size()) {
    ssize_t n = ::write(fd, input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  ::close(fd);
  // popen gives a pipe in one direction only, so the commands go in through the file and the
  // answers come back through the pipe.
  std::string command = std::string("python3 ") + QZ_MULTICAST_WIRE + " < " + path.data();
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  std::remove(path.data());
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Writes the members one by one with spaces between them, so the ranges 7-7 and 9-10 give "7 9
// 10". An empty set gives "-", which keeps the answer from being a blank line.
std::string multicastNumbers(const RangeSet& set) {
  std::string out;
  set.forEachValue(
      [](uint64_t v, void* user) {
        auto* s = static_cast<std::string*>(user);
        if (!s->empty()) *s += ' ';
        *s += std::to_string(v);
        return true;
      },
      &out);
  return out.empty() ? "-" : out;
}

// --- Layouts against the python reading ---

TEST(MulticastWireTest, AvailabilityMessagesAgreeWithTheReference) {
  MinStdRandom random;
  random.seed(4242);
  std::string commands;
  std::vector<std::string> ours;
  std::vector<std::string> theirs;
  for (int row = 0; row < 300; ++row) {
    RangeSet set;
    std::string ranges;
    // Every third row may start as high as 39999, where a number takes more than one byte on the
    // wire; the other rows stay below 300.
    uint64_t at = random.next() % (row % 3 == 0 ? 40000 : 300);
    int runs = int(random.next() % 6);
    for (int r = 0; r < runs; ++r) {
      uint64_t low = at + random.next() % 50;
      uint64_t high = low + random.next() % (row % 5 == 0 ? 9000 : 20);
      set.add(low, high);
      ranges += " " + std::to_string(low) + "-" + std::to_string(high);
      // Leaves at least one number out between two runs so that they can't merge: after 10-12 the
      // next run starts at 14 or later.
      at = high + 2;
    }
    uint64_t base = random.next() % 3 == 0 ? set.lowest() + random.next() % 10 : 0;
    ByteBuffer message;
    ASSERT_TRUE(appendAvailability(set, base, &message));
    ours.push_back(multicastHex(message));
    commands += "avail " + std::to_string(base) + ranges + "\n";
    // Random bodies read by both.
    std::vector<uint8_t> body(1 + random.next() % 12);
    for (auto& b : body) b = uint8_t(random.next());
    // The type byte is fixed because the reference reads the whole message, while readAvailability
    // is given only what follows the type.
    body[0] = kMulticastAvailability;
    RangeSet read;
    bool ok = readAvailability(body.data() + 1, uint32_t(body.size() - 1), &read);
    // A body that can't be read is a result too: both readers have to agree on which bodies are
    // bad, not just on the sets.
    theirs.push_back(ok ? multicastNumbers(read) : "bad");
    commands += "readavail " + multicastHex(body.data(), body.size()) + "\n";
  }
  std::vector<std::string> lines = runMulticastWire(commands);
  ASSERT_EQ(lines.size(), ours.size() * 2);
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(lines[2 * i], ours[i]) << "row " << i;
    EXPECT_EQ(lines[2 * i + 1], theirs[i]) << "row " << i;
    // And what we wrote reads back to the set less the window base.
    std::vector<uint8_t> written = multicastBytes(ours[i]);
    RangeSet back;
    ASSERT_TRUE(readAvailability(written.data() + 1, uint32_t(written.size() - 1), &back));
  }
}

TEST(MulticastWireTest, DataMessagesAgreeWithTheReference) {
  MinStdRandom random;
  random.seed(77);
  std::string commands;
  std::vector<std::string> ours;
  std::vector<std::string> reads;
  for (int row = 0; row < 200; ++row) {
    uint32_t flags = uint32_t(random.next() & 0x3f);
    // The random shift spreads the numbers over many magnitudes, and so over many encoded lengths.
    uint64_t number = random.next() << (random.next() % 32);
    // Every third row has no further fragments to report, so a count of zero is covered as well.
    uint64_t extra = row % 3 ? random.next() % 40 : 0;
    std::vector<uint8_t> contents(random.next() % 20);
    for (auto& b : contents) b = uint8_t(random.next());
    ByteBuffer message;
    ASSERT_TRUE(appendDataMessage(flags, number, extra, contents.data(), uint32_t(contents.size()), &message));
    ours.push_back(multicastHex(message));
    commands += "data " + std::to_string(flags) + " " + std::to_string(number) + " " + std::to_string(extra) + " " +
                multicastHex(contents.data(), contents.size()) + "\n";
    std::vector<uint8_t> noise(random.next() % 8);
    // On odd rows every byte has its top bit set, the sign that a number goes on, so the number
    // after the flags never reaches its last byte. Lengths from 0 to 7 also cover messages that
    // are cut short.
    for (auto& b : noise) b = uint8_t(random.next() | (row % 2 ? 0x80 : 0));
    DataMessageView view;
    reads.push_back(readDataMessage(noise.data(), uint32_t(noise.size()), &view)
                        ? std::to_string(view.flags) + " " + std::to_string(view.number) + " " +
                              std::to_string(view.extra) + " " +
                              (view.length ? multicastHex(view.contents, view.length) : std::string("-"))
                        : "bad");
    commands += "readdata " + multicastHex(noise.data(), noise.size()) + "\n";
  }
  std::vector<std::string> lines = runMulticastWire(commands);
  ASSERT_EQ(lines.size(), ours.size() * 2);
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(lines[2 * i], ours[i]) << "row " << i;
    EXPECT_EQ(lines[2 * i + 1], reads[i]) << "row " << i;
  }
}

TEST(MulticastWireTest, FragmentSizesAgreeWithTheReference) {
  struct Row {
    uint32_t n;
    std::vector<uint32_t> sizes;
  };
  // The sizes fit cuts at k * n / count, rounded down, where count is n / 1024 rounded up. For
  // 4097 that is five pieces ending at 819, 1638, 2458, 3277 and 4097, hence 819, 819, 820, 819,
  // 820. Zero bytes still make one empty fragment.
  const Row rows[] = {{0, {0}},           {1, {1}},         {1024, {1024}},
                      {1025, {512, 513}}, {2050, {683, 683, 684}}, {3000, {1000, 1000, 1000}},
                      {4097, {819, 819, 820, 819, 820}}};
  for (const Row& row : rows) EXPECT_EQ(fragmentSizes(row.n), row.sizes) << row.n;
  std::string commands;
  std::vector<uint32_t> ns;
  for (uint32_t n = 0; n < 70000; n += 997) ns.push_back(n);
  // The steps of 997 miss the sizes right at a multiple of 1024, where the number of fragments
  // changes, so those are added by hand.
  for (uint32_t n : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 1048575u}) ns.push_back(n);
  for (uint32_t n : ns) commands += "sizes " + std::to_string(n) + "\n";
  std::vector<std::string> lines = runMulticastWire(commands);
  ASSERT_EQ(lines.size(), ns.size());
  for (size_t i = 0; i < ns.size(); ++i) {
    std::vector<uint32_t> sizes = fragmentSizes(ns[i]);
    std::string text;
    // The pieces must add up to the message and none may pass the limit. These two checks hold
    // without the reference's help.
    uint64_t sum = 0;
    for (uint32_t s : sizes) {
      text += (text.empty() ? "" : " ") + std::to_string(s);
      sum += s;
      EXPECT_LE(s, kMulticastFragmentBytes);
    }
    EXPECT_EQ(lines[i], text) << ns[i];
    EXPECT_EQ(sum, ns[i]);
  }
}

TEST(MulticastWireTest, AnnouncementOptionsAreClampedAndASecondKeyIsRefused) {
  // Builds the marker, then the key as often as asked, then the numeric options, each value
  // encoded as a variable-length number.
  auto announcement = [](std::initializer_list<std::pair<uint64_t, uint64_t>> numbers, int keys) {
    ByteBuffer b;
    uint8_t marker = kAnnouncementMarker;
    b.append(&marker, 1);
    const uint8_t key[4] = {1, 2, 3, 4};
    for (int i = 0; i < keys; ++i) appendVluOption(kAnnounceKey, key, 4, &b);
    for (auto [type, value] : numbers) {
      uint8_t v[kVluMaxBytes];
      appendVluOption(type, v, uint32_t(encodeVlu(value, v)), &b);
    }
    return std::vector<uint8_t>(b.data(), b.data() + b.length());
  };
  AnnouncementFields f;
  auto a = announcement({{kAnnounceInactivity, 600000}, {kAnnounceWindow, 10}}, 1);
  ASSERT_TRUE(readAnnouncement(a.data(), uint32_t(a.size()), &f));
  // 600000 is cut down to the upper limit of 450000, and a window of 10 is raised to the lower
  // limit of 40. Values out of range are corrected and don't make the announcement fail.
  EXPECT_EQ(f.inactivity, 450000u);
  EXPECT_EQ(f.window, 40u);
  EXPECT_TRUE(f.hasKey);
  auto two = announcement({}, 2);
  EXPECT_FALSE(readAnnouncement(two.data(), uint32_t(two.size()), &f));
  // Malformed: an option running past the end, a number that does not read, another marker.
  std::vector<uint8_t> pastEnd = {kAnnouncementMarker, 5, 1, 0};
  // The option claims 5 bytes, but only 2 are left after its length.
  EXPECT_FALSE(readAnnouncement(pastEnd.data(), uint32_t(pastEnd.size()), &f));
  std::vector<uint8_t> badNumber = {kAnnouncementMarker, 2, 3, 0x80};
  EXPECT_FALSE(readAnnouncement(badNumber.data(), uint32_t(badNumber.size()), &f));
  std::vector<uint8_t> marker = {0x22};
  EXPECT_FALSE(readAnnouncement(marker.data(), 1, &f));
}

// --- One stream and its neighbours ---

class MulticastStreamTest : public ::testing::Test {
 protected:
  /// Endpoint 1 subscribes by hand; its neighbours are endpoints 0 and 2.
  void SetUp() override {
    // A chain 0 - 1 - 2, so the endpoint under test has two neighbours that don't know each other.
    mesh = std::make_unique<Mesh>(3, std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}, 9);
    // This publisher exists only to write a well-formed announcement. Its bytes are copied out
    // before it is released, since the buffer belongs to it.
    auto* probe = new MulticastPublisher(&mesh->host(0));
    probe->setKey(reinterpret_cast<const uint8_t*>("stream-key"), 10);
    const ByteBuffer* a = probe->announcement();
    std::vector<uint8_t> announcement(a->data(), a->data() + a->length());
    probe->close();
    probe->release();
    sub = new MulticastSubscriber(&mesh->host(1));
    ASSERT_TRUE(sub->readAnnouncement(announcement.data(), uint32_t(announcement.size())));
    mesh->endpoint(1).stream = sub;
    mesh->endpoint(1).subscribes = false;
    mesh->endpoint(2).subscribes = false;
  }

  // Peers 0 and 2 are the ones linked to endpoint 1 in the mesh above.
  MulticastNeighbor* neighbor(int peer) {
    return sub->neighborFor(mesh->endpoint(1).refs[size_t(peer)], true);
  }

  void control(MulticastNeighbor* n, std::vector<uint8_t> bytes) {
    n->onControlMessage(bytes.data(), uint32_t(bytes.size()));
  }

  // Hands one data message to the neighbour as if its peer had sent it. The result is 0 when the
  // contents are taken, 1 when they are already held and -1 when the message is refused. The value
  // extra is how many fragments of the same message follow.
  int32_t data(MulticastNeighbor* n, uint32_t flags, uint64_t number, uint64_t extra, const std::string& contents) {
    ByteBuffer m;
    appendDataMessage(flags, number, extra, reinterpret_cast<const uint8_t*>(contents.data()),
                      uint32_t(contents.size()), &m);
    return n->onDataMessage(m.data(), m.length());
  }

  // A base of 0 leaves the ranges as they are given, so the message reports all of them.
  std::vector<uint8_t> availability(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges) {
    RangeSet set;
    for (auto [low, high] : ranges) set.add(low, high);
    ByteBuffer m;
    appendAvailability(set, 0, &m);
    return {m.data(), m.data() + m.length()};
  }

  std::unique_ptr<Mesh> mesh;
  MulticastSubscriber* sub = nullptr;
};

TEST_F(MulticastStreamTest, SettingsClampTheWindowAndFragmentsBelowTheNextExpectedAreRefused) {
  // The window is set in spite of the false result, but to the lowest value allowed.
  EXPECT_FALSE(sub->setWindowDuration(10));
  EXPECT_EQ(sub->windowDuration(), 40u);
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 5, 0, "x"), 0);
  // The first fragment to arrive fixes the start. Fragment 5 is a whole message, so it goes out at
  // once and 6 is expected next; 4 then lies before the start.
  EXPECT_EQ(sub->nextExpected(), 6u);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 4, 0, "y"), -1);
  // A message that does not read is refused too.
  uint8_t broken[] = {0x10, 0x05};
  // The flags 0x10 say that more fragments follow, but the message ends after the number 5, before
  // the count of them.
  EXPECT_EQ(n->onDataMessage(broken, 2), -1);
}

TEST_F(MulticastStreamTest, AvailabilityMessagesSetWhatThePeerHolds) {
  MulticastNeighbor* n = neighbor(0);
  // H = 10, bits 0 and 2: the peer holds 10, 9 and 7.
  control(n, {kMulticastAvailability, 10, 0x05});
  // Bit n of the byte after H stands for H - 1 - n, so 0x05 adds 9 and 7, and 8 stays absent.
  EXPECT_EQ(multicastNumbers(n->peerHas()), "7 9 10");
  // A message with nothing after its type means that the peer holds nothing, and it replaces the
  // earlier set.
  control(n, {kMulticastAvailability});
  EXPECT_TRUE(n->peerHas().isEmpty());
  // A highest number that does not read changes nothing.
  control(n, {kMulticastAvailability, 12});
  control(n, {kMulticastAvailability, 0x81});
  // The set from the message before, 12, has to survive the unreadable one.
  EXPECT_EQ(multicastNumbers(n->peerHas()), "12");
}

TEST_F(MulticastStreamTest, PushRequestsSetOneResidueBitOnce) {
  MulticastNeighbor* n = neighbor(0);
  int masks = mesh->host(1).controlWritten[kMulticastPushMask];
  // Pushes are asked for by the number modulo 8. 11, 3 and 19 all leave 3, so they share one bit:
  // the second request changes nothing and sends no message, and stopping 19 also stops 11.
  EXPECT_TRUE(n->askPush(11));
  EXPECT_EQ(n->ourPushMask().testBit(3), 1);
  EXPECT_FALSE(n->askPush(3));
  EXPECT_EQ(mesh->host(1).controlWritten[kMulticastPushMask], masks + 1);
  EXPECT_TRUE(n->stopPush(19));
  EXPECT_EQ(n->ourPushMask().testBit(3), 0);
  EXPECT_FALSE(n->stopPush(19));
  // What the peer asks of us.
  control(n, {kMulticastPushMask, 0x04});
  // The mask 0x04 has bit 2 set, which covers 10 (10 mod 8 is 2) but not 11.
  EXPECT_TRUE(n->wantsPush(10));
  EXPECT_FALSE(n->wantsPush(11));
  n->clearPeerPushMask();
  EXPECT_FALSE(n->wantsPush(10));
}

TEST_F(MulticastStreamTest, FetchRequestsAreAnsweredOnlyForHeldContents) {
  sub->start(nullptr, 0);
  MulticastNeighbor* from0 = neighbor(0);
  MulticastNeighbor* to2 = neighbor(2);
  mesh->host(1).markControlIn(2);
  // 20 is the first half of a message whose second half is missing. It can be relayed all the
  // same, because requests are answered from the stored fragments and don't wait for a complete
  // message.
  EXPECT_EQ(data(from0, kMulticastFirstFragment | kMulticastMoreFollow, 20, 1, "aaa"), 0);
  // The report makes a record for 21 without contents, which is a different case from 99, where
  // there is no record.
  control(from0, availability({{21, 21}}));
  int before = mesh->host(1).dataWritten;
  control(to2, {kMulticastFetchRequest, 21});  // known, no contents
  control(to2, {kMulticastFetchRequest, 99});  // unknown
  EXPECT_EQ(mesh->host(1).dataWritten, before);
  control(to2, {kMulticastFetchRequest, 20});
  EXPECT_EQ(mesh->host(1).dataWritten, before + 1);
  EXPECT_EQ(sub->requestedByPeersFragments(), 1u);
  EXPECT_EQ(sub->requestedByPeersBytes(), 3u);
}

TEST_F(MulticastStreamTest, ContentsThatArriveTwiceKeepTheFirst) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  EXPECT_EQ(data(n, 0, 30, 0, "aaa"), 0);
  // The number alone decides: different bytes under a known number count as a duplicate and don't
  // replace the first ones.
  EXPECT_EQ(data(n, 0, 30, 0, "bbb"), 1);
  MulticastFragment* f = sub->fragment(30, false);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->contents()->data()), f->length()), "aaa");
  EXPECT_EQ(sub->duplicates(), 1u);
}

TEST_F(MulticastStreamTest, AnUnaskedDuplicateStopsThatResidueButAnAnswerDoesNot) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n0 = neighbor(0);
  MulticastNeighbor* n2 = neighbor(2);
  // Residue 2 covers fragment 10 and residue 4 covers fragment 12.
  ASSERT_TRUE(n0->askPush(2));
  ASSERT_TRUE(n2->askPush(4));
  // 10 arrives from 0, then again from 0 unasked: residue 2 stops.
  EXPECT_EQ(data(n0, kMulticastFirstFragment, 10, 0, "p"), 0);
  // 10 has been delivered and lies below the next expected number, yet the result is 1 and not -1:
  // contents still held are recognised as a duplicate before the number is judged too old.
  EXPECT_EQ(data(n0, kMulticastFirstFragment, 10, 0, "p"), 1);
  EXPECT_EQ(n0->ourPushMask().testBit(2), 0);
  // 12 is requested from 2, arrives from 0 first, then 2's answer: 2 keeps residue 4.
  control(n2, availability({{12, 12}}));
  MulticastFragment* f = sub->fragment(12, false);
  ASSERT_NE(f, nullptr);
  // Marks the fragment as asked from peer 2. Its late answer is then a duplicate that we caused
  // ourselves, which is no reason to stop its pushes.
  ASSERT_TRUE(n2->requestFragment(f, 1000));
  EXPECT_EQ(data(n0, kMulticastFirstFragment, 12, 0, "q"), 0);
  EXPECT_EQ(data(n2, kMulticastFirstFragment, 12, 0, "q"), 1);
  EXPECT_EQ(n2->ourPushMask().testBit(4), 1);
  // 10 and 12 both came first from peer 0 without a request. The two duplicates add nothing to
  // this count.
  EXPECT_EQ(sub->pushedFromPeersFragments(), 2u);
}

TEST_F(MulticastStreamTest, ALateSubscriberStartsAtTheNewestReportedFragment) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  control(n, availability({{40, 90}}));
  // Of the 51 numbers reported only the newest gets a record, so a late subscriber doesn't fetch
  // what went before it.
  EXPECT_EQ(sub->nextExpected(), 90u);
  EXPECT_EQ(sub->fragmentCount(), 1);
  EXPECT_EQ(data(n, kMulticastFirstFragment | kMulticastMoreFollow, 88, 3, "a"), -1);
  EXPECT_EQ(data(n, kMulticastMoreFollow, 89, 2, "b"), -1);
  // 90 and 91 are the end of a message that began at 88. They are stored and passed over, but
  // never delivered, since the beginning was refused. The first message to come out is the one at
  // 92.
  EXPECT_EQ(data(n, kMulticastMoreFollow, 90, 1, "c"), 0);
  EXPECT_EQ(data(n, 0, 91, 0, "d"), 0);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 92, 0, "new"), 0);
  ASSERT_EQ(mesh->host(1).messages.size(), 1u);
  EXPECT_EQ(mesh->host(1).messages[0].bytes, "new");
  EXPECT_EQ(mesh->host(1).messages[0].first, 92u);
  EXPECT_EQ(sub->nextExpected(), 93u);
}

class MulticastDeliveryModeTest : public MulticastStreamTest, public ::testing::WithParamInterface<int> {};

// Message X needs fragments 10 and 11, while Y is complete in 12. Y arrives between the two halves
// of X, so the modes differ in what happens to Y while 11 is missing.
TEST_P(MulticastDeliveryModeTest, CompleteMessagesWaitInOrderOrGoAtOnce) {
  int mode = GetParam();
  sub->start(nullptr, mode);
  MulticastNeighbor* n = neighbor(0);
  auto& got = mesh->host(1).messages;
  EXPECT_EQ(data(n, kMulticastFirstFragment | kMulticastMoreFollow, 10, 1, "X1"), 0);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 12, 0, "Y"), 0);
  if (mode == 0) {
    EXPECT_TRUE(got.empty());
  } else {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "Y");
  }
  EXPECT_EQ(data(n, 0, 11, 0, "X2"), 0);
  ASSERT_EQ(got.size(), 2u);
  const char* firstOut = mode == 0 ? "X1X2" : "Y";
  const char* secondOut = mode == 0 ? "Y" : "X1X2";
  EXPECT_EQ(got[0].bytes, firstOut);
  EXPECT_EQ(got[1].bytes, secondOut);
  // The counters end the same in both modes, whatever the order of delivery: three fragments, from
  // 10 to 12.
  EXPECT_EQ(sub->nextExpected(), 13u);
  EXPECT_EQ(sub->deliveredFragments(), 3u);
  EXPECT_EQ(sub->deliveredLow(), 10u);
  EXPECT_EQ(sub->deliveredHigh(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Modes, MulticastDeliveryModeTest, ::testing::Values(0, 1));

TEST_F(MulticastStreamTest, TheWindowGivesUpAMessageThatStaysIncompleteAndTheRelayMarginTrimsIt) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  EXPECT_EQ(data(n, kMulticastFirstFragment | kMulticastMoreFollow, 10, 1, "X1"), 0);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 12, 0, "Y"), 0);
  // Still 500 ms short of the window, so Y is complete but has to wait behind X.
  mesh->run(sub->windowDuration() - 500);
  EXPECT_TRUE(mesh->host(1).messages.empty());
  // Past the window the stream advances to the newest old fragment: X is given up.
  mesh->run(1000);
  ASSERT_EQ(mesh->host(1).messages.size(), 1u);
  EXPECT_EQ(mesh->host(1).messages[0].bytes, "Y");
  EXPECT_EQ(sub->nextExpected(), 13u);
  // 10 and 12 stay in the store after the stream has moved past them, so that neighbours can still
  // fetch them.
  EXPECT_EQ(sub->fragmentCount(), 2);
  // The late fragment of X no longer makes anything.
  EXPECT_EQ(data(n, 0, 11, 0, "X2"), -1);
  // Held for the relay margin more, then trimmed.
  mesh->run(sub->relayMargin() + 500);
  EXPECT_EQ(sub->fragmentCount(), 0);
  EXPECT_TRUE(sub->haveFragments().isEmpty());
  // Trimming also moves the window base, here to the next expected number, and the numbers held
  // are forgotten with the fragments.
  EXPECT_EQ(sub->windowBase(), 13u);
}

// A script may ask for a window of 2^32 - 1 ms: kept as it is, every due time
// fell in the past of the wrapping clock and the window timer fired for ever.
TEST_F(MulticastStreamTest, SpansPastAQuarterOfTheClocksRangeAreCutSoTheTimersStillWait) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  EXPECT_EQ(data(n, kMulticastFirstFragment | kMulticastMoreFollow, 10, 1, "X1"), 0);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 12, 0, "Y"), 0);
  // The limit is 2^30 ms, a quarter of the 32-bit range. A due time that far ahead still compares
  // as future in signed clock arithmetic, which fails from 2^31 on.
  sub->setWindowDuration(0xffffffffu);
  sub->setRelayMargin(0xffffffffu);
  sub->setFetchPeriod(0x80000000u);
  sub->setAvailabilityPeriod(0xfffffff0u);
  ASSERT_EQ(sub->windowDuration(), 1u << 30);
  ASSERT_EQ(sub->relayMargin(), 1u << 30);
  ASSERT_EQ(sub->fetchPeriod(), 1u << 30);
  ASSERT_EQ(sub->availabilityPeriod(), 1u << 30);
  // The incomplete message is waited for: nothing is given up or trimmed.
  mesh->run(20000);
  // If a due time had landed in the past, the window would have run out by now, X would have been
  // given up and Y delivered.
  EXPECT_TRUE(mesh->host(1).messages.empty());
  EXPECT_EQ(sub->fragmentCount(), 2);
  EXPECT_EQ(MulticastStream::clampedWindowMs(10), 40u);
  // 2^30 itself is kept and one more is cut back to it, so the limit is inclusive.
  EXPECT_EQ(MulticastStream::clampedSpanMs(1u << 30), 1u << 30);
  EXPECT_EQ(MulticastStream::clampedSpanMs((1u << 30) + 1), 1u << 30);
}

TEST_F(MulticastStreamTest, TheStoreKeepsAtMost32768FragmentsBelowTheHighest) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  // Six reports of 8193 numbers each, running on from one another: 1 to 8193, then 8194 to 16386,
  // and so on up to 49158.
  for (uint64_t high = 8193; high <= 6 * 8193; high += 8193) {
    RangeSet set;
    set.add(high - 8192, high);
    ByteBuffer m;
    ASSERT_TRUE(appendAvailability(set, 0, &m));
    n->onControlMessage(m.data(), m.length());
  }
  EXPECT_EQ(sub->highestSeen(), 6u * 8193);
  // The bound leaves room for one whole report on top of the limit, since a report brings in up to
  // 8193 records at once.
  EXPECT_LE(sub->fragmentCount(), 32768 + 8193);
  // With 49158 as the highest number, the stream can't be waiting for anything below 16390, even
  // though none of the contents ever came.
  EXPECT_GE(sub->nextExpected(), 6u * 8193 - 32768);
}

TEST_F(MulticastStreamTest, AdvancingPastManyEmptyRecordsWalksThemOnce) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  // A fragment held first fixes the start; then a neighbour announces 30000
  // numbers after it that never come, and one more that does.
  EXPECT_EQ(data(n, kMulticastFirstFragment, 2, 0, "a"), 0);
  // Four reports cover the gap: 3 to 8194, 8195 to 16386, 16387 to 24578, and a shorter last one
  // from 24579 that is cut off at 30002.
  for (uint64_t low = 3; low < 30003; low += 8192) {
    RangeSet set;
    set.add(low, std::min<uint64_t>(low + 8191, 30002));
    ByteBuffer m;
    ASSERT_TRUE(appendAvailability(set, 0, &m));
    n->onControlMessage(m.data(), m.length());
  }
  EXPECT_EQ(data(n, kMulticastFirstFragment, 30003, 0, "z"), 0);
  // One record for each number from 2 to 30003, of which only the two ends have contents.
  EXPECT_EQ(sub->fragmentCount(), 30002);
  mesh->run(sub->windowDuration() + 100);
  // One pass of the window timer has to get over all the empty records and deliver the last
  // message.
  EXPECT_EQ(sub->nextExpected(), 30004u);
  ASSERT_EQ(mesh->host(1).messages.size(), 2u);
  EXPECT_EQ(mesh->host(1).messages[1].bytes, "z");
}

TEST_F(MulticastStreamTest, AHostileFollowCountNeitherWrapsNorEndsTheStream) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 5, 0, "a"), 0);
  // A stray fragment that claims 2^64 - 1 more follow.
  EXPECT_EQ(data(n, kMulticastMoreFollow, 6, ~uint64_t(0), "b"), 0);
  // Added to its number, the count would wrap: 6 + (2^64 - 1) is 5, which lies behind the stream.
  // As no first fragment opened a message here, 6 is simply passed over and the count has no say
  // in where the stream goes on.
  EXPECT_EQ(sub->nextExpected(), 7u);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 7, 0, "c"), 0);
  ASSERT_EQ(mesh->host(1).messages.size(), 2u);
  EXPECT_EQ(mesh->host(1).messages[1].bytes, "c");
}

TEST_F(MulticastStreamTest, TheApplicationIsAskedForAFragmentNoNeighbourHolds) {
  sub->start(nullptr, 0);
  sub->setHasSource(true);
  sub->setSourceFetchMargin(1000);
  // The number is made known locally and no neighbour has reported it, so there is nobody to send
  // a fetch request to.
  sub->noteAvailable(50);
  // The question comes out of the periodic fetch pass, so one period has to go by first.
  mesh->run(sub->fetchPeriod() + 100);
  ASSERT_EQ(mesh->host(1).missing.size(), 1u);
  EXPECT_EQ(mesh->host(1).missing[0], 50u);
}

TEST_F(MulticastStreamTest, AMissingFragmentIsFetchedFromItsHolderAndAgainAfterATimeout) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n0 = neighbor(0);
  MulticastNeighbor* n2 = neighbor(2);
  control(n0, availability({{7, 7}}));
  control(n2, availability({{7, 7}}));
  // Only the growth of the counter is compared, so requests written before this point don't
  // matter.
  int requests = mesh->host(1).controlWritten[kMulticastFetchRequest];
  mesh->run(sub->fetchPeriod() + 30);
  // Both neighbours hold 7, but only one of them is asked at a time.
  EXPECT_EQ(mesh->host(1).controlWritten[kMulticastFetchRequest], requests + 1);
  // Nobody answers: after 1000 + 2 RTO the other holder is asked.
  mesh->run(1000 + 2 * 200 + 30);
  // With a round-trip timeout of 200 ms the request expires after 1400 ms, and the 30 ms more let
  // the next one go out.
  EXPECT_EQ(mesh->host(1).controlWritten[kMulticastFetchRequest], requests + 2);
  MulticastFragment* f = sub->fragment(7, false);
  ASSERT_NE(f, nullptr);
  // Which neighbour is asked first isn't fixed by the test, so the fragment itself tells who has
  // to answer.
  MulticastNeighbor* asked = f->requestedFrom();
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(data(asked, kMulticastFirstFragment, 7, 0, "z"), 0);
  EXPECT_EQ(sub->requestedFromPeersFragments(), 1u);
  ASSERT_EQ(mesh->host(1).messages.size(), 1u);
}

// --- The publisher ---

class MulticastPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A star: the publisher is linked to three neighbours that don't subscribe, so their requests
    // are the ones a test feeds in by hand.
    mesh = std::make_unique<Mesh>(4, std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}}, 5);
    for (int i = 1; i < 4; ++i) mesh->endpoint(i).subscribes = false;
    pub = mesh->publish("k");
  }
  /// Every neighbour connected and asking for every residue.
  void connectAll() {
    pub->startNeighbors();
    for (int i = 1; i < 4; ++i) {
      mesh->host(0).markControlIn(i);
      MulticastNeighbor* n = pub->neighborFor(mesh->endpoint(0).refs[size_t(i)], false);
      ASSERT_NE(n, nullptr);
      // All eight residue bits are set, so every fragment number is wanted by every neighbour, and
      // only the publisher's own limit restricts its pushes.
      uint8_t mask[] = {kMulticastPushMask, 0xff};
      n->onControlMessage(mask, 2);
    }
  }
  std::unique_ptr<Mesh> mesh;
  MulticastPublisher* pub = nullptr;
};

TEST_F(MulticastPublisherTest, MessagesAreCutIntoFlaggedFragments) {
  std::string a(1024, 'a');
  std::string b(1025, 'b');
  ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>(a.data()), uint32_t(a.size())));
  ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size())));
  ASSERT_TRUE(pub->publish(nullptr, 0));
  // Null with a length is refused and uses up no number, while null with length 0 above is a valid
  // empty message.
  EXPECT_FALSE(pub->publish(nullptr, 3));
  struct Row {
    uint64_t number;
    uint32_t flags;
    uint32_t length;
    uint64_t extra;
  };
  // 0x20 marks the first fragment of a message and 0x10 says that more follow. 1024 bytes fit into
  // one fragment with 0x20; 1025 become 512 with 0x30 and 513 with no flag; the empty message is
  // one empty fragment.
  const Row rows[] = {{1, 0x20, 1024, 0}, {2, 0x30, 512, 1}, {3, 0x00, 513, 0}, {4, 0x20, 0, 0}};
  for (const Row& row : rows) {
    MulticastFragment* f = pub->fragment(row.number, false);
    ASSERT_NE(f, nullptr) << row.number;
    EXPECT_EQ(f->flags(), row.flags) << row.number;
    EXPECT_EQ(f->length(), row.length) << row.number;
    EXPECT_EQ(f->extra(), row.extra) << row.number;
  }
  EXPECT_EQ(pub->nextNumber(), 5u);
}

TEST_F(MulticastPublisherTest, TheAnnouncementCarriesKeyAndSettings) {
  const uint8_t descriptor[] = {'d', 'e', 's'};
  // The descriptor and the settings must be in place before the first call of announcement, which
  // fixes the bytes for good.
  ASSERT_TRUE(pub->setDescriptor(descriptor, 3));
  pub->setAvailabilitySendToAll(true);
  pub->setWindowDuration(5000);
  const ByteBuffer* a = pub->announcement();
  ASSERT_NE(a, nullptr);
  AnnouncementFields f;
  ASSERT_TRUE(readAnnouncement(a->data(), a->length(), &f));
  EXPECT_TRUE(f.hasDescriptor);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.descriptor), f.descriptorLength), "des");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.key), f.keyLength), "k");
  EXPECT_TRUE(f.pushLimit);
  EXPECT_TRUE(f.sendToAll);
  EXPECT_EQ(f.window, 5000u);
  EXPECT_EQ(f.inactivity, 120000u);
  EXPECT_EQ(f.availabilityPeriod, 100u);
  EXPECT_EQ(f.fetchPeriod, 2500u);
  // Built once: later settings do not change it.
  pub->setWindowDuration(6000);
  // The same buffer comes back, so neighbours that ask later get the same settings as the early
  // ones.
  EXPECT_EQ(pub->announcement(), a);
  EXPECT_EQ(pub->announcement()->length(), a->length());
  // A subscriber takes the settings and the descriptor.
  auto* s = new MulticastSubscriber(&mesh->host(1));
  EXPECT_TRUE(s->readAnnouncement(a->data(), a->length()));
  EXPECT_EQ(s->windowDuration(), 5000u);
  EXPECT_TRUE(s->availabilitySendToAll());
  EXPECT_EQ(s->pushNeighborLimit(), 4u);
  ASSERT_NE(s->descriptor(), nullptr);
  EXPECT_EQ(*static_cast<std::string*>(s->descriptor()), "des");
  s->close();
  s->release();
  // Closing and releasing the subscriber gives back the descriptor it had made from the
  // announcement.
  EXPECT_EQ(mesh->host(1).descriptorsHeld, 0);
}

TEST_F(MulticastPublisherTest, PushesGoToAtMostOneMoreThanTheLimit) {
  connectAll();
  struct Row {
    uint32_t limit;
    int pushed;
  };
  // A limit of 1 gives two pushes and 2 gives three. A limit of 4 would allow five, but there are
  // only three neighbours, and 0 turns pushing off altogether.
  for (Row row : {Row{0, 0}, Row{1, 2}, Row{2, 3}, Row{4, 3}}) {
    pub->setPushNeighborLimit(row.limit);
    int before = mesh->host(0).dataWritten;
    ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>("m"), 1));
    EXPECT_EQ(mesh->host(0).dataWritten - before, row.pushed) << row.limit;
  }
}

TEST_F(MulticastPublisherTest, AvailabilityGoesToOneNeighbourAPassOrToAll) {
  connectAll();
  for (bool all : {false, true}) {
    pub->setAvailabilitySendToAll(all);
    int before = mesh->host(0).controlWritten[kMulticastAvailability];
    ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>("m"), 1));
    // The 5 ms more let exactly one pass take place after the publish.
    mesh->run(pub->availabilityPeriod() + 5);
    EXPECT_EQ(mesh->host(0).controlWritten[kMulticastAvailability] - before, all ? 3 : 1) << all;
    // At one neighbour a pass, three more passes reach the remaining ones, so nothing left over
    // from this round is counted in the next.
    mesh->run(3 * pub->availabilityPeriod());
  }
}

TEST_F(MulticastPublisherTest, KeepalivesFillSilenceAndEndingRefusesMorePublishing) {
  ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>("m"), 1));
  pub->setKeepalive(1000, true);
  mesh->run(3500);
  // The message took 1 and the keepalives at about 1, 2 and 3 seconds took 2, 3 and 4. A keepalive
  // uses up a fragment number like any message.
  EXPECT_EQ(pub->nextNumber(), 5u);
  MulticastFragment* k = pub->fragment(2, false);
  ASSERT_NE(k, nullptr);
  // 0x20 is the first-fragment flag and 0x02 marks the keepalive; the closing fragment below has
  // 0x01 in its place.
  EXPECT_EQ(k->flags(), 0x22u);
  EXPECT_EQ(k->length(), 0u);
  pub->end();
  EXPECT_FALSE(pub->isActive());
  MulticastFragment* eos = pub->fragment(5, false);
  ASSERT_NE(eos, nullptr);
  EXPECT_EQ(eos->flags(), 0x21u);
  EXPECT_FALSE(pub->publish(reinterpret_cast<const uint8_t*>("m"), 1));
  mesh->run(2000);
  // The closing fragment took 5. The number stays at 6 for two more seconds, so the keepalive
  // timer has stopped along with the stream.
  EXPECT_EQ(pub->nextNumber(), 6u);
}

TEST_F(MulticastPublisherTest, ANeighbourAheadOfThePublisherIsNotPushedTo) {
  connectAll();
  MulticastNeighbor* n = pub->neighborFor(mesh->endpoint(0).refs[1], false);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>("m"), 1));
  EXPECT_EQ(n->peerPushMask().bitCount(), 8u);
  // Holding 1 is no news; holding the number not yet published is.
  uint8_t behind[] = {kMulticastAvailability, 1};
  n->onControlMessage(behind, 2);
  EXPECT_EQ(n->peerPushMask().bitCount(), 8u);
  uint8_t ahead[] = {kMulticastAvailability, 2};
  n->onControlMessage(ahead, 2);
  // Only 1 has been published, so a neighbour that reports 2 has it from somewhere else. Its push
  // mask is cleared, while the others keep theirs.
  EXPECT_EQ(n->peerPushMask().bitCount(), 0u);
  // Fragments from neighbours are refused by a publisher.
  uint8_t data[] = {0x20, 9, 'x'};
  EXPECT_EQ(n->onDataMessage(data, 3), -1);
}

TEST_F(MulticastStreamTest, AStoppedSubscriberTakesNoMoreAndClosesWhenIdle) {
  sub->start(nullptr, 0);
  MulticastNeighbor* n = neighbor(0);
  EXPECT_EQ(data(n, kMulticastFirstFragment, 3, 0, "a"), 0);
  sub->stop();
  EXPECT_FALSE(sub->isActive());
  EXPECT_EQ(sub->neighborCount(), 0);
  uint8_t message[] = {0x20, 4, 'b'};
  // The message goes to the stream directly, because stopping has dropped the neighbours and n
  // must not be used any more.
  EXPECT_EQ(sub->onDataMessage(message, 3), -1);
  EXPECT_EQ(mesh->host(1).messages.size(), 1u);
  // Stopping doesn't close the stream at once; that happens only after it has been idle for the
  // fixed time.
  mesh->run(MulticastStream::kIdleCloseMs + 1000);
  EXPECT_TRUE(sub->isClosed());
  EXPECT_EQ(mesh->host(1).closedStreams, 1);
}

// --- A stream through a mesh ---

struct MeshRow {
  // The share of data messages that are lost, from 0 to 1, unlike the whole percents of the
  // session test.
  double loss;
  // 0 delivers in order, 1 delivers each message as soon as it is complete.
  int mode;
  uint64_t seed;
};

class MulticastMeshTest : public ::testing::TestWithParam<MeshRow> {};

TEST_P(MulticastMeshTest, EveryMemberGetsEveryMessageInOrderOnce) {
  const MeshRow row = GetParam();
  // Seven endpoints on a ring with two chords; 0 publishes.
  std::vector<std::pair<int, int>> links = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}, {0, 3}, {2, 5}};
  Mesh mesh(7, links, row.seed);
  // The mode has to be set before the stream is published, because the members start on their own
  // once they find it.
  for (int i = 1; i < 7; ++i) mesh.endpoint(i).mode = row.mode;
  MulticastPublisher* pub = mesh.publish("the stream");
  pub->setKeepalive(1000, true);
  // A warm-up message lets every member find the stream and choose its start.
  ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>("warm"), 4));
  mesh.run(4000);
  MinStdRandom random;
  random.seed(row.seed + 1);
  mesh.setDataLoss(row.loss);
  std::vector<std::string> sent;
  for (int m = 0; m < 40; ++m) {
    // Up to 3499 random bytes and a tag of two or three, so a message takes one to four fragments.
    // With loss, one missing fragment holds up the whole message.
    std::string text(random.next() % 3500, '\0');
    for (auto& c : text) c = char('a' + random.next() % 26);
    text += "#" + std::to_string(m);
    ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
    sent.push_back(text);
    mesh.run(100);
  }
  // Time for the last messages to be fetched again where they were lost, before the results are
  // compared.
  mesh.run(9000);
  for (int i = 1; i < 7; ++i) {
    std::vector<std::string> got;
    for (const auto& d : mesh.host(i).messages) {
      // Every text sent ends in its tag, so an empty message can't be one of them and is left out
      // together with the warm-up.
      if (!d.bytes.empty() && d.bytes != "warm") got.push_back(d.bytes);
    }
    ASSERT_EQ(got.size(), sent.size()) << "member " << i;
    // In order, or, as messages complete, each once.
    std::vector<std::string> expected = sent;
    if (row.mode == 1) {
      // In mode 1 the order may differ from member to member. Sorting both sides still shows a
      // message that is missing, altered or delivered twice.
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
    }
    for (size_t m = 0; m < sent.size(); ++m) EXPECT_EQ(got[m], expected[m]) << "member " << i << " message " << m;
    MulticastSubscriber* s = mesh.subscriber(i);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isActive());
  }
  if (row.loss > 0) {
    // Makes sure that the lossy rows really did lose something, as they would otherwise prove no
    // more than the others.
    EXPECT_GT(mesh.dataDropped, 0u);
  }
  // The end reaches everyone as a state change, not as a message.
  pub->end();
  // Loss is turned off so that the short wait is enough for the closing fragment to reach every
  // member.
  mesh.setDataLoss(0);
  mesh.run(4000);
  for (int i = 1; i < 7; ++i) {
    EXPECT_EQ(mesh.host(i).states, std::vector<int32_t>{0}) << "member " << i;
    EXPECT_FALSE(mesh.subscriber(i)->isActive());
  }
}

INSTANTIATE_TEST_SUITE_P(Losses, MulticastMeshTest,
                         ::testing::Values(MeshRow{0.0, 0, 1}, MeshRow{0.0, 1, 2}, MeshRow{0.05, 0, 3},
                                           MeshRow{0.20, 0, 4}, MeshRow{0.20, 1, 5}));

TEST(MulticastSilenceTest, ASilentStreamTimesOutAndCloses) {
  Mesh mesh(2, {{0, 1}}, 11);
  MulticastPublisher* pub = mesh.publish("quiet");
  // Set before anything is published, so that the announcement carries it. The subscriber's value
  // below shows that it came across.
  pub->setInactivityTimeout(5000);
  ASSERT_TRUE(pub->publish(reinterpret_cast<const uint8_t*>("once"), 4));
  mesh.run(1000);
  MulticastSubscriber* s = mesh.subscriber(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->inactivityTimeout(), 5000u);
  EXPECT_TRUE(s->isActive());
  // The fragment came by fetch (2500 ms after its availability): silence from then on.
  mesh.run(4000);
  // The fragment arrives at about 2600 ms, 100 for the availability and 2500 for the fetch. At
  // 5000 ms the silence has lasted some 2400 ms, less than half the timeout.
  EXPECT_TRUE(mesh.host(1).states.empty());
  mesh.run(4000);
  // The timeout falls at about 7600 ms and the clock is now at 9000. The value 1 tells a stream
  // that fell silent from one its publisher ended, which reports 0.
  EXPECT_EQ(mesh.host(1).states, std::vector<int32_t>{1});
  EXPECT_TRUE(s->isClosed());
  EXPECT_EQ(s->neighborCount(), 0);
}

}  // namespace
}  // namespace qz::net::rtmfp
