/*
 * Wraps the decoder module's table of hardware calls in C++ objects that own its handles. A
 * backend opens one device, the device opens sessions, and each session passes compressed pictures
 * to the module and hands back the result. Integer codes from the module become statuses on the
 * way out. Sessions share ownership of their device, so the device handle is closed after the
 * sessions on it. An installed backend takes the place of the built-in one when callers ask for
 * the current backend.
 */
#include "platform/videotoolbox/HardwareDecodeSession.h"

#include <atomic>
#include <mutex>

#include "platform/decodermodule/DecoderModule.h"

namespace qz::platform {

const char* hardwareDecodeStatusName(HardwareDecodeStatus status) {
  switch (status) {
    case HardwareDecodeStatus::kOk: return "ok";
    case HardwareDecodeStatus::kNoModule: return "no decoder module";
    case HardwareDecodeStatus::kNoDevice: return "no device";
    case HardwareDecodeStatus::kCodecNotAccelerated: return "codec not accelerated";
    case HardwareDecodeStatus::kSessionFailed: return "session failed";
    case HardwareDecodeStatus::kFrameRefused: return "frame refused";
    case HardwareDecodeStatus::kTransferFailed: return "transfer failed";
    case HardwareDecodeStatus::kUnsupportedPicture: return "unsupported picture";
    case HardwareDecodeStatus::kNoMemory: return "no memory";
  }
  return "unknown";
}

namespace {

// Codes 0 to 8 map straight to their enumerators; anything else, such as -1 or 9, becomes
// kSessionFailed, so callers get only named statuses.
HardwareDecodeStatus statusOf(int32_t code) {
  return code >= 0 && code <= int32_t(HardwareDecodeStatus::kNoMemory) ? HardwareDecodeStatus(code)
                                                                       : HardwareDecodeStatus::kSessionFailed;
}

class VaapiDevice;

// A session keeps its device (and the device's context in the module) open.
class VaapiSession final : public HardwareDecodeSession {
 public:
  VaapiSession(const HardwareVideoModuleApi* api, void* handle, std::shared_ptr<const VaapiDevice> device)
      : api_(api), handle_(handle), device_(std::move(device)) {}
  // The body runs before `device_` is released, so the session handle closes first even when this
  // session holds the last reference to the device.
  ~VaapiSession() override { api_->closeSession(handle_); }
  HardwareDecodeStatus decode(const uint8_t* data, size_t length, HardwarePicture* out) override {
    // The module fills a local picture, so a failed decode leaves `out` untouched and a null `out`
    // is allowed.
    HardwarePicture picture;
    const HardwareDecodeStatus s = statusOf(api_->decode(handle_, data, length, &picture));
    if (s == HardwareDecodeStatus::kOk && out) *out = picture;
    return s;
  }

 private:
  const HardwareVideoModuleApi* api_;
  void* handle_;
  std::shared_ptr<const VaapiDevice> device_;
};

class VaapiDevice final : public HardwareDevice, public std::enable_shared_from_this<VaapiDevice> {
 public:
  VaapiDevice(const HardwareVideoModuleApi* api, void* handle) : api_(api), handle_(handle) {}
  ~VaapiDevice() override { api_->closeDevice(handle_); }
  std::unique_ptr<HardwareDecodeSession> openSession(int32_t codec, HardwareDecodeStatus* status) override {
    int32_t code = 0;
    void* session = api_->openSession(handle_, codec, &code);
    if (status) *status = session ? HardwareDecodeStatus::kOk : statusOf(code);
    if (!session) return nullptr;
    // shared_from_this needs the device to be owned by a shared_ptr already, which the backend's
    // make_shared ensures; otherwise it throws.
    return std::make_unique<VaapiSession>(api_, session, shared_from_this());
  }
  std::string vendor() const override { return "VA-API"; }

 private:
  const HardwareVideoModuleApi* api_;
  void* handle_;
};

class VaapiBackend final : public HardwareDecodeBackend {
 public:
  std::shared_ptr<HardwareDevice> openDevice(HardwareDecodeStatus* status) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Opened once: asking again on a machine without a device would cost
    // every new video its probe of the display and the render nodes.
    if (!tried_) {
      // Set before the attempt so that a failure is remembered too: after a first kNoDevice, later
      // calls return null and kNoDevice without probing.
      tried_ = true;
      const HardwareVideoModuleApi* api = decoderModule().hardware;
      if (!api) {
        status_ = HardwareDecodeStatus::kNoModule;
      } else {
        int32_t code = 0;
        void* handle = api->openDevice(&code);
        status_ = handle ? HardwareDecodeStatus::kOk : statusOf(code);
        if (handle) device_ = std::make_shared<VaapiDevice>(api, handle);
      }
    }
    if (status) *status = status_;
    return device_;
  }

 private:
  std::mutex lock_;
  bool tried_ = false;
  HardwareDecodeStatus status_ = HardwareDecodeStatus::kNoDevice;
  std::shared_ptr<VaapiDevice> device_;
};

std::atomic<HardwareDecodeBackend*> gInstalled{nullptr};

}  // namespace

HardwareDecodeBackend& vaapiDecodeBackend() {
  // Never destroyed: sessions of decoders that outlive main's return keep the device.
  static auto* backend = new VaapiBackend();
  return *backend;
}

HardwareDecodeBackend& hardwareDecodeBackend() {
  // Loaded once, so the pointer tested is the one dereferenced even if another is installed
  // meanwhile.
  HardwareDecodeBackend* b = gInstalled.load();
  return b ? *b : vaapiDecodeBackend();
}

// Ownership stays with the caller: a replaced backend is not deleted, and the installed one must
// outlive its use.
void setHardwareDecodeBackend(HardwareDecodeBackend* backend) { gInstalled.store(backend); }

}  // namespace qz::platform
