// URL records: classification by scheme, host, ports and path parts;
// relative resolution against python's urllib.parse where the runtime's
// rules agree with it; the free URL functions.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory/base/PryleString.h"
#include "security/SandboxKinds.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"

namespace qz {
namespace {

// Checks the parsing, resolving and conversion of URL texts with tables of literal inputs and
// expected results. The tests build a record or call a free function for a row and compare the
// outcome through one helper, which turns a null text into "<null>" so that an absent part is told
// from an empty one. Two helpers run python as an independent reference, one joining URL pairs and
// one encoding to Mac Roman, and the tests built on them fail if python gives no output. The
// security domain test needs a fresh context per row, because reading the exactness setting locks
// it.
std::string str(const PryleString& s) { return s.text() ? s.text() : "<null>"; }

TEST(UrlRecordTest, ClassifiesAndSplits) {
  struct Row {
    const char* url;
    UrlKind kind;
    const char* hostPart;
    // Stays null for rtmp, ws, ad and network path rows even where hostPart is filled, so code
    // that needs a host for those kinds can't rely on it.
    const char* hostName;
    const char* path;
    // A kind without a default port of its own here, such as rtmfp, ad or app, gives -1; file rows
    // keep 80.
    int32_t port;
    int32_t explicitPort;
  } rows[] = {
      {"HTTP://Ab.h:8080/a?b", UrlKind::Http, "Ab.h", "Ab.h", "/a?b", 8080, 8080},
      {"https://h/x", UrlKind::Http, "h", "h", "/x", 443, 443},
      {"http://h/x", UrlKind::Http, "h", "h", "/x", 80, -1},
      {"http://user:pw@h:81/x", UrlKind::Http, "user", "h", "pw@h:81/x", 0, 81},
      {"http://h/a@b", UrlKind::Http, "h", "h", "/a@b", 80, -1},
      {"blob:https%3a//h/u", UrlKind::Http, "h", "h", "/u", 443, 443},
      {"https%3a//h/u", UrlKind::File, "<null>", "<null>", "https%3a//h/u", 80, 80},
      {"pcast:feed:http://h/", UrlKind::Http, "h", "h", "/", 80, -1},
      {"  http://h/", UrlKind::Http, "h", "h", "/", 80, -1},
      {"http://[::1]:8/x", UrlKind::Http, "[::1]", "[::1]", "/x", 8, 8},
      {"http://[::1/x", UrlKind::Http, "<null>", "<null>", "[::1/x", 80, -1},
      {"ftp://f.h/pub", UrlKind::Ftp, "f.h", "f.h", "/pub", 80, -1},
      {"rtmfp://h/app", UrlKind::Rtmp, "h", "<null>", "/app", -1, -1},
      {"rtmp://h:1935/app", UrlKind::Rtmp, "h", "<null>", "/app", 1935, -1},
      {"ws://h/s", UrlKind::WebSocket, "h", "<null>", "/s", 80, 80},
      {"wss://h:9/s", UrlKind::WebSocket, "h", "<null>", "/s", 9, 443},
      {"ad://h/x", UrlKind::Ad, "h", "<null>", "/x", -1, 80},
      {"app:/dir/main.swf", UrlKind::App, "<null>", "<null>", "dir/main.swf", -1, 80},
      {"app://localhost/x", UrlKind::App, "<null>", "<null>", "x", -1, 80},
      {"app://other/x", UrlKind::App, "<null>", "<null>", "other/x", -1, 80},
      {"app-storage:/prefs/a.xml", UrlKind::AppStorage, "<null>", "<null>", "prefs/a.xml", -1, 80},
      {"file:///Users/me/a%20b.swf", UrlKind::File, "<null>", "<null>", "Users:me:a b.swf", 80, 80},
      {"file://C|/dir/x", UrlKind::File, "<null>", "<null>", "C::dir:x", 80, 80},
      {"file:///a%zzb", UrlKind::File, "<null>", "<null>", "a", 80, 80},
      {"//server.example/share", UrlKind::NetworkPath, "server.example", "<null>", "/share", 80, 80},
      {"//8.8.8.8/share", UrlKind::NetworkPath, "8.8.8.8", "<null>", "/share", 80, 80},
      {"//10.0.0.1/share", UrlKind::File, "<null>", "<null>", "//10.0.0.1/share", 80, 80},
      {"//server/share", UrlKind::File, "<null>", "<null>", "//server/share", 80, 80},
      {"mailto:x@h", UrlKind::File, "<null>", "<null>", "mailto:x@h", 80, 80},
      {"", UrlKind::File, "<null>", "<null>", "", 80, 80},
  };
  for (const Row& row : rows) {
    // Puts the row's URL into failure messages; the checks are EXPECTs, so a bad row doesn't stop
    // the later ones.
    SCOPED_TRACE(row.url);
    const UrlRecord r(row.url);
    EXPECT_EQ(r.urlKind(), row.kind);
    EXPECT_EQ(str(r.hostPart), row.hostPart);
    EXPECT_EQ(str(r.hostName), row.hostName);
    EXPECT_EQ(str(r.path), row.path);
    EXPECT_EQ(r.port, row.port);
    EXPECT_EQ(r.explicitPort, row.explicitPort);
  }
  EXPECT_EQ(UrlRecord("http://h/x").effectivePort(), -1);
  EXPECT_EQ(UrlRecord("rtmp://h:1935/x").effectivePort(), 1935);
  // A leading zero in an address part is dropped and the digits are read as decimal: 010 becomes
  // 10, not octal 8. The written port stays in the text, default or not.
  EXPECT_EQ(str(UrlRecord("http://010.0.0.1:80/x").url), "http://10.0.0.1:80/x");
  UrlRecord cleared("http://h/");
  // Clearing brings back the kind and port that the empty text's row shows, File and 80, but
  // leaves url without a buffer rather than with an empty one.
  cleared.clear();
  EXPECT_EQ(cleared.urlKind(), UrlKind::File);
  EXPECT_FALSE(cleared.url.hasBuffer());
  EXPECT_EQ(cleared.port, 80);
}

// Runs python's urljoin over every pair; one result per line.
std::vector<std::string> pythonJoin(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // script.
  const std::string path = testing::TempDir() + "urljoin_" + std::to_string(getpid()) + ".py";
  {
    // The inner block ends the stream's life before python starts, so the script is flushed and
    // closed when it is read.
    std::ofstream py(path);
    py << "from urllib.parse import urljoin\npairs = [\n";
    // Raw triple-quoted literals carry backslashes and double quotes through unchanged; a text
    // holding three single quotes in a row would end its literal early.
    for (const auto& [base, rel] : pairs) py << "  (r'''" << base << "''', r'''" << rel << "'''),\n";
    py << "]\nfor b, r in pairs:\n  print(urljoin(b, r))\n";
  }
  std::vector<std::string> out;
  // popen starts a shell, so a missing python still gives a pipe, just one without lines. Either
  // way the result is empty, and the caller has to compare its size with the number of pairs.
  if (FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r")) {
    char line[4096];
    // A result longer than 4095 characters would arrive in pieces and add extra entries.
    while (fgets(line, sizeof line, p)) {
      std::string s(line);
      // Only the newline goes; a blank line stays as an empty entry, so that result i still
      // belongs to pair i.
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out.push_back(s);
    }
    pclose(p);
  }
  std::remove(path.c_str());
  return out;
}

TEST(UrlRecordTest, ResolvesAsUrllibWhereTheRulesAgree) {
  struct Row {
    const char* base;
    const char* rel;
    const char* expected;  // the runtime's result
    bool agrees;           // urllib.parse gives the same
  } rows[] = {
      {"http://h/dir/a.swf?q", "b.swf", "http://h/dir/b.swf", true},
      {"http://h/a/b/c", "../../x", "http://h/x", true},
      {"http://h/a/b/c", "../../../../x", "http://h/x", true},
      {"http://h/a/b", "/x", "http://h/x", true},
      {"https://h/", "//cdn/x", "https://cdn/x", true},
      {"http://h", "x.swf", "http://h/x.swf", true},
      {"http://h/dir/", "sub/x?y=1", "http://h/dir/sub/x?y=1", true},
      {"http://h/dir/a", "ftp://o/x", "ftp://o/x", true},
      {"http://h:8080/a/b", "c", "http://h:8080/a/c", true},
      // The runtime folds only leading "../": "./" and inner ".." stay.
      {"http://h/dir/a", "./x", "http://h/dir/./x", false},
      {"http://h/dir/a", "s/../x", "http://h/dir/s/../x", false},
      // A query or fragment alone replaces the last segment.
      {"http://h/dir/a", "?y", "http://h/dir/?y", false},
      {"http://h/dir/a", "#f", "http://h/dir/#f", false},
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Row& row : rows) pairs.emplace_back(row.base, row.rel);
  const std::vector<std::string> reference = pythonJoin(pairs);
  // Must stop the test here: the loop indexes the reference by row and would read past the end of
  // a shorter list.
  ASSERT_EQ(reference.size(), pairs.size()) << "python3 did not run";
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.base) + " + " + row.rel);
    const UrlRecord base(row.base);
    const UrlRecord resolved(row.rel, &base, UrlRecord::Resolve::Yes);
    EXPECT_EQ(str(resolved.url), row.expected);
    // Checks both directions: a row marked false fails as well once python gives the same result,
    // so the list of differences can't go stale unnoticed.
    EXPECT_EQ(reference[i] == row.expected, row.agrees) << "urllib: " << reference[i];
  }
  // Non-hierarchical bases append with a '/'.
  const UrlRecord app("app:/dir/a.swf");
  EXPECT_FALSE(app.isHierarchical());
  // The last segment of such a base isn't cut off: "app:/dir/a.swf", a slash and "x" are simply
  // put together.
  EXPECT_EQ(str(UrlRecord("x", &app, UrlRecord::Resolve::Yes).url), "app:/dir/a.swf/x");
  // The base's kind stays where the text names no scheme.
  EXPECT_EQ(UrlRecord("x", &app, UrlRecord::Resolve::Yes).urlKind(), UrlKind::App);
  EXPECT_TRUE(UrlRecord("file:///a/b").isHierarchical());
  EXPECT_TRUE(UrlRecord("C:\\a").isHierarchical());
  // A relative path has no root to resolve from, unlike the file URL and the drive path above.
  EXPECT_FALSE(UrlRecord("a/b").isHierarchical());
}

TEST(UrlRecordTest, DomainsAndSchemes) {
  struct Row {
    const char* url;
    bool exact;
    const char* domain;
  } rows[] = {
      {"http://h1.h2.h3/", false, "h2.h3"},   {"http://h1.h2.h3/", true, "h1.h2.h3"},
      {"http://h2.h3/", false, "h2.h3"},      {"http://[::1]/", false, "[::1]"},
      {"http://010.0.0.1/", false, "10.0.0.1"}, {"http://a.b%2e.c/", false, "a.b%2e.c"},
      {"https://u@w.x.y.z:9/", false, "x.y.z"}, {"xmlsocket://h.a.b:843", false, "a.b"},
      {"//s.x.y/share", false, "x.y"},        {"file:///x", false, "file:///x"},
  };
  for (const Row& row : rows) {
    // Without exact the first label goes if at least two remain: h1.h2.h3 gives h2.h3, while h2.h3
    // stays whole. Numeric addresses and the host with an escape in it aren't cut, user and port
    // are left out, and a file URL, having no host, comes back as the entire text.
    const PryleString d = domainOfUrlText(row.url, row.exact);
    EXPECT_EQ(str(d), row.domain) << row.url << " exact " << row.exact;
  }
  // Letter case, leading spaces, a blank inside the scheme and a wrapping "blob:" or "jar:" must
  // not hide a script scheme.
  for (const char* yes : {"javascript:x", "JavaScript:x", "vbscript:x", "data:text/html,x", "kjcommand:quit",
                          "blob:java script:x", " jar:javascript:x"})
    EXPECT_TRUE(isScriptSchemeUrl(yes)) << yes;
  // The whole scheme has to match and its colon has to be there: "xdata:x" merely ends in a listed
  // name, and "javascript" lacks the colon.
  for (const char* no : {"script:x", "http://h/", "javascript", "xdata:x"}) EXPECT_FALSE(isScriptSchemeUrl(no)) << no;
  EXPECT_TRUE(isNetworkSchemeUrl("RTMP://h/"));
  // Starting with a network scheme's name isn't enough; "rtmpt" is a different scheme from "rtmp".
  EXPECT_FALSE(isNetworkSchemeUrl("rtmpt://h/"));

  UrlRecord origin;
  // Scheme, host and written port are kept and the path is cut to a single slash, without the
  // query. An ftp record is refused.
  EXPECT_TRUE(originUrl(UrlRecord("http://h:81/a/b?c"), &origin));
  EXPECT_EQ(str(origin.url), "http://h:81/");
  EXPECT_FALSE(originUrl(UrlRecord("ftp://h/a"), &origin));
  PryleString s;
  // Which port is the default depends on the scheme, 80 for http and 443 for https. The 8080 case
  // guards against matching 80 as a mere prefix.
  stripDefaultPort("http://h:80/a", &s);
  EXPECT_EQ(str(s), "http://h/a");
  stripDefaultPort("https://h:443/a", &s);
  EXPECT_EQ(str(s), "https://h/a");
  stripDefaultPort("http://h:8080/a", &s);
  EXPECT_EQ(str(s), "http://h:8080/a");
}

// The domain local data of a URL is filed under: the host's domain (less
// its first label unless exact), file URLs "local"; the context's switch
// decides exactness and is locked by the read.
TEST(UrlRecordTest, SecurityDomainNames) {
  SecurityContextRegistry registry(nullptr);
  struct Row {
    const char* url;
    // Set on the context, while forceExact goes with the single call; the rows show that either
    // one is enough to keep the full host.
    bool exactSwitch;
    bool forceExact;
    const char* name;
  } rows[] = {
      {"http://www.a.example/m.swf", false, false, "a.example"},
      {"http://www.a.example/m.swf", true, false, "www.a.example"},
      {"http://www.a.example/m.swf", false, true, "www.a.example"},
      {"ftp://user:pw@ftp.b.example:2121/f.swf", false, false, "b.example"},
      {"https://[::1]:8443/m.swf", false, false, "[::1]"},
      {"rtmp://r.c.example/app", false, false, "c.example"},
      {"file:///kid/m.swf", true, false, "local"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // A context of its own: a read locks the switch.
    SecurityContext* context =
        registry.contextForUrl("http://c" + std::to_string(++n) + ".example/m.swf", 10, true);
    // Has to come before securityDomainName, since the setter returns false once the setting has
    // been read.
    ASSERT_TRUE(context->setExactSettings(row.exactSwitch));
    // Preset so that a call which writes nothing shows up as a mismatch instead of passing with an
    // empty text.
    PryleString out("unchanged");
    UrlRecord(row.url).securityDomainName(&out, context, row.forceExact);
    EXPECT_EQ(str(out), row.name);
  }
  SecurityContext* context = registry.contextForUrl("http://s.d.example/m.swf", 10, true);
  ASSERT_TRUE(context->setExactSettings(false));
  PryleString out;
  // Called for its side effect: reading the context's setting locks it, and the resulting name
  // isn't looked at.
  UrlRecord("http://www.d.example/").securityDomainName(&out, context, false);
  EXPECT_TRUE(context->isExactSettingsLocked());
  EXPECT_FALSE(context->setExactSettings(true)) << "read once, the switch stays";
}

// The native code page's bytes of `text`, as python's own codec writes them.
std::string macRomanOf(const std::string& utf8) {
  // The text reaches the shell in single quotes, so it must not contain one itself.
  const std::string command = "python3 -c \"import sys; sys.stdout.buffer.write(sys.argv[1].encode('mac_roman'))\" '" +
                              utf8 + "'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    // Appends by byte count instead of as a C string, so no byte value can cut the result short.
    // If python fails, the result is empty, which the caller asserts against.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A record's texts between the native code page and UTF-8, checked
// against python's codec.
TEST(UrlRecordTest, TextsMoveBetweenTheNativeCodePageAndUtf8) {
  // Characters of two and three UTF-8 bytes that are one byte each in Mac Roman: c3 a9 is é, c3 bc
  // is ü and e2 80 a0 the dagger. The native text is therefore five bytes shorter, and parts that
  // kept their old offsets or lengths would show.
  const std::string utf8 = "http://h\xc3\xa9te.example/caf\xc3\xa9/\xc3\xbc\xe2\x80\xa0";  // hête, café, ü, dagger
  const std::string native = macRomanOf(utf8);
  ASSERT_FALSE(native.empty());
  // If both forms were equal, the conversions below could do nothing and still pass.
  ASSERT_NE(native, utf8);
  UrlRecord record(native.c_str());
  // Copied now because the conversion replaces the record's texts in place; the way back is
  // compared with these.
  const std::string nativeHost = str(record.hostPart), nativePath = str(record.path);
  record.toUtf8FromCodePage(true);
  EXPECT_EQ(str(record.url), utf8);
  // The split parts are converted along with url, not just the full text.
  EXPECT_EQ(str(record.hostPart), "h\xc3\xa9te.example");
  EXPECT_EQ(str(record.path), "/caf\xc3\xa9/\xc3\xbc\xe2\x80\xa0");
  EXPECT_TRUE(record.converted);
  record.toSystemEncoding(false);
  EXPECT_EQ(str(record.url), native);
  EXPECT_EQ(str(record.hostPart), nativeHost);
  EXPECT_EQ(str(record.path), nativePath);
  // ASCII stays, and nothing is marked without the flag.
  UrlRecord ascii("http://h.example/a");
  ascii.toUtf8FromCodePage(false);
  ascii.toSystemEncoding(false);
  EXPECT_EQ(str(ascii.url), "http://h.example/a");
  EXPECT_FALSE(ascii.converted);
}

// One output text is reused through the test, so a result left over from an earlier call would
// show where a call is expected to clear or replace it.
TEST(UrlRecordTest, PathsAndTraversal) {
  struct Climb {
    const char* text;
    bool strict;
    bool climbs;
  } climbs[] = {
      {"a/../../x", false, true},  {"a/b/../x", false, false}, {"a/%2e%2E/x", true, true},
      {"a/b/%2e%2e%2fx", false, false}, {"../x", false, true}, {"a/.../../x", false, false},
      {"a?/../..", true, false},   {"%c0%ae%C0%AE/x", false, true}, {"%u002e%U002E\\x", false, true},
      {"a\\b\\..\\..\\..\\x", false, true},
  };
  // Names add a level and ".." takes one off: "a/../../x" runs 1, 0, -1 and so climbs, while "..."
  // is an ordinary name. Under strict, "a/%2e%2E/x" counts although it only returns to level 0.
  // The forms %c0%ae (an overlong UTF-8 dot), %u002e and backslashes are recognised too.
  for (const Climb& c : climbs) EXPECT_EQ(pathClimbsAboveRoot(c.text, c.strict), c.climbs) << c.text;

  PryleString out;
  // The ".." removes the segment before it, written plainly or as %2E, and the query is carried
  // over untouched.
  EXPECT_TRUE(canonicalizeUrlPath("http://h/a/../b?x", &out));
  EXPECT_EQ(str(out), "http://h/b?x");
  EXPECT_TRUE(canonicalizeUrlPath("http://h/a/%2E%2e/b/c", &out));
  EXPECT_EQ(str(out), "http://h/b/c");
  EXPECT_FALSE(canonicalizeUrlPath("http://h/../x", &out));
  EXPECT_FALSE(out.hasBuffer());
  EXPECT_FALSE(canonicalizeUrlPath("h/a", &out));
  std::string deep = "http://h";
  for (int i = 0; i < 99; ++i) deep += "/a";
  // These 99 plain segments hold nothing that climbs; their number alone makes the call fail, so
  // callers must expect a limit on depth.
  EXPECT_FALSE(canonicalizeUrlPath(deep.c_str(), &out));

  // In a colon path the volume name becomes the first segment and the space is escaped. A slash
  // path keeps its segments, and a text that already is a URL passes through with its space as it
  // is.
  pathToUrlText("HD:Users:a b.swf", &out, 0, false);
  EXPECT_EQ(str(out), "file:///HD/Users/a%20b.swf");
  pathToUrlText("/var/x.swf", &out, 0, false);
  EXPECT_EQ(str(out), "file:///var/x.swf");
  pathToUrlText("http://h/a b", &out, 0, false);
  EXPECT_EQ(str(out), "http://h/a b");
  // With the last argument true, the text from '?' on is kept as a query instead of being escaped
  // as part of the file name.
  pathToUrlText("HD:a?b=c&d", &out, 0, true);
  EXPECT_EQ(str(out), "file:///HD/a?b=c&d");
  UrlRecord fromPath;
  fromPath.setFromPath("/var/a%20b/x.swf", 1, false);
  EXPECT_EQ(fromPath.urlKind(), UrlKind::File);
  // The record stores the colon form with %20 already decoded, so decoding this field again would
  // damage names that contain a percent sign.
  EXPECT_EQ(str(fromPath.path), "var:a b:x.swf");

  // The host and the trailing slash are dropped and the escape is decoded.
  EXPECT_TRUE(fileUrlToPath("file://host/a%20b/", &out, false, true));
  EXPECT_EQ(str(out), "/a b");
  EXPECT_TRUE(fileUrlToPath("FILE:///A%2", &out, true, true));
  EXPECT_EQ(str(out), "/a%2");
  EXPECT_FALSE(fileUrlToPath("", &out, false, false));

  // Different spellings of one file should give one key: the scheme is lowered, runs of slashes,
  // escaped ones included, fold into one, and query and fragment fall away.
  EXPECT_TRUE(localPathKey("FILE:///a//b%2F%2fc?q#f", &out));
  EXPECT_EQ(str(out), "file:///a/b/c");
  EXPECT_TRUE(localPathKey("C:\\a\\\\b", &out));
  EXPECT_EQ(str(out), "C:\\a\\b");
  EXPECT_FALSE(localPathKey(nullptr, &out));

  // Blanks at both ends are trimmed first, so just the inner ones turn into %20; a text of blanks
  // alone gives an empty text, not a null one.
  EXPECT_EQ(str(escapeSpacesInUrl(" \thttp://h/a b c \r\n")), "http://h/a%20b%20c");
  EXPECT_EQ(str(escapeSpacesInUrl("  ")), "");
  EXPECT_TRUE(hasNonAsciiBeforeQuery("http://h/\xc3\xa9"));
  EXPECT_FALSE(hasNonAsciiBeforeQuery("http://h/?\xc3\xa9"));
  // Decodes %2E and %2F in either letter case and leaves other escapes alone, as %41 shows.
  decodeDotAndSlashEscapes("a%2E%2fb%2e%2Fc%41", &out);
  EXPECT_EQ(str(out), "a./b./c%41");
}

TEST(UrlRecordTest, SandboxKinds) {
  const LocalSandboxSettings enforced;
  LocalSandboxSettings open;
  // With 0 a local file is trusted whatever sandbox it requests, and app-storage is too; the rtmp
  // row stays remote.
  open.localSecurity = 0;
  LocalSandboxSettings trusted;
  // Lifts file URLs but not app-storage, which keeps the kind it requested.
  trusted.trustedLocation = true;
  LocalSandboxSettings legacy;
  // Depends on the content's version: the same file is trusted at version 6 and not at version 8.
  legacy.legacyLocalTrust = 3;
  struct Row {
    const char* url;
    int32_t version;
    // Counts for local URLs that nothing else has made trusted: 1 gives local-with-file and 2
    // local-with-network.
    int32_t requested;
    const LocalSandboxSettings* settings;
    int32_t kind;
  } rows[] = {
      {"http://h/a.swf", 9, 1, &enforced, kSandboxRemote},
      {"rtmp://h/a", 9, 1, &open, kSandboxRemote},
      {"//s.x.y/a.swf", 9, 1, &enforced, kSandboxRemote},
      {"app:/main.swf", 9, 1, &enforced, kSandboxApplication},
      {"file:///a.swf", 8, 1, &enforced, kSandboxLocalWithFile},
      {"file:///a.swf", 8, 2, &enforced, kSandboxLocalWithNetwork},
      {"file:///a.swf", 8, 1, &open, kSandboxLocalTrusted},
      {"file:///a.swf", 8, 1, &trusted, kSandboxLocalTrusted},
      {"file:///a.swf", 6, 1, &legacy, kSandboxLocalTrusted},
      {"file:///a.swf", 8, 1, &legacy, kSandboxLocalWithFile},
      {"/plain/path.swf", 9, 1, &enforced, kSandboxLocalWithFile},
      {"app-storage:/a.swf", 9, 1, &enforced, kSandboxLocalWithFile},
      {"app-storage:/a.swf", 9, 2, &enforced, kSandboxLocalWithNetwork},
      {"app-storage:/a.swf", 9, 1, &trusted, kSandboxLocalWithFile},
      {"app-storage:/a.swf", 9, 1, &open, kSandboxLocalTrusted},
  };
  for (const Row& row : rows)
    EXPECT_EQ(sandboxKindForUrl(UrlRecord(row.url), row.version, row.requested, *row.settings), row.kind)
        << row.url << " v" << row.version;
}

}  // namespace
}  // namespace qz
