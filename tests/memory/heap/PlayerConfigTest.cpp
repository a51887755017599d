/*
 * Feeds configuration text to the user, admin and OEM parsers and checks the fields and log lines
 * that result. Parsing accumulates in one object: a later text sees what an earlier one stored,
 * and lines that cannot be used add to configLog. Tests therefore take a new object wherever
 * results must not mix. Many values are clamped, scaled or mapped on the way in, so the stored
 * number often differs from the written one.
 */
#include <gtest/gtest.h>

#include <string>

#include "memory/heap/PlayerGlobals.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

using test::TestHeap;

// Passes each text by pointer and length, so a zero byte inside a string reaches the parser
// instead of being cut off by the caller.
struct Globals : PlayerGlobals {
  Globals() { traceToStandardError = false; }
  void user(const std::string& text) { applyUserConfigText(this, text.data(), text.size()); }
  void admin(const std::string& text) { applyAdminConfigText(this, text.data(), text.size()); }
  void oem(const std::string& text) { applyOemConfigText(this, text.data(), text.size()); }
};

TEST(PlayerConfigTest, KeyLinesAndComments) {
  Globals g;
  // Four rules in one text: leading blanks and letter case do not matter in a key, a line starting
  // with # is skipped, a digit before the key is dropped, and a carriage return before the newline
  // does not spoil the value.
  g.user("  tracEoutputfileenable=yes\n# MaxWarnings=5\n5MaxWarnings=7\r\nPolicyFileLogAppend=1\n");
  EXPECT_TRUE(g.config.traceOutputFileEnable);
  EXPECT_EQ(g.config.maxWarnings, 7);
  EXPECT_TRUE(g.config.policyFileLogAppend);
  // PolicyFileLog is the beginning of the key that was set, so this fails if keys are matched by
  // prefix only.
  EXPECT_FALSE(g.config.policyFileLog);
  EXPECT_TRUE(g.configLog.empty());
}

TEST(PlayerConfigTest, AdminValues) {
  struct Row {
    const char* line;
    // The lambdas capture nothing and so convert to plain function pointers, which lets each row
    // choose the field it checks.
    int32_t (*read)(const Globals&);
    int32_t expected;
  };
  // The stored form follows the key. The request timeout is held between 1 and 30 seconds and kept
  // in milliseconds, so 0 gives 1000, 45 gives 30000 and 7 gives 7000. AS3JIT and
  // LegacyDomainMatching are mapped to other numbers, a LocalStorageLimit of 6 becomes 0 while 3
  // is kept, and a negative jitter becomes 1000. A blank can stand in for the equals sign.
  // CacheSizeBindings keeps the low 16 bits: 70000 - 65536 = 4464.
  const Row rows[] = {
      {"NetworkRequestTimeout=0", [](const Globals& g) { return g.config.networkRequestTimeoutMs; }, 1000},
      {"NetworkRequestTimeout=45", [](const Globals& g) { return g.config.networkRequestTimeoutMs; }, 30000},
      {"NetworkRequestTimeout=7", [](const Globals& g) { return g.config.networkRequestTimeoutMs; }, 7000},
      {"AS3JIT=1", [](const Globals& g) { return g.config.as3JitMode; }, 0},
      {"AS3JIT=0", [](const Globals& g) { return g.config.as3JitMode; }, 2},
      {"AS3JIT=2", [](const Globals& g) { return g.config.as3JitMode; }, 1},
      {"TimerJitterMicroseconds=-5", [](const Globals& g) { return g.config.timerJitterMicroseconds; }, 1000},
      {"EventJitterMicroseconds 300", [](const Globals& g) { return g.config.eventJitterMicroseconds; }, 300},
      {"LocalStorageLimit=6", [](const Globals& g) { return g.config.localStorageLimit; }, 0},
      {"LocalStorageLimit=3", [](const Globals& g) { return g.config.localStorageLimit; }, 3},
      {"LegacyDomainMatching=1", [](const Globals& g) { return g.config.legacyDomainMatching; }, 3},
      {"LegacyDomainMatching=0", [](const Globals& g) { return g.config.legacyDomainMatching; }, 2},
      {"LegacyDomainMatching=7", [](const Globals& g) { return g.config.legacyDomainMatching; }, 0},
      {"ThirdPartyStorage=false", [](const Globals& g) { return g.config.thirdPartyStorage; }, 2},
      {"ScriptStuckTimeout=20", [](const Globals& g) { return g.config.scriptStuckTimeoutMs; }, 20000},
      {"EnableFileLogging=511", [](const Globals& g) { return static_cast<int32_t>(g.config.categoryLogMask); }, 255},
      {"MuteAccelerometer=0", [](const Globals& g) { return static_cast<int32_t>(g.config.muteAccelerometer); }, 0},
      {"CacheSizeBindings=70000", [](const Globals& g) { return static_cast<int32_t>(g.config.cacheSizeBindings); }, 70000 & 0xFFFF},
  };
  for (const Row& row : rows) {
    Globals g;
    g.admin(row.line);
    EXPECT_EQ(row.read(g), row.expected) << row.line;
  }
  Globals fresh;
  // Unset values differ from explicit zeros: muteAccelerometer starts at 255 but reads 0 once set
  // to 0, and the timeout starts at 0 while a written 0 is stored as 1000.
  EXPECT_EQ(fresh.config.muteAccelerometer, 255);
  EXPECT_EQ(fresh.config.networkRequestTimeoutMs, 0);
}

TEST(PlayerConfigTest, ListsKeepTheNewestFirst) {
  Globals g;
  // A repeated key adds to the list instead of replacing it, and blanks around the equals sign and
  // at the end of the line are not part of the entry.
  g.admin("EnableSocketsTo=a.example\nEnableSocketsTo = b.example  \n");
  ASSERT_EQ(g.config.enableSocketsTo.size(), 2u);
  EXPECT_EQ(g.config.enableSocketsTo[0], "b.example");
  EXPECT_EQ(g.config.enableSocketsTo[1], "a.example");
}

TEST(PlayerConfigTest, TraceLogNamesArePlainFileNames) {
  for (const char* bad : {"TraceOutputFileName=../x.txt", "TraceOutputFileName=   ", "TraceOutputFileName=a\xc3\xa9.txt",
                          "TraceOutputFileName=a/b.txt"}) {
    // A new object for each name, so that a name wrongly accepted in one round cannot affect the
    // next.
    Globals g;
    g.user(bad);
    EXPECT_EQ(g.config.traceOutputFileName, "") << bad;
  }
  Globals g;
  g.user("TraceOutputFileName=my-log_1.txt");
  EXPECT_EQ(g.config.traceOutputFileName, "my-log_1.txt");
}

TEST(PlayerConfigTest, AnOlderSecureProtocolIsNeverAccepted) {
  Globals g;
  EXPECT_EQ(g.config.tlsFloor, PlayerGlobals::TlsFloor::Tls12);
  g.admin("enableSSLv3=1\n");
  EXPECT_TRUE(g.config.enableSSLv3);  // the key is kept
  EXPECT_EQ(g.config.tlsFloor, PlayerGlobals::TlsFloor::Tls12);
  ASSERT_EQ(g.configLog.size(), 1u);
  EXPECT_NE(g.configLog[0].find("enableSSLv3"), std::string::npos);
}

TEST(PlayerConfigTest, UnknownKeysAndMalformedValuesAreLoggedAndIgnored) {
  Globals g;
  g.admin("NoSuchKey=1\nDisableSockets=perhaps\nNetworkRequestTimeout=soon\nEnableInsecureOther=1\n");
  EXPECT_FALSE(g.config.disableSockets);
  EXPECT_EQ(g.config.networkRequestTimeoutMs, 1000);  // no digits read as 0
  EXPECT_FALSE(g.config.enableInsecureActiveXMhtmlSupport);
  // One entry for each of the four lines, in line order. Entry 2 therefore belongs to the timeout,
  // which is reported and yet stored as the 1 second minimum.
  ASSERT_EQ(g.configLog.size(), 4u);
  EXPECT_EQ(g.configLog[0], "Unknown key in qzs.cfg: NoSuchKey=1");
  EXPECT_EQ(g.configLog[1], "Malformed value for DisableSockets: \"perhaps\"");
  EXPECT_EQ(g.configLog[3], "Unknown key in qzs.cfg: EnableInsecureOther=1");
  Globals h;
  h.admin("EnableInsecureActiveXNavigateToURL=true");
  EXPECT_TRUE(h.config.enableInsecureActiveXNavigateToURL);
}

TEST(PlayerConfigTest, OemKeys) {
  TestHeap heap;
  Globals g;
  // The admin text goes first so that the OEM value of 50 meets an existing 20 and must not raise
  // it.
  g.admin("AssetCacheSize=20");
  g.oem("ScreenDPI=160\nAssetCacheSize=50\nAdaptRateEnable=1\nAdaptRateMax=80\nGPUMinSizePixels=-4\nFullScreenExitMessage=Bye now  \n");
  EXPECT_EQ(g.config.screenDpi, 160);
  EXPECT_EQ(g.config.assetCacheSizeMb, 20);  // the smaller of the two
  EXPECT_TRUE(g.adaptRateEnable);
  EXPECT_EQ(g.adaptRateMax, 80);
  EXPECT_EQ(g.config.gpuMinSizePixels, 0);
  EXPECT_EQ(g.config.fullScreenExitMessage, "Bye now");
}

TEST(PlayerConfigTest, GarbageIsLoggedChangesNothingAndTheNextLineStillCounts) {
  // Bytes of every value but 0 in lines of every length (a newline every
  // 256 bytes or so), then one good line of the file's own keys.
  std::string garbage;
  // 7919 is odd, so its multiples modulo 256 run through all 256 byte values before repeating.
  // 4096 bytes make 16 such rounds with one newline each, and the zero in each round is replaced
  // by a blank because a zero byte would end the text.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF ? (i * 7919) & 0xFF : ' '));
  struct Row {
    const char* file;
    void (Globals::*apply)(const std::string&);
    const char* good;
    bool (*applied)(const Globals&);
  };
  const Row rows[] = {
      {"qz.cfg", &Globals::user, "MaxWarnings=7", [](const Globals& g) { return g.config.maxWarnings == 7; }},
      {"qzs.cfg", &Globals::admin, "NetworkRequestTimeout=7",
       [](const Globals& g) { return g.config.networkRequestTimeoutMs == 7000; }},
      {"oem.cfg", &Globals::oem, "ScreenDPI=160", [](const Globals& g) { return g.config.screenDpi == 160; }},
  };
  // An untouched object supplies the expected defaults, so the comparisons below need no literal
  // values.
  const Globals fresh;
  for (const Row& row : rows) {
    // The newline put after the garbage closes its last line; without it the good key would be
    // glued to that line and lost.
    Globals g;
    (g.*row.apply)(garbage + "\n" + row.good + "\n");
    EXPECT_TRUE(row.applied(g)) << row.file;
    // Each garbage line is reported as an unknown key of this file.
    EXPECT_GE(g.configLog.size(), 8u) << row.file;
    for (const std::string& line : g.configLog) {
      // Searching backwards from position 0 can match only at the start, which makes this a
      // starts-with test.
      EXPECT_EQ(line.rfind(std::string("Unknown key in ") + row.file + ": ", 0), 0u) << line;
    }
    // Nothing else moved.
    EXPECT_EQ(g.config.traceOutputFileName, fresh.config.traceOutputFileName) << row.file;
    EXPECT_EQ(g.config.disableSockets, fresh.config.disableSockets) << row.file;
    EXPECT_EQ(g.config.enableSocketsTo, fresh.config.enableSocketsTo) << row.file;
    EXPECT_EQ(g.config.localStorageLimit, fresh.config.localStorageLimit) << row.file;
    EXPECT_EQ(g.config.tlsFloor, fresh.config.tlsFloor) << row.file;
  }
  // A zero byte ends the text, as it ends a C string: what follows is not read.
  Globals g;
  // The explicit length is needed, since a string built from the bare literal would stop at the
  // zero: 14 characters, the zero and 14 more make 29. The empty log shows that the tail is not
  // even reported.
  g.user(std::string("MaxWarnings=3\n\0MaxWarnings=9\n", 29));
  EXPECT_EQ(g.config.maxWarnings, 3);
  EXPECT_TRUE(g.configLog.empty());
}

}  // namespace
}  // namespace qz
