// The pattern helpers and the multipart body check: the edge cases of both, and
// form bodies written by python's email package.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "player/MultipartCheck.h"
#include "player/PatternUtilities.h"

namespace qz {
namespace {

using patterns::ByteSlice;
using patterns::PatternMatch;
using patterns::SliceList;

// The pointer borrows the string's storage. A literal argument becomes a temporary string that
// lives until the end of the full expression, so the result can go straight into a call but must
// not be kept in a variable.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Copies the pieces into owning strings so that they compare with plain vectors. The return value
// of regexSplit goes to count, which lets a test check it apart from the number of pieces.
std::vector<std::string> split(const std::string& subject, const char* pattern, const char* flags, int* count) {
  SliceList pieces;
  *count = patterns::regexSplit(bytes(subject), subject.size(), pattern, flags, pieces);
  std::vector<std::string> out;
  for (const ByteSlice& p : pieces) out.emplace_back(p.view());
  return out;
}

TEST(PatternUtilitiesTest, EscapeSplitReplaceAndGroupsGiveTheirPieces) {
  ByteSlice escaped;
  // Punctuation gets a backslash, while the letters stay as they are.
  EXPECT_EQ(patterns::regexEscape(bytes("a-b.c"), 5, escaped), 1);
  EXPECT_EQ(escaped.view(), "a\\-b\\.c");
  // The six bytes are a newline, an underscore, Z, 9, a space and 0xFF. The newline and 0xFF come
  // out as \x with two upper-case hex digits, the space gets a backslash, and the underscore
  // counts as a word character and stays.
  EXPECT_EQ(patterns::regexEscape(bytes("\n_Z9 \xff"), 6, escaped), 1);
  EXPECT_EQ(escaped.view(), "\\x0A_Z9\\ \\xFF");
  // A null pointer with length 0 is valid empty input: the call succeeds and replaces the text
  // left in the slice by the call before.
  EXPECT_EQ(patterns::regexEscape(nullptr, 0, escaped), 1);
  EXPECT_EQ(escaped.length(), 0u);

  int count = 0;
  EXPECT_EQ(split("xAyAz", "A", "", &count), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(count, 3);
  // A separator at either end yields an empty piece there, and an empty subject yields one empty
  // piece rather than none.
  EXPECT_EQ(split("A", "A", "", &count), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(split("", "A", "", &count), (std::vector<std::string>{""}));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(split("xaYAz", "a", "i", &count), (std::vector<std::string>{"x", "Y", "z"}));
  // A pattern that also matches nothing still ends, splitting at its real matches only.
  EXPECT_EQ(split("xAAy", "A*", "", &count), (std::vector<std::string>{"x", "y"}));

  ByteSlice joined;
  EXPECT_EQ(patterns::regexReplace(bytes("xAyAz"), 5, "A", "", bytes("--"), 2, joined), 2);
  EXPECT_EQ(joined.view(), "x--y--z");
  // The result is the number of replacements, so a subject without a match gives 0.
  EXPECT_EQ(patterns::regexReplace(bytes(""), 0, "A", "", bytes("--"), 2, joined), 0);
  EXPECT_EQ(joined.length(), 0u);

  PcreRegex holder;
  PatternMatch m;
  std::string subject = "name=\"Ann\"; grade=2";
  // The x flag makes the blanks in the pattern meaningless and %s takes the extra argument, so the
  // pattern amounts to grade=(\d+). The answer 2 counts the whole match and its one group.
  ASSERT_EQ(patterns::regexMatch(bytes(subject), subject.size(), " grade = ( %s ) ", "x", holder, m, {"\\d+"}), 2);
  ByteSlice group;
  EXPECT_EQ(patterns::regexGroup(bytes(subject), m, 1, group, holder), 1);
  EXPECT_EQ(group.view(), "2");
  EXPECT_EQ(patterns::regexMatch(bytes(subject), subject.size(), "zzz", "", holder, m), 0);
  // The failed match above leaves no group to fetch, although the same match object held one
  // before.
  EXPECT_EQ(patterns::regexGroup(bytes(subject), m, 1, group, holder), -1);
}

TEST(PatternUtilitiesTest, AnUnknownFlagOrAnEmptyPatternFailsEveryOperation) {
  PcreRegex holder;
  PatternMatch m;
  SliceList pieces;
  ByteSlice out;
  EXPECT_EQ(patterns::regexMatch(bytes("abc"), 3, "b", "q", holder, m), -1);
  EXPECT_EQ(patterns::regexSplit(bytes("abc"), 3, "b", "q", pieces), -1);
  // A known flag in front of the unknown one does not rescue the call.
  EXPECT_EQ(patterns::regexReplace(bytes("abc"), 3, "b", "iq", bytes("-"), 1, out), -1);
  EXPECT_EQ(patterns::regexMatch(bytes("abc"), 3, "", "", holder, m), -1);
  EXPECT_EQ(patterns::regexMatch(bytes("abc"), 3, "(", "", holder, m), -1);
  // An empty subject answers "no match" even with the unknown flag, so -1 cannot be relied on to
  // report bad flags there.
  EXPECT_EQ(patterns::regexMatch(bytes(""), 0, "b", "q", holder, m), 0);
}

struct BodyCase {
  const char* name;
  const char* contentType;  // null: none given
  std::string body;
  // 1 when the body needs the policy check, 0 when it may pass without it.
  int expected;
};

// The cases below are made by editing this text, so its exact wording and its three uses of the
// boundary matter to them.
const std::string kFields =
    "--AaB03x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
    "--AaB03x\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo\r\n--AaB03x--\r\n";

// Changes the first occurrence only. If the text is missing, find gives npos and replace throws
// std::out_of_range, so an edit that no longer fits kFields cannot pass unnoticed.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST(MultipartCheckTest, OnlyWellFramedBodiesOfNamedFieldsPassWithoutACheck) {
  // RFC 2046 allows boundaries of up to 70 characters. The 71-character case swaps the boundary in
  // all three delimiters, so the framing still matches and the length alone decides.
  const std::string b71(71, 'b');
  // The table stores this string's c_str(), so it has to be a named object that outlives the loop.
  const std::string longBoundaryType = "multipart/form-data; boundary=" + b71;
  const BodyCase cases[] = {
      {"url-encoded form", "application/x-www-form-urlencoded", "a=1&b=2", 0},
      {"no body", "multipart/form-data; boundary=AaB03x", "", 0},
      {"no content type", nullptr, "a=1", 1},
      {"empty content type", "", "a=1", 1},
      {"no boundary", "multipart/form-data", kFields, 1},
      {"two named fields", "multipart/form-data; boundary=AaB03x", kFields, 0},
      {"quoted boundary", "multipart/form-data; boundary=\"AaB03x\"", kFields, 0},
      {"quoted boundary ending in a space", "multipart/form-data; boundary=\"AaB03x \"", kFields, 1},
      {"boundary of 71 characters", longBoundaryType.c_str(),
       replaced(replaced(replaced(kFields, "AaB03x", b71), "AaB03x", b71), "AaB03x", b71), 1},
      {"a file part", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "name=\"b\"", "name=\"b\"; filename=\"star.png\""), 1},
      {"header lines ending in LF alone", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "name=\"a\"\r\n", "name=\"a\"\n"), 1},
      {"a header line without a colon", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "name=\"b\"\r\n", "name=\"b\"\r\nno colon here\r\n"), 1},
      {"a folded file header", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "name=\"b\"\r\n", "name=\"b\";\r\n\tfilename=\"x\"\r\n"), 1},
      {"a nested multipart part", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "Content-Disposition: form-data; name=\"b\"",
                "Content-Type: multipart/mixed; boundary=x\r\nContent-Disposition: form-data; name=\"b\""),
       1},
      {"text after the closing delimiter on its line", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "--AaB03x--\r\n", "--AaB03x-- trailing\r\n"), 1},
      {"an epilogue on the following lines", "multipart/form-data; boundary=AaB03x", kFields + "epilogue\r\n", 0},
      {"text after a delimiter", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "--AaB03x\r\nContent-Disposition: form-data; name=\"b\"",
                "--AaB03x junk\r\nContent-Disposition: form-data; name=\"b\""),
       1},
      {"a delimiter inside a line", "multipart/form-data; boundary=AaB03x",
       replaced(kFields, "\r\n\r\n1\r\n", "\r\n\r\n1 --AaB03x\r\n"), 1},
      {"no delimiter at all", "multipart/form-data; boundary=AaB03x", "just text", 1},
  };
  for (const BodyCase& c : cases) {
    EXPECT_EQ(multipartNeedsPolicyCheck(c.contentType, bytes(c.body), c.body.size()), c.expected) << c.name;
  }
  std::string boundary;
  // Quotes let the boundary hold a blank and a colon, and the closing quote ends it before the
  // charset parameter.
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=\"a b:c\"; charset=x", boundary), 1);
  EXPECT_EQ(boundary, "a b:c");
  EXPECT_EQ(multipartBoundary("multipart/form-data; charset=x", boundary), 0);
  EXPECT_EQ(hasStrictLineEnds(bytes("a\r\nb\r\n"), 6), 1);
  // A carriage return without a line feed breaks the rule.
  EXPECT_EQ(hasStrictLineEnds(bytes("a\rb"), 3), 0);
}

// Reads two digits per byte and ignores an odd last digit. Hex keeps blanks and line breaks of a
// form inside one token for the reader below.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(MultipartCheckTest, FormsWrittenByTheEmailPackageAreJudgedByTheirParts) {
  std::string cmd = std::string("python3 ") + QZ_MULTIPART_FORMS;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  // The output is read to its end before pclose, so the script cannot block on a full pipe. The
  // int type keeps the byte 0xFF distinct from EOF.
  for (int c; (c = fgetc(p)) != EOF;) output.push_back(char(c));
  // Without python3 the shell exits non-zero, so this test fails rather than being skipped.
  ASSERT_EQ(pclose(p), 0);
  std::istringstream lines(output);
  int forms = 0;
  // A form is four tokens: name, expected verdict, type in hex, body in hex. An empty token would
  // shift all that follow.
  for (std::string name, ctype, body; lines >> name;) {
    int expected = -1;
    lines >> expected >> ctype >> body;
    std::string type = fromHex(ctype), data = fromHex(body);
    EXPECT_EQ(multipartNeedsPolicyCheck(type.c_str(), bytes(data), data.size()), expected) << name << ": " << type;
    ++forms;
  }
  // Without this, a script that prints nothing would pass.
  EXPECT_GT(forms, 0);
}

}  // namespace
}  // namespace qz
