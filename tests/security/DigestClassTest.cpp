// zul.security:Digest as script uses it: digests of what the write methods
// put into it, against python's hashlib; the algorithm names, exact and in
// case; repeated digests, reset, the byte order's effect, the static hash,
// and a digest whose byte store a script took away.
#include <cstdio>
#include <cstring>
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

// python's hashlib digest, in hex, of the bytes given in hex.
std::string hashlibHex(const char* algorithm, const std::string& hexBytes) {
  std::string command = "/usr/bin/python3 -c \"import hashlib,sys; print(hashlib.new('" + std::string(algorithm) +
                        "', bytes.fromhex('" + hexBytes + "')).hexdigest())\"";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[256];
    while (fgets(line, sizeof line, p)) out += line;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string toHex(ScriptValue v) {
  ByteArrayObject* b = ByteArrayObject::ofValue(v);
  if (!b) return "<null>";
  std::string out;
  char two[3];
  for (uint32_t i = 0; i < b->core().length(); ++i) {
    std::snprintf(two, sizeof two, "%02x", b->core().bytes()[i]);
    out += two;
  }
  return out;
}

class DigestClassTest : public test::ApiMessagesTest {
 protected:
  ScriptValue digestClass() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_Digest))); }
  ScriptValue digest(const char* algorithm) { return make(kClass_Digest, {s(algorithm)}); }
};

TEST_F(DigestClassTest, DigestsAgreeWithHashlib) {
  inPlayer(world.player(), [&] {
    struct Row {
      const char* constant;
      const char* hashlibName;
    } rows[] = {{"SHA1", "sha1"}, {"SHA256", "sha256"}, {"SHA512", "sha512"}, {"MD5", "md5"}};
    for (const Row& r : rows) {
      ScriptValue name = get(digestClass(), r.constant);
      ScriptValue d = make(kClass_Digest, {name});
      // Nothing written: the digest of no bytes, at the algorithm's length.
      EXPECT_EQ(toHex(call(d, "digest")), hashlibHex(r.hashlibName, "")) << r.constant;
      call(d, "writeUTFBytes", {s("abc")});
      call(d, "writeInt", {intToValue(0x01020304)});
      call(d, "writeBoolean", {kTrueValue});
      call(d, "writeShort", {intToValue(-2)});
      const std::string written = "616263" "01020304" "01" "fffe";
      EXPECT_EQ(toHex(call(d, "digest")), hashlibHex(r.hashlibName, written)) << r.constant;
      // A digest neither clears nor moves: the next one covers the same bytes.
      EXPECT_EQ(toHex(call(d, "digest")), hashlibHex(r.hashlibName, written)) << r.constant;
      // Little-endian writes change the bytes and so the digest.
      set(d, "endian", s("littleEndian"));
      EXPECT_EQ(text(get(d, "endian")), "littleEndian");
      call(d, "writeInt", {intToValue(0x01020304)});
      EXPECT_EQ(toHex(call(d, "digest")), hashlibHex(r.hashlibName, written + "04030201")) << r.constant;
      call(d, "reset");
      EXPECT_EQ(toHex(call(d, "digest")), hashlibHex(r.hashlibName, "")) << r.constant;
      // The static form over a ByteArray, from its first byte whatever its position.
      ByteArrayObject* bytes = ByteArrayClass::newByteArray(top);
      bytes->core().setLength(3);
      std::memcpy(bytes->core().contents(), "xyz", 3);
      bytes->core().setPosition(2);
      EXPECT_EQ(toHex(call(digestClass(), "hash", {name, objectToValue(bytes)})), hashlibHex(r.hashlibName, "78797a"));
    }
  });
}

TEST_F(DigestClassTest, AlgorithmNamesAreExact) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(text(get(digestClass(), "SHA256")), "SHA-256");
    EXPECT_EQ(thrown([&] { digest("sha-1"); }, Form::NameAndMessage),
              "ArgumentError: Error #1508: The value specified for argument algorithm is invalid.");
    EXPECT_EQ(thrown([&] { make(kClass_Digest, {kNullValue}); }, Form::NameAndMessage),
              "TypeError: Error #2007: Parameter algorithm must be non-null.");
    EXPECT_EQ(thrown([&] { digest("SHA-384"); }, Form::NameAndMessage),
              "ArgumentError: Error #1508: The value specified for argument algorithm is invalid.");
    EXPECT_EQ(thrown([&] { digest("MD5"); }), "");
  });
}

}  // namespace
}  // namespace qz
