/*
 * Checks multipart upload bodies and URL variable coding against a Python reference script, run
 * through the shell. Values that may hold arbitrary bytes are compared as hex, so each part or
 * pair fits on one output line. Bodies travel through a temporary file, while variable texts go on
 * the command line. The tests need python3 and the script path in QZ_MULTIPART_REFERENCE.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/http/MultipartUpload.h"
#include "net/loader/UrlVariablesCodec.h"

namespace qz::net {
namespace {

// Returns one entry per newline-ended line; a last line without a newline is dropped. If the
// command cannot start, the result is empty.
std::vector<std::string> uploadReferenceLines(const std::string& args) {
  std::vector<std::string> lines;
  std::string cmd = std::string("python3 ") + QZ_MULTIPART_REFERENCE + " " + args;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::string line;
    // c must be an int: in a char, EOF could not be told from the byte 0xff.
    for (int c; (c = fgetc(p)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    pclose(p);
  }
  return lines;
}

std::string uploadHex(const std::string& bytes) {
  // Bytes are read as unsigned so the shift gives an index from 0 to 15; 0x2b becomes "2b". Empty
  // input gives "-", which keeps a visible field in the space-separated lines.
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::string uploadShellQuote(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// An array, not a pointer, so that sizeof counts past the embedded NUL; the row subtracts 1 for
// the terminator.
const char kUploadBinary[] = "line\r\n--not a boundary\r\n\0\xff end";

TEST(MultipartUploadTest, BodiesReadBackThroughPythonsEmailPackage) {
  struct Row {
    std::string variables;
    std::string file;
  } rows[] = {
      {"a=1&b=&c=three%20words", std::string(kUploadBinary, sizeof kUploadBinary - 1)},
      {"", ""},  // an empty file still has its part
      {"only=one", std::string(40000, 'q')},
  };
  for (const Row& row : rows) {
    MultipartUpload upload;
    upload.boundary = makeMultipartBoundary(123456 + static_cast<int32_t>(row.file.size()));
    upload.fileName = "drawing.png";
    upload.variables = row.variables;
    // The upload object never holds the file's bytes; the caller places them between prefix and
    // suffix.
    std::string body = multipartPrefix(upload) + row.file + multipartSuffix(upload);
    std::string path = ::testing::TempDir() + "/upload_body.bin";
    // The temporary stream closes at the end of this statement, so the body is on disk before
    // Python opens it.
    std::ofstream(path, std::ios::binary) << body;
    std::string contentType = multipartHeaderText(upload, "");
    auto parts = uploadReferenceLines("multipart " + uploadShellQuote(contentType) + " " + path);
    // Order matters: Filename, the variables, Filedata, then Upload. In the first row "b=" has no
    // value and gets no part, which leaves five parts.
    std::vector<std::string> expected = {"Filename - " + uploadHex("drawing.png")};
    UrlVariablePairs pairs;
    // The result is ignored because empty variables make the decoder return false, and that row
    // expects no variable parts.
    decodeUrlVariables(row.variables, &pairs);
    for (const auto& [n, v] : pairs)
      if (!n.empty() && !v.empty()) expected.push_back(n + " - " + uploadHex(v));
    expected.push_back("Filedata drawing.png " + uploadHex(row.file));
    expected.push_back("Upload - " + uploadHex("Submit Query"));
    EXPECT_EQ(parts, expected) << row.variables;
  }
  // The boundary: ten '-' and 30 drawn characters; it changes with the clock.
  std::string b = makeMultipartBoundary(1000);
  EXPECT_EQ(b.size(), 40u);
  EXPECT_EQ(b.substr(0, 10), std::string(10, '-'));
  EXPECT_NE(b, makeMultipartBoundary(1001));
  MultipartUpload withHeaders;
  withHeaders.boundary = b;
  EXPECT_EQ(multipartHeaderText(withHeaders, "\r\nX-A: 1"), "multipart/form-data; boundary=" + b + "\r\nX-A: 1");
}

TEST(UrlVariablesCodecTest, DecodingAgreesWithPythonsQueryParser) {
  const char* texts[] = {"a=1&a=2&b=", "x=caf%C3%A9&y=a+b%2Bc", "=v&n=", "k=%zz%4&q=%41"};
  for (const char* text : texts) {
    UrlVariablePairs pairs;
    ASSERT_TRUE(decodeUrlVariables(text, &pairs)) << text;
    std::vector<std::string> ours;
    for (const auto& [n, v] : pairs) ours.push_back(uploadHex(n) + " " + uploadHex(v));
    // Python keeps a malformed escape as it stands; the runtime's decoder
    // drops it, so those rows are checked by hand below.
    if (std::string(text).find("%zz") == std::string::npos) {
      EXPECT_EQ(ours, uploadReferenceLines(std::string("decode '") + text + "'")) << text;
    }
  }
  UrlVariablePairs bad;
  EXPECT_FALSE(decodeUrlVariables("a=1&broken", &bad));
  // A piece without "=" fails the decode, but the pair read before it stays in the output.
  EXPECT_EQ(bad.size(), 1u);
  EXPECT_FALSE(decodeUrlVariables("", &bad));
  UrlVariablePairs odd;
  ASSERT_TRUE(decodeUrlVariables("k=%zz%4&q=%41", &odd));
  EXPECT_EQ(odd[1].second, "A");
}

TEST(UrlVariablesCodecTest, EncodedPairsReadBackInPythonAndPythonsInOurs) {
  for (int seed = 1; seed <= 5; ++seed) {
    auto lines = uploadReferenceLines("encode " + std::to_string(seed));
    ASSERT_GE(lines.size(), 2u);
    std::vector<std::string> expected(lines.begin() + 1, lines.end());
    UrlVariablePairs pairs;
    ASSERT_TRUE(decodeUrlVariables(lines[0], &pairs));
    std::vector<std::string> ours;
    for (const auto& [n, v] : pairs) ours.push_back(uploadHex(n) + " " + uploadHex(v));
    EXPECT_EQ(ours, expected) << lines[0];
    // Ours back through python.
    EXPECT_EQ(uploadReferenceLines("decode " + uploadShellQuote(encodeUrlVariables(pairs))), expected);
  }
}

}  // namespace
}  // namespace qz::net
