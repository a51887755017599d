// Sound in a window: the output device's threads play through the window's
// audio device. Under a real X server (one of its own when no display is named),
// with SDL's "disk" audio driver writing what it played to a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "SampleContent.h"
#include "XServer.h"
#include "host/ios/AppController.h"
#include "media/sound/IosAudioOutput.h"
#ifdef QZ_HOST_WINDOW
#include "host/ios/WindowHost.h"
#include "platform/sdl2/SdlAudio.h"
#endif

namespace qz {
namespace {

#ifdef QZ_HOST_WINDOW

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class WindowSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzwinsound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    bundle_ = dir_ + "/main.swf";
    std::vector<uint8_t> bytes = content::buildSampleSwf(true);
    std::ofstream(bundle_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The test runs again in a child process with the disk audio driver (and
  // under an X server of its own without a display): true in that child.
  bool inWindowChild() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return test::inWindowChild(dir_, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + dir_ + "/disk.raw ASAN_OPTIONS='" +
                                         std::string(asan ? asan : "") + ":detect_leaks=0' ");
  }

  std::string dir_, bundle_;
};

TEST_F(WindowSoundTest, TheWindowsAudioDevicePlaysWhatTheMixerMade) {
  if (!inWindowChild()) return;
  // A stereo ramp that never reaches the silent frame: what the device
  // played, silence taken out, is the sound itself (an identity mix).
  std::vector<int16_t> pcm;
  for (int i = 0; i < 8000; ++i) {
    pcm.push_back(int16_t(1000 + (i * 7) % 20000));
    pcm.push_back(int16_t(-1000 - (i * 3) % 20000));
  }
  media::SoundBlock block;
  block.format = (media::format::kPcmLittleEndian << 4) | 0xF;
  block.data = reinterpret_cast<const uint8_t*>(pcm.data());
  block.length = int32_t(pcm.size() * 2);
  block.sampleCount = 8000;
  block.complete = 1;

  HostOptions options;
  options.bundle = bundle_;
  std::string log;
  AppController app(options, false, [&](const std::string& line) { log += line + "\n"; });
  WindowHost host;
  ASSERT_TRUE(app.launch()) << log;
  std::string error;
  ASSERT_TRUE(host.open(app.surface().width(), app.surface().height(), "sound", error)) << error;
  auto* channel = new media::MixerChannel(nullptr, nullptr);
  channel->block = &block;
  channel->retain();
  bool threaded = false;
  host.afterFrame = [&](int64_t frame) {
    if (frame == 1) {
      media::IosAudioOutput* device = media::processAudioOutput();
      ASSERT_EQ(device->addChannel(channel, 10), 1);
      threaded = device->threadsRunning();
    }
    // 8000 frames take 181 ms; the device's own pace plays them out.
    if (frame == 40) host.requestClose();
  };
  EXPECT_EQ(host.run(app), kExitOk);
  EXPECT_TRUE(threaded) << "a window's device is fed by the decode and present threads";
  app.willTerminate();
  channel->release();

  const char* file = std::getenv("SDL_DISKAUDIOFILE");
  ASSERT_NE(file, nullptr);
  std::string disk = readAll(file);
  ASSERT_GT(disk.size(), 8000u * 4) << log;
  std::vector<int16_t> played(disk.size() / 2);
  std::memcpy(played.data(), disk.data(), played.size() * 2);
  std::vector<int16_t> heard;
  for (size_t i = 0; i + 1 < played.size(); i += 2) {
    if (played[i] == 0 && played[i + 1] == 0) continue;
    heard.push_back(played[i]);
    heard.push_back(played[i + 1]);
  }
  ASSERT_EQ(heard.size(), pcm.size()) << "the whole sound, once";
  EXPECT_TRUE(heard == pcm) << "the device played the mixer's frames in order";
}

// The window's device holds sound of its own after it pulled it: SDL's buffer
// of 1024 frames (about 23 ms), and what it pulled but has not handed to SDL
// yet. The audio clock counts that as not heard yet; closed, it holds none.
TEST_F(WindowSoundTest, TheWindowsAudioDeviceCountsTheSoundItHolds) {
  if (!inWindowChild()) return;
  constexpr uint32_t kBufferBytes = 4096 * 3;  // three of SDL's buffers a pull
  std::mutex m;
  std::condition_variable pulled;
  int pulls = 0;
  sdl::AudioOut out;
  std::string error;
  ASSERT_TRUE(out.open(44100, 2, 16, kBufferBytes,
                       [&](uint8_t* buffer, uint32_t capacity) {
                         std::memset(buffer, 0x22, capacity);
                         std::lock_guard<std::mutex> g(m);
                         ++pulls;
                         pulled.notify_all();
                         return capacity;
                       },
                       error))
      << error;
  EXPECT_EQ(out.deviceBufferBytes(), 1024u * 4) << "1024 frames of 16-bit stereo";
  {
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(pulled.wait_for(g, std::chrono::seconds(60), [&] { return pulls >= 2; }));
  }
  const uint32_t held = out.bufferedBytes();
  EXPECT_GE(held, out.deviceBufferBytes());
  EXPECT_LE(held, out.deviceBufferBytes() + kBufferBytes);
  EXPECT_EQ((held - out.deviceBufferBytes()) % 4096, 0u) << "SDL takes whole buffers of the pulled one";
  out.close();
  EXPECT_EQ(out.bufferedBytes(), 0u);
}

#endif

}  // namespace
}  // namespace qz
