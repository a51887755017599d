/*
 * Checks HTTP header text handling against fixed expectations: building text from script pairs,
 * laying it out as request lines, deciding on referers and redirects, and looking values up in a
 * response. The built text links the first two steps: a bare content type comes first, then "Name:
 * value" lines, joined by CRLF with none at the end. The tests share no state and can run in any
 * order. The last one takes its expected value from the openssl command, so it needs a shell and
 * that tool.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "net/http/RequestHeaders.h"

namespace qz::net {
namespace {

TEST(RequestHeaderTextTest, ScriptPairsAreCheckedMergedAndLaidOut) {
  struct Row {
    const char* contentType;
    HeaderPairs pairs;
    bool failed;
    // Holds the whole expected header text when the row succeeds, and the refused string when it
    // fails: a name, a value or the content type.
    const char* textOrOffending;
    // Compared on success only. It is false in the rows that pass an empty contentType and get the
    // form type instead.
    bool explicitType;
  } rows[] = {
      {"", {}, false, "application/x-www-form-urlencoded", false},
      {"text/plain", {{"X-A", "1"}}, false, "text/plain\r\nX-A: 1", true},
      // The newest name comes first; a name given again keeps its first spelling.
      {"", {{"X-A", "1"}, {"X-B", "2"}, {"x-a", "3"}}, false,
       "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 3", false},
      // A Content-Type pair replaces the content type and is not sent twice.
      {"text/plain", {{"Content-Type", "application/json"}, {"X-A", "1"}}, false,
       "application/json\r\nX-A: 1", true},
      // Empty names and values are skipped.
      {"", {{"", "1"}, {"X-A", ""}}, false, "application/x-www-form-urlencoded", false},
      {"", {{"Content-Length", "5"}}, true, "Content-Length", false},
      {"", {{"content_length", "5"}}, true, "content_length", false},
      {"", {{"Sec-Fetch", "1"}}, true, "Sec-Fetch", false},
      {"", {{"sec-x", "1"}}, true, "sec-x", false},
      {"", {{"X_Under", "1"}}, false, "application/x-www-form-urlencoded\r\nX_Under: 1", false},
      {"", {{"X-A", "caf\xc3\xa9"}}, true, "caf\xc3\xa9", false},
      {"", {{"X A", "1"}}, true, "X A", false},
      {"", {{"X:A", "1"}}, true, "X:A", false},
      {"text/\x01", {}, true, "text/\x01", false},
  };
  for (const Row& row : rows) {
    HeaderTextResult r = buildRequestHeaderText(row.contentType, row.pairs, nullptr, HeaderErrors::Report);
    SCOPED_TRACE(row.textOrOffending);
    EXPECT_EQ(r.failed, row.failed);
    EXPECT_EQ(row.failed ? r.offending : r.text, row.textOrOffending);
    if (!row.failed) {
      EXPECT_EQ(r.explicitContentType, row.explicitType);
    }
  }
  // Dropping instead of reporting keeps the good pairs; a filter replaces the table.
  HeaderTextResult dropped = buildRequestHeaderText("", {{"Referer", "x"}, {"X-A", "1"}}, nullptr, HeaderErrors::Drop);
  EXPECT_EQ(dropped.text, "application/x-www-form-urlencoded\r\nX-A: 1");
  // Returning false means "not refused", so this filter lets both Referer and Sec-A through, again
  // newest first.
  HeaderFilter none = [](const std::string&) { return false; };
  HeaderTextResult app = buildRequestHeaderText("", {{"Referer", "x"}, {"Sec-A", "1"}}, &none, HeaderErrors::Report);
  EXPECT_EQ(app.text, "application/x-www-form-urlencoded\r\nSec-A: 1\r\nReferer: x");
}

TEST(RequestHeaderTextTest, LayoutAddsTheRuntimesLinesAndSwitchesTheCache) {
  // The input is uneven on purpose: an empty line, a bare LF, three spaces after one colon and
  // none after another. The layout must skip the empty line and write one space, so "X-B:1"
  // becomes "X-B: 1".
  std::string text = "text/plain\r\nIf-Modified-Since: x\r\n\r\nReferer:   http://own.example/\nX-B:1";
  HeaderLayoutInput in;
  // The input keeps a pointer, so the string must outlive both layout calls below.
  in.headerText = &text;
  in.hasRequesterContext = true;
  in.requesterUrl = "http://page.example/m.swf";
  in.requestUrl = "http://data.example/";
  HeaderLayout out = layoutRequestHeaders(in);
  // No body and no explicit type: no Content-Type.
  EXPECT_EQ(out.lines, (std::vector<std::string>{"If-Modified-Since: x", "X-B: 1", std::string("User-Agent: ") + kDefaultUserAgent,
                                                 "Referer: http://page.example/m.swf", "x-pryle-version: 51,1,3,6"}));
  EXPECT_FALSE(out.useCache);
  in.ownRefererAllowed = true;
  in.hasBody = true;
  in.userAgent = "Agent/1";
  out = layoutRequestHeaders(in);
  EXPECT_EQ(out.lines.front(), "Content-Type: text/plain");
  // Content-Type now takes index 0, so the agent moves from index 2 to 3 and the referer from 3 to
  // 4.
  EXPECT_EQ(out.lines[3], "User-Agent: Agent/1");
  // With ownRefererAllowed set, the Referer from the header text wins over requesterUrl. In the
  // first layout it was dropped.
  EXPECT_EQ(out.lines[4], "Referer: http://own.example/");
  // Without header text a body gets the form type, or the AMF type.
  HeaderLayoutInput bare;
  bare.hasBody = true;
  bare.amfRequest = true;
  EXPECT_EQ(layoutRequestHeaders(bare).lines.front(), "Content-Type: application/x-amf");
}

TEST(RequestHeaderTextTest, RefererAndRedirectRules) {
  struct RefererRow {
    const char* request;
    const char* referer;
    bool sent;
  } referers[] = {
      {"https://a/", "https://b/", true}, {"http://a/", "https://b/", false}, {"HTTPS://a/", "http://b/", true},
      {"http://a/", "app:/m.swf", true},  {"http://a/", "app-storage:/x", true}, {"http://a/", "file:///m.swf", false},
  };
  for (const auto& r : referers) EXPECT_EQ(shouldSendReferer(r.request, r.referer), r.sent) << r.request << r.referer;
  struct MethodRow {
    int status;
    const char* method;
    bool follow;
    const char* after;
  } methods[] = {
      {302, "POST", true, "GET"}, {303, "POST", true, "GET"}, {301, "POST", true, "GET"}, {307, "POST", false, "POST"},
      {307, "GET", true, "GET"},  {302, "HEAD", true, "HEAD"}, {302, "PUT", false, "PUT"}, {307, "DELETE", false, "DELETE"},
  };
  for (const auto& m : methods) {
    // A copy is needed because applyRedirectMethod rewrites the method in place. For 302, POST
    // becomes GET and is followed; for 307, POST stays POST and the result is false.
    std::string method = m.method;
    EXPECT_EQ(applyRedirectMethod(m.status, &method), m.follow) << m.status << m.method;
    EXPECT_EQ(method, m.after);
  }
}

TEST(RequestHeaderTextTest, ResponseHeaderLookups) {
  std::string text = "Set-Cookie: a=1\r\nContent-Type: text/html\r\nset-cookie:\t b=2\r\nX-Last: no end";
  // Names match in any case, repeated headers join with ", " in text order, and the tab and space
  // before "b=2" are stripped.
  EXPECT_EQ(findHeaderValue(text, "Set-Cookie"), "a=1, b=2");
  EXPECT_EQ(findHeaderValue(text, "content-type"), "text/html");
  EXPECT_EQ(findHeaderValue(text, "X-Last"), "");  // a value without a line end is not taken
  std::vector<std::string> names;
  // Unlike the value lookup, listing names accepts the last line without a line end and keeps
  // repeats in their own spelling.
  EXPECT_TRUE(headerNames(text, &names));
  EXPECT_EQ(names, (std::vector<std::string>{"Set-Cookie", "Content-Type", "set-cookie", "X-Last"}));
  // One line without a colon fails the whole text and leaves the list empty, dropping "A" as well
  // as the names from the call before.
  EXPECT_FALSE(headerNames("A: 1\r\nbroken\r\n", &names));
  EXPECT_TRUE(names.empty());
}

TEST(RequestHeaderTextTest, ApplicationIdValueMatchesOpenssl) {
  const std::string id = "com.example.arithmetic";
  // printf adds no newline, which would change the digest, and -A keeps the base64 on one line.
  // The 32 digest bytes give 44 characters.
  std::string cmd = "printf '%s' '" + id + "' | openssl dgst -sha256 -binary | openssl base64 -A";
  std::string expected;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) expected += buf;
    pclose(p);
  }
  // Stops here if the command gave no output, so a missing tool is not mistaken for a wrong header
  // value.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(applicationIdHeaderValue(id), expected);
}

}  // namespace
}  // namespace qz::net
