// pryle.net:XMLSocket through the player's API block against a python peer
// of zero-terminated messages: a message split over two reads, several in
// one read, XML sent in its XML form, and the inner socket's events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket/SocketWorld.h"
#include "support/PythonServer.h"

namespace qz::test {
namespace {

class XmlSocketClassTest : public SocketWorld {
 protected:
  ScriptValue newXmlSocket() {
    ScriptValue socket;
    as([&] {
      socket = keep(make(abc_apilib::kClass_XMLSocket));
      listen(socket, {"connect", "close", "ioError", "securityError", "data"});
    });
    onEvent = [this](const std::string& word, ScriptValue e) {
      if (word == "data") messages.push_back(text(get(e, "data")));
    };
    return socket;
  }
  void send(ScriptValue socket, ScriptValue value) {
    as([&] { call(socket, "send", {value}); });
  }
  bool waitForMessages(size_t n) {
    return pumpUntil([&] { return messages.size() >= n; });
  }

  std::vector<std::string> messages;
};

TEST_F(XmlSocketClassTest, MessagesAreCutAtZeroBytesWhateverTheReadsWere) {
  PythonServer peer(QZ_XML_LINE_PEER, {});
  ASSERT_GT(peer.port(), 0);
  ScriptValue socket = newXmlSocket();
  as([&] { call(socket, "connect", {s("127.0.0.1"), intToValue(peer.port())}); });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(words(), "connect");
  as([&] { EXPECT_EQ(get(socket, "connected"), kTrueValue); });

  send(socket, s("echo:<hello/>"));
  ASSERT_TRUE(waitForMessages(1));
  // The text ends at its zero byte, which the message still counts.
  EXPECT_EQ(messages, (std::vector<std::string>{"<hello/>"}));

  // "a" and a zero, then "bc" with no zero: only "a" so far; "bc" waits.
  send(socket, s("split"));
  ASSERT_TRUE(waitForMessages(2));
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_EQ(messages.size(), 2u);
  send(socket, s("next"));
  ASSERT_TRUE(waitForMessages(3));
  EXPECT_EQ(messages[1], "a");
  EXPECT_EQ(messages[2], "bcd");

  // Three messages in one write arrive as three events, in order.
  send(socket, s("many"));
  ASSERT_TRUE(waitForMessages(6));
  EXPECT_EQ(std::vector<std::string>(messages.begin() + 3, messages.end()),
            (std::vector<std::string>{"one", "two", "th\xc3\xa9"}));

  send(socket, s("bye"));
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty() && heard.back() == "close"; }));
  EXPECT_EQ(words(), "connect data data data data data data close");
}

TEST_F(XmlSocketClassTest, XmlIsSentInItsXmlFormAndNullOrUndefinedRaise) {
  PythonServer peer(QZ_XML_LINE_PEER, {});
  ASSERT_GT(peer.port(), 0);
  ScriptValue socket = newXmlSocket();
  as([&] {
    set(socket, "timeout", intToValue(100));
    EXPECT_EQ(valueToNumber(get(socket, "timeout")), 250);
    call(socket, "connect", {s("127.0.0.1"), intToValue(peer.port())});
  });
  ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
  ScriptValue xml;
  as([&] {
    ClassClosure* xmlClass = top->builtinClass(builtinClassIndex(BuiltinClass::XML));
    ScriptValue argv[2] = {objectToValue(xmlClass), s("<a>t</a>")};
    xml = keep(xmlClass->construct(1, argv));
  });
  // Simple content: its string form would be "t" alone.
  send(socket, xml);
  ASSERT_TRUE(waitForMessages(1));
  EXPECT_EQ(messages[0], "<a>t</a>");
  as([&] {
    EXPECT_EQ(thrown([&] { call(socket, "send", {kNullObjectValue}); }),
              "Error #1009: Cannot access a property or method of a null object reference.");
    EXPECT_EQ(thrown([&] { call(socket, "send", {kUndefinedValue}); }),
              "Error #1010: A term is undefined and has no properties.");
    call(socket, "close");
    EXPECT_EQ(get(socket, "connected"), kFalseValue);
  });
}

}  // namespace
}  // namespace qz::test
