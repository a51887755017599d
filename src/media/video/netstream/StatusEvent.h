#pragma once
// One status event of a NetStream on its way to scripts: the code and level
// every event has, and what some add. Texts are the system's own ("status",
// "error", "NetStream.Play.Stop"); null means not given.

#include <cstdint>

namespace qz::legacy {
class LegacyObject;
}

namespace qz::media {

struct StatusEvent {
  const char* code = nullptr;
  const char* level = "status";
  const char* description = nullptr;
  const char* details = nullptr;
  /// An info object to deliver as it stands instead of a new one.
  legacy::LegacyObject* info = nullptr;
  /// Further properties of a new info object: names and their text values.
  const char* const* extraNames = nullptr;
  const char* const* extraValues = nullptr;
  int32_t extraCount = 0;
  /// A handler's answer counts only when it is the boolean true.
  bool quiet = false;

  bool isError() const;
};

/// The codes after which the saved onMetaData and onXMPData bodies are
/// forgotten (the stream will not play what they described).
bool forgetsSavedData(const char* code);

}  // namespace qz::media
