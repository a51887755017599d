// MediaPromise as content sees it: what a promise made by the player holds,
// what opening a file or a stream does, and the stream's events passed on
// to the promise's own listeners.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/media/MediaPromiseClasses.h"
#include "apilib/MediaPromise.h"
#include "apilib_block.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/EventDispatcherObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"

namespace qz {
namespace {

class MediaPromiseTest : public test::ApiMessagesTest {
 protected:
  void inside(const std::function<void()>& body) { test::inPlayer(world.player(), body); }
  media::MediaPromiseObject* promise(String* uri, String* type, String* path, ScriptObject* stream) {
    return static_cast<media::MediaPromiseObject*>(
        media::makeMediaPromise(top, events::MediaPromiseFields{path, type, uri, stream}));
  }
  MethodEnv* env() { return valueObject(listener([](ScriptValue) {}))->asFunctionObject()->methodEnv(); }
};

TEST_F(MediaPromiseTest, APromiseAnswersWhatItWasMadeWith) {
  inside([&] {
    ScriptValue stream = make(abc_apilib::kClass_EventDispatcher);
    ScriptValue p = objectToValue(promise(nullptr, str("image"), nullptr, valueObject(stream)));
    EXPECT_TRUE(isNullValue(call(p, "getURI")));
    EXPECT_EQ(text(get(p, "mediaType")), "image");
    EXPECT_TRUE(isNullValue(get(p, "relativePath")));
    EXPECT_EQ(call(p, "getMediaStreamObject"), stream);
    EXPECT_TRUE(valueToBoolean(get(p, "isAsync")));
    EXPECT_TRUE(isNullValue(get(p, "file"))) << "no file behind a stream";
    EXPECT_EQ(thrown([&] { call(p, "close"); }), "") << "nothing opened, nothing to close";
    // The stream must be one to read from.
    EXPECT_EQ(thrown([&] { call(p, "open"); }).substr(0, 12), "Error #1034:");

    ScriptValue none = objectToValue(promise(nullptr, str("image"), nullptr, nullptr));
    EXPECT_TRUE(isNullValue(call(none, "open")));

    // No file classes exist here: a file's promise says so instead of pretending.
    ScriptValue file = objectToValue(promise(str("file:///v.mov"), str("video"), str("v.mov"), nullptr));
    EXPECT_EQ(text(call(file, "getURI")), "file:///v.mov");
    EXPECT_EQ(text(get(file, "relativePath")), "v.mov");
    EXPECT_EQ(thrown([&] { get(file, "file"); }), "Error #2014: Feature is not available at this time.");
    EXPECT_EQ(thrown([&] { call(file, "open"); }), "Error #2014: Feature is not available at this time.");

    ScriptValue type = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_MediaType)));
    EXPECT_EQ(text(get(type, "IMAGE")), "image");
    EXPECT_EQ(text(get(type, "VIDEO")), "video");
  });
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
    abc_apilib::MediaPromise_::set__stream(p, valueObject(stream));
    abc_apilib::MediaPromise_registerEventHandlers(p, env());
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

}  // namespace
}  // namespace qz
