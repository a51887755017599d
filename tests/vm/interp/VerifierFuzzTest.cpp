// Bodies of real byte code mutated at random: the verifier accepts them or
// raises a VerifyError, and never crashes. Bounded here; set
// QZ_VERIFIER_FUZZ_ROUNDS for a longer run by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/vm/ByteCodeWorld.h"
#include "vm/interp/Verifier.h"

namespace qz {
namespace {

// Feeds the verifier damaged byte code and checks that it refuses it in an orderly way. Each seed
// is assembled once, copies of its bytes get one to three random edits, and the results are
// registered as methods of one block. After a single load, each method is passed straight to the
// verifier and its code is not run. Verification may return, or throw a VerifyError or
// ReferenceError; another error class fails the test.
const char* kSeeds[] = {
    R"(
      getlocal0
      pushscope
      pushbyte 0
      setlocal2
      jump test
    body:
      label
      inclocal_i 2
    test:
      getlocal2
      getlocal1
      iflt body
      getlocal2
      returnvalue)",
    R"(
      getlocal1
      lookupswitch dflt c0 c1
    c0:
      pushstring s
      returnvalue
    c1:
      pushdouble d
      returnvalue
    dflt:
      pushnull
      returnvalue)",
    R"(
      getlocal0
      pushscope
    from:
      findpropstrict name
      getlocal1
      callproperty name 1
      getproperty name
    to:
      returnvalue
    handler:
      newcatch 0
      pop
      returnvalue)",
    R"(
      getlocal1
      getlocal2
      add
      dup
      setlocal3
      pushint i
      multiply
      getlocal3
      pushtrue
      iffalse skip
      pushstring s
      add
    skip:
      add
      returnvalue)",
};

class VerifierFuzzTest : public test::ByteCodeWorld {};

TEST_F(VerifierFuzzTest, MutatedBodiesVerifyOrRaiseVerifyErrors) {
  const char* env = std::getenv("QZ_VERIFIER_FUZZ_ROUNDS");
  // The value has to be a positive number: 0 rounds would produce no mutants, and the final check
  // on refused would fail. One round gives 40 mutants per seed, 160 methods in all.
  const int rounds = env ? std::atoi(env) : 1;
  stringSymbol("s", "text");
  symbol("d", w.doubleConst(2.5));
  symbol("i", w.intConst(-3));
  qname("name");
  // The fixed seed and plain modulo arithmetic give the same mutants on each run, so a reported
  // method number can be found again.
  std::mt19937 random(12345);
  {
    std::vector<uint32_t> methods;
    for (const char* seed : kSeeds) {
      const std::vector<uint8_t> original = test::assemble(seed, symbols()).code;
      for (int i = 0; i < 40 * rounds; ++i) {
        std::string code;
        std::vector<uint8_t> bytes = original;
        int edits = 1 + static_cast<int>(random() % 3);
        // An erase can remove the last byte, and the modulo below must not see a size of 0.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
          size_t at = random() % bytes.size();
          switch (random() % 4) {
            case 0: bytes[at] = static_cast<uint8_t>(random()); break;
            case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 2: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
            default: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
          }
        }
        for (uint8_t b : bytes) code += ".byte " + std::to_string(b) + "\n";
        test::FunctionDecl decl{.params = {0, 0}, .maxStack = 6, .maxScope = 3};
        // Assembling drops the seed's labels, so the range is laid again around the mutated bytes.
        // The handler starts at the one byte appended after them.
        if (std::string(seed).find("handler:") != std::string::npos) {
          // Handlers over the whole body, whatever it became.
          code = "from:\n" + code + "to:\nhandler:\n.byte 0x47\n";
          decl.handlers = {{"from", "to", "handler"}};
        }
        methods.push_back(function(("m" + std::to_string(methods.size())).c_str(), decl, code));
      }
    }
    load();
    int refused = 0;
    for (uint32_t m : methods) {
      Thrown t = thrown([&] { verifyMethodBody(methodAt(m), top(), nullptr); });
      if (!t.thrown) continue;
      ++refused;
      EXPECT_TRUE(t.className == "VerifyError" || t.className == "ReferenceError")
          << "method " << m << ": " << t.className << " " << t.valueText;
    }
    // Most mutants are refused; some still verify.
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
}  // namespace qz
