#pragma once
// The audio session stand-in: the process's one session with its category
// and category options, the output ports of the current route and the
// port override. This device has one route (the sound device's outputs, a
// built-in speaker by default); nothing refuses a category unless a test
// says so.
//
// Callable from any thread: every member is behind the session's lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qz::platform {

enum class SessionCategory : int32_t { None, Ambient, SoloAmbient, Playback, Record, PlayAndRecord };

/// Category option bits.
inline constexpr uint32_t kMixWithOthers = 1;
inline constexpr uint32_t kAllowBluetooth = 4;
inline constexpr uint32_t kDefaultToSpeaker = 8;
inline constexpr uint32_t kAllowBluetoothA2DP = 32;

/// Port overrides.
inline constexpr uint32_t kOverrideNone = 0;
inline constexpr uint32_t kOverrideSpeaker = 0x73706B72;  // 'spkr'

/// The answer of a session that was initialised before.
inline constexpr int32_t kSessionAlreadyInitialised = 0x696E6974;  // 'init'

struct AudioPort {
  std::string type;  ///< "Speaker", "Headphones", "LineOut", ...
  std::string name;
};

class AudioSession {
 public:
  static AudioSession& shared();

  /// 0, or kSessionAlreadyInitialised from the second call on.
  int32_t initialize();
  /// False when the category (with those options) is refused; the session
  /// keeps what it had then.
  bool setCategory(SessionCategory category);
  bool setCategory(SessionCategory category, uint32_t options);
  SessionCategory category() const;
  uint32_t options() const;

  std::vector<AudioPort> outputs() const;
  void setOutputs(std::vector<AudioPort> outputs);
  bool overrideOutputPort(uint32_t override);
  uint32_t outputOverride() const;

  /// Tests: a category call with these options (-1: the call without
  /// options) is refused when this answers true. Null refuses nothing.
  using Refusal = std::function<bool(SessionCategory, int64_t options)>;
  void setRefusal(Refusal refusal);
  /// Back to a fresh session (tests).
  void reset();

 private:
  AudioSession();
  mutable std::mutex lock_;
  bool initialised_ = false;
  SessionCategory category_ = SessionCategory::None;
  uint32_t options_ = 0;
  uint32_t override_ = kOverrideNone;
  std::vector<AudioPort> outputs_;
  Refusal refusal_;
};

}  // namespace qz::platform
