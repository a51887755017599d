// The classes that event fields are typed with: StorageVolume and
// StorageVolumeInfo as this device has them (no volumes), and the events
// that hold a StorageVolume or a MediaPromise refusing anything else (a volume refuses a root that is no File).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media/camera/MediaPromiseClasses.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

// Makes storage and media objects through their script classes and reads their properties back, or
// expects an error for an argument of the wrong class. Each test body runs through inside(), which
// enters the player and sets an application context, because creating a File needs those
// privileges. The helpers supply a plain object as the wrong argument and class values for reading
// static properties.
class EventFieldClassesTest : public test::ApiMessagesTest {
 protected:
  // As code of the application, which holds the file privileges.
  void inside(const std::function<void()>& body) {
    test::inPlayer(world.player(), [&] {
      // The scope object must live until body returns, since it holds the context current for the
      // calls made there.
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  ScriptValue plainObject() {
    ClassClosure* object = top->builtinClass(0);
    // The argument count 0 leaves out the receiver, which still takes the first slot of the array,
    // so the class itself is passed there.
    ScriptValue argv[1] = {objectToValue(object)};
    return object->construct(0, argv);
  }
  ScriptValue classOf(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

TEST_F(EventFieldClassesTest, AStorageVolumeKeepsWhatItWasMadeWith) {
  inside([&] {
    ScriptValue root = make(abc_apilib::kClass_File, {s("/media/card")});
    // The two flags differ on purpose, so that exchanging isWritable and isRemovable would be
    // noticed.
    ScriptValue v = make(abc_apilib::kClass_StorageVolume,
                         {root, s("Card"), kTrueValue, kFalseValue, s("FAT32"), s("E")});
    // Compares the values themselves, so the volume must hand back the same File and not an equal
    // copy.
    EXPECT_EQ(get(v, "rootDirectory"), root);
    EXPECT_EQ(text(get(v, "name")), "Card");
    EXPECT_TRUE(valueToBoolean(get(v, "isWritable")));
    EXPECT_FALSE(valueToBoolean(get(v, "isRemovable")));
    EXPECT_EQ(text(get(v, "fileSystemType")), "FAT32");
    EXPECT_EQ(text(get(v, "drive")), "E");

    // This device mounts no volumes.
    ScriptValue info = classOf(abc_apilib::kClass_StorageVolumeInfo);
    EXPECT_FALSE(valueToBoolean(get(info, "isSupported")));
    EXPECT_TRUE(isNullValue(get(info, "storageVolumeInfo")));
    // The method belongs to an instance, so one is made here, unlike the two static properties
    // above. The answer is null and not an empty list.
    EXPECT_TRUE(isNullValue(call(make(abc_apilib::kClass_StorageVolumeInfo), "getStorageVolumes")));

    // The arguments after the type and its two flags are the root directory and then the volume.
    ScriptValue event = make(abc_apilib::kClass_StorageVolumeChangeEvent,
                             {s("storageVolumeMount"), kFalseValue, kFalseValue, root, v});
    EXPECT_EQ(get(event, "storageVolume"), v);
    EXPECT_EQ(get(event, "rootDirectory"), root);
  });
}

TEST_F(EventFieldClassesTest, TypedEventFieldsRefuseOtherObjects) {
  inside([&] {
    struct Row {
      const char* name;
      std::function<void()> body;
    } rows[] = {
        {"volume", [&] {
           // The root is null, which leaves the plain object in the volume's place as the only
           // argument of a wrong class.
           make(abc_apilib::kClass_StorageVolumeChangeEvent,
                {s("storageVolumeMount"), kFalseValue, kFalseValue, kNullObjectValue, plainObject()});
         }},
        {"root", [&] {
           make(abc_apilib::kClass_StorageVolume,
                {plainObject(), s("Card"), kTrueValue, kFalseValue, s("FAT32"), s("E")});
         }},
        {"promise", [&] { make(abc_apilib::kClass_MediaEvent, {s("select"), kFalseValue, kFalseValue, plainObject()}); }},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // Error 1034 is the failed type coercion. The prefix of 12 characters includes the colon, so
      // the message text after it does not matter.
      EXPECT_EQ(thrown(row.body).substr(0, 12), "Error #1034:");
    }
    // A promise with default fields is enough, as the event checks the class of the object and not
    // its content.
    ScriptValue promise = objectToValue(media::makeMediaPromise(top, events::MediaPromiseFields{}));
    ScriptValue event = make(abc_apilib::kClass_MediaEvent, {s("select"), kFalseValue, kFalseValue, promise});
    EXPECT_EQ(get(event, "data"), promise);
    // The clone must carry the same promise object.
    EXPECT_EQ(get(call(event, "clone"), "data"), promise);
  });
}

}  // namespace
}  // namespace qz
