// Group specifier texts as the library reads them: the classification, the
// option walk, the salted password checks, the multicast address entries and
// the group identity, on hand-picked texts and on seeded random option lists
// read a second time by groupspec_reference.py (Python's hashlib for every
// digest).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/group/Groupspec.h"

namespace qz::net::rtmfp {
namespace {

// High nibble first and in lower case. The results are compared as text with the library's key
// text, so the letter case matters.
std::string hexOfBytes(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Writes the seven-bit groups most significant first, with the top bit set on each byte but the
// last. For 200 the groups come out as 0x48, then 1, and are pushed reversed as 81 48. Ten groups
// hold all 64 bits, and the do-while makes zero yield one 00 byte.
void appendVluBytes(uint64_t v, std::vector<uint8_t>* out) {
  uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = v & 0x7f;
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out->push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

/// An option's hex: VLU length, VLU type, value.
std::string opt(uint64_t type, const std::string& valueHex = "") {
  // The length counts the type bytes and the value, not itself. opt(10, "e00000fe078f") has one
  // type byte and six value bytes, giving "070a" and then the value. valueHex needs an even digit
  // count. Because the type takes at least one byte, the length is never 0, so no option built
  // here can be mistaken for the "00" marker.
  std::vector<uint8_t> typeBytes;
  appendVluBytes(type, &typeBytes);
  std::vector<uint8_t> length;
  appendVluBytes(typeBytes.size() + valueHex.size() / 2, &length);
  return hexOfBytes(length) + hexOfBytes(typeBytes) + valueHex;
}

// Takes raw bytes, not hex; callers hash either specifier text or digest bytes. The check is
// EXPECT rather than ASSERT because a fatal assertion can only be used in a function returning
// void.
std::string sha256Hex(const std::string& bytes) {
  uint8_t digest[kSha256Length];
  EXPECT_TRUE(sha256Digest(bytes.data(), bytes.size(), digest));
  return hexOfBytes(std::vector<uint8_t>(digest, digest + kSha256Length));
}

std::string hexOfText(const std::string& t) { return hexOfBytes(std::vector<uint8_t>(t.begin(), t.end())); }

/// What our reader makes of a text, in groupspec_reference.py's line form.
std::string describe(const std::string& text) {
  // The classification is written even when the parse fails, so a rejected text still gives a
  // comparable line such as "0 fail". Field order, single spaces and the two failure phrases must
  // match the Python script's output exactly. The list `owned` has to outlive the reads of `f`,
  // whose buffers it holds.
  std::ostringstream line;
  line << classifyGroupspec(text.data(), text.size()) << ' ';
  OwningList owned;
  GroupspecFields f;
  if (!parseGroupspec(text.data(), text.size(), &owned, &f)) return line.str() + "fail";
  GroupIdentity id;
  if (!groupIdOf(text.data(), text.size(), f, &id)) return line.str() + "no identity";
  line << f.specifierProperLength << ' ' << f.routing << ' ' << f.multicast << ' ' << f.objectReplication << ' '
       << f.posting << ' ' << f.serverChannel << ' ' << f.memberUpdates << ' ' << f.peerToPeerDisabled << ' '
       << f.version << ' ' << id.keyText << ' ' << mayPublish(f) << ' ' << mayPost(f) << ' '
       << f.multicastAddresses->count() << ' ' << f.bootstrapPeers->count() << ' ' << f.subscribeStreams->count();
  return line.str();
}

struct ParseRow {
  const char* name;
  std::string text;
  // Kept apart from `parses` because the two can disagree: a text with port 80 before the marker
  // classifies as 1 yet fails to parse. In the rows below, 2 goes with type 13 ahead of the marker
  // and 0 with text whose framing breaks before one.
  int classification;
  bool parses;
};

class GroupspecParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(GroupspecParseTest, ClassifiesAndParses) {
  const ParseRow& row = GetParam();
  EXPECT_EQ(classifyGroupspec(row.text.data(), row.text.size()), row.classification) << row.text;
  OwningList owned;
  GroupspecFields f;
  EXPECT_EQ(parseGroupspec(row.text.data(), row.text.size(), &owned, &f), row.parses) << row.text;
}

// Four address bytes, then the port with its high byte first: 0x078f is 7 * 256 + 143 = 1935. An
// optional source address follows directly, as in the rows that append "0a000001".
const std::string kPort1935 = "e00000fe078f";  // 224.0.0.254:1935
const std::string kDigest32(64, 'a');

// Many rows come in pairs that put the same option before and after the "00" marker, as its checks
// may differ there: version 3 fails before it and passes after it, while a bad multicast address
// fails after it too. The nulInside row passes an explicit length of 6, since a plain literal
// would end at the NUL, and splits the literal so the following 0 is not read into the octal
// escape. Row names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Texts, GroupspecParseTest,
    ::testing::Values(
        ParseRow{"routing", "G:0100", 1, true},
        ParseRow{"peerToPeerDisabled", "G:010d", 2, true},
        ParseRow{"lengthWithNothingAfter", "G:01", 0, false},
        ParseRow{"empty", "G:", 1, true},
        ParseRow{"noPrefix", "0100", 0, false},
        ParseRow{"lowerCasePrefix", "g:0100", 0, false},
        ParseRow{"oddDigits", "G:010", 0, false},
        ParseRow{"notHex", "G:01zz", 0, false},
        ParseRow{"upperCaseHex", "G:010D", 2, true},
        ParseRow{"nulInside", std::string("G:01\0" "0", 6), 0, false},
        // A length of 2^63 and one that saturates past 64 bits.
        ParseRow{"hugeLength", "G:ffffffffffffffff7f0100", 0, false},
        ParseRow{"lengthPast64Bits", "G:ffffffffffffffffffffff7f00", 0, false},
        // The type's VLU runs past its option.
        ParseRow{"typeRunsPastOption", "G:0181", 0, false},
        // A broken option after the marker: the classification stops at the marker, the parse does not.
        ParseRow{"brokenAfterMarker", "G:01000005", 1, false},
        ParseRow{"peerToPeerAfterMarker", "G:0100" "00" "010d", 1, true},
        ParseRow{"port80", "G:" + opt(10, "e00000fe0050") + "00", 1, false},
        ParseRow{"port1935", "G:" + opt(10, kPort1935) + "00", 1, true},
        ParseRow{"addressAfterMarker", "G:00" + opt(10, kPort1935), 1, true},
        ParseRow{"badAddressAfterMarker", "G:00" + opt(10, "e00000fe07"), 1, false},
        ParseRow{"addressWithSource", "G:00" + opt(10, kPort1935 + "0a000001"), 1, true},
        ParseRow{"v6Address", "G:00" + opt(10, "ff0e0000000000000000000000000001" "7530"), 1, true},
        ParseRow{"v6AddressFourBytesSource", "G:00" + opt(10, "ff0e0000000000000000000000000001" "7530" "0a000001"), 1,
                 false},
        ParseRow{"hash31Bytes", "G:" + opt(5, std::string(62, 'a')), 1, false},
        ParseRow{"hash32Bytes", "G:" + opt(5, kDigest32), 1, true},
        ParseRow{"shortHashAfterMarker", "G:00" + opt(5, "aa"), 1, true},
        ParseRow{"version0", "G:" + opt(127, "00"), 1, true},
        ParseRow{"version2", "G:" + opt(127, "02"), 1, true},
        ParseRow{"version3", "G:" + opt(127, "03"), 1, false},
        ParseRow{"versionWithoutValue", "G:" + opt(127), 1, false},
        ParseRow{"version3AfterMarker", "G:00" + opt(127, "03"), 1, true},
        ParseRow{"unknownHugeType", "G:" + opt(uint64_t(1) << 62, "00"), 1, true}),
    [](const ::testing::TestParamInfo<ParseRow>& info) { return info.param.name; });

TEST(GroupspecFieldsTest, OptionsAfterTheMarkerSetNoFlags) {
  std::string text = "G:0100" "00" "0103";
  OwningList owned;
  GroupspecFields f;
  ASSERT_TRUE(parseGroupspec(text.data(), text.size(), &owned, &f));
  EXPECT_TRUE(f.routing);
  EXPECT_FALSE(f.posting);
  // Two characters of "G:" plus the four digits of "0100"; the marker itself is not counted.
  EXPECT_EQ(f.specifierProperLength, 6u);
  // The same two options without a marker: now 03 belongs to the specifier proper, which reaches
  // to the end of the text. Posting was false after the first parse, so the true value below can
  // only come from this one.
  std::string noMarker = "G:01000103";
  ASSERT_TRUE(parseGroupspec(noMarker.data(), noMarker.size(), &owned, &f));
  EXPECT_EQ(f.specifierProperLength, noMarker.size());
  EXPECT_TRUE(f.posting);
}

TEST(GroupspecFieldsTest, IdentityIgnoresWhatFollowsTheMarkerAndVersionTwoHashesTwice) {
  // The shared part of both texts. Only what follows the marker differs, so equal keys show that
  // the tail stays out of the digest, while the two counts further down show that the tails were
  // still read.
  std::string base = "G:" + opt(14, hexOfText("abc"));
  std::string a = base + "00" + opt(11, std::string(64, '1')) + opt(21, hexOfText("pw"));
  std::string b = base + "00" + opt(10, kPort1935);
  OwningList owned;
  GroupspecFields fa, fb;
  ASSERT_TRUE(parseGroupspec(a.data(), a.size(), &owned, &fa));
  ASSERT_TRUE(parseGroupspec(b.data(), b.size(), &owned, &fb));
  GroupIdentity ia, ib;
  ASSERT_TRUE(groupIdOf(a.data(), a.size(), fa, &ia));
  ASSERT_TRUE(groupIdOf(b.data(), b.size(), fb, &ib));
  EXPECT_STREQ(ia.keyText, ib.keyText);
  // The hashed text includes the "G:" prefix and leaves out the marker.
  EXPECT_EQ(ia.keyText, sha256Hex(base)) << "version 1: the digest of the specifier proper";
  EXPECT_EQ(fa.bootstrapPeers->count(), 1);
  EXPECT_EQ(fb.multicastAddresses->count(), 1);

  std::string two = "G:" + opt(127, "02") + opt(14, hexOfText("abc")) + "00";
  GroupspecFields f2;
  ASSERT_TRUE(parseGroupspec(two.data(), two.size(), &owned, &f2));
  GroupIdentity i2;
  ASSERT_TRUE(groupIdOf(two.data(), two.size(), f2, &i2));
  // Dropping the last two characters removes the "00" marker and leaves the specifier proper.
  std::string p = sha256Hex(two.substr(0, two.size() - 2));
  EXPECT_EQ(hexOfBytes(std::vector<uint8_t>(i2.specifierDigest, i2.specifierDigest + 32)), p);
  // The second digest is taken over the 32 raw bytes of the first, not over its 64 hex digits, so
  // the bytes are copied out before hashing.
  std::vector<uint8_t> pBytes(i2.specifierDigest, i2.specifierDigest + 32);
  EXPECT_EQ(i2.keyText, sha256Hex(std::string(pBytes.begin(), pBytes.end())));
}

TEST(GroupspecFieldsTest, PasswordsAreCheckedAgainstTheSaltedDigest) {
  // The salted digest as the script class writes it: salt bytes, then SHA-256 of salt and password.
  std::string salt = "salt", password = "secret";
  // Four salt bytes followed by a 32-byte digest. In the rows, hash type 5 is answered by
  // authorization type 21 for publishing, and hash type 7 by type 23 for posting. "0101" and
  // "0103" switch the two rights on, which is why a row with just one of them expects the other
  // right to be false.
  std::string hashValue = hexOfText(salt) + sha256Hex(salt + password);
  struct Row {
    const char* name;
    std::string text;
    bool publish, post;
  } rows[] = {
      // Posting enabled and no hash: posting needs no password.
      {"postingOpen", "G:0103" "00", false, true},
      {"postingOff", "G:0101" "00", true, false},
      {"postingRightPassword", "G:0103" + opt(7, hashValue) + "00" + opt(23, hexOfText(password)), false, true},
      {"postingWrongPassword", "G:0103" + opt(7, hashValue) + "00" + opt(23, hexOfText("guess")), false, false},
      {"postingNoPassword", "G:0103" + opt(7, hashValue) + "00", false, false},
      {"publishRightPassword", "G:0101" + opt(5, hashValue) + "00" + opt(21, hexOfText(password)), true, false},
      // The posting password does not open publishing.
      {"publishWithPostingPassword", "G:0101" + opt(5, hashValue) + "00" + opt(23, hexOfText(password)), false,
       false},
      // A later authorization replaces the earlier one.
      {"lastAuthorizationCounts",
       "G:0101" + opt(5, hashValue) + "00" + opt(21, hexOfText(password)) + opt(21, hexOfText("x")), false, false},
      // A hash after the marker guards nothing.
      {"hashAfterMarkerIgnored", "G:0101" "00" + opt(5, hashValue), true, false},
      // No salt: the digest of the password alone.
      {"unsalted", "G:0101" + opt(5, sha256Hex(password)) + "00" + opt(21, hexOfText(password)), true, false},
  };
  for (const Row& row : rows) {
    OwningList owned;
    GroupspecFields f;
    ASSERT_TRUE(parseGroupspec(row.text.data(), row.text.size(), &owned, &f)) << row.name;
    EXPECT_EQ(mayPublish(f), row.publish) << row.name;
    EXPECT_EQ(mayPost(f), row.post) << row.name;
  }
  // The secrets sit in buffers that wipe themselves when the parse's list lets them go.
  std::string text = "G:0101" + opt(5, hashValue) + "00" + opt(21, hexOfText(password)) + opt(23, hexOfText("p"));
  OwningList owned;
  GroupspecFields f;
  ASSERT_TRUE(parseGroupspec(text.data(), text.size(), &owned, &f));
  EXPECT_NE(dynamic_cast<SecretBuffer*>(f.publishAuthorization), nullptr);
  EXPECT_NE(dynamic_cast<SecretBuffer*>(f.postingAuthorization), nullptr);
  // With no hash to check against, the first argument alone decides: a right that is off stays
  // refused, and one that is on needs no password.
  EXPECT_FALSE(checkAuthorization(false, nullptr, nullptr, nullptr));
  EXPECT_TRUE(checkAuthorization(true, nullptr, nullptr, nullptr));
}

TEST(GroupspecFieldsTest, SaltedDigestsSplitAtTheLast32Bytes) {
  OwningList owned;
  std::vector<uint8_t> bytes(40);
  // Each byte holds its own index, so the digest's first byte shows where the split fell: 40 - 32
  // = 8.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  ByteBuffer *salt = nullptr, *digest = nullptr;
  ASSERT_TRUE(splitSaltedDigest(bytes.data(), 40, &owned, &salt, &digest));
  EXPECT_EQ(salt->length(), 8u);
  EXPECT_EQ(digest->length(), 32u);
  EXPECT_EQ(digest->data()[0], 8);
  // Exactly 32 bytes is the smallest accepted input. The salt is then an empty buffer rather than
  // null, so it can be dereferenced; 31 bytes are refused.
  ASSERT_TRUE(splitSaltedDigest(bytes.data(), 32, &owned, &salt, &digest));
  EXPECT_EQ(salt->length(), 0u);
  EXPECT_FALSE(splitSaltedDigest(bytes.data(), 31, &owned, &salt, &digest));
}

TEST(GroupspecFieldsTest, MulticastEntriesKeepAddressPortAndSourceInOrder) {
  std::string text = "G:00" + opt(10, "ff0e0000000000000000000000000001" "7530") + opt(10, kPort1935 + "0a000001") +
                     opt(10, kPort1935);
  OwningList owned;
  GroupspecFields f;
  ASSERT_TRUE(parseGroupspec(text.data(), text.size(), &owned, &f));
  ASSERT_EQ(f.multicastAddresses->count(), 3);
  std::vector<MulticastAddressEntry*> entries;
  // Handles are positive: next(0) yields the first, and a result that is not above zero ends the
  // walk. The cast relies on this list holding nothing but multicast entries.
  for (int32_t h = f.multicastAddresses->next(0); h > 0; h = f.multicastAddresses->next(h))
    entries.push_back(static_cast<MulticastAddressEntry*>(f.multicastAddresses->itemAt(h)));
  ASSERT_EQ(entries.size(), 3u);
  char buffer[kAddressTextSize];
  entries[0]->address().toText(buffer, 0);
  // 0x7530 is 30000. Flag 0 prints the port as well; the source is printed with kTextAddressOnly
  // because its four bytes carry no port.
  EXPECT_STREQ(buffer, "[ff0e::1]:30000");
  EXPECT_FALSE(entries[0]->hasSource());
  entries[1]->address().toText(buffer, 0);
  EXPECT_STREQ(buffer, "224.0.0.254:1935");
  ASSERT_TRUE(entries[1]->hasSource());
  entries[1]->source().toText(buffer, kTextAddressOnly);
  EXPECT_STREQ(buffer, "10.0.0.1");
  EXPECT_EQ(entries[0]->socketHandle, -1);
  EXPECT_EQ(entries[0]->socketId, -1);
  // Address first (an IPv4 one before IPv6), then the source, an absent one first.
  EXPECT_LT(MulticastAddressEntry::compare(entries[2], entries[1]), 0);
  // With the line before, this gives the order 2, 1, 0, the reverse of the text, so the list above
  // kept the order of reading and did not sort.
  EXPECT_LT(MulticastAddressEntry::compare(entries[1], entries[0]), 0);
  EXPECT_TRUE(MulticastAddressEntry::equal(entries[2], entries[2]));
  // A default entry, with no address set, sorts ahead of a parsed one and equals itself.
  MulticastAddressEntry none;
  EXPECT_LT(MulticastAddressEntry::compare(&none, entries[2]), 0);
  EXPECT_TRUE(MulticastAddressEntry::equal(&none, &none));
}

TEST(GroupspecFieldsTest, OverlayTextGetsRandomDigitsOnlyWithoutPeerToPeer) {
  RandomSource random;
  // The specifier proper is 6 characters in the first text and 10 in the second, where 0d turns
  // peer-to-peer off. The results are therefore 6 characters and 10 + 64 = 74; neither keeps the
  // marker.
  for (const std::string& text : {std::string("G:0100" "00" "0103"), std::string("G:010d0100" "00")}) {
    OwningList owned;
    GroupspecFields f;
    ASSERT_TRUE(parseGroupspec(text.data(), text.size(), &owned, &f));
    ByteBuffer first, second;
    ASSERT_TRUE(overlayAuthorizationText(text.data(), text.size(), f, &random, &first));
    // Called twice with the same input, so that a difference between the results can come only
    // from the random source.
    ASSERT_TRUE(overlayAuthorizationText(text.data(), text.size(), f, &random, &second));
    std::string a(reinterpret_cast<const char*>(first.data()), first.length());
    std::string b(reinterpret_cast<const char*>(second.data()), second.length());
    EXPECT_EQ(a.substr(0, f.specifierProperLength), text.substr(0, f.specifierProperLength));
    if (f.peerToPeerDisabled) {
      EXPECT_EQ(a.size(), f.specifierProperLength + 64);
      EXPECT_EQ(a.find_first_not_of("0123456789abcdef", f.specifierProperLength), std::string::npos);
      EXPECT_NE(a, b) << "no two members share an overlay";
    } else {
      EXPECT_EQ(a, text.substr(0, f.specifierProperLength));
      EXPECT_EQ(a, b);
    }
  }
}

/// Seeded option lists: the types the reader knows and a few it does not,
/// values of fitting and unfitting sizes, and now and then a damaged text.
std::string randomText(std::mt19937& rng) {
  static const uint64_t kTypes[] = {0, 1, 2, 3, 5, 7, 10, 11, 12, 13, 14, 21, 23, 27, 33, 127, 4, 200, 1u << 20};
  // Takes the remainder of the raw generator output, whose sequence the C++ standard fixes for a
  // given seed, instead of a distribution, whose results vary between libraries. n must not be 0.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::string text = "G:";
  int count = static_cast<int>(pick(8));
  // One text in three gets no marker (-1). Otherwise it lands at 0 to count, where count means
  // after the last option.
  int marker = pick(3) == 0 ? -1 : static_cast<int>(pick(count + 1));
  std::string salt = "s", secret = "pw";
  // Runs one turn more than there are options, so a marker can still be written at the end before
  // the break. With count 2 and marker 2, the text is two options and then "00".
  for (int i = 0; i <= count; ++i) {
    if (i == marker) text += "00";
    if (i == count) break;
    uint64_t type = kTypes[pick(sizeof kTypes / sizeof kTypes[0])];
    std::string value;
    switch (type) {
      case 5: case 7:
        // Three times in four this is a proper salted hash of "pw", so that a drawn password can
        // match. The rest are fillers of 0 to 39 bytes, which fall on both sides of the 32-byte
        // minimum.
        value = pick(4) == 0 ? std::string(2 * pick(40), '5') : hexOfText(salt) + sha256Hex(salt + secret);
        break;
      case 10: {
        static const char* kValues[] = {"e00000fe078f", "e00000fe0050", "e00000fe078f0a000001",
                                        "ff0e00000000000000000000000000017530", "e00000fe07", ""};
        value = kValues[pick(6)];
        break;
      }
      case 21: case 23: value = hexOfText(pick(3) == 0 ? "guess" : secret); break;
      case 127: value = hexOfBytes({static_cast<uint8_t>(pick(4))}); break;
      default:
        for (uint32_t n = pick(5); n > 0; --n) value += hexOfBytes({static_cast<uint8_t>(rng())});
    }
    text += opt(type, value);
  }
  switch (pick(10)) {
    // The new size runs from 2 to the full length, so the "G:" prefix survives and sometimes
    // nothing is cut.
    case 0: text.resize(2 + pick(static_cast<uint32_t>(text.size() - 1))); break;  // cut anywhere
    case 1:
      // Puts a character that is no hex digit somewhere after the prefix. The size test keeps pick
      // from dividing by zero on a bare "G:".
      if (text.size() > 2) text[2 + pick(static_cast<uint32_t>(text.size() - 2))] = 'G';
      break;
    case 2:
      // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    default: break;
  }
  return text;
}

TEST(GroupspecReferenceTest, AgreesWithASecondReadingInPython) {
  std::mt19937 rng(4711);
  std::vector<std::string> texts = {"G:0100", "G:010d", "G:01", "G:0100" "00" "0103", "G:", "x"};
  for (int i = 0; i < 600; ++i) texts.push_back(randomText(rng));

  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/qz_groupspecXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string in = std::string(dir) + "/texts.txt";
  FILE* f = std::fopen(in.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // One text per line, which works because neither the fixed texts nor the generated ones contain
  // a newline. Replies are matched to texts by position.
  for (const std::string& t : texts) std::fprintf(f, "%s\n", t.c_str());
  // Closing flushes the buffered text, so the file is complete before the script opens it.
  std::fclose(f);
  std::string command = std::string("python3 ") + QZ_GROUPSPEC_REFERENCE + " " + in;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> expected;
  char line[512];
  // Reads until end of file before pclose, so the script can write all its output. A reply longer
  // than 511 characters would be split in two and show up in the size check below.
  while (std::fgets(line, sizeof line, pipe)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    expected.push_back(l);
  }
  EXPECT_EQ(pclose(pipe), 0);
  // rmdir removes only an empty directory, so the file goes first.
  std::remove(in.c_str());
  rmdir(dir);
  // Fatal on purpose: the loop indexes `expected` by text number and would read past its end if
  // replies were lacking.
  ASSERT_EQ(expected.size(), texts.size());
  int parsed = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string ours = describe(texts[i]);
    EXPECT_EQ(ours, expected[i]) << texts[i];
    // The search cannot hit the key text by chance, since "i" and "l" are not hex digits.
    if (ours.find("fail") == std::string::npos) ++parsed;
  }
  // The seeded lists reach both answers.
  EXPECT_GT(parsed, 100);
  // Of the 606 texts, more than 100 must parse and more than 100 must fail, so that agreement is
  // not reached on one kind of answer alone.
  EXPECT_LT(parsed, static_cast<int>(texts.size()) - 100);
}

}  // namespace
}  // namespace qz::net::rtmfp
