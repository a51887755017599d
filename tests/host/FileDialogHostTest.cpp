// The host's file dialogs: answers given ahead (the replay file's dialog
// lines, the command line's) in order, one per dialog; a prompt at the
// terminal when there is none; cancelled otherwise. Paths come back
// absolute, a save into a folder keeps the default name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/ios/FileDialogHost.h"
#include "host/ios/HostOptions.h"
#include "host/ios/InputScript.h"

namespace qz::host {
namespace {

class FileDialogHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::TempDir() + "filedialogs_" + std::to_string(getpid());
    std::filesystem::create_directories(root_ + "/folder");
    char kept[4096];
    ASSERT_NE(getcwd(kept, sizeof kept), nullptr);
    cwd_ = kept;
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    (void)chdir(cwd_.c_str());
    std::filesystem::remove_all(root_);
  }
  static DialogAnswer answer(DialogAnswer::Kind kind, std::vector<std::string> paths = {}) {
    DialogAnswer a;
    a.kind = kind;
    a.paths = std::move(paths);
    return a;
  }
  std::string root_, cwd_;
  std::vector<std::string> logged_;
};

TEST_F(FileDialogHostTest, AnswersGivenAheadAreTakenInOrderOnePerDialog) {
  FileDialogHost dialogs(nullptr, nullptr, [&](const std::string& line) { logged_.push_back(line); });
  using K = DialogAnswer::Kind;
  dialogs.give(answer(K::Open, {"a.txt"}), 5);
  dialogs.give(answer(K::Open, {"/x/../b c.txt"}), 5);  // the same tick: one answer of two files
  dialogs.give(answer(K::Save, {"folder"}), 6);
  dialogs.give(answer(K::Cancel), 7);
  dialogs.give(answer(K::Save, {"out.bin"}), 8);
  dialogs.give(answer(K::Open, {"one.txt", "two.txt"}), 9);
  EXPECT_EQ(dialogs.pending(), 5u);

  EXPECT_EQ(dialogs.openFiles(true, {}, ""), (std::vector<std::string>{root_ + "/a.txt", "/b c.txt"}));
  EXPECT_EQ(dialogs.saveDestination("notes.txt", ""), root_ + "/folder/notes.txt") << "a folder keeps the name";
  EXPECT_TRUE(dialogs.openFiles(false, {}, "").empty()) << "cancelled";
  // A save answer where an open dialog asks: that dialog is cancelled, and the answer used up with it.
  EXPECT_TRUE(dialogs.openFiles(false, {}, "").empty());
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_EQ(logged_[0], "file dialog: the next answer is for a save dialog, the open dialog is cancelled");
  EXPECT_EQ(dialogs.openFiles(false, {}, ""), (std::vector<std::string>{root_ + "/one.txt"}))
      << "a dialog of one file takes the first";
  // Nothing left and no terminal: cancelled.
  EXPECT_TRUE(dialogs.openFiles(true, {}, "").empty());
  EXPECT_EQ(dialogs.saveDestination("x", ""), "");

  EXPECT_EQ(commandLineAnswer(true, "s.txt").kind, K::Save);
  EXPECT_EQ(commandLineAnswer(false, "o.txt").paths, (std::vector<std::string>{"o.txt"}));
  EXPECT_EQ(commandLineAnswer(false, "").kind, K::Cancel);
}

TEST_F(FileDialogHostTest, WithoutAnAnswerThePromptAsksAtTheTerminal) {
  std::istringstream in("pics/a.png;/tmp/b.jpg\n\nfolder\r\n");
  std::ostringstream out;
  FileDialogHost dialogs(&in, &out, {});
  const std::vector<storage::FileDialogFilter> filters = {{"Images", "*.png;*.jpg", ""}};
  EXPECT_EQ(dialogs.openFiles(true, filters, "/home"), (std::vector<std::string>{root_ + "/pics/a.png", "/tmp/b.jpg"}));
  EXPECT_EQ(out.str(), "Open files [Images: *.png;*.jpg] from /home - their paths separated by ';', nothing to cancel: ");
  out.str("");
  EXPECT_TRUE(dialogs.openFiles(false, {}, "").empty()) << "an empty line cancels";
  EXPECT_EQ(out.str(), "Open a file - its path, nothing to cancel: ");
  out.str("");
  EXPECT_EQ(dialogs.saveDestination("report.txt", ""), root_ + "/folder/report.txt");
  EXPECT_EQ(out.str(), "Save report.txt - the destination's path (a folder keeps the name), nothing to cancel: ");
  EXPECT_EQ(dialogs.saveDestination("report.txt", ""), "") << "the terminal's input ended";
}

// Only a dialog that would prompt takes the user's time (and is asked on the browse request's thread): one with
// an answer given ahead, or without a terminal, answers at once.
TEST_F(FileDialogHostTest, OnlyAPromptAnswersLater) {
  std::istringstream in("typed.txt\n");
  std::ostringstream out;
  FileDialogHost prompting(&in, &out, {});
  EXPECT_TRUE(prompting.answersLater());
  prompting.give(answer(DialogAnswer::Kind::Open, {"given.txt"}));
  EXPECT_FALSE(prompting.answersLater()) << "an answer given ahead is taken at once";
  EXPECT_EQ(prompting.openFiles(false, {}, ""), (std::vector<std::string>{root_ + "/given.txt"}));
  EXPECT_TRUE(prompting.answersLater());
  EXPECT_EQ(prompting.openFiles(false, {}, ""), (std::vector<std::string>{root_ + "/typed.txt"}));
  FileDialogHost silent(nullptr, nullptr, {});
  EXPECT_FALSE(silent.answersLater()) << "no terminal: cancelled at once";
}

TEST_F(FileDialogHostTest, ReplayLinesAndOptionsGiveAnswers) {
  std::vector<ScriptedInput> events;
  std::string error;
  ASSERT_TRUE(parseInputScript("4 open /data/my file.txt\n4 open b.txt\n5 save  out dir/x.bin\n6 cancel\n", events,
                               error))
      << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, ScriptedInput::Kind::DialogOpen);
  EXPECT_EQ(events[0].characters, "/data/my file.txt");
  EXPECT_EQ(events[2].kind, ScriptedInput::Kind::DialogSave);
  EXPECT_EQ(events[2].characters, "out dir/x.bin");
  EXPECT_EQ(events[3].kind, ScriptedInput::Kind::DialogCancel);
  const std::pair<const char*, const char*> bad[] = {
      {"3 open\n", "line 1: open needs a path"},
      {"3 save   \n", "line 1: save needs a path"},
      {"3 cancel now\n", "line 1: cancel takes nothing after it"},
  };
  for (const auto& [text, why] : bad) {
    EXPECT_FALSE(parseInputScript(text, events, error)) << text;
    EXPECT_EQ(error, why);
  }

  HostOptions o;
  ASSERT_TRUE(parseHostOptions({"b", "--save-answer", "s.txt", "--open-answer", "o.txt", "--open-answer", ""}, o, error))
      << error;
  EXPECT_EQ(o.dialogAnswers, (std::vector<std::pair<bool, std::string>>{{true, "s.txt"}, {false, "o.txt"}, {false, ""}}));
  EXPECT_FALSE(parseHostOptions({"b", "--open-answer"}, o, error));
  EXPECT_EQ(error, "--open-answer needs a value");
}

}  // namespace
}  // namespace qz::host
