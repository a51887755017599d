#pragma once
// The H.264 session, the AAC converter, the movie player and the hardware
// video decoder call libavcodec (the movie player libavformat too, the
// hardware decoder libavutil's device support) from a shared module of our own
// ("libqz_platform_decoders.so"), opened on their first use: a program that
// never decodes such a stream never maps libavcodec and the sixty libraries
// it brings. The module lies beside the program or shared library holding
// this code, or in the install's module folder relative to it; it is never
// looked for through the working folder or the environment. When it cannot
// be opened, the decoders answer as though the machine had none and the
// movie player fails every item (a bad configuration: nothing they read).
//
// Both sides come from one build; each table starts with its own size, and a
// module whose tables differ in size is refused.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz::platform {

struct H264Picture;
struct HardwarePicture;

/// The module's H.264 half: one opaque codec per session.
struct H264ModuleApi {
  size_t size;
  /// A decoder opened with the record as its extradata; null with the status.
  void* (*open)(const uint8_t* record, size_t length, int64_t maxPixels, int32_t* status);
  void (*close)(void* codec);
  int32_t (*decode)(void* codec, const uint8_t* data, size_t length, int64_t decodeTime, int64_t presentationTime);
  int32_t (*nextPicture)(void* codec, H264Picture* out);
  /// Signals the end of input (the held-back pictures become ready).
  int32_t (*finish)(void* codec);
  void (*flush)(void* codec);
};

/// The module's AAC half: a decoder, the frame it last gave, and the
/// conversion of that frame to 16-bit interleaved PCM.
struct AacModuleApi {
  size_t size;
  /// A decoder opened with the AudioSpecificConfig; the rate and channels
  /// it reports before any frame (0 when unknown). Null with the status.
  void* (*open)(const uint8_t* config, size_t length, int32_t* status, int32_t* rate, int32_t* channels);
  void (*close)(void* codec);
  /// Hands one raw frame to the decoder: a kAudioDecode status.
  int32_t (*send)(void* codec, const uint8_t* frame, size_t length);
  /// The next decoded frame: 1 with its format, 0 when none waits, -1 when
  /// the decoder failed.
  int32_t (*receive)(void* codec, int32_t* rate, int32_t* channels, int32_t* frames);
  /// Sets the conversion of the frame received up for this output format:
  /// the room in frames its output needs, or a negated kAudioDecode status.
  int32_t (*prepare)(void* codec, int32_t outRate, int32_t outChannels);
  /// Converts the frame received (`held`) or what the conversion still holds
  /// (not `held`) into `out`: frames made, negative on failure.
  int32_t (*convert)(void* codec, int16_t* out, int32_t room, bool held);
  /// Frames the conversion still holds, or -1 while none is set up.
  int32_t (*pending)(void* codec);
  /// Drops the decoder's state and the conversion (a seek).
  void (*reset)(void* codec);
};

/// A picture of the movie half: 4:2:0 planes the module owns until its next
/// call on the same movie.
struct MoviePicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t yStride = 0, chromaStride = 0;
  int32_t width = 0, height = 0;
  /// Seconds from the item's start.
  double time = 0;
  bool fullRange = false;
  /// 0 BT.601, 1 BT.709.
  int32_t matrix = 0;
};

/// What the movie half found when it opened an item.
struct MovieInfo {
  int32_t width = 0, height = 0;
  double duration = 0;
  int64_t bytesTotal = 0;
  bool hasVideo = false;
  bool hasSound = false;
};

/// The module's movie half: a file or network item (progressive or an
/// HTTP live-streaming playlist) demuxed, its video and sound decoded, the
/// player of stage video and video textures.
struct MovieModuleApi {
  size_t size;
  /// Opens `url`; `interrupt(opaque)` answering non-zero abandons waits on
  /// the network. Null with a negative status.
  void* (*open)(const char* url, int (*interrupt)(void*), void* opaque, int32_t* status);
  void (*close)(void* movie);
  void (*info)(void* movie, MovieInfo* out);
  /// The next picture: 1 with it, 0 at the end of the item, -1 on failure.
  int32_t (*nextPicture)(void* movie, MoviePicture* out);
  /// Moves to the key picture at or before `seconds`: 0, or -1.
  int32_t (*seek)(void* movie, double seconds);
  /// The item's sound decoded so far (nextPicture reads it with the
  /// pictures; its end comes with the end of the item): up to `frames`
  /// frames of 44.1 kHz 16-bit stereo into `out`, the frames given.
  int32_t (*takeSound)(void* movie, int16_t* out, int32_t frames);
};

/// The module's hardware half: the VA-API device through libavutil and a
/// libavcodec decoder on it (statuses are HardwareDecodeStatus values).
struct HardwareVideoModuleApi {
  size_t size;
  /// The default device; null with the status.
  void* (*openDevice)(int32_t* status);
  void (*closeDevice)(void* device);
  /// A decoder of the FLV `codec` on the device; null with the status.
  /// Whether the library accelerates the codec at all is answered first,
  /// so a null device gets kCodecNotAccelerated or kNoDevice.
  void* (*openSession)(void* device, int32_t codec, int32_t* status);
  void (*closeSession)(void* session);
  /// One whole picture in, its planes out (the session's until its next call).
  int32_t (*decode)(void* session, const uint8_t* data, size_t length, HardwarePicture* out);
};

/// What an opened module offers; all null when it could not be opened.
struct DecoderModule {
  const H264ModuleApi* h264 = nullptr;
  const AacModuleApi* aac = nullptr;
  const MovieModuleApi* movie = nullptr;
  const HardwareVideoModuleApi* hardware = nullptr;
};

/// The module of this process, opened on the first call from any thread
/// and kept open.
const DecoderModule& decoderModule();

/// Where the platform's module `file` is looked for, in order (`which` 0
/// and 1): beside the binary holding this code, then the install's module
/// folder relative to it. Empty when the binary's own path cannot be known
/// or for another `which`. Never the working folder or the environment.
std::string platformModulePath(const char* file, int which);

/// Where decoderModule() looks: platformModulePath of the decoder module.
std::string decoderModulePath(int which);

/// Opens the module at `path` (absolute): false, with nothing opened, for a
/// missing file, a file that is no module of ours, or tables of other sizes.
bool openDecoderModule(const std::string& path, DecoderModule* out);

/// The name of the module's file.
inline constexpr const char* kDecoderModuleFile = "libqz_platform_decoders.so";

}  // namespace qz::platform

extern "C" {
/// The module's entry points (C names, looked up by dlsym).
const qz::platform::H264ModuleApi* qz_platform_h264_module();
const qz::platform::AacModuleApi* qz_platform_aac_module();
const qz::platform::MovieModuleApi* qz_platform_movie_module();
const qz::platform::HardwareVideoModuleApi* qz_platform_hardware_video_module();
}
