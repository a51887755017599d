// The block's name list and message region, on a block of exactly the
// block's size (the sanitizer sees any step past it) with a lock of the
// test's: the kind rules, the entry format, the fit rule, the target name,
// what a write answers, expiry, and blocks a peer damaged.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/local/LocalConnectionArea.h"
#include "net/local/SharedArea.h"

namespace qz::net {
namespace {

// Runs the area over a plain vector with a counted lock instead of a shared one. The 0xEE fill
// means the zeros and ones found after construction were written by initialiseBlock, not left over
// from allocation. setBlock is given the vector's own storage, so memory must not be resized
// afterwards.
class TestArea final : public LocalConnectionArea {
 public:
  TestArea() : memory(kLocalBlockSize, 0xEE) {
    initialiseBlock(memory.data());
    setBlock(memory.data());
  }
  int32_t lock() override {
    if (refuse) return 0;
    // The time is taken at the outermost lock only, so nested locks see one lockTime even if a
    // test moves now in between.
    if (depth == 0) lockTimeValue = now;
    return ++depth;
  }
  void unlock() override { --depth; }
  uint32_t lockTime() override { return lockTimeValue; }

  // Joins the strings of the list up to the empty one that ends it, suffix strings included. Each
  // string is read up to its NUL, so call this only on a list whose strings end inside the block.
  std::string names() const {
    std::string out;
    for (int32_t at = kLocalNameListOffset; at < kLocalBlockSize && memory[at];) {
      const std::string s(reinterpret_cast<const char*>(&memory[at]));
      out += (out.empty() ? "" : "|") + s;
      at += int32_t(s.size()) + 1;
    }
    return out;
  }
  // Copies the bytes as they are: the caller supplies the NULs and the empty terminator.
  void rawNames(const std::string& bytes) { std::memcpy(&memory[kLocalNameListOffset], bytes.data(), bytes.size()); }
  uint32_t header(int32_t offset) const {
    uint32_t v;
    std::memcpy(&v, &memory[offset], 4);
    return v;
  }
  void setHeader(int32_t offset, uint32_t v) { std::memcpy(&memory[offset], &v, 4); }
  // Stores a message as a peer would, past the lock and writeMessage. The length word is the byte
  // count of the whole message, and a nonzero one marks the region as occupied.
  void putMessage(const std::string& bytes, uint32_t stamp) {
    std::memcpy(&memory[kLocalMessageOffset], bytes.data(), bytes.size());
    setHeader(kLocalLengthOffset, uint32_t(bytes.size()));
    setHeader(kLocalStampOffset, stamp);
  }

  std::vector<uint8_t> memory;
  int32_t depth = 0;
  uint32_t now = 5000;
  uint32_t lockTimeValue = 0;
  bool refuse = false;
};

// An AMF0 string value: marker, big-endian length, text.
std::string amfString(const std::string& text) {
  // "_target" becomes 02 00 07 and seven characters, ten bytes in all. The explicit count of 1
  // builds the marker, and the two length bytes limit the text to 65535.
  return std::string("\x02", 1) + char(text.size() >> 8) + char(text.size() & 0xFF) + text;
}

TEST(LocalConnectionAreaTest, AFreshBlockIsInitialisedAndEntriesHaveTheirSuffixes) {
  TestArea area;
  EXPECT_EQ(area.header(0), 1u);
  EXPECT_EQ(area.header(4), 1u);
  EXPECT_EQ(area.header(kLocalLengthOffset), 0u);
  EXPECT_TRUE(area.addName("_first", LocalKind::kRemote, LocalKind::kRemote, '3'));
  EXPECT_TRUE(area.addName("example.com:b", LocalKind::kLocalWithFile, LocalKind::kLocalWithFile, '3'));
  EXPECT_EQ(area.names(), "_first|::3|::1|example.com:b|::3|::2");
  // Exactly: name, NUL, "::3", NUL, "::K", NUL, then the empty terminator.
  const char expected[] = "_first\0::3\0::1\0example.com:b\0::3\0::2\0";
  // sizeof counts the NUL the compiler adds to the literal, so the comparison of 38 bytes (15 + 22
  // + 1) covers the list's empty terminator too.
  EXPECT_EQ(std::memcmp(&area.memory[kLocalNameListOffset], expected, sizeof expected), 0);
  // Names compare ignoring case; removing moves the rest down over the gap.
  EXPECT_FALSE(area.addName("_FIRST", LocalKind::kRemote, LocalKind::kRemote, '3'));
  EXPECT_EQ(area.listenerVersion("_First", LocalKind::kRemote), 3);
  EXPECT_TRUE(area.removeName("_FIRST", LocalKind::kAny));
  EXPECT_EQ(area.names(), "example.com:b|::3|::2");
  EXPECT_FALSE(area.removeName("_first", LocalKind::kAny));
  // Back at zero: the calls that failed also gave up their lock.
  EXPECT_EQ(area.depth, 0);
}

struct KindRow {
  int32_t listener;
  int32_t sender;
  bool seen;
};
class LocalConnectionKindTest : public ::testing::TestWithParam<KindRow> {};

TEST_P(LocalConnectionKindTest, LocalFilesAndTheNetworkDoNotSeeEachOther) {
  TestArea area;
  const KindRow r = GetParam();
  ASSERT_TRUE(area.addName("_n", r.listener, r.listener, '3'));
  // The answer 0 means no listener that this sender kind can see, so the name may still be in the
  // list.
  EXPECT_EQ(area.listenerVersion("_n", r.sender), r.seen ? 3 : 0);
  // kAny skips the kind rule, which proves that a 0 above came from the kinds and not from a
  // missing entry.
  EXPECT_EQ(area.listenerVersion("_n", LocalKind::kAny), 3);
}

// The unseen pairs are kind 1 against 0 or 2, in either direction. Kind 1 still sees itself and 3,
// and 0 sees 2.
INSTANTIATE_TEST_SUITE_P(Rows, LocalConnectionKindTest,
                         ::testing::Values(KindRow{1, 0, false}, KindRow{1, 2, false}, KindRow{0, 1, false},
                                           KindRow{2, 1, false}, KindRow{1, 1, true}, KindRow{0, 0, true},
                                           KindRow{2, 2, true}, KindRow{0, 2, true}, KindRow{3, 1, true},
                                           KindRow{5, 0, true}, KindRow{1, 3, true}));

TEST(LocalConnectionAreaTest, SeparateKindsHoldOneNameAndOlderEntriesAreVersionOne) {
  TestArea area;
  EXPECT_TRUE(area.addName("_shared", LocalKind::kLocalWithFile, LocalKind::kLocalWithFile, '3'));
  EXPECT_TRUE(area.addName("_shared", LocalKind::kRemote, LocalKind::kRemote, '3'));
  // One visible entry of the name is enough to refuse, even when another entry of it is out of
  // this kind's sight.
  EXPECT_FALSE(area.addName("_shared", LocalKind::kLocalWithNetwork, LocalKind::kLocalWithNetwork, '3'));
  // An entry of an older peer: the name alone.
  TestArea old;
  // The count of 12 is needed because of the inner NULs: 4 + 1 + 5 + 1, and one for the
  // terminator.
  old.rawNames(std::string("_old\0other\0\0", 12));
  // Without a kind suffix there is nothing to compare, so a sender of any kind finds the entry.
  EXPECT_EQ(old.listenerVersion("_old", LocalKind::kLocalWithFile), 1);
  EXPECT_EQ(old.listenerVersion("_missing", LocalKind::kAny), 0);
  EXPECT_EQ(old.listNames(nullptr, nullptr), (std::vector<std::string>{"_old", "other"}));
  // The string after "_old" does not start with "::", so it is the next name and must survive the
  // removal.
  EXPECT_TRUE(old.removeName("_old", LocalKind::kAny));
  EXPECT_EQ(old.names(), "other");
}

TEST(LocalConnectionAreaTest, ListingFiltersByPrefixAndSuffixIgnoringCase) {
  TestArea area;
  for (const char* n : {"example.com:chat", "example.com:game", "_chat", "other.org:Chat"})
    ASSERT_TRUE(area.addName(n, LocalKind::kRemote, LocalKind::kRemote, '3'));
  // A null filter matches everything. Names come back in list order, in the case they were added
  // with and without their suffix strings.
  EXPECT_EQ(area.listNames("EXAMPLE.com:", nullptr), (std::vector<std::string>{"example.com:chat", "example.com:game"}));
  EXPECT_EQ(area.listNames(nullptr, "CHAT"), (std::vector<std::string>{"example.com:chat", "_chat", "other.org:Chat"}));
  EXPECT_TRUE(area.listNames("none", nullptr).empty());
}

TEST(LocalConnectionAreaTest, AnEntryMustEndInsideTheBlock) {
  TestArea area;
  // One long name that leaves exactly 12 bytes after the terminator's place.
  const int32_t room = kLocalBlockSize - kLocalNameListOffset;
  const std::string filler(size_t(room - 12 - 1), 'f');
  area.rawNames(filler + std::string(1, '\0'));
  // A new entry starts on this terminator byte, the first of the 12 left. Besides its name it
  // needs 10: the name's NUL, two suffixes of four bytes with their NULs, and the new terminator.
  area.memory[kLocalNameListOffset + filler.size() + 1] = 0;
  EXPECT_FALSE(area.addName("abc", LocalKind::kRemote, LocalKind::kRemote, '3'));  // 3 + 10 > 12
  EXPECT_TRUE(area.addName("ab", LocalKind::kRemote, LocalKind::kRemote, '3'));    // 2 + 10 = 12
  // The new terminator lands on the very last byte of the block.
  EXPECT_EQ(area.memory.back(), 0);
  EXPECT_EQ(area.listenerVersion("ab", LocalKind::kRemote), 3);
}

TEST(LocalConnectionAreaTest, TheTargetNameIsTheFirstStringThatFits) {
  TestArea area;
  char name[16];
  area.putMessage(amfString("_target") + "rest", 1);
  ASSERT_TRUE(area.readTargetName(name, sizeof name));
  EXPECT_STREQ(name, "_target");
  EXPECT_FALSE(area.readTargetName(name, 7));  // the text must be shorter than the buffer
  // A long string.
  area.putMessage(std::string("\x0C\0\0\0\x03", 5) + "abc", 1);
  // Marker 0x0C has a four-byte length where 0x02 has two, so the text starts at the sixth byte.
  ASSERT_TRUE(area.readTargetName(name, sizeof name));
  EXPECT_STREQ(name, "abc");
  // Any other marker, a text past the message's length, a region too short.
  area.putMessage(std::string("\x00\x40\x00\x00\x00\x00\x00\x00\x00", 9), 1);
  EXPECT_FALSE(area.readTargetName(name, sizeof name));
  // Six bytes keep the marker, the length and "_ta", while the length still promises seven
  // characters.
  area.putMessage(amfString("_target").substr(0, 6), 1);
  EXPECT_FALSE(area.readTargetName(name, sizeof name));
  area.putMessage(std::string("\x02", 1), 1);
  EXPECT_FALSE(area.readTargetName(name, sizeof name));
}

// The result and the region are checked apart, because a write may answer Refused and still leave
// its message there. expected is the listener version the sender laid its message out for.
struct WriteRow {
  const char* name;
  bool listening;
  int32_t senderSwf;
  int32_t expected;
  WriteResult result;
  bool stays;
};
class LocalConnectionWriteTest : public ::testing::TestWithParam<WriteRow> {};

TEST_P(LocalConnectionWriteTest, TheWriteAnswersByTheListenersVersion) {
  TestArea area;
  const WriteRow r = GetParam();
  if (r.listening) {
    ASSERT_TRUE(area.addName("_t", LocalKind::kRemote, LocalKind::kRemote, '3'));
  }
  // writeMessage gets no separate target: it finds the listener by the first string of the
  // message.
  const std::string m = amfString("_t") + amfString("example.com");
  EXPECT_EQ(area.writeMessage(reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size()), r.senderSwf, r.expected,
                              LocalKind::kRemote),
            r.result);
  EXPECT_EQ(area.header(kLocalLengthOffset), r.stays ? m.size() : 0u);
  // A busy region takes nothing more.
  if (r.stays) {
    // The stamp is the time of the lock, from which expiry is counted.
    EXPECT_EQ(area.header(kLocalStampOffset), area.now);
    EXPECT_EQ(area.writeMessage(reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size()), r.senderSwf,
                                r.expected, LocalKind::kRemote),
              WriteResult::Busy);
  }
}

// The listener is version 3, so an expected 2 is the mismatch. The sender's SWF version then
// decides: 11 is refused with nothing written, 10 is refused but its message stays, and 8 is
// written.
INSTANTIATE_TEST_SUITE_P(
    Rows, LocalConnectionWriteTest,
    ::testing::Values(WriteRow{"nobody", false, 11, 3, WriteResult::Refused, false},
                      WriteRow{"sameVersion", true, 11, 3, WriteResult::Written, true},
                      WriteRow{"otherVersionNewSender", true, 11, 2, WriteResult::Refused, false},
                      WriteRow{"otherVersionSwf10", true, 10, 2, WriteResult::Refused, true},
                      WriteRow{"otherVersionSwf8", true, 8, 2, WriteResult::Written, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalConnectionAreaTest, AMessageNobodyTookExpiresWithItsListenersNames) {
  TestArea area;
  ASSERT_TRUE(area.addName("_dead", LocalKind::kRemote, LocalKind::kRemote, '3'));
  ASSERT_TRUE(area.addName("_dead", LocalKind::kLocalWithFile, LocalKind::kLocalWithFile, '3'));
  ASSERT_TRUE(area.addName("_alive", LocalKind::kRemote, LocalKind::kRemote, '3'));
  // Stamped just below 2^32: the tick difference is taken across the wrap.
  area.putMessage(amfString("_dead"), 0xFFFFFFF0u);
  // The stamp is 16 ticks before the wrap, so 284 is an age of 300, which is still kept. At 285
  // the age is 301 and the message goes, along with both "_dead" entries, whatever their kind.
  area.now = 300 - 16;
  EXPECT_FALSE(area.expireMessage());
  area.now = 300 - 15;
  EXPECT_TRUE(area.expireMessage());
  EXPECT_EQ(area.header(kLocalLengthOffset), 0u);
  EXPECT_EQ(area.names(), "_alive|::3|::1");
  // An empty region has nothing to expire, whatever its old stamp says.
  EXPECT_FALSE(area.expireMessage());
}

TEST(LocalConnectionAreaTest, WithoutTheLockEveryOperationFails) {
  TestArea area;
  area.refuse = true;
  const std::string m = amfString("_t");
  char name[8];
  const uint8_t* bytes;
  int32_t length;
  EXPECT_FALSE(area.addName("_t", 0, 0, '3'));
  EXPECT_EQ(area.listenerVersion("_t", 0), 0);
  EXPECT_FALSE(area.readTargetName(name, sizeof name));
  // A refused lock answers like an occupied region, so the result alone does not tell the two
  // apart.
  EXPECT_EQ(area.writeMessage(reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size()), 11, 3, 0),
            WriteResult::Busy);
  EXPECT_FALSE(area.clearMessage());
  EXPECT_FALSE(area.readMessage(&bytes, &length));
}

// A peer may leave the name list without its terminator: every walk stops at the block's end.
TEST(LocalConnectionAreaTest, ANameListWithoutTerminatorStaysInsideTheBlock) {
  TestArea area;
  // No NUL is left from the list's start to the block's end, so the run of letters counts as no
  // entry, and there is no terminator for a new one to start on.
  std::memset(&area.memory[kLocalNameListOffset], 'a', size_t(kLocalBlockSize - kLocalNameListOffset));
  EXPECT_EQ(area.listenerVersion("a", LocalKind::kAny), 0);
  EXPECT_TRUE(area.listNames(nullptr, nullptr).empty());
  EXPECT_FALSE(area.addName("_x", 0, 0, '3'));
  EXPECT_FALSE(area.removeName("a", LocalKind::kAny));
  // A name whose suffix strings run to the end.
  area.rawNames(std::string("_x\0::", 5));
  // The five bytes are followed by the old letters, so the suffix never ends. It is not taken as a
  // version, and the entry counts as one without suffixes.
  EXPECT_EQ(area.listenerVersion("_x", LocalKind::kAny), 1);
  EXPECT_TRUE(area.removeName("_x", LocalKind::kAny));
  EXPECT_EQ(area.listenerVersion("_x", LocalKind::kAny), 0);
}

// A length word above the region's capacity reads as no readable message; it expires like any other.
TEST(LocalConnectionAreaTest, AMessageLengthAboveTheRegionIsNotRead) {
  TestArea area;
  area.putMessage(amfString("_t"), area.now);
  area.setHeader(kLocalLengthOffset, 60000);
  char name[8];
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  EXPECT_FALSE(area.readTargetName(name, sizeof name));
  EXPECT_FALSE(area.readMessage(&bytes, &length));
  // A failed read leaves the caller's pointer as it was.
  EXPECT_EQ(bytes, nullptr);
  area.now += 301;
  // The target cannot be read here, so no name can be matched, but the region must still become
  // free or later writes would stay Busy.
  EXPECT_TRUE(area.expireMessage());
  EXPECT_EQ(area.header(kLocalLengthOffset), 0u);
}

}  // namespace
}  // namespace qz::net
