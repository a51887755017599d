// The platform decoders' module: libavcodec is mapped only once a stream
// makes an H.264 session, the module is found beside the binary holding the
// loader whatever the working folder, and where it is missing both decoders
// answer that the machine has none. What is mapped at the start can only be
// seen in a fresh process, so those checks run in a child (the same test
// program, started again with one test selected and its mode in the
// environment).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "media/video/StreamMessages.h"
#include "media/video/VideoFixtures.h"
#include "platform/audiotoolbox/AacConverter.h"
#include "platform/decodermodule/DecoderModule.h"
#include "platform/videotoolbox/H264DecoderSession.h"
#include "support/ChildProcess.h"

namespace qz::platform {
namespace {

using media::StreamMessage;
using media::VideoFixtures;

constexpr const char* kModeVariable = "QZ_DECODER_MODULE_CHILD";
constexpr const char* kClipVariable = "QZ_DECODER_MODULE_CLIP";

using test::folderOf;

bool mapped(const std::string& name) { return test::processMaps().find(name) != std::string::npos; }

// Runs the child test in `mode` with `prefix` before the program's path
// (the dynamic loader and its options) in `workingFolder`; its output.
std::string runChild(const std::string& mode, const std::string& prefix, const std::string& program,
                     const std::string& clip, const std::string& workingFolder, int* rc) {
  return test::runCommand("cd '" + workingFolder + "' && " + kModeVariable + "=" + mode + " " + kClipVariable +
                              "='" + clip + "' " + prefix + "'" + program + "' --gtest_filter=DecoderModuleChild.*",
                          workingFolder + "/child.txt", rc);
}

// The child's half: what one fresh process maps before and after the first
// H.264 session of a clip, or, with the module out of reach, that neither
// decoder can be made.
TEST(DecoderModuleChild, MapsTheLibraryOnFirstUseOrAnswersNoDecoder) {
  const char* mode = std::getenv(kModeVariable);
  const char* clip = std::getenv(kClipVariable);
  if (!mode || !clip) GTEST_SKIP() << "started by the tests below in a process of its own";
  EXPECT_FALSE(mapped("libavcodec"));
  EXPECT_FALSE(mapped(kDecoderModuleFile));
  std::ifstream in(clip, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<StreamMessage> messages = media::flvMessages(file);
  std::vector<uint8_t> record, audioConfig;
  for (const StreamMessage& m : messages) {
    if (m.type == 9 && m.payload.size() > 5 && m.payload[1] == 0 && record.empty())
      record.assign(m.payload.begin() + 5, m.payload.end());
    if (m.type == 8 && m.payload.size() > 2 && m.payload[1] == 0 && audioConfig.empty())
      audioConfig.assign(m.payload.begin() + 2, m.payload.end());
  }
  ASSERT_FALSE(record.empty());
  ASSERT_FALSE(audioConfig.empty());
  // The records are read without the module either way.
  ASSERT_EQ(parseAvcConfiguration(record.data(), record.size(), nullptr), kVideoDecodeOk);
  ASSERT_EQ(parseAacConfiguration(audioConfig.data(), audioConfig.size(), nullptr), kAudioDecodeOk);

  int32_t status = -1;
  std::unique_ptr<H264DecoderSession> session = H264DecoderSession::create(record.data(), record.size(), &status);
  if (std::string(mode) == "missing") {
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(status, kVideoDecodeBadConfiguration);
    status = -1;
    EXPECT_EQ(AacConverter::create(audioConfig.data(), audioConfig.size(), 0, 0, &status), nullptr);
    EXPECT_EQ(status, kAudioDecodeBadConfiguration);
    EXPECT_FALSE(mapped("libavcodec"));
    EXPECT_FALSE(mapped(kDecoderModuleFile));
    return;
  }
  ASSERT_NE(session, nullptr) << status;
  int32_t pictures = 0;
  H264Picture picture;
  for (const StreamMessage& m : messages) {
    if (m.type != 9 || m.payload.size() <= 5 || m.payload[1] != 1) continue;
    ASSERT_EQ(session->decode(m.payload.data() + 5, m.payload.size() - 5, m.time, m.time), kVideoDecodeOk);
    while (session->nextPicture(&picture) == kVideoDecodeOk) ++pictures;
  }
  session->finish();
  while (session->nextPicture(&picture) == kVideoDecodeOk) ++pictures;
  EXPECT_EQ(pictures, 5);
  EXPECT_TRUE(mapped("libavcodec"));
  EXPECT_TRUE(mapped(kDecoderModuleFile));
  EXPECT_EQ(test::mappedPath(kDecoderModuleFile), decoderModulePath(0));
  status = -1;
  EXPECT_NE(AacConverter::create(audioConfig.data(), audioConfig.size(), 0, 0, &status), nullptr);
  EXPECT_EQ(status, kAudioDecodeOk);
}

class DecoderModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::makeAvcAacClip(fx_, "clip", "64x48", 44100, 2, "0.2"));
    ASSERT_EQ(system(("mkdir -p '" + fx_.path("run") + "' '" + fx_.path("cwd") + "'").c_str()), 0);
  }
  VideoFixtures fx_;
};

TEST_F(DecoderModuleTest, LibavcodecIsMappedOnlyOnceAStreamDecodesH264) {
  int rc = 0;
  const std::string output = runChild("lazy", "", test::ownProgram(), fx_.path("clip.flv"), fx_.path("cwd"), &rc);
  test::expectChildPassed(rc, output);
}

TEST_F(DecoderModuleTest, WithoutTheModuleBesideTheLoaderThereIsNoDecoder) {
  // The binary holding the loader, linked into a folder without the module;
  // the working folder holds a module that works, and must not be used.
  const std::string module = decoderModulePath(0);
  ASSERT_EQ(access(module.c_str(), R_OK), 0) << module;
  ASSERT_EQ(link(module.c_str(), fx_.path(std::string("cwd/") + kDecoderModuleFile).c_str()), 0);
  const std::string program = test::ownProgram();
  const std::string program2 = fx_.path("run/program");
  ASSERT_EQ(link(program.c_str(), program2.c_str()), 0) << program;
  std::string prefix;
  test::moveRuntimeLibrary(module, program, fx_.path("run"), &prefix);
  if (HasFatalFailure()) return;
  int rc = 0;
  const std::string output = runChild("missing", prefix, program2, fx_.path("clip.flv"), fx_.path("cwd"), &rc);
  test::expectChildPassed(rc, output);
}

TEST_F(DecoderModuleTest, TheModuleIsLookedForBesideTheLoaderWhateverTheWorkingFolder) {
  const std::string module = decoderModulePath(0);
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module[0], '/');
  EXPECT_TRUE(module.ends_with(std::string("/") + kDecoderModuleFile));
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(fx_.path("cwd").c_str()), 0);
  const std::string elsewhere = decoderModulePath(0), install = decoderModulePath(1);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(elsewhere, module);
  // The install's module folder is relative to the same binary's folder.
  EXPECT_TRUE(install.starts_with(folderOf(module))) << install;
  EXPECT_TRUE(install.ends_with(std::string("/") + kDecoderModuleFile)) << install;
  EXPECT_TRUE(decoderModulePath(2).empty());
}

TEST_F(DecoderModuleTest, WhatIsNoModuleOfOursIsRefused) {
  std::vector<test::NoModulePath> rows;
  test::noModulePaths(fx_.path("."), kDecoderModuleFile, &rows);
  if (HasFatalFailure()) return;
  for (const auto& row : rows) {
    DecoderModule module;
    EXPECT_FALSE(openDecoderModule(row.path, &module)) << row.what;
    EXPECT_EQ(module.h264, nullptr) << row.what;
    EXPECT_EQ(module.aac, nullptr) << row.what;
    EXPECT_EQ(module.movie, nullptr) << row.what;
    EXPECT_EQ(module.hardware, nullptr) << row.what;
  }
  DecoderModule module;
  ASSERT_TRUE(openDecoderModule(decoderModulePath(0), &module));
  EXPECT_NE(module.h264, nullptr);
  EXPECT_NE(module.aac, nullptr);
  EXPECT_NE(module.movie, nullptr);
  EXPECT_NE(module.hardware, nullptr);
  EXPECT_EQ(module.h264, decoderModule().h264);
}

}  // namespace
}  // namespace qz::platform
