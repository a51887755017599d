// Shared-object files: the frame and the AMF3 records of script objects,
// against bytes of the format, a python reader and writer written apart
// from this code (sol_tool.py), and round trips of every kind of value.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/sharedobject/SharedObjectFile.h"
#include "storage/sharedobject/SharedObjectRecords.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Built by appending in place: a chain of + on a short first string made gcc take the moved temporaries for copies
// past their inline buffers.
std::string outPath(const char* name) {
  std::string path = QZ_SOL_OUT;
  path += '/';
  return path += name;
}

// The independent reader and writer run on `path`.
std::string solTool(const char* verb, const std::string& path) {
  std::string cmd = "python3 ";
  cmd += QZ_SOL_TOOL;
  cmd += ' ';
  cmd += verb;
  cmd += ' ';
  return cmd += path;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SharedObjectFileTest : public test::BuiltinWorld {
 protected:
  ScriptValue object() { return construct(BuiltinClass::Object); }
  ScriptValue utf8(const char* text) {
    return stringToValue(
        core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text))));
  }

  /// The image of `data` under `name`, and whether a property was written.
  Bytes image(ScriptValue data, const std::string& name, bool* wrote = nullptr, const std::string& key = "") {
    Bytes out;
    inScript([&] {
      TaggedBlockBuffer buffer;
      bool any = writeSharedObjectFile(buffer, 0, name, key, [&](TaggedBlockBuffer& b) {
        return writeScriptSharedObjectRecords(top(), valueObject(data), b);
      });
      if (wrote) *wrote = any;
      out.assign(buffer.data(), buffer.data() + buffer.position());
    });
    return out;
  }

  /// The data an image reads back as: undefined when the file is ignored.
  ScriptValue load(const Bytes& bytes, SharedObjectFileFrame* frame = nullptr) {
    ScriptValue result = kUndefinedValue;
    inScript([&] {
      SharedObjectFileFrame f;
      if (!readSharedObjectFileFrame(bytes.data(), bytes.size(), &f)) return;
      if (frame) *frame = f;
      if (ScriptObject* data = readScriptSharedObjectRecords(top(), bytes.data(), bytes.size(), f))
        result = objectToValue(data);
    });
    return result;
  }

  std::string json(const char* file) { return run(solTool("dump", outPath(file))); }
};

// The image of one property a set to the integer 1, byte for byte, and back.
TEST_F(SharedObjectFileTest, ImageOfOneIntegerPropertyIsTheFormatsBytes) {
  ScriptValue data = object();
  set(data, "a", num(1));
  bool wrote = false;
  Bytes got = image(data, "test", &wrote);
  const Bytes want = {0x00, 0xBF, 0x00, 0x00, 0x00, 0x19, 'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x04, 't', 'e', 's', 't', 0x00, 0x00, 0x00, 0x03, 0x03, 'a', 0x04, 0x01, 0x00};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(wrote);
  SharedObjectFileFrame frame;
  ScriptValue back = load(want, &frame);
  ASSERT_FALSE(isUndefinedValue(back));
  EXPECT_EQ(frame.version, 4u);
  EXPECT_EQ(frame.name, "test");
  EXPECT_EQ(frame.encodingWord, 3u);
  EXPECT_EQ(number(get(back, "a")), 1);
}

// Every kind of value our writer puts in a file, as the python reader
// decodes it; then read back by us, identities and cycles kept.
TEST_F(SharedObjectFileTest, ValuesOfEveryKindDecodeWithTheIndependentReaderAndRoundTrip) {
  ScriptValue data = object();
  set(data, "gameProgress", array({num(3), num(-1), s("level"), kTrueValue, kNullObjectValue}));
  set(data, "totalNumberOfStars", num(41));
  set(data, "ratio", num(0.375));
  set(data, "big", num(268435456));  // past the 29-bit integers: a double
  set(data, "name", utf8("Ana \xC3\xA9 \xE6\x97\xA5"));
  set(data, "level", s("level"));  // the same text again: a string reference
  set(data, "off", kFalseValue);
  set(data, "none", kUndefinedValue);
  ScriptValue child = object();
  set(child, "level", num(2));
  set(child, "self", child);
  set(data, "child", child);
  set(data, "sameChild", child);
  set(data, "when", construct(BuiltinClass::Date, {num(86400000)}));
  ScriptValue bytes = construct(BuiltinClass::ByteArray);
  call(bytes, "writeByte", {num(1)});
  call(bytes, "writeByte", {num(255)});
  set(data, "bytes", bytes);
  set(data, "doc", construct(BuiltinClass::XML, {s("<task kind=\"sum\">2+3</task>")}));
  set(data, "skipped", get(global(), "parseInt"));  // functions are not kept

  writeFile(outPath("kinds.sol"), image(data, "progress"));
  EXPECT_EQ(json("kinds.sol"),
            "{\"encoding\": 3, \"name\": \"progress\", \"records\": {"
            "\"big\": [268435456.0, 0], "
            "\"bytes\": [{\"bytes\": \"01ff\"}, 0], "
            "\"child\": [{\"level\": 2, \"self\": {\"cycle\": 1}}, 0], "
            "\"doc\": [{\"xml\": \"<task kind=\\\"sum\\\">2+3</task>\"}, 0], "
            "\"gameProgress\": [{\"array\": [3, -1, \"level\", true, null], \"assoc\": {}}, 0], "
            "\"level\": [\"level\", 0], "
            "\"name\": [\"Ana \\u00e9 \\u65e5\", 0], "
            "\"none\": [{\"undefined\": true}, 0], "
            "\"off\": [false, 0], "
            "\"ratio\": [0.375, 0], "
            "\"sameChild\": [{\"level\": 2, \"self\": {\"cycle\": 1}}, 0], "
            "\"totalNumberOfStars\": [41, 0], "
            "\"when\": [{\"date\": 86400000.0}, 0]}, "
            "\"reserved\": 0, \"version\": 4}");

  ScriptValue back = load(readFile(outPath("kinds.sol")));
  ASSERT_FALSE(isUndefinedValue(back));
  EXPECT_EQ(text(call(get(back, "gameProgress"), "join", {s(",")})), "3,-1,level,true,");
  EXPECT_EQ(number(get(back, "totalNumberOfStars")), 41);
  EXPECT_EQ(number(get(back, "ratio")), 0.375);
  EXPECT_EQ(number(get(back, "big")), 268435456);
  EXPECT_EQ(text(get(back, "name")), "Ana \xC3\xA9 \xE6\x97\xA5");
  EXPECT_EQ(text(get(back, "level")), "level");
  EXPECT_EQ(get(back, "off"), kFalseValue);
  EXPECT_TRUE(isUndefinedValue(get(back, "none")));
  ScriptValue c = get(back, "child");
  EXPECT_EQ(get(c, "self"), c);
  EXPECT_EQ(get(back, "sameChild"), c);
  EXPECT_EQ(number(call(get(back, "when"), "getTime")), 86400000);
  EXPECT_EQ(number(get(get(back, "bytes"), "length")), 2);
  EXPECT_EQ(text(call(get(back, "doc"), "toXMLString")), "<task kind=\"sum\">2+3</task>");
  EXPECT_TRUE(isUndefinedValue(get(back, "skipped")));
}

// An AMF0 file of version 3 (no reserved word) by the other producer:
// numbers, text, a boolean, an object with an array inside, the same object
// again by a reference from another record, and a date.
TEST_F(SharedObjectFileTest, AnAmf0FileOfVersionThreeWrittenByTheIndependentWriterReads) {
  run(solTool("write0", outPath("amf0.sol")));
  SharedObjectFileFrame frame;
  ScriptValue back = load(readFile(outPath("amf0.sol")), &frame);
  ASSERT_FALSE(isUndefinedValue(back));
  EXPECT_EQ(frame.version, 3u);
  EXPECT_EQ(frame.encodingWord, 0u);
  EXPECT_EQ(number(get(back, "level")), 7);
  EXPECT_EQ(text(get(back, "child")), "Ana \xC3\xA9");
  EXPECT_EQ(get(back, "done"), kTrueValue);
  EXPECT_EQ(number(get(get(back, "nested"), "stars")), 12.5);
  EXPECT_EQ(text(call(get(get(back, "nested"), "inner"), "join", {s("|")})), "1|2");
  EXPECT_EQ(get(back, "again"), get(back, "nested"));
  EXPECT_EQ(number(call(get(back, "when"), "getTime", {})), 86400000);
}

// A file made by another producer (string and object references across
// records) reads with every value in place.
TEST_F(SharedObjectFileTest, FileWrittenByTheIndependentWriterReads) {
  run(solTool("write", outPath("other.sol")));
  SharedObjectFileFrame frame;
  ScriptValue back = load(readFile(outPath("other.sol")), &frame);
  ASSERT_FALSE(isUndefinedValue(back));
  EXPECT_EQ(frame.name, "progress");
  EXPECT_EQ(number(get(back, "level")), 7);
  EXPECT_EQ(number(get(back, "stars")), 12.5);
  EXPECT_EQ(text(get(back, "child")), "Ana \xC3\xA9");
  EXPECT_EQ(number(get(get(back, "nested"), "level")), -3);
  EXPECT_EQ(get(back, "again"), get(back, "nested"));
  EXPECT_EQ(text(call(get(back, "list"), "join", {s("|")})), "true|Ana \xC3\xA9");
}

// Empty data writes no property; functions alone count as empty. The key
// block of a hashed name travels after the main block.
TEST_F(SharedObjectFileTest, EmptyDataAndTheLongNameKey) {
  ScriptValue data = object();
  bool wrote = true;
  image(data, "empty", &wrote);
  EXPECT_FALSE(wrote);
  set(data, "f", get(global(), "parseInt"));
  image(data, "empty", &wrote);
  EXPECT_FALSE(wrote);

  set(data, "stars", num(5));
  std::string key = "a/very/long/name/" + std::string(300, 'n');
  writeFile(outPath("keyed.sol"), image(data, "hashed", &wrote, key));
  EXPECT_TRUE(wrote);
  EXPECT_NE(json("keyed.sol").find("\"key\": \"" + key + "\""), std::string::npos);
  SharedObjectFileFrame frame;
  ScriptValue back = load(readFile(outPath("keyed.sol")), &frame);
  EXPECT_EQ(frame.longNameKey, key);
  EXPECT_EQ(number(get(back, "stars")), 5);
}

// Frames the reader ignores and the older versions it reads.
TEST_F(SharedObjectFileTest, FramesIgnoredAndOlderVersionsRead) {
  ScriptValue data = object();
  set(data, "a", num(1));
  const Bytes good = image(data, "test");
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    size_t i = at;
    for (uint8_t x : bytes) b[i++] = x;
    return b;
  };
  // Version 2 or 3: no reserved word.
  auto older = [&](uint8_t version) {
    Bytes b(good.begin(), good.begin() + 10);
    b.push_back(0);
    b.push_back(version);
    b.insert(b.end(), good.begin() + 16, good.end());
    b[5] = static_cast<uint8_t>(b.size() - 6);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool reads;
  };
  const Case cases[] = {
      {"version 4", good, true},
      {"version 3", older(3), true},
      {"version 2", older(2), true},
      {"version 5", with(10, {0x00, 0x05}), false},
      {"version 1", with(10, {0x00, 0x01}), false},
      {"other magic", with(6, {'T', 'C', 'S', 'X'}), false},
      {"tag 3 first", with(0, {0x00, 0xFF}), false},
      {"block past the end", with(2, {0x00, 0x00, 0x00, 0x1A}), false},
      {"short form header", with(0, {0x00, 0x99}), false},
      {"shorter than 10 bytes", Bytes(good.begin(), good.begin() + 9), false},
      {"name past the block", with(16, {0x00, 0x40}), false},
      {"value past the block", Bytes(good.begin(), good.end() - 2), false},
      {"AMF0 encoding word", with(22, {0x00, 0x00, 0x00, 0x00}), false},
      {"bad string reference", with(26, {0x02}), false},
      {"unknown marker", with(28, {0x7E}), false},
  };
  for (const Case& c : cases) {
    Bytes b = c.bytes;
    if (std::string(c.what) == "value past the block") b[5] = static_cast<uint8_t>(b.size() - 6);
    ScriptValue back = load(b);
    EXPECT_EQ(!isUndefinedValue(back), c.reads) << c.what;
    if (c.reads) {
      EXPECT_EQ(number(get(back, "a")), 1) << c.what;
    }
  }
  EXPECT_TRUE(sharedObjectNameMatches("Progress", "pROGRESS"));
  EXPECT_FALSE(sharedObjectNameMatches("progress", "progres"));
  EXPECT_FALSE(sharedObjectNameMatches("a\xC3\xA9", "A\xC3\x89"));  // ASCII case only
}

}  // namespace
}  // namespace qz
