/*
 * Checks what platform code gets when little or nothing is overridden. A bare subclass shows the
 * base class's own answers, the headless platform shows which host actions become log lines and
 * which are only recorded, and the factory shows its defaults. Callers can therefore meet null,
 * zero or empty results from these operations and must handle them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformFactory.h"

namespace qz {
namespace {

// The least a platform must give: only the pure operations.
struct BarePlatform final : PlayerPlatformOperations {
  void navigateHost(const HostNavigation&) override {}
  PlatformInterface* platformInterface() override { return nullptr; }
  void updatePointerCursor() override {}
  void resizeViewContent(int32_t, int32_t) override {}
  std::string askDebuggerHost() override { return {}; }
  std::vector<std::string> remoteNotificationStyles() override { return {"alert"}; }
  void subscribeRemoteNotifications(const std::vector<std::string>&) override {}
  void unsubscribeRemoteNotifications() override {}
};

TEST(PlatformOperationsTest, BaseAnswers) {
  BarePlatform p;
  EXPECT_EQ(p.createGraphicsContext(), nullptr);
  EXPECT_EQ(p.labelText(), "");
  EXPECT_EQ(p.localizedText(57), "");
  // The base answers 1 without showing anything, the same answer the headless platform gives after
  // logging, so a caller waiting on a choice still proceeds.
  EXPECT_EQ(p.showMessage("hello", "title", 0), 1);
  EXPECT_EQ(p.startupVariables(), "");
  EXPECT_EQ(p.startupVariablesCodePage(), 0);
  EXPECT_FALSE(p.acceptDebuggerConnection("host", 7935));
  EXPECT_FALSE(p.deferWhileHalted());
  EXPECT_EQ(p.defaultScriptTimeLimit(), 15000);
  // Kinds 18 and 19 fall on different sides of the test, so a change to the accepted kinds around
  // this edge shows here.
  EXPECT_TRUE(p.isPlatformEventKind(19));
  EXPECT_FALSE(p.isPlatformEventKind(18));
  EXPECT_TRUE(p.offersStageVideo());
  EXPECT_FALSE(p.representRetainedFrame());
  EXPECT_TRUE(p.stageVideoNotice());
  EXPECT_EQ(p.platformAudioDecoder(2), nullptr);
  EXPECT_FALSE(p.hasPresentHook());
  EXPECT_FALSE(p.presentHookDeclines());
  EXPECT_EQ(p.directBlitAnswer(nullptr), 0);
  EXPECT_EQ(p.platformWord(), 0u);
  p.setPlatformWord(0xBEEF);
  EXPECT_EQ(p.platformWord(), 0xBEEFu);
  EXPECT_EQ(p.activeWindow(), nullptr);
  // The cast only yields a distinct non-null pointer to store and compare; it must not be
  // dereferenced, as no window lives there.
  auto* window = reinterpret_cast<NativeWindow*>(&p);
  p.setActiveWindow(window);
  EXPECT_EQ(p.activeWindow(), window);
}

TEST(PlatformOperationsTest, HeadlessPlatformLogsWhatAWindowWouldShow) {
  std::vector<std::string> lines;
  // The sink holds a reference to lines, which is declared first so that it outlives the platform.
  HeadlessPlatform p([&](const std::string& line) { lines.push_back(line); });
  p.navigateHost({"http://example.test/a", "_blank", ""});
  p.navigateHost({"page.html", "", ""});
  // A message answers its default button, after the log line.
  EXPECT_EQ(p.showMessage("Saved", "Note", 0), 1);
  p.resizeViewContent(320, 480);
  p.updatePointerCursor();
  // Five calls give three lines: the resize and the cursor update are kept as state and read back
  // below, not logged. The bracketed target appears only for a navigation that names one.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "navigate http://example.test/a [_blank]");
  EXPECT_EQ(lines[1], "navigate page.html");
  EXPECT_EQ(lines[2], "message Note: Saved");
  ASSERT_EQ(p.navigations().size(), 2u);
  EXPECT_EQ(p.navigations()[0].target, "_blank");
  EXPECT_EQ(p.viewWidth(), 320);
  EXPECT_EQ(p.viewHeight(), 480);
  EXPECT_EQ(p.cursorUpdates(), 1);
  // What this machine lacks reports unavailable.
  EXPECT_TRUE(p.remoteNotificationStyles().empty());
  EXPECT_EQ(p.askDebuggerHost(), "");
}

TEST(PlatformOperationsTest, FactoryDefaults) {
  PlatformFactory factory;
  EXPECT_EQ(factory.createNativeWindow(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(factory.createStageServices(nullptr, nullptr), nullptr);
  EXPECT_FALSE(factory.datagramSocketSupport());
  EXPECT_EQ(factory.unnamedOperation1(), 0);
  EXPECT_EQ(factory.unnamedOperation2(), 0);
  WorkerServiceRecord record;
  // A fresh record has no service, and a null record is accepted and answers the same. Only a
  // record whose service pointer is set counts, as the last check shows.
  EXPECT_FALSE(factory.hasWorkerService(&record));
  EXPECT_FALSE(factory.hasWorkerService(nullptr));
  int service = 0;
  record.service = &service;
  EXPECT_TRUE(factory.hasWorkerService(&record));
}

}  // namespace
}  // namespace qz
