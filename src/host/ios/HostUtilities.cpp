/*
 * Small, mostly stateless helpers for the host application: they format values, split text into
 * lines, turn numbers into names and decide on full-resolution drawing. The lookups and readers
 * answer bad input with a placeholder name or an empty list instead of an error. Only
 * InterfaceOrientationRecord keeps state, and it changes its orientation in two steps with a
 * notification at each.
 */
#include "host/ios/HostUtilities.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/ios/StringsTable.h"

namespace qz {

std::string hexString(const std::vector<uintptr_t>& values) {
  std::string text;
  char word[16];
  for (uintptr_t v : values) {
    // A word takes ten bytes with its terminator, well within the buffer. The mask means that two
    // 64-bit values differing only in their upper half print alike.
    std::snprintf(word, sizeof word, "%08x ", unsigned(v & 0xFFFFFFFFu));
    // Each word adds nine characters: 14 words make 126 and fit, while a fifteenth would make 135,
    // so the rest is dropped.
    if (text.size() + 9 > kHexStringLimit) break;
    text += word;
  }
  return text;
}

std::vector<std::string> linesInString(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // After a final newline pos equals the size; that last round finds an empty line, adds nothing
  // and moves pos past the end. "a\n\nb" gives "a" and "b".
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    // Only "\n" separates lines, so a "\r" before it stays at the end of the line. The copy lets
    // the lines outlive the viewed text.
    if (eol > pos) lines.emplace_back(text.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return lines;
}

std::vector<std::string> linesInBundleFile(const std::string& bundlePath, const std::string& name) {
  // Binary mode hands the decoder the bytes exactly as stored, which its detection of the encoding
  // works on.
  std::ifstream in(bundlePath + "/" + name, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text, error;
  // An undecodable file gives the same empty list as a missing or blank one, and the decoder's
  // error text is dropped.
  if (!host::decodeDetectedText(bytes.str(), text, error)) return {};
  return linesInString(text);
}

const char* stringForLocalizedId(int id) {
  // The position is the id: entry 0 is id 1. Slot 79 holds the placeholder name to keep the ids
  // after it in place, so removing it would shift them all.
  static const char* const kNames[101] = {
    "IDS_CONSOLE_CASE",
    "IDS_CONSOLE_SANDBOX",
    "IDS_CONSOLE_NOT_PERMITTED",
    "IDS_CONSOLE_TITLE",
    "IDS_CONSOLE_KJCOMMAND_HALTED",
    "IDS_CONSOLE_URL_HALTED",
    "IDS_CONSOLE_SECURITY_CONTEXT",
    "IDS_CONSOLE_SECURITY_NULL",
    "IDS_CONSOLE_SECURITY_PLAYER",
    "IDS_CONSOLE_WARN_NO_PROP",
    "IDS_CONSOLE_WARN_NOT_A_FUNC",
    "IDS_CONSOLE_WARN_NOT_DEFINED",
    "IDS_CONSOLE_WARN_400",
    "IDS_CONSOLE_WARN_401",
    "IDS_CONSOLE_WARN_402",
    "IDS_CONSOLE_WARN_403",
    "IDS_CONSOLE_WARN_404",
    "IDS_CONSOLE_WARN_405",
    "IDS_CONSOLE_WARN_406",
    "IDS_CONSOLE_WARN_500",
    "IDS_CONSOLE_WARN_501",
    "IDS_CONSOLE_WARN_502",
    "IDS_CONSOLE_WARN_503",
    "IDS_CONSOLE_WARN_504",
    "IDS_CONSOLE_WARN_505",
    "IDS_CONSOLE_WARN_NO_CONNECT",
    "IDS_CONSOLE_WARN_FAIL_ALLOCATE_URL",
    "IDS_CONSOLE_WARN_CORRUPT_DATA",
    "IDS_CONSOLE_WARN_FAIL_PLACE",
    "IDS_CONSOLE_WARN_FAIL_PLACE_MISSING_CHAR",
    "IDS_CONSOLE_WARN_FTP_FILE",
    "IDS_CONSOLE_WARN_HTTP_REQUEST",
    "IDS_CONSOLE_WARN_HTTP_QUERY",
    "IDS_CONSOLE_WARN_HTTP_SEND",
    "IDS_CONSOLE_WARN_NET_CONNECT",
    "IDS_CONSOLE_WARN_NET_OPEN",
    "IDS_CONSOLE_WARN_UNKNOWN_DOWNLOAD_TYPE",
    "IDS_CONSOLE_WARN_BAD_PORT",
    "IDS_CONSOLE_WARN_WARNING_LIMIT",
    "IDS_CONSOLE_WARN_UNDECLARED_PROP",
    "IDS_CONSOLE_WARN_UNDECLARED_VAR",
    "IDS_CONSOLE_WARN_SOCKET_ERROR",
    "IDS_CONSOLE_WARN_STACK",
    "IDS_CONSOLE_WARN_HOST",
    "IDS_CONSOLE_WARN_GENERIC_HOST",
    "IDS_CONSOLE_WARN_EXCEPTION",
    "IDS_CONSOLE_WARN_HTTP_STATUS",
    "IDS_CONSOLE_WARN_NO_URL",
    "IDS_CONSOLE_SECURITY_DIALOG",
    "IDS_CONSOLE_LOCAL_OUTBOUND",
    "IDS_CONSOLE_LOCAL_INBOUND",
    "IDS_CONSOLE_WARN_AVM1_LOADED_AVM2",
    "IDS_CONSOLE_WINDOW_HALTED",
    "IDS_CONSOLE_ALLOW_NETWORK",
    "IDS_CONSOLE_NO_POLICY_FILE",
    "IDS_CONSOLE_BAD_POLICY_FILE",
    "IDS_CONSOLE_PREFIX_OK",
    "IDS_CONSOLE_PREFIX_WARNING",
    "IDS_CONSOLE_PREFIX_ERROR",
    "IDS_CONSOLE_GOOD_POLICY_FILE",
    "IDS_CONSOLE_BAD_POLICY_FILE_TYPE",
    "IDS_CONSOLE_NO_POLICY_FILE_TYPE",
    "IDS_CONSOLE_POLICY_FILE_NO_HEADERS",
    "IDS_CONSOLE_POLICY_FILE_REDIRECT",
    "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN",
    "IDS_CONSOLE_TOP_URL",
    "IDS_CONSOLE_META_POLICY_HDR_UNKNOWN",
    "IDS_CONSOLE_META_POLICY_HDR_FTP",
    "IDS_CONSOLE_META_POLICY_HDR_CONFLICT",
    "IDS_CONSOLE_META_POLICY_HDR_PREV",
    "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP",
    "IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER",
    "IDS_CONSOLE_META_POLICY_BAD_BY_TYPE",
    "IDS_CONSOLE_META_POLICY_BAD_BY_FTP",
    "IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE",
    "IDS_CONSOLE_META_POLICY_FILE_UNKNOWN",
    "IDS_CONSOLE_META_POLICY_FILE_PREV",
    "IDS_CONSOLE_META_POLICY_DEFAULT",
    "IDS_<?>",
    "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT",
    "IDS_CONSOLE_META_POLICY_IMPLICIT",
    "IDS_CONSOLE_META_POLICY_REJECT",
    "IDS_CONSOLE_POLICY_FILE_TOO_BIG",
    "IDS_CONSOLE_MASTER_SELF_INVALIDATED",
    "IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC",
    "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW",
    "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY",
    "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY",
    "IDS_CONSOLE_SOCKET_UNAVAILABLE",
    "IDS_CONSOLE_NO_ASFUNCTION",
    "IDS_CONSOLE_POLICY_BAD_SECURE_ATTR",
    "IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR",
    "IDS_CONSOLE_POLICY_REASON_DATA",
    "IDS_CONSOLE_POLICY_REASON_HEADERS",
    "IDS_CONSOLE_QUESTIONABLE_SCRIPTING",
    "IDS_CONSOLE_WARN_ALLOW_NEVER",
    "IDS_CONSOLE_WARN_ALLOW_SAMEDOM",
    "IDS_CONSOLE_WARN_3D_SURFACE_TOO_BIG",
    "IDS_CONSOLE_WARN_FILTER_TOO_BIG",
    "IDS_CONSOLE_FORCE_DOWNLOAD_WAS_SET",
    "IDS_CONSOLE_USER_ACTION_REQUIRED"};
  return id >= 1 && id <= 101 ? kNames[id - 1] : "IDS_<?>";
}

const char* stringForDeviceOrientation(int orientation) {
  // Device orientations start at 0, so the value indexes the table directly, unlike the interface
  // orientations, which start at 1.
  static const char* const kNames[] = {"UIDeviceOrientationUnknown",          "UIDeviceOrientationPortrait",
                                       "UIDeviceOrientationPortraitUpsideDown", "UIDeviceOrientationLandscapeLeft",
                                       "UIDeviceOrientationLandscapeRight",     "UIDeviceOrientationFaceUp",
                                       "UIDeviceOrientationFaceDown"};
  return orientation >= 0 && orientation <= 6 ? kNames[orientation] : "UIDeviceOrientation<?>";
}

const char* stringForInterfaceOrientation(int orientation) {
  // UIKit gives the two landscape sides opposite numbers in its two enums: 3 is LandscapeRight
  // here but LandscapeLeft for the device.
  static const char* const kNames[] = {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
                                       "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"};
  return orientation >= 1 && orientation <= 4 ? kNames[orientation - 1] : "UIInterfaceOrientation<?>";
}

bool isHighResSupported(bool haveDescriptor, const std::string& displayMode, const std::string& excludedDevices,
                        double screenScale, const std::string& machine) {
  if (!haveDescriptor) return false;
  bool high = displayMode == "high";
  // On a screen of scale 1 or less the exclusion list is not read, and the display mode alone
  // decides.
  if (screenScale <= 1 || excludedDevices.empty()) return high;
  size_t pos = 0;
  while (pos < excludedDevices.size()) {
    size_t end = excludedDevices.find(' ', pos);
    if (end == std::string::npos) end = excludedDevices.size();
    const std::string_view entry(excludedDevices.data() + pos, end - pos);
    pos = end + 1;
    // Doubled blanks produce empty entries. As a prefix an empty entry would match every machine
    // and invert the answer.
    if (entry.empty()) continue;
    const bool whole = entry.find(',') != std::string_view::npos;
    // "iPad2" matches "iPad2,1" and "iPad2,4", while "iPad2,1" matches that machine alone. substr
    // stops at the end of a shorter machine name, so the comparison simply fails.
    const bool matches = whole ? entry == machine : std::string_view(machine).substr(0, entry.size()) == entry;
    // The inversion works both ways: a listed machine loses full resolution in mode "high" and
    // gains it in any other mode. Later entries are not consulted.
    if (matches) return !high;
  }
  return high;
}

void InterfaceOrientationRecord::interfaceWillRotateToOrientation(int32_t orientation) {
  if (orientation == orientation_) return;
  if (post_) post_("CTUtilitiesInterfaceWillRotateNotification");
  // The closure holds `this`, so the record must stay alive and in place until later_ has run it.
  auto done = [this, orientation] {
    // Recorded before the second notification, so its listeners read the new orientation, while
    // those of the first still read the old one.
    orientation_ = orientation;
    if (post_) post_("CTUtilitiesInterfaceDidRotateNotification");
  };
  // Without a scheduler the whole turn, both notifications included, is finished before the call
  // returns.
  if (later_) {
    later_(done);
  } else {
    done();
  }
}

int compareTouchTimestamps(double first, double second) {
  if (first > second) return 1;
  if (first < second) return -1;
  // Also reached when either timestamp is NaN, since both comparisons are then false.
  return 0;
}

}  // namespace qz
