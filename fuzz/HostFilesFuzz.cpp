// The bundle's files as the host reads them: a SWF file unwrapped into its
// image (zlib inflated, the header's length checked: a file shorter than it
// says is read as far as it goes and noted), and the application
// descriptor's key file with every key read and the launch image chosen for
// a few devices. The first byte picks: even a SWF file, odd a descriptor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ios/AppDescriptor.h"
#include "host/ios/SwfImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  if ((data[0] & 1) == 0) {
    std::vector<uint8_t> image;
    std::string error;
    std::string shortNote;
    if (qz::host::swfImageFromFile(data + 1, size - 1, "input", image, error, &shortNote)) {
      uint32_t length = uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 |
                        uint32_t(image[7]) << 24;
      if (image[0] != 'F') __builtin_trap();
      // Never more than the header's length; less only with the note that
      // says so (a compressed file always has a valid length).
      if (length >= 8 && image.size() > length) __builtin_trap();
      if (shortNote.empty() != (length < 8 || image.size() >= length)) __builtin_trap();
      if (data[1] == 'C' && length < 8) __builtin_trap();
    } else if (error.empty()) {
      __builtin_trap();
    }
    return 0;
  }
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  qz::host::AppDescriptor d;
  std::string error;
  if (!d.parse(text, &error) && error.empty()) __builtin_trap();
  (void)qz::host::descriptorApiVersion(d.namespaceURI());
  (void)d.initialWindowContent();
  (void)d.maxSWFMajorVersion();
  (void)d.incomingDebugPort();
  (void)d.extensions();
  (void)d.autoOrients();
  (void)d.wantsLandscape();
  (void)d.hasDefaultOrientation();
  static const qz::host::AppDescriptor::Device kDevices[] = {
      {.model = "iPhone", .machine = "iPhone10,3", .longSide = 812, .nativeScale = 3, .statusBarLandscape = true},
      {.model = "iPhone", .machine = "iPhone8,1", .longSide = 896, .nativeScale = 2},
      {.model = "iPad", .machine = "iPad8,5", .longSide = 1366, .nativeScale = 2, .deviceOrientation = 3},
      {.model = "iPad", .machine = "iPad4,1", .longSide = 1024, .nativeScale = 2, .deviceOrientation = 5},
      {.model = "Linux", .machine = "x86_64", .longSide = 768},
  };
  for (const auto& device : kDevices) {
    d.setDevice(device);
    // Every name exists whose length is even: both branches of each look-up run.
    d.setFileExists([](const std::string& f) { return f.size() % 2 == 0; });
    (void)d.renderMode();
    (void)d.launchImage();
    for (int32_t o = 0; o <= 6; ++o) (void)d.imageForDeviceOrientation(o);
  }
  return 0;
}
