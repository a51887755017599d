// Group specifier texts: the text rules (numbers, options, SHA-256, the
// multicast address option parsed from what a script gives), the script
// class that builds a group's text from its options, the library's reading
// of the texts it builds, and NetGroup's statistics and constant classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "net/p2p/GroupspecText.h"
#include "apilib/GroupSpecifier.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/group/Groupspec.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

namespace gs = net::groupspec;

// A number is written as base-128 groups, highest group first, with the top bit set on each byte
// but the last. 300 is 2 * 128 + 44, so it becomes 82 2c; 0x7fffffff has 31 bits and needs five
// bytes, the first holding just the top three bits (87).
TEST(GroupspecTextTest, NumbersAndOptions) {
  struct Row {
    uint32_t n;
    const char* vlu;
  } rows[] = {{0, "00"}, {2, "02"}, {127, "7f"}, {128, "8100"}, {300, "822c"}, {0x7fffffff, "87ffffff7f"}};
  for (const Row& row : rows) EXPECT_EQ(gs::vlu(row.n), row.vlu) << row.n;
  // The length byte counts the type byte as well as the value: three value bytes and the type 14
  // (0e) make 04, then 0e, then the digits. The value is passed as hexadecimal text, so its byte
  // count is half its length.
  EXPECT_EQ(gs::toOption(14, "616263"), "040e616263");
  // An empty value still has its type byte, so the length is 1 and never 0. That leaves a lone 00
  // free to mark the end of the specifier in the texts below.
  EXPECT_EQ(gs::toOption(3, ""), "0103");
  EXPECT_EQ(gs::toOption(127, gs::vlu(2)), "027f02");
  // Six groups of two bytes and four dotted bytes fill the 16 bytes of an IPv6 address exactly;
  // the seven groups of the next check would make 18.
  EXPECT_TRUE(gs::inetToHex6("1:2:3:4:5:6:1.2.3.4", 1.0).ok());
  EXPECT_EQ(gs::inetToHex6("1:2:3:4:5:6:7:1.2.3.4", 1.0).error, gs::TextError::InvalidAddress);
  EXPECT_EQ(gs::inetToHex6("1.2.3.4", 1.0).error, gs::TextError::InvalidAddress) << "a dotted part needs a colon first";
  EXPECT_EQ(gs::hexByte(255), "ff");
  EXPECT_EQ(gs::hexByte(10), "0a");
  // Outside 0 to 255 the result is empty instead of wrapping to two digits. The script class turns
  // this into a RangeError, which a later test checks.
  EXPECT_FALSE(gs::hexByte(256));
  EXPECT_FALSE(gs::hexByte(-1));
  // The salted hash puts the salt's digits before the digest of salt and password (python3's hashlib).
  EXPECT_EQ(gs::saltedSha256("salt", "pw"),
            "73616c7421baed949b716c49cbf7d8fe79412f1dc104745650a32081ae0be0b967aeb7f3");
  // With no salt nothing stands before the digest, so this is the plain SHA-256 of "pw" with 64
  // digits. The salted text above has eight more: 73616c74 is "salt".
  EXPECT_EQ(gs::saltedSha256("", "pw"), "30c952fab122c3f9759f02a6d95c3758b246b4fee239957b2d4fee46e26170c4");
  // Digests around the padding's block edges, also from hashlib.
  struct Digest {
    // SHA-256 pads with one 80 byte and an eight-byte length. 55 bytes are the most that still fit
    // one 64-byte block (55 + 1 + 8); 56 spill into a second; 64 need a whole block of padding; a
    // million bytes are 15625 full blocks and one more for the padding.
    std::string input;
    const char* hex;
  } digests[] = {{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                 {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
                 {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
                 {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
                 {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};
  // A failure prints the input's length, which tells the rows apart without writing out a million
  // characters.
  for (const Digest& d : digests) EXPECT_EQ(gs::sha256Hex(d.input), d.hex) << d.input.size();
}

// One call of the encoder and what it must give. Success and both kinds of refusal share the last
// column as text, so a single comparison in the test body covers them all.
struct AddressRow {
  // This becomes the test's name in gtest, so it must be unique among the rows and hold just
  // letters, digits and underscores.
  const char* name;
  const char* address;
  // Empty means that the port is not given as an argument and has to stand in the address text. It
  // is a double, as a script's number is, so -1 and 65536 reach the range check unchanged.
  std::optional<double> port;
  const char* source;  // null: none
  // The bytes are length, type 0a, address, port and source. In 070ae00000fe7530 the length 7 is 1
  // + 4 + 2 and 7530 is port 30000; an IPv4 source adds four bytes (0b), and IPv6 gives 13 without
  // a source and 23 with one.
  const char* option;  // the option, or "range" / "invalid"
};

// The fixture holds no state of its own; it just binds the rows below to the test body.
class MulticastAddressTest : public ::testing::TestWithParam<AddressRow> {};

TEST_P(MulticastAddressTest, EncodesOrRefuses) {
  const AddressRow& row = GetParam();
  // A null source has to become an empty optional and not an empty string, because a string, even
  // an empty one, would count as a source that was given.
  gs::Encoded e = gs::encodeIPMulticastAddress(
      row.address, row.port, row.source ? std::optional<std::string_view>(row.source) : std::nullopt);
  // The error is checked before the text is used, so a row that expects a refusal fails if the
  // encoder returns an option, and the other way round.
  std::string got = e.error == gs::TextError::Range            ? "range"
                    : e.error == gs::TextError::InvalidAddress ? "invalid"
                                                               : e.text;
  EXPECT_EQ(got, row.option);
}

// The rows pin the order of the two readings: IPv6 is tried first and IPv4 after it. This is why a
// bad port on an IPv6 text ends as "invalid", while the same port on an IPv4 text is "range". A
// port must come from the text or from the argument: none is refused, and so is one from both in
// the IPv6 row. The octet 4294967297 is 2^32 + 1 and would pass as 1 if the digits were added up
// in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Addresses, MulticastAddressTest,
    ::testing::Values(
        AddressRow{"v4WithPort", "224.0.0.254:30000", {}, nullptr, "070ae00000fe7530"},
        AddressRow{"v4InBrackets", "group [224.0.0.254]:30000 here", {}, nullptr, "070ae00000fe7530"},
        AddressRow{"v4PortArgument", "224.0.0.254", 30000, nullptr, "070ae00000fe7530"},
        AddressRow{"v4Source", "224.0.0.254:30000", {}, "10.0.0.1", "0b0ae00000fe75300a000001"},
        AddressRow{"v4PortTooLarge", "224.0.0.254", 65536, nullptr, "range"},
        AddressRow{"v4OctetTooLarge", "224.0.0.256:1", {}, nullptr, "range"},
        // An octet whose digits wrap around 32 bits is still too large.
        AddressRow{"v4OctetPast32Bits", "4294967297.0.0.1:1", {}, nullptr, "range"},
        AddressRow{"v4NegativePort", "224.0.0.254", -1, nullptr, "range"},
        AddressRow{"v4NoPort", "224.0.0.254", {}, nullptr, "invalid"},
        AddressRow{"nothing", "", {}, nullptr, "invalid"},
        AddressRow{"v6WithPort", "[ff0e::1]:30000", {}, nullptr, "130aff0e00000000000000000000000000017530"},
        AddressRow{"v6PortArgument", "ff0e::1", 30000, nullptr, "130aff0e00000000000000000000000000017530"},
        AddressRow{"v6Source", "[ff0e::1]:30000", {}, "[fe80::2]", "230aff0e00000000000000000000000000017530fe800000000000000000000000000002"},
        AddressRow{"v6DottedAfterDoubleColon", "::ffff:1.2.3.4", 30000, nullptr, "130a00000000000000000000ffff010203047530"},
        AddressRow{"v6DottedAfterSixGroups", "1:2:3:4:5:6:1.2.3.4", 30000, nullptr, "130a00010002000300040005000601020304" "7530"},
        // Refused as IPv6 (seven groups before the dotted part), the text still holds an IPv4 address.
        AddressRow{"v6DottedAfterSevenGroups", "1:2:3:4:5:6:7:1.2.3.4", 30000, nullptr, "070a010203047530"},
        // A port too large fails the IPv6 reading; the IPv4 one finds no address.
        AddressRow{"v6PortTooLarge", "[ff0e::1]:65536", {}, nullptr, "invalid"},
        AddressRow{"v6PortArgumentTooLarge", "ff0e::1", 65536, nullptr, "invalid"},
        AddressRow{"v6PortAsHexDigits", "[ff0e::1]:7fff", {}, nullptr, "invalid"},
        AddressRow{"v6TwoDoubleColons", "[ff0e::1::2]:1", {}, nullptr, "invalid"},
        AddressRow{"v6GroupTooLarge", "[ff0e::10000]:1", {}, nullptr, "invalid"},
        AddressRow{"v6TooManyGroups", "[1:2:3:4:5:6:7:8:9]:1", {}, nullptr, "invalid"},
        AddressRow{"v6PortGivenTwice", "[ff0e::1]:30000", 30000, nullptr, "invalid"}),
    [](const ::testing::TestParamInfo<AddressRow>& info) { return info.param.name; });

// The script tests run here. Objects are made and called inside as(), since the class takes its
// starting version from the SWF version of the content that is running.
class GroupSpecifierClassTest : public test::ApiMessagesTest {
 protected:
  /// Runs `body` in the player as code of content of `swfVersion`.
  void as(int32_t swfVersion, const std::function<void()>& body) {
    // The body runs inside the player with a security context for one fixed URL and the given SWF
    // version. The scope object lives until the body returns, so code after as() no longer runs as
    // that content.
    test::inPlayer(world.player(), [&] {
      SecurityContext* context = world.player().securityRegistry().contextForUrl("http://a.example/m.swf", swfVersion, true);
      CurrentSecurityContextScope scope(&world.player(), context);
      body();
    });
  }
  // Needs a running content context: the last check of BadNamesAndAddressesAreRefused shows that
  // the same call throws a SecurityError without one.
  ScriptValue spec(const char* name) { return make(abc_apilib::kClass_GroupSpecifier, {s(name)}); }
  // The class object itself, for static methods and properties, where spec() gives an instance.
  ScriptValue specClass() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_GroupSpecifier))); }
  // Fixes the form to name and message, so expected texts read like "RangeError: Value out of
  // range" and a wrong error class fails as well as a wrong message.
  std::string thrown(const std::function<void()>& body) { return ApiMessagesTest::thrown(body, Form::NameAndMessage); }
  std::string textOf(ScriptValue spec, const char* method) { return text(call(spec, method)); }
  std::string textOf(ScriptValue v) { return text(v); }
};

// The order of the options in the text is fixed by the class and does not follow the order of the
// calls. The test sets everything, compares the whole text, then undoes each step and expects the
// first text again.
TEST_F(GroupSpecifierClassTest, TheTextFollowsTheOptionsInTheirOrder) {
  as(18, [&] {
    ScriptValue g = spec("abc");
    set(g, "postingEnabled", kTrueValue);
    // Read in pieces: 027f02 is the version option with value 2, 0103 is posting, 040e616263 is
    // the tag "abc", and 00 ends the specifier proper.
    EXPECT_EQ(textOf(g, "groupspecWithoutAuthorizations"), "G:027f020103040e61626300");
    EXPECT_TRUE(valueToBoolean(get(g, "postingEnabled")));
    EXPECT_FALSE(valueToBoolean(get(g, "routingEnabled")));

    struct Row {
      const char* property;
      const char* option;
    } rows[] = {{"routingEnabled", "0100"}, {"multicastEnabled", "0101"}, {"objectReplicationEnabled", "0102"},
                {"serverChannelEnabled", "010c"}, {"peerToPeerDisabled", "010d"},
                {"ipMulticastMemberUpdatesEnabled", "011b"}};
    // The version option comes first. Posting was already switched on above, so it is absent from
    // the rows and still has to appear as 0103 in fourth place.
    std::string expected = "G:027f02";
    for (const Row& row : rows) set(g, row.property, kTrueValue);
    // routing, multicast, replication, posting, then channel and peer-to-peer, the tag, member updates.
    expected += std::string("0100") + "0101" + "0102" + "0103" + "010c" + "010d" + "040e616263" + "011b" + "00";
    EXPECT_EQ(textOf(g, "groupspecWithoutAuthorizations"), expected);
    // Addresses and bootstrap peers go after the closing 00, so they add to the text without
    // changing the part that names the group.
    call(g, "addIPMulticastAddress", {s("224.0.0.254"), intToValue(30000)});
    call(g, "addBootstrapPeer", {s("abcd")});
    EXPECT_EQ(textOf(g, "groupspecWithoutAuthorizations"), expected + "070ae00000fe7530" + "030babcd");
    // With no password set there is nothing to authorize, and the two texts are equal.
    EXPECT_EQ(textOf(g, "groupspecWithAuthorizations"), textOf(g, "groupspecWithoutAuthorizations"));

    // The password is the first argument and the salt the second, although in the stored hash the
    // salt's digits come first.
    call(g, "setPublishPassword", {s("pw"), s("salt")});
    call(g, "setPostingPassword", {s("pw")});
    // Option 5 carries the four salt bytes and the 32 digest bytes; option 7, set without a salt,
    // carries the digest alone. Both go through toOption, which adds the length byte, here 25 and
    // 21.
    std::string publishHash = gs::toOption(5, "73616c7421baed949b716c49cbf7d8fe79412f1dc104745650a32081ae0be0b967aeb7f3");
    std::string postingHash = gs::toOption(7, "30c952fab122c3f9759f02a6d95c3758b246b4fee239957b2d4fee46e26170c4");
    // The authorizations hold the password itself and not its hash: 7077 is "pw", under type 15
    // for publishing and 17 for posting.
    EXPECT_EQ(textOf(g, "authorizations"), "0315" "7077" "0317" "7077");
    std::string without = textOf(g, "groupspecWithoutAuthorizations");
    // The hashes belong to the specifier proper: they stand right after the switches up to posting
    // and before the server channel option. Changing a password therefore changes the group.
    EXPECT_NE(without.find("0103" + publishHash + postingHash + "010c"), std::string::npos) << without;
    // toString gives the text with authorizations, so printing a specifier shows its passwords in
    // hexadecimal.
    EXPECT_EQ(textOf(g, "toString"), without + "031570770317" "7077");

    // Posting is not among the rows, so it stays on and remains in the text expected below.
    for (const Row& row : rows) set(g, row.property, kFalseValue);
    // A call without arguments clears the password just as the empty string on the next line does;
    // in both cases the hash and the authorization disappear.
    call(g, "setPublishPassword");
    call(g, "setPostingPassword", {s("")});
    call(g, "clearIPMulticastAddresses");
    call(g, "clearBootstrapPeers");
    EXPECT_EQ(textOf(g, "toString"), "G:027f020103040e61626300");

    set(g, "minGroupspecVersion", intToValue(0));
    // A version below 1 is raised to 1 and not refused with an error.
    EXPECT_EQ(valueToInt32(get(g, "minGroupspecVersion")), 1);
    EXPECT_EQ(textOf(g, "toString"), "G:0103040e61626300") << "version 1 needs no option";
    EXPECT_EQ(valueToInt32(get(specClass(), "maxSupportedGroupspecVersion")), 2);
  });
  // The starting version depends on the content: version 10 content gets 1, so its text has no
  // 027f02, while version 18 content gets 2.
  as(10, [&] {
    EXPECT_EQ(textOf(spec("abc"), "toString"), "G:040e61626300") << "older content starts at version 1";
  });
}

// Covers makeUnique and the native functions below the script class, which are called here
// directly with an environment borrowed from a listener function.
TEST_F(GroupSpecifierClassTest, UniqueNamesAndTheNatives) {
  as(18, [&] {
    ScriptValue g = spec("n");
    call(g, "makeUnique");
    std::string first = textOf(g, "toString");
    // The second call draws new random bytes, so the two texts differ; an accidental match of 32
    // random bytes is not a practical concern.
    call(g, "makeUnique");
    std::string second = textOf(g, "toString");
    // The tag, then a second tag option of 32 random bytes.
    ASSERT_EQ(first.size(), std::string("G:027f02020e6e").size() + 2 + 2 + 64 + 2);
    // 020e6e is the tag "n". 210e opens the second tag option: 0x21 is 33, the type byte and 32
    // random bytes, which the size check above counts as 64 digits.
    EXPECT_EQ(first.substr(0, 18), "G:027f02020e6e210e");
    // The random tag goes before the end marker, so it is part of the group's identity and makes
    // the group a different one.
    EXPECT_EQ(first.substr(first.size() - 2), "00");
    EXPECT_NE(first, second);

    // The natives, as the class's own code calls them.
    MethodEnv* env = valueObject(listener([](ScriptValue) {}))->asFunctionObject()->methodEnv();
    ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_GroupSpecifier));
    ByteArrayObject* bytes = ByteArrayClass::newByteArray(top);
    bytes->core().write("abc", 3);
    // The position is moved off the start on purpose: a digest of the bytes from the position on
    // would cover "bc" and give another value.
    bytes->core().setPosition(1);
    // The expected text is the well-known SHA-256 of "abc".
    EXPECT_EQ(textOf(stringToValue(abc_apilib::GroupSpecifier_static_calcSHA256Digest(cls, bytes, env))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
        << "the whole content, whatever the position";
    EXPECT_EQ(thrown([&] { abc_apilib::GroupSpecifier_static_calcSHA256Digest(cls, nullptr, env); }),
              "TypeError: Error #2007: Parameter bytes must be non-null.");
    // Both ends of the accepted range, 0 and 32, and one value near the lower end.
    for (uint32_t count : {0u, 1u, 32u}) {
      String* random = abc_apilib::GroupSpecifier_static_GetCryptoRandomString(cls, count, env);
      ASSERT_NE(random, nullptr);
      std::string hex = textOf(stringToValue(random));
      // Every byte gives two digits, so a count of 0 gives an empty string; the null answer is
      // kept for a count that is too large.
      EXPECT_EQ(hex.size(), 2 * count);
      EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    // 33 is the first count past the limit. It gives null and throws nothing, so a caller has to
    // check the result.
    EXPECT_EQ(abc_apilib::GroupSpecifier_static_GetCryptoRandomString(cls, 33, env), nullptr);
    // The version comes from the content that as(18) runs as.
    EXPECT_EQ(abc_apilib::GroupSpecifier_get_swfVersion(valueObject(g), env), 18);
  });
}

// Calls the class's static helpers one by one with the same inputs as the plain text functions in
// the first test, so a difference points to the layer between them: argument conversion, null
// handling or thrown errors.
TEST_F(GroupSpecifierClassTest, TheClassHelpersAsItsBodiesCallThem) {
  namespace api = abc_apilib;
  as(18, [&] {
    // An environment of the class's own block, as its bodies run in.
    ScriptValue method = get(spec("n"), "toString");
    // toString is read as a property and not called, which gives its function object and with it
    // the environment that the class's methods run in.
    MethodEnv* env = valueObject(method)->asFunctionObject()->methodEnv();
    ClassClosure* cls = top->apiClasses()->get(uint32_t(api::kClass_GroupSpecifier));
    auto str = [&](String* t) { return textOf(stringToValue(t)); };
    EXPECT_EQ(str(api::GroupSpecifier_static_hexByte(cls, 255, env)), "ff");
    EXPECT_EQ(str(api::GroupSpecifier_static_hexByte(cls, 10, env)), "0a");
    // The empty result of the plain hexByte becomes a script exception here.
    EXPECT_EQ(thrown([&] { api::GroupSpecifier_static_hexByte(cls, 256, env); }), "RangeError: Value out of range");
    EXPECT_EQ(str(api::GroupSpecifier_static_vlu(cls, 0, env)), "00");
    EXPECT_EQ(str(api::GroupSpecifier_static_vlu(cls, 128, env)), "8100");
    EXPECT_EQ(str(api::GroupSpecifier_static_vlu(cls, 300, env)), "822c");
    EXPECT_EQ(str(api::GroupSpecifier_static_toOption(cls, 14, core->internLatin1Chars("616263"), env)),
              "040e616263");
    // The UTF-8 bytes of a text; their hexadecimal; the salted digest (python3's hashlib).
    ByteArrayObject* bytes = api::GroupSpecifier_static_stringToBytes(cls, core->internLatin1Chars("p\xe4"), env);
    // The character e4 is above 7f, so UTF-8 writes it as two bytes: "p" is 70 and the letter is
    // c3 a4.
    EXPECT_EQ(str(api::GroupSpecifier_static_byteArrayToHex(cls, bytes, env)), "70c3a4");
    ByteArrayObject* pw = api::GroupSpecifier_static_stringToBytes(cls, core->internLatin1Chars("pw"), env);
    // The salt is passed as a string and the password as a byte array, so a password must go
    // through stringToBytes first.
    EXPECT_EQ(str(api::GroupSpecifier_static_SaltedSHA256(cls, core->internLatin1Chars("salt"), pw, env)),
              "73616c7421baed949b716c49cbf7d8fe79412f1dc104745650a32081ae0be0b967aeb7f3");
    // A null salt counts as no salt and gives the same digest as the unsalted function checked
    // next.
    EXPECT_EQ(str(api::GroupSpecifier_static_SaltedSHA256(cls, nullptr, pw, env)),
              "30c952fab122c3f9759f02a6d95c3758b246b4fee239957b2d4fee46e26170c4");
    EXPECT_EQ(str(api::GroupSpecifier_static_SHA256(cls, pw, env)),
              "30c952fab122c3f9759f02a6d95c3758b246b4fee239957b2d4fee46e26170c4");
    // The null value means that no port argument is given, so the port is read from the text; the
    // null source adds no source bytes.
    EXPECT_EQ(str(api::GroupSpecifier_static_encodeIPMulticastAddress(cls, core->internLatin1Chars("224.0.0.254:30000"),
                                                                      kNullObjectValue, nullptr, env)),
              "070ae00000fe7530");
  });
}

// What scripts see when their input is refused, and that a refused call leaves the object as it
// was.
TEST_F(GroupSpecifierClassTest, BadNamesAndAddressesAreRefused) {
  as(18, [&] {
    // An empty name and a null name are refused with the same error, before any object exists.
    EXPECT_EQ(thrown([&] { spec(""); }), "Error: Name can not be empty");
    EXPECT_EQ(thrown([&] { make(abc_apilib::kClass_GroupSpecifier, {kNullObjectValue}); }),
              "Error: Name can not be empty");
    ScriptValue g = spec("abc");
    // For an IPv4 text a port of 65536 is a RangeError. The IPv6 text on the next check fails its
    // first reading and is then searched for an IPv4 address, which gives "Invalid address".
    EXPECT_EQ(thrown([&] { call(g, "addIPMulticastAddress", {s("224.0.0.254"), intToValue(65536)}); }),
              "RangeError: Value out of range");
    EXPECT_EQ(thrown([&] { call(g, "addIPMulticastAddress", {s("[ff0e::1]:65536")}); }), "Error: Invalid address");
    EXPECT_EQ(thrown([&] { call(g, "addIPMulticastAddress", {s("nowhere")}); }), "Error: Invalid address");
    EXPECT_EQ(textOf(g, "toString"), "G:027f02040e61626300") << "a refused address adds nothing";
    // The static encoders return a single option without the "G:" prefix and the end marker, ready
    // to be appended to an existing specifier.
    EXPECT_EQ(text(call(specClass(), "encodeIPMulticastAddressSpec", {s("[ff0e::1]:30000")})),
              "130aff0e00000000000000000000000000017530");
    // 17 is the posting type and 15 the publishing type; the length 3 counts the type and the two
    // bytes of "pw".
    EXPECT_EQ(text(call(specClass(), "encodePostingAuthorization", {s("pw")})), "03177077");
    EXPECT_EQ(text(call(specClass(), "encodePublishAuthorization", {s("pw")})), "03157077");
    EXPECT_EQ(text(call(specClass(), "encodeBootstrapPeerIDSpec", {s("abcd")})), "030babcd");
  });
  // Without any content's code running, the SWF version cannot be known.
  test::inPlayer(world.player(), [&] {
    // This runs in the player but outside as(), so no content context is set. Comparing 20
    // characters checks the class of the error and leaves its number and message open.
    EXPECT_EQ(thrown([&] { spec("abc"); }).substr(0, 20), "SecurityError: Error");
  });
}

/// SHA-256 of the text by Python's hashlib, hashed once more for version 2.
std::string hashlibGroupId(const std::string& proper, bool twice) {
  // The text is put in single quotes on a shell command line, so it must not contain one; the
  // specifiers passed here are "G:" and hexadecimal digits. The second hash is taken over the 32
  // raw digest bytes and not over their printed digits.
  std::string command =
      "python3 -c \"import hashlib,sys; d=hashlib.sha256(sys.argv[1].encode()).digest(); "
      "print((hashlib.sha256(d).digest() if int(sys.argv[2]) else d).hex())\" '" +
      proper + "' " + (twice ? "1" : "0");
  FILE* pipe = popen(command.c_str(), "r");
  // This text can never equal a key of 64 digits, so a missing pipe shows up in the comparison as
  // a readable failure.
  if (!pipe) return "no python";
  char line[128] = {};
  // 128 bytes hold the 64 digits, the newline and the terminator. If Python prints nothing, the
  // result stays empty and the caller's comparison fails.
  std::string out = std::fgets(line, sizeof line, pipe) ? std::string(line) : std::string();
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Texts built by the script class are read by the networking library's own parser, so the two must
// agree on every option. Each row is built inside the player and parsed outside it, from plain
// strings.
TEST_F(GroupSpecifierClassTest, TheLibraryReadsBackWhatTheClassWrites) {
  namespace r = net::rtmfp;
  // 64 digits are a 32-byte peer ID, here 32 times cc.
  std::string peer(64, 'c');
  struct Row {
    const char* name;
    int32_t swfVersion;
    // everySwitch turns on the six options and adds addresses, a peer and a unique tag; passwords
    // sets both passwords. The last row sets passwords with no switch on, so a password alone must
    // not open any right.
    bool everySwitch, passwords, peerToPeerOff;
  } rows[] = {{"plain", 18, false, false, false},
              {"everything", 18, true, true, false},
              {"olderContent", 10, true, true, false},
              {"noPeerToPeer", 18, false, true, true}};
  for (const Row& row : rows) {
    std::string with, without;
    as(row.swfVersion, [&] {
      ScriptValue g = spec("gr\xfcppe");
      if (row.everySwitch) {
        for (const char* p : {"routingEnabled", "multicastEnabled", "objectReplicationEnabled", "postingEnabled",
                              "serverChannelEnabled", "ipMulticastMemberUpdatesEnabled"})
          set(g, p, kTrueValue);
        call(g, "addIPMulticastAddress", {s("224.0.0.254:30000")});
        // The port stands in the text, so the port argument is null; it is needed as a placeholder
        // to reach the source argument.
        call(g, "addIPMulticastAddress", {s("[ff0e::1]:30000"), kNullObjectValue, s("fe80::2")});
        call(g, "addBootstrapPeer", {s(peer.c_str())});
        call(g, "makeUnique");
      }
      if (row.peerToPeerOff) set(g, "peerToPeerDisabled", kTrueValue);
      if (row.passwords) {
        // The password has a character outside ASCII, so hash and authorization match just when
        // both sides use the same bytes for it.
        call(g, "setPublishPassword", {s("p\xe4ss"), s("salz")});
        call(g, "setPostingPassword", {s("post")});
      }
      with = textOf(g, "groupspecWithAuthorizations");
      without = textOf(g, "groupspecWithoutAuthorizations");
    });
    SCOPED_TRACE(row.name);
    // The classifier answers 2 when peer-to-peer is disabled and 1 for the other specifiers built
    // here.
    EXPECT_EQ(r::classifyGroupspec(with.data(), with.size()), row.peerToPeerOff ? 2 : 1);
    // Shared by both parses and declared before the field records, so it is destroyed after them.
    r::OwningList owned;
    r::GroupspecFields f, bare;
    ASSERT_TRUE(r::parseGroupspec(with.data(), with.size(), &owned, &f)) << with;
    ASSERT_TRUE(r::parseGroupspec(without.data(), without.size(), &owned, &bare)) << without;
    EXPECT_EQ(f.routing, row.everySwitch);
    EXPECT_EQ(f.multicast, row.everySwitch);
    EXPECT_EQ(f.objectReplication, row.everySwitch);
    EXPECT_EQ(f.posting, row.everySwitch);
    EXPECT_EQ(f.serverChannel, row.everySwitch);
    EXPECT_EQ(f.memberUpdates, row.everySwitch);
    EXPECT_EQ(f.peerToPeerDisabled, row.peerToPeerOff);
    // Follows from the content's version: the row with version 10 must parse as 1, although its
    // text has no version option.
    EXPECT_EQ(f.version, row.swfVersion >= 18 ? 2u : 1u);
    EXPECT_EQ(f.multicastAddresses->count(), row.everySwitch ? 2 : 0);
    // Both address calls and the single peer must come back. They stand after the end marker, so
    // this shows that the parser reads on past it.
    EXPECT_EQ(f.bootstrapPeers->count(), row.everySwitch ? 1 : 0);
    // The passwords open their rights only with the authorizations, in their UTF-8 bytes.
    EXPECT_EQ(r::mayPublish(f), row.everySwitch);
    // With the authorizations the rights depend on the switches alone, since each password answers
    // its hash. Without them, a group that has passwords grants neither right, and one without
    // passwords would need none.
    EXPECT_EQ(r::mayPost(f), row.everySwitch);
    EXPECT_EQ(r::mayPublish(bare), row.everySwitch && !row.passwords);
    EXPECT_EQ(r::mayPost(bare), row.everySwitch && !row.passwords);
    ASSERT_EQ(f.publishDigest != nullptr, row.passwords);
    // The identity names the specifier proper alone: with or without authorizations the same group.
    r::GroupIdentity id, bareId;
    // The identity is computed from each full text with its own parsed fields, and the two texts
    // differ in length when passwords are set. Equal keys show that the tail after the specifier
    // proper is left out.
    ASSERT_TRUE(r::groupIdOf(with.data(), with.size(), f, &id));
    ASSERT_TRUE(r::groupIdOf(without.data(), without.size(), bare, &bareId));
    EXPECT_STREQ(id.keyText, bareId.keyText);
    // The length counts from the start of the text, "G:" included, so this cut is exactly what
    // gets hashed.
    std::string proper = with.substr(0, f.specifierProperLength);
    // A version 2 group is hashed twice and a version 1 group once; the row of older content is
    // the one that covers the single hash.
    EXPECT_EQ(id.keyText, hashlibGroupId(proper, f.version >= 2));
  }
}

// The constructors take their values by position, so an argument stored in the wrong field would
// go unnoticed by a caller. The test checks the order through the printed text and through the
// named properties.
TEST_F(GroupSpecifierClassTest, StatisticsRecordsPrintTheirFieldsInOrder) {
  as(18, [&] {
    ScriptValue zeros = make(abc_apilib::kClass_NetGroupInfo, {intToValue(0), intToValue(0), intToValue(0),
                                                               intToValue(0), intToValue(0), intToValue(0),
                                                               intToValue(0), intToValue(0)});
    EXPECT_EQ(textOf(zeros, "toString"),
              "postingSendDataBytesPerSecond=0 postingSendControlBytesPerSecond=0 postingReceiveDataBytesPerSecond=0 "
              "postingReceiveControlBytesPerSecond=0 routingSendBytesPerSecond=0 routingReceiveBytesPerSecond=0 "
              "objectReplicationSendBytesPerSecond=0 objectReplicationReceiveBytesPerSecond=0");
    // A fraction and a very large number show that the fields keep doubles; stored as integers,
    // 1.5 would lose its half and 1e21 would not fit.
    ScriptValue info = make(abc_apilib::kClass_NetGroupInfo,
                            {doubleToValue(core, 1.5), intToValue(2), intToValue(3), intToValue(4), intToValue(5),
                             intToValue(6), intToValue(7), doubleToValue(core, 1e21)});
    EXPECT_EQ(valueToNumber(get(info, "postingSendDataBytesPerSecond")), 1.5);
    EXPECT_EQ(valueToNumber(get(info, "routingReceiveBytesPerSecond")), 6);
    // 1e21 is where the script language's number text changes to exponent form.
    EXPECT_EQ(text(get(info, "objectReplicationReceiveBytesPerSecond")), "1e+21");

    // The labels serve as the expected print order, as the order of the constructor's arguments
    // and as the property names read at the end.
    const char* labels[] = {"sendDataBytesPerSecond", "sendControlBytesPerSecond", "receiveDataBytesPerSecond",
                            "receiveControlBytesPerSecond", "bytesPushedToPeers", "fragmentsPushedToPeers",
                            "bytesRequestedByPeers", "fragmentsRequestedByPeers", "bytesPushedFromPeers",
                            "fragmentsPushedFromPeers", "bytesRequestedFromPeers", "fragmentsRequestedFromPeers",
                            "sendControlBytesPerSecondToServer", "receiveDataBytesPerSecondFromServer",
                            "bytesReceivedFromServer", "fragmentsReceivedFromServer",
                            "receiveDataBytesPerSecondFromIPMulticast", "bytesReceivedFromIPMulticast",
                            "fragmentsReceivedFromIPMulticast"};
    ScriptValue v[19];
    std::string expected;
    for (int i = 0; i < 19; ++i) {
      // The values 1 to 19 are all different, so two swapped fields show both in the text and in
      // the property checks.
      v[i] = intToValue(i + 1);
      expected += std::string(i ? " " : "") + labels[i] + "=" + std::to_string(i + 1);
    }
    ScriptValue multicast = make(abc_apilib::kClass_NetStreamMulticastInfo,
                                 {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                                  v[13], v[14], v[15], v[16], v[17], v[18]});
    EXPECT_EQ(textOf(multicast, "toString"), expected);
    // Reads every field by name as well, since a correct printed text alone would not show that
    // the property of that name returns the same value.
    for (int i = 0; i < 19; ++i) EXPECT_EQ(valueToNumber(get(multicast, labels[i])), i + 1) << labels[i];
  });
}

// Scripts compare and pass these texts, so the exact spelling counts, such as the space in "no
// route".
TEST_F(GroupSpecifierClassTest, ConstantClassesHoldTheirTexts) {
  struct Row {
    int32_t cls;
    const char* name;
    const char* value;
  } rows[] = {{abc_apilib::kClass_NetGroupReceiveMode, "EXACT", "exact"},
              {abc_apilib::kClass_NetGroupReceiveMode, "NEAREST", "nearest"},
              {abc_apilib::kClass_NetGroupSendMode, "NEXT_INCREASING", "nextIncreasing"},
              {abc_apilib::kClass_NetGroupSendMode, "NEXT_DECREASING", "nextDecreasing"},
              {abc_apilib::kClass_NetGroupSendResult, "ERROR", "error"},
              {abc_apilib::kClass_NetGroupSendResult, "NO_ROUTE", "no route"},
              {abc_apilib::kClass_NetGroupSendResult, "SENT", "sent"},
              {abc_apilib::kClass_NetGroupReplicationStrategy, "RAREST_FIRST", "rarestFirst"},
              {abc_apilib::kClass_NetGroupReplicationStrategy, "LOWEST_FIRST", "lowestFirst"}};
  as(18, [&] {
    for (const Row& row : rows) {
      ScriptValue cls = objectToValue(top->apiClasses()->get(uint32_t(row.cls)));
      EXPECT_EQ(text(get(cls, row.name)), row.value) << row.name;
    }
    // "allNeighbors" is a send mode NetGroup takes but no constant names.
    ScriptValue sendMode = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetGroupSendMode)));
    EXPECT_TRUE(isUndefinedValue(get(sendMode, "ALL_NEIGHBORS")));
    // The classes hold constants, but making an instance is still allowed and must give an object.
    EXPECT_FALSE(isNullOrUndefined(make(abc_apilib::kClass_NetGroupSendResult)));
  });
}

}  // namespace
}  // namespace qz
