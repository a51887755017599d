/*
 * Checks the device facts and system requests the host answers for content: screen density,
 * language, capabilities, URLs to open, notification styles and host commands. Most tests run
 * tables through functions that take all device state as arguments, so no real device is needed.
 * The system's part in opening a URL is played by two callbacks. The bundle test builds a real
 * folder tree with links, and the encoding test compares with a Python process, so those two need
 * a writable /tmp and python3.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/ios/DeviceServices.h"

namespace qz::host {
namespace {

TEST(DeviceServicesTest, ScreenDpiOfEachKindOfDevice) {
  struct Case {
    const char* machine;
    bool pad;
    double screenScale, contentScale;
    const char* version;
    int32_t dpi;
  } cases[] = {
      {"iPad4,4", true, 2, 2, "12.1", 326},   // a small pad at scale 2
      {"iPad6,3", true, 2, 2, "12.1", 264},
      {"iPad2,1", true, 1, 1, "9.0", 132},
      {"iPhone8,1", false, 2, 2, "12.0", 326},
      {"iPhone9,2", false, 3, 3, "12.0", 401},
      {"iPhone9,2", false, 3, 3, "7.1", 163},
      {"iPhone10,3", false, 3, 3, "12.0", 458},
      {"iPhone10,6", false, 1, 1, "3.0", 458},
      {"x86_64", false, 1, 1, "6.1.0", 163},
  };
  // Scale alone doesn't decide. The same phone at scale 3 gives 401 on 12.0 but 163 on 7.1, while
  // iPhone10,6 gives 458 even at scale 1 on 3.0. For pads the machine name parts 326 from 264 at
  // equal scale.
  for (const Case& c : cases) {
    DeviceInfo d;
    d.machine = c.machine;
    d.padIdiom = c.pad;
    d.screenScale = c.screenScale;
    d.contentScale = c.contentScale;
    d.systemVersion = c.version;
    EXPECT_EQ(deviceScreenDpi(d), c.dpi) << c.machine << " " << c.version;
  }
}

TEST(DeviceServicesTest, LanguageCodeOfTheFirstPreferredLanguage) {
  struct Case {
    const char* list;
    const char* code;
  } cases[] = {{"de-DE;en", "de"},        {"zh-Hant-TW", "zh-TW"}, {"zh-Hans-CN;en", "zh-CN"},
               {"sr-Latn-RS", "xu"},      {"ar", "xu"},            {"nl-BE", "nl"},
               {"en;de", "en"},           {"", "xu"},              {"not a tag", "xu"}};
  // Only the entry before the first semicolon counts. The script part is dropped, so zh-Hant-TW
  // becomes zh-TW; Chinese keeps its region while nl-BE loses it. A language outside the supported
  // set, an empty list and malformed text all give xu.
  for (const Case& c : cases) EXPECT_EQ(deviceLanguageCode(c.list), c.code) << c.list;
}

TEST(DeviceServicesTest, CapabilitiesAndTheServerString) {
  DeviceInfo d;
  d.systemName = "iOS";
  d.systemVersion = "12.4";
  d.machine = "iPhone8,1";
  // The server string reports pixels, not points: 375 x 667 at scale 2 becomes R=750x1334.
  d.screenScale = d.contentScale = 2;
  d.keyWindowWidth = 375;
  d.keyWindowHeight = 667;
  DeviceCapabilities c = collectDeviceCapabilities(30, d, "de-DE;en");
  EXPECT_EQ(c.manufacturer, "Tavox iOS");
  EXPECT_EQ(c.os, "iPhone OS 12.4 iPhone8,1");
  EXPECT_FALSE(c.supports32BitProcesses) << "above system version 10";
  EXPECT_EQ(platformServerString(c, "de-DE;en"),
            "&M=Tavox iOS&R=750x1334&COL=color&AR=1&OS=iPhone OS 12.4 iPhone8,1&ARCH=ARM&L=de&IME=false"
            "&PR32=false&PR64=true&CAS=64&LS=de-DE;en");
  // The first argument is the content's API version, and it alone changes the manufacturer's name
  // here: 8 gives the older one, 30 the newer.
  EXPECT_EQ(collectDeviceCapabilities(8, d, "en").manufacturer, "Ostrivanel iOS");
  d.appOnDesktop = true;
  d.systemVersion = "14.0";
  d.machine.clear();
  c = collectDeviceCapabilities(30, d, "en");
  EXPECT_EQ(c.manufacturer, "Tavox macOS");
  EXPECT_EQ(c.os, "iPhone OS 14.0") << "an empty part is left out with its space";
  // Version 10.3 still counts as system version 10, so 32-bit support is lost only from the next
  // major version on.
  d.systemVersion = "10.3";
  EXPECT_TRUE(collectDeviceCapabilities(30, d, "en").supports32BitProcesses);
}

TEST(DeviceServicesTest, UrlsToOpenAndNotificationStyles) {
  EXPECT_EQ(urlToOpen(" \thttp://a.example/p", "x=1&y=2"), "http://a.example/p?x=1&y=2");
  // Variables the URL already carries are not added a second time.
  EXPECT_EQ(urlToOpen("http://a.example/p?x=1", "x=1"), "http://a.example/p?x=1");
  EXPECT_EQ(urlToOpen("mailto:a@b", ""), "mailto:a@b");
  // The text is trimmed before the variables are joined, so blank text leaves just the question
  // mark and the variables.
  EXPECT_EQ(urlToOpen(" \r\n", "v"), "?v");
  std::vector<std::string> alertBadge{"alert", "badge"}, unknown{"alert", "vibrate"}, none;
  // The bits are UIKit's: badge 1, sound 2, alert 4, so alert and badge give 5. One unknown name
  // spoils the whole list with -1, while an empty or null list asks for all three, 7.
  EXPECT_EQ(notificationTypeBits(&alertBadge), 5);
  EXPECT_EQ(notificationTypeBits(&unknown), -1);
  EXPECT_EQ(notificationTypeBits(&none), 7);
  EXPECT_EQ(notificationTypeBits(nullptr), 7);
  EXPECT_EQ(supportedNotificationStyles(), (std::vector<std::string>{"alert", "sound", "badge"}));
}

}  // namespace
}  // namespace qz::host

namespace qz::host {
namespace {

TEST(DeviceServicesTest, OpeningAUrlElsewhere) {
  struct Row {
    const char* url;
    const char* variables;
    int32_t api;
    const char* opened;  // null: not opened
  };
  const Row rows[] = {
      {" http://a.example/p", "x=1", 82, "http://a.example/p?x=1"},
      {"http://a.example/p?x=1", "x=1", 82, "http://a.example/p?x=1"},
      // Newer content goes as it stands when it parses; older content is encoded.
      {"http://a.example/a%20b#top", "", 15, "http://a.example/a%20b#top"},
      {"http://a.example/a%20b#top", "", 14, "http://a.example/a%2520b%23top"},
      // Text that is no URL is encoded whatever the content's age.
      {"http://a.example/a b", "", 82, "http://a.example/a%20b"},
      {"http://a.example/%zz", "", 82, "http://a.example/%25zz"},
      {"http://a.example/\xC3\xA4", "", 82, "http://a.example/%C3%A4"},
      {"", "", 82, nullptr},
      {"ftp://a.example/f", "", 82, nullptr},  // no application for it
  };
  // Version 15 is where content's URLs start to pass unchanged. At 14 the same text is encoded
  // again: % becomes %25 and # becomes %23, giving a%2520b%23top.
  for (const Row& row : rows) {
    std::vector<std::string> opened;
    UrlOpener opener;
    // Accepts only what starts with http, so the ftp row is refused here and open must not be
    // called.
    opener.canOpen = [](const std::string& u) { return u.rfind("http", 0) == 0; };
    opener.open = [&](const std::string& u) { opened.push_back(u); };
    bool answer = openUrl(row.url, row.variables, row.api, opener);
    EXPECT_EQ(answer, row.opened != nullptr) << row.url;
    if (row.opened) {
      ASSERT_EQ(opened.size(), 1u) << row.url;
      EXPECT_EQ(opened[0], row.opened);
    } else {
      EXPECT_TRUE(opened.empty()) << row.url;
    }
  }
  // The scheme is compared without regard to case and must be exactly http or https, so httpx and
  // a bare http fail.
  for (const char* web : {"http://a", "HTTPS://a/b"}) EXPECT_TRUE(isWebUrl(web)) << web;
  for (const char* other : {"file:///etc/passwd", "javascript:x", "httpx://a", "", "http"}) EXPECT_FALSE(isWebUrl(other)) << other;
  // A system that opens nothing.
  EXPECT_FALSE(openUrl("http://a.example/", "", 82, UrlOpener{}));
}

// Only the bundle's own files are opened from a file URL: links are
// followed on both sides before the test, so a link inside the bundle to a
// file outside it, an escaped "..", a sibling folder whose name begins with
// the bundle's, another host and a missing file open nothing.
TEST(DeviceServicesTest, AFileUrlOpensOnlyAFileInsideTheBundle) {
  // mkdtemp writes the unique name over the X's in place, so the pattern has to be a writable
  // array.
  char pattern[] = "/tmp/qz_bundle_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  namespace fs = std::filesystem;
  // The space in the folder's name makes the rows show that paths are decoded before the lookup
  // and encoded again, as %20, in the answer.
  const std::string dir = pattern, bundle = dir + "/my app";
  fs::create_directories(bundle + "/help");
  fs::create_directories(dir + "/my app2");
  for (const std::string& f : {bundle + "/index.html", bundle + "/help/page.html", dir + "/outside.html",
                               dir + "/my app2/x.html"})
    std::ofstream(f) << "<p>";
  // A relative link resolves from its own folder, so in.html leads to help/page.html and stays
  // inside; out.html and up lead out of the bundle.
  fs::create_symlink("help/page.html", bundle + "/in.html");
  fs::create_symlink(dir + "/outside.html", bundle + "/out.html");
  fs::create_symlink(dir, bundle + "/up");
  fs::create_symlink(bundle, dir + "/alias");
  const std::string app = "file://" + dir + "/my%20app";
  const struct {
    std::string url;
    std::string opened;  // empty: nothing
  } rows[] = {
      {app + "/index.html", app + "/index.html"},
      {"file://localhost" + dir + "/my app/help/page.html?k=1#top", app + "/help/page.html?k=1#top"},
      {app + "/in.html", app + "/help/page.html"},
      {app + "/help/../index.html", app + "/index.html"},
      {"FILE://" + dir + "/alias/index.html", app + "/index.html"},  // the bundle reached through a link
      {app, app},
      {app + "/out.html", ""},
      {app + "/up/outside.html", ""},
      {app + "/%2e%2e/outside.html", ""},
      {app + "/help/%2E%2E/%2e%2e/outside.html", ""},
      {"file://" + dir + "/my%20app2/x.html", ""},
      {app + "/missing.html", ""},
      {"file://other.example" + dir + "/my%20app/index.html", ""},
      {"file:relative.html", ""},
      {app + "/index.html%00.txt", ""},
      {"http://a.example/", ""},
  };
  // An accepted URL comes back with its real path: in.html is answered as help/page.html, and
  // localhost and the alias folder disappear. Query and fragment are kept.
  for (const auto& row : rows) EXPECT_EQ(bundleFileUrl(row.url, bundle), row.opened) << row.url;
  EXPECT_EQ(bundleFileUrl(app + "/index.html", ""), "") << "no bundle known";
  EXPECT_TRUE(isFileUrl("File:///x"));
  EXPECT_FALSE(isFileUrl("files:///x"));
  // remove_all deletes links themselves without following them, so the link to the parent folder
  // does no harm.
  fs::remove_all(dir);
}

TEST(DeviceServicesTest, UrlEncodingAgreesWithPython) {
  // Every byte but NUL through older content's encoding, against
  // urllib.parse.quote with the characters a fragment keeps.
  std::string text;
  // Starts at 1 because the expected text is built from bytes 1 to 255 as well.
  for (int b = 1; b < 256; ++b) text += char(b);
  FILE* p = popen(
      "python3 -c \"import sys, urllib.parse\n"
      "sys.stdout.write(urllib.parse.quote(bytes(range(1,256)), safe=\\\"!$&'()*+,-./:;=?@_~\\\"))\"",
      "r");
  ASSERT_NE(p, nullptr);
  std::string expected;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) expected.append(buffer, n);
  pclose(p);
  // popen succeeds once the shell starts, even if python3 is not there, so empty output has to be
  // caught here.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(systemUrlText(text, 14), expected);
}

TEST(DeviceServicesTest, HostCommands) {
  struct Row {
    const char* command;
    const char* argument;
    bool handled;
    int32_t scaleMode, showMenu;
  };
  const Row rows[] = {
      {"KJCommand:quit", "", false, -1, -1},
      {"  kjcommand:QuIt", "", false, -1, -1},
      {"KJCommand:exec", "rm", false, -1, -1},
      {"quit", "", false, -1, -1},
      {"", "", false, -1, -1},
      {"KJCommand:fullscreen", "true", true, -1, -1},
      {"KJCommand:trapAllKeys", "true", true, -1, -1},
      {"KJCommand:allowscale", "no", true, 3, -1},
      {"KJCommand:allowscale", "1", true, 0, -1},
      {"KJCommand:ALLOWSCALE", "YES", true, 0, -1},
      {"KJCommand:showmenu", "false", true, -1, 0},
      {"KJCommand:showmenu", "TRUE", true, -1, 1},
      {"KJCommand:other", "", true, -1, -1},
  };
  // Effects start at -1, meaning untouched. allowscale sets scale mode 0 for a true word and 3 for
  // a false one; showmenu sets 1 or 0. Prefix, command and argument ignore case. An unknown
  // command with the prefix still counts as handled, but quit and exec do not.
  for (const Row& row : rows) {
    HostCommandEffects effects;
    EXPECT_EQ(handleHostCommand(row.command, row.argument, &effects), row.handled) << row.command;
    EXPECT_EQ(effects.scaleMode, row.scaleMode) << row.command << " " << row.argument;
    EXPECT_EQ(effects.showMenu, row.showMenu) << row.command << " " << row.argument;
  }
}

}  // namespace
}  // namespace qz::host
