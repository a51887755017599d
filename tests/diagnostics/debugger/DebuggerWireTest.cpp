// The debugger's framing and decoder against a python client written from
// the wire format: what we write it reads field by field, what it builds we
// cut and decode, and hostile lengths stop the cutter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/debugger/DebuggerWire.h"

namespace qz {
namespace {

// Owns a directory for one test and removes it with its contents when the test ends, also when an
// assertion returns early.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "dbgwireXXXXXX";
    path_ = pattern;
    // mkdtemp replaces the X's in place, which is why it works on the member's own characters. An
    // empty path records failure and makes the destructor skip the removal.
    if (!::mkdtemp(path_.data())) path_.clear();
  }
  ~TempFolder() {
    // The negation is there because a cast to void alone does not silence GCC's unused-result
    // warning.
    if (!path_.empty()) (void)!std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the client through the shell and returns everything it printed. Callers must quote paths
// inside args themselves. A client that fails is recorded as a test failure, yet its output is
// still returned for comparison.
std::string runClient(const std::string& args) {
  const std::string cmd = std::string("python3 '") + QZ_DEBUGGER_CLIENT + "' " + args;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << cmd;
  return out;
}

TEST(DebuggerWire, WriterMatchesTheFormatAndTheFixedLengths) {
  TempFolder tmp;
  std::vector<uint8_t> all;
  DebuggerMessageWriter w;
  // The writer is reused for the next message, so each finished one is copied out here first.
  auto add = [&](const std::vector<uint8_t>& m) { all.insert(all.end(), m.begin(), m.end()); };
  // Property changed: 11 + name length ("abc": 14).
  w.begin(1);
  // Every byte differs, so the output 0807060504030201 proves the low byte goes first. The payload
  // is 8 bytes of id, 2 of the number, and "abc" with its closing zero: 14, or 11 plus the name
  // length.
  w.u64(0x0102030405060708ull);
  w.u16(3);
  w.str("abc");
  add(w.finish());
  // Empty message: header only.
  w.begin(17);
  add(w.finish());
  // Player version, then a wide and a narrow breakpoint list.
  w.begin(26);
  w.u32(33);
  w.u8(8);
  add(w.finish());
  w.begin(19);
  w.u32(1);
  // 70000 does not fit in 16 bits. The wide form writes script and line as 32 bits each: 05000000,
  // then 70110100 for 0x11170.
  w.location(5, 70000, true);
  add(w.finish());
  w.begin(19);
  w.u32(1);
  w.location(5, 12, false);
  add(w.finish());
  // A zero byte inside a string ends it; the length still counts what was written.
  w.begin(5);
  // The explicit length 6 is needed to get the zero byte into the string at all. Only "tr" and one
  // closing zero are written, hence 747200.
  w.str(std::string("tr\0ace", 6));
  add(w.finish());
  const std::string path = tmp.file("out.bin");
  {
    // The inner scope closes the stream, so all bytes are in the file before the client opens it.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  }
  const std::string got = runClient("unframe '" + path + "'");
  // Each line is the message type in decimal and then its payload in hex, without the header.
  EXPECT_EQ(got,
            "1 0807060504030201030061626300\n"
            "17 \n"
            "26 2100000008\n"
            "19 010000000500000070110100\n"
            "19 010000000500" "0c00\n"
            "5 747200\n");
  w.clear();
  EXPECT_TRUE(w.buffer().empty());
}

// Variable records of every type code and the member messages, read back
// by the client's decoder written from the format.
TEST(DebuggerWire, VariableRecordsAndMemberMessages) {
  using T = DebuggerVariableValue::Type;
  TempFolder tmp;
  std::vector<uint8_t> all;
  DebuggerMessageWriter w;
  // Sets the type alone; each record below fills in just the fields its type uses.
  auto value = [](T type) {
    DebuggerVariableValue v;
    v.type = type;
    return v;
  };
  // All nine records go into a single type 30 message, and the client prints the type again in
  // front of each.
  w.begin(30);
  DebuggerVariableValue n = value(T::kNumber);
  // In a variable record a number travels as text, unlike in the member message further down,
  // which carries a binary double.
  n.text = "2.5";
  writeDebuggerVariable(w, 7, "n", 0x80000, n);
  DebuggerVariableValue b = value(T::kBoolean);
  b.boolean = true;
  writeDebuggerVariable(w, 7, "b", 0, b);
  DebuggerVariableValue str = value(T::kString);
  str.text = "h\xc3\xa9";
  writeDebuggerVariable(w, 7, "s", 2, str);
  DebuggerVariableValue o = value(T::kObject);
  // Wider than 32 bits, so it comes back as 78187493520 only if the whole id is written.
  o.id = 0x1234567890ull;
  o.objectFlags = 3;
  o.kindCode = 7;
  o.text = "Array";
  writeDebuggerVariable(w, 7, "o", 0, o);
  DebuggerVariableValue gone = value(T::kObject);
  // A missing object keeps its type code 3 but carries no id, flags or class name.
  gone.missing = true;
  writeDebuggerVariable(w, 7, "nullobj", 0, gone);
  DebuggerVariableValue clip = value(T::kMovieClip);
  clip.id = 99;
  clip.objectFlags = 1;
  clip.text = "MovieClip";
  writeDebuggerVariable(w, 7, "mc", 0, clip);
  DebuggerVariableValue ns = value(T::kNamespace);
  ns.id = 5;
  ns.text = "Namespace@5";
  writeDebuggerVariable(w, 7, "ns", 0, ns);
  writeDebuggerVariable(w, 7, "nu", 0, value(T::kNull));
  writeDebuggerVariable(w, 7, "un", 0x100000, value(T::kUndefined));
  const std::vector<uint8_t>& records = w.finish();
  all.insert(all.end(), records.begin(), records.end());
  DebuggerVariableValue num = value(T::kNumber);
  // A member message takes its value from this field, not from text.
  num.number = -2.5;
  beginDebuggerMember(w, 7, "x", 0, num);
  // 8 header bytes, 15 fixed bytes, 1 for the name "x" and 8 for the double. The boolean below
  // follows the same sum with 4 name bytes and 1 value byte.
  EXPECT_EQ(w.finish().size(), 8u + 15 + 1 + 8);
  all.insert(all.end(), w.buffer().begin(), w.buffer().end());
  beginDebuggerMember(w, 7, "flag", 0, b);
  EXPECT_EQ(w.finish().size(), 8u + 15 + 4 + 1);
  all.insert(all.end(), w.buffer().begin(), w.buffer().end());
  beginDebuggerMember(w, 7, "clip", 0, clip);
  // finish() is called twice on one message; the two iterators form a range only if both calls
  // return the same vector unchanged. The clip is sent as its bare id: 99 is 0x63.
  all.insert(all.end(), w.finish().begin(), w.finish().end());
  // A string value makes this a type 10 message, where the other members are type 28. Its text
  // counts as 3 bytes because the accented letter takes two in UTF-8.
  beginDebuggerMember(w, 7, "label", 0, str);
  // 16 + both string lengths.
  EXPECT_EQ(w.finish().size(), 8u + 16 + 5 + 3);
  all.insert(all.end(), w.buffer().begin(), w.buffer().end());
  const std::string path = tmp.file("vars.bin");
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  }
  EXPECT_EQ(runClient("variables '" + path + "'"),
            "30 7 n code 0 flags 0x80000 text 2.5\n"
            "30 7 b code 1 flags 0x0 bool 1\n"
            "30 7 s code 2 flags 0x2 text h\xc3\xa9\n"
            "30 7 o code 3 flags 0x0 object 78187493520 flags 3 kind 7 0 class Array\n"
            "30 7 nullobj code 3 flags 0x0 missing\n"
            "30 7 mc code 4 flags 0x0 clip 99 flags 1 0 class MovieClip\n"
            "30 7 ns code 18 flags 0x0 namespace 5 0 0 0 Namespace@5\n"
            "30 7 nu code 5 flags 0x0\n"
            "30 7 un code 6 flags 0x100000\n"
            "28 7 x code 0 flags 0x0 -2.5\n"
            "28 7 flag code 1 flags 0x0 01\n"
            "28 7 clip code 4 flags 0x0 6300000000000000\n"
            "10 7 label code 2 flags 0x0 text h\xc3\xa9\n");
}

// A file that can't be opened gives an empty vector, so callers need to check for that.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Requests the client built, cut from reads of every size from 1 byte up.
TEST(DebuggerWire, RequestsBuiltByTheClientDecodeFieldByField) {
  TempFolder tmp;
  const std::string path = tmp.file("requests.bin");
  // Run for the file it writes; the printed output is not used.
  runClient("requests '" + path + "'");
  const std::vector<uint8_t> bytes = readFile(path);
  ASSERT_FALSE(bytes.empty());
  std::vector<DebuggerMessage> reference;
  ASSERT_TRUE(DebuggerFrameCutter().append(bytes.data(), bytes.size(), reference));
  // The checks below index the requests by position up to r[16], so a wrong count has to stop the
  // test here.
  ASSERT_EQ(reference.size(), 17u);
  // The sizes are 1, 4, 7 and so on up to 22. The smallest are shorter than the 8-byte header, so
  // headers get split between reads as well as payloads.
  for (size_t piece = 1; piece <= 23; piece += 3) {
    DebuggerFrameCutter cutter;
    std::vector<DebuggerMessage> got;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // append adds to the end of got, so the messages pile up over all reads. The minimum
      // shortens the last piece to what is left.
      ASSERT_TRUE(cutter.append(bytes.data() + at, std::min(piece, bytes.size() - at), got));
    }
    ASSERT_EQ(got.size(), reference.size()) << piece;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, reference[i].type);
      EXPECT_EQ(got[i].data, reference[i].data);
    }
    EXPECT_EQ(cutter.buffered(), 0u);
  }
  std::vector<DebuggerRequest> r;
  // false selects narrow script and line numbers; the wide form has its own test below.
  for (const DebuggerMessage& m : reference) r.push_back(decodeDebuggerRequest(m, false));
  EXPECT_TRUE(r[0].known);
  EXPECT_FALSE(r[0].overrun);
  EXPECT_EQ(r[1].name, "HIGH");
  EXPECT_EQ(r[2].id, 0x1122334455667788ull);
  EXPECT_EQ(r[2].name, "count");
  // Decoding leaves a typed value as two texts, the type name and the value. Turning them into a
  // number or boolean is this separate step.
  DebuggerTypedValue v = parseDebuggerTypedValue(r[2].type1, r[2].value1, false);
  EXPECT_EQ(v.kind, DebuggerTypedValue::Kind::kNumber);
  EXPECT_EQ(v.number, 42);
  EXPECT_EQ(r[3].scriptId, 3u);
  EXPECT_EQ(r[3].line, 7u);
  EXPECT_EQ(r[4].number, 2u);  // flags absent: the default
  EXPECT_FALSE(r[4].overrun);
  EXPECT_EQ(r[5].number, 5u);
  EXPECT_EQ(r[6].name, "wide_line_debugger");
  EXPECT_EQ(r[6].text, "on");
  EXPECT_EQ(r[7].id, 5u);
  EXPECT_EQ(r[7].name, "w");
  EXPECT_EQ(r[7].watchKind, 2);
  EXPECT_EQ(r[7].watchId, 9);
  // An id above 32 bits, while the request before it carries a small one; both yield the same
  // watch fields.
  EXPECT_EQ(r[8].id, 1ull << 40);
  EXPECT_EQ(r[8].watchKind, 3);
  EXPECT_EQ(r[8].watchId, 11);
  EXPECT_EQ(r[9].number, 1u);
  EXPECT_EQ(r[9].number2, 2u);
  EXPECT_EQ(r[9].name, "make");
  // With true the type name "object" is understood and its text read as an id. With false it would
  // come out as undefined.
  EXPECT_EQ(parseDebuggerTypedValue(r[9].type1, r[9].value1, true).objectId, 17u);
  ASSERT_EQ(r[9].arguments.size(), 2u);
  // An argument is a pair with the type name first and the value text second.
  EXPECT_EQ(r[9].arguments[0].second, "a");
  EXPECT_EQ(parseDebuggerTypedValue(r[9].arguments[1].first, r[9].arguments[1].second, false).number,
            -INFINITY);
  // A count beyond what the bytes can hold reads only what is there.
  ASSERT_GE(r[10].arguments.size(), 1u);
  // Whether the argument that was cut short is kept is left open, so one entry or two will pass;
  // only the first has to be intact.
  EXPECT_LE(r[10].arguments.size(), 2u);
  EXPECT_EQ(r[10].arguments[0].first, "x");
  EXPECT_EQ(r[10].arguments[0].second, "y");
  EXPECT_TRUE(r[10].overrun);
  // A count of -1 is no arguments: what follows is not read as one. One
  // below that reads none either and is kept for the call to refuse.
  EXPECT_EQ(r[11].argumentCount, -1);
  EXPECT_TRUE(r[11].arguments.empty());
  EXPECT_FALSE(r[11].overrun);
  EXPECT_EQ(r[12].argumentCount, -2);
  EXPECT_TRUE(r[12].arguments.empty());
  EXPECT_EQ(r[13].number, 77u);
  EXPECT_EQ(r[13].number2, 3u);
  EXPECT_EQ(r[13].value2, "2");
  EXPECT_TRUE(r[14].overrun);
  // Fields that could not be read stay at zero or empty, so overrun is what tells them from a real
  // 0 or an empty name.
  EXPECT_EQ(r[14].number, 0u);
  EXPECT_TRUE(r[15].overrun);
  EXPECT_EQ(r[15].name, "");
  EXPECT_FALSE(r[16].known);
}

TEST(DebuggerWire, WideLocationsOfABreakpointRequest) {
  DebuggerMessageWriter w;
  w.begin(17);
  w.u32(0);
  w.location(9, 123456, true);
  const std::vector<uint8_t>& m = w.finish();
  // 4 bytes for the leading number and 8 for the wide location, after the 8-byte header.
  ASSERT_EQ(m.size(), 8u + 12u);
  // A DebuggerMessage holds the type and the payload alone, so the header is cut off as the frame
  // cutter would do.
  DebuggerMessage msg{17, std::vector<uint8_t>(m.begin() + 8, m.end())};
  // The flag has to match the one used for writing: the width is not part of the message.
  const DebuggerRequest r = decodeDebuggerRequest(msg, true);
  EXPECT_EQ(r.scriptId, 9u);
  EXPECT_EQ(r.line, 123456u);
  EXPECT_FALSE(r.overrun);
}

// Lengths no message can have stop the cutter; what came before is kept.
TEST(DebuggerWire, HostileLengthsStopTheCutter) {
  struct Row {
    uint32_t length;
    bool ok;
  };
  // The limit lies at 1 << 20, or 1048576 bytes: exactly that passes and one more is refused. The
  // largest values catch signed arithmetic and wrapping, since 0xFFFFFFFF plus an 8-byte header
  // would be 7 in 32 bits.
  const Row rows[] = {{0, true}, {1u << 20, true}, {(1u << 20) + 1, false}, {0x80000000u, false},
                      {0xFFFFFFFFu, false}};
  for (const Row& row : rows) {
    DebuggerMessageWriter w;
    // A valid empty message goes first, so every row also shows that it survives whatever follows.
    w.begin(15);
    std::vector<uint8_t> bytes = w.finish();
    // A hand-built header, length and then type, both low byte first, because the writer would
    // fill in a true length.
    const uint8_t bad[8] = {uint8_t(row.length), uint8_t(row.length >> 8), uint8_t(row.length >> 16),
                            uint8_t(row.length >> 24), 15, 0, 0, 0};
    bytes.insert(bytes.end(), bad, bad + 8);
    DebuggerFrameCutter cutter;
    std::vector<DebuggerMessage> out;
    EXPECT_EQ(cutter.append(bytes.data(), bytes.size(), out), row.ok) << row.length;
    // Length 0 completes a second message. At 1 << 20 the header is accepted but its payload never
    // comes, so one message is out, as in the refused rows.
    EXPECT_EQ(out.size(), row.length == 0 ? 2u : 1u) << row.length;
    EXPECT_EQ(cutter.failed(), !row.ok);
    if (!row.ok) {
      EXPECT_EQ(cutter.buffered(), 0u);
    }
  }
}

TEST(DebuggerWire, TypedValueTexts) {
  using K = DebuggerTypedValue::Kind;
  struct Row {
    const char* type;
    const char* value;
    K kind;
    double number;
    bool boolean;
  };
  // Type names match in any case and blanks around a number are ignored. "0x10" and "inf" are
  // texts that strtod would accept, but here they must give NaN, and a boolean text other than
  // "true" is false.
  const Row rows[] = {
      {"Number", "Infinity", K::kNumber, INFINITY, false},
      {"NUMBER", "-infinity", K::kNumber, -INFINITY, false},
      {"number", " 2.5e1 ", K::kNumber, 25, false},
      {"number", "NaN", K::kNumber, NAN, false},
      {"number", "0x10", K::kNumber, NAN, false},
      {"number", "inf", K::kNumber, NAN, false},
      {"number", "", K::kNumber, NAN, false},
      {"boolean", "TRUE", K::kBoolean, 0, true},
      {"Boolean", "yes", K::kBoolean, 0, false},
      {"NULL", "x", K::kNull, 0, false},
      {"object", "12", K::kUndefined, 0, false},  // only the script-call requests know it
      {"whatever", "1", K::kUndefined, 0, false},
      {"String", "Infinity", K::kString, 0, false},
  };
  for (const Row& row : rows) {
    const DebuggerTypedValue v = parseDebuggerTypedValue(row.type, row.value, false);
    EXPECT_EQ(v.kind, row.kind) << row.type << " " << row.value;
    if (row.kind == K::kNumber) {
      // NaN compares unequal to itself, so these rows need a test of their own.
      if (std::isnan(row.number)) {
        EXPECT_TRUE(std::isnan(v.number)) << row.value;
      } else {
        EXPECT_EQ(v.number, row.number) << row.value;
      }
    }
    EXPECT_EQ(v.boolean, row.boolean);
    if (row.kind == K::kString) {
      EXPECT_EQ(v.text, row.value);
    }
  }
  // Text after the digits voids the whole id: "12x" gives 0, not 12.
  EXPECT_EQ(parseDebuggerTypedValue("Object", "12x", true).objectId, 0u);
  EXPECT_EQ(parseDebuggerTypedValue("Object", "12", true).kind, DebuggerTypedValue::Kind::kObject);
}

}  // namespace
}  // namespace qz
