// MediaPromise as content sees it: what a promise made by the player holds,
// what opening a file or a stream does, and the stream's events passed on
// to the promise's own listeners.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "media/camera/MediaPromiseClasses.h"
#include "apilib/MediaPromise.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "display/events/EventDispatcherObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"

namespace qz {
namespace {

class MediaPromiseTest : public test::ApiMessagesTest {
 protected:
  // As code of the application, which holds the file privileges.
  void inside(const std::function<void()>& body) {
    test::inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  media::MediaPromiseObject* promise(String* uri, String* type, String* path, ScriptObject* stream) {
    return static_cast<media::MediaPromiseObject*>(
        media::makeMediaPromise(top, events::MediaPromiseFields{path, type, uri, stream}));
  }
  MethodEnv* env() { return valueObject(listener([](ScriptValue) {}))->asFunctionObject()->methodEnv(); }
};

TEST_F(MediaPromiseTest, APromiseAnswersWhatItWasMadeWith) {
  inside([&] {
    ScriptValue stream = make(abc_apilib::kClass_InputMediaStream);
    ScriptValue p = objectToValue(promise(nullptr, str("image"), nullptr, valueObject(stream)));
    EXPECT_TRUE(isNullValue(call(p, "getURI")));
    EXPECT_EQ(text(get(p, "mediaType")), "image");
    EXPECT_TRUE(isNullValue(get(p, "relativePath")));
    EXPECT_EQ(call(p, "getMediaStreamObject"), stream);
    EXPECT_TRUE(valueToBoolean(get(p, "isAsync")));
    EXPECT_TRUE(isNullValue(get(p, "file"))) << "no file behind a stream";
    EXPECT_EQ(thrown([&] { call(p, "close"); }), "") << "nothing opened, nothing to close";
    EXPECT_EQ(call(p, "open"), stream) << "a stream bound to no media opens to nothing";
    // The stream must be one to read from.
    ScriptValue other = objectToValue(
        promise(nullptr, str("image"), nullptr, valueObject(make(abc_apilib::kClass_EventDispatcher))));
    EXPECT_TRUE(isNullValue(call(other, "getMediaStreamObject"))) << "no InputMediaStream";
    EXPECT_EQ(thrown([&] { call(other, "open"); }).substr(0, 12), "Error #1034:");

    ScriptValue none = objectToValue(promise(nullptr, str("image"), nullptr, nullptr));
    EXPECT_TRUE(isNullValue(call(none, "open")));

    ScriptValue file = objectToValue(promise(str("file:///v.mov"), str("video"), str("v.mov"), nullptr));
    EXPECT_EQ(text(call(file, "getURI")), "file:///v.mov");
    EXPECT_EQ(text(get(file, "relativePath")), "v.mov");
    // A file's stream is a FileStream opened asynchronously on it: a missing file is its "ioError" later.
    ScriptValue opened = call(file, "open");
    ASSERT_NE(events::EventDispatcherObject::ofValue(opened), nullptr);
    EXPECT_TRUE(events::EventDispatcherObject::ofValue(opened)->isOfClass("pryle.filesystem", "FileStream"));
    EXPECT_EQ(thrown([&] { call(file, "close"); }), "");

    ScriptValue type = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_MediaType)));
    EXPECT_EQ(text(get(type, "IMAGE")), "image");
    EXPECT_EQ(text(get(type, "VIDEO")), "video");
  });
}

// A promise of a recorded file answers a File for its URI: the file python
// wrote there, of the size python gives, and a new File each time.
TEST_F(MediaPromiseTest, AFilesPromiseAnswersAFileForItsUri) {
  const std::string root = testing::TempDir() + "mediapromise_" + std::to_string(getpid());
  const std::string path = root + "/clip one.mov";
  ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "' && /usr/bin/python3 -c \"import sys; "
                         "open(sys.argv[1], 'wb').write(bytes(range(256)) * 40)\" '" + path + "'")
                            .c_str()),
            0);
  std::string pythonSize;
  if (FILE* p = popen(("/usr/bin/python3 -c \"import os, sys; print(os.path.getsize(sys.argv[1]))\" '" + path + "'")
                          .c_str(),
                      "r")) {
    char buffer[64] = {};
    if (fgets(buffer, sizeof buffer, p)) pythonSize = buffer;
    pclose(p);
  }
  inside([&] {
    const std::string url = "file://" + root + "/clip%20one.mov";
    ScriptValue p = objectToValue(promise(str(url.c_str()), str("video"), str("clip one.mov"), nullptr));
    ScriptValue file = get(p, "file");
    ASSERT_FALSE(isNullValue(file));
    EXPECT_EQ(text(get(file, "nativePath")), path);
    EXPECT_EQ(text(get(file, "name")), "clip one.mov");
    EXPECT_TRUE(valueToBoolean(get(file, "exists")));
    EXPECT_EQ(std::to_string(int64_t(valueToNumber(get(file, "size")))) + "\n", pythonSize);
    EXPECT_NE(valueObject(get(p, "file")), valueObject(file)) << "a new File each time";
    // An empty URI is no file.
    EXPECT_TRUE(isNullValue(get(objectToValue(promise(str(""), str("video"), nullptr, nullptr)), "file")));
  });
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST_F(MediaPromiseTest, AnOpenStreamsEventsReachThePromise) {
  inside([&] {
    ScriptValue stream = make(abc_apilib::kClass_EventDispatcher);
    media::MediaPromiseObject* p = promise(nullptr, str("image"), nullptr, valueObject(stream));
    std::string heard;
    for (const char* type : {"progress", "complete", "ioError", "close"}) {
      call(objectToValue(p), "addEventListener", {s(type), listener([&](ScriptValue e) {
             heard += text(get(e, "type")) + (valueObject(get(e, "target")) == p ? "@promise " : "@stream ");
           })});
    }
    // The stream as open left it (an event dispatcher that is read from).
    abc_apilib::as::MediaPromise handle(p);
    handle._stream(valueObject(stream));
    abc_apilib::MediaPromise_registerEventHandlers(handle, env());
    auto* source = events::EventDispatcherObject::ofValue(stream);
    source->dispatchSimpleEvent(str("progress"), false, false);
    source->dispatchIOErrorEvent(str("ioError"), false, false, 2032, nullptr);
    source->dispatchSimpleEvent(str("complete"), false, false);
    source->dispatchSimpleEvent(str("close"), false, false);
    EXPECT_EQ(heard, "progress@promise ioError@promise complete@promise close@promise ");
    heard.clear();
    source->dispatchSimpleEvent(str("progress"), false, false);
    EXPECT_EQ(heard, "") << "after close the stream's events stay its own";
    EXPECT_FALSE(source->hasListener(str("progress")));
    // An event dispatcher is no stream class: closing leaves it alone.
    EXPECT_EQ(thrown([&] { call(objectToValue(p), "close"); }), "");
  });
}

// The wrapper the clipboard puts around a file promise: the promise's members forwarded, the data source's events
// listened to while it is open (for hooks that do nothing here); without a promise every member is 1009.
TEST_F(MediaPromiseTest, AFilePromiseWrapperForwardsThePromiseAndListensToItsSource) {
  inside([&] {
    ScriptValue p = objectToValue(promise(str("file:///tmp/missing-clip.mov"), str("video"), str("clip.mov"), nullptr));
    ScriptValue wrapper = make(abc_apilib::kClass_FilePromiseWrapper, {p});
    EXPECT_EQ(valueObject(get(wrapper, "filePromise")), valueObject(p));
    EXPECT_EQ(call(wrapper, "isAsync"), kTrueValue);
    EXPECT_EQ(text(call(wrapper, "relativePath")), "clip.mov");
    ScriptValue source = call(wrapper, "open");
    auto* stream = events::EventDispatcherObject::ofValue(source);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->isOfClass("pryle.filesystem", "FileStream"));
    for (const char* type : {"open", "close", "complete", "progress", "socketData", "ioError", "securityError",
                             "httpStatus", "httpResponseStatus"})
      EXPECT_EQ(call(source, "hasEventListener", {s(type)}), kTrueValue) << type;
    // The missing file's "ioError" reaches the wrapper's listener and the promise's listeners.
    std::string heard;
    call(p, "addEventListener", {s("ioError"), listener([&](ScriptValue e) { heard = text(get(e, "errorID")); })});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
      if (world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      world.player().serviceAsyncMessages(1000);
    }
    EXPECT_EQ(heard, "3003");
    EXPECT_EQ(thrown([&] { call(wrapper, "close"); }), "");
    for (const char* type : {"open", "socketData", "securityError", "httpStatus", "httpResponseStatus"})
      EXPECT_EQ(call(source, "hasEventListener", {s(type)}), kFalseValue) << type;

    ScriptValue empty = make(abc_apilib::kClass_FilePromiseWrapper, {kNullValue});
    EXPECT_TRUE(isNullValue(get(empty, "filePromise")));
    for (const char* member : {"isAsync", "relativePath", "open", "close"})
      EXPECT_EQ(thrown([&] { call(empty, member); }).substr(0, 11), "Error #1009") << member;
  });
}

}  // namespace
}  // namespace qz
