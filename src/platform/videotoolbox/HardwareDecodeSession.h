#pragma once
// The platform's hardware video decoder as the display list's video
// decoders ask for it: a device opened once for the process, and on it one
// decode session per stream, fed whole compressed pictures (a frame tag's
// payload) and answering each with its picture brought back to memory as
// 8-bit 4:2:0 planes. On Linux the device is VA-API's, reached through
// libavutil's hardware device support, and the session libavcodec's
// decoder of the codec with that device attached; what a libavcodec decoder
// cannot do on the device (no hardware configuration for the codec, a
// picture it would decode in software) is refused, never decoded quietly
// on the processor, so that the caller's own software decoder takes over.
//
// The device and the session are behind `HardwareDecodeBackend`, so that a
// test double stands where the machine has no device. One thread at a time
// per session (the player's thread).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/videotoolbox/PlanarPicture.h"

namespace qz::platform {

/// Results of the hardware path (0 is success).
enum class HardwareDecodeStatus : int32_t {
  kOk = 0,
  /// The decoder module (and with it the libraries) could not be opened.
  kNoModule = 1,
  /// No device: no driver, no render node, no display the library can use.
  kNoDevice = 2,
  /// The device or the library decodes this codec in software only.
  kCodecNotAccelerated = 3,
  /// The decoder would not open on the device.
  kSessionFailed = 4,
  /// The decoder rejected the picture's data, or made no picture of it.
  kFrameRefused = 5,
  /// A picture was decoded but could not be brought back to memory.
  kTransferFailed = 6,
  /// A picture other than 8-bit 4:2:0 came back.
  kUnsupportedPicture = 7,
  kNoMemory = 8,
};

/// A short English name of the status, for logs and test messages.
const char* hardwareDecodeStatusName(HardwareDecodeStatus status);

/// One decoded picture in memory; the planes belong to the session and
/// stay valid until its next decode.
struct HardwarePicture : PlanarPicture {};

/// A decode session of one stream on a device.
class HardwareDecodeSession {
 public:
  virtual ~HardwareDecodeSession() = default;
  /// Decodes one whole picture: kOk with `out` filled, or why not.
  virtual HardwareDecodeStatus decode(const uint8_t* data, size_t length, HardwarePicture* out) = 0;
};

/// An opened device; sessions keep it open while they live.
class HardwareDevice {
 public:
  virtual ~HardwareDevice() = default;
  /// A session for `codec` (FLV numbering: 2 Sorenson H.263, 4 VP6, 5 VP6
  /// with alpha), or null with the reason in `status`.
  virtual std::unique_ptr<HardwareDecodeSession> openSession(int32_t codec, HardwareDecodeStatus* status) = 0;
  /// The vendor field of the decoders' descriptions.
  virtual std::string vendor() const = 0;
};

/// What opens devices.
class HardwareDecodeBackend {
 public:
  virtual ~HardwareDecodeBackend() = default;
  /// The device of the process, or null with the reason in `status`.
  virtual std::shared_ptr<HardwareDevice> openDevice(HardwareDecodeStatus* status) = 0;
};

/// The machine's backend: VA-API through libavutil and libavcodec in the
/// decoder module. Its device is opened on the first call and kept; a
/// machine where it could not be opened is not asked again.
HardwareDecodeBackend& vaapiDecodeBackend();
/// The backend the decoders use: the one installed, else the machine's.
HardwareDecodeBackend& hardwareDecodeBackend();
/// Installs a backend (tests); null gives back the machine's. Player's thread,
/// while no decoder is being made.
void setHardwareDecodeBackend(HardwareDecodeBackend* backend);

}  // namespace qz::platform
