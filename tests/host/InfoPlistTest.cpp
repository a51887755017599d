// The bundle's "Info.plist" as a property list: every value of XML and
// binary lists that python's plistlib wrote reads back as plistlib reads
// it, and the descriptor's keys come from such lists (right kinds,
// converted kinds, no list, damaged lists).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/ios/AppDescriptor.h"
#include "platform/foundation/PropertyList.h"

namespace qz::host {
namespace {

using platform::PlistValue;

// Runs the oracle script through the shell and returns what it printed. The exit status is
// dropped, so a script that fails without output looks the same as a pipe that never opened: both
// give an empty string.
std::string infoPlistRun(const std::string& args) {
  std::string command = std::string("/usr/bin/python3 ") + QZ_PLIST_ORACLE + " " + args;
  // The deleter is pclose, so each return path closes the pipe and waits for the child process.
  // unique_ptr does not call it for a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buf[4096];
  // Appends by count, not as a C string, so zero bytes in the output survive. fread gives 0 at the
  // end of the stream, which ends the loop.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  return out;
}

// Reads a whole file without newline translation. A file that can't be opened gives an empty
// string, which is why the first test checks for emptiness before it parses.
std::string infoPlistBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strings go into the dump as hex so that a tab or newline inside a value can't split a line or a
// column. The unsigned loop variable keeps both indexes within 0 to 15: byte 0xC3 becomes "c3".
std::string infoPlistHex(const std::string& s) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Takes three bytes at a time as a 24-bit number and writes four letters of six bits each, with
// '=' for those that have no input byte. "Ma" is 0x4D6100, whose groups 19, 22 and 4 give "TWE=".
std::string infoPlistBase64(const std::string& s) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(s[i])) << 16;
    // The cast to uint8_t comes first because char may be signed: a byte above 0x7F would
    // otherwise widen with its high bits set and overwrite the byte already placed above it.
    if (i + 1 < s.size()) n |= uint32_t(uint8_t(s[i + 1])) << 8;
    if (i + 2 < s.size()) n |= uint8_t(s[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < s.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < s.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string infoPlistReal(double v) {
  // python's repr: the shortest text that reads back, with ".0" on whole numbers.
  char buf[64];
  // Tries one more significant digit each round and stops at the first text that parses back to
  // the same double. 2.5 prints as "2" with one digit, which fails, then as "2.5". Seventeen
  // digits are enough for every finite double.
  for (int p = 1; p <= 17; ++p) {
    snprintf(buf, sizeof buf, "%.*g", p, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// The same lines plist_oracle.py's dump prints.
void infoPlistDump(const PlistValue& v, const std::string& path, std::vector<std::string>& out) {
  // Walks the tree depth first. A container writes its own line with its size before its children,
  // and a child's path adds "/" and its key or index. With an empty root path, {"a": [true]} gives
  // lines for "", "/a" and "/a/0".
  switch (v.kind()) {
    case PlistValue::Kind::Dictionary: {
      out.push_back(path + "\tdict\t" + std::to_string(v.entries().size()));
      // Sorts pointers instead of copying whole subtrees, so the output doesn't depend on the
      // order in which entries() holds the keys. The pointers refer into v and are used only
      // during this call.
      std::vector<const std::pair<std::string, PlistValue>*> sorted;
      for (const auto& e : v.entries()) sorted.push_back(&e);
      std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      for (auto* e : sorted) infoPlistDump(e->second, path + "/" + e->first, out);
      break;
    }
    case PlistValue::Kind::Array:
      out.push_back(path + "\tarray\t" + std::to_string(v.items().size()));
      for (size_t i = 0; i < v.items().size(); ++i) infoPlistDump(v.items()[i], path + "/" + std::to_string(i), out);
      break;
    // The kind word in the line keeps a truth apart from an integer, even where both print the
    // same number.
    case PlistValue::Kind::Boolean:
      out.push_back(path + "\tbool\t" + std::to_string(v.integer()));
      break;
    case PlistValue::Kind::Integer:
      out.push_back(path + "\tint\t" + std::to_string(v.integer()));
      break;
    case PlistValue::Kind::Real:
      out.push_back(path + "\treal\t" + infoPlistReal(v.real()));
      break;
    case PlistValue::Kind::Date: {
      // real() counts seconds from the start of 2001 in UTC, so 0 prints as "2001-01-01 00:00:00".
      // floor matters before that moment: -0.5 becomes -1 and prints 2000-12-31 23:59:59, where
      // plain truncation would land a second later.
      time_t t = time_t(978307200 + int64_t(std::floor(v.real())));
      struct tm tm {};
      // UTC, not local time, so the text is the same in whatever time zone the test runs.
      gmtime_r(&t, &tm);
      char buf[32];
      strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
      out.push_back(path + "\tdate\t" + buf);
      break;
    }
    // Data shares text() with strings and may hold arbitrary bytes, hence base64 here.
    case PlistValue::Kind::Data:
      out.push_back(path + "\tdata\t" + infoPlistBase64(v.text()));
      break;
    case PlistValue::Kind::String:
      out.push_back(path + "\tstring\t" + infoPlistHex(v.text()));
      break;
  }
}

// All tests share one temporary folder, which the oracle fills once before the first test and
// which is removed after the last. The tests only read the lists in it and write to its "bundle"
// subfolder.
class InfoPlistTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/qz_info_plist_XXXXXX";
    dir_ = mkdtemp(pattern);
    infoPlistRun("write " + dir_);
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // A bundle folder whose Info.plist holds `bytes` (none when null).
  static AppDescriptor loaded(const std::string* bytes, bool* ok, std::string* error) {
    // The folder is emptied for each call, so the Info.plist of an earlier call can't be read by a
    // case that is meant to have none.
    std::string bundle = dir_ + "/bundle";
    std::system(("rm -rf " + bundle).c_str());
    mkdir(bundle.c_str(), 0755);
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // file before load reads them. A null pointer writes no file, while an empty string would
    // write an empty one.
    if (bytes) std::ofstream(bundle + "/Info.plist", std::ios::binary) << *bytes;
    AppDescriptor d;
    *ok = d.load(bundle, error);
    // Returned after a failed load too, so that callers can check which values the descriptor then
    // has.
    return d;
  }

  static std::string dir_;
};

// Static because the suite's setup runs before any fixture object exists.
std::string InfoPlistTest::dir_;

TEST_F(InfoPlistTest, EveryValueReadsBackAsPlistlibReadsIt) {
  for (const char* name : {"kinds.xml", "kinds.bin", "descriptor.xml", "descriptor.bin", "converted.bin"}) {
    std::string bytes = infoPlistBytes(path(name));
    // Stops here if the oracle wrote no such file, instead of reporting a parse error that would
    // hide the cause.
    ASSERT_FALSE(bytes.empty()) << name;
    PlistValue v;
    std::string error;
    ASSERT_TRUE(platform::readPropertyList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), v, &error))
        << name << ": " << error;
    std::vector<std::string> lines;
    infoPlistDump(v, "", lines);
    std::string ours;
    for (const std::string& l : lines) ours += l + "\n";
    // Compares the whole text at once, so a missing, extra or misplaced value fails as well as a
    // wrong one.
    EXPECT_EQ(ours, infoPlistRun("dump " + path(name))) << name;
  }
}

// One set of expectations serves both forms. Many of them differ from the defaults checked in the
// last test, such as 44 against 51 or 7936 against -1, so a key that was not read would show.
TEST_F(InfoPlistTest, TheDescriptorsKeysComeFromEitherForm) {
  for (const char* name : {"descriptor.xml", "descriptor.bin"}) {
    std::string bytes = infoPlistBytes(path(name));
    bool ok = false;
    std::string error;
    AppDescriptor d = loaded(&bytes, &ok, &error);
    ASSERT_TRUE(ok) << name << ": " << error;
    EXPECT_EQ(d.initialWindowContent(), "Bundle/content.swf");
    EXPECT_EQ(d.initialWindowTitle(), "Sums");
    EXPECT_EQ(d.version(), "3.1.4");
    EXPECT_EQ(d.appID(), "org.example.sums");
    EXPECT_EQ(descriptorApiVersion(d.namespaceURI()), 79);
    EXPECT_EQ(d.renderMode(), "gpu");
    EXPECT_EQ(d.softKeyboardBehavior(), "none");
    EXPECT_EQ(d.debugHost(), "10.0.0.2");
    EXPECT_TRUE(d.debugMode());
    EXPECT_EQ(d.displayMode(), "high");
    EXPECT_TRUE(d.autoOrients());
    EXPECT_TRUE(d.wantsPortrait());
    EXPECT_FALSE(d.wantsLandscape());
    EXPECT_TRUE(d.hasDefaultOrientation());
    EXPECT_TRUE(d.exitsOnSuspend());
    EXPECT_TRUE(d.resolveURLAgainstRootSWF());
    EXPECT_EQ(d.incomingDebugPort(), 7936);
    EXPECT_EQ(d.maxSWFMajorVersion(), 44);
    EXPECT_TRUE(d.wantsTextureUploadTracking());
    EXPECT_FALSE(d.wantsFullScreen());
    EXPECT_TRUE(d.enablePingback());
    EXPECT_TRUE(d.pushNotificationEnabled());
    EXPECT_EQ(d.orientationAnimation(), "none");
    EXPECT_EQ(d.extensions(), (std::vector<std::string>{"com.example.one", "com.example.two"}));
    EXPECT_EQ(d.launchImageFileBase(), "Splash");
  }
}

TEST_F(InfoPlistTest, ValuesOfOtherKindsAreConvertedAsTheyConvertThemselves) {
  for (const char* name : {"converted.xml", "converted.bin"}) {
    std::string bytes = infoPlistBytes(path(name));
    bool ok = false;
    std::string error;
    AppDescriptor d = loaded(&bytes, &ok, &error);
    ASSERT_TRUE(ok) << name << ": " << error;
    EXPECT_TRUE(d.autoOrients()) << name;            // the string "YES"
    EXPECT_TRUE(d.debugMode()) << name;              // the integer 1
    EXPECT_FALSE(d.wantsFullScreen()) << name;       // the string "no"
    EXPECT_EQ(d.maxSWFMajorVersion(), 44) << name;   // the string's leading integer
    EXPECT_EQ(d.incomingDebugPort(), 7936) << name;  // a real, truncated
    EXPECT_EQ(d.initialWindowTitle(), "12") << name;
    EXPECT_FALSE(d.wantsLandscape() || d.wantsPortrait()) << name;  // a truth is neither word
    EXPECT_FALSE(d.enablePingback()) << name;
    // Only the array's strings name extensions.
    EXPECT_EQ(d.extensions(), (std::vector<std::string>{"com.example.one", "com.example.two"})) << name;
  }
}

TEST_F(InfoPlistTest, MissingOrDamagedListsLeaveEveryKeyAtItsDefault) {
  std::string xml = infoPlistBytes(path("descriptor.xml"));
  std::string bin = infoPlistBytes(path("descriptor.bin"));
  // `present` tells a missing file from one with bad contents, and `loads` is the expected result:
  // having no list at all is not an error.
  struct Case {
    const char* what;
    std::string bytes;
    bool present, loads;
  } cases[] = {
      {"no list", "", false, true},
      {"XML cut short", xml.substr(0, xml.size() / 2), true, false},
      {"binary cut short", bin.substr(0, bin.size() - 12), true, false},
      {"binary with its trailer gone", bin.substr(0, bin.size() - 32), true, false},
      {"XML whose top value is an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
       true, false},
      {"not XML at all", "<plist><dict><key>CTAutoOrients</key><true/>", true, false},
      // A key with a NUL, which only the binary form can store, is refused whole.
      {"binary with a NUL in a nested key", infoPlistBytes(path("nulkeys.bin")), true, false},
      {"binary with a NUL in a two-byte key", infoPlistBytes(path("widenulkeys.bin")), true, false},
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::string error;
    AppDescriptor d = loaded(c.present ? &c.bytes : nullptr, &ok, &error);
    EXPECT_EQ(ok, c.loads) << c.what;
    if (!c.loads) {
      EXPECT_FALSE(error.empty()) << c.what;
    }
    // The defaults must hold even where good keys stand before the damage, so a refused list may
    // not leave part of its values behind.
    EXPECT_EQ(d.maxSWFMajorVersion(), 51) << c.what;
    EXPECT_EQ(d.initialWindowTitle(), "TestApp") << c.what;
    EXPECT_FALSE(d.autoOrients()) << c.what;
    EXPECT_TRUE(d.wantsFullScreen()) << c.what;
    EXPECT_EQ(d.incomingDebugPort(), -1) << c.what;
    EXPECT_TRUE(d.extensions().empty()) << c.what;
  }
}

}  // namespace
}  // namespace qz::host
