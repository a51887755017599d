// The application's screens as a user walks through them, drawn by the host
// in the GPU mode and in the CPU mode, headless, and compared: the PSNR of
// each screen's GPU frame against its CPU frame, computed here and by
// ffmpeg's psnr filter, printed as a table and held to a floor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/image/NetpbmRead.h"

#if defined(QZ_APP_BUNDLE_DIR) && defined(QZ_APP_HOST)
namespace qz {
namespace {

using Rgb = test::NetpbmRgb;
using test::decodePngWithNetpbm;

// What ffmpeg's psnr filter makes of the pair (its average over the
// channels); negative when it did not run.
double ffmpegPsnr(const std::string& a, const std::string& b) {
  const std::string command = "ffmpeg -hide_banner -nostats -i '" + a + "' -i '" + b + "' -lavfi psnr -f null - 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  const size_t at = out.find("average:");
  if (at == std::string::npos) return -1;
  const std::string v = out.substr(at + 8, out.find(' ', at + 8) - at - 8);
  return v == "inf" ? 99 : std::atof(v.c_str());
}

double psnrOf(const Rgb& a, const Rgb& b) {
  double sum = 0;
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    const double d = double(uint8_t(a.bytes[i])) - double(uint8_t(b.bytes[i]));
    sum += d * d;
  }
  const double mse = sum / double(a.bytes.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class AppScreensGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzscreens-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  static int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_;
};

// The selection screen, a trainer's choice of game, the first game's level
// map and its first level's exercise screen, each taken once the screen
// before it was tapped and had time to show.
TEST_F(AppScreensGpuTest, EveryScreenOnTheGpuIsTheCpuPicture) {
  struct Screen {
    const char* name;
    int frame;
    double floor;
  };
  const Screen screens[] = {{"selection", 50, 40}, {"game choice", 140, 40}, {"level map", 250, 40},
                            {"exercise", 370, 40}};
  const std::string input = dir_ + "/taps.txt";
  // A trainer, its first game, the first level (design pixels, the screen at the design's size).
  std::ofstream(input) << "60 down 640 70\n62 up 640 70\n150 down 350 180\n152 up 350 180\n260 down 444 100\n"
                          "262 up 444 100\n";
  for (const char* mode : {"gpu", "cpu"}) {
    const std::string bundle = dir_ + "/" + mode;
    ASSERT_EQ(shell("cp -r '" QZ_APP_BUNDLE_DIR "' '" + bundle + "'"), 0);
    std::ofstream(bundle + "/Info.plist", std::ios::app) << "renderMode = " << mode << "\n";
    std::string command = std::string("'" QZ_APP_HOST "' --headless --size 1280x800 --frames 370 --input '") + input +
                          "' --data-dir '" + dir_ + "/out-" + mode + "'";
    for (const Screen& s : screens) command += " --screenshot-at " + std::to_string(s.frame);
    command += " '" + bundle + "' > '" + dir_ + "/log-" + mode + ".txt' 2>&1";
    ASSERT_EQ(shell(command), 0) << mode;
  }
  std::ifstream log(dir_ + "/log-gpu.txt");
  std::stringstream words;
  words << log.rdbuf();
  if (words.str().find("rendering mode 3: the display list is drawn on the GPU") == std::string::npos)
    GTEST_SKIP() << "no GPU mode here: " << words.str();
  EXPECT_EQ(words.str().find("rendering mode 3 stopped"), std::string::npos) << words.str();
  auto shot = [&](const char* mode, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    return dir_ + "/out-" + mode + "/screenshots/" + name;
  };
  std::printf("[ screens  ] %-12s %8s %12s\n", "screen", "PSNR dB", "ffmpeg's dB");
  for (const Screen& s : screens) {
    const std::string gpu = shot("gpu", s.frame), cpu = shot("cpu", s.frame);
    const Rgb a = decodePngWithNetpbm(gpu), b = decodePngWithNetpbm(cpu);
    ASSERT_EQ(a.w, 1280) << s.name;
    ASSERT_EQ(a.h, 800) << s.name;
    ASSERT_EQ(a.bytes.size(), b.bytes.size()) << s.name;
    const double own = psnrOf(a, b), reference = ffmpegPsnr(gpu, cpu);
    std::printf("[ screens  ] %-12s %8.2f %12.2f\n", s.name, own, reference);
    EXPECT_GE(own, s.floor) << s.name;
    if (reference >= 0 && own < 99) {
      EXPECT_NEAR(own, reference, 0.05) << s.name;
    }
    // The screens differ from one another: each one is the screen it is named for.
    if (&s != screens) {
      EXPECT_LT(psnrOf(decodePngWithNetpbm(shot("cpu", (&s - 1)->frame)), b), 30) << s.name;
    }
  }
}

}  // namespace
}  // namespace qz
#endif
