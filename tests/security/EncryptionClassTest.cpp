// zul.security:Encryption as script calls it: the known-answer vectors of
// AES-CBC (the block cipher's and the mode's standard examples), round
// trips, the argument checks in their order, the arrays' positions, and
// random bytes with their bound.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Reads two digits a step, so "69c4" gives 0x69, 0xc4. The loop ends at the terminator or before a
// lone last digit, and std::stoi throws on a pair that does not start with a hex digit.
std::vector<uint8_t> hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; p[0] && p[1]; p += 2) out.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

// Each helper makes or unwraps script values, so the tests compare plain vectors while the calls
// go through script's own path.
class EncryptionClassTest : public test::ApiMessagesTest {
 protected:
  // The class object itself is the receiver of the calls; no instance is made.
  ScriptValue encryption() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_Encryption))); }
  // The length is set before the copy, since contents() must already span that many bytes. The
  // position is set last and lets a test start an array away from 0.
  ScriptValue bytes(const std::vector<uint8_t>& content, uint32_t position = 0) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(uint32_t(content.size()));
    if (!content.empty()) std::copy(content.begin(), content.end(), b->core().contents());
    b->core().setPosition(position);
    return objectToValue(b);
  }
  // Takes the whole array from index 0, whatever its position. A value that is no byte array gives
  // an empty vector, so a comparison with expected bytes fails instead of dereferencing null.
  static std::vector<uint8_t> content(ScriptValue v) {
    ByteArrayObject* b = ByteArrayObject::ofValue(v);
    if (!b) return {};
    return std::vector<uint8_t>(b->core().bytes(), b->core().bytes() + b->core().length());
  }
  // The value must be a byte array: unlike content(), nothing is checked before the dereference.
  static uint32_t position(ScriptValue v) { return ByteArrayObject::ofValue(v)->core().position(); }
  ScriptValue run(const char* op, ScriptValue data, ScriptValue key, ScriptValue iv) {
    return call(encryption(), op, {data, key, iv});
  }
};

TEST_F(EncryptionClassTest, KnownAnswersAndRoundTrips) {
  inPlayer(world.player(), [&] {
    // One block with a zero IV is the block cipher itself: the cipher standard's three examples.
    struct Row {
      // All four are hex text. The key's length picks the AES variant: 32, 48 or 64 digits are 16,
      // 24 or 32 bytes.
      const char* key;
      const char* iv;
      const char* plain;
      const char* cipher;
    } rows[] = {
        {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00000000000000000000000000000000",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00000000000000000000000000000000",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        // The CBC mode's example: two chained blocks.
        {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    };
    for (const Row& r : rows) {
      // Positions other than 0 show that whole arrays are used: read from position 5, a 16-byte
      // block would have only 11 bytes left.
      ScriptValue data = bytes(hex(r.plain), 5);
      ScriptValue key = bytes(hex(r.key), 3);
      ScriptValue iv = bytes(hex(r.iv), 7);
      ScriptValue sealed = run("encrypt", data, key, iv);
      // The comparison covers the length too, so an added padding block would fail it: 16 bytes in
      // give 16 out, 32 give 32.
      EXPECT_EQ(content(sealed), hex(r.cipher)) << r.key;
      EXPECT_EQ(position(sealed), 0u);
      // The inputs keep their bytes and positions; the IV's position ends after it.
      EXPECT_EQ(content(data), hex(r.plain));
      EXPECT_EQ(position(data), 5u);
      EXPECT_EQ(position(key), 3u);
      EXPECT_EQ(position(iv), 16u);
      // The IV's position is already 16 here, at its end, so decrypting works only if the IV is
      // read from its start again.
      EXPECT_EQ(content(run("decrypt", sealed, key, iv)), hex(r.plain)) << r.key;
    }
    // Zero is a multiple of 16, so empty data passes the length check and gives no output.
    ScriptValue empty = run("encrypt", bytes({}), bytes(hex(rows[0].key)), bytes(hex(rows[0].iv)));
    EXPECT_TRUE(content(empty).empty());
  });
}

TEST_F(EncryptionClassTest, ArgumentsAreCheckedInOrder) {
  inPlayer(world.player(), [&] {
    const ScriptValue null = kNullValue;
    ScriptValue block = bytes(std::vector<uint8_t>(16, 1));
    ScriptValue key = bytes(std::vector<uint8_t>(16, 2));
    // Where a row has several bad arguments, the error names the one checked first: null data
    // before key before iv, then key.length (20) before iv.length (15). The last two rows have one
    // bad length each.
    struct Row {
      ScriptValue data, key, iv;
      const char* error;
    } rows[] = {
        {null, null, null, "TypeError: Error #2007: Parameter data must be non-null."},
        {block, null, null, "TypeError: Error #2007: Parameter key must be non-null."},
        {block, key, null, "TypeError: Error #2007: Parameter iv must be non-null."},
        {block, bytes(std::vector<uint8_t>(20)), bytes(std::vector<uint8_t>(15)),
         "ArgumentError: Error #1508: The value specified for argument key.length is invalid."},
        {block, key, bytes(std::vector<uint8_t>(15)),
         "ArgumentError: Error #1508: The value specified for argument iv.length is invalid."},
        {bytes(std::vector<uint8_t>(17)), key, block,
         "ArgumentError: Error #1508: The value specified for argument data.length is invalid."},
    };
    for (const Row& r : rows) {
      // Both operations must give the same error for the same arguments.
      for (const char* op : {"encrypt", "decrypt"})
        EXPECT_EQ(thrown([&] { run(op, r.data, r.key, r.iv); }, Form::NameAndMessage), r.error) << op;
    }
  });
}

TEST_F(EncryptionClassTest, RandomBytesAreBounded) {
  inPlayer(world.player(), [&] {
    EXPECT_TRUE(content(call(encryption(), "getRandomBytes", {uintToValue(0)})).empty());
    const std::vector<uint8_t> a = content(call(encryption(), "getRandomBytes", {uintToValue(1024)}));
    const std::vector<uint8_t> b = content(call(encryption(), "getRandomBytes", {uintToValue(1024)}));
    ASSERT_EQ(a.size(), 1024u);
    // Two equal draws of 1024 bytes have a chance of 1 in 2^8192, so equality means a repeating
    // source.
    EXPECT_NE(a, b);
    // Every byte value turns up in 2048 random bytes but rarely; a stuck source shows as few distinct values.
    std::vector<bool> seen(256);
    for (uint8_t x : a) seen[x] = true;
    // The 1024 bytes of the first draw hold about 251 distinct values on average, so a bound of
    // 200 does not fail by bad luck.
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 200);
    // 1024 was accepted above, so this pins the limit exactly: one byte more throws.
    EXPECT_EQ(thrown([&] { call(encryption(), "getRandomBytes", {uintToValue(1025)}); }, Form::NameAndMessage),
              "ArgumentError: Error #2004: One of the parameters is invalid.");
  });
}

}  // namespace
}  // namespace qz
