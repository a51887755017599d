/*
 * Runs command lines through parseHostOptions, which fills a HostOptions and returns whether the
 * line could be read, leaving its message in the error string when it could not. Tables drive the
 * larger tests, and their loops make a new HostOptions and error string for each row so that
 * nothing carries over from the row before. dataRoot is checked apart from the parser, because its
 * answer also depends on environment variables, which the test sets for the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/ios/HostOptions.h"

namespace qz {
namespace {

TEST(HostOptionsTest, ReadsEveryOption) {
  HostOptions o;
  std::string error;
  // Both --screenshot-at frames lie within the 120 given to --frames; one past the last frame
  // would make the parse fail.
  ASSERT_TRUE(parseHostOptions({"--headless", "--size", "1024x768", "--frames", "120", "--screenshot-every", "30",
                                "--screenshot-at", "7", "--screenshot-at", "9", "--input", "in.txt", "--seed",
                                "18446744073709551615", "--data-dir", "/tmp/d", "--camera", "cam.y4m",
                                "--microphone", "speech.wav", "bundle"},
                               o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.width, 1024);
  EXPECT_EQ(o.height, 768);
  EXPECT_EQ(o.frames, 120);
  EXPECT_EQ(o.screenshotEvery, 30);
  // A repeated --screenshot-at adds to the list in the order given; plain overwriting would leave
  // only 9.
  EXPECT_EQ(o.screenshotAt, (std::vector<int64_t>{7, 9}));
  EXPECT_EQ(o.inputFile, "in.txt");
  // The seed is 2^64 - 1, more than an int64_t holds, so reading it through a signed type would
  // fail here.
  EXPECT_EQ(o.seed, UINT64_MAX);
  EXPECT_EQ(o.dataDir, "/tmp/d");
  EXPECT_EQ(o.cameraClip, "cam.y4m");
  EXPECT_EQ(o.microphoneFile, "speech.wav");
  EXPECT_EQ(o.bundle, "bundle");
}

// What follows the first "--" belongs to the application, options and
// further "--" included.
TEST(HostOptionsTest, ArgumentsAfterTheFirstDoubleDashAreTheApplications) {
  // In the first row the parser stops at the first "--" after b, so "--frames y" is handed on as
  // text. Were it still read as an option, the parse would fail, since y is no number.
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> content;
  } rows[] = {
      {{"b", "--", "x", "--", "--frames", "y"}, {"x", "--", "--frames", "y"}},
      {{"--frames", "2", "b", "--"}, {}},
      {{"b"}, {}},
  };
  for (const Row& row : rows) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(parseHostOptions(row.args, o, error)) << error;
    EXPECT_EQ(o.bundle, "b");
    EXPECT_EQ(o.contentArgs, row.content);
  }
  HostOptions o;
  std::string error;
  EXPECT_FALSE(parseHostOptions({"--", "b"}, o, error)) << "the bundle comes before them";
}

TEST(HostOptionsTest, DefaultsRunUntilTheApplicationEnds) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"b"}, o, error));
  EXPECT_FALSE(o.headless);
  // -1 stands for no limit and so stays distinct from --frames 0, which is a count of its own.
  EXPECT_EQ(o.frames, -1);
  EXPECT_EQ(o.width, 0);
  EXPECT_TRUE(parseHostOptions({"--help"}, o, error)) << "help needs no bundle";
  EXPECT_TRUE(o.help);
}

TEST(HostOptionsTest, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Messages are compared whole, so rewording one in the parser means changing its row here.
  // Several rows sit just past a limit: 16385 is one above the largest side, and the seed
  // 18446744073709551616 is 2^64, which would wrap to 0 if overflow went unnoticed. The last row
  // gives --screenshot-at before --frames, so the two can be compared only once the whole line has
  // been read.
  const Case cases[] = {
      {{}, "no bundle given"},
      {{"b", "--size"}, "--size needs a value"},
      {{"b", "--size", "640"}, "--size needs WxH with each side from 1 to 16384, got '640'"},
      {{"b", "--size", "0x480"}, "--size needs WxH with each side from 1 to 16384, got '0x480'"},
      {{"b", "--size", "640x-1"}, "--size needs WxH with each side from 1 to 16384, got '640x-1'"},
      {{"b", "--size", "16385x10"}, "--size needs WxH with each side from 1 to 16384, got '16385x10'"},
      {{"b", "--size", "99999999999999999999x1"}, "--size needs WxH with each side from 1 to 16384, got '99999999999999999999x1'"},
      {{"b", "--frames", "ten"}, "--frames needs a whole number of frames, got 'ten'"},
      {{"b", "--frames", "-3"}, "--frames needs a whole number of frames, got '-3'"},
      {{"b", "--screenshot-every", "0"}, "--screenshot-every needs a whole number of frames from 1, got '0'"},
      {{"b", "--screenshot-at", "1.5"}, "--screenshot-at needs a whole number of frames from 1, got '1.5'"},
      {{"b", "--seed", "18446744073709551616"}, "--seed needs a whole number from 0 to 18446744073709551615, got '18446744073709551616'"},
      {{"b", "--seed", "-1"}, "--seed needs a whole number from 0 to 18446744073709551615, got '-1'"},
      {{"b", "--data-dir", ""}, "--data-dir needs a folder"},
      {{"b", "--camera", ""}, "--camera needs a Y4M file"},
      {{"b", "--camera"}, "--camera needs a value"},
      {{"b", "--microphone", ""}, "--microphone needs a WAV file"},
      {{"b", "--microphone"}, "--microphone needs a value"},
      {{"b", "--fullscreen"}, "unknown option '--fullscreen'"},
      {{"a", "b"}, "one bundle only, got 'a' and 'b'"},
      {{"b", "--frames", "10", "--screenshot-at", "3", "--screenshot-at", "11"},
       "--screenshot-at 11 is past the last frame (--frames 10)"},
      {{"b", "--screenshot-at", "1", "--frames", "0"}, "--screenshot-at 1 is past the last frame (--frames 0)"},
  };
  for (const Case& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(parseHostOptions(c.args, o, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(HostOptionsTest, DataRootPrefersTheOptionThenXdgThenHome) {
  const char* home = std::getenv("HOME");
  // Copied because the pointer from getenv may no longer hold the old value once setenv changes
  // HOME.
  std::string savedHome = home ? home : "";
  EXPECT_EQ(dataRoot("/given", "app"), "/given");
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(dataRoot("", "app"), "/xdg/app");
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  // A fixed HOME makes the fallback path the same for whichever account runs the test: /home/u,
  // then .local/share, then the application's name.
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(dataRoot("", "app"), "/home/u/.local/share/app");
  unsetenv("XDG_DATA_HOME");
  if (home) setenv("HOME", savedHome.c_str(), 1);
}

// Kinds add up, whether joined by a comma or given in separate --deny options. Names must match
// exactly: "Camera" is refused for its capital, and "camera," for the comma with no name after it.
TEST(HostOptionsTest, DenyNamesTheKindsItRefuses) {
  struct Row {
    std::vector<std::string> args;
    bool camera, microphone;
    const char* error;  // empty: read
  } rows[] = {
      {{"b"}, false, false, ""},
      {{"--deny", "camera", "b"}, true, false, ""},
      {{"--deny", "microphone", "b"}, false, true, ""},
      {{"--deny", "camera,microphone", "b"}, true, true, ""},
      {{"--deny", "microphone", "--deny", "camera", "b"}, true, true, ""},
      {{"--deny", "", "b"}, false, false, "--deny takes camera, microphone or both separated by a comma, got ''"},
      {{"--deny", "camera,", "b"}, false, false,
       "--deny takes camera, microphone or both separated by a comma, got 'camera,'"},
      {{"--deny", "Camera", "b"}, false, false,
       "--deny takes camera, microphone or both separated by a comma, got 'Camera'"},
      {{"b", "--deny"}, false, false, "--deny needs a value"},
  };
  for (const Row& r : rows) {
    HostOptions o;
    std::string error;
    EXPECT_EQ(parseHostOptions(r.args, o, error), !*r.error) << r.args.front();
    EXPECT_EQ(error, r.error);
    // For a refused line only the result and the message are checked, so the camera and microphone
    // columns of those rows are not compared.
    if (*r.error) continue;
    EXPECT_EQ(o.denyCamera, r.camera);
    EXPECT_EQ(o.denyMicrophone, r.microphone);
  }
}

// Either --debug-port or --debug-host turns the debugger on without --debugger. A port of -1 means
// none was given, which keeps it apart from 0, an accepted port; 65536 is the first number above
// the range.
TEST(HostOptionsTest, DebuggerModeListensOrConnects) {
  struct Row {
    std::vector<std::string> args;
    bool debugger;
    int32_t port;
    const char* host;
    const char* error;  // empty: read
  } rows[] = {
      {{"b"}, false, -1, "", ""},
      {{"--debugger", "b"}, true, -1, "", ""},
      {{"--debug-port", "0", "b"}, true, 0, "", ""},
      {{"--debug-port", "7936", "b"}, true, 7936, "", ""},
      {{"--debug-host", "10.0.0.2", "b"}, true, -1, "10.0.0.2", ""},
      {{"--debug-port", "65536", "b"}, false, -1, "", "--debug-port needs a port from 0 to 65535, got '65536'"},
      {{"--debug-port", "-1", "b"}, false, -1, "", "--debug-port needs a port from 0 to 65535, got '-1'"},
      {{"b", "--debug-host"}, false, -1, "", "--debug-host needs a value"},
  };
  for (const Row& r : rows) {
    HostOptions o;
    std::string error;
    EXPECT_EQ(parseHostOptions(r.args, o, error), !*r.error) << r.args.front();
    EXPECT_EQ(error, r.error);
    if (*r.error) continue;
    EXPECT_EQ(o.debugger, r.debugger);
    EXPECT_EQ(o.debugPort, r.port);
    EXPECT_EQ(o.debugHost, r.host);
  }
}

}  // namespace
}  // namespace qz
