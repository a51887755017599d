// The settings files in the encodings other editors write, the trace,
// policy and category logs they switch on, and the switches and lists the
// settings answer by who asks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "memory/heap/PlayerGlobals.h"
#include "memory/platform/CategoryLog.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// A temporary "config" and "Logs" pair, removed afterwards.
class LogFolders : public SettingsFileSystem {
 public:
  LogFolders() {
    char pattern[] = "/tmp/qz-logs-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "Logs");
  }
  ~LogFolders() override { fs::remove_all(root_); }
  bool configurationFolder(std::string& folder) override {
    folder = (root_ / "config").string();
    return true;
  }
  bool logFolder(std::string& folder) override {
    folder = (root_ / "Logs").string();
    return true;
  }
  fs::path config(const char* name) const { return root_ / "config" / name; }
  fs::path log(const char* name) const { return root_ / "Logs" / name; }
  void write(const char* name, const std::string& text) { std::ofstream(config(name), std::ios::binary) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  fs::path root_;
};

// Standard error put back after a test that lets the settings redirect it.
class KeptStandardError {
 public:
  KeptStandardError() : saved_(::dup(STDERR_FILENO)) {}
  ~KeptStandardError() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(SettingsLogFilesTest, SettingsFilesInUtf16AndWithAUtf8MarkAreRead) {
  struct Row {
    const char* iconvTarget;  // the encoding the system's converter writes
    const char* mark;         // a byte-order mark put before the text, in UTF-8
  };
  const Row rows[] = {{"UTF-16", ""}, {"UTF-16BE", "\xEF\xBB\xBF"}, {"UTF-16LE", "\xEF\xBB\xBF"}, {"UTF-8", "\xEF\xBB\xBF"}};
  for (const Row& r : rows) {
    LogFolders folders;
    const std::string source = (folders.config("qzs.utf8")).string();
    std::ofstream(source, std::ios::binary) << r.mark << "LocalFileReadDisable=1\r\nAssetCacheSize=7\r\n";
    const std::string command = std::string("iconv -f UTF-8 -t ") + r.iconvTarget + " '" + source + "' > '" +
                                folders.config("qzs.cfg").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    PlayerGlobals settings;
    settings.fileSystem = &folders;
    loadConfigurationFiles(&settings);
    EXPECT_TRUE(settings.config.localFileReadDisable) << r.iconvTarget;
    EXPECT_EQ(settings.config.assetCacheSizeMb, 7) << r.iconvTarget;
    EXPECT_TRUE(settings.configLog.empty()) << r.iconvTarget << ": " << settings.configLog.front();
    unloadConfigurationFiles(&settings);
  }
}

TEST(SettingsLogFilesTest, TraceOutputGoesToTheTraceLogAndThePolicyLogStartsEmpty) {
  struct Row {
    const char* userFile;
    const char* traceLog;  // empty: standard error stays where it was
    bool policyLogKept;
  };
  const Row rows[] = {
      {"  tracEoutputfileenable=yes\nPolicyFileLog=1\n", "prylelog.txt", false},
      {"ErrorReportingEnable=1\nTraceOutputFileName=run-1.txt\nPolicyFileLog=1\nPolicyFileLogAppend=1\n", "run-1.txt",
       true},
      {"PolicyFileLogAppend=1\n", "", true},
  };
  for (const Row& r : rows) {
    LogFolders folders;
    folders.write("qz.cfg", r.userFile);
    std::ofstream(folders.log("policyfiles.txt")) << "earlier run\n";
    {
      KeptStandardError kept;
      PlayerGlobals settings;
      settings.isDebugger = true;
      settings.fileSystem = &folders;
      loadConfigurationFiles(&settings);
      std::fputs("a trace line\n", stderr);
      std::fflush(stderr);
      EXPECT_EQ(settings.traceLogPath.empty(), std::string(r.traceLog).empty()) << r.userFile;
      unloadConfigurationFiles(&settings);
    }
    if (*r.traceLog) {
      EXPECT_EQ(LogFolders::read(folders.log(r.traceLog)), "a trace line\n") << r.userFile;
    }
    EXPECT_EQ(LogFolders::read(folders.log("policyfiles.txt")), r.policyLogKept ? "earlier run\n" : "")
        << r.userFile;
  }
}

TEST(SettingsLogFilesTest, CategoryLogsAppendWhenTheirBitIsSet) {
  LogFolders folders;
  folders.write("qzs.cfg", "EnableFileLogging=0x0\nEnableFileLogging=261\n");  // the last line wins: bits 0, 2 and 8
  PlayerGlobals settings;
  settings.fileSystem = &folders;
  loadConfigurationFiles(&settings);
  EXPECT_EQ(settings.config.categoryLogMask, 5u);  // bit 8 is always cleared
  EXPECT_TRUE(settings.frameStatistics);
  logToCategoryFile(0, "ver=%d,mode=%s\r\n", 51, "cpu");
  logToCategoryFile(0, "%s", "second\r\n");
  logToCategoryFile(1, "not logged");
  logToCategoryFile(8, "never logged");
  logToCategoryFile(2, "%s", std::string(3000, 'x').c_str());
  EXPECT_EQ(LogFolders::read(folders.log("playerstats.txt")), "ver=51,mode=cpu\r\nsecond\r\n");
  EXPECT_FALSE(fs::exists(folders.log("extvideo.txt")));
  EXPECT_FALSE(fs::exists(folders.log("instaback.txt")));
  EXPECT_EQ(LogFolders::read(folders.log("playerlifeevents.txt")), std::string(2047, 'x'));
  unloadConfigurationFiles(&settings);
  EXPECT_EQ(logCategoryMask(), 0u);
  logToCategoryFile(0, "after the settings went");
  EXPECT_EQ(LogFolders::read(folders.log("playerstats.txt")), "ver=51,mode=cpu\r\nsecond\r\n");
}

TEST(SettingsLogFilesTest, SwitchesSpareTrustedContentAndListsIgnoreCase) {
  PlayerGlobals g;
  using Asker = PlayerGlobals::SwitchAsker;
  g.config.avHardwareDisable = g.config.localFileReadDisable = g.config.fileUploadDisable = true;
  g.config.fileDownloadDisable = g.config.disableDeviceFontEnumeration = true;
  for (Asker a : {Asker::NoContent, Asker::Content}) {
    EXPECT_TRUE(g.isAvHardwareDisabled(a) && g.isLocalFileReadDisabled(a) && g.isFileUploadDisabled(a) &&
                g.isFileDownloadDisabled(a) && g.isDeviceFontEnumerationDisabled(a));
  }
  EXPECT_FALSE(g.isAvHardwareDisabled(Asker::Trusted) || g.isLocalFileReadDisabled(Asker::Trusted) ||
               g.isFileUploadDisabled(Asker::Trusted) || g.isFileDownloadDisabled(Asker::Trusted) ||
               g.isDeviceFontEnumerationDisabled(Asker::Trusted));
  g.config.fileUploadEnabledDomain = {"uploads.example.org"};
  EXPECT_TRUE(g.isFileUploadDomainEnabled("Uploads.Example.ORG"));
  EXPECT_FALSE(g.isFileUploadDomainEnabled("uploads.example.org.evil"));
  EXPECT_FALSE(g.isFileUploadDomainEnabled(nullptr));
  EXPECT_FALSE(g.isFileDownloadDomainEnabled("uploads.example.org"));
}

TEST(SettingsLogFilesTest, TrustedLocalPaths) {
  PlayerGlobals g;
  struct Row {
    const char* url;
    int32_t expected;
  };
  // Both lists empty: nothing is trusted.
  EXPECT_EQ(g.isTrustedLocalPath("file:///srv/lessons/a.swf"), 0);
  g.adminTrustedPaths = {"/srv/lessons"};
  g.userTrustedPaths = {"/home/kid/games/"};
  const Row rows[] = {
      {"file:///srv/lessons", 3},
      {"file:///srv/lessons/a.swf", 3},
      {"file://localhost/srv/lessons/sub/b.swf", 3},
      {"file:///srv/lessons%2Fc.swf", 3},
      {"file:///srv/lessonsX/a.swf", 0},
      {"file:///srv/less%00ons/a.swf", 0},
      {"file://otherhost/srv/lessons/a.swf", 0},
      {"http://example.org/srv/lessons/a.swf", 0},
      {"file:///home/kid/games/g.swf", 3},
  };
  for (const Row& r : rows) EXPECT_EQ(g.isTrustedLocalPath(r.url), r.expected) << r.url;
  g.config.allowUserLocalTrust = false;
  EXPECT_EQ(g.isTrustedLocalPath("file:///home/kid/games/g.swf"), 0);
  EXPECT_EQ(g.isTrustedLocalPath("file:///srv/lessons/a.swf"), 3);
}

}  // namespace
}  // namespace qz
