#pragma once
// Small helpers of the application object: element references as text,
// text split into lines, the names of the console messages and of
// orientations, the high-resolution decision, the interface orientation
// the host utilities record across a turn, and the order of touches.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

/// Longest text hexString answers.
constexpr size_t kHexStringLimit = 127;
/// Each value's low 32 bits as "%08x " (eight digits and a blank). The text
/// stops at the last whole word within 127 characters instead of ending
/// the process when the values do not fit.
std::string hexString(const std::vector<uintptr_t>& values);

/// The non-empty lines of `text` split at "\n", in order.
std::vector<std::string> linesInString(std::string_view text);
/// The non-empty lines of the bundle's file `name` (UTF-8, or UTF-16 by its
/// mark); none when the file cannot be read as text.
std::vector<std::string> linesInBundleFile(const std::string& bundlePath, const std::string& name);

/// The symbolic name of console message `id` (1 to 101); "IDS_<?>" otherwise.
const char* stringForLocalizedId(int id);

/// "UIDeviceOrientationUnknown" ... "UIDeviceOrientationFaceDown" for 0 to
/// 6, "UIDeviceOrientation<?>" otherwise.
const char* stringForDeviceOrientation(int orientation);
/// "UIInterfaceOrientationPortrait" ... for 1 to 4, "UIInterfaceOrientation<?>" otherwise.
const char* stringForInterfaceOrientation(int orientation);

/// Whether the stage draws at the screen's full resolution: the
/// descriptor's display mode "high" (no descriptor: no), inverted by the
/// first entry of the blank-separated excluded devices that names this
/// machine (an entry with a comma is a whole machine string, one without a
/// prefix), looked at only on a screen of scale above 1.
bool isHighResSupported(bool haveDescriptor, const std::string& displayMode, const std::string& excludedDevices,
                        double screenScale, const std::string& machine);
/// The scale the stage view draws at: the screen's when the stage draws at
/// full resolution, else 1.
inline double stageViewScale(bool highResSupported, double screenScale) { return highResSupported ? screenScale : 1.0; }

/// The interface orientation the host utilities record: a turn is told
/// ("CTUtilitiesInterfaceWillRotateNotification") at once and recorded,
/// with "CTUtilitiesInterfaceDidRotateNotification", a moment later (what
/// `later` runs). A turn to the recorded orientation does nothing; the
/// record starts in portrait (1).
class InterfaceOrientationRecord {
 public:
  using Post = std::function<void(const char* notification)>;
  using Later = std::function<void(std::function<void()>)>;
  InterfaceOrientationRecord(Post post, Later later) : post_(std::move(post)), later_(std::move(later)) {}
  void interfaceWillRotateToOrientation(int32_t orientation);
  int32_t orientation() const { return orientation_; }
  bool orientationIsLandscape() const { return orientation_ == 3 || orientation_ == 4; }

 private:
  Post post_;
  Later later_;
  int32_t orientation_ = 1;
};

/// The order of two touches by their timestamps: 1 when the first is later,
/// -1 when earlier, 0 when equal (newly begun touches are sorted by it).
int compareTouchTimestamps(double first, double second);

}  // namespace qz
