// Loader and LoaderInfo on the player's main stage: bytes of a SWF (as the
// project's SWF writer makes it, plain and compressed) and of images (made
// by netpbm and libjpeg's tools) become the Loader's child with "progress",
// "init" and "complete" in order; what LoaderInfo tells before and after;
// the numbered errors of bad calls and bad bytes; a load by URL, which
// nothing can fetch here, ending with "ioError"; unloading; the root
// content's LoaderInfo; and an error thrown in loaded content (by a
// listener or by its document class's constructor) heard along the chain
// of loaders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StageWorld.h"
#include "media/camera/MediaPromiseClasses.h"
#include "apilib/Loader.h"
#include "apilib_classes.h"
#include "display/api/Avm1Movie.h"
#include "display/api/DisplayObject.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "display/swf/BitmapPixels.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "image/BitmapCharacter.h"
#include "loadertest_block.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "memory/base/BackgroundWorker.h"
#include "memory/gc/GC.h"
#include "net/http/HttpFixture.h"
#include "net/http/ScriptRequest.h"
#include "net/loader/LoadedMovie.h"
#include "net/loader/LoaderClasses.h"
#include "net/loader/LoaderStreams.h"
#include "net/loading/RecordingLoaderStreams.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerTimers.h"
#include "player/PlayerVmCore.h"
#include "vm/containers/VmLists.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/image/GifFixtures.h"
#include "support/image/JpegFixtures.h"
#include "support/image/PngFixtures.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/TryFrame.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {
namespace {

using swf::Shape;
using test::StageWorld;

// The root content: a SWF 30 movie (by default) with nothing on its stage.
test::SwfBuilder rootContent(uint8_t version = 30) {
  test::SwfBuilder swf(version, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

// What a Loader loads: a 40 x 30 movie at 24 frames per second showing a
// red square, its frame starting off the origin.
std::vector<uint8_t> loadedSwf(swf::Compression compression = swf::Compression::None, uint8_t version = 11) {
  test::SwfBuilder swf(version, true);
  swf.file.frame = {100, 40 * 20, 60, 30 * 20};
  swf.file.frameRate = 24 << 8;
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 200, 200, {255, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.showFrame();
  swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, compression);
}

// A main stage whose root content runs the test's calls, with the calls of
// the event tests (listeners whose bodies are the test's).
class LoaderTest : public ::testing::Test, public test::ApiCalls {
 protected:
  explicit LoaderTest(bool debugger = true, uint8_t rootVersion = 30)
      : w(rootContent(rootVersion), 120, 90, StageWorld::View::Plain, "app:/main.swf", debugger) {
    w.tick();
    core = w.core();
    top = w.top();
  }
  void TearDown() override { test::Listener::bodies().clear(); }

  // Runs `body` in the player as code of the root content.
  void inside(const std::function<void()>& body) {
    test::inPlayer(w.world.player(), [&] {
      CurrentSecurityContextScope scope(&w.world.player(), w.world.player().securityRegistry().rootContext());
      body();
    });
  }
  ScriptValue root() { return w.object(w.stage->rootNode()); }
  // A Loader on the root, kept there (and as the root's "loader").
  ScriptValue addLoader() {
    ScriptValue loader = make(abc_apilib::kClass_Loader);
    call(root(), "addChild", {loader});
    set(root(), "loader", loader);
    return loader;
  }
  ScriptValue loader() { return get(root(), "loader"); }
  ScriptValue info() { return get(loader(), "contentLoaderInfo"); }
  ScriptValue bytes(const std::vector<uint8_t>& data) {
    ScriptValue a = make0(BuiltinClass::ByteArray);
    ByteArrayObject::ofValue(a)->core().write(data.data(), uint32_t(data.size()));
    return a;
  }
  ScriptValue make0(BuiltinClass c) {
    ClassClosure* cls = top->builtinClass(builtinClassIndex(c));
    ScriptValue argv[1] = {objectToValue(cls)};
    return cls->construct(0, argv);
  }
  // A LoaderContext that may bring code into the current domain.
  ScriptValue codeContext() {
    ScriptValue context = make(abc_apilib::kClass_LoaderContext);
    set(context, "allowCodeImport", kTrueValue);
    ScriptValue domains = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_ApplicationDomain)));
    set(context, "applicationDomain", get(domains, "currentDomain"));
    return context;
  }
  // A new Loader loads `url` with codeContext(), its events heard, and the
  // recorded stream of that load brings the whole of `file` at once.
  void loadWholeFromStream(net::test::RecordingLoaderStreams& streams, const std::string& url,
                           const std::vector<uint8_t>& file) {
    addLoader();
    listenToLoad();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s(url.c_str())}), codeContext()});
    ASSERT_EQ(streams.movies.size(), 1u);
    streams.movies[0]->streamOpened();
    streams.movies[0]->streamData(file.data(), file.size());
    streams.movies[0]->streamEnded(true);
  }
  // A new Loader loads `file` from bytes; the frame that places it runs.
  void loadBytesAndPlace(const std::vector<uint8_t>& file) {
    inside([&] {
      addLoader();
      listenToLoad();
      call(loader(), "loadBytes", {bytes(file), codeContext()});
    });
    tick();
    inside([&] { ASSERT_NE(events().find("init complete"), std::string::npos); });
  }
  // The LoaderInfo's events as "type" words, kept on the root as "events".
  void listenToLoad() {
    ScriptValue log = make0(BuiltinClass::Array);
    set(root(), "events", log);
    for (const char* type : {"open", "progress", "init", "httpStatus", "complete", "ioError", "securityError", "unload"}) {
      call(info(), "addEventListener", {s(type), listener([this, type](ScriptValue e) {
             std::string word = type;
             if (word == "progress") word += ":" + text(get(e, "bytesLoaded")) + "/" + text(get(e, "bytesTotal"));
             if (word == "ioError" || word == "securityError") word += ":" + text(get(e, "errorID"));
             if (word == "httpStatus") word += ":" + text(get(e, "status"));
             heard.push_back(word);
           })});
    }
  }
  std::string events() {
    std::string out;
    for (const std::string& e : heard) out += (out.empty() ? "" : " ") + e;
    heard.clear();
    return out;
  }
  test::Thrown thrown(const std::function<void()>& body) {
    test::Thrown t;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* record) { t = test::describeThrown(core, record->value()); });
    return t;
  }
  void tick() { w.world.run(1, 100); }

  StageWorld w;
  std::vector<std::string> heard;
};

std::vector<uint8_t> rewrittenByPython(const std::vector<uint8_t>& fws, const std::string& script);

// An LZMA-compressed file as python3's lzma writes the stream: the raw
// stream's properties after its length, the body after them.
std::vector<uint8_t> zwsOf(const std::vector<uint8_t>& fws) {
  return rewrittenByPython(fws,
                           "import lzma,struct,sys\n"
                           "d=open(sys.argv[1],'rb').read()\n"
                           "a=lzma.compress(d[8:],format=lzma.FORMAT_ALONE)\n"
                           "open(sys.argv[2],'wb').write(b'ZWS'+d[3:8]+struct.pack('<I',len(a)-13)+a[:5]+a[13:])\n");
}

// `fws` rewritten by a python3 script (its arguments: the file in, the file out).
std::vector<uint8_t> rewrittenByPython(const std::vector<uint8_t>& fws, const std::string& script) {
  // Names of this process and call: other tests and other builds rewrite
  // files in the same folder at the same time.
  static int calls = 0;
  const std::string stem = testing::TempDir() + "loader_py_" + std::to_string(getpid()) + "_" + std::to_string(++calls);
  std::string in = stem + "_in.swf", out = stem + "_out.swf";
  std::string py = stem + ".py";
  if (!test::writeBytes(in, fws) || !test::writeBytes(py, std::vector<uint8_t>(script.begin(), script.end()))) return {};
  if (std::system(("/usr/bin/python3 " + py + " " + in + " " + out).c_str()) != 0) return {};
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(out.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
  }
  for (const std::string& file : {in, out, py}) std::remove(file.c_str());
  return bytes;
}

struct SwfRow {
  const char* name;
  uint8_t version;
  std::vector<uint8_t> (*file)(uint8_t version);
};

class LoadedSwfTest : public LoaderTest, public ::testing::WithParamInterface<SwfRow> {};

// The bytes become a movie whose root is the Loader's child once a later
// frame made its object; the events come in the order of the load.
TEST_P(LoadedSwfTest, BytesOfAMovieBecomeTheLoadersContent) {
  const uint8_t version = GetParam().version;
  std::vector<uint8_t> file = GetParam().file(version);
  ASSERT_FALSE(file.empty());
  std::vector<uint8_t> image = loadedSwf(swf::Compression::None, version);
  inside([&] {
    addLoader();
    listenToLoad();
    // Before any load nothing is known.
    EXPECT_EQ(thrown([&] { get(info(), "width"); }).id, 2099);
    EXPECT_TRUE(isNullValue(get(info(), "contentType")));
    EXPECT_EQ(valueToInt32(get(info(), "bytesTotal")), 0);
    ScriptValue context = codeContext();
    ScriptValue params = make0(BuiltinClass::Object);
    set(params, "level", s("3"));
    set(context, "parameters", params);
    call(loader(), "loadBytes", {bytes(file), context});
    // The parameters were copied: a later change does not reach the load.
    set(params, "level", s("4"));
    // The whole content at once: its length, then its bytes.
    std::string total = std::to_string(file.size());
    EXPECT_EQ(events(), "progress:0/" + total + " progress:" + total + "/" + total);
    EXPECT_TRUE(isNullValue(get(loader(), "content")));
    EXPECT_EQ(thrown([&] { get(info(), "swfVersion"); }).id, 2099);
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "init complete");
    ScriptValue content = get(loader(), "content");
    ASSERT_EQ(w.className(content), "MovieClip");
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 1);
    EXPECT_EQ(call(loader(), "getChildAt", {intToValue(0)}), content);
    EXPECT_EQ(get(content, "parent"), loader());
    EXPECT_EQ(get(content, "root"), content);
    EXPECT_EQ(get(content, "loaderInfo"), info());
    EXPECT_EQ(get(info(), "content"), content);
    EXPECT_EQ(get(info(), "loader"), loader());
    // The placed square was made with the root.
    EXPECT_EQ(valueToInt32(get(content, "numChildren")), 1);
    EXPECT_EQ(text(get(info(), "contentType")), "application/x-drumbelix-pryle");
    EXPECT_EQ(valueToInt32(get(info(), "swfVersion")), version);
    ScriptValue p = get(info(), "parameters");
    EXPECT_EQ(text(get(p, "level")), "3");
    EXPECT_NE(get(info(), "parameters"), p);
    EXPECT_EQ(valueToInt32(get(info(), "actionScriptVersion")), 3);
    EXPECT_EQ(valueToNumber(get(info(), "frameRate")), 24);
    // The frame's right and bottom edges alone.
    EXPECT_EQ(valueToInt32(get(info(), "width")), 40);
    EXPECT_EQ(valueToInt32(get(info(), "height")), 30);
    EXPECT_EQ(valueToInt32(get(info(), "bytesLoaded")), int32_t(file.size()));
    EXPECT_EQ(valueToInt32(get(info(), "bytesTotal")), int32_t(file.size()));
    EXPECT_EQ(text(get(info(), "url")), "app:/main.swf");
    EXPECT_EQ(text(get(info(), "loaderURL")), "app:/main.swf");
    EXPECT_EQ(get(info(), "sameDomain"), kTrueValue);
    EXPECT_EQ(get(info(), "childAllowsParent"), kTrueValue);
    EXPECT_EQ(get(info(), "parentAllowsChild"), kTrueValue);
    EXPECT_FALSE(isNullValue(get(info(), "applicationDomain")));
    EXPECT_EQ(w.className(get(info(), "sharedEvents")), "EventDispatcher");
    // bytes: the uncompressed image, one array on every read.
    ScriptValue b = get(info(), "bytes");
    ASSERT_EQ(valueToInt32(get(b, "length")), int32_t(image.size()));
    ByteArrayObject* array = ByteArrayObject::ofValue(b);
    EXPECT_EQ(std::vector<uint8_t>(array->core().bytes(), array->core().bytes() + image.size()), image);
    EXPECT_EQ(get(info(), "bytes"), b);
  });
  // The content plays on under the Loader.
  tick();
  inside([&] { EXPECT_EQ(valueToInt32(get(get(loader(), "content"), "currentFrame")), 2); });
  EXPECT_FALSE(w.world.player().isContentAborted());
}

std::vector<uint8_t> plainSwf(uint8_t version) { return loadedSwf(swf::Compression::None, version); }
std::vector<uint8_t> zlibSwf(uint8_t version) { return loadedSwf(swf::Compression::Zlib, version); }
std::vector<uint8_t> lzmaSwf(uint8_t version) { return zwsOf(loadedSwf(swf::Compression::None, version)); }

INSTANTIATE_TEST_SUITE_P(Compressions, LoadedSwfTest,
                         ::testing::Values(SwfRow{"plain", 11, &plainSwf}, SwfRow{"zlib", 11, &zlibSwf},
                                           SwfRow{"lzma", 13, &lzmaSwf}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ImageRow {
  const char* name;
  std::vector<uint8_t> (*make)(const std::vector<uint8_t>& ppm);
  const char* contentType;
};

std::vector<uint8_t> pngOf(const std::vector<uint8_t>& ppm) { return test::pnmToPng(ppm, ""); }
std::vector<uint8_t> jpegOf(const std::vector<uint8_t>& ppm) { return test::cjpeg(ppm, "-quality 100"); }
// The same picture as giflib writes it: one blue palette entry.
std::vector<uint8_t> gifOf(const std::vector<uint8_t>&) {
  if (!test::haveGiflib()) return {};
  test::GifPicture p;
  p.screenWidth = p.width = 6;
  p.screenHeight = p.height = 4;
  p.globalColors = {0x0000FF, 0xFFFFFF};
  p.pixels.assign(6 * 4, 0);
  return test::encodeWithGiflib(p);
}

class LoadedImageTest : public LoaderTest, public ::testing::WithParamInterface<ImageRow> {};

// An image becomes a Bitmap of its size under the Loader; its LoaderInfo has
// no SWF properties, and the stage shows its pixels.
TEST_P(LoadedImageTest, BytesOfAnImageBecomeABitmapChild) {
  // 6 x 4 pixels of one blue.
  std::vector<uint32_t> samples;
  for (int i = 0; i < 6 * 4; ++i) samples.insert(samples.end(), {0, 0, 255});
  std::vector<uint8_t> file = GetParam().make(test::makePnm(6, 4, 3, 255, samples));
  if (file.empty() && std::string(GetParam().name) == "gif") GTEST_SKIP() << "built without giflib";
  ASSERT_FALSE(file.empty());
  inside([&] {
    ScriptValue l = addLoader();
    set(l, "x", intToValue(10));
    set(l, "y", intToValue(20));
    listenToLoad();
    call(loader(), "loadBytes", {bytes(file)});
  });
  tick();
  inside([&] {
    std::string total = std::to_string(file.size());
    EXPECT_EQ(events(), "progress:0/" + total + " progress:" + total + "/" + total + " init complete");
    ScriptValue content = get(loader(), "content");
    ASSERT_EQ(w.className(content), "Bitmap");
    EXPECT_EQ(get(content, "parent"), loader());
    EXPECT_EQ(get(content, "loaderInfo"), info());
    EXPECT_EQ(valueToInt32(get(content, "width")), 6);
    EXPECT_EQ(valueToInt32(get(content, "height")), 4);
    EXPECT_EQ(valueToInt32(get(info(), "width")), 6);
    EXPECT_EQ(valueToInt32(get(info(), "height")), 4);
    EXPECT_EQ(text(get(info(), "contentType")), GetParam().contentType);
    EXPECT_EQ(thrown([&] { get(info(), "swfVersion"); }).id, 2098);
    EXPECT_EQ(thrown([&] { get(info(), "frameRate"); }).id, 2098);
  });
  tick();
  // Inside the picture blue, around it the stage's white (JPEG within a
  // step or two of the colour).
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
  };
  EXPECT_TRUE(near(w.at(12, 22), 0x0000FF)) << std::hex << w.at(12, 22);
  EXPECT_TRUE(near(w.at(15, 23), 0x0000FF)) << std::hex << w.at(15, 23);
  EXPECT_TRUE(near(w.at(17, 22), 0xFFFFFF)) << std::hex << w.at(17, 22);
  EXPECT_TRUE(near(w.at(12, 25), 0xFFFFFF)) << std::hex << w.at(12, 25);
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadedImageTest,
                         ::testing::Values(ImageRow{"png", &pngOf, "image/png"},
                                           ImageRow{"jpeg", &jpegOf, "image/jpeg"},
                                           ImageRow{"gif", &gifOf, "image/gif"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bad calls raise the numbered errors; bad bytes end the load with its event.
// A movie made from bytes has a context of its own, made for it with its
// movie and Loader, judged as the code that handed the bytes over and in
// that code's domain record.
TEST_F(LoaderTest, BytesRunInAContextOfTheirOwnJudgedAsTheCodeThatGaveThem) {
  loadBytesAndPlace(loadedSwf());
  inside([&] {
    SecurityContext* root = w.world.player().securityRegistry().rootContext();
    SecurityContext* context = qz::loader::loaderInfoOfLoader(valueObject(loader()))->contentContext;
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context, root);
    EXPECT_TRUE(context->isDynamic);
    EXPECT_EQ(context->delegate, root);
    EXPECT_EQ(context->url(), "app:/main.swf/[[DYNAMIC]]/1");
    EXPECT_STREQ(context->effectiveUrlText(), root->effectiveUrlText());
    EXPECT_EQ(context->exactRecord(), root->exactRecord());
    EXPECT_EQ(context->loaderObject(), valueObject(loader()));
    ASSERT_NE(context->movie(), nullptr);
    EXPECT_EQ(context->movie()->swfVersion(), 11);
    // The content's objects are the new context's, and the root's code reaches them.
    EXPECT_EQ(DisplayObject::ofValue(get(loader(), "content"))->securityContext(), context);
    EXPECT_EQ(get(info(), "childAllowsParent"), kTrueValue);
    EXPECT_EQ(get(info(), "sameDomain"), kTrueValue);
  });
}

TEST_F(LoaderTest, BadCallsAndBadBytesGiveTheirNumberedErrors) {
  inside([&] {
    addLoader();
    listenToLoad();
    ScriptValue swfBytes = bytes(loadedSwf());
    struct Row {
      const char* what;
      std::function<void()> call;
      const char* errorClass;
      int32_t id;
    } rows[] = {
        {"null bytes", [&] { call(loader(), "loadBytes", {kNullObjectValue}); }, "TypeError", 2007},
        {"empty bytes", [&] { call(loader(), "loadBytes", {make0(BuiltinClass::ByteArray)}); }, "ArgumentError", 2100},
        {"code not allowed",
         [&] {
           ScriptValue c = codeContext();
           set(c, "allowCodeImport", kFalseValue);
           call(loader(), "loadBytes", {swfBytes, c});
         },
         "SecurityError", 3226},
        {"another domain for a SWF",
         [&] {
           ScriptValue c = codeContext();
           set(c, "applicationDomain", kNullObjectValue);
           call(loader(), "loadBytes", {swfBytes, c});
         },
         "IllegalOperationError", 3747},
        {"a security domain",
         [&] {
           ScriptValue c = codeContext();
           set(c, "securityDomain", make0(BuiltinClass::Object));
           call(loader(), "loadBytes", {swfBytes, c});
         },
         "IllegalOperationError", 2114},
        {"a policy file",
         [&] {
           ScriptValue c = codeContext();
           set(c, "checkPolicyFile", kTrueValue);
           call(loader(), "loadBytes", {swfBytes, c});
         },
         "IllegalOperationError", 2115},
        {"parameters of other values",
         [&] {
           ScriptValue c = codeContext();
           ScriptValue p = make0(BuiltinClass::Object);
           set(p, "n", intToValue(1));
           set(c, "parameters", p);
           call(loader(), "loadBytes", {swfBytes, c});
         },
         "IllegalOperationError", 2196},
        {"a Loader as content parent",
         [&] {
           ScriptValue c = codeContext();
           set(c, "requestedContentParent", make(abc_apilib::kClass_Loader));
           call(loader(), "loadBytes", {swfBytes, c});
         },
         "IllegalOperationError", 2194},
        {"decoding policy", [&] {
           ScriptValue c = codeContext();
           set(c, "imageDecodingPolicy", s("later"));
           call(loader(), "loadBytes", {swfBytes, c});
         }, "ArgumentError", 2008},
        {"addChild", [&] { call(loader(), "addChild", {make(abc_apilib::kClass_Sprite)}); }, "IllegalOperationError", 2069},
        {"removeChildAt", [&] { call(loader(), "removeChildAt", {intToValue(0)}); }, "IllegalOperationError", 2069},
        {"close without a load", [&] { call(loader(), "close"); }, "IOError", 2029},
        {"dispatchEvent", [&] { call(info(), "dispatchEvent", {make(abc_apilib::kClass_Event, {s("x")})}); },
         "IllegalOperationError", 2118},
        {"null request", [&] { call(loader(), "load", {kNullObjectValue}); }, "TypeError", 2007},
        {"a digest", [&] {
           ScriptValue r = make(abc_apilib::kClass_URLRequest, {s("a.swf")});
           set(r, "digest", s(std::string(64, 'a').c_str()));
           call(loader(), "load", {r});
         }, "IOError", 2042},
        {"a bad digest", [&] { set(make(abc_apilib::kClass_URLRequest), "digest", s("12")); }, "ArgumentError", 2034},
        {"a security domain from local content",
         [&] {
           ScriptValue c = codeContext();
           set(c, "securityDomain", make0(BuiltinClass::Object));
           call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("a.swf")}), c});
         },
         "SecurityError", 2142},
    };
    for (const Row& r : rows) {
      test::Thrown t = thrown(r.call);
      EXPECT_EQ(t.className, r.errorClass) << r.what;
      EXPECT_EQ(t.id, r.id) << r.what;
    }
    // Code refused as an event too.
    EXPECT_EQ(events(), "progress:0/" + std::to_string(loadedSwf().size()) + " securityError:3226");
    // Bytes that are no content this system shows, a SWF with a broken
    // header or a damaged compressed body: "ioError" 2124, no content.
    std::vector<uint8_t> cut = loadedSwf(swf::Compression::Zlib);
    cut.resize(cut.size() / 2);
    std::vector<uint8_t> noVersion = loadedSwf();
    noVersion[3] = 0;
    // LZMA bodies came with SWF 13.
    std::vector<uint8_t> earlyLzma = zwsOf(loadedSwf(swf::Compression::None, 12));
    ASSERT_FALSE(earlyLzma.empty());
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, cut, noVersion, earlyLzma}) {
      call(loader(), "loadBytes", {bytes(bad), codeContext()});
      std::string total = std::to_string(bad.size());
      EXPECT_EQ(events(), "progress:0/" + total + " progress:" + total + "/" + total + " ioError:2124");
    }
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "");
    EXPECT_TRUE(isNullValue(get(loader(), "content")));
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 0);
  });
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// A header whose length is larger than the file: python's zlib stream of the
// body ends before it, and the image is the one the same bytes uncompressed
// give; the movie plays as the uncompressed file does.
TEST_F(LoaderTest, AZlibBodyEndingBeforeItsHeadersLengthPlaysAsTheUncompressedFile) {
  std::vector<uint8_t> plain = loadedSwf();
  const uint32_t claimed = uint32_t(plain.size()) + 4096;
  for (int i = 0; i < 4; ++i) plain[4 + size_t(i)] = uint8_t(claimed >> (8 * i));
  const std::vector<uint8_t> compressed = rewrittenByPython(
      plain, "import sys,zlib\nd=open(sys.argv[1],'rb').read()\nopen(sys.argv[2],'wb').write(b'CWS'+d[3:8]+zlib.compress(d[8:]))\n");
  ASSERT_FALSE(compressed.empty());
  std::vector<uint8_t> fromPlain, fromCompressed;
  ASSERT_EQ(loader::swfImageOf(plain.data(), plain.size(), fromPlain), loader::SwfImageStatus::Ok);
  ASSERT_EQ(loader::swfImageOf(compressed.data(), compressed.size(), fromCompressed), loader::SwfImageStatus::Ok);
  EXPECT_EQ(fromCompressed, fromPlain);
  for (const std::vector<uint8_t>* file : std::vector<const std::vector<uint8_t>*>{&plain, &compressed}) {
    inside([&] {
      addLoader();
      listenToLoad();
      call(loader(), "loadBytes", {bytes(*file), codeContext()});
    });
    tick();
    inside([&] {
      std::string total = std::to_string(file->size());
      EXPECT_EQ(events(), "progress:0/" + total + " progress:" + total + "/" + total + " init complete");
      ScriptValue content = get(loader(), "content");
      ASSERT_EQ(w.className(content), "MovieClip");
      EXPECT_EQ(valueToInt32(get(content, "numChildren")), 1);
    });
    tick();
    inside([&] { EXPECT_EQ(valueToInt32(get(get(loader(), "content"), "currentFrame")), 2); });
  }
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// A movie cut off before its End tag (its header still giving the whole
// length) plays its frames as the whole file does, looping at the end of
// its bytes instead of waiting there for more.
TEST_F(LoaderTest, AMovieShorterThanItsHeaderPlaysAsTheWholeFile) {
  const std::vector<uint8_t> whole = loadedSwf();
  const std::vector<uint8_t> cut(whole.begin(), whole.end() - 2);
  std::vector<std::vector<int32_t>> frames;
  for (const std::vector<uint8_t>* file : std::vector<const std::vector<uint8_t>*>{&whole, &cut}) {
    inside([&] {
      addLoader();
      call(loader(), "loadBytes", {bytes(*file), codeContext()});
    });
    frames.emplace_back();
    for (int i = 0; i < 5; ++i) {
      tick();
      inside([&] { frames.back().push_back(valueToInt32(get(get(loader(), "content"), "currentFrame"))); });
    }
  }
  EXPECT_EQ(frames[0], (std::vector<int32_t>{1, 2, 1, 2, 1}));
  EXPECT_EQ(frames[1], frames[0]);
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// An LZMA body whose properties claim a 4 GiB dictionary is decoded with one
// sized from the data at hand, grown only as far as its matches reach back:
// python's stream of a block repeated a mebibyte later comes back whole.
TEST_F(LoaderTest, AnLzmaDictionaryClaimIsNotTakenOnTrust) {
  std::vector<uint8_t> fws = loadedSwf(swf::Compression::None, 13);
  std::vector<uint8_t> block(4096);
  uint32_t seed = 12345;
  for (uint8_t& b : block) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  fws.insert(fws.end(), block.begin(), block.end());
  fws.resize(fws.size() + (1u << 20), 0);
  fws.insert(fws.end(), block.begin(), block.end());
  for (int i = 0; i < 4; ++i) fws[4 + size_t(i)] = uint8_t(fws.size() >> (8 * i));
  const std::vector<uint8_t> zws = rewrittenByPython(
      fws, "import lzma,struct,sys\nd=open(sys.argv[1],'rb').read()\n"
           "a=lzma.compress(d[8:],format=lzma.FORMAT_ALONE,filters=[{'id':lzma.FILTER_LZMA1,'dict_size':1<<21}])\n"
           "open(sys.argv[2],'wb').write(b'ZWS'+d[3:8]+struct.pack('<I',len(a)-13)+a[:1]+b'\\xff'*4+a[13:])\n");
  ASSERT_FALSE(zws.empty());
  ASSERT_LT(zws.size() * 8, size_t(1) << 20) << "the first dictionary must be too small for the repeated block";
  std::vector<uint8_t> image;
  ASSERT_EQ(loader::swfImageOf(zws.data(), zws.size(), image), loader::SwfImageStatus::Ok);
  EXPECT_TRUE(image == fws);
}

// Nothing can fetch a URL here: the load ends at the next frame as a request
// that never opened, and the Loader stays usable.
TEST_F(LoaderTest, ALoadByUrlEndsWithIoError2035) {
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("content/missing.swf")}), codeContext()});
    EXPECT_EQ(events(), "");
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "ioError:2035");
    call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
  });
  tick();
  inside([&] { EXPECT_NE(events().find("init complete"), std::string::npos); });
}

using TestStreams = net::test::RecordingLoaderStreams;

// A URL load as the stream layer reports it: "open", "progress" for the
// announced length and for each piece, then "init" and "complete" once the
// content is placed; a stream that fails after opening ends with 2036.
TEST_F(LoaderTest, AUrlStreamFeedsTheLoad) {
  TestStreams streams;
  std::vector<uint8_t> file = loadedSwf(swf::Compression::Zlib);
  size_t half = file.size() / 2;
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("content/part.swf")}), codeContext()});
    ASSERT_EQ(streams.urls, std::vector<std::string>{"app:/content/part.swf"});
    loader::LoadedMovie* m = streams.movies[0];
    m->streamOpened();
    m->streamLength(uint32_t(file.size()));
    m->streamData(file.data(), half);
    m->streamData(file.data() + half, file.size() - half);
    m->streamEnded(true);
    std::string n = std::to_string(file.size()), h = std::to_string(half);
    EXPECT_EQ(events(), "open progress:0/" + n + " progress:" + h + "/" + n + " progress:" + n + "/" + n);
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "init complete");
    EXPECT_EQ(w.className(get(loader(), "content")), "MovieClip");
    EXPECT_EQ(text(get(info(), "url")), "app:/content/part.swf");
    EXPECT_EQ(text(get(info(), "loaderURL")), "app:/main.swf");
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("content/gone.swf")}), codeContext()});
    ASSERT_EQ(streams.movies.size(), 2u);
    streams.movies[1]->streamOpened();
    streams.movies[1]->streamEnded(false);
    EXPECT_EQ(events(), "unload open ioError:2036");
  });
}

// The parameters of content loaded from a URL are its query's variables,
// as python's urllib reads the same query (blank values kept, the last of
// a name winning), "resourceModuleURLs" left out; content from bytes has none.
TEST_F(LoaderTest, ContentLoadedFromAUrlGetsItsQueryAsParameters) {
  const std::string query = "level=3&name=J%C3%BCrgen+K%26Co&flag&&empty=&resourceModuleURLs=a%2Cb&level=4&%E2%82%AC=%3D";
  std::map<std::string, std::string> expected;
  {
    const std::string py = "import sys,urllib.parse\n"
                           "for k,v in dict(urllib.parse.parse_qsl(sys.argv[1],keep_blank_values=True)).items():\n"
                           "  sys.stdout.write(k+'\\t'+v+'\\n')\n";
    FILE* p = popen(("/usr/bin/python3 -c \"" + py + "\" '" + query + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      std::string l(line);
      l.pop_back();
      size_t tab = l.find('\t');
      if (l.substr(0, tab) != "resourceModuleURLs") expected[l.substr(0, tab)] = l.substr(tab + 1);
    }
    ASSERT_EQ(pclose(p), 0);
  }
  ASSERT_EQ(expected.size(), 5u) << "python read the query";
  TestStreams streams;
  const std::vector<uint8_t> file = loadedSwf();
  auto paramsOf = [&](ScriptValue infoObject) {
    std::map<std::string, std::string> got;
    ScriptObject* p = valueObject(get(infoObject, "parameters"));
    for (int32_t i = p->nextNameIndex(0); i > 0; i = p->nextNameIndex(i)) got[text(p->nextName(i))] = text(p->nextValue(i));
    return got;
  };
  inside([&] { loadWholeFromStream(streams, "content/part.swf?" + query + "#top", file); });
  tick();
  inside([&] {
    ASSERT_EQ(events().find("init complete") != std::string::npos, true);
    EXPECT_EQ(paramsOf(info()), expected);
    EXPECT_EQ(paramsOf(get(get(loader(), "content"), "loaderInfo")), expected);
    EXPECT_TRUE(paramsOf(get(root(), "loaderInfo")).empty()) << "the root's URL has no query";
    call(loader(), "loadBytes", {bytes(file), codeContext()});
  });
  tick();
  inside([&] { EXPECT_TRUE(paramsOf(info()).empty()) << "content from bytes has no URL of its own"; });
}

// A movie whose second frame carries 30 KB that do not compress: its
// first frame is complete long before the file.
std::vector<uint8_t> twoFrameSwf() {
  test::SwfBuilder swf(11, true);
  swf.file.frame = {0, 40 * 20, 0, 30 * 20};
  swf.file.frameRate = 24 << 8;
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 200, 200, {255, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.showFrame();
  std::vector<uint8_t> data(30000);
  uint32_t x = 7;
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  data.insert(data.begin(), {2, 0, 0, 0, 0, 0});  // character 2, reserved
  swf.tags.tag(87, data, true);
  swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, swf::Compression::Zlib);
}

// A URL load plays before its file is whole: once the first frame has
// arrived the content is placed ("init"), shows its first frame and waits
// at the second; "complete" comes with the end of the stream.
TEST_F(LoaderTest, AStreamedMovieStartsWithItsFirstFrame) {
  TestStreams streams;
  const std::vector<uint8_t> file = twoFrameSwf();
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("content/two.swf")}), codeContext()});
    ASSERT_EQ(streams.movies.size(), 1u);
    streams.movies[0]->streamOpened();
    streams.movies[0]->streamLength(uint32_t(file.size()));
    events();
  });
  size_t at = 0, placedAt = 0;
  while (at < file.size() && !placedAt) {
    inside([&] {
      size_t n = std::min<size_t>(512, file.size() - at);
      streams.movies[0]->streamData(file.data() + at, n);
      at += n;
    });
    tick();
    inside([&] {
      std::string e = events();
      if (e.find("init") != std::string::npos) {
        placedAt = at;
        EXPECT_EQ(e.find("complete"), std::string::npos) << e;
      }
    });
  }
  ASSERT_GT(placedAt, 0u);
  EXPECT_LT(placedAt, file.size() / 4) << "the first frame was shown only after most of the file";
  tick();
  inside([&] {
    ScriptValue content = get(loader(), "content");
    EXPECT_EQ(w.className(content), "MovieClip");
    EXPECT_EQ(valueToInt32(get(content, "numChildren")), 1);
    EXPECT_EQ(valueToInt32(get(content, "currentFrame")), 1) << "the second frame is not here yet";
    streams.movies[0]->streamData(file.data() + at, file.size() - at);
    streams.movies[0]->streamEnded(true);
    EXPECT_EQ(events(), "progress:" + std::to_string(file.size()) + "/" + std::to_string(file.size()) + " complete");
    EXPECT_EQ(valueToInt32(get(info(), "bytesLoaded")), int32_t(file.size()));
  });
  tick();
  inside([&] { EXPECT_EQ(valueToInt32(get(get(loader(), "content"), "currentFrame")), 2); });
}

// The worker's road: an LZMA movie python wrote, loaded by URL in pieces,
// gives its LoaderInfo the uncompressed image as bytes, as a worker is made
// from; an attachment is refused with 2190.
TEST_F(LoaderTest, AStreamedLzmaMovieGivesItsUncompressedBytes) {
  TestStreams streams;
  const std::vector<uint8_t> plain = loadedSwf(swf::Compression::None, 15);
  const std::vector<uint8_t> zws = zwsOf(plain);
  ASSERT_EQ(zws[0], 'Z');
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("workers/part.swf")}), codeContext()});
    ASSERT_EQ(streams.movies.size(), 1u);
    loader::LoadedMovie* m = streams.movies[0];
    m->streamOpened();
    for (size_t at = 0; at < zws.size(); at += 5) m->streamData(zws.data() + at, std::min<size_t>(5, zws.size() - at));
    m->streamEnded(true);
    events();
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "init complete");
    ScriptValue b = get(info(), "bytes");
    ByteArrayCore& core = ByteArrayObject::ofValue(b)->core();
    ASSERT_EQ(core.length(), plain.size());
    EXPECT_EQ(std::vector<uint8_t>(core.bytes(), core.bytes() + core.length()), plain);
    EXPECT_EQ(valueToInt32(get(info(), "swfVersion")), 15);
    // A movie served as an attachment is not loaded.
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("http://127.0.0.1/a.swf")}), codeContext()});
    ASSERT_EQ(streams.movies.size(), 2u);
    loader::LoadedMovie* m = streams.movies[1];
    m->streamOpened();
    m->streamHeaders("Content-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n");
    m->streamData(plain.data(), plain.size());
    m->streamEnded(true);
    EXPECT_EQ(events(), "unload open securityError:2190");
  });
}

// The platform URL streams under Loader.load: an "app:/" URL is read from
// the bundle folder, after the call returned, and plays as a load by URL.
TEST_F(LoaderTest, AnApplicationUrlLoadsFromTheBundleFolder) {
  char folder[] = "/tmp/qz_bundle_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string dir = folder;
  ASSERT_EQ(std::system(("mkdir -p " + dir + "/workers").c_str()), 0);
  std::vector<uint8_t> file = loadedSwf(swf::Compression::Zlib);
  if (FILE* f = std::fopen((dir + "/workers/vecl.swf").c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  net::installLoaderUrlStreams(dir, "");
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("workers/vecl.swf")}), codeContext()});
    EXPECT_EQ(events(), "");
  });
  std::string heardAll;
  for (int i = 0; i < 5 && heardAll.find("complete") == std::string::npos; ++i) {
    tick();
    inside([&] { heardAll += (heardAll.empty() ? "" : " ") + events(); });
  }
  std::string n = std::to_string(file.size());
  EXPECT_EQ(heardAll.substr(0, heardAll.find(" init")), "open progress:0/" + n + " progress:" + n + "/" + n);
  // A file's load has status 0, told before "complete".
  EXPECT_NE(heardAll.find("init httpStatus:0 complete"), std::string::npos) << heardAll;
  inside([&] {
    EXPECT_EQ(w.className(get(loader(), "content")), "MovieClip");
    EXPECT_EQ(text(get(info(), "url")), "app:/workers/vecl.swf");
    // The loading content may read what it loaded from its own folder (a worker is made from these bytes).
    ScriptValue bytes = get(info(), "bytes");
    ASSERT_FALSE(isNullValue(bytes));
    EXPECT_EQ(text(get(bytes, "length")), std::to_string(loadedSwf().size()));
    // A file the bundle lacks fails as a request that never opened.
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("workers/missing.swf")}), codeContext()});
  });
  heardAll.clear();
  for (int i = 0; i < 5 && heardAll.find("ioError") == std::string::npos; ++i) {
    tick();
    inside([&] { heardAll += (heardAll.empty() ? "" : " ") + events(); });
  }
  EXPECT_NE(heardAll.find("httpStatus:0 ioError:2035"), std::string::npos) << heardAll;
  loader::LoaderUrlStreams::install(nullptr);
  std::system(("rm -rf " + dir).c_str());
}

// Content from another origin runs as that origin's content: not with the
// rights of the code that loaded it.
TEST_F(LoaderTest, ContentFromAnotherOriginKeepsItsOwnSecurity) {
  TestStreams streams;
  std::vector<uint8_t> file = loadedSwf();
  inside([&] { loadWholeFromStream(streams, "http://other.example.test/part.swf", file); });
  tick();
  inside([&] {
    EXPECT_NE(events().find("init complete"), std::string::npos);
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 1);
    EXPECT_EQ(get(info(), "sameDomain"), kFalseValue);
    // The remote content may not script the application that loaded it.
    EXPECT_EQ(get(info(), "parentAllowsChild"), kFalseValue);
    SecurityContext* context = DisplayObject::ofValue(get(loader(), "content"))->securityContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->url(), "http://other.example.test/part.swf");
  });
}

// A content reset unloads a movie waiting for its first frame: it leaves
// the player's movies quietly and its load never completes.
TEST_F(LoaderTest, AResetEndsALoadWaitingToStartWithoutAnEvent) {
  TestStreams streams;
  std::vector<uint8_t> file = loadedSwf(swf::Compression::Zlib);
  size_t before = w.world.player().movies().size();
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("content/part.swf")}), codeContext()});
    streams.movies[0]->streamOpened();
    streams.movies[0]->streamData(file.data(), file.size());
    streams.movies[0]->streamEnded(true);
    events();
  });
  loader::LoadedMovie* m = streams.movies[0];
  EXPECT_EQ(w.world.player().movies().size(), before + 1);
  w.world.player().resetContent(true);
  EXPECT_EQ(w.world.player().movies().size(), before);
  EXPECT_EQ(m->owner(), nullptr);
  tick();
  inside([&] {
    EXPECT_EQ(events(), "");
    EXPECT_TRUE(isNullValue(get(loader(), "content")));
  });
}

// A second load replaces the first before it was placed: only its events come.
TEST_F(LoaderTest, ASecondLoadAbandonsTheFirst) {
  inside([&] {
    addLoader();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("a.swf")}), codeContext()});
    listenToLoad();
    call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
    events();
  });
  tick();
  inside([&] { EXPECT_EQ(events(), "init complete"); });
}

// A Loader that content let go of while its load runs goes on loading: its
// events come through a collection and the reap at each call's end, which
// scans no stack and frees what nothing counts.
TEST_F(LoaderTest, ALoaderLetGoOfGoesOnLoading) {
  TestStreams streams;
  std::vector<uint8_t> file = loadedSwf(swf::Compression::Zlib);
  GC* gc = core->gc();
  GCWeakRef* weak = nullptr;
  CollectorRoot keepWeak(gc, &weak, sizeof weak, CollectorRoot::kStackLike);
  inside([&] {
    [&]() __attribute__((noinline)) {
      ScriptValue l = make(abc_apilib::kClass_Loader);
      ScriptValue i = get(l, "contentLoaderInfo");
      for (const char* type : {"open", "init", "complete"})
        call(i, "addEventListener", {s(type), listener([this, type](ScriptValue) { heard.push_back(type); })});
      call(l, "load", {make(abc_apilib::kClass_URLRequest, {s("content/part.swf")}), codeContext()});
      weak = gc->weakRefFor(valueObject(i));
    }();
  });
  inside([&] {
    gc->collect();
    ASSERT_NE(weak->get(), nullptr) << "the load keeps its LoaderInfo";
    ASSERT_EQ(streams.movies.size(), 1u);
    streams.movies[0]->streamOpened();
    streams.movies[0]->streamData(file.data(), file.size());
    streams.movies[0]->streamEnded(true);
  });
  inside([&] { gc->collect(); });
  tick();
  inside([&] { EXPECT_EQ(events(), "open init complete"); });
}

// unload sends one "unload" before the content leaves; after it the SWF
// properties are unknown again while sharedEvents stays.
TEST_F(LoaderTest, UnloadTakesTheContentAway) {
  inside([&] {
    addLoader();
    call(loader(), "unload");
    listenToLoad();
    call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
  });
  tick();
  inside([&] {
    events();
    ScriptValue shared = get(info(), "sharedEvents");
    ScriptValue content = get(loader(), "content");
    call(content, "addEventListener", {s("removed"), listener([this](ScriptValue) { heard.push_back("removed"); })});
    call(loader(), "unloadAndStop");
    EXPECT_EQ(events(), "unload removed");
    EXPECT_TRUE(isNullValue(get(loader(), "content")));
    EXPECT_TRUE(isNullValue(get(content, "parent")));
    EXPECT_EQ(thrown([&] { get(info(), "swfVersion"); }).id, 2099);
    EXPECT_EQ(get(info(), "sharedEvents"), shared);
    call(loader(), "unload");
    EXPECT_EQ(events(), "");
  });
}

// A Loader that loads again and again (a slideshow, screens) keeps only
// the movies something still holds: a movie it let go of goes once no node
// shows any of its characters. Content script keeps stays whole (and shows
// again), the pixels of a picture script took outlive their movie.
TEST_F(LoaderTest, MoviesALoaderLetGoOfGoOnceNothingHoldsTheirContent) {
  std::vector<uint32_t> samples;
  for (int i = 0; i < 6 * 4; ++i) samples.insert(samples.end(), {0, 0, 255});
  const std::vector<std::vector<uint8_t>> files = {loadedSwf(), loadedSwf(swf::Compression::Zlib),
                                                   test::pnmToPng(test::makePnm(6, 4, 3, 255, samples), "")};
  ASSERT_FALSE(files[2].empty());
  DisplayList& list = w.stage->displayList();
  // Twice: what a collection under way had marked goes at the next one.
  auto collect = [&] { inside([&] { core->gc()->collect(); core->gc()->collect(); }); };
  inside([&] { addLoader(); });
  size_t most = 0;
  for (int i = 0; i < 30; ++i) {
    inside([&] { call(loader(), "loadBytes", {bytes(files[i % 3]), codeContext()}); });
    tick();
    inside([&] {
      ScriptValue content = get(loader(), "content");
      ASSERT_FALSE(isNullValue(content)) << "load " << i;
      // Script keeps a movie's content, and a picture's pixels.
      if (i == 9) set(root(), "kept", content);
      if (i == 11) set(root(), "pixels", get(content, "bitmapData"));
    });
    collect();
    tick();
    most = std::max(most, list.keptMovieCount());
  }
  // The one shown, the one script keeps, and the last one let go of at most.
  EXPECT_LE(most, 3u);
  EXPECT_EQ(list.keptMovieCount(), 2u);
  inside([&] {
    ScriptValue kept = get(root(), "kept");
    ASSERT_EQ(valueToInt32(get(kept, "numChildren")), 1);
    EXPECT_EQ(valueToInt32(get(call(kept, "getChildAt", {intToValue(0)}), "width")), 10);
    EXPECT_EQ(valueToInt32(get(kept, "totalFrames")), 2);
    EXPECT_EQ(valueToInt32(get(get(root(), "pixels"), "width")), 6);
    EXPECT_EQ(valueToNumber(call(get(root(), "pixels"), "getPixel", {intToValue(2), intToValue(1)})), 0x0000FF);
    call(root(), "addChild", {kept});
    set(kept, "x", intToValue(60));
    set(kept, "y", intToValue(40));
  });
  tick();
  EXPECT_EQ(w.at(65, 45) & 0xFFFFFF, 0xFF0000u) << std::hex << w.at(65, 45);
  // Once nothing holds it, it goes too; so does the last one when unloaded.
  inside([&] {
    call(root(), "removeChild", {get(root(), "kept")});
    set(root(), "kept", kNullObjectValue);
    call(loader(), "unload");
  });
  tick();
  collect();
  tick();
  EXPECT_EQ(list.keptMovieCount(), 0u);
  inside([&] {
    EXPECT_EQ(valueToNumber(call(get(root(), "pixels"), "getPixel", {intToValue(5), intToValue(3)})), 0x0000FF);
  });
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// The root content answers its own LoaderInfo, the same one every time.
TEST_F(LoaderTest, TheRootContentHasItsLoaderInfo) {
  inside([&] {
    ScriptValue i = get(root(), "loaderInfo");
    ASSERT_EQ(w.className(i), "LoaderInfo");
    EXPECT_EQ(get(root(), "loaderInfo"), i);
    EXPECT_EQ(get(get(root(), "stage"), "loaderInfo"), i);
    ScriptValue child = make(abc_apilib::kClass_Sprite);
    call(root(), "addChild", {child});
    EXPECT_EQ(get(child, "loaderInfo"), i);
    EXPECT_TRUE(isNullValue(get(make(abc_apilib::kClass_Sprite), "loaderInfo")));
    EXPECT_EQ(text(get(i, "url")), "app:/main.swf");
    EXPECT_EQ(valueToInt32(get(i, "swfVersion")), 30);
    EXPECT_EQ(valueToInt32(get(i, "width")), 120);
    EXPECT_EQ(valueToInt32(get(i, "height")), 90);
    EXPECT_TRUE(isNullValue(get(i, "loader")));
    EXPECT_EQ(get(i, "content"), root());
    EXPECT_EQ(valueToInt32(get(i, "bytesTotal")), int32_t(w.image.size()));
    // A new object on every read of parameters.
    ScriptValue p = get(i, "parameters");
    EXPECT_NE(get(i, "parameters"), p);
  });
}

// A root file shorter than its header: once the first frame ran, the root
// content's LoaderInfo hears "ioError" 2036 with the root's URL, once.
TEST_F(LoaderTest, ARootStreamThatEndsShortIsAnIoErrorOfTheRootsLoaderInfo) {
  std::string heardUrl;
  inside([&] {
    ScriptValue i = get(root(), "loaderInfo");
    call(i, "addEventListener", {s("ioError"), listener([this, &heardUrl](ScriptValue e) {
           heard.push_back("ioError:" + text(get(e, "errorID")));
           heardUrl = text(get(e, "text"));
         })});
  });
  w.stage->failRootLoad(2036);
  tick();
  tick();
  inside([&] { EXPECT_EQ(events(), "ioError:2036"); });
  EXPECT_EQ(heardUrl, "Error #2036 URL: app:/main.swf");
}

// An error thrown in loaded content reaches the uncaughtErrorEvents of the
// root content's LoaderInfo in capture, of the Loader, of the content's
// LoaderInfo at target, then back out.
TEST_F(LoaderTest, AnErrorInLoadedContentIsHeardAlongTheLoaderChain) {
  inside([&] {
    addLoader();
    call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
  });
  tick();
  std::vector<std::string> order;
  inside([&] {
    auto hear = [&](const char* who, ScriptValue dispatcher, bool capture) {
      call(get(dispatcher, "uncaughtErrorEvents"), "addEventListener",
           {s("uncaughtError"), listener([this, &order, who](ScriptValue e) {
              order.push_back(std::string(who) + ":" + text(get(e, "eventPhase")));
              EXPECT_EQ(valueToInt32(get(get(e, "error"), "errorID")), 1065);
              EXPECT_EQ(get(e, "target"), info());
            }),
            capture ? kTrueValue : kFalseValue});
    };
    for (bool capture : {true, false}) {
      hear("main", get(root(), "loaderInfo"), capture);
      hear("loader", loader(), capture);
    }
    hear("content", info(), false);
    ScriptValue content = get(loader(), "content");
    call(content, "addEventListener", {s("boom"), listener([this](ScriptValue) {
           ClassClosure::throwErrorWithId(top->builtinClass(builtinClassIndex(BuiltinClass::Error)), 1065);
         })});
    call(content, "dispatchEvent", {make(abc_apilib::kClass_Event, {s("boom")})});
  });
  std::string seen;
  for (const std::string& o : order) seen += (seen.empty() ? "" : " ") + o;
  EXPECT_EQ(seen, "main:1 loader:1 content:2 loader:3 main:3");
}

// Loaded content whose document class (of the loader tests' block) throws
// in its constructor once its object is made.
std::vector<uint8_t> failingSwf() {
  test::SwfBuilder swf(11, true);
  swf.file.frame = {0, 40 * 20, 0, 30 * 20};
  swf.tags.doAbc({qz_aot_loadertest_stub, qz_aot_loadertest_stub + kAotStubLength});
  swf.tags.symbolClass({{0, "loadertest.Failing"}});
  swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, swf::Compression::None);
}

// A movie of `width` x `height` pixels whose document class gives itself a
// default perspective projection (centred at 250, 250) in its constructor.
std::vector<uint8_t> projectedSwf(int width, int height) {
  test::SwfBuilder swf(11, true);
  swf.file.frame = {0, width * 20, 0, height * 20};
  swf.tags.doAbc({qz_aot_loadertest_stub, qz_aot_loadertest_stub + kAotStubLength});
  swf.tags.symbolClass({{0, "loadertest.Projected"}});
  swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, swf::Compression::None);
}

// The loader tests' block is known to the player while such a test runs.
class FailingContentTest : public LoaderTest {
 protected:
  explicit FailingContentTest(uint8_t rootVersion = 30) : LoaderTest(true, rootVersion) {}
  void SetUp() override { registerAotStubRecord(&qz_aot_loadertest_record); }
  void TearDown() override {
    unregisterAotStubRecord(&qz_aot_loadertest_record);
    LoaderTest::TearDown();
  }
};

class FailingRootTest : public FailingContentTest, public ::testing::WithParamInterface<bool> {};

// The error of a loaded root's constructor comes from the loaded content:
// the chain hears it in the order of an error thrown there later, and the
// console gets its line only when no listener prevented it.
TEST_P(FailingRootTest, AnErrorOfTheLoadedRootsConstructorIsHeardAlongTheLoaderChain) {
  const bool prevent = GetParam();
  std::vector<std::string> order;
  inside([&] {
    addLoader();
    auto hear = [&](const char* who, ScriptValue dispatcher, bool capture) {
      call(get(dispatcher, "uncaughtErrorEvents"), "addEventListener",
           {s("uncaughtError"), listener([this, &order, who, prevent](ScriptValue e) {
              order.push_back(std::string(who) + ":" + text(get(e, "eventPhase")));
              EXPECT_EQ(valueToInt32(get(get(e, "error"), "errorID")), 1065);
              EXPECT_EQ(get(e, "target"), info());
              if (prevent && std::string(who) == "content") call(e, "preventDefault", {});
            }),
            capture ? kTrueValue : kFalseValue});
    };
    for (bool capture : {true, false}) {
      hear("main", get(root(), "loaderInfo"), capture);
      hear("loader", loader(), capture);
    }
    hear("content", info(), false);
    call(loader(), "loadBytes", {bytes(failingSwf()), codeContext()});
  });
  std::vector<std::string>& console = w.world.player().traceLines;
  console.clear();
  tick();
  std::string seen;
  for (const std::string& o : order) seen += (seen.empty() ? "" : " ") + o;
  EXPECT_EQ(seen, "main:1 loader:1 content:2 loader:3 main:3");
  size_t lines = 0;
  for (const std::string& line : console) lines += line.find("1065") != std::string::npos;
  EXPECT_EQ(lines, prevent ? 0u : 1u);
  EXPECT_FALSE(w.world.player().isContentAborted());
}

INSTANTIATE_TEST_SUITE_P(Prevented, FailingRootTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "prevented" : "unprevented"; });

// A loaded root that brought a projection of its own is placed looking at
// the middle of its movie's frame, whatever centre it had been given.
TEST_F(FailingContentTest, PlacedContentWithItsOwnProjectionLooksAtTheMiddleOfItsFrame) {
  struct Size { int width, height; };
  for (const Size size : {Size{300, 200}, Size{41, 17}}) {
    inside([&] {
      addLoader();
      listenToLoad();
      call(loader(), "loadBytes", {bytes(projectedSwf(size.width, size.height)), codeContext()});
      heard.clear();
    });
    tick();
    inside([&] {
      ASSERT_EQ(events(), "init complete");
      ScriptValue content = get(loader(), "content");
      ASSERT_EQ(w.className(content), "Projected");
      ScriptValue centre = get(get(get(content, "transform"), "perspectiveProjection"), "projectionCenter");
      EXPECT_DOUBLE_EQ(valueToNumber(get(centre, "x")), size.width / 2.0) << size.width;
      EXPECT_DOUBLE_EQ(valueToNumber(get(centre, "y")), size.height / 2.0) << size.height;
    });
  }
}

// The root's object was made before its constructor threw: as the main
// root stays on its stage, the loaded root becomes the Loader's content,
// and the load ends with "init" and "complete" after the error was heard.
TEST_F(FailingContentTest, ALoadedRootWhoseConstructorThrowsIsPlacedAndItsLoadCompletes) {
  inside([&] {
    addLoader();
    listenToLoad();
    call(get(info(), "uncaughtErrorEvents"), "addEventListener",
         {s("uncaughtError"), listener([this](ScriptValue e) {
            heard.push_back("uncaughtError:" + text(get(get(e, "error"), "errorID")));
            call(e, "preventDefault", {});
          })});
    call(loader(), "loadBytes", {bytes(failingSwf()), codeContext()});
    heard.clear();
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "uncaughtError:1065 init complete");
    ScriptValue content = get(loader(), "content");
    ASSERT_EQ(w.className(content), "Failing");
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 1);
    EXPECT_EQ(get(content, "parent"), loader());
    EXPECT_EQ(get(content, "loaderInfo"), info());
    EXPECT_EQ(get(info(), "content"), content);
    EXPECT_EQ(valueToInt32(get(info(), "width")), 40);
    // On the stage through the Loader, as the stage's own root is.
    EXPECT_EQ(get(content, "stage"), get(root(), "stage"));
  });
  // Nothing more arrives in later frames, and the content stays.
  tick();
  inside([&] {
    EXPECT_EQ(events(), "");
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 1);
  });
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// Loaded content that brings code: the loader tests' block, a sprite of a
// red 10 x 10 square bound to loadertest.Projected (a symbol class), the
// sprite placed on the root.
std::vector<uint8_t> codeSwf() {
  test::SwfBuilder swf(11, true);
  swf.file.frame = {0, 40 * 20, 0, 30 * 20};
  swf.tags.doAbc({qz_aot_loadertest_stub, qz_aot_loadertest_stub + kAotStubLength});
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 200, 200, {255, 0, 0}), 1);
  swf::TagStream sprite;
  sprite.placeObject2({.depth = 1, .characterId = 1});
  sprite.showFrame();
  sprite.end();
  swf.tags.defineSprite(2, 1, sprite);
  swf.tags.symbolClass({{2, "loadertest.Projected"}});
  swf.tags.placeObject2({.depth = 1, .characterId = 2});
  swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, swf::Compression::None);
}

// Code loaded into a domain of its own (a child of the root's) goes with
// its movie once nothing reaches it, and keeps its movie while anything
// does: an object of its classes, a class, a listener on the stage, a
// domain of later content. The root is SWF 18 content: from SWF 19 on
// every SWF goes into the current domain.
class LoadedCodeTest : public FailingContentTest {
 protected:
  LoadedCodeTest() : FailingContentTest(18) { w.world.player().setSwfVersion(18); }
  // Two collections: what one under way had marked goes at the next. The
  // stack is not scanned: no value of the test is held there, and what
  // calls of earlier steps left in it would keep their objects at random.
  void collect() {
    inside([&] {
      core->gc()->collect(false);
      core->gc()->collect(false);
    });
  }
  // Frames and collections until the movies kept settle. Each frame also
  // lets go of the method closures made and not called since the last, as
  // a player does for its root's toplevel (this world's root record names
  // the test's toplevel nowhere).
  size_t settle() {
    auto* closures = dynamic_cast<MethodClosureClass*>(
        top->builtinClassIfPresent(static_cast<int32_t>(BuiltinClass::MethodClosure)));
    for (int i = 0; i < 3; ++i) {
      tick();
      if (closures) inside([&] { closures->ageKeepAliveList(); });
      collect();
    }
    tick();
    return w.stage->displayList().keptMovieCount();
  }
  ScriptValue childDomain(ScriptValue base) {
    return make(abc_apilib::kClass_ApplicationDomain, {base});
  }
  ScriptValue currentDomain() {
    return get(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_ApplicationDomain))), "currentDomain");
  }
  // A LoaderContext that brings code into `domain`.
  ScriptValue contextFor(ScriptValue domain) {
    ScriptValue context = make(abc_apilib::kClass_LoaderContext);
    set(context, "allowCodeImport", kTrueValue);
    set(context, "applicationDomain", domain);
    return context;
  }
  // The definition `name` in the domain of the load of `loaderInfo` (a
  // domain no content owns yet answers no script's getDefinition).
  ScriptValue definition(const char* name, ScriptValue loaderInfo = kUndefinedValue) {
    ScriptValue domain = get(isUndefinedValue(loaderInfo) ? info() : loaderInfo, "applicationDomain");
    auto* d = static_cast<loader::ApplicationDomainObject*>(valueObject(domain));
    return core->definitionByName(d->domainToplevel(), d->domainEnvironment(), name);
  }
  ScriptValue construct(ScriptValue cls, std::initializer_list<ScriptValue> args = {}) {
    EXPECT_TRUE(isObjectValue(cls) && valueObject(cls)->asClassClosure()) << text(cls);
    if (!isObjectValue(cls) || !valueObject(cls)->asClassClosure()) return kNullObjectValue;
    std::vector<ScriptValue> argv{cls};
    argv.insert(argv.end(), args.begin(), args.end());
    return valueObject(cls)->asClassClosure()->construct(int32_t(args.size()), argv.data());
  }
  // The Loader on the root loads codeSwf() into a child of the root's domain.
  void loadCode() {
    inside([&] {
      if (isUndefinedValue(get(root(), "loader")) || isNullValue(get(root(), "loader"))) addLoader();
      call(loader(), "loadBytes", {bytes(codeSwf()), contextFor(childDomain(currentDomain()))});
    });
    tick();
  }
};

// One Loader loading code again and again keeps only the movie it shows
// (and at most the one it let go of last); once unloaded, that goes too.
TEST_F(LoadedCodeTest, CodeMoviesALoaderLetGoOfGoOnceNothingReachesTheirCode) {
  size_t most = 0;
  for (int i = 0; i < 20; ++i) {
    loadCode();
    inside([&] {
      ScriptValue content = get(loader(), "content");
      ASSERT_FALSE(isNullValue(content)) << "load " << i;
      ASSERT_EQ(w.className(call(content, "getChildAt", {intToValue(0)})), "Projected") << "load " << i;
    });
    collect();
    tick();
    most = std::max(most, w.stage->displayList().keptMovieCount());
  }
  EXPECT_LE(most, 3u);
  inside([&] { call(loader(), "unload"); });
  EXPECT_EQ(settle(), 0u);
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// What content keeps of unloaded code keeps its movie and works on: an
// object of one of its classes counts on, its symbol class still makes
// its sprite; once content lets go of both, the movie goes.
TEST_F(LoadedCodeTest, AnObjectOrAClassOfUnloadedCodeKeepsItsMovieAndWorks) {
  loadCode();
  inside([&] {
    ScriptValue keeper = construct(definition("loadertest.Keeper"));
    EXPECT_EQ(valueToInt32(call(keeper, "next")), 1);
    set(root(), "keeper", keeper);
    set(root(), "symbol", definition("loadertest.Projected"));
    call(loader(), "unload");
  });
  EXPECT_EQ(settle(), 1u);
  inside([&] {
    EXPECT_EQ(valueToInt32(call(get(root(), "keeper"), "next")), 2);
    ScriptValue sprite = construct(get(root(), "symbol"));
    ASSERT_EQ(valueToInt32(get(sprite, "numChildren")), 1);
    EXPECT_EQ(valueToInt32(get(sprite, "width")), 10);
    call(get(root(), "stage"), "addChild", {sprite});
    set(sprite, "x", intToValue(60));
    set(sprite, "y", intToValue(40));
    set(root(), "sprite", sprite);
    set(root(), "symbol", kNullObjectValue);
  });
  EXPECT_EQ(settle(), 1u);
  EXPECT_EQ(w.at(65, 45) & 0xFFFFFF, 0xFF0000u) << std::hex << w.at(65, 45);
  // The object alone keeps it; then nothing does.
  inside([&] {
    call(get(root(), "stage"), "removeChild", {get(root(), "sprite")});
    set(root(), "sprite", kNullObjectValue);
  });
  EXPECT_EQ(settle(), 1u);
  EXPECT_EQ(w.at(65, 45) & 0xFFFFFF, 0xFFFFFFu) << std::hex << w.at(65, 45);
  inside([&] { EXPECT_EQ(valueToInt32(call(get(root(), "keeper"), "next")), 3); });
  inside([&] { set(root(), "keeper", kNullObjectValue); });
  EXPECT_EQ(settle(), 0u);
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// A listener of unloaded code on the stage keeps its movie and is heard;
// one added with a weak reference does not, and is not.
TEST_F(LoadedCodeTest, AListenerOfUnloadedCodeOnTheStageKeepsItsMovieUnlessWeak) {
  for (bool weak : {true, false}) {
    SCOPED_TRACE(weak ? "weak" : "strong");
    loadCode();
    inside([&] {
      ScriptValue log = make0(BuiltinClass::Array);
      set(root(), "log", log);
      call(definition("loadertest.Keeper"), "listen", {get(root(), "stage"), log, weak ? kTrueValue : kFalseValue});
      call(loader(), "unload");
    });
    EXPECT_EQ(settle(), weak ? 0u : 1u);
    inside([&] {
      call(get(root(), "stage"), "dispatchEvent", {make(abc_apilib::kClass_Event, {s("ping")})});
      EXPECT_EQ(valueToInt32(get(get(root(), "log"), "length")), weak ? 0 : 1);
    });
  }
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// Content loaded into a child of unloaded code's domain links against that
// code: the unloaded movie stays while the later one lives.
TEST_F(LoadedCodeTest, ADomainLaterContentLinksAgainstKeepsItsMovie) {
  loadCode();
  inside([&] {
    ScriptValue second = make(abc_apilib::kClass_Loader);
    set(root(), "second", second);
    call(second, "loadBytes", {bytes(codeSwf()), contextFor(childDomain(get(info(), "applicationDomain")))});
    call(loader(), "unload");
  });
  EXPECT_EQ(settle(), 2u);
  inside([&] {
    ScriptValue keeper = construct(definition("loadertest.Keeper", get(get(root(), "second"), "contentLoaderInfo")));
    EXPECT_EQ(valueToInt32(call(keeper, "next")), 1);
    call(get(root(), "second"), "unload");
    set(root(), "second", kNullObjectValue);
  });
  EXPECT_EQ(settle(), 0u);
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// From SWF 19 on loaded code goes into the loading content's domain: the
// first movie that brought a block defines its classes there and stays
// with that domain; later loads of the block, whose scripts the domain
// already defines, go once nothing reaches them.
TEST_F(FailingContentTest, CodeLoadedIntoTheCurrentDomainStaysWithItsFirstMovie) {
  auto collect = [&] { inside([&] { core->gc()->collect(false); core->gc()->collect(false); }); };
  auto* closures = dynamic_cast<MethodClosureClass*>(
      top->builtinClassIfPresent(static_cast<int32_t>(BuiltinClass::MethodClosure)));
  inside([&] { addLoader(); });
  for (int i = 0; i < 10; ++i) {
    inside([&] { call(loader(), "loadBytes", {bytes(codeSwf()), codeContext()}); });
    tick();
    inside([&] {
      ASSERT_EQ(w.className(call(get(loader(), "content"), "getChildAt", {intToValue(0)})), "Projected") << i;
    });
    collect();
    tick();
  }
  inside([&] { call(loader(), "unload"); });
  for (int i = 0; i < 3; ++i) {
    tick();
    if (closures) inside([&] { closures->ageKeepAliveList(); });
    collect();
  }
  tick();
  EXPECT_EQ(w.stage->displayList().keptMovieCount(), 1u);
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// A loaded SWF whose compiled block this program does not link (a stale
// worker file, say) fails alone: its VerifyError is reported, its load
// still ends, and the loading content plays on and runs code as before.
TEST_F(LoaderTest, ALoadedBlockThisProgramLacksFailsThatContentAlone) {
  ASSERT_EQ(findAotStubRecord(qz_aot_loadertest_stub + kAotStubDigestOffset), nullptr);
  std::vector<std::string>& console = w.world.player().traceLines;
  console.clear();
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "loadBytes", {bytes(failingSwf()), codeContext()});
    heard.clear();
  });
  tick();
  inside([&] { EXPECT_EQ(events(), "init complete"); });
  size_t reported = 0;
  for (const std::string& line : console) reported += line.find("VerifyError") != std::string::npos;
  EXPECT_EQ(reported, 1u);
  EXPECT_FALSE(w.world.player().isContentAborted());
  // The loading content still loads and builds content of its own.
  inside([&] {
    call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
    heard.clear();
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "init complete");
    EXPECT_EQ(valueToInt32(get(info(), "width")), 40);
  });
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// A load into a security domain: only remote content may ask (2142), and not for another origin's (2113).
TEST_F(LoaderTest, ASecurityDomainOfAnotherOriginIsRefused) {
  auto as = [&](const char* url, const std::function<void()>& body) {
    test::inPlayer(w.world.player(), [&] {
      CurrentSecurityContextScope scope(&w.world.player(),
                                        w.world.player().securityRegistry().contextForUrl(url, 30, true));
      body();
    });
  };
  // Another origin's SecurityDomain, kept on the root.
  as("http://b.example/main.swf", [&] {
    set(root(), "other",
        get(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_SecurityDomain))), "currentDomain"));
  });
  struct Row {
    const char* caller;
    const char* target;
    int id;
  } rows[] = {
      {"http://a.example/main.swf", "http://a.example/lib.swf", 2113},
      {"file:///tmp/main.swf", "file:///tmp/lib.swf", 2142},
  };
  inside([&] { addLoader(); });
  for (const Row& row : rows) {
    as(row.caller, [&] {
      ScriptValue context = make(abc_apilib::kClass_LoaderContext);
      set(context, "securityDomain", get(root(), "other"));
      test::Thrown t = thrown([&] {
        call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s(row.target)}), context});
      });
      EXPECT_EQ(t.className, "SecurityError") << row.caller;
      EXPECT_EQ(t.id, row.id) << row.caller;
    });
  }
}

// Content loaded by loaded content: the error travels both Loaders and all
// three LoaderInfos, each LoaderInfo before its Loader; a Loader of content
// that may not script the failing content is left out and ends the chain.
TEST_F(LoaderTest, TheChainRunsThroughNestedLoadersAndStopsAtAForeignOne) {
  inside([&] {
    addLoader();
    call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
  });
  tick();
  inside([&] {
    ScriptValue inner = make(abc_apilib::kClass_Loader);
    call(get(loader(), "content"), "addChild", {inner});
    set(root(), "inner", inner);
    call(inner, "loadBytes", {bytes(loadedSwf()), codeContext()});
  });
  tick();
  std::vector<std::string> order;
  auto run = [&] {
    order.clear();
    inside([&] {
      ScriptValue inner = get(root(), "inner");
      ScriptValue content = get(inner, "content");
      ASSERT_EQ(w.className(content), "MovieClip");
      call(content, "dispatchEvent", {make(abc_apilib::kClass_Event, {s("boom")})});
    });
    std::string seen;
    for (const std::string& o : order) seen += (seen.empty() ? "" : " ") + o;
    return seen;
  };
  inside([&] {
    ScriptValue inner = get(root(), "inner");
    auto hear = [&](const char* who, ScriptValue dispatcher, bool capture) {
      call(get(dispatcher, "uncaughtErrorEvents"), "addEventListener",
           {s("uncaughtError"), listener([this, &order, who](ScriptValue e) {
              order.push_back(std::string(who) + ":" + text(get(e, "eventPhase")));
            }),
            capture ? kTrueValue : kFalseValue});
    };
    for (bool capture : {true, false}) {
      hear("main", get(root(), "loaderInfo"), capture);
      hear("info1", info(), capture);
      hear("L1", loader(), capture);
      hear("L2", inner, capture);
    }
    hear("info2", get(inner, "contentLoaderInfo"), false);
    call(get(inner, "content"), "addEventListener", {s("boom"), listener([this](ScriptValue) {
           ClassClosure::throwErrorWithId(top->builtinClass(builtinClassIndex(BuiltinClass::Error)), 1065);
         })});
  });
  EXPECT_EQ(run(), "main:1 info1:1 L1:1 L2:1 info2:2 L2:3 info1:3 L1:3 main:3");
  // The outer Loader now belongs to content of another domain.
  inside([&] {
    SecurityContext* foreign =
        w.world.player().securityRegistry().contextForUrl("http://other.example.test/host.swf", 30, true);
    DisplayObject::ofValue(loader())->setSecurityContext(foreign);
  });
  EXPECT_EQ(run(), "info1:1 L2:1 info2:2 L2:3 info1:3");
}

// A requested content parent gets the content instead of the Loader.
TEST_F(LoaderTest, TheContentGoesToTheRequestedParent) {
  inside([&] {
    addLoader();
    ScriptValue holder = make(abc_apilib::kClass_Sprite);
    call(root(), "addChild", {holder});
    set(root(), "holder", holder);
    ScriptValue context = codeContext();
    set(context, "requestedContentParent", holder);
    call(loader(), "loadBytes", {bytes(loadedSwf()), context});
  });
  tick();
  inside([&] {
    ScriptValue content = get(loader(), "content");
    ASSERT_EQ(w.className(content), "MovieClip");
    EXPECT_EQ(get(content, "parent"), get(root(), "holder"));
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 0);
  });
}

// A movie with the given FileAttributes flags (no ActionScript 3 bit: the
// older script layer's content).
std::vector<uint8_t> attributedSwf(uint32_t attributes) {
  test::SwfBuilder swf(11, false);
  swf.tags.fileAttributes(attributes);
  swf.file.frame = {0, 40 * 20, 0, 30 * 20};
  swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, swf::Compression::None);
}

// What may not load here, each refused with its own event and the Loader
// left usable: a movie that may not be loaded twice loaded a second time
// (3764); the older script layer's content while its loading is off
// (2111, also thrown by loadBytes); local content of the other local
// sandbox, or application content loaded by other content (2140).
TEST_F(LoaderTest, ContentThatMayNotLoadHereIsRefusedWithItsError) {
  TestStreams streams;
  const uint32_t as3 = swf::kAttrActionScript3, noReload = 0x01000000, useNetwork = 0x01;
  struct Row {
    const char* name;
    const char* requester;  // the loading content's URL
    const char* url;
    uint32_t attributes;
    bool legacyOff;      // Security.disableAVM1Loading
    const char* first;   // the events of the first load
    const char* second;  // of loading the same URL again
  } rows[] = {
      {"reload", "app:/main.swf", "content/once.swf", as3 | noReload, false, "open init complete",
       "open ioError:3764"},
      {"reloadAllowed", "app:/main.swf", "content/twice.swf", as3, false, "open init complete", "open init complete"},
      {"legacyOff", "app:/main.swf", "content/old.swf", 0, true, "open securityError:2111", nullptr},
      {"localWithNetwork", "file:///tmp/qz/main.swf", "file:///tmp/qz/net.swf", as3 | useNetwork, false,
       "open securityError:2140", nullptr},
      {"localWithFile", "file:///tmp/qz/main.swf", "file:///tmp/qz/file.swf", as3, false, "open init complete",
       nullptr},
      // Application content is loaded only by application and runtime content.
      {"applicationByLocal", "file:///tmp/qz/main.swf", "app:/content/app.swf", as3, false,
       "open securityError:2140", nullptr},
  };
  inside([&] {
    addLoader();
    listenToLoad();
  });
  for (const Row& row : rows) {
    w.world.player().setDisableLegacyLoading(row.legacyOff);
    const std::vector<uint8_t> file = attributedSwf(row.attributes);
    auto as = [&](const std::function<void()>& body) {
      test::inPlayer(w.world.player(), [&] {
        CurrentSecurityContextScope scope(&w.world.player(),
                                          w.world.player().securityRegistry().contextForUrl(row.requester, 30, true));
        body();
      });
    };
    for (const char* expected : {row.first, row.second}) {
      if (!expected) continue;
      as([&] {
        call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s(row.url)}), codeContext()});
        loader::LoadedMovie* m = streams.movies.back();
        m->streamOpened();
        m->streamData(file.data(), file.size());
        m->streamEnded(true);
      });
      tick();
      tick();
      std::string heardAll;
      inside([&] {
        for (const std::string& e : heard)
          if (e.rfind("progress", 0) != 0 && e != "unload") heardAll += (heardAll.empty() ? "" : " ") + e;
        heard.clear();
      });
      EXPECT_EQ(heardAll, expected) << row.name;
    }
  }
  // Bytes of the older script layer while its loading is off: thrown, and told.
  w.world.player().setDisableLegacyLoading(true);
  inside([&] {
    test::Thrown t = thrown([&] { call(loader(), "loadBytes", {bytes(attributedSwf(0)), codeContext()}); });
    EXPECT_EQ(t.className, "SecurityError");
    EXPECT_EQ(t.id, 2111);
    EXPECT_NE(events().find("securityError:2111"), std::string::npos);
  });
  w.world.player().setDisableLegacyLoading(false);
}

// Content of the older script layer is never moved to a requested parent:
// it stays under its Loader, and the LoaderInfo hears why.
TEST_F(LoaderTest, ContentOfTheOlderScriptLayerStaysUnderItsLoader) {
  inside([&] {
    addLoader();
    ScriptValue holder = make(abc_apilib::kClass_Sprite);
    call(root(), "addChild", {holder});
    set(root(), "holder", holder);
    ScriptValue context = codeContext();
    set(context, "requestedContentParent", holder);
    call(info(), "addEventListener", {s("asyncError"), listener([this](ScriptValue e) {
           // The event's text is 2195's (the Loader called addChild), its error the ArgumentError 2180.
           heard.push_back("asyncError:" + text(get(e, "text")) + ":" + text(get(get(e, "error"), "errorID")));
         })});
    call(loader(), "loadBytes", {bytes(attributedSwf(0)), context});
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "asyncError:Error #2195:2180");
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 1);
    EXPECT_EQ(valueToInt32(get(get(root(), "holder"), "numChildren")), 0);
  });
}

// Sandbox bridges between the root content and content of another origin:
// the side that set a bridge reads the object itself, the other side a new
// proxy on every read, through which values cross as copies, methods run
// on the far side, writes do nothing, and a thrown Error arrives as a new
// Error carrying what the copy carried; bridges take objects only, from
// code that may script their side.
TEST_F(LoaderTest, SandboxBridgesCrossAsCopies) {
  TestStreams streams;
  std::vector<uint8_t> file = loadedSwf();
  inside([&] {
    addLoader();
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s("http://other.example.test/part.swf")}),
                            codeContext()});
    streams.movies[0]->streamOpened();
    streams.movies[0]->streamData(file.data(), file.size());
    streams.movies[0]->streamEnded(true);
  });
  tick();
  auto asOther = [&](const std::function<void()>& body) {
    test::inPlayer(w.world.player(), [&] {
      CurrentSecurityContextScope scope(
          &w.world.player(),
          w.world.player().securityRegistry().contextForUrl("http://other.example.test/part.swf", 11, true));
      body();
    });
  };
  inside([&] {
    ScriptValue bridge = object();
    set(bridge, "n", intToValue(5));
    ScriptValue list = make0(BuiltinClass::Array);
    call(list, "push", {intToValue(1), intToValue(2)});
    set(bridge, "list", list);
    set(bridge, "add", method([this](const std::vector<ScriptValue>& a) {
          return doubleToValue(core, valueToNumber(a.at(0)) + valueToNumber(get(a.at(1), "x")));
        }));
    set(bridge, "boom", method([this](const std::vector<ScriptValue>&) -> ScriptValue {
          ScriptValue error = make0(BuiltinClass::Error);
          set(error, "code", s("far"));
          core->throwValue(error);
        }));
    set(bridge, "max", get(objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::Math))), "max"));
    set(root(), "bridge", bridge);
    set(info(), "parentSandboxBridge", bridge);
    EXPECT_EQ(get(info(), "parentSandboxBridge"), bridge) << "its setter reads the object itself";
  });
  asOther([&] {
    ScriptValue bridge = get(root(), "bridge");
    ScriptValue p = get(info(), "parentSandboxBridge");
    ASSERT_TRUE(isObjectValue(p) && !isNullValue(p));
    EXPECT_NE(p, bridge);
    EXPECT_NE(get(info(), "parentSandboxBridge"), p) << "a new proxy on every read";
    // Traced while it lives: its own field is no part of its property table.
    core->gc()->collect();
    EXPECT_EQ(valueToInt32(get(p, "n")), 5);
    ScriptValue list = get(p, "list");
    EXPECT_NE(list, get(bridge, "list")) << "a copy";
    EXPECT_EQ(text(list), "1,2");
    // The argument object crosses as a copy; the method runs on the far side.
    ScriptValue arg = object();
    set(arg, "x", intToValue(40));
    EXPECT_EQ(valueToInt32(call(p, "add", {intToValue(2), arg})), 42);
    // A function read as a value stays callable (the Security class's proxy function).
    ScriptValue max = get(p, "max");
    ASSERT_TRUE(isObjectValue(max) && !isNullValue(max));
    EXPECT_NE(max, get(bridge, "max"));
    ScriptValue argv[3] = {kNullObjectValue, intToValue(1), intToValue(5)};
    EXPECT_EQ(valueToInt32(valueObject(max)->call(2, argv)), 5);
    // A function of the test's own through the same proxy: its argument
    // object arrives as a copy and its body runs on the far side.
    ScriptValue add = get(p, "add");
    ASSERT_TRUE(isObjectValue(add) && !isNullValue(add));
    EXPECT_NE(add, get(bridge, "add"));
    ScriptValue far = object();
    set(far, "x", intToValue(40));
    ScriptValue addArgv[3] = {kNullObjectValue, intToValue(1), far};
    EXPECT_EQ(valueToInt32(valueObject(add)->call(2, addArgv)), 41);
    // Writes through the proxy change nothing.
    set(p, "n", intToValue(9));
    EXPECT_EQ(valueToInt32(get(bridge, "n")), 5);
    test::Thrown t = thrown([&] { call(p, "boom"); });
    EXPECT_EQ(t.className, "Error");
    ScriptValue caught = kUndefinedValue;
    guardScript(core, kTryFrameNative, [&] { call(p, "boom"); }, [&](ThrownValue* r) { caught = r->value(); });
    EXPECT_EQ(text(get(caught, "code")), "far");
    // The child publishes its own; a number is no bridge.
    EXPECT_EQ(thrown([&] { set(info(), "childSandboxBridge", intToValue(5)); }).id, 2004);
    set(info(), "childSandboxBridge", bridge);
    EXPECT_EQ(get(info(), "childSandboxBridge"), bridge);
    set(info(), "childSandboxBridge", kNullObjectValue);
    EXPECT_TRUE(isNullValue(get(info(), "childSandboxBridge")));
    // The loader's side is not the child's to set.
    EXPECT_EQ(thrown([&] { set(info(), "parentSandboxBridge", object()); }).id, 3206);
  });
}

// A movie of exactly `size` bytes: a binary-data tag takes the room.
std::vector<uint8_t> swfOfSize(size_t size) {
  auto build = [](size_t payload) {
    test::SwfBuilder swf(11, true);
    swf.file.frame = {0, 40 * 20, 0, 30 * 20};
    std::vector<uint8_t> data(payload, 0x5A);
    data.insert(data.begin(), {1, 0, 0, 0, 0, 0});  // character 1, reserved
    swf.tags.tag(87, data, true);
    swf.tags.showFrame();
    swf.tags.end();
    swf.file.frameCount = swf.tags.frames();
    return swf.file.write(swf.tags, swf::Compression::None);
  };
  const size_t overhead = build(1000).size() - 1000;
  return build(size - overhead);
}

// A file promise's stream is read in pieces of 200000 bytes, the rest in
// one last read, each piece fed to the movie as a stream's; its end makes
// the content ("init", "complete"). A promise load takes bytes' rules for
// its context, and a null promise is refused.
TEST_F(LoaderTest, AFilePromiseIsReadInPiecesOf200000Bytes) {
  struct Row {
    size_t size;
    const char* progress;
  } rows[] = {
      {450000, "open progress:200000/200000 progress:400000/400000 progress:450000/450000"},
      {200000, "open progress:200000/200000"},
  };
  inside([&] {
    addLoader();
    listenToLoad();
  });
  for (const Row& row : rows) {
    const std::vector<uint8_t> file = swfOfSize(row.size);
    ASSERT_EQ(file.size(), row.size);
    inside([&] {
      // The Loader's own methods, through its compiled entries.
      abc_apilib::as::Loader self(valueObject(loader()));
      ScriptValue domains = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_ApplicationDomain)));
      auto* domain = static_cast<loader::ApplicationDomainObject*>(valueObject(get(domains, "currentDomain")));
      self._loadFilePromiseStart(false, domain, kNullObjectValue, nullptr, kNullObjectValue, 0, true);
      // What loadFilePromise leaves once the promise opened its stream.
      ScriptValue stream = bytes(file);
      ByteArrayObject::ofValue(stream)->core().setPosition(0);  // nothing read yet
      self._stream(valueObject(stream));
      self._ba(ByteArrayObject::ofValue(make0(BuiltinClass::ByteArray)));
      self._isPromiseLoading(true);
      self.promiseReadBytes();
      EXPECT_EQ(events(), row.progress);
      self._promiseLoadCompleted();
    });
    tick();
    inside([&] {
      EXPECT_EQ(events(), "init complete");
      EXPECT_EQ(w.className(get(loader(), "content")), "MovieClip");
      // Bytes' rules: no policy check, and a promise is needed.
      abc_apilib::as::Loader self(valueObject(loader()));
      ScriptValue domains = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_ApplicationDomain)));
      auto* domain = static_cast<loader::ApplicationDomainObject*>(valueObject(get(domains, "currentDomain")));
      test::Thrown t = thrown([&] {
        self._loadFilePromiseStart(true, domain, kNullObjectValue, nullptr, kNullObjectValue, 0, true);
      });
      EXPECT_EQ(t.id, 2115);
      t = thrown([&] { call(loader(), "loadFilePromise", {kNullObjectValue}); });
      EXPECT_EQ(t.className, "ArgumentError");
      EXPECT_EQ(t.id, 2007);
      events();
    });
  }
}

// A picked picture's promise is a file promise too: one whose stream does
// not open ends the load with "ioError" 2032, and the Loader's listeners
// leave the promise again.
TEST_F(LoaderTest, APromiseWhoseStreamDoesNotOpenEndsWithAnIoError) {
  inside([&] {
    addLoader();
    listenToLoad();
    ScriptValue promise = objectToValue(media::makeMediaPromise(top, events::MediaPromiseFields{}));
    call(loader(), "loadFilePromise", {promise, codeContext()});
    EXPECT_EQ(events(), "open ioError:2032");
    for (const char* type : {"complete", "progress", "socketData", "close", "ioError"})
      EXPECT_EQ(call(promise, "hasEventListener", {s(type)}), kFalseValue) << type;
  });
}

// A promise whose stream is a FileStream on a real file: the Loader reads
// the file in its pieces and the content's bytes are the file's bytes as
// python reads them; a stream closed early hands on nothing more.
TEST_F(LoaderTest, AFileStreamPromiseLoadsTheFilesBytes) {
  const std::string root = testing::TempDir() + "filepromise_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "'").c_str()), 0);
  const std::string path = root + "/movie.swf";
  const std::vector<uint8_t> movie = swfOfSize(450000);
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(movie.data(), 1, movie.size(), f), movie.size());
    std::fclose(f);
  }
  // python's read of the file, as hex.
  std::string expected;
  {
    FILE* p = popen(("/usr/bin/python3 -c \"import sys; print(open(sys.argv[1], 'rb').read().hex())\" '" + path + "'")
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) expected.append(buffer, n);
    pclose(p);
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  }
  ASSERT_EQ(expected.size(), 2 * movie.size());
  inside([&] {
    addLoader();
    listenToLoad();
    abc_apilib::as::Loader self(valueObject(loader()));
    ScriptValue domains = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_ApplicationDomain)));
    auto* domain = static_cast<loader::ApplicationDomainObject*>(valueObject(get(domains, "currentDomain")));
    self._loadFilePromiseStart(false, domain, kNullObjectValue, nullptr, kNullObjectValue, 0, true);
    ScriptValue stream = make(abc_apilib::kClass_FileStream);
    call(stream, "open", {make(abc_apilib::kClass_File, {s(path.c_str())}), s("read")});
    // What loadFilePromise leaves once the promise opened its stream.
    self._stream(valueObject(stream));
    self._ba(ByteArrayObject::ofValue(make0(BuiltinClass::ByteArray)));
    self._isPromiseLoading(true);
    self.promiseReadBytes();
    EXPECT_EQ(events(), "open progress:200000/200000 progress:400000/400000 progress:450000/450000");
    EXPECT_EQ(valueToNumber(get(stream, "bytesAvailable")), 0);
    self._promiseLoadCompleted();
    call(stream, "close");
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "init complete");
    EXPECT_EQ(w.className(get(loader(), "content")), "MovieClip");
    ByteArrayObject* loaded = ByteArrayObject::ofValue(get(info(), "bytes"));
    ASSERT_NE(loaded, nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * loaded->core().length());
    for (uint32_t i = 0; i < loaded->core().length(); ++i) {
      const uint8_t b = loaded->core().bytes()[i];
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    EXPECT_TRUE(hex == expected) << "the content's bytes differ from the file's (" << hex.size() / 2 << " bytes)";
  });
  std::system(("rm -rf '" + root + "'").c_str());
}

// A picked file's MediaPromise through loadFilePromise itself: the promise
// opens a FileStream asynchronously on its URI and passes the stream's
// "progress" and "complete" on; the Loader reads what each brings. Closed
// early, the stream's "close" ends the load with the bytes received so far.
// Both compared with python's read of the file.
class FilePromiseLoadTest : public LoaderTest {
 protected:
  void SetUp() override {
    root_ = testing::TempDir() + "mediafilepromise_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf '" + root_ + "' && mkdir -p '" + root_ + "'").c_str()), 0);
    path_ = root_ + "/picked movie.swf";
    const std::vector<uint8_t> movie = swfOfSize(450000);
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(movie.data(), 1, movie.size(), f), movie.size());
    std::fclose(f);
  }
  void TearDown() override {
    LoaderTest::TearDown();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // python's read of the file's first `count` bytes, as hex.
  std::string pythonHex(size_t count) {
    std::string hex;
    FILE* p = popen(("/usr/bin/python3 -c \"import sys; print(open(sys.argv[1], 'rb').read()[:" + std::to_string(count) +
                     "].hex())\" '" + path_ + "'").c_str(), "r");
    if (!p) return hex;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) hex.append(buffer, n);
    pclose(p);
    while (!hex.empty() && hex.back() == '\n') hex.pop_back();
    return hex;
  }
  static std::string hexOf(ByteArrayObject* bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t i = 0; bytes && i < bytes->core().length(); ++i) {
      hex += kHex[bytes->core().bytes()[i] >> 4];
      hex += kHex[bytes->core().bytes()[i] & 15];
    }
    return hex;
  }
  // A promise of the file as the host makes one for a picked video, its own events noted.
  ScriptValue promise() {
    const std::string uri = "file://" + root_ + "/picked%20movie.swf";
    ScriptValue p = objectToValue(media::makeMediaPromise(
        top, events::MediaPromiseFields{str("picked movie.swf"), str("video"), str(uri.c_str()), nullptr}));
    for (const char* type : {"progress", "complete", "close", "ioError"})
      call(p, "addEventListener", {s(type), listener([this, type](ScriptValue) { promiseHeard.push_back(type); })});
    return p;
  }
  // Delivers the stream's messages until `done` holds (20 s at most).
  bool settle(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (w.world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      w.world.player().serviceAsyncMessages(1000);
    }
    return done();
  }
  bool promiseHeardLast(const char* type) { return !promiseHeard.empty() && promiseHeard.back() == type; }
  std::string root_, path_;
  std::vector<std::string> promiseHeard;
};

TEST_F(FilePromiseLoadTest, TheStreamsProgressAndCompleteLoadTheWholeFile) {
  inside([&] {
    addLoader();
    listenToLoad();
    ScriptValue p = promise();
    call(loader(), "loadFilePromise", {p, codeContext()});
    ASSERT_TRUE(settle([&] { return promiseHeardLast("complete"); }));
    EXPECT_EQ(promiseHeard.front(), "progress");
    const std::string heardNow = events();
    EXPECT_EQ(heardNow.substr(0, 5), "open ") << heardNow;
    EXPECT_NE(heardNow.find("progress:450000/"), std::string::npos) << heardNow;
    EXPECT_EQ(call(p, "hasEventListener", {s("socketData")}), kFalseValue) << "the Loader left the promise";
  });
  tick();
  inside([&] {
    EXPECT_EQ(events(), "init complete");
    EXPECT_EQ(w.className(get(loader(), "content")), "MovieClip");
    const std::string hex = hexOf(ByteArrayObject::ofValue(get(info(), "bytes")));
    EXPECT_TRUE(hex == pythonHex(450000)) << "the content's bytes differ from the file's (" << hex.size() / 2 << ")";
  });
}

TEST_F(FilePromiseLoadTest, ACloseBeforeCompleteEndsTheLoadWithTheBytesReceived) {
  size_t received = 0;
  inside([&] {
    addLoader();
    listenToLoad();
    ScriptValue p = promise();
    call(loader(), "loadFilePromise", {p, codeContext()});
    // Closed as soon as the Loader (listening first) has read what the first "progress" brought.
    bool closed = false;
    call(p, "addEventListener", {s("progress"), listener([&](ScriptValue) {
           if (closed) return;
           closed = true;
           call(p, "close");
         })});
    ASSERT_TRUE(settle([&] { return promiseHeardLast("close"); }));
    EXPECT_TRUE(closed);
    for (const std::string& type : promiseHeard) EXPECT_NE(type, "complete");
    std::string last;
    for (std::string e = events(); !e.empty();) {
      const size_t space = e.find(' ');
      if (e.compare(0, 9, "progress:") == 0) last = e.substr(9, e.find('/') - 9);
      e = space == std::string::npos ? "" : e.substr(space + 1);
    }
    received = size_t(std::stoul(last.empty() ? "0" : last));
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 450000u) << "closed before the end";
  });
  tick();
  inside([&] {
    EXPECT_EQ(valueToNumber(get(info(), "bytesTotal")), double(received)) << "the load ended with what it had";
    const std::string hex = hexOf(ByteArrayObject::ofValue(get(info(), "bytes")));
    EXPECT_TRUE(hex == pythonHex(received)) << hex.size() / 2 << " bytes, not python's first " << received;
  });
}

// Loader.load over HTTP from the python server: the request a Loader sends
// is the script's (method, data, headers), as the server parsed it; a
// request that needs the target's permission is checked before anything is
// sent, and a refusal says why.
class LoaderHttpTest : public LoaderTest {
 protected:
  LoaderHttpTest() { net::installLoaderUrlStreams("/nonexistent", ""); }
  ~LoaderHttpTest() override { loader::LoaderUrlStreams::install(nullptr); }
  // Runs `body` as code of a SWF from `host` (the server is "127.0.0.1").
  void asRemote(const char* host, const std::function<void()>& body) {
    test::inPlayer(w.world.player(), [&] {
      SecurityContext* remote = w.world.player().securityRegistry().contextForUrl(
          std::string("http://") + host + ":" + std::to_string(server.port()) + "/main.swf", 30, true);
      CurrentSecurityContextScope scope(&w.world.player(), remote);
      body();
    });
  }
  // Frames until the load ended (a wall-time guard only).
  std::string untilEnded(const std::function<void(const std::function<void()>&)>& as) {
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (all.find("complete") == std::string::npos && all.find("Error") == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return all + " (no end)";
      tick();
      as([&] {
        std::string e = events();
        if (!e.empty()) all += (all.empty() ? "" : " ") + e;
      });
      std::this_thread::yield();
    }
    return all;
  }
  ScriptValue request(const std::string& url, const char* method, ScriptValue data, const char* contentType,
                      const char* header) {
    ScriptValue r = make(abc_apilib::kClass_URLRequest, {s(url.c_str())});
    if (method) set(r, "method", s(method));
    if (!isNullValue(data)) set(r, "data", data);
    if (contentType) set(r, "contentType", s(contentType));
    if (header)
      call(get(r, "requestHeaders"), "push", {make(abc_apilib::kClass_URLRequestHeader, {s(header), s("7")})});
    return r;
  }
  // The server lets content of localhost read it; the root's Loader is
  // made and its events heard.
  void allowLocalhostAndAddLoader() {
    server.exchange("POST", "/setpolicy?type=text/x-cross-domain-policy",
                    "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"localhost\"/>"
                    "</cross-domain-policy>");
    inside([&] {
      addLoader();
      listenToLoad();
    });
  }
  // Content of localhost loads `path` with the Loader, into its own
  // security domain when asked, until the load ends; the content's context
  // (null when none) and the requester's.
  std::pair<SecurityContext*, SecurityContext*> loadAsLocalhost(const std::string& path, bool intoRequestersDomain) {
    SecurityContext* requester = nullptr;
    asRemote("localhost", [&] {
      requester = w.world.player().securityRegistry().contextForUrl(
          "http://localhost:" + std::to_string(server.port()) + "/main.swf", 30, true);
      ScriptValue context = make(abc_apilib::kClass_LoaderContext);
      if (intoRequestersDomain)
        set(context, "securityDomain",
            get(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_SecurityDomain))),
                "currentDomain"));
      call(loader(), "load", {request(server.url(path), "GET", kNullObjectValue, nullptr, nullptr), context});
    });
    const std::string heardAll = untilEnded([&](const std::function<void()>& b) { asRemote("localhost", b); });
    EXPECT_NE(heardAll.find("init"), std::string::npos) << heardAll;
    return {qz::loader::loaderInfoOfLoader(valueObject(loader()))->contentContext, requester};
  }
  net::test::FixtureServer server;
};

// Calls the package function `name` of pryle.net as the root content's code.
void callNetFunction(test::StageWorld& w, const char* name, std::initializer_list<ScriptValue> args) {
  PlayerVmCore* core = w.core();
  PlayerToplevel* top = w.top();
  SwfContent* root = w.stage->rootTimeline();
  Namespace* ns = core->uniqueNamespace(
      core->makeNamespace(core->internLatin1Chars("pryle.net"), uint32_t(NamespaceKind::Public), core->apiVersion()));
  Multiname mn(ns, core->internLatin1Chars(name));
  ScriptEnv* script = DomainManager::findScriptEnvInDomain(root->scriptState().domainEnvironment(), mn);
  ASSERT_NE(script, nullptr) << name;
  ScriptObject* global = script->ensureGlobal();
  ScriptValue argv[4] = {objectToValue(global)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  CallFrame frame;
  frame.setCodeContext(core->movieScriptContext(root));
  frame.enter(core);
  top->callProperty(objectToValue(global), &mn, argc, argv, global->dispatchTable());
  frame.exit(core);
}

// navigateToURL: at the frame's URL step the host is handed the page, the
// request's data as its query, in the window asked for (the headless host
// records it; in a window the desktop's URL opener opens it).
TEST_F(LoaderHttpTest, NavigateToUrlHandsThePageToTheHost) {
  auto made = std::make_unique<HeadlessPlatform>([](const std::string&) {});
  const HeadlessPlatform* host = made.get();
  w.world.player().setPlatform(std::move(made));
  inside([&] {
    ScriptValue r = make(abc_apilib::kClass_URLRequest, {s("http://example.test/help.html")});
    set(r, "data", s("topic=fractions"));
    callNetFunction(w, "navigateToURL", {r, s("help")});
  });
  EXPECT_TRUE(host->navigations().empty()) << "not before the frame's URL step";
  tick();
  ASSERT_EQ(host->navigations().size(), 1u);
  EXPECT_EQ(host->navigations()[0].url, "http://example.test/help.html?topic=fractions");
  EXPECT_EQ(host->navigations()[0].target, "help");
  EXPECT_TRUE(w.world.player().urlRequests().actions.empty());
}

// sendToURL: the request reaches the server from a later frame's URL step,
// with its method, body and the player's headers; nobody reads the answer
// and nothing stays queued.
TEST_F(LoaderHttpTest, SendToUrlSendsItsRequestAndReadsNoAnswer) {
  ASSERT_GT(server.port(), 0);
  inside([&] {
    ScriptValue r = request(server.url("/record/sent?from=sums"), "POST", s("score=7&stars=3"), nullptr, nullptr);
    callNetFunction(w, "sendToURL", {r});
    EXPECT_EQ(w.world.player().urlRequests().sends.size(), 1u);
  });
  // Frames until the server recorded it (a wall-time guard only).
  std::string recorded;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (recorded.find("score=7") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    tick();
    recorded = server.exchange("GET", "/last");
    std::this_thread::yield();
  }
  EXPECT_EQ(recorded.rfind("POST /record/sent?from=sums HTTP/1.1\r\n", 0), 0u) << recorded;
  const std::string body = "score=7&stars=3";
  EXPECT_TRUE(recorded.size() > body.size() && recorded.compare(recorded.size() - body.size(), body.size(), body) == 0)
      << recorded;
  EXPECT_NE(recorded.find("x-pryle-version: 51,1,3,6"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos) << recorded;
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_TRUE(w.world.player().urlRequests().sends.empty());
  EXPECT_TRUE(w.world.player().urlRequests().sendsAwaitingPolicy.empty());
  EXPECT_FALSE(w.world.player().isContentAborted());
}


TEST_F(LoaderHttpTest, TheRequestSentIsTheScriptsRequest) {
  ASSERT_GT(server.port(), 0);
  struct Row {
    const char* method;
    const char* data;
    const char* line;  // the request line the server parsed
    const char* body;  // what followed the headers
  } rows[] = {
      {"POST", "a=1&b=two", "POST /record/post HTTP/1.1", "a=1&b=two"},
      // The data of a GET goes into the query.
      {"GET", "k=v", "GET /record/get?k=v HTTP/1.1", ""},
  };
  inside([&] {
    addLoader();
    listenToLoad();
  });
  for (const Row& row : rows) {
    const std::string path = std::string("/record/") + (std::string(row.method) == "GET" ? "get" : "post");
    inside([&] {
      call(loader(), "load", {request(server.url(path), row.method, s(row.data), nullptr, "X-Child"), codeContext()});
    });
    const std::string heardAll = untilEnded([&](const std::function<void()>& b) { inside(b); });
    // The answer is no content: the load ends with 2124 after the response.
    EXPECT_NE(heardAll.find("open"), std::string::npos) << heardAll;
    const std::string seen = server.exchange("GET", "/last");
    EXPECT_EQ(seen.substr(0, seen.find("\r\n")), row.line);
    // python writes the header lines it parsed one a line, then a blank line.
    EXPECT_NE(seen.find("\nX-Child: 7\n"), std::string::npos) << seen;
    const size_t end = seen.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(seen.substr(end + 2), row.body);
  }
}

// Content of another host sends its headers, or uploads a file part, only
// where the target's policy file permits it (here: "localhost" may send
// X-Child); nothing reaches the server before the verdict.
TEST_F(LoaderHttpTest, HeadersAndUploadsWaitForTheTargetsPermission) {
  ASSERT_GT(server.port(), 0);
  server.exchange("POST", "/setpolicy?type=text/x-cross-domain-policy",
                  "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"localhost\"/>"
                  "<allow-http-request-headers-from domain=\"localhost\" headers=\"X-Child\"/>"
                  "</cross-domain-policy>");
  const char* multipart = "multipart/form-data; boundary=XyZ";
  const char* filePart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nhello\r\n--XyZ--\r\n";
  struct Row {
    const char* name;
    const char* host;  // of the requesting content
    const char* header;
    const char* contentType;
    const char* data;
    const char* refusal;  // the event, or null when the request goes
  } rows[] = {
      {"header", "other.example", "X-Child", nullptr, nullptr, "securityError:2170"},
      {"otherHeader", "localhost", "X-Other", nullptr, nullptr, "securityError:2170"},
      {"upload", "other.example", nullptr, multipart, filePart, "securityError:2049"},
      {"headerPermitted", "localhost", "X-Child", nullptr, nullptr, nullptr},
      {"uploadPermitted", "localhost", nullptr, multipart, filePart, nullptr},
  };
  inside([&] {
    addLoader();
    listenToLoad();
  });
  for (const Row& row : rows) {
    const std::string marker = std::string("/record/") + row.name;
    asRemote(row.host, [&] {
      call(loader(), "load",
           {request(server.url(marker), row.data ? "POST" : "GET", row.data ? s(row.data) : kNullObjectValue,
                    row.contentType, row.header),
            make(abc_apilib::kClass_LoaderContext)});
    });
    const std::string heardAll = untilEnded([&](const std::function<void()>& b) { asRemote(row.host, b); });
    const bool sent = server.exchange("GET", "/last").find(marker) != std::string::npos;
    if (row.refusal) {
      EXPECT_EQ(heardAll, row.refusal) << row.name;
      EXPECT_FALSE(sent) << row.name;
    } else {
      EXPECT_EQ(heardAll.find("securityError"), std::string::npos) << row.name << ": " << heardAll;
      EXPECT_TRUE(sent) << row.name;
    }
  }
}

// A load answered from another domain than the one asked: the content runs
// as content of the domain that answered, and code that may not script it
// sees only where its URL lives; a load answered where it was asked shows
// its whole URL.
// A Loader's request whose redirect would carry the script's header to
// another domain follows it only where that domain's policy file lets the
// requester send the header; refused, the load ends with 2170.
TEST_F(LoaderHttpTest, ARedirectCarriesTheScriptsHeaderOnlyWithTheTargetsPermission) {
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> file = loadedSwf();
  server.exchange("POST", "/setfile/child", std::string(file.begin(), file.end()));
  server.exchange("POST", "/setpolicy?type=text/x-cross-domain-policy",
                  "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"localhost\"/>"
                  "<allow-http-request-headers-from domain=\"localhost\" headers=\"X-Child\"/>"
                  "</cross-domain-policy>");
  inside([&] {
    addLoader();
    listenToLoad();
  });
  const std::string here =
      "http://localhost:" + std::to_string(server.port()) + "/redirect/302?to=" + server.url("/file/child");
  for (const char* header : {"X-Other", "X-Child"}) {
    const bool permitted = std::string(header) == "X-Child";
    asRemote("localhost", [&] {
      call(loader(), "load", {request(here, "GET", kNullObjectValue, nullptr, header), make(abc_apilib::kClass_LoaderContext)});
    });
    const std::string heardAll = untilEnded([&](const std::function<void()>& b) { asRemote("localhost", b); });
    if (permitted) {
      EXPECT_NE(heardAll.find("complete"), std::string::npos) << heardAll;
      EXPECT_EQ(heardAll.find("securityError"), std::string::npos) << heardAll;
    } else {
      EXPECT_NE(heardAll.find("securityError:2170"), std::string::npos) << heardAll;
      EXPECT_EQ(heardAll.find("complete"), std::string::npos) << heardAll;
    }
  }
}

// A load into the requester's own security domain with code import off
// brings no movie: a SWF ends with "securityError" 3226 before it is
// placed; a picture loads as ever.
TEST_F(LoaderHttpTest, AMovieIntoTheRequestersSecurityDomainNeedsCodeImport) {
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> file = loadedSwf();
  const std::vector<uint8_t> picture = pngOf(test::makePnm(8, 6, 3, 255, std::vector<uint32_t>(8 * 6 * 3, 200)));
  ASSERT_FALSE(picture.empty());
  server.exchange("POST", "/setfile/child", std::string(file.begin(), file.end()));
  server.exchange("POST", "/setfile/picture", std::string(picture.begin(), picture.end()));
  inside([&] {
    addLoader();
    listenToLoad();
  });
  struct Row {
    const char* path;
    bool allowCodeImport;
    bool placed;
  } rows[] = {{"/file/child", true, true}, {"/file/child", false, false}, {"/file/picture", false, true}};
  for (const Row& row : rows) {
    asRemote("127.0.0.1", [&] {
      ScriptValue context = make(abc_apilib::kClass_LoaderContext);
      set(context, "securityDomain",
          get(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_SecurityDomain))), "currentDomain"));
      set(context, "allowCodeImport", row.allowCodeImport ? kTrueValue : kFalseValue);
      call(loader(), "load", {request(server.url(row.path), "GET", kNullObjectValue, nullptr, nullptr), context});
    });
    const std::string heardAll = untilEnded([&](const std::function<void()>& b) { asRemote("127.0.0.1", b); });
    const std::string what = std::string(row.path) + (row.allowCodeImport ? " with" : " without") + " code import: ";
    EXPECT_EQ(heardAll.find("init") != std::string::npos, row.placed) << what << heardAll;
    EXPECT_EQ(heardAll.find("securityError:3226") != std::string::npos, !row.placed) << what << heardAll;
    asRemote("127.0.0.1", [&] { EXPECT_EQ(isNullValue(get(loader(), "content")), !row.placed) << what; });
  }
}

// The loader marks the loaded content's context with its Loader and its
// movie, and, for a load into the requester's security domain (content of
// "localhost" loading from the server, which its policy admits), with the
// content it was loaded on behalf of, whose record it then shares.
TEST_F(LoaderHttpTest, LoadedContentKnowsItsLoaderAndOnWhoseBehalfItJoinedADomain) {
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> file = loadedSwf();
  // Content of the older script layer (SWF 8, no ActionScript 3).
  test::SwfBuilder legacy(8, false);
  legacy.tags.showFrame();
  const std::vector<uint8_t> legacyFile = legacy.bytes();
  server.exchange("POST", "/setfile/child", std::string(file.begin(), file.end()));
  server.exchange("POST", "/setfile/old", std::string(legacyFile.begin(), legacyFile.end()));
  allowLocalhostAndAddLoader();
  struct Row {
    const char* path;
    bool intoRequestersDomain;
  } rows[] = {{"/file/child", false}, {"/file/child", true}, {"/file/old", true}, {"/file/old", true}};
  SecurityContext* firstLegacy = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path) + (row.intoRequestersDomain ? " into the domain" : ""));
    const auto [context, requester] = loadAsLocalhost(row.path, row.intoRequestersDomain);
    const bool legacyContent = std::string(row.path) == "/file/old";
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->loaderObject(), valueObject(loader()));
    EXPECT_NE(context->movie(), nullptr);
    EXPECT_EQ(context->loaderDomainContext(), row.intoRequestersDomain ? requester : nullptr);
    EXPECT_STREQ(context->effectiveUrlText(), server.url(row.path).c_str());
    // ActionScript 3 code joins the requester's record; older content,
    // which cannot, gets a record of its origin kept for loads on behalf
    // of the requester, and its second such load finds its context.
    EXPECT_EQ(context->exactRecord() == requester->exactRecord(), row.intoRequestersDomain && !legacyContent);
    if (!legacyContent) continue;
    EXPECT_EQ(w.world.player().securityRegistry().loaderDomainContextOf(context->exactRecord()), requester);
    if (!firstLegacy) firstLegacy = context;
    EXPECT_EQ(context, firstLegacy);
  }
}

// Older content loaded into the requester's domain from a URL that served
// ActionScript 3 content of its version before still gets a context of its
// own: the lookup's conflict never leaves it in the requester's domain.
TEST_F(LoaderHttpTest, OlderContentOfAUrlSeenAsActionScript3StaysOutOfTheRequestersDomain) {
  ASSERT_GT(server.port(), 0);
  test::SwfBuilder as3(9, true), legacy(9, false);
  as3.tags.showFrame();
  legacy.tags.showFrame();
  allowLocalhostAndAddLoader();
  std::pair<SecurityContext*, SecurityContext*> loaded;
  for (const test::SwfBuilder* served : {&as3, &legacy}) {
    const std::vector<uint8_t> file = served->bytes();
    server.exchange("POST", "/setfile/x", std::string(file.begin(), file.end()));
    loaded = loadAsLocalhost("/file/x", served == &legacy);
  }
  const auto [context, requester] = loaded;
  ASSERT_NE(context, nullptr);
  EXPECT_FALSE(context->isActionScript3());
  EXPECT_NE(context->exactRecord(), requester->exactRecord());
  EXPECT_EQ(context->loaderDomainContext(), requester);
}

TEST_F(LoaderHttpTest, ContentRedirectedToAnotherDomainRunsAsThatDomainsAndHidesItsUrl) {
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> file = loadedSwf();
  server.exchange("POST", "/setfile/a.swf", std::string(file.begin(), file.end()));
  const std::string port = std::to_string(server.port());
  const std::string there = "http://localhost:" + port + "/file/a.swf";
  struct Row {
    std::string url;      // asked for by content of 127.0.0.1
    std::string context;  // of the loaded content
    bool inaccessible;
    std::string shown;    // LoaderInfo.url
  } rows[] = {
      // Known by the URL that answered, with the query it asked with.
      {server.url("/redirect/302?to=" + there), there + "?to=" + there, true, "http://localhost:" + port + "/"},
      {server.url("/file/a.swf"), server.url("/file/a.swf"), false, server.url("/file/a.swf")},
  };
  // The Loader is the requesting content's own.
  ScriptValue made;
  asRemote("127.0.0.1", [&] { made = make(abc_apilib::kClass_Loader); });
  inside([&] {
    call(root(), "addChild", {made});
    set(root(), "loader", made);
    listenToLoad();
  });
  for (const Row& row : rows) {
    asRemote("127.0.0.1", [&] {
      call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s(row.url.c_str())}), codeContext()});
    });
    const std::string heardAll = untilEnded([&](const std::function<void()>& b) { asRemote("127.0.0.1", b); });
    ASSERT_NE(heardAll.find("init"), std::string::npos) << heardAll;
    asRemote("127.0.0.1", [&] {
      SecurityContext* context = qz::loader::loaderInfoOfLoader(valueObject(loader()))->contentContext;
      ASSERT_NE(context, nullptr);
      EXPECT_EQ(context->url(), row.context);
      EXPECT_EQ(get(info(), "sameDomain"), row.inaccessible ? kFalseValue : kTrueValue);
      EXPECT_EQ(get(info(), "isURLInaccessible"), row.inaccessible ? kTrueValue : kFalseValue);
      EXPECT_EQ(text(get(info(), "url")), row.shown);
    });
  }
}

// A redirected load is known by the URL that answered with the query it
// asked with in place of that URL's own: LoaderInfo.url and the content's
// context say so, and "httpStatus" tells that it was redirected.
TEST_F(LoaderHttpTest, ARedirectedLoadKeepsTheQueryItAskedWith) {
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> file = loadedSwf();
  server.exchange("POST", "/setfile/a.swf", std::string(file.begin(), file.end()));
  const std::string there = server.url("/file/a.swf");
  const std::string query = "?to=" + there + "%3Fw%3D2&v=1";
  ScriptValue made;
  asRemote("127.0.0.1", [&] { made = make(abc_apilib::kClass_Loader); });
  ScriptValue redirected = kUndefinedValue;
  inside([&] {
    call(root(), "addChild", {made});
    set(root(), "loader", made);
    listenToLoad();
    call(info(), "addEventListener",
         {s("httpStatus"), listener([&](ScriptValue e) { redirected = get(e, "redirected"); })});
  });
  asRemote("127.0.0.1", [&] {
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s(server.url("/redirect/302" + query).c_str())}),
                            codeContext()});
  });
  const std::string heardAll = untilEnded([&](const std::function<void()>& b) { asRemote("127.0.0.1", b); });
  ASSERT_NE(heardAll.find("init"), std::string::npos) << heardAll;
  EXPECT_EQ(redirected, kTrueValue);
  asRemote("127.0.0.1", [&] {
    SecurityContext* context = qz::loader::loaderInfoOfLoader(valueObject(loader()))->contentContext;
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->url(), there + query);
    EXPECT_EQ(get(info(), "isURLInaccessible"), kFalseValue);
    EXPECT_EQ(text(get(info(), "url")), there + query);
  });
}

// A load answered from a URL with a ".." path segment ends before any of
// its bytes is used: "ioError", no content. The same file named without the
// segment loads.
TEST_F(LoaderHttpTest, ALoadAnsweredFromADotDotPathEndsWithoutContent) {
  char folder[] = "/tmp/qz-loader-dots-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
  const std::vector<uint8_t> file = loadedSwf();
  FILE* out = fopen((dir + "/a.swf").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(file.data(), 1, file.size(), out);
  fclose(out);
  inside([&] {
    addLoader();
    listenToLoad();
  });
  auto asLocal = [&](const std::function<void()>& body) {
    test::inPlayer(w.world.player(), [&] {
      CurrentSecurityContextScope scope(
          &w.world.player(), w.world.player().securityRegistry().contextForUrl("file://" + dir + "/main.swf", 30, true));
      body();
    });
  };
  struct Row {
    std::string url;
    bool loads;
  } rows[] = {{"file://" + dir + "/sub/../a.swf", false}, {"file://" + dir + "/a.swf", true}};
  for (const Row& row : rows) {
    asLocal([&] { call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s(row.url.c_str())}), codeContext()}); });
    const std::string heardAll = untilEnded(asLocal);
    EXPECT_EQ(heardAll.find("ioError") == std::string::npos, row.loads) << row.url << ": " << heardAll;
    EXPECT_EQ(heardAll.find("init") != std::string::npos, row.loads) << row.url << ": " << heardAll;
    asLocal([&] { EXPECT_EQ(isNullValue(get(loader(), "content")), !row.loads) << row.url; });
  }
  std::remove((dir + "/a.swf").c_str());
  ::rmdir((dir + "/sub").c_str());
  ::rmdir(dir.c_str());
}

// A job on the player's background worker that holds every later job back
// until the test lets it go: the decode queued behind it waits, so what the
// Loader shows meanwhile can be seen.
struct WorkerGate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    opened.notify_all();
  }
};
class GateJob final : public BackgroundJob {
 public:
  explicit GateJob(std::shared_ptr<WorkerGate> gate) : gate_(std::move(gate)) {}
  void run(BackgroundWorkContext&) override {
    std::unique_lock<std::mutex> hold(gate_->lock);
    gate_->opened.wait(hold, [&] { return gate_->open; });
  }
  void complete(BackgroundWorkerHost&) override {}
  void cancel() override { gate_->release(); }

 private:
  std::shared_ptr<WorkerGate> gate_;
};

// What a command wrote to {out}, given {in} holding `input` (a temporary
// file pair of this process and call).
std::vector<uint8_t> byCommand(const std::string& command, const std::vector<uint8_t>& input = {}) {
  static int calls = 0;
  const std::string stem = testing::TempDir() + "loader_img_" + std::to_string(getpid()) + "_" + std::to_string(++calls);
  const std::string in = stem + "_in", out = stem + "_out";
  if (!test::writeBytes(in, input)) return {};
  std::string line = command;
  for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
    for (size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), value);
  }
  std::vector<uint8_t> bytes;
  if (std::system((line + " 2>/dev/null").c_str()) == 0) {
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
      std::fclose(f);
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return bytes;
}

// A python3 (Debian's, with PIL) script run on {in} and {out}.
std::vector<uint8_t> byPython(const std::string& script, const std::vector<uint8_t>& input = {}) {
  static int calls = 0;
  const std::string py = testing::TempDir() + "loader_img_" + std::to_string(getpid()) + "_" + std::to_string(++calls) + ".py";
  if (!test::writeBytes(py, std::vector<uint8_t>(script.begin(), script.end()))) return {};
  std::vector<uint8_t> bytes = byCommand("/usr/bin/python3 " + py + " {in} {out}", input);
  std::remove(py.c_str());
  return bytes;
}

// A 24 x 16 picture of smooth colour ramps, as each producer writes it.
const char* const kPilPicture =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.new('RGB', (24, 16))\n"
    "im.putdata([(x * 10, y * 15, (x * y) % 256) for y in range(16) for x in range(24)])\n";
std::vector<uint8_t> pilJpeg() { return byPython(std::string(kPilPicture) + "im.save(sys.argv[2], 'JPEG', quality=90)\n"); }
std::vector<uint8_t> pilPng() { return byPython(std::string(kPilPicture) + "im.save(sys.argv[2], 'PNG')\n"); }
std::vector<uint8_t> rampPnm() {
  std::vector<uint32_t> samples;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 24; ++x) samples.insert(samples.end(), {x * 10, y * 15, 128});
  return test::makePnm(24, 16, 3, 255, samples);
}
std::vector<uint8_t> netpbmPng() { return test::pnmToPng(rampPnm(), ""); }
// Few enough colours for a palette: 4 x 4 blocks of six greys by four blues.
std::vector<uint8_t> netpbmGif() {
  std::vector<uint32_t> samples;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 24; ++x) samples.insert(samples.end(), {x / 4 * 40, x / 4 * 40, y / 4 * 60});
  return byCommand("ppmtogif {in} > {out}", test::makePnm(24, 16, 3, 255, samples));
}
std::vector<uint8_t> ffmpegImage(const char* codec) {
  return byCommand(std::string("ffmpeg -loglevel error -f lavfi -i testsrc=size=24x16:rate=1 -frames:v 1 -c:v ") + codec +
                   " -f image2 -y {out}");
}
std::vector<uint8_t> ffmpegPng() { return ffmpegImage("png"); }
std::vector<uint8_t> ffmpegJpeg() { return ffmpegImage("mjpeg -q:v 3 -pix_fmt yuvj420p"); }

// The picture as PIL decodes it: width, height, then RGBA bytes row by row.
std::vector<uint8_t> pilDecoded(const std::vector<uint8_t>& file) {
  return byPython(
      "import struct, sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGBA')\n"
      "open(sys.argv[2], 'wb').write(struct.pack('<II', *im.size) + im.tobytes())\n",
      file);
}

struct DecodeRow {
  const char* name;
  std::vector<uint8_t> (*make)();
  int tolerance;  // per channel, against PIL's decode
};

class OnLoadDecodeTest : public LoaderHttpTest, public ::testing::WithParamInterface<DecodeRow> {};

// An image loaded over HTTP with "onLoad" waits in the decoding state, its
// content null, while its decode is held back on the worker; once it ends
// "init" and "complete" come in one call, the content is the Bitmap, and
// its pixels are there before anything drew them, as PIL decodes the file.
TEST_P(OnLoadDecodeTest, AnOnLoadImageIsPlacedOnceItsPixelsAreDecoded) {
  ASSERT_GT(server.port(), 0);
  const std::vector<uint8_t> file = GetParam().make();
  ASSERT_FALSE(file.empty()) << "the producer made nothing";
  const std::vector<uint8_t> reference = pilDecoded(file);
  ASSERT_GE(reference.size(), 8u);
  const uint32_t width = reference[0] | reference[1] << 8, height = reference[4] | reference[5] << 8;
  ASSERT_EQ(reference.size(), 8 + size_t(width) * height * 4);
  server.exchange("POST", "/setfile/picture", std::string(file.begin(), file.end()));

  Player& player = w.world.player();
  auto gate = std::make_shared<WorkerGate>();
  BackgroundWorker* worker = player.backgroundWorker();
  ASSERT_NE(worker, nullptr);
  worker->enqueue(new GateJob(gate));
  inside([&] {
    addLoader();
    listenToLoad();
    ScriptValue context = codeContext();
    set(context, "imageDecodingPolicy", s("onLoad"));
    call(loader(), "load", {make(abc_apilib::kClass_URLRequest, {s(server.url("/file/picture").c_str())}), context});
  });
  loader::LoaderInfoObject* info = nullptr;
  inside([&] { info = loader::loaderInfoOfLoader(valueObject(loader())); });
  ASSERT_NE(info, nullptr);
  // The stream ends and the root is made; the decode waits behind the gate.
  std::string before;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       info->state != loader::LoadState::DecodingImage && std::chrono::steady_clock::now() < deadline;) {
    tick();
    inside([&] { before += events() + " "; });
    std::this_thread::yield();
  }
  ASSERT_EQ(info->state, loader::LoadState::DecodingImage) << before;
  EXPECT_EQ(before.find("init"), std::string::npos) << before;
  EXPECT_NE(before.find("open"), std::string::npos) << before;
  tick();
  inside([&] {
    EXPECT_EQ(events(), "");
    EXPECT_TRUE(isNullValue(get(loader(), "content")));
    EXPECT_EQ(valueToInt32(get(loader(), "numChildren")), 0);
  });
  gate->release();
  std::string after;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       after.find("complete") == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
    tick();
    inside([&] { after += events(); });
    std::this_thread::yield();
  }
  EXPECT_EQ(after, "init httpStatus:200 complete");
  // The decoded pixels, premultiplied words (opaque here), against PIL's.
  SwfContent* movie = info->movie();
  ASSERT_NE(movie, nullptr);
  BitmapCharacter* decoded = bitmapCharacterOf(movie->findCharacter(1));
  ASSERT_NE(decoded, nullptr);
  ASSERT_TRUE(decoded->holdsPixels()) << "decoded before the first drawing";
  inside([&] {
    ScriptValue content = get(loader(), "content");
    ASSERT_EQ(w.className(content), "Bitmap");
    EXPECT_EQ(get(content, "parent"), loader());
    EXPECT_EQ(valueToInt32(get(content, "width")), int32_t(width));
    EXPECT_EQ(valueToInt32(get(content, "height")), int32_t(height));
  });
  ASSERT_EQ(decoded->width(), int32_t(width));
  ASSERT_EQ(decoded->height(), int32_t(height));
  decoded->lockPixels(false);
  const uint8_t* base = static_cast<const uint8_t*>(decoded->guardedPixels());
  ASSERT_NE(base, nullptr);
  int worst = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(base + size_t(y) * uint32_t(decoded->rowBytes()));
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* want = reference.data() + 8 + (size_t(y) * width + x) * 4;
      const uint32_t got = row[x];
      EXPECT_EQ(got >> 24, 0xFFu) << x << "," << y;
      const int channels[3] = {int((got >> 16) & 0xFF) - want[0], int((got >> 8) & 0xFF) - want[1],
                               int(got & 0xFF) - want[2]};
      for (int d : channels) worst = std::max(worst, std::abs(d));
    }
  }
  decoded->unlockPixels();
  EXPECT_LE(worst, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Producers, OnLoadDecodeTest,
                         ::testing::Values(DecodeRow{"pilJpeg", &pilJpeg, 2}, DecodeRow{"pilPng", &pilPng, 0},
                                           DecodeRow{"netpbmPng", &netpbmPng, 0},
                                           DecodeRow{"netpbmGif", &netpbmGif, 0},
                                           DecodeRow{"ffmpegPng", &ffmpegPng, 0},
                                           DecodeRow{"ffmpegJpeg", &ffmpegJpeg, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A decode still running when the Loader unloads or loads again is let go:
// nothing of that load is placed or heard when it ends.
TEST_F(LoaderTest, AnOnLoadDecodeLetGoLeavesNothingBehind) {
  std::vector<uint32_t> samples(6 * 4 * 3, 200);
  const std::vector<uint8_t> jpeg = test::cjpeg(test::makePnm(6, 4, 3, 255, samples), "-quality 90");
  ASSERT_FALSE(jpeg.empty());
  for (const char* how : {"unload", "loadBytes"}) {
    SCOPED_TRACE(how);
    auto gate = std::make_shared<WorkerGate>();
    w.world.player().backgroundWorker()->enqueue(new GateJob(gate));
    loader::LoaderInfoObject* info = nullptr;
    inside([&] {
      if (isUndefinedValue(get(root(), "loader"))) {
        addLoader();
        listenToLoad();
      }
      ScriptValue context = codeContext();
      set(context, "imageDecodingPolicy", s("onLoad"));
      call(loader(), "loadBytes", {bytes(jpeg), context});
      info = loader::loaderInfoOfLoader(valueObject(loader()));
      events();
    });
    tick();
    ASSERT_EQ(info->state, loader::LoadState::DecodingImage);
    EXPECT_TRUE(info->decoding());
    inside([&] {
      if (std::string(how) == "unload") {
        call(loader(), "unload");
      } else {
        call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
      }
      events();
      EXPECT_FALSE(info->decoding());
      EXPECT_TRUE(isNullValue(get(loader(), "content")));
    });
    gate->release();
    // The worker's completions arrive with the ticks that follow.
    for (int i = 0; i < 20 && !w.world.player().backgroundWorker()->isIdle(); ++i) {
      tick();
      std::this_thread::yield();
    }
    tick();
    tick();
    inside([&] {
      const std::string heard = events();
      if (std::string(how) == "unload") {
        EXPECT_EQ(heard, "");
        EXPECT_TRUE(isNullValue(get(loader(), "content")));
        EXPECT_EQ(info->state, loader::LoadState::Idle);
      } else {
        EXPECT_EQ(heard, "init complete");
        EXPECT_EQ(w.className(get(loader(), "content")), "MovieClip");
      }
    });
  }
}

// Script of one content: a running Timer (kept by nothing but its running
// record), a stage "enterFrame" listener and a playing tone, each counting
// what it heard.
struct ContentActivity {
  int timerTicks = 0, frames = 0;
  GCWeakRef** timer = nullptr;  ///< To the Timer object, rooted by the fixture.
};

class StopContentTest : public LoaderTest {
 protected:
  StopContentTest() { w.world.player().setAudioHooks(&media::mixerPlayerHooks()); }
  ~StopContentTest() override {
    inside([&] { media::mixerPlayerHooks().playerClosing(w.world.player()); });
    media::closeProcessAudioOutput();
  }
  void as(SecurityContext* context, const std::function<void()>& body) {
    test::inPlayer(w.world.player(), [&] {
      CurrentSecurityContextScope scope(&w.world.player(), context);
      body();
    });
  }
  // Starts `a`'s activity as code of `context`.
  void start(SecurityContext* context, ContentActivity& a) {
    as(context, [&] {
      [&]() __attribute__((noinline)) {
        ScriptValue timer = make(abc_apilib::kClass_Timer, {doubleToValue(core, 20)});
        call(timer, "addEventListener", {s("timer"), listener([&a](ScriptValue) { ++a.timerTicks; })});
        call(timer, "start");
        a.timer = &timers_[started_++];
        *a.timer = w.world.player().collector()->weakRefFor(valueObject(timer));
        call(get(root(), "stage"), "addEventListener", {s("enterFrame"), listener([&a](ScriptValue) { ++a.frames; })});
      }();
      ClassClosure* ba = top->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
      ScriptValue argv[1] = {objectToValue(ba)};
      ScriptValue pcm = ba->construct(0, argv);
      ByteArrayCore& in = ByteArrayObject::ofValue(pcm)->core();
      for (int i = 0; i < 44100 * 4; ++i) in.writeShort(int32_t(std::lround(8000 * std::sin(i * 0.05))));
      in.setPosition(0);
      ScriptValue tone = make(abc_apilib::kClass_Sound);
      call(tone, "loadPCMFromByteArray", {pcm, doubleToValue(core, 44100 * 4), s("short"), kFalseValue,
                                          doubleToValue(core, 44100)});
      call(tone, "play");
    });
  }
  // A frame, then the player's timers as the frame loop runs them.
  void frame() {
    tick();
    inside([&] { w.world.player().intervalTimers().runTimers(w.world.player()); });
  }
  media::testing::PcmCapture capture;
  GCWeakRef* timers_[2] = {};
  int started_ = 0;
  CollectorRoot timersRoot_{w.world.player().collector(), timers_, sizeof timers_};
};

// A movie of `frames` frames showing the red square.
std::vector<uint8_t> longSwf(int frames) {
  test::SwfBuilder swf(11, true);
  swf.file.frame = {0, 40 * 20, 0, 30 * 20};
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 200, 200, {255, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  for (int i = 0; i < frames; ++i) swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, swf::Compression::None);
}

// unloadAndStop of a child movie of its own context: after it, nothing the
// child started runs again (timer, stage listener, timeline, sound), its
// listener is gone from the stage, its timer is collected, and the
// parent's own timer, listener and sound go on.
TEST_F(StopContentTest, UnloadAndStopEndsWhatTheChildRunsAndNothingOfTheParent) {
  TestStreams streams;
  const std::vector<uint8_t> file = longSwf(30);
  inside([&] { loadWholeFromStream(streams, "content/child.swf", file); });
  tick();
  inside([&] { ASSERT_NE(events().find("init complete"), std::string::npos); });
  loader::LoaderInfoObject* info = nullptr;
  inside([&] { info = loader::loaderInfoOfLoader(valueObject(loader())); });
  SecurityContext* child = info->contentContext;
  SecurityContext* parent = w.world.player().securityRegistry().rootContext();
  ASSERT_NE(child, nullptr);
  ASSERT_NE(child, parent);

  ContentActivity kid, own;
  start(child, kid);
  start(parent, own);
  ScriptValue content;
  as(child, [&] {
    content = get(loader(), "content");
    call(content, "play");
  });
  int32_t firstFrame = 0;
  inside([&] { firstFrame = valueToInt32(get(content, "currentFrame")); });
  for (int i = 0; i < 3; ++i) frame();
  capture.pump(4096);
  inside([&] { EXPECT_GT(valueToInt32(get(content, "currentFrame")), firstFrame) << "the child's timeline runs"; });
  EXPECT_GT(kid.timerTicks, 0);
  EXPECT_GT(kid.frames, 0);
  EXPECT_GT(own.timerTicks, 0);
  EXPECT_EQ(w.world.player().audioActivityCount(), 2);

  inside([&] {
    call(loader(), "unloadAndStop");
    EXPECT_EQ(events(), "unload");
  });
  const ContentActivity kidBefore = kid, ownBefore = own;
  int32_t frameAfter = 0;
  inside([&] { frameAfter = valueToInt32(get(content, "currentFrame")); });
  for (int i = 0; i < 3; ++i) frame();
  capture.pump(4096);
  EXPECT_EQ(kid.timerTicks, kidBefore.timerTicks);
  EXPECT_EQ(kid.frames, kidBefore.frames);
  EXPECT_GT(own.timerTicks, ownBefore.timerTicks);
  EXPECT_GT(own.frames, ownBefore.frames);
  EXPECT_EQ(w.world.player().audioActivityCount(), 1);
  inside([&] {
    EXPECT_EQ(valueToInt32(get(content, "currentFrame")), frameAfter);
  });
  // What held the child's script objects is gone: its timer's record (a
  // collector root) and its channel in the sound output.
  int channels = 0;
  for (media::MixerChannel* ch = media::existingAudioOutput()->firstChannel(); ch; ch = ch->next) ++channels;
  EXPECT_EQ(channels, 1) << "the parent's channel alone";
  EXPECT_EQ(w.world.player().intervalTimers().size(), 1u) << "the parent's timer alone";
  // Once the closures' keep-alive list lets go (this world's code runs in a
  // domain of its own, which the frames do not age), the child's Timer object
  // itself is collected; the parent's runs on.
  inside([&] {
    auto* closures = dynamic_cast<MethodClosureClass*>(
        top->builtinClassIfPresent(builtinClassIndex(BuiltinClass::MethodClosure)));
    ASSERT_NE(closures, nullptr);
    closures->ageKeepAliveList();
    closures->ageKeepAliveList();
    w.world.player().collector()->collect(false);
  });
  EXPECT_EQ((*kid.timer)->get(), nullptr) << "the child's Timer is collected";
  EXPECT_NE((*own.timer)->get(), nullptr) << "the parent's Timer lives";
  const int ownTicks = own.timerTicks;
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_GT(own.timerTicks, ownTicks) << "and fires on";
}

// A child loaded from bytes runs as its parent's code: unloadAndStop stops
// its timeline and the sounds that timeline started, never the code both
// share (the parent's timer, listener and sound go on).
TEST_F(StopContentTest, UnloadAndStopOfBytesContentLeavesTheSharedCodeRunning) {
  loadBytesAndPlace(longSwf(30));
  SecurityContext* parent = w.world.player().securityRegistry().rootContext();
  ContentActivity own;
  start(parent, own);
  ScriptValue content;
  inside([&] {
    content = get(loader(), "content");
    call(content, "play");
  });
  frame();
  EXPECT_EQ(w.world.player().audioActivityCount(), 1);
  inside([&] { call(loader(), "unloadAndStop"); });
  const ContentActivity before = own;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_GT(own.timerTicks, before.timerTicks);
  EXPECT_GT(own.frames, before.frames);
  EXPECT_EQ(w.world.player().audioActivityCount(), 1);
  int32_t stoppedAt = 0;
  inside([&] { stoppedAt = valueToInt32(get(content, "currentFrame")); });
  frame();
  inside([&] { EXPECT_EQ(valueToInt32(get(content, "currentFrame")), stoppedAt); });
}

// Content unloaded between the frame's advance and its frame scripts runs
// none of the scripts its frame queued, whether the unload comes from a
// stage "enterFrame" listener (before the step) or from the parent's own
// frame script (inside the step, the child's turn still to come); the
// parent's scripts of that frame run as before.
class UnloadQueuedWorkTest : public LoaderTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(FromListenerOrFrameScript, UnloadQueuedWorkTest, ::testing::Bool());

TEST_P(UnloadQueuedWorkTest, UnloadedContentRunsNoneOfItsQueuedFrameScripts) {
  const bool fromFrameScript = GetParam();
  loadBytesAndPlace(longSwf(30));
  int childRuns = 0, parentRuns = 0;
  bool armed = false;
  auto unloadOnce = [&] {
    if (!armed) return;
    armed = false;
    call(loader(), "unload");
  };
  inside([&] {
    ScriptValue content = get(loader(), "content");
    ScriptValue childScript = listener([&](ScriptValue) { ++childRuns; });
    for (int f = 0; f < 30; ++f) call(content, "addFrameScript", {intToValue(f), childScript});
    call(content, "play");
    ScriptValue parentScript = listener([&](ScriptValue) {
      ++parentRuns;
      if (fromFrameScript) unloadOnce();
    });
    call(root(), "addFrameScript", {intToValue(0), parentScript, intToValue(1), parentScript});
    call(get(root(), "stage"), "addEventListener", {s("enterFrame"), listener([&](ScriptValue) {
           if (!fromFrameScript) unloadOnce();
         })});
  });
  tick();
  ASSERT_EQ(childRuns, 1) << "the child's frame scripts run while it is loaded";
  ASSERT_EQ(parentRuns, 1);
  armed = true;
  tick();
  EXPECT_FALSE(armed);
  EXPECT_EQ(childRuns, 1) << "nothing of the unloaded content's frame runs";
  EXPECT_EQ(parentRuns, 2) << "the parent's frame script runs";
  inside([&] { EXPECT_EQ(events(), "unload"); });
  tick();
  EXPECT_EQ(childRuns, 1);
  EXPECT_EQ(parentRuns, 3);
}

// A root whose script core is not a debugger's.
class ReleaseLoaderTest : public LoaderTest {
 protected:
  ReleaseLoaderTest() : LoaderTest(false) {}
};

// Which content an object came with, asked by a debugger's session from
// trusted local content: a display object's content, the root content for
// any other object of its script domain; other callers are refused (2119),
// and without a debugger the answer is null.
TEST_F(LoaderTest, GetLoaderInfoByDefinitionAnswersTheContentAnObjectCameWith) {
  ASSERT_TRUE(core->debuggerEnabled());
  auto infos = [&] { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_LoaderInfo))); };
  ScriptValue content, plain, rootInfo;
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "loadBytes", {bytes(loadedSwf()), codeContext()});
  });
  tick();
  inside([&] {
    ASSERT_NE(events().find("init complete"), std::string::npos);
    content = get(loader(), "content");
    // Kept by the root: the collector may move on meanwhile.
    set(root(), "probe", make0(BuiltinClass::Object));
    plain = get(root(), "probe");
    rootInfo = get(root(), "loaderInfo");
  });
  Player& player = w.world.player();
  SecurityContext trusted("file:///debugger/probe.swf", 30, true,
                          player.securityRegistry().findOrCreateRecord("file:", SandboxKind::LocalTrusted));
  test::inPlayer(player, [&] {
    CurrentSecurityContextScope scope(&player, &trusted);
    EXPECT_EQ(call(infos(), "getLoaderInfoByDefinition", {content}), info());
    EXPECT_EQ(call(infos(), "getLoaderInfoByDefinition", {root()}), rootInfo);
    EXPECT_EQ(call(infos(), "getLoaderInfoByDefinition", {plain}), rootInfo);
    EXPECT_EQ(thrown([&] { call(infos(), "getLoaderInfoByDefinition", {kNullObjectValue}); }).className, "ArgumentError");
  });
  inside([&] {
    const test::Thrown refused = thrown([&] { call(infos(), "getLoaderInfoByDefinition", {content}); });
    EXPECT_EQ(refused.className, "SecurityError");
    EXPECT_EQ(refused.id, 2119);
  });
}

TEST_F(ReleaseLoaderTest, GetLoaderInfoByDefinitionIsNullWithoutADebugger) {
  ASSERT_FALSE(core->debuggerEnabled());
  Player& player = w.world.player();
  SecurityContext trusted("file:///debugger/probe.swf", 30, true,
                          player.securityRegistry().findOrCreateRecord("file:", SandboxKind::LocalTrusted));
  test::inPlayer(player, [&] {
    CurrentSecurityContextScope scope(&player, &trusted);
    ScriptValue infos = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_LoaderInfo)));
    EXPECT_TRUE(isNullValue(call(infos, "getLoaderInfoByDefinition", {root()})));
  });
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// An SWF 6 movie as python writes it tag by tag: a clip holding a red
// 20-pixel square placed at (10, 10) with load and enterFrame clip actions, a DoAction
// that stops the timeline in frame 0, and frame 1 moving the clip to (60, 40).
constexpr const char* kOlderMovieWriter = R"PY(
import struct, sys
class Bits:
    def __init__(self): self.s = ''
    def u(self, v, n): self.s += format(v & ((1 << n) - 1), '0%db' % n)
    def bytes(self):
        s = self.s + '0' * (-len(self.s) % 8)
        return bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))
def rect(x0, x1, y0, y1, n=16):
    b = Bits(); b.u(n, 5)
    for v in (x0, x1, y0, y1): b.u(v, n)
    return b.bytes()
def matrix(tx, ty, n=16):
    b = Bits(); b.u(0, 1); b.u(0, 1); b.u(n, 5); b.u(tx, n); b.u(ty, n)
    return b.bytes()
def tag(code, body):
    if len(body) < 63: return struct.pack('<H', (code << 6) | len(body)) + body
    return struct.pack('<HI', (code << 6) | 63, len(body)) + body
# DefineShape 1: one solid red fill, a 400-twip square from the origin.
shape = struct.pack('<H', 1) + rect(0, 400, 0, 400) + bytes([1, 0x00, 0xFF, 0x00, 0x00]) + bytes([0]) + bytes([0x10])
b = Bits()
b.u(0, 1); b.u(0, 1); b.u(0, 1); b.u(0, 1); b.u(1, 1); b.u(1, 1)  # style change: fill style 0, move to
b.u(2, 5); b.u(0, 2); b.u(0, 2); b.u(1, 1)
for dx, dy in ((400, 0), (0, 400), (-400, 0), (0, -400)):
    b.u(1, 1); b.u(1, 1); b.u(12 - 2, 4); b.u(1, 1); b.u(dx, 12); b.u(dy, 12)
b.u(0, 6)
shape += b.bytes()
stop = bytes([0x07, 0x00])
step = bytes([0x04, 0x04, 0x00])  # next frame twice: the enterFrame record's
clip_actions = struct.pack('<HI', 0, 0x03) + struct.pack('<II', 0x01, len(stop)) + stop
clip_actions += struct.pack('<II', 0x02, len(step)) + step + struct.pack('<I', 0)
# DefineSprite 2 holds the square; the root places the sprite with the clip actions.
sprite = struct.pack('<HH', 2, 1) + tag(26, bytes([0x02]) + struct.pack('<HH', 1, 1)) + tag(1, b'') + tag(0, b'')
place = bytes([0x80 | 0x04 | 0x02]) + struct.pack('<HH', 1, 2) + matrix(200, 200) + clip_actions
move = bytes([0x04 | 0x01]) + struct.pack('<H', 1) + matrix(1200, 800)
tags = tag(9, bytes([0xFF, 0xFF, 0xFF])) + tag(2, shape) + tag(39, sprite) + tag(26, place) + tag(12, stop) + tag(1, b'')
tags += tag(26, move) + tag(1, b'') + tag(0, b'')
body = rect(0, 2400, 0, 1800) + struct.pack('<HH', 24 << 8, 2) + tags
open(sys.argv[1], 'wb').write(b'FWS' + bytes([6]) + struct.pack('<I', 8 + len(body)) + body)
)PY";

std::vector<uint8_t> olderMovieByPython() {
  const std::string stem = testing::TempDir() + "older_movie_" + std::to_string(getpid());
  const std::string py = stem + ".py", out = stem + ".swf";
  const std::string script = kOlderMovieWriter;
  if (!test::writeBytes(py, std::vector<uint8_t>(script.begin(), script.end()))) return {};
  std::vector<uint8_t> bytes;
  if (std::system(("/usr/bin/python3 " + py + " " + out).c_str()) == 0) {
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
      std::fclose(f);
    }
  }
  std::remove(py.c_str());
  std::remove(out.c_str());
  return bytes;
}

// A movie of the older script layer made by another producer shows as an
// AVM1Movie under the Loader; its frames play, since its stop action is
// dropped with every other action, and the calls between the two script
// layers are off (2014).
TEST_F(LoaderTest, AnOlderScriptMovieShowsAsAnAvm1MovieAndPlaysWithoutItsActions) {
  const std::vector<uint8_t> file = olderMovieByPython();
  ASSERT_GT(file.size(), 40u);
  legacy::LegacyRuntime* rt = w.world.player().legacyRuntime();
  ASSERT_NE(rt, nullptr);
  // The clip's load action and the frame's stop, each two bytes, are queued (and dropped).
  int loads = 0, frames = 0, enterFrames = 0;
  rt->actionQueued = [&](const legacy::LegacyRuntime::QueuedAction& a) {
    if (a.length == 2) ++(a.timeline && a.timeline->movie() == a.timeline ? frames : loads);
    if (a.length == 3) ++enterFrames;
  };
  inside([&] {
    addLoader();
    listenToLoad();
    call(loader(), "loadBytes", {bytes(file), codeContext()});
  });
  bool first = false, second = false;
  const uint32_t red = 0xFF0000;
  for (int i = 0; i < 6; ++i) {
    tick();
    first = first || (w.at(20, 20) & 0xFFFFFF) == red;
    second = second || (w.at(70, 50) & 0xFFFFFF) == red;
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(second) << "the discarded stop left the timeline playing";
  EXPECT_NE(w.at(40, 30) & 0xFFFFFF, red);
  inside([&] {
    EXPECT_NE(events().find("init complete"), std::string::npos);
    ScriptValue content = get(loader(), "content");
    ASSERT_EQ(w.className(content), "AVM1Movie");
    EXPECT_EQ(get(content, "parent"), loader());
    EXPECT_EQ(valueToInt32(get(info(), "swfVersion")), 6);
    EXPECT_EQ(valueToInt32(get(info(), "actionScriptVersion")), 2);
    // Inside the loaded movie "_root" is its own root, not this content's main timeline.
    DisplayNode* root = DisplayObject::ofValue(content)->node();
    ASSERT_NE(root, nullptr);
    SwfContent* rootTimeline = root->timeline();
    DisplayNode* clip = root->firstChild();
    ASSERT_TRUE(clip && clip->timeline() && rootTimeline);
    EXPECT_EQ(rt->objectFromTargetPath(rt->movieObject(clip->timeline()), "_root"), rt->movieObject(rootTimeline));
    EXPECT_EQ(rt->objectFromTargetPath(rt->movieObject(clip->timeline()), "/"), rt->movieObject(rootTimeline));
    EXPECT_EQ(thrown([&] { call(content, "call", {s("f")}); }).id, 2014);
    EXPECT_EQ(thrown([&] { call(content, "addCallback", {s("f"), kNullObjectValue}); }).id, 2014);
  });
  EXPECT_FALSE(w.world.player().isContentAborted());
  EXPECT_EQ(loads, 1);
  EXPECT_GE(frames, 2);       // once each time the movie passes its frame 0
  EXPECT_GE(enterFrames, 4);  // once a frame
  rt->actionQueued = nullptr;
  EXPECT_EQ(rt->queuedActions(), 0u);
  // The player takes the movie's node out of the loader and unlinks it,
  // once; not while a removal of the node is under way.
  inside([&] {
    DisplayObject* movie = DisplayObject::ofValue(get(loader(), "content"));
    ASSERT_NE(movie, nullptr);
    DisplayNode* node = movie->node();
    ASSERT_NE(node, nullptr);
    DisplayNode* parent = node->parent();
    ASSERT_NE(parent, nullptr);
    node->setFlags(nodeflag::kBusy);
    EXPECT_FALSE(detachAvm1Movie(movie));
    EXPECT_EQ(node->parent(), parent);
    node->clearFlags(nodeflag::kBusy);
    EXPECT_TRUE(detachAvm1Movie(movie));
    EXPECT_EQ(movie->node(), nullptr);
    EXPECT_EQ(node->parent(), nullptr);
    EXPECT_FALSE(detachAvm1Movie(movie));
  });
}

// An AVM1Movie goes with its node: while the node shows it holds the object,
// so the collector takes both in one sweep (or at the player's end) and the
// object's destruction touches no node that may be finalised already. A
// node that lives on without its object (here the node and the load let
// go of it) leaves its parent at the next frame, as the object's
// destruction detaches it; the list of AVM1Movies forgets the object.
TEST_F(LoaderTest, ANodeOutlivingItsAvm1MovieLeavesTheTreeAtTheNextFrame) {
  const std::vector<uint8_t> file = olderMovieByPython();
  ASSERT_GT(file.size(), 40u);
  auto collect = [&] { inside([&] { core->gc()->collect(); core->gc()->collect(); }); };
  inside([&] {
    addLoader();
    call(loader(), "loadBytes", {bytes(file), codeContext()});
  });
  for (int i = 0; i < 3; ++i) tick();
  DisplayNode* node = nullptr;
  inside([&] {
    DisplayObject* movie = DisplayObject::ofValue(get(loader(), "content"));
    ASSERT_NE(movie, nullptr);
    node = movie->node();
  });
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->parent(), nullptr);
  // Shown, it stays whole through collections.
  collect();
  tick();
  ASSERT_NE(node->parent(), nullptr);
  ASSERT_TRUE(node->hasScriptObject());
  WeakPointerList& movies = core->avm1Movies();
  ASSERT_EQ(movies.length(), 1u);
  ASSERT_NE(movies.at(0), nullptr);
  // The node and the load let go of the object; script holds it nowhere.
  inside([&] {
    auto* info = dynamic_cast<loader::LoaderInfoObject*>(valueObject(get(loader(), "contentLoaderInfo")));
    ASSERT_NE(info, nullptr);
    info->setContent(nullptr);
    node->setScriptObject(nullptr);
  });
  collect();
  EXPECT_EQ(movies.at(0), nullptr) << "collected";
  EXPECT_NE(node->parent(), nullptr) << "the collection itself leaves the tree alone";
  tick();
  EXPECT_EQ(node->parent(), nullptr);
  EXPECT_EQ(movies.length(), 0u);
  tick();
  // A second movie unloaded and dropped with its loader goes with its node
  // in one sweep: nothing is left to detach.
  auto dropLoader = [&] {
    call(root(), "removeChild", {loader()});
    set(root(), "loader", kNullObjectValue);
  };
  inside([&] {
    dropLoader();
    addLoader();
    call(loader(), "loadBytes", {bytes(file), codeContext()});
  });
  for (int i = 0; i < 3; ++i) tick();
  ASSERT_EQ(movies.length(), 1u);
  inside([&] {
    call(loader(), "unload");
    dropLoader();
  });
  for (int i = 0; i < 10 && movies.length() > 0; ++i) {
    collect();
    tick();
  }
  // Collected with its node, and forgotten; a stale word the conservative stack
  // scan finds can keep both alive (as the collecting hunt showed now and then),
  // but an entry of a collected movie never outlasts a frame.
  EXPECT_TRUE(movies.length() == 0 || movies.at(0) != nullptr) << "an empty entry stayed";
  EXPECT_FALSE(w.world.player().isContentAborted());
}

}  // namespace
}  // namespace qz
