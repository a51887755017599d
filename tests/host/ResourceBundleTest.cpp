#include "host/ios/ResourceBundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qz::host {
namespace {

class ResourceBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-resources-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void file(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) mkdir((dir_ + "/" + relative.substr(0, slash)).c_str(), 0755);
    std::ofstream(dir_ + "/" + relative) << "x";
  }
  std::string dir_;
};

// The folder itself first, then each preferred language's folder in order
// (language and region), then English; nothing when no folder has it.
TEST_F(ResourceBundleTest, LocalizedResourcesFollowThePreferredLanguages) {
  file("plain.png");
  file("de_DE.lproj/plain.png");
  file("de_DE.lproj/word.txt");
  file("fr.lproj/word.txt");
  file("en.lproj/word.txt");
  file("en.lproj/only-english.txt");
  ResourceBundle bundle(dir_);
  struct Row {
    const char* name;
    const char* languages;
    const char* found;  ///< relative to the folder; empty for none
  };
  const Row rows[] = {
      {"plain.png", "de-DE", "plain.png"},
      {"word.txt", "de-DE;fr", "de_DE.lproj/word.txt"},
      {"word.txt", "fr;de-DE", "fr.lproj/word.txt"},
      {"word.txt", "it;de-DE", "de_DE.lproj/word.txt"},
      {"word.txt", "de", "en.lproj/word.txt"},
      {"only-english.txt", "de-DE;fr", "en.lproj/only-english.txt"},
      {"missing.txt", "de-DE", ""},
      {"word.txt", ";;not a tag;fr", "fr.lproj/word.txt"},
  };
  for (const Row& r : rows) {
    const std::string want = *r.found ? dir_ + "/" + r.found : std::string();
    EXPECT_EQ(bundle.pathForLocalizedResource(r.name, r.languages), want) << r.name << " " << r.languages;
  }
  EXPECT_EQ(bundle.pathForResource("word", "txt", "fr"), dir_ + "/fr.lproj/word.txt");
}

}  // namespace
}  // namespace qz::host
