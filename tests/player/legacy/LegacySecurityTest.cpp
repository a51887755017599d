// The legacy security natives (class 12): the grants of methods 0 and 1 by
// SWF version, the policy file, the application-only platform request and
// domain escape, the sandbox type; and the escape itself against python's
// urllib.parse.quote and ipaddress, on a few thousand generated texts.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "player/Player.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacySecurity.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

// The reference: every byte quoted but letters, digits, "-" and "." (python
// also keeps "_" and "~", which this escape writes as %5F and %7E); a text
// that ipaddress reads as IPv6 in its canonical bracketed form (every group
// in lower-case hex without leading zeros, except ::, ::1, the mapped
// ::ffff:a.b.c.d and the compatible ::a.b.c.d). One hex-encoded text a line
// in, one line out.
constexpr const char* kEscapeReference = R"PY(
import sys, ipaddress, urllib.parse
def canon(t):
    s = t[1:-1] if t.startswith('[') and t.endswith(']') else t
    if '%' in s or not s:
        return None
    try:
        a = ipaddress.IPv6Address(s)
    except ValueError:
        return None
    p = a.packed
    if a == ipaddress.IPv6Address('::'): return '[::]'
    if a == ipaddress.IPv6Address('::1'): return '[::1]'
    if a.ipv4_mapped: return '[::ffff:%s]' % a.ipv4_mapped
    if p[:12] == bytes(12): return '[::%s]' % ipaddress.IPv4Address(p[12:])
    return '[' + ':'.join('%x' % int(g, 16) for g in a.exploded.split(':')) + ']'
for line in sys.stdin:
    raw = bytes.fromhex(line.strip())
    try:
        text = raw.decode('utf-8')
        c = canon(text)
    except UnicodeDecodeError:
        c = None
    if c is not None:
        print(c); continue
    q = urllib.parse.quote(raw, safe='-.').replace('_', '%5F').replace('~', '%7E')
    print(q)
)PY";

// Writes two lower-case hex digits per byte, high half first, so "\xc3\xa9" becomes "c3a9". In
// this form control bytes and arbitrary UTF-8 pass through the input file unharmed, and each case
// stays on exactly one line. The loop variable is unsigned so that the shift and the mask index
// kHex with 0 to 15.
std::string escapeHexOf(const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

TEST(LegacyDomainEscapeTest, MatchesPythonsQuoteAndIpaddress) {
  std::vector<std::string> cases = {
      "example.com", "a b", "a/b?c=d&e", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "_~!*'();:@&=+$,/?#[]",
      "::1", "[::1]", "::", "2001:DB8::1", "[2001:0db8:0000:0000:0000:ff00:0042:8329]", "fe80::1:2",
      "::ffff:192.0.2.1", "::192.0.2.1", "1:2:3:4:5:6:7:8", "1::", "2001:db8::1:0:0:1", "::ffff:1.2.3", "1.2.3.4",
      "[1:2:3]", "12345::", "", "-.", "%41",
  };
  // Seeded texts: ASCII and a few multi-byte characters, and addresses
  // written out with random zero runs compressed.
  std::mt19937 gen(1234);
  // The multi-byte pieces are whole characters, so no generated text ends inside a sequence. That
  // case follows a rule Python does not share and has its own test below.
  const char* pieces[] = {"a", "Z", "0", "-", ".", "_", "~", " ", "/", ":", "%", "\xc3\xa9", "\xe4\xb8\xad", "\x7f", "\x01"};
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    // Zero to eleven pieces, so empty texts occur too.
    const int n = int(gen() % 12);
    for (int k = 0; k < n; ++k) s += pieces[gen() % (sizeof pieces / sizeof *pieces)];
    cases.push_back(s);
  }
  for (int i = 0; i < 1000; ++i) {
    uint16_t g[8];
    // Zero is picked for about a third of the groups, which yields runs to compress. The small
    // mask gives one-digit groups, the large one up to four digits.
    for (uint16_t& v : g) v = (gen() % 3 == 0) ? 0 : uint16_t(gen() & ((gen() % 2) ? 0xFFFF : 0xF));
    std::string s;
    // The run starts at group 0 to 7 and spans 0 to 3 groups; a length of 0 leaves the address
    // written out in full.
    const int from = int(gen() % 8), length = int(gen() % 4);
    bool compressed = false;
    for (int k = 0; k < 8; ++k) {
      if (k >= from && k < from + length && !compressed) {
        bool allZero = true;
        // The run may reach past the last group, as with from 6 and length 3, so its end is
        // clamped to 8 to keep the index inside g.
        for (int j = from; j < std::min(8, from + length); ++j) allZero = allZero && g[j] == 0;
        if (allZero && length > 0) {
          s += "::";
          // An address may contain "::" only once, so the flag stops a second compression.
          compressed = true;
          // Leaves k on the last group of the run, because the loop's own increment then moves to
          // the one after it. With from 2 and length 3, k becomes 4 and the next group written is
          // 5.
          k = std::min(8, from + length) - 1;
          continue;
        }
      }
      // No separator is wanted at the start or right after "::", which already ends in a colon.
      if (!s.empty() && s.back() != ':') s += ':';
      char buf[8];
      // Mixing lower and upper case checks that the canonical form does not depend on how the
      // address was spelled.
      std::snprintf(buf, sizeof buf, gen() % 2 ? "%x" : "%X", g[k]);
      s += buf;
    }
    cases.push_back(gen() % 2 ? "[" + s + "]" : s);
  }
  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/qz-legacy-escape-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string script = std::string(dir) + "/reference.py", input = std::string(dir) + "/in.txt",
                    output = std::string(dir) + "/out.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before python3 is started. The block below does the same for the input.
  std::ofstream(script) << kEscapeReference;
  {
    std::ofstream in(input);
    for (const std::string& c : cases) in << escapeHexOf(c) << "\n";
  }
  const std::string command = "python3 " + script + " < " + input + " > " + output;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(output);
  std::string line;
  size_t i = 0, mismatches = 0;
  while (std::getline(out, line) && i < cases.size()) {
    const std::string ours = legacyDomainEscape(cases[i]);
    // Every mismatch is counted while only the first ten are reported.
    if (ours != line && ++mismatches <= 10) ADD_FAILURE() << "'" << cases[i] << "': ours " << ours << ", python " << line;
    ++i;
  }
  // The loop also ends when the output runs short, so this check is what catches a reference that
  // printed too few lines.
  EXPECT_EQ(i, cases.size());
  EXPECT_EQ(mismatches, 0u);
  std::remove(script.c_str());
  std::remove(input.c_str());
  std::remove(output.c_str());
  // rmdir removes only an empty directory, so the three files have to go first.
  rmdir(dir);
}

// The escape's own rules beyond python's: the kept scheme, and a text that
// ends inside a UTF-8 sequence.
TEST(LegacyDomainEscapeTest, TheSchemeStaysAndACutSequenceEndsTheText) {
  // A leading http or https keeps its colon and is lower-cased, and blanks before it are dropped;
  // the rest is escaped with its case kept. The scheme ftp gets no such treatment, so its colon
  // becomes %3A. An address after a kept scheme is still put into canonical form. The byte C3
  // announces one more byte and E2 82 lacks its third, so both texts end at "ab".
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"HTTP://Example.com/a b", "http:%2F%2FExample.com%2Fa%20b"},
      {"  https://x", "https:%2F%2Fx"},
      {"ftp://x", "ftp%3A%2F%2Fx"},
      {"http:[2001:DB8::1]", "http:[2001:db8:0:0:0:0:0:1]"},
      {"ab\xc3", "ab"},
      {"ab\xe2\x82", "ab"},
  };
  for (const Row& r : rows) EXPECT_EQ(legacyDomainEscape(r.in), r.out) << r.in;
}

// Calls the class 12 natives through their dispatcher with a call record filled in by hand, while
// the caller's identity comes from the security contexts set on the player. GoogleTest builds a
// new fixture for each test, so grants and contexts start afresh with each world_.
class LegacySecurityNativeTest : public ::testing::Test {
 protected:
  Player& player() { return world_.player(); }
  LegacyRuntime& rt() { return *player().legacyRuntime(); }
  SecurityContext* context(const char* url, int32_t version) {
    return player().securityRegistry().contextForUrl(url, version, false);
  }
  LegacyValue call(uint32_t method, std::vector<LegacyValue> args) {
    // The natives are registered before the dispatcher for class 12 is looked up two steps later.
    ensureLegacySecurityNatives();
    LegacyNativeCall c;
    c.runtime = &rt();
    c.index = method;
    c.argc = int32_t(args.size());
    c.args = args.data();
    legacyNativeDispatcher(12)(&c);
    // A method that leaves the result alone returns what the record started with, which the tests
    // below see as undefined.
    return c.result;
  }
  test::PlayerWorld world_;
};

TEST_F(LegacySecurityNativeTest, GrantsFollowTheCallersVersion) {
  test::inPlayer(player(), [&] {
    struct Row {
      const char* url;
      int32_t version;
      uint32_t method;
      const char* argument;
      bool own;  // on the context, else on its domain's records
      bool insecure;
      // A null pointer skips the comparison of the stored URL.
      const char* entry;  // "" for the every-origin entry
    } rows[] = {
        {"http://six.example/a.swf", 6, 0, "*", false, true, ""},
        {"http://seven.example/a.swf", 7, 0, "*", false, false, ""},
        {"http://www.host.example/a.swf", 7, 0, "friend.example", false, false, "http://friend.example"},
        {"http://eight.example/a.swf", 8, 1, "other.example", true, true, "http://other.example"},
        {"http://nine.example/a.swf", 9, 0, "http://[2001:DB8::1]/", true, false, nullptr},
    };
    // Each row has a host of its own, so its list starts out empty and must hold exactly one entry
    // after the call.
    for (const Row& r : rows) {
      SecurityContext* c = context(r.url, r.version);
      player().setSecurityContexts(c, c);
      EXPECT_EQ(call(r.method, {rt().string(r.argument)}), kLegacyTrue) << r.url;
      const std::vector<AllowEntry>& list = r.own ? c->allowList() : c->exactRecord()->allowList();
      // ASSERT leaves the lambda here, since reading list[0] below would be out of range on an
      // empty list.
      ASSERT_EQ(list.size(), 1u) << r.url;
      EXPECT_EQ(list[0].any, std::string(r.argument) == "*") << r.url;
      EXPECT_EQ(list[0].insecure, r.insecure) << r.url;
      if (r.entry) {
        EXPECT_EQ(list[0].url, r.entry) << r.url;
      }
      if (!r.own) {
        EXPECT_TRUE(c->allowList().empty()) << r.url;
        // The super record can be absent or be the exact record itself; only a separate one is
        // checked for its own copy of the grant.
        if (c->superRecord() && c->superRecord() != c->exactRecord()) {
          EXPECT_EQ(c->superRecord()->allowList().size(), 1u);
        }
      }
    }
    // No arguments, or no calling context: false.
    SecurityContext* c = context("http://empty.example/a.swf", 8);
    player().setSecurityContexts(c, c);
    EXPECT_EQ(call(0, {}), kLegacyFalse);
    // An undefined argument grants nothing, just like a missing one.
    EXPECT_EQ(call(0, {kLegacyUndefined}), kLegacyFalse);
    player().setSecurityContexts(nullptr, nullptr);
    EXPECT_EQ(call(1, {rt().string("*")}), kLegacyFalse);
  });
}

TEST_F(LegacySecurityNativeTest, PolicyFilesPlatformRequestsEscapesAndSandboxTypes) {
  test::inPlayer(player(), [&] {
    SecurityContext* remote = context("http://remote.example/a.swf", 9);
    SecurityContext* app = context("app:/Main.swf", 10);
    ASSERT_TRUE(app->isApplicationContent());
    player().setSecurityContexts(remote, remote);
    EXPECT_EQ(call(2, {rt().string("")}), kLegacyFalse);
    EXPECT_EQ(call(2, {}), kLegacyFalse);
    EXPECT_EQ(call(2, {rt().string("xmlsocket://remote.example:843")}), kLegacyTrue);
    // Not application content: methods 3 and 4 leave the result alone.
    const int32_t holds = player().frameHoldCount();
    EXPECT_EQ(call(3, {legacyIntegerWord(1), rt().string("x")}), kLegacyUndefined);
    EXPECT_EQ(call(4, {rt().string("a b")}), kLegacyUndefined);
    EXPECT_EQ(player().frameHoldCount(), holds);
    EXPECT_EQ(rt().toText(call(5, {})), "remote");
    EXPECT_EQ(call(6, {}), kLegacyUndefined);
    player().setSecurityContexts(app, app);
    EXPECT_EQ(call(3, {legacyIntegerWord(0)}), kLegacyUndefined);  // this platform answers nothing
    EXPECT_EQ(player().frameHoldCount(), holds);
    // Method 4 follows the rules of legacyDomainEscape: the scheme is lower-cased and keeps its
    // colon, the space becomes %20 and each slash %2F.
    EXPECT_EQ(rt().toText(call(4, {rt().string("HTTP://a b/")})), "http:%2F%2Fa%20b%2F");
    EXPECT_EQ(rt().toText(call(4, {rt().string("::FFFF:10.0.0.1")})), "[::ffff:10.0.0.1]");
    EXPECT_EQ(rt().toText(call(5, {})), "application");
    player().setSecurityContexts(nullptr, nullptr);
    // Without a calling context method 5 leaves undefined, whereas methods 0 and 1 answer false.
    EXPECT_EQ(call(5, {}), kLegacyUndefined);
  });
}

// Method 3 hands application content's number and text to the platform
// (the texts "null" and "undefined" as empty ones) inside a frame hold and
// answers with the platform's value; other content asks nothing.
TEST_F(LegacySecurityNativeTest, ThePlatformRequestReachesThePlatform) {
  // Records each request with the hold count seen during the call, which cannot be observed once
  // the native has returned. Doubling the number shows that the platform's own answer is passed
  // back: 4 must return as 8.
  struct Asked final : HeadlessPlatform {
    LegacyValue legacySecurityRequest(int32_t number, const std::string& text) override {
      asked.push_back(std::to_string(number) + " [" + text + "] " + std::to_string(player->frameHoldCount()));
      return legacyIntegerWord(number * 2);
    }
    Player* player = nullptr;
    std::vector<std::string> asked;
  };
  auto made = std::make_unique<Asked>();
  // The plain pointer is taken before ownership moves to the player; afterwards the test reads the
  // log through it.
  Asked* platform = made.get();
  platform->player = &player();
  player().setPlatform(std::move(made));
  test::inPlayer(player(), [&] {
    const int32_t holds = player().frameHoldCount();
    // Since this request from other content comes first, a wrongly forwarded one would appear at
    // the head of the log compared below.
    player().setSecurityContexts(context("http://remote.example/a.swf", 9), nullptr);
    EXPECT_EQ(call(3, {legacyIntegerWord(4), rt().string("x")}), kLegacyUndefined);
    SecurityContext* app = context("app:/Main.swf", 10);
    player().setSecurityContexts(app, app);
    EXPECT_EQ(call(3, {legacyIntegerWord(4), rt().string("open")}), legacyIntegerWord(8));
    // The text "0" is converted to the number 0, so arguments need not arrive as integers.
    EXPECT_EQ(call(3, {rt().string("0"), rt().string("null")}), legacyIntegerWord(0));
    EXPECT_EQ(call(3, {legacyIntegerWord(7), kLegacyUndefined}), legacyIntegerWord(14));
    EXPECT_EQ(call(3, {legacyIntegerWord(5)}), legacyIntegerWord(10));
    // With no arguments at all the platform is not asked, which is why the log holds four entries.
    EXPECT_EQ(call(3, {}), kLegacyUndefined);
    EXPECT_EQ(player().frameHoldCount(), holds);
    // Exactly one hold more than before surrounds each request, and the preceding check shows that
    // it is released again.
    const std::string held = std::to_string(holds + 1);
    EXPECT_EQ(platform->asked, (std::vector<std::string>{"4 [open] " + held, "0 [] " + held, "7 [] " + held,
                                                          "5 [] " + held}));
    player().setSecurityContexts(nullptr, nullptr);
  });
}

}  // namespace
}  // namespace qz::legacy
