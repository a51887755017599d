// Remote notifications: the subscription options keep only the style words,
// a notifier asks the player's platform to register for its styles (all of
// them when none is chosen) and to register again with none, and its
// listeners of the three notification event types put it once on its
// player's list of notifiers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/platform/HeadlessPlatform.h"
#include "services/platform/RemoteNotifierObject.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// A platform that answers the device's styles and notes every registration ("-" for an unsubscription).
class RegisteringPlatform final : public HeadlessPlatform {
 public:
  // The vector is borrowed; it belongs to the fixture, which reads it after the calls.
  explicit RegisteringPlatform(std::vector<std::string>* calls) : calls_(calls) {}
  // This order is what the script sees: supportedNotificationStyles is expected to read
  // "alert,sound,badge".
  std::vector<std::string> remoteNotificationStyles() override { return {"alert", "sound", "badge"}; }
  void subscribeRemoteNotifications(const std::vector<std::string>& styles) override {
    std::string line;
    // The comma is added once the line has text, so {sound, badge} is noted as "[sound,badge]". An
    // empty list becomes "[]", which keeps it apart from the "-" of an unsubscription.
    for (const std::string& s : styles) line += (line.empty() ? "" : ",") + s;
    calls_->push_back("[" + line + "]");
  }
  void unsubscribeRemoteNotifications() override { calls_->push_back("-"); }

 private:
  std::vector<std::string>* calls_;
};

class RemoteNotifierTest : public test::ApiPlayerTest {
 protected:
  // The base set-up comes first, and the recording platform is in place before a test body makes a
  // notifier, so that the registrations land in `calls`.
  void SetUp() override {
    ApiPlayerTest::SetUp();
    world.player().setPlatform(std::make_unique<RegisteringPlatform>(&calls));
  }
  // Builds a script vector of String with its full length at once, then fills it slot by slot; `i`
  // must stay below that length, which holds because both come from `items`.
  ScriptValue words(std::initializer_list<const char*> items) {
    ClassClosure* stringClass = top->builtinClass(builtinClassIndex(BuiltinClass::String));
    VectorBaseObject* v = VectorClass::createVector(top, stringClass, uint32_t(items.size()));
    uint32_t i = 0;
    for (const char* item : items) v->convertAndStore(i++, s(item));
    return objectToValue(v);
  }
  std::string joined(ScriptValue vector) { return text(call(vector, "join", {s(",")})); }
  // Null means that the player has no list at all, which the tests tell apart from a list without
  // entries. Ask again after each change instead of keeping the pointer, since the list goes away
  // with its last notifier.
  const RemoteNotifierList* listOfPlayer() { return RemoteNotifierList::find(&world.player()); }

  std::vector<std::string> calls;
};

TEST_F(RemoteNotifierTest, OptionsKeepOnlyTheStyleWords) {
  inPlayer(world.player(), [&] {
    ScriptValue options = make(kClass_RemoteNotifierSubscribeOptions);
    ScriptValue initial = get(options, "notificationStyles");
    ASSERT_FALSE(isNullValue(initial)) << "empty, not null";
    EXPECT_EQ(valueToNumber(get(initial, "length")), 0);
    set(options, "notificationStyles", words({"badge", "ring", "alert", "Alert"}));
    // "ring" is no style word and "Alert" differs in case, so both are dropped without an error.
    // The two that remain keep the order they were given in, not the platform's order.
    EXPECT_EQ(joined(get(options, "notificationStyles")), "badge,alert");
    set(options, "notificationStyles", kNullValue);
    // Null is taken as "no styles": it replaces badge and alert, and the property reads as an
    // empty vector whose length can still be asked.
    EXPECT_EQ(valueToNumber(get(get(options, "notificationStyles"), "length")), 0);
  });
}

TEST_F(RemoteNotifierTest, SubscribingRegistersTheChosenStylesOrAll) {
  inPlayer(world.player(), [&] {
    ScriptValue notifier = make(kClass_RemoteNotifier);
    ScriptValue options = make(kClass_RemoteNotifierSubscribeOptions);
    call(notifier, "subscribe", {options});  // none chosen: the platform takes every style
    // A null options object counts like options without styles and is noted as "[]" too.
    call(notifier, "subscribe", {kNullValue});
    set(options, "notificationStyles", words({"sound", "badge"}));
    call(notifier, "subscribe", {options});
    call(notifier, "subscribe", {options});  // each call registers again
    call(notifier, "unsubscribe");
    // The whole sequence is compared in one go, so a missing, merged or reordered registration
    // fails it.
    EXPECT_EQ(calls, (std::vector<std::string>{"[]", "[]", "[sound,badge]", "[sound,badge]", "-"}));
    ScriptValue cls = objectToValue(top->apiClasses()->get(uint32_t(kClass_RemoteNotifier)));
    ScriptValue styles = get(cls, "supportedNotificationStyles");
    EXPECT_EQ(joined(styles), "alert,sound,badge");
    // The second read must give the very vector of the first, so the property does not build a new
    // one per read.
    EXPECT_EQ(valueObject(get(cls, "supportedNotificationStyles")), valueObject(styles)) << "the same object";
    EXPECT_EQ(text(get(objectToValue(top->apiClasses()->get(uint32_t(kClass_NotificationType))), "CRITICAL")),
              "critical");
  });
}

TEST_F(RemoteNotifierTest, ListenersOfItsEventTypesListTheNotifierOnce) {
  inPlayer(world.player(), [&] {
    ScriptValue a = make(kClass_RemoteNotifier);
    ScriptValue b = make(kClass_RemoteNotifier);
    // Two separate listener objects, so that the token and status listeners of `a` can be removed
    // one after the other.
    ScriptValue onToken = listener([](ScriptValue) {});
    ScriptValue onStatus = listener([](ScriptValue) {});
    call(a, "addEventListener", {s("complete"), onToken});
    // "complete" is not one of the three notification types, so the player still has no list, not
    // even an empty one.
    EXPECT_EQ(listOfPlayer(), nullptr) << "other types list nothing";
    call(a, "addEventListener", {s("token"), onToken});
    call(a, "addEventListener", {s("status"), onStatus});
    call(b, "addEventListener", {s("notification"), onStatus});
    ASSERT_NE(listOfPlayer(), nullptr);
    // Three listeners of the listed types exist by now, two on `a` and one on `b`, yet the count
    // is 2.
    ASSERT_EQ(listOfPlayer()->notifiers().size(), 2u) << "each notifier once";
    // The entries stand in the order in which the notifiers first got such a listener.
    EXPECT_EQ(listOfPlayer()->notifiers()[0], valueObject(a));
    call(a, "removeEventListener", {s("token"), onToken});
    EXPECT_EQ(listOfPlayer()->notifiers().size(), 2u) << "a status listener is left";
    call(a, "removeEventListener", {s("status"), onStatus});
    // `a` still has its "complete" listener, but that does not hold it in the list. Its entry goes
    // with the last of the three types, and `b` moves from index 1 to index 0.
    ASSERT_EQ(listOfPlayer()->notifiers().size(), 1u);
    EXPECT_EQ(listOfPlayer()->notifiers()[0], valueObject(b));
    call(b, "removeEventListener", {s("notification"), onStatus});
    EXPECT_EQ(listOfPlayer(), nullptr) << "the last one leaves no list";
  });
}

}  // namespace
}  // namespace qz
