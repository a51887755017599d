// The network-information and DNS classes as content meets them on this
// platform: NetworkInfo cannot be made and is not supported, its value
// classes and the DNS records hold their declared values and take what is
// written, and every lookup ends at once in one "error" event.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz::test {
namespace {

using namespace abc_apilib;

class NetworkClassesTest : public ApiMessagesTest {
 protected:
  // Gives the class object itself, through which static properties such as "isSupported" are read;
  // make gives an instance.
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

TEST_F(NetworkClassesTest, NetworkInfoIsNotOffered) {
  inPlayer(world.player(), [&] {
    EXPECT_FALSE(valueToBoolean(get(cls(kClass_NetworkInfo), "isSupported")));
    EXPECT_TRUE(isNullValue(get(cls(kClass_NetworkInfo), "networkInfo")));
    EXPECT_EQ(text(get(cls(kClass_NetworkInfo), "permissionStatus")), "Denied");
    // The failed construction is observed as text: thrown runs the body and returns the message of
    // the error it raised.
    EXPECT_EQ(thrown([&] { make(kClass_NetworkInfo); }), "Error #2012: NetworkInfo class cannot be instantiated.");
  });
}

TEST_F(NetworkClassesTest, TheValueClassesHoldTheirDeclaredValues) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(text(get(cls(kClass_IPVersion), "IPV4")), "IPv4");
    EXPECT_EQ(text(get(cls(kClass_IPVersion), "IPV6")), "IPv6");
    ScriptValue address = make(kClass_InterfaceAddress);
    EXPECT_EQ(text(get(address, "address")), "");
    EXPECT_EQ(text(get(address, "broadcast")), "");
    // Minus one marks a prefix length that was never set, since 0 is a valid prefix; "mtu" below
    // starts the same way.
    EXPECT_EQ(valueToNumber(get(address, "prefixLength")), -1);
    EXPECT_EQ(text(get(address, "ipVersion")), "IPv4");
    set(address, "address", s("192.0.2.7"));
    set(address, "prefixLength", intToValue(24));
    EXPECT_EQ(text(get(address, "address")), "192.0.2.7");
    EXPECT_EQ(valueToNumber(get(address, "prefixLength")), 24);
    ScriptValue nic = make(kClass_NetworkInterface);
    EXPECT_EQ(text(get(nic, "name")), "");
    EXPECT_EQ(valueToNumber(get(nic, "mtu")), -1);
    EXPECT_FALSE(valueToBoolean(get(nic, "active")));
    // The lists start as null, not as empty arrays, so content has to test them before it reads a
    // length.
    EXPECT_TRUE(isNullValue(get(nic, "addresses")));
    EXPECT_TRUE(isNullValue(get(nic, "parent")));
    EXPECT_TRUE(isNullValue(get(nic, "subInterfaces")));
    ScriptValue parent = make(kClass_NetworkInterface);
    set(nic, "parent", parent);
    // The values themselves are compared, so the property must return the very object that was
    // stored, not an equal copy.
    EXPECT_EQ(get(nic, "parent"), parent);
  });
}

// One record class with the text properties expected to start as "" and the number properties
// expected to start as 0.
struct RecordRow {
  int32_t cls;
  std::vector<const char*> texts;
  std::vector<const char*> numbers;
};

TEST_F(NetworkClassesTest, DnsRecordsStartEmpty) {
  // Each row repeats "name" and "ttl", the two properties of the plain ResourceRecord, so they are
  // checked on every record class beside its own fields.
  const RecordRow rows[] = {{kClass_ResourceRecord, {"name"}, {"ttl"}},
                            {kClass_ARecord, {"name", "address"}, {"ttl"}},
                            {kClass_AAAARecord, {"name", "address"}, {"ttl"}},
                            {kClass_MXRecord, {"name", "exchange"}, {"ttl", "preference"}},
                            {kClass_PTRRecord, {"name", "ptrdName"}, {"ttl"}},
                            {kClass_SRVRecord, {"name", "target"}, {"ttl", "port", "weight", "priority"}}};
  inPlayer(world.player(), [&] {
    for (const RecordRow& r : rows) {
      ScriptValue record = make(r.cls);
      for (const char* t : r.texts) {
        ScriptValue v = get(record, t);
        // The type is checked apart from the text, so a property holding something other than a
        // string fails even if it converts to empty text.
        EXPECT_TRUE(isStringValue(v)) << t;
        EXPECT_EQ(text(v), "") << t;
      }
      for (const char* n : r.numbers) EXPECT_EQ(valueToNumber(get(record, n)), 0) << n;
    }
    // SRVRecord stands for the writable side: one number and one text are set and read back.
    ScriptValue srv = make(kClass_SRVRecord);
    set(srv, "port", intToValue(5060));
    set(srv, "target", s("sip.example.com"));
    EXPECT_EQ(valueToNumber(get(srv, "port")), 5060);
    EXPECT_EQ(text(get(srv, "target")), "sip.example.com");
  });
}

TEST_F(NetworkClassesTest, EveryLookupEndsAtOnceInOneErrorEvent) {
  inPlayer(world.player(), [&] {
    EXPECT_FALSE(valueToBoolean(get(cls(kClass_DNSResolver), "isSupported")));
    ScriptValue resolver = make(kClass_DNSResolver);
    std::vector<std::string> heard;
    // Five properties of the event are joined into one line, so a single comparison covers them
    // all and the vector's size tells how many events came.
    call(resolver, "addEventListener", {s("error"), listener([&](ScriptValue e) {
           heard.push_back(text(get(e, "type")) + " " + text(get(e, "errorID")) + " " + text(get(e, "text")) + " " +
                           text(get(e, "bubbles")) + " " + text(get(e, "cancelable")));
         })});
    call(resolver, "lookup", {s("www.example.com"), cls(kClass_ARecord)});
    // No tick runs between the lookup and this check, so the event must have been dispatched
    // inside the call. The two trailing false values are bubbles and cancelable.
    EXPECT_EQ(heard, (std::vector<std::string>{"error 2014 Error #2014: Feature is not available at this time. false false"}));
    // A listener added afterwards hears nothing of it.
    ScriptValue second = make(kClass_DNSResolver);
    // This lookup fails with nobody listening, and that must not throw out of the call.
    call(second, "lookup", {s("x"), cls(kClass_MXRecord)});
    int late = 0;
    call(second, "addEventListener", {s("error"), listener([&](ScriptValue) { ++late; })});
    // Were the event queued for delivery after lookup returned, a listener added in time could
    // still receive it; zero rules that out up to this point.
    EXPECT_EQ(late, 0);
    // The first resolver's list has not grown, so the second resolver's error went to its own
    // listeners only.
    EXPECT_EQ(heard.size(), 1u);
  });
}

}  // namespace
}  // namespace qz::test
