// The zul.media pipeline from script: elements connected to their source,
// types and buffers kept in the order they came, the file source's worker
// offering its file, the per-tick delivery of events and buffers, the
// errors, and the audio output playing a sox-made WAV at its volume.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/events/ApiPlayerTest.h"
#include "support/player/PlayerVm.h"
#include "support/storage/ScriptRootTest.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "media/codecs/SoundBlock.h"
#include "media/video/pipeline/MediaPipelineObjects.h"
#include "media/video/pipeline/PipelineAudioOutput.h"
#include "player/Player.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "player/PlayerHooks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Files need the application's folders: a fresh root for each test.
class MediaPipelineTest : public test::ScriptRootTest {
 protected:
  MediaPipelineTest() : ScriptRootTest("media_pipeline") {}
  struct Thrown {
    std::string name, message;
    int32_t id = -1;
  };
  Thrown thrown(const std::function<void()>& body) {
    Thrown t{"(nothing)", "", -1};
    guardScript(core, kTryFrameNative, [&] { body(); }, [&](ThrownValue* record) {
      ScriptValue e = record->value();
      t.name = text(get(e, "name"));
      t.message = text(get(e, "message"));
      t.id = int32_t(valueToNumber(get(e, "errorID")));
    });
    return t;
  }
  media::ZulMediaElementObject* element(ScriptValue v) {
    return static_cast<media::ZulMediaElementObject*>(valueObject(v));
  }
  /// Every worker has taken what it was told (a handshake, not a sleep).
  void settle(std::initializer_list<ScriptValue> elements) {
    for (ScriptValue e : elements) ASSERT_TRUE(element(e)->waitIdle(20000));
  }
  /// One player tick of the pipelines.
  void tick() {
    PlayerTickService* s = world.player().tickService(TickService::MediaPipelines);
    ASSERT_NE(s, nullptr);
    s->serviceTick(world.player());
  }
  ScriptValue pipelineClass() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_Pipeline))); }
  ScriptValue create(std::initializer_list<ScriptValue> elements) { return call(pipelineClass(), "createPipeline", elements); }
  std::vector<std::string> strings(ScriptValue vector) {
    std::vector<std::string> out;
    for (int32_t i = 0, n = int32_t(valueToNumber(get(vector, "length"))); i < n; ++i)
      out.push_back(text(top->getPublicProperty(vector, str(std::to_string(i).c_str()))));
    return out;
  }
  /// A plain element taking `format`: its input queue shows what reached it.
  ScriptValue sinkOf(const char* format) {
    ScriptValue e = make(kClass_MediaElement);
    call(e, "addInputType", {s(format)});
    return e;
  }
  double number(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }
  /// `body` in the player as the application's code (which holds the file privileges).
  void inApp(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  /// A path in the test's own folder.
  std::string folder(const std::string& name) {
    std::system(("mkdir -p '" + root_ + "/data'").c_str());
    return root_ + "/data/" + name;
  }
};

// Types, connection lists and buffer queues keep the order things came in;
// buffers reach a connected element in the order they were set.
TEST_F(MediaPipelineTest, TypesAndBuffersKeepTheirOrder) {
  inPlayer(world.player(), [&] {
    ScriptValue e = make(kClass_MediaElement);
    for (const char* f : {"a/1", "b/2", "c/3"}) call(e, "addInputType", {s(f)});
    EXPECT_EQ(strings(get(e, "inputTypes")), (std::vector<std::string>{"a/1", "b/2", "c/3"}));
    for (const char* f : {"x/1", "y/2"}) call(e, "addOutputType", {s(f)});
    EXPECT_EQ(strings(get(e, "outputTypes")), (std::vector<std::string>{"x/1", "y/2"}));

    ScriptValue source = make(kClass_FileSource, {s("video/x")});
    EXPECT_EQ(strings(get(source, "outputTypes")), (std::vector<std::string>{"raw/url", "video/x"}));
    ScriptValue sink = sinkOf("video/x");
    ScriptValue pipeline = create({source, sink});
    EXPECT_TRUE(valueToBoolean(call(source, "hasOutputConnection", {s("video/x")})));
    EXPECT_FALSE(valueToBoolean(call(source, "hasOutputConnection", {s("raw/url")})));
    for (const char* d : {"first", "second", "third"}) {
      ScriptValue b = make(kClass_MediaBuffer, {s("video/x"), s(d)});
      EXPECT_TRUE(valueToBoolean(call(source, "setOutputBuffer", {b})));
    }
    std::vector<std::string> got;
    for (ScriptValue b = call(sink, "getInputBuffer"); !isNullValue(b); b = call(sink, "getInputBuffer"))
      got.push_back(text(get(b, "stringData")));
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "third"}));
    call(pipeline, "dispose");
  });
}

// The file source's worker: state 1 once its file exists, one "raw/url"
// buffer with the path for the element connected on that type, delivered at
// the tick with "inputAvailable"; the pipeline becomes READY at the tick after
// every element has a state. A new file is offered again; a missing one
// drops the state to 0.
TEST_F(MediaPipelineTest, AFileSourceOffersItsPathAtTheTick) {
  const std::string path = folder("clip.wav");
  { std::ofstream(path) << "RIFF"; }
  inApp([&] {
    ScriptValue source = make(kClass_FileSource);
    ScriptValue sink = sinkOf("raw/url");
    ScriptValue pipeline = create({source, sink});
    EXPECT_EQ(number(pipeline, "elementCount"), 2);
    EXPECT_TRUE(valueObject(call(pipeline, "elementAt", {intToValue(1)})) == valueObject(sink));
    EXPECT_TRUE(isNullValue(call(pipeline, "elementAt", {intToValue(2)})));
    int sourceInputs = 0, pipelineStates = 0, sourceStates = 0;
    call(source, "addEventListener", {s("inputAvailable"), listener([&](ScriptValue) { ++sourceInputs; })});
    call(source, "addEventListener", {s("stateChange"), listener([&](ScriptValue) { ++sourceStates; })});
    call(pipeline, "addEventListener", {s("stateChange"), listener([&](ScriptValue) { ++pipelineStates; })});
    int ticks = 0;
    call(pipeline, "addEventListener", {s(text(get(pipelineClass(), "TICK")).c_str()), listener([&](ScriptValue) { ++ticks; })});
    int sinkConnections = 0;
    call(sink, "addEventListener", {s("connectionChange"), listener([&](ScriptValue) { ++sinkConnections; })});

    ScriptValue file = make(kClass_File, {s(path.c_str())});
    set(source, "file", file);
    settle({source, sink});
    EXPECT_EQ(number(source, "state"), 1);
    EXPECT_EQ(number(sink, "state"), 1) << "an input connection exists";
    tick();
    EXPECT_EQ(number(pipeline, "readyState"), 1);
    EXPECT_EQ(pipelineStates, 1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(sinkConnections, 1);
    EXPECT_GE(sourceInputs, 1);
    EXPECT_EQ(sourceStates, 1);
    // READY, but this host's platform pipeline neither plays nor pauses.
    EXPECT_FALSE(valueToBoolean(call(pipeline, "play")));
    tick();
    EXPECT_EQ(number(pipeline, "playState"), 0);
    EXPECT_EQ(thrown([&] { call(pipeline, "pause"); }).id, 5000);
    // A platform's status flags reach script as "status" events at the tick.
    std::vector<std::string> statuses;
    call(pipeline, "addEventListener", {s("status"), listener([&](ScriptValue e) {
                                          statuses.push_back(text(get(e, "code")) + " " + text(get(e, "level")));
                                        })});
    static_cast<media::ZulMediaPipelineObject*>(valueObject(pipeline))->raiseStatus(2 | 8);
    tick();
    EXPECT_EQ(statuses, (std::vector<std::string>{"zul.media.no_audio error", "zul.media.complete info"}));
    tick();
    EXPECT_EQ(statuses.size(), 2u) << "the flags are cleared once delivered";
    std::vector<std::string> paths;
    for (ScriptValue b = call(sink, "getInputBuffer"); !isNullValue(b); b = call(sink, "getInputBuffer")) {
      EXPECT_EQ(text(get(b, "format")), "raw/url");
      paths.push_back(text(get(b, "stringData")));
    }
    // One for the connection, made before the file was set unless the worker took both requests at once.
    ASSERT_FALSE(paths.empty());
    EXPECT_LE(paths.size(), 2u);
    EXPECT_EQ(paths.back(), path);
    if (paths.size() == 2) {
      EXPECT_EQ(paths.front(), "");
    }

    // Another file: offered as well; a missing one: state 0.
    const std::string other = folder("other.wav");
    { std::ofstream(other) << "RIFF"; }
    set(source, "file", make(kClass_File, {s(other.c_str())}));
    settle({source});
    tick();
    ScriptValue b = call(sink, "getInputBuffer");
    ASSERT_FALSE(isNullValue(b));
    EXPECT_EQ(text(get(b, "stringData")), other);
    set(source, "file", make(kClass_File, {s(folder("gone.wav").c_str())}));
    settle({source});
    EXPECT_EQ(number(source, "state"), 0);
    tick();
    EXPECT_EQ(sourceStates, 2);
    call(pipeline, "dispose");
    EXPECT_EQ(number(pipeline, "elementCount"), 0);
    EXPECT_TRUE(isNullValue(get(source, "pipeline")));
  });
}

TEST_F(MediaPipelineTest, ErrorsAndEdges) {
  inApp([&] {
    // No elements: a pipeline that never becomes ready.
    ScriptValue empty = create({});
    tick();
    EXPECT_EQ(number(empty, "readyState"), 0);
    Thrown t = thrown([&] { call(empty, "play"); });
    EXPECT_EQ(t.id, 5000);
    EXPECT_EQ(t.message, "Cannot call 'play' on an pipeline that's not in a 'ready' or 'processing' state");
    t = thrown([&] { call(empty, "pause"); });
    EXPECT_EQ(t.message, "Cannot call 'pause' on an pipeline that's not in a 'processing' state");

    // A sink first.
    t = thrown([&] { create({make(kClass_NullSink)}); });
    EXPECT_EQ(t.name, "Error");
    EXPECT_EQ(t.id, 5000);
    EXPECT_EQ(t.message, "First element in a pipeline must be a SOURC category");
    t = thrown([&] { create({make(kClass_FileSource), object()}); });
    EXPECT_EQ(t.name, "ArgumentError");
    EXPECT_EQ(t.id, 2005);

    // A source whose outputs nobody takes: not prepared.
    ScriptValue lonely = create({make(kClass_FileSource), sinkOf("audio/none")});
    tick();
    EXPECT_EQ(number(lonely, "readyState"), 0);
    // A NullSink takes every format offered.
    ScriptValue source = make(kClass_FileSource, {s("video/y")});
    ScriptValue nullSink = make(kClass_NullSink);
    ScriptValue ready = create({source, nullSink});
    EXPECT_EQ(strings(get(nullSink, "inputTypes")), (std::vector<std::string>{"any/any", "raw/url", "video/y"}));
    settle({source, nullSink});
    EXPECT_EQ(number(nullSink, "state"), 1);
    // The null sink takes what reaches it at the tick after, and says so.
    const std::string clip = folder("null.bin");
    { std::ofstream(clip) << "x"; }
    set(source, "file", make(kClass_File, {s(clip.c_str())}));
    settle({source, nullSink});
    tick();
    settle({nullSink});
    tick();
    EXPECT_TRUE(isNullValue(call(nullSink, "getInputBuffer")));
    auto& trace = world.player().traceLines;
    EXPECT_NE(std::find(trace.begin(), trace.end(), "NullSink accepting input type raw/url"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "NullSink received data"), trace.end());
    // An error status nobody hears is reported.
    static_cast<media::ZulMediaPipelineObject*>(valueObject(empty))->raiseStatus(4);
    tick();
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.back().find("2044"), std::string::npos) << trace.back();
    // Removing an element that is not there does nothing; one that is goes.
    call(ready, "removeElement", {make(kClass_NullSink)});
    EXPECT_EQ(number(ready, "elementCount"), 2);
    call(ready, "removeElement", {nullSink});
    EXPECT_EQ(number(ready, "elementCount"), 1);
    EXPECT_FALSE(valueToBoolean(call(source, "hasOutputConnection")));

    ScriptValue e = make(kClass_MediaElement);
    t = thrown([&] { call(e, "canAcceptInput", {s("")}); });
    EXPECT_EQ(t.name, "ArgumentError");
    EXPECT_EQ(t.message, "canAcceptInput: format argument must not be null");
    t = thrown([&] { call(e, "canProduceOutput", {kNullValue}); });
    EXPECT_EQ(t.message, "canProduceOutput: format argument must not be null");
    t = thrown([&] { call(e, "addInputType", {kNullValue}); });
    EXPECT_EQ(t.id, 1507);
    set(e, "maxBufferCount", intToValue(9));
    EXPECT_EQ(number(e, "maxBufferCount"), 9);
    EXPECT_EQ(number(e, "bufferCount"), 0);
    EXPECT_EQ(number(e, "bufferSize"), 0);

    t = thrown([&] { make(kClass_VideoOutput, {object()}); });
    EXPECT_EQ(t.id, 5000);
    EXPECT_EQ(t.message, "Failure in platform initialization for an ZUL video output");

    // An output starts at full volume; its volume and its category are fields of their own.
    ScriptValue out = make(kClass_AudioOutput);
    EXPECT_EQ(number(out, "volume"), 100);
    EXPECT_EQ(number(out, "category"), 2);
    set(out, "volume", intToValue(-1));
    EXPECT_EQ(number(out, "volume"), -1);
    EXPECT_EQ(number(out, "category"), 2);
    set(out, "maxBufferCount", intToValue(7));
    EXPECT_EQ(number(out, "volume"), -1);
    EXPECT_EQ(number(make(kClass_FileSource), "category"), 1);
    for (int32_t bad : {-2, 101}) EXPECT_EQ(thrown([&] { set(out, "volume", intToValue(bad)); }).id, 1508) << bad;

    ClassClosure* byteArrayClass = top->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
    ScriptValue ctorArgs[1] = {objectToValue(byteArrayClass)};
    ScriptValue bytes = byteArrayClass->construct(0, ctorArgs);
    ScriptValue fromBytes = call(objectToValue(top->apiClasses()->get(uint32_t(kClass_MediaBuffer))),
                                 "createFromByteArray", {bytes});
    EXPECT_TRUE(valueObject(get(fromBytes, "data")) == valueObject(bytes));
    EXPECT_EQ(text(get(fromBytes, "format")), "as3/pryle.utils.ByteArray");
    ScriptValue bitmap = make(kClass_BitmapData, {intToValue(10), intToValue(20)});
    ScriptValue fromBitmap = call(objectToValue(top->apiClasses()->get(uint32_t(kClass_MediaBuffer))),
                                  "createFromBitmapData", {bitmap});
    ScriptValue props = get(fromBitmap, "properties");
    EXPECT_EQ(number(props, "width"), 10);
    EXPECT_EQ(number(props, "height"), 20);
    EXPECT_EQ(text(get(fromBitmap, "format")), "as3/pryle.display.BitmapData");
    for (ScriptValue p : {empty, lonely, ready}) call(p, "dispose");
  });
}

// A class bound to a binary-data character gives a buffer over its bytes
// ("unknown/raw", not the buffer's own, a new empty ByteArray as data); a
// class bound to nothing gives null.
TEST_F(MediaPipelineTest, AResourceBufferHoldsItsCharactersBytes) {
  static const uint8_t kBytes[] = {1, 2, 3, 4, 5, 6, 7};
  inPlayer(world.player(), [&] {
    CharacterRecord symbol;
    symbol.init(nullptr, 4, CharacterKind::BinaryData, 14);
    symbol.body = kBytes;
    symbol.bodyLength = int32_t(sizeof kBytes);
    test::TestScriptMovie movie(core->gc(), &world.player(), nullptr);
    SymbolClassMap* map = SymbolClassMap::create(core->gc(), top);
    movie.scriptState().setSymbolClasses(map);
    ClassClosure* bound = top->apiClasses()->get(uint32_t(kClass_States));
    map->bind(&symbol, bound);
    top->registerDomainMovie(&movie);
    ScriptValue bufferClass = objectToValue(top->apiClasses()->get(uint32_t(kClass_MediaBuffer)));
    ScriptValue b = call(bufferClass, "createFromResource", {objectToValue(bound)});
    ASSERT_FALSE(isNullValue(b));
    EXPECT_EQ(text(get(b, "format")), "unknown/raw");
    auto* native = static_cast<media::ZulMediaBufferObject*>(valueObject(b));
    EXPECT_EQ(native->dataPointer, kBytes);
    EXPECT_EQ(native->dataLengthOf(false), int32_t(sizeof kBytes));
    EXPECT_EQ(native->dataLengthOf(true), 0) << "the bytes are the character's";
    EXPECT_EQ(number(get(b, "data"), "length"), 0);
    ScriptValue unbound = objectToValue(top->apiClasses()->get(uint32_t(kClass_NullSink)));
    EXPECT_TRUE(isNullValue(call(bufferClass, "createFromResource", {unbound})));
    top->unregisterDomainMovie(&movie);
  });
}

// A class bound to a bitmap character gives a BitmapData buffer over the
// character's pixels (ffmpeg's test picture), its width and height in the
// properties, whatever the class is: the BitmapData class itself, or a Bitmap
// class as an embedded image's is, which is no BitmapData to construct.
TEST_F(MediaPipelineTest, ABitmapResourceBufferShowsTheCharactersPixels) {
  constexpr int32_t kW = 8, kH = 6;
  const std::string raw = folder("picture.bgra");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=8x6 -frames:v 1 -f rawvideo -pix_fmt bgra '" +
                         raw + "'").c_str()),
            0);
  std::vector<uint32_t> words(size_t(kW) * kH);
  {
    std::ifstream in(raw, std::ios::binary);
    in.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size() * 4));
    ASSERT_EQ(in.gcount(), std::streamsize(words.size() * 4));
  }
  for (uint32_t w : words) ASSERT_EQ(w >> 24, 0xFFu) << "an opaque picture: its words are premultiplied already";
  // As the display classes install them in a player.
  installBitmapDataResolvers();
  for (int32_t bound : {int32_t(kClass_BitmapData), int32_t(kClass_Bitmap)}) {
    SCOPED_TRACE(bound == kClass_Bitmap ? "Bitmap" : "BitmapData");
    inPlayer(world.player(), [&] {
      CharacterRecord symbol;
      symbol.init(nullptr, 9, CharacterKind::Bitmap, 36);
      setBitmapPixels(symbol, words.data(), kW, kH, false);
      test::TestScriptMovie movie(core->gc(), &world.player(), nullptr);
      SymbolClassMap* map = SymbolClassMap::create(core->gc(), top);
      movie.scriptState().setSymbolClasses(map);
      ClassClosure* cls = top->apiClasses()->get(uint32_t(bound));
      map->bind(&symbol, cls);
      top->registerDomainMovie(&movie);
      ScriptValue bufferClass = objectToValue(top->apiClasses()->get(uint32_t(kClass_MediaBuffer)));
      ScriptValue b = call(bufferClass, "createFromResource", {objectToValue(cls)});
      ASSERT_FALSE(isNullValue(b));
      EXPECT_EQ(text(get(b, "format")), "as3/pryle.display.BitmapData");
      EXPECT_EQ(number(get(b, "properties"), "width"), kW);
      EXPECT_EQ(number(get(b, "properties"), "height"), kH);
      auto* native = static_cast<media::ZulMediaBufferObject*>(valueObject(b));
      EXPECT_EQ(native->dataPointer, nullptr);
      EXPECT_EQ(native->dataLengthOf(false), 0);
      ScriptObject* bitmap = native->bitmapData();
      ASSERT_NE(dynamic_cast<BitmapDataObject*>(bitmap), nullptr);
      ScriptValue bm = objectToValue(bitmap);
      EXPECT_EQ(number(bm, "width"), kW);
      EXPECT_EQ(number(bm, "height"), kH);
      int32_t differing = 0;
      for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++) {
          const uint32_t got = uint32_t(valueToNumber(call(bm, "getPixel32", {intToValue(x), intToValue(y)})));
          differing += got != words[size_t(y) * kW + x];
        }
      EXPECT_EQ(differing, 0);
      // The buffer's pixels are its own: drawing on them leaves the character's.
      call(bm, "setPixel32", {intToValue(0), intToValue(0), doubleToValue(core, double(0xFF00FF00u))});
      EXPECT_EQ(uint32_t(valueToNumber(call(bm, "getPixel32", {intToValue(0), intToValue(0)}))), 0xFF00FF00u);
      std::shared_ptr<const BitmapPixels> pixels = holdBitmapPixels(&symbol);
      ASSERT_NE(pixels, nullptr);
      EXPECT_EQ(pixels->words()[0], words[0]);
      top->unregisterDomainMovie(&movie);
    });
  }
}

// A sound file offered by a file source plays through the mixer at the audio
// output's volume: the device hears sox's tone scaled by it. One row a test,
// so that each starts on a new audio output.
struct SoundRow {
  const char* file;  // "wav": 44.1 kHz; "wav48": 48 kHz, resampled; "mp3": lame's
  int32_t volume;
};

class MediaPipelineSoundTest : public MediaPipelineTest, public ::testing::WithParamInterface<SoundRow> {
 protected:
  void SetUp() override {
    MediaPipelineTest::SetUp();
    world.player().setAudioHooks(&media::mixerPlayerHooks());
  }
  void TearDown() override {
    inPlayer(world.player(), [&] { media::mixerPlayerHooks().playerClosing(world.player()); });
    media::closeProcessAudioOutput();
    MediaPipelineTest::TearDown();
  }
  media::testing::PcmCapture capture;
};

TEST_P(MediaPipelineSoundTest, TheAudioOutputPlaysItsFileAtItsVolume) {
  const SoundRow& row = GetParam();
  const std::string wav = folder("tone.wav");
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 1 sine 440 vol 0.5 2>/dev/null").c_str()), 0);
  std::vector<int16_t> want;
  {
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(all.size(), 44u);
    want.resize((all.size() - 44) / 2);
    std::memcpy(want.data(), all.data() + 44, want.size() * 2);
  }
  auto rms = [](const std::vector<int16_t>& v, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(count));
  };
  const double full = rms(want, 20000, 40000);
  ASSERT_GT(full, 5000);

  std::string played = wav;
  if (std::string(row.file) == "mp3") {
    played = folder("tone.mp3");
    ASSERT_EQ(std::system(("lame --silent -b 192 " + wav + " " + played).c_str()), 0);
  } else if (std::string(row.file) == "wav48") {
    played = folder("tone48.wav");
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 " + played + " synth 1 sine 440 vol 0.5 2>/dev/null").c_str()),
              0);
  }
  inApp([&] {
    ScriptValue source = make(kClass_FileSource);
    ScriptValue out = make(kClass_AudioOutput);
    set(out, "volume", intToValue(row.volume));
    ScriptValue pipeline = create({source, out});
    set(source, "file", make(kClass_File, {s(played.c_str())}));
    settle({source, out});
    tick();  // the buffer reaches the output, whose worker takes it
    settle({out});
    tick();  // the output starts the file
    capture.pump(44100);
    call(pipeline, "dispose");
  });
  std::vector<int16_t> heard = capture.samples();
  ASSERT_GT(heard.size(), 60000u);
  // Past the primed buffers and the fade-in, the tone at the volume.
  double got = rms(heard, 30000, 40000);
  std::string windows;
  for (size_t w = 0; w + 10000 <= heard.size(); w += 10000) windows += " " + std::to_string(int(rms(heard, w, 10000)));
  EXPECT_NEAR(got / full, row.volume / 100.0, 0.03) << "heard per 10000 samples:" << windows;
}

INSTANTIATE_TEST_SUITE_P(Files, MediaPipelineSoundTest,
                         ::testing::Values(SoundRow{"wav", 100}, SoundRow{"wav", 50}, SoundRow{"mp3", 80},
                                           SoundRow{"wav48", 60}));

// A volume set while the file plays reaches its channel at once.
class MediaPipelineLiveVolumeTest : public MediaPipelineSoundTest {};

TEST_F(MediaPipelineLiveVolumeTest, AVolumeSetWhilePlayingApplies) {
  const std::string wav = folder("long.wav");
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 2 sine 440 vol 0.5 2>/dev/null").c_str()), 0);
  auto rms = [](const std::vector<int16_t>& v, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(count));
  };
  double before = 0, after = 0;
  inApp([&] {
    ScriptValue source = make(kClass_FileSource);
    ScriptValue out = make(kClass_AudioOutput);
    ScriptValue pipeline = create({source, out});
    set(source, "file", make(kClass_File, {s(wav.c_str())}));
    settle({source, out});
    tick();
    settle({out});
    tick();
    capture.pump(30000);
    before = rms(capture.samples(), 30000, 20000);
    set(out, "volume", intToValue(25));
    capture.played.clear();
    capture.pump(30000);
    // The buffers mixed ahead before the change come first.
    after = rms(capture.samples(), 30000, 20000);
    call(pipeline, "dispose");
  });
  ASSERT_GT(before, 5000);
  EXPECT_NEAR(after / before, 0.25, 0.02);
}

// The WAV files the output reads, as sox writes them: the block's layout and
// frame count are what soxi reports; a rate the mixer lacks comes resampled
// to 44.1 kHz stereo, its tone kept.
TEST(PipelineAudioFileTest, WavBlocksFollowSoxi) {
  char d[] = "/tmp/qzpipelinewavXXXXXX";
  ASSERT_NE(mkdtemp(d), nullptr);
  const std::string dir = d;
  struct Row {
    int rate, channels, bits;
    bool read;
  } rows[] = {{22050, 1, 16, true}, {44100, 2, 8, true}, {11025, 2, 16, true}, {48000, 1, 16, false}};
  // (read: kept as it is; the 48 kHz row is resampled)
  for (const Row& r : rows) {
    const std::string path = dir + "/t.wav";
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "sox -n -r %d -c %d -b %d %s synth 0.3 sine 500 2>/dev/null", r.rate, r.channels,
                  r.bits, path.c_str());
    ASSERT_EQ(std::system(cmd), 0);
    std::string soxi = test::shellText("soxi -s " + path);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    media::SoundBlock block;
    ASSERT_TRUE(media::fileSoundBlock(file, block)) << r.rate;
    if (!r.read) {
      EXPECT_EQ(block.format & 0xF, media::format::kOutput44Stereo16);
      EXPECT_EQ(block.sampleCount, uint32_t(std::stoul(soxi) * 44100 / r.rate));
      // Zero crossings of the left channel away from the ends: 500 Hz at 44.1 kHz.
      const auto* pcm = reinterpret_cast<const int16_t*>(block.data);
      const uint32_t from = 1000, to = block.sampleCount - 1000;
      int crossings = 0;
      for (uint32_t i = from + 1; i < to; ++i) crossings += (pcm[2 * i - 2] < 0) != (pcm[2 * i] < 0);
      EXPECT_NEAR(crossings, 2.0 * 500 * (to - from) / 44100, 2);
      continue;
    }
    EXPECT_EQ(std::to_string(block.sampleCount), soxi) << r.rate;
    EXPECT_EQ(media::format::indexRate(block.format), r.rate);
    EXPECT_EQ(media::format::isStereo(block.format), r.channels == 2);
    EXPECT_EQ(media::format::isSixteenBit(block.format), r.bits == 16);
    EXPECT_EQ(block.length, int32_t(std::stoul(soxi)) * r.channels * r.bits / 8);
  }
  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0xFF, 0xFF, 0, 0};
  media::SoundBlock none;
  EXPECT_FALSE(media::fileSoundBlock(junk, none)) << "a data chunk past the end";
  (void)std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace qz
