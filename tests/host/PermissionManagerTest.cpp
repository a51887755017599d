/*
 * Exercises PermissionManager from request to delivered answer, first over a scripted source, then
 * over the source that keeps its answers in a file, and last the base source alone. With the
 * scripted source a request parks its answer callback in a list, the test calls it when it likes,
 * and listeners hear the result once the MainThreadQueue is drained. The manager is one shared
 * instance, so the fixtures start it on their own collector and queue and shut it down before the
 * collector goes. A test that skips the drain would see no answer at all.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "host/ios/PermissionManager.h"
#include "support/memory/TestGC.h"

namespace qz::host {
namespace {

// A system whose states the test sets and whose prompts it answers.
class ScriptedSource : public PermissionSource {
 public:
  // Raw system states, not permission statuses: the manager maps them. Zero reads as undecided, so
  // by default a request for the camera, the microphone or the photo library leads to a prompt.
  int32_t location = 0, capture = 0, photos = 0;
  // Owned by the fixture, not by the source, so a test can still call an answer after the manager
  // has been shut down.
  std::vector<std::pair<int32_t, Answer>>* prompts;
  explicit ScriptedSource(std::vector<std::pair<int32_t, Answer>>* p) : prompts(p) {}
  int32_t locationStatus() override { return location; }
  // The argument is ignored: camera and microphone share one scripted state and cannot differ in a
  // test.
  int32_t captureStatus(bool) override { return capture; }
  int32_t photoLibraryStatus() override { return photos; }
  // Stores the answer uncalled, which keeps the prompt open until the test invokes it. The number
  // stored beside it is 4 for video and 2 for sound.
  bool requestCapture(bool video, Answer answer) override {
    prompts->push_back({video ? 4 : 2, std::move(answer)});
    return true;
  }
  void requestPhotoLibrary(Answer answer) override { prompts->push_back({22, std::move(answer)}); }
};

struct Recorder : PermissionListener {
  std::vector<std::pair<int32_t, int32_t>> heard;
  // Runs inside the delivery, after the answer is recorded, so a test can change the listeners
  // while the manager is still going through them.
  std::function<void()> onAnswer;
  // What the listener asks the manager to keep alive while it waits; null where a test has no
  // collected object.
  const void* object = nullptr;
  void permissionAnswered(int32_t kind, int32_t status) override {
    heard.push_back({kind, status});
    if (onAnswer) onAnswer();
  }
  const void* collectedObject() const override { return object; }
};

class PermissionManagerTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    // Fails if an earlier test left its manager running.
    EXPECT_EQ(PermissionManager::instance(), nullptr) << "nothing before the root content starts";
    auto owned = std::make_unique<ScriptedSource>(&prompts);
    // Taken before ownership moves to the manager; the tests set the states through it while the
    // manager runs.
    source = owned.get();
    manager = PermissionManager::start(gc(), &queue, std::move(owned));
  }
  void TearDown() override {
    // The manager was started on this fixture's collector, so it has to go first.
    PermissionManager::shutDown();
    test::TestGCFixture::TearDown();
  }
  std::vector<std::pair<int32_t, PermissionSource::Answer>> prompts;
  ScriptedSource* source = nullptr;
  MainThreadQueue queue;
  PermissionManager* manager = nullptr;
};

TEST_F(PermissionManagerTest, StatusesFollowTheSystemStatesAndOldContentIsAlwaysGranted) {
  // Each row sets all three states, which shows which one a kind reads: kind 22 with capture 3 and
  // photos 0 is still unknown, so it follows photos. Location 9, a value with no row of its own
  // meaning, comes out denied. Kind 8 is granted with every state at 2, and kind 7 is unknown with
  // every state at 3.
  struct Case {
    int32_t kind, location, capture, photos, status;
  } cases[] = {
      {1, 0, 0, 0, kPermissionUnknown},  {1, 1, 0, 0, kPermissionDenied},  {1, 2, 0, 0, kPermissionDenied},
      {1, 3, 0, 0, kPermissionGranted},  {1, 4, 0, 0, kPermissionOnlyWhenInUse}, {1, 9, 0, 0, kPermissionDenied},
      {2, 0, 3, 0, kPermissionGranted},  {4, 0, 0, 0, kPermissionUnknown}, {4, 0, 1, 0, kPermissionDenied},
      {50, 0, 3, 0, kPermissionGranted}, {22, 0, 3, 0, kPermissionUnknown}, {22, 0, 0, 3, kPermissionGranted},
      {8, 2, 2, 2, kPermissionGranted},  {7, 3, 3, 3, kPermissionUnknown},
  };
  for (const Case& c : cases) {
    source->location = c.location;
    source->capture = c.capture;
    source->photos = c.photos;
    EXPECT_EQ(manager->permissionStatus(c.kind), c.status) << "kind " << c.kind;
  }
  // From here the source no longer decides: capture is 2 and kind 7 was unknown a moment ago, yet
  // both read as granted.
  manager->setApiVersion(20);
  source->capture = 2;
  for (int32_t kind : {1, 2, 4, 7, 22, 50}) EXPECT_EQ(manager->permissionStatus(kind), kPermissionGranted) << kind;
}

TEST_F(PermissionManagerTest, OnePromptPerKindAndEveryWaitingListenerHearsTheAnswerOnceOnTheMainThread) {
  Recorder first, second, cameraUi;
  manager->requestPermission(kPermissionCamera, &first);
  manager->requestPermission(kPermissionCamera, &second);
  ASSERT_EQ(prompts.size(), 1u) << "the second request waits for the first prompt";
  // The camera-interface kind shares the camera's state, not its prompt.
  manager->requestPermission(kPermissionCameraUi, &cameraUi);
  ASSERT_EQ(prompts.size(), 2u);

  // The answer arrives on another thread. Joining it first means the answer is already queued when
  // the next check finds that nobody has heard it.
  std::thread system([&] { prompts[0].second(true); });
  system.join();
  EXPECT_TRUE(first.heard.empty()) << "answers wait for the main thread";
  // One answer is one queued task, however many listeners wait for it.
  EXPECT_EQ(queue.drain(), 1u);
  using Heard = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(first.heard, (Heard{{4, kPermissionGranted}}));
  EXPECT_EQ(second.heard, (Heard{{4, kPermissionGranted}}));
  EXPECT_TRUE(cameraUi.heard.empty());
  // The scripted capture state is still 0, so this status comes from the answer given.
  EXPECT_EQ(manager->answeredStatus(kPermissionCamera), kPermissionGranted);

  // The listener hears the kind it asked for, 50, although the state behind it is the camera's.
  prompts[1].second(false);
  queue.drain();
  EXPECT_EQ(cameraUi.heard, (Heard{{50, kPermissionDenied}}));
  EXPECT_EQ(manager->waitingCount(), 0u);
  // A late second answer to a prompt finds nobody waiting.
  prompts[0].second(false);
  queue.drain();
  EXPECT_EQ(first.heard.size(), 1u);
}

TEST_F(PermissionManagerTest, KnownStatusesAnswerAtOnceAndRemovedListenersHearNothing) {
  Recorder storage, gone, removedMidway, remover;
  manager->requestPermission(kPermissionStorage, &storage);
  // Heard inside the request itself, with no drain.
  EXPECT_EQ(storage.heard.size(), 1u);
  EXPECT_TRUE(prompts.empty());

  manager->requestPermission(kPermissionMicrophone, &gone);
  // Leaves the first prompt open with nobody behind it.
  manager->removeListener(&gone);
  manager->requestPermission(kPermissionMicrophone, &remover);
  // Joins the wait without a prompt of its own: the count below stays at two.
  manager->addListener(&removedMidway, kPermissionMicrophone);
  // The first answered takes the next one away before its turn.
  remover.onAnswer = [&] { manager->removeListener(&removedMidway); };
  ASSERT_EQ(prompts.size(), 2u) << "nobody was waiting any more, so the second request prompts again";
  prompts[1].second(true);
  queue.drain();
  EXPECT_TRUE(gone.heard.empty());
  EXPECT_EQ(remover.heard.size(), 1u);
  EXPECT_TRUE(removedMidway.heard.empty());
}

TEST_F(PermissionManagerTest, AnAnswerAfterShutDownIsDropped) {
  Recorder waiting;
  manager->requestPermission(kPermissionPhotoLibrary, &waiting);
  ASSERT_EQ(prompts.size(), 1u);
  PermissionManager::shutDown();
  prompts[0].second(true);
  // The answer still queues its task; running it after the shutdown reaches no listener.
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_TRUE(waiting.heard.empty());
  EXPECT_EQ(PermissionManager::instance(), nullptr);
}

TEST_F(PermissionManagerTest, AWaitingListenersObjectOutlivesCollectionsUntilAnswered) {
  Recorder waiting;
  // The recorder holds the node by a plain pointer, so its survival depends on the manager
  // reporting the object of a waiting listener.
  waiting.object = test::TestNode::make(gc(), 1);
  manager->requestPermission(kPermissionCamera, &waiting);
  gc()->collect(false);
  gc()->collect(false);
  EXPECT_EQ(counters().destroyed, 0u);
  prompts[0].second(true);
  queue.drain();
  // Once answered, the manager must have let go as well, or the node would outlive the next
  // collections.
  waiting.object = nullptr;
  gc()->collect(false);
  gc()->collect(false);
  EXPECT_EQ(counters().destroyed, 1u);
}

// A system that answers later: requestNow leaves the kind open and the
// answer comes through the main-thread queue to those who wait.
TEST_F(PermissionManagerTest, ARequestAnsweredLaterLeavesTheKindOpenUntilTheQueueDelivers) {
  Recorder waiting;
  manager->requestPermission(kPermissionMicrophone, &waiting);
  EXPECT_EQ(manager->requestNow(kPermissionMicrophone), kPermissionUnknown);
  // requestNow opens a second prompt although one for the same kind is already open.
  ASSERT_EQ(prompts.size(), 2u);
  // Answers are matched by kind, not by prompt: the listener waits since the first prompt and
  // hears the answer to the second.
  prompts[1].second(true);
  EXPECT_TRUE(waiting.heard.empty()) << "only on the main thread";
  queue.drain();
  EXPECT_EQ(waiting.heard, (std::vector<std::pair<int32_t, int32_t>>{{kPermissionMicrophone, kPermissionGranted}}));
  EXPECT_EQ(manager->answeredStatus(kPermissionMicrophone), kPermissionGranted);
}

// The Linux host's source under a data root made per test.
class DevicePermissionTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    char pattern[] = "/tmp/qzperm-XXXXXX";
    // mkdtemp writes the chosen name into its argument, hence a local array and not a string
    // literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/device-permissions";
  }
  void TearDown() override {
    PermissionManager::shutDown();
    std::filesystem::remove_all(dir_);
    test::TestGCFixture::TearDown();
  }
  // One run of the host: a manager over a fresh source reading the file.
  PermissionManager* run(bool denyCamera, bool denyMicrophone) {
    // Ends the earlier run, so its manager pointer must not be used again; what carries over to
    // the new source is the file.
    PermissionManager::shutDown();
    return PermissionManager::start(gc(), &queue_,
                                    std::make_unique<DevicePermissionSource>(file_, denyCamera, denyMicrophone));
  }
  // Gives an empty string when no file has been written, as when both devices are refused.
  std::string kept() const {
    std::ifstream in(file_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_, file_;
  MainThreadQueue queue_;
};

TEST_F(DevicePermissionTest, EachKindIsAskedOnceGrantedAndRememberedInTheNextRun) {
  PermissionManager* m = run(false, false);
  EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), kPermissionUnknown);
  EXPECT_EQ(m->permissionStatus(kPermissionCamera), kPermissionUnknown);
  Recorder waiting;
  m->requestPermission(kPermissionMicrophone, &waiting);
  // Read before the drain: this source answers within the request, and the queue delays only what
  // the listener hears.
  EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), kPermissionGranted) << "the ask answers at once";
  queue_.drain();
  EXPECT_EQ(waiting.heard, (std::vector<std::pair<int32_t, int32_t>>{{kPermissionMicrophone, kPermissionGranted}}));
  EXPECT_EQ(m->permissionStatus(kPermissionCamera), kPermissionUnknown) << "each kind is its own";
  EXPECT_EQ(kept(), "microphone granted\n");

  m = run(false, false);
  EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), kPermissionGranted) << "remembered, not asked";
  EXPECT_EQ(m->permissionStatus(kPermissionCamera), kPermissionUnknown);
  // The answer is known before the call returns, unlike with the scripted source, where the same
  // call gives unknown.
  EXPECT_EQ(m->requestNow(kPermissionCamera), kPermissionGranted);
  EXPECT_EQ(m->permissionStatus(kPermissionCameraUi), kPermissionGranted) << "the camera UI reads the camera's";
  EXPECT_EQ(kept(), "microphone granted\ncamera granted\n");

  m = run(false, false);
  EXPECT_EQ(m->permissionStatus(kPermissionCamera), kPermissionGranted);
  EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), kPermissionGranted);
}

// --deny refuses without asking and keeps nothing: a grant remembered from
// an earlier run holds again in a run without it.
TEST_F(DevicePermissionTest, TheCommandLinesRefusalDeniesWithoutAskingAndKeepsNothing) {
  // The last two columns are what a request and requestNow give under that row's refusals.
  struct Row {
    bool denyCamera, denyMicrophone;
    int32_t camera, microphone;
  } rows[] = {{true, false, kPermissionDenied, kPermissionGranted},
              {false, true, kPermissionGranted, kPermissionDenied},
              {true, true, kPermissionDenied, kPermissionDenied}};
  for (const Row& r : rows) {
    // Each row starts with nothing kept, or the grants of the row before would show here.
    std::filesystem::remove(file_);
    PermissionManager* m = run(r.denyCamera, r.denyMicrophone);
    EXPECT_EQ(m->permissionStatus(kPermissionCamera), r.denyCamera ? kPermissionDenied : kPermissionUnknown);
    EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), r.denyMicrophone ? kPermissionDenied : kPermissionUnknown);
    Recorder camera, microphone;
    m->requestPermission(kPermissionCamera, &camera);
    m->requestPermission(kPermissionMicrophone, &microphone);
    queue_.drain();
    EXPECT_EQ(camera.heard, (std::vector<std::pair<int32_t, int32_t>>{{kPermissionCamera, r.camera}}));
    EXPECT_EQ(microphone.heard, (std::vector<std::pair<int32_t, int32_t>>{{kPermissionMicrophone, r.microphone}}));
    EXPECT_EQ(m->requestNow(kPermissionCamera), r.camera);
    EXPECT_EQ(kept().find("denied"), std::string::npos) << kept();
    // With the first row, the camera was refused and is open again, while the microphone's grant
    // was kept and holds.
    m = run(false, false);
    EXPECT_EQ(m->permissionStatus(kPermissionCamera), r.denyCamera ? kPermissionUnknown : kPermissionGranted);
    EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), r.denyMicrophone ? kPermissionUnknown : kPermissionGranted);
  }
  // A grant kept earlier is refused while --deny says so, and stays kept.
  PermissionManager* m = run(false, false);
  EXPECT_EQ(m->requestNow(kPermissionCamera), kPermissionGranted);
  m = run(true, false);
  EXPECT_EQ(m->permissionStatus(kPermissionCamera), kPermissionDenied);
  EXPECT_EQ(m->requestNow(kPermissionCamera), kPermissionDenied);
  m = run(false, false);
  EXPECT_EQ(m->permissionStatus(kPermissionCamera), kPermissionGranted);
}

// The photo library (the Pictures folder) is asked once, answered at once and kept beside the devices; the
// camera UI follows the camera.
TEST_F(DevicePermissionTest, ThePhotoLibraryIsAskedOnceAndKept) {
  PermissionManager* m = run(false, false);
  EXPECT_EQ(m->permissionStatus(kPermissionPhotoLibrary), kPermissionUnknown);
  Recorder photos;
  m->requestPermission(kPermissionPhotoLibrary, &photos);
  queue_.drain();
  EXPECT_EQ(photos.heard, (std::vector<std::pair<int32_t, int32_t>>{{kPermissionPhotoLibrary, kPermissionGranted}}));
  EXPECT_EQ(kept(), "photos granted\n");
  // Refusing the camera leaves the photo library's kept grant alone but takes the camera UI with
  // it.
  m = run(true, false);
  EXPECT_EQ(m->permissionStatus(kPermissionPhotoLibrary), kPermissionGranted);
  EXPECT_EQ(m->permissionStatus(kPermissionCameraUi), kPermissionDenied);
  // The temporary stream truncates the file and closes at the end of the statement, so the next
  // run reads this line alone.
  std::ofstream(file_) << "photos denied\n";
  m = run(false, false);
  EXPECT_EQ(m->requestNow(kPermissionPhotoLibrary), kPermissionDenied);
  EXPECT_EQ(m->requestNow(kPermissionCameraUi), kPermissionGranted);
}

// A kept denial holds; lines the host cannot read leave their kind open.
TEST_F(DevicePermissionTest, AKeptDenialHoldsAndADamagedFileOnlyAsksAgain) {
  // One line that reads well, one with a known kind but an unknown word, and one of stray bytes.
  std::ofstream(file_) << "camera denied\nmicrophone maybe\n\x01\xff garbage\n";
  PermissionManager* m = run(false, false);
  EXPECT_EQ(m->permissionStatus(kPermissionCamera), kPermissionDenied);
  EXPECT_EQ(m->requestNow(kPermissionCamera), kPermissionDenied);
  EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), kPermissionUnknown);
  EXPECT_EQ(m->requestNow(kPermissionMicrophone), kPermissionGranted);
  // Writing the new grant drops the unreadable lines, carries the camera's denial over and puts
  // the microphone first, though the camera's line led the old file.
  EXPECT_EQ(kept(), "microphone granted\ncamera denied\n");
  // No data root: asked once in the run, kept nowhere.
  PermissionManager::shutDown();
  m = PermissionManager::start(gc(), &queue_, std::make_unique<DevicePermissionSource>("", false, false));
  EXPECT_EQ(m->requestNow(kPermissionMicrophone), kPermissionGranted);
  EXPECT_EQ(m->permissionStatus(kPermissionMicrophone), kPermissionGranted);
}

TEST(LinuxPermissionSourceTest, DevicesThisMachineLacksAreRefused) {
  PermissionSource linux;
  EXPECT_EQ(linux.captureStatus(true), 2);
  EXPECT_EQ(linux.locationStatus(), 2);
  // The flags start opposite to what is expected, so a callback that did not run could not pass.
  bool answered = false, granted = true;
  linux.requestPhotoLibrary([&](bool g) { answered = true, granted = g; });
  // The refusal arrives before the call returns; no queue is involved at this level.
  EXPECT_TRUE(answered);
  EXPECT_FALSE(granted);
  EXPECT_FALSE(linux.requestCapture(false, [](bool) {}));
}

}  // namespace
}  // namespace qz::host
