#pragma once
// The platform's window behind a stage as the player core sees it: what the
// platform factory makes (createNativeWindow) and the platform player keeps
// as its active window. The platform's own class derives from it.

namespace qz {

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
};

}  // namespace qz
