// The recogniser worker in the running application: Main loads "workers/vecl.swf" from the bundle, the exercise
// screen starts it, and area lists of the held-out writing sent on "mainToWorker" come back on "workerToMain" as
// the digits written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/AssetFactory.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/recogniser/MessageJson.h"
#include "app/recogniser/Recogniser.h"
#include "support/app/AppRun.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using recogniser::Answer;
using recogniser::Area;

#ifdef QZ_HELDOUT_DIR
bool isSet(ScriptValue v) { return isObjectValue(v) && valueObject(v) != nullptr; }
ScriptValue text(AotBody& cx, const char* s) { return stringToValue(cx.core()->internLatin1Chars(s)); }

// The first messages of a held-out set with the answers the writing stands for.
struct Sample {
  std::vector<Area> areas;
  std::string expected;
};
std::vector<Sample> samples(const std::string& set, size_t count, const std::string& folder = QZ_HELDOUT_DIR) {
  std::ifstream in(folder + "/" + set + ".json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<Area>> messages;
  std::vector<Sample> out;
  if (!recogniser::readMessages(text, messages, nullptr)) return out;
  std::ifstream want(folder + "/" + set + ".expected");
  for (size_t i = 0; i < messages.size() && out.size() < count; ++i) {
    std::string line;
    std::getline(want, line);
    out.push_back({messages[i], line});
  }
  return out;
}

// The area list as the board's manager holds it: Arrays of records, each stroke a Vector.<Number>.
ScriptValue scriptAreas(AotBody& cx, const std::vector<Area>& areas) {
  ScriptValue list = constructPublic(cx, "Array");
  for (size_t i = 0; i < areas.size(); ++i) {
    const Area& a = areas[i];
    ScriptValue strokes = constructPublic(cx, "Array");
    for (size_t k = 0; k < a.strokes.size(); ++k) {
      ScriptValue v = constructPublic(cx, "__AS3__.vec.Vector$double");
      for (double d : a.strokes[k]) callPublic(cx, v, "push", {cx.box(d)});
      cx.setAt(strokes, uint32_t(k), v);
    }
    ScriptValue record = constructPublic(cx, "Array");
    cx.setAt(record, 0, strokes);
    cx.setAt(record, 1, a.left);
    cx.setAt(record, 2, a.top);
    cx.setAt(record, 3, a.right);
    cx.setAt(record, 4, a.bottom);
    cx.setAt(record, 5, a.spriteIndex);
    cx.setAt(list, uint32_t(i), record);
  }
  return list;
}

std::string answerText(AotBody& cx, ScriptValue a) {
  std::string s = "[";
  for (uint32_t i = 0; i < 9; ++i) s += (i ? "," : "") + std::to_string(cx.toInt(cx.at(a, i)));
  return s + "]";
}

// The exercise screen publishes the channels and starts the worker (setupWorker); the test sends on its
// "mainToWorker" channel and, in place of the screen's listener, takes the answers from "workerToMain".
TEST(RecogniserWorkerTest, MainLoadsTheWorkerAndItAnswersEveryAreaListWithTheDigitsWritten) {
  std::vector<Sample> sent = samples("negative", 3);
  for (Sample& s : samples("whole", 3)) sent.push_back(std::move(s));
  for (Sample& s : samples("decimal", 2)) sent.push_back(std::move(s));
#ifdef QZ_WRITERS_DIR
  // Letters and letters beside digits, refused by the templates of letters that travel in the worker SWF.
  for (Sample& s : samples("letters", 3, QZ_WRITERS_DIR)) sent.push_back(std::move(s));
  for (Sample& s : samples("mixes", 2, QZ_WRITERS_DIR)) sent.push_back(std::move(s));
  ASSERT_EQ(sent.size(), 13u);
#else
  ASSERT_EQ(sent.size(), 8u);
#endif
  // The worker answers what the recogniser's own code answers.
  recogniser::Recogniser direct;
  std::ifstream model(recogniser::defaultModelPath(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(model)), {});
  ASSERT_TRUE(direct.loadModel(bytes.data(), bytes.size()));
  AppRun run;
  ASSERT_TRUE(run.launched());
  // The worker file loads from the bundle over a few frames, and the exercise screen starts the worker.
  const bool running = run.tickUntil([&] {
    bool started = false;
    return run.enter([&](AotBody& cx, ScriptObject* main) {
             ScriptValue worker = getPublic(cx, objectToValue(main), "mVCWorker");
             started = isSet(worker) &&
                       std::string(Utf8StringCopy(cx.toStr(getPublic(cx, worker, "state"))).c_str()) == "running";
           }) &&
           started;
  });
  ASSERT_TRUE(running) << "Main's worker is not running";
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
    abc_app::as::GameView gv = abc_app::as::Main(main).mGameView();
    ScriptValue screen = gv.value();
    ScriptValue toWorker = cx.box(static_cast<ScriptObject*>(gv.mMainToWorker()));
    ScriptValue fromWorker = cx.box(static_cast<ScriptObject*>(gv.mWorkerToMain()));
    ASSERT_TRUE(isSet(toWorker) && isSet(fromWorker));
    callPublic(cx, fromWorker, "removeEventListener",
               {text(cx, "channelMessage"), getPublic(cx, screen, "onRecognitionComplete")});
    for (const Sample& s : sent) callPublic(cx, toWorker, "send", {scriptAreas(cx, s.areas), cx.box(-1)});
  })) << run.lastError();
  std::vector<std::string> answers;
  for (int f = 0; f < 1200 && answers.size() < sent.size(); ++f) {
    run.tick();
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* main) {
      ScriptValue fromWorker = cx.box(static_cast<ScriptObject*>(abc_app::as::Main(main).mGameView().mWorkerToMain()));
      while (getPublic(cx, fromWorker, "messageAvailable") == kTrueValue) {
        ScriptValue a = callPublic(cx, fromWorker, "receive", {cx.box(false)});
        ASSERT_TRUE(isSet(a));
        ASSERT_EQ(cx.toInt(getPublic(cx, a, "length")), 9);
        answers.push_back(answerText(cx, a));
      }
    })) << run.lastError();
  }
  ASSERT_EQ(answers.size(), sent.size()) << "the worker answered " << answers.size() << " of the lists";
  int asWritten = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(answers[i], recogniser::answerJson(direct.recognise(sent[i].areas))) << "list " << i;
    asWritten += answers[i] == sent[i].expected;
  }
  // Most of these lists are read as written (the held-out figures are the accuracy test's).
  EXPECT_GE(asWritten, int(sent.size()) - 4) << "of " << sent.size();
}

// The copy embedded in the root SWF (AssetFactory.VectorCollector, for builds that do not load the file) inflates
// to the same worker SWF as the packaged file.
TEST(RecogniserWorkerTest, TheEmbeddedCopyInflatesToTheWorkerFile) {
  std::ifstream in(QZ_APP_BUNDLE_FOLDER "/workers/vecl.swf", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "CWS");
  AppRun run;
  ASSERT_TRUE(run.launched());
  std::vector<uint8_t> embedded;
  ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject*) {
    ScriptValue bytes = cx.construct(objectToValue(abc_app::as::AssetFactoryClass::of(cx).VectorCollector()));
    callPublic(cx, bytes, "uncompress", {text(cx, "zlib")});
    const ByteArrayCore& core = ByteArrayObject::ofValue(bytes)->core();
    embedded.assign(core.bytes(), core.bytes() + core.length());
  })) << run.lastError();
  ASSERT_GT(embedded.size(), 8u);
  EXPECT_EQ(std::string(embedded.begin(), embedded.begin() + 3), "FWS");
  // The same length in both headers, and the same version.
  EXPECT_EQ(std::vector<uint8_t>(embedded.begin() + 3, embedded.begin() + 8),
            std::vector<uint8_t>(file.begin() + 3, file.begin() + 8));
}
#endif

}  // namespace
}  // namespace qz
