// The group neighbours' messages: range lists of the replication messages
// (the layout's examples, then seeded sets and seeded damaged bytes read a
// second time by group_wire.py), member lists written and read back by the
// same script, and the readers' refusals of short or malformed messages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/group/GroupMessages.h"
#include "net/rtmfp/group/PostedMessage.h"

namespace qz::net::rtmfp {
namespace {

// The high half of each byte comes first, so 0x3a gives "3a". The digits are lowercase, as in the
// script's answers, since the two are compared as text.
std::string hexOf(const uint8_t* bytes, uint32_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string hexOf(const ByteBuffer& b) { return hexOf(b.data(), b.length()); }

// Takes two digits at a time: "0307" gives 3 and 7. A lone digit at the end is ignored, and
// std::stoul throws on a pair that does not start with a hex digit.
std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Gives the set in the form the script answers in: inclusive ranges such as "0-5 8-9", or "empty".
// A change of format here must be made in the script as well.
std::string describe(const RangeSet& set) {
  if (set.isEmpty()) return "empty";
  std::string out;
  // The callback gets its string through the `user` pointer because the lambda captures nothing.
  // Returning true asks for the next range.
  set.forEachRange(
      [](uint64_t low, uint64_t high, void* user) {
        auto* s = static_cast<std::string*>(user);
        if (!s->empty()) *s += ' ';
        *s += std::to_string(low) + "-" + std::to_string(high);
        return true;
      },
      &out);
  return out;
}

// A refused list becomes "fail", the word the script uses too. No bytes at all are a valid list
// and give "empty".
std::string readRanges(const std::vector<uint8_t>& bytes) {
  RangeSet set;
  if (!readRangeList(bytes.data(), bytes.data() + bytes.size(), &set)) return "fail";
  return describe(set);
}

/// Runs group_wire.py over request lines and gives its answers.
std::vector<std::string> askReference(const std::vector<std::string>& requests) {
  // mkdtemp writes the final name into this array, so it must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/qz_groupwireXXXXXX";
  // The empty result then fails the callers' comparison of answer and request counts.
  if (!mkdtemp(dir)) return {};
  std::string in = std::string(dir) + "/requests.txt";
  FILE* f = std::fopen(in.c_str(), "w");
  for (const std::string& r : requests) std::fprintf(f, "%s\n", r.c_str());
  std::fclose(f);
  std::string command = std::string("python3 ") + QZ_GROUP_WIRE + " " + in;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> answers;
  std::string line;
  int c;
  // An int is needed to tell EOF from a byte. Reading by character allows lines of any length, and
  // an empty answer still counts as a line; text after the last newline is dropped.
  while ((c = std::fgetc(pipe)) != EOF) {
    if (c == '\n') {
      answers.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  EXPECT_EQ(pclose(pipe), 0);
  // The directory must be empty before rmdir can remove it.
  std::remove(in.c_str());
  rmdir(dir);
  return answers;
}

struct RangeExample {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  std::string hex;
};

// A list is written as the first start, then each range's length less one, then the gap to the
// next start less two. For 200 and 1000..1001 that is 200 (81 48), 0, 1000 - 200 - 2 = 798 (86 1e)
// and 1. The gap can be written less two because ranges that touch are merged. Only a lone single
// index leaves its length out.
TEST(GroupRangeListTest, LayoutExamples) {
  const RangeExample rows[] = {
      {{{0, 5}, {8, 9}}, "00050101"},  // the have set {0..5, 8..9}: 0, 5, 1, 1
      {{{7, 7}}, "07"},                // one index: the start alone
      {{{3, 10}}, "0307"},
      {{{1, 1}, {3, 3}}, "01000000"},  // the smallest gap
      {{{200, 200}, {1000, 1001}}, "814800861e01"},
      {{}, ""},
  };
  for (const RangeExample& row : rows) {
    RangeSet set;
    for (auto [low, high] : row.ranges) set.add(low, high);
    ByteBuffer out;
    ASSERT_TRUE(appendRangeList(set, &out));
    EXPECT_EQ(hexOf(out), row.hex);
    std::vector<uint8_t> bytes = bytesOf(row.hex);
    EXPECT_EQ(readRanges(bytes), describe(set)) << row.hex;
  }
  // A single range announced alone.
  ByteBuffer one;
  ASSERT_TRUE(appendRange(7, 7, &one));
  // Each call writes a range with its full start, so 9..12 becomes 09 03 and does not depend on
  // the 7 before it.
  ASSERT_TRUE(appendRange(9, 12, &one));
  EXPECT_EQ(hexOf(one), "070903");
  // A range whose end lies before its start is refused.
  EXPECT_FALSE(appendRange(5, 4, &one));
}

TEST(GroupRangeListTest, MalformedListsChangeNothing) {
  const char* rows[] = {
      "80",                    // a start that does not end
      "0005",                  // fine: 0..5
      "000501",                // a gap that names no range
      "0005018f",              // a range length that does not end
      "01ffffffffffffffffff7f",  // a range past 2^64 - 1
      "81ffffffffffffffff7e000000",  // the next start past 2^64 - 1
  };
  const char* expected[] = {"fail", "0-5", "fail", "fail", "fail", "fail"};
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    RangeSet set;
    // The set already holds something, which shows whether a refused list left part of itself
    // behind.
    set.add(40, 41);
    std::vector<uint8_t> bytes = bytesOf(rows[i]);
    bool ok = readRangeList(bytes.data(), bytes.data() + bytes.size(), &set);
    // Only "fail" or not is used from the expected text; the set that the good row produces is not
    // compared.
    EXPECT_EQ(ok, std::string(expected[i]) != "fail") << rows[i];
    if (!ok) {
      EXPECT_EQ(describe(set), "40-41") << rows[i];
    }
  }
}

TEST(GroupRangeListTest, AgreesWithASecondReadingInPython) {
  std::mt19937_64 rng(1021);
  std::vector<std::string> requests;
  std::vector<std::string> ours;
  // Our encodings of seeded sets, read by the script; the script's encodings read by us.
  for (int i = 0; i < 300; ++i) {
    RangeSet set;
    std::string spec;
    // One start in four may reach 999999, which takes several bytes; the others stay below 50 and
    // fit in one.
    uint64_t at = (rng() % 4 == 0) ? rng() % 1000000 : rng() % 50;
    int n = static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) {
      uint64_t extent = rng() % (k % 2 ? 3 : 400);
      set.add(at, at + extent);
      // The next start is at least two past the last index, so ranges do not merge. After 10..13
      // it is 15 at the earliest, which leaves out 14 and encodes as a gap of 0.
      at += extent + 2 + rng() % (i % 3 ? 5 : 100000);
    }
    ByteBuffer out;
    ASSERT_TRUE(appendRangeList(set, &out));
    // An "R" line asks the script to read bytes into ranges; the "S" line further down asks it to
    // write ranges as bytes. Each set is thus checked in both directions.
    requests.push_back("R " + hexOf(out));
    ours.push_back(describe(set));
    std::string ranges;
    set.forEachRange(
        [](uint64_t low, uint64_t high, void* user) {
          *static_cast<std::string*>(user) += " " + std::to_string(low) + "-" + std::to_string(high);
          return true;
        },
        &ranges);
    requests.push_back("S" + ranges);
    ours.push_back(hexOf(out));
  }
  // Seeded damaged bytes: both readings accept and refuse alike.
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> bytes(rng() % 12);
    // About a quarter of the bytes have the high bit set, which makes a number go on into the next
    // byte. The small rest keeps many lists valid, so both outcomes occur.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x80 | rng() : rng() % 8);
    requests.push_back("R " + hexOf(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ours.push_back(readRanges(bytes));
  }
  // All requests go to one run of the script, and answers are matched to them by position.
  std::vector<std::string> answers = askReference(requests);
  ASSERT_EQ(answers.size(), requests.size());
  int refused = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(ours[i], answers[i]) << requests[i];
    if (answers[i] == "fail") ++refused;
  }
  // Guards the test itself: if the damaged bytes were nearly all valid, the refusals would go
  // untested.
  EXPECT_GT(refused, 20);
}

// Tries the text as IPv4 first and then as IPv6, where a failure is reported but does not stop the
// test. The port is given in host order.
NetAddress makeAddress(const char* text, uint16_t port, int origin) {
  NetAddress a;
  sockaddr_in6 six{};
  sockaddr_in four{};
  if (inet_pton(AF_INET, text, &four.sin_addr) == 1) {
    four.sin_family = AF_INET;
    four.sin_port = htons(port);
    a.setFromSockaddr(reinterpret_cast<sockaddr*>(&four));
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text, &six.sin6_addr), 1) << text;
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(port);
    a.setFromSockaddr(reinterpret_cast<sockaddr*>(&six));
  }
  a.setOrigin(origin);
  return a;
}

// IPv6 goes out as plain hex, because a shortened form such as "2001:db8::7" could be written
// differently by the two readings.
std::string describeAddress(const NetAddress& a) {
  char text[64];
  if (a.family() == AF_INET) {
    inet_ntop(AF_INET, a.addressBytes(), text, sizeof text);
    return "v4:" + std::string(text) + ":" + std::to_string(a.port()) + ":" + std::to_string(a.origin());
  }
  return "v6:" + hexOf(a.addressBytes(), 16) + ":" + std::to_string(a.port()) + ":" + std::to_string(a.origin());
}

// Puts the header and then each entry, after " ;", into one line to compare with the script's. A
// "-" means that an address list is absent, which differs from one that is present but empty.
std::string describeMemberList(const ByteBuffer& message) {
  MemberExchangeHeader header;
  std::string entries;
  bool ok = readMemberExchange(
      message.data(), message.length(), &header,
      [](const MemberEntry& entry, void* user) {
        auto* s = static_cast<std::string*>(user);
        *s += " ;" + hexOf(entry.key, entry.keyLength) + "/" + std::to_string(entry.age) + "/";
        if (!entry.hasAddresses) {
          *s += "-";
          return;
        }
        for (int i = 0; i < entry.addressCount; ++i) *s += (i ? "," : "") + describeAddress(entry.addresses[i]);
      },
      &entries);
  if (!ok) return "fail";
  std::string out = std::to_string(header.askReply) + " " + std::to_string(header.surplus) + " " +
                    (header.hasObserved ? describeAddress(header.observed) : "-") + " ";
  if (!header.hasAddresses) {
    out += "-";
  } else {
    for (int i = 0; i < header.addressCount; ++i) out += (i ? "," : "") + describeAddress(header.addresses[i]);
  }
  return out + entries;
}

TEST(GroupMemberListTest, WrittenListsReadAlikeByBothReadings) {
  NetAddress own[] = {makeAddress("127.0.0.1", 4000, 0), makeAddress("2001:db8::7", 65535, 1),
                      makeAddress("fe80::1", 9, 0)};
  const NetAddress* ownList[] = {&own[0], &own[1], &own[2]};
  NetAddress seen = makeAddress("192.0.2.44", 1935, 2);
  std::mt19937 rng(77);
  std::vector<std::string> requests, ours;
  std::vector<ByteBuffer*> lists;
  for (int i = 0; i < 40; ++i) {
    auto* message = new ByteBuffer();
    // The remainders mix the cases: a reply is asked for every second time, the observed address
    // is missing every fourth time, and 0 to 3 own addresses are passed. The third of them is
    // link-local.
    ASSERT_TRUE(appendMemberExchangeHeader(i % 2, i % 3 == 0, i % 4 ? &seen : nullptr, ownList, i % 4, message));
    int members = i % 5;
    for (int m = 0; m < members; ++m) {
      uint8_t key[34];
      key[0] = 0x21;
      key[1] = 0x0f;
      for (int k = 2; k < 34; ++k) key[k] = static_cast<uint8_t>(rng());
      // Ten addresses, among them link-local ones: eight at most are written, none link-local.
      NetAddress many[10];
      const NetAddress* manyList[10];
      for (int k = 0; k < 10; ++k) {
        many[k] = (k + m) % 3 == 0 ? makeAddress("fe80::abcd", static_cast<uint16_t>(k), 0)
                                   : makeAddress(("10.0.0." + std::to_string(k)).c_str(), static_cast<uint16_t>(100 + k), 0);
        manyList[k] = &many[k];
      }
      // Passes the first 0, 3, 6 or 9 of the ten addresses, depending on the member's number in
      // the list.
      ASSERT_TRUE(appendMemberEntry(key, 34, rng() % 5000, manyList, m * 3, message));
    }
    requests.push_back("M " + hexOf(*message));
    ours.push_back(describeMemberList(*message));
    lists.push_back(message);
  }
  // Cut lists: both readings refuse them alike (and ours then calls nothing back).
  for (ByteBuffer* message : lists) {
    // With at least 3 bytes the remainder below is taken by 2 or more. A message of 10 bytes is
    // cut to between 1 and 9, so it is neither empty nor whole.
    if (message->length() < 3) continue;
    uint32_t cut = 1 + static_cast<uint32_t>(rng() % (message->length() - 1));
    ByteBuffer part(message->data(), cut);
    requests.push_back("M " + hexOf(part));
    ours.push_back(describeMemberList(part));
  }
  for (ByteBuffer* message : lists) message->release();
  std::vector<std::string> answers = askReference(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(ours[i], answers[i]) << requests[i];
}

TEST(GroupMemberListTest, RefusedListMakesNoCallback) {
  ByteBuffer message;
  NetAddress a = makeAddress("127.0.0.1", 1, 0);
  const NetAddress* list[] = {&a};
  ASSERT_TRUE(appendMemberExchangeHeader(true, false, nullptr, list, 1, &message));
  uint8_t key[3] = {1, 2, 3};
  ASSERT_TRUE(appendMemberEntry(key, 3, 10, list, 1, &message));
  ASSERT_TRUE(appendMemberEntry(key, 3, 11, list, 1, &message));
  message.setLength(message.length() - 1);  // the second entry loses its terminator
  int calls = 0;
  MemberExchangeHeader header;
  EXPECT_FALSE(readMemberExchange(
      message.data(), message.length(), &header, [](const MemberEntry&, void* user) { ++*static_cast<int*>(user); },
      &calls));
  // The first entry is complete, so a reader that called back while parsing would have counted 1.
  // The whole list has to be checked before the first call.
  EXPECT_EQ(calls, 0);
  // The message does ask for a reply, so false shows that a refused list leaves the header as it
  // was.
  EXPECT_FALSE(header.askReply);
}

TEST(GroupReplicationMessageTest, ReadsEachTypeAndRefusesTheRest) {
  struct Row {
    std::string hex;
    bool ok;
    uint8_t type;
    uint64_t index;
    uint32_t dataLength;
    std::string ranges;
  };
  // The first byte is the type. In the object row 81 01 is the index, 1 * 128 + 1 = 129, and the
  // three bytes after it are the data.
  const Row rows[] = {
      {"1000050101", true, kReplicationHave, 0, 0, "0-5 8-9"},
      {"1107", true, kReplicationHaveNot, 0, 0, "7-7"},
      {"10", true, kReplicationHave, 0, 0, "empty"},
      {"14", true, kReplicationWant, 0, 0, "empty"},
      {"17", true, kReplicationMayRequest, 0, 0, "empty"},
      {"188101616263", true, kReplicationObject, 129, 3, "empty"},
      {"1a05", true, kReplicationRequest, 5, 0, "empty"},
      {"1a", false, 0, 0, 0, "empty"},    // a request without its index
      {"1981", false, 0, 0, 0, "empty"},  // an index that does not end
      {"12", false, 0, 0, 0, "empty"},    // no such message
      {"10000501", false, 0, 0, 0, "empty"},  // 0..5 and a gap naming nothing
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = bytesOf(row.hex);
    ReplicationMessage message;
    RangeSet ranges;
    EXPECT_EQ(readReplicationMessage(bytes.data(), static_cast<uint32_t>(bytes.size()), &message, &ranges), row.ok)
        << row.hex;
    // Checked for refused rows too: the ranges must stay empty even where the list began with a
    // good one.
    EXPECT_EQ(describe(ranges), row.ranges) << row.hex;
    if (!row.ok) continue;
    EXPECT_EQ(message.type, row.type);
    EXPECT_EQ(message.index, row.index);
    EXPECT_EQ(message.length, row.dataLength);
  }
  ByteBuffer out;
  ASSERT_TRUE(appendReplicationIndexMessage(kReplicationRefused, 300, &out));
  // 300 is 2 * 128 + 44, written as 82 2c after the type byte.
  EXPECT_EQ(hexOf(out), "19822c");
}

TEST(GroupPostingMessageTest, IdsOfRequestsAndAnnouncements) {
  const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ByteBuffer out;
  ASSERT_TRUE(appendPostIdMessage(kPostRequest, id, &out));
  EXPECT_EQ(hexOf(out), "3a0102030405060708");
  EXPECT_NE(readPostId(out.data(), out.length()), nullptr);
  // The message is a type byte and 8 bytes of id, 9 in all, so 8 bytes are one too few.
  EXPECT_EQ(readPostId(out.data(), 8), nullptr);
  EXPECT_EQ(announcedPostCount(1), 0u);
  // The count is taken from the message length with its type byte: (17 - 1) / 8 = 2.
  EXPECT_EQ(announcedPostCount(17), 2u);
  EXPECT_EQ(announcedPostCount(20), 2u);  // a partial id is ignored

  ByteBuffer join;
  const uint8_t group[2] = {0xaa, 0xbb};
  const uint8_t key[1] = {0x55};
  ASSERT_TRUE(appendJoinMessage(group, 2, nullptr, 0, key, 1, &join));
  // After the type byte comes one option per field, with a length that counts the option's own
  // type: 03 covers 00 aa bb and 02 covers 03 55. The field passed as null with length 0 leaves no
  // trace.
  EXPECT_EQ(hexOf(join), "01" "0300aabb" "020355");
}

TEST(PostedMessageTest, DataStoredOnceAndFetchableForTwoMinutes) {
  const uint8_t id[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  auto* post = new PostedMessage(id, 8, 1000);
  EXPECT_TRUE(post->canFetch(1000));
  EXPECT_TRUE(post->canFetch(1000 + PostedMessage::kFetchableMs - 1));
  // The time limit itself is already outside: the message can be fetched from its creation up to 1
  // ms before it.
  EXPECT_FALSE(post->canFetch(1000 + PostedMessage::kFetchableMs));
  const uint8_t first[3] = {1, 2, 3};
  const uint8_t second[2] = {4, 5};
  EXPECT_TRUE(post->setData(first, 3));
  // A second call reports success but keeps the first bytes, so a copy that arrives twice is no
  // error.
  EXPECT_TRUE(post->setData(second, 2));
  ASSERT_NE(post->data(), nullptr);
  EXPECT_EQ(hexOf(*post->data()), "010203");
  // Still within the time, but a message that has its data need not be fetched.
  EXPECT_FALSE(post->canFetch(1001));
  post->release();

  // A holder counts once; the links go with clearLinks.
  auto* holder = new RefObject();
  auto* again = new PostedMessage(id, 8, 5);
  EXPECT_TRUE(again->addHolder(holder));
  EXPECT_TRUE(again->addHolder(holder));
  EXPECT_EQ(again->holders().count(), 1);
  again->setSource(holder);
  // A message with a source set is not offered for fetching again until the link is cleared.
  EXPECT_FALSE(again->canFetch(6));
  // One reference is the test's own, one belongs to the holder list and one to the source; adding
  // the holder twice took only one.
  EXPECT_EQ(holder->refCount(), 3);
  again->clearLinks();
  EXPECT_EQ(holder->refCount(), 1);
  EXPECT_FALSE(again->isHolder(holder));
  EXPECT_TRUE(again->canFetch(6));
  again->release();
  holder->release();

  // Times wrap.
  auto* late = new PostedMessage(id, 8, 0xfffffff0u);
  // The difference is taken modulo 2^32: 0x10 - 0xfffffff0 is 0x20, so only 32 ms have passed.
  EXPECT_TRUE(late->canFetch(0x10));
  late->release();
}

}  // namespace
}  // namespace qz::net::rtmfp
