#pragma once
// The host's maker of StageText platform objects: each StageText of the
// root player gets a native control over the stage view, on the view's
// stand-in keyboard. The host installs it once its view exists; it knows
// every live control, so the window's and the input script's keys,
// compositions and commits reach the one that edits.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/stagetext/StageTextLink.h"
#include "host/ios/StageTextPlatform.h"

namespace qz {
struct ScriptedInput;
}

namespace qz::host {

class HostStageTextProvider final : public stagetext::StageTextProvider {
 public:
  /// `keyboard` and what `host` calls outlive the provider; `player` is the
  /// only player whose StageTexts get controls.
  HostStageTextProvider(StageTextHost host, SoftKeyboard& keyboard, StageTextEnvironment environment,
                        Player* player);
  ~HostStageTextProvider() override;
  HostStageTextProvider(const HostStageTextProvider&) = delete;
  HostStageTextProvider& operator=(const HostStageTextProvider&) = delete;

  std::unique_ptr<stagetext::PlatformStageText> create(stagetext::StageTextCallbacks& callbacks, Player* player,
                                                       bool multiline) override;

  /// From here on no report enters the runtime (the player is closing).
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

  /// The controls alive now, oldest first.
  const std::vector<IosPlatformStageText*>& controls() const { return live_; }
  /// The control that edits (is first responder), or null.
  IosPlatformStageText* editing() const;
  /// The attached, shown control whose shown part (its frame, cut to its
  /// clip) holds the view point (points), topmost first; or null.
  IosPlatformStageText* controlAt(double x, double y) const;
  /// An input line for the control that edits; answers whether it took it.
  bool feed(const ScriptedInput& line, bool shift);

 private:
  StageTextHost host_;
  SoftKeyboard& keyboard_;
  StageTextEnvironment environment_;
  Player* player_;
  std::vector<IosPlatformStageText*> live_;
  bool closed_ = false;
};

}  // namespace qz::host
