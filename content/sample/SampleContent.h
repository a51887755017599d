#pragma once
// The sample root SWF the bundle carries until the application's own root
// SWF replaces it: a few shapes, a bitmap and a button that answers a click.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::content {

/// Stage of the sample, in pixels, and its frame rate.
constexpr int kSampleWidth = 480;
constexpr int kSampleHeight = 320;
constexpr int kSampleFps = 30;
/// The stage's background, 0xRRGGBB.
constexpr uint32_t kSampleBackground = 0xD8ECF8;
/// The button's rectangle in stage pixels (x, y, width, height).
constexpr int kButtonX = 300, kButtonY = 200, kButtonW = 140, kButtonH = 70;

/// The sample's bytes: zlib-compressed ("CWS") or plain ("FWS").
std::vector<uint8_t> buildSampleSwf(bool compressed);

/// The bundle's descriptor keys (its "Info.plist", a key file) and its
/// packaged descriptor ("META-INF/ZUL/application.xml").
std::string sampleInfoKeys();
std::string sampleApplicationXml();
/// Writes the whole bundle into the folder `folder` (which exists): the
/// root SWF "main.swf", the keys and the packaged descriptor. False with
/// `error` naming the file that could not be written.
bool writeSampleBundle(const std::string& folder, std::string& error);

}  // namespace qz::content
