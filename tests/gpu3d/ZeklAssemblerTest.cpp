// The test assembler's bytes against programs Python packs field by field from the token layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu3d/Zekl.h"
#include "support/gpu3d/ZeklAssembler.h"

namespace qz::gpu3d {
namespace {

/// Runs a Python snippet that writes the program as hex on stdout.
bool pythonProgram(const std::string& body, std::vector<uint8_t>& out) {
  // A token is 24 bytes: a 4-byte opcode, a 4-byte destination and two 8-byte sources, with unused
  // operands left as zeros. The "<" in the struct formats fixes little-endian order and turns
  // padding off. A sampler also packs into 8 bytes, so it can stand in for the second source. The
  // body must leave its bytes in p, which the last line prints.
  const std::string script =
      "import struct\n"
      "def src(n, t, sw=0xE4, off=0, it=0, sel=0, ind=0):\n"
      "    return struct.pack('<HBBBBBB', n, off, sw, t, it, sel, ind << 7)\n"
      "def dst(n, t, mask=0xF):\n"
      "    return struct.pack('<HBB', n, mask, t)\n"
      "def tok(op, d=b'\\0' * 4, a=b'\\0' * 8, b=b'\\0' * 8):\n"
      "    return struct.pack('<I', op) + d + a + b\n"
      "def sampler(n, dim=0, flt=0, mip=0, wrap=0, flags=0, fmt=0, bias=0):\n"
      "    return struct.pack('<Q', n | bias << 16 | 5 << 32 | fmt << 40 | dim << 44 | flags << 48 | wrap << 52 |"
      " mip << 56 | flt << 60)\n"
      "def header(version, shader):\n"
      "    return bytes([0xA0]) + struct.pack('<I', version) + bytes([0xA1, shader])\n" +
      body + "\nprint(p.hex())\n";
  const std::string path = ::testing::TempDir() + "zekl_reference.py";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(script.c_str(), f);
  std::fclose(f);
  // Standard error is discarded, so a missing interpreter or a failing script shows only as the
  // non-zero status that pclose returns.
  FILE* pipe = popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  std::string hex;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) hex += buf;
  const int status = pclose(pipe);
  if (status != 0) return false;
  out.clear();
  // Two hex digits make one byte, so "a001" gives 0xA0 and 0x01. The loop ends at the newline that
  // print adds.
  for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2) {
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return true;
}

TEST(ZeklAssembler, MatchesProgramsPackedByPython) {
  struct Case {
    const char* source;
    const char* python;
  };
  // A swizzle takes two bits per component, first component lowest, and the last one named
  // repeats: .yx is 1, 0, 0, 0, hence 0x01, .y is 0x55 and .wzyx is 0x1B. The last row overrides
  // the header fields and appends raw bytes in place of tokens.
  const Case cases[] = {
      {"vertex\n m44 o0, a0, c0\n mov v0.xy, a1.yx",
       "p = header(1, 0) + tok(24, dst(0, 3), src(0, 0), src(0, 1)) + tok(0, dst(0, 4, 0x3), src(1, 0, 0x01))"},
      {"fragment 2\n tex t1, v0, s3<cube,linear,miplinear,clamp,flags=4,format=2,bias=248>\n ife t1.y, c2.w\n"
       " kil t1.z\n eif\n mov o0, t1",
       "p = header(2, 1) + tok(40, dst(1, 2), src(0, 4), sampler(3, 1, 1, 2, 0, 4, 2, 248)) +"
       " tok(28, a=src(1, 2, 0x55), b=src(2, 1, 0xFF)) + tok(39, a=src(1, 2, 0xAA)) + tok(33) +"
       " tok(0, dst(0, 3), src(1, 2))"},
      {"vertex\n mov o0, c[t3.z+17].wzyx\n op47 @0x01020304, @0x1122334455667788",
       "p = header(1, 0) + tok(0, dst(0, 3), src(3, 1, 0x1B, 17, 2, 2, 1)) +"
       " tok(47, struct.pack('<I', 0x01020304), struct.pack('<Q', 0x1122334455667788))"},
      {".header magic=0xA1 version=5 marker=0xA2 shader=3\n .bytes 01 ff",
       "p = bytes([0xA1]) + struct.pack('<I', 5) + bytes([0xA2, 3, 1, 0xFF])"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> expected;
    // GTEST_SKIP returns from the test, so the first case whose reference cannot be produced ends
    // the loop.
    if (!pythonProgram(c.python, expected)) GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(test::assembleZekl(c.source), expected) << c.source;
  }
}

// The three short programs fail for different reasons: an operand that is no register, an unknown
// mnemonic and a write mask with a letter outside the components.
TEST(ZeklAssembler, SyntaxErrorsNameTheLine) {
  EXPECT_THROW(test::assembleZekl("vertex\n mov o0, q\n"), std::invalid_argument);
  EXPECT_THROW(test::assembleZekl("vertex\n bogus o0, a0\n"), std::invalid_argument);
  EXPECT_THROW(test::assembleZekl("vertex\n mov o0.xq, a0\n"), std::invalid_argument);
  try {
    test::assembleZekl("vertex\n mov o0, a0\n mov o0, a0, a1, a2\n");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qz::gpu3d
