// Imports between movies: the import tags' version gate, the load they
// start, the wait of the importer's timelines, names bound as aliases when
// the access check allows it, and every importer checked whatever its SWF
// version; init actions once per sprite; trusted-domain hosts on label
// boundaries.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

class ImportLink : public test::TestPlayerLink {
 public:
  bool mayNavigate(const SwfContent*, const char* url) override { return std::string(url) != "forbidden.swf"; }
  int32_t levelOfUrl(const SwfContent*, const char* url) override {
    auto it = levels.find(url);
    return it == levels.end() ? -1 : it->second;
  }
  int32_t loadImportSource(const char* url, const char*, SwfContent*) override {
    loads.push_back(url);
    return levels[url] = 7;
  }
  SwfContent* movieAtLevel(int32_t level) override { return level == 7 ? source : nullptr; }
  ImportAccess checkImportAccess(SwfContent*, SwfContent*) override {
    ++checks;
    return access;
  }
  void queueInitActions(SwfContent*, const uint8_t*, int32_t, int32_t length) override { initActions.push_back(length); }
  std::map<std::string, int32_t> levels;
  std::vector<std::string> loads;
  SwfContent* source = nullptr;
  ImportAccess access = ImportAccess::Allowed;
  int checks = 0;
  std::vector<int32_t> initActions;
};

// ImportAssets (57) or ImportAssets2 (71) of "thing" as id 30 from `url`.
swf::TagStream importTag(int code, const std::string& url, uint8_t load = 1) {
  swf::ByteWriter w;
  w.string(url);
  if (code == 71) {
    w.u8(load);
    w.u8(0);
  }
  w.u16(1);
  w.u16(30);
  w.string("thing");
  return swf::TagStream().tag(uint16_t(code), w.data());
}

class ImportTest : public ::testing::Test {
 protected:
  // The source: character 4 exported as "thing".
  void makeSource(uint8_t version) {
    test::SwfBuilder swf(version, false);
    swf.tags.defineShape(4, swf::Shape::rectangle(0, 0, 100, 100, {1, 2, 3}), 1);
    swf.tags.exportAssets({{4, "thing"}});
    swf.tags.showFrame();
    source_ = std::make_unique<SwfContent>(&link_);
    ASSERT_TRUE(swf.open(*source_));
    test::runToStop(*source_);
    link_.source = source_.get();
  }
  std::unique_ptr<SwfContent> importer(uint8_t version, const swf::TagStream& tag) {
    test::SwfBuilder swf(version, false);
    swf.tags.raw(tag.bytes());
    swf.tags.showFrame();
    auto m = std::make_unique<SwfContent>(&link_);
    EXPECT_TRUE(swf.open(*m));
    return m;
  }
  ImportLink link_;
  std::unique_ptr<SwfContent> source_;
};

TEST_F(ImportTest, ImportedNamesBecomeAliasesWhenTheCheckAllows) {
  makeSource(6);
  auto m = importer(6, importTag(57, "lib.swf"));
  test::runToStop(*m);
  EXPECT_EQ(link_.loads, std::vector<std::string>{"lib.swf"});
  EXPECT_EQ(link_.checks, 1);
  EXPECT_EQ(m->pendingImportLevel(), -1);
  EXPECT_EQ(m->findCharacter(30), source_->findCharacter(4));
  EXPECT_EQ(m->currentFrame(), 0);
}

TEST_F(ImportTest, EveryImporterIsCheckedWhateverItsVersion) {
  // Two SWF 5 movies: the import goes through the same check as any other.
  makeSource(5);
  link_.access = SwfPlayerLink::ImportAccess::Refused;
  auto m = importer(5, importTag(57, "lib.swf"));
  test::runToStop(*m);
  EXPECT_EQ(link_.checks, 1);
  EXPECT_EQ(m->findCharacter(30), nullptr);
  EXPECT_EQ(m->pendingImportLevel(), -1);
  // An older importer never takes a newer source, checked or not.
  makeSource(6);
  link_.access = SwfPlayerLink::ImportAccess::Allowed;
  auto old = importer(5, importTag(57, "lib.swf"));
  test::runToStop(*old);
  EXPECT_EQ(old->findCharacter(30), nullptr);
}

TEST_F(ImportTest, TheImporterWaitsWhileTheSourceLoadsOrTheCheckIsPending) {
  makeSource(8);
  // The source has not arrived in full: the importer's frames wait.
  source_->setDataLength(source_->dataLength() - 1);
  auto m = importer(8, importTag(71, "lib.swf"));
  EXPECT_EQ(test::runToStop(*m), SwfContent::kWait);
  EXPECT_EQ(m->currentFrame(), -1);
  EXPECT_EQ(m->pendingImportLevel(), 7);
  source_->setDataLength(source_->dataLength() + 1);
  link_.access = SwfPlayerLink::ImportAccess::Pending;
  m->setFlags(m->flags() & uint16_t(~(SwfContent::kRequestedWhileMissing | SwfContent::kPlaying)));
  EXPECT_EQ(m->processNextTag(), SwfContent::kWait);
  EXPECT_EQ(link_.checks, 1);
  // A timeline that is not playing notes that a frame waits for the import.
  EXPECT_TRUE(m->flags() & SwfContent::kRequestedWhileMissing);
  EXPECT_EQ(m->processNextTag(), SwfContent::kWait);
  EXPECT_EQ(link_.checks, 1);  // asked once
  m->completeImport(source_.get(), true);
  test::runToStop(*m);
  EXPECT_EQ(m->currentFrame(), 0);
  EXPECT_EQ(m->findCharacter(30), source_->findCharacter(4));
}

TEST_F(ImportTest, TagsThatImportNothing) {
  makeSource(8);
  struct Case {
    const char* what;
    uint8_t version;
    swf::TagStream tag;
  };
  std::vector<Case> cases{{"ImportAssets in SWF 8", 8, importTag(57, "lib.swf")},
                          {"ImportAssets2 without the load byte", 8, importTag(71, "lib.swf", 0)},
                          {"refused by the navigation check", 6, importTag(57, "forbidden.swf")},
                          {"empty URL", 6, importTag(57, "")}};
  for (Case& k : cases) {
    link_.loads.clear();
    auto m = importer(k.version, k.tag);
    test::runToStop(*m);
    EXPECT_TRUE(link_.loads.empty()) << k.what;
    EXPECT_EQ(m->pendingImportLevel(), -1) << k.what;
    EXPECT_EQ(m->findCharacter(30), nullptr) << k.what;
    EXPECT_EQ(m->currentFrame(), 0) << k.what;
  }
  // ImportAssets2 is honoured at any version.
  auto m = importer(9, importTag(71, "lib.swf"));
  test::runToStop(*m);
  EXPECT_EQ(m->findCharacter(30), source_->findCharacter(4));
}

TEST_F(ImportTest, InitActionsRunOncePerSprite) {
  test::SwfBuilder swf(6, false);
  swf.tags.defineSprite(3, 1, swf::TagStream().showFrame().end());
  swf::ByteWriter w;
  w.u16(3);
  w.u8(0x07);
  w.u8(0);
  swf.tags.tag(59, w.data());
  swf.tags.tag(59, w.data());
  swf.tags.showFrame();
  SwfContent m(&link_);
  ASSERT_TRUE(swf.open(m));
  test::runToStop(m);
  EXPECT_EQ(link_.initActions, std::vector<int32_t>{2});
}

// An exported sprite brings its init actions: a source of SWF 6 or later
// queues its DoInitAction blocks for the sprite when an importer takes it
// (a loaded source's own timeline only collects definitions, so it has not
// queued them); an older source's stay where they are.
TEST_F(ImportTest, AnImportedSpriteQueuesItsExportersInitActions) {
  for (uint8_t version : {5, 6}) {
    link_.initActions.clear();
    test::SwfBuilder swf(version, false);
    swf.tags.defineSprite(4, 1, swf::TagStream().showFrame().end());
    swf.tags.exportAssets({{4, "thing"}});
    swf::ByteWriter w;
    w.u16(4);
    for (uint8_t b : {0x07, 0x06, 0x00}) w.u8(b);
    swf.tags.tag(59, w.data());
    swf.tags.showFrame();
    source_ = std::make_unique<SwfContent>(&link_);
    source_->setLoadedMovie(true);
    ASSERT_TRUE(swf.open(*source_));
    test::runToStop(*source_);
    link_.source = source_.get();
    EXPECT_TRUE(link_.initActions.empty());
    auto m = importer(6, importTag(57, "lib" + std::to_string(version) + ".swf"));
    test::runToStop(*m);
    ASSERT_EQ(m->findCharacter(30), source_->findCharacter(4));
    EXPECT_EQ(link_.initActions, version > 5 ? std::vector<int32_t>{3} : std::vector<int32_t>{}) << int(version);
    // Once per sprite: a second importer finds them queued.
    auto again = importer(6, importTag(57, "lib" + std::to_string(version) + ".swf"));
    test::runToStop(*again);
    EXPECT_EQ(link_.initActions.size(), version > 5 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace qz
