/*
 * Makes native controls for the StageTexts of one player and routes input to the one that edits.
 * create appends each control to live_, and its released callback erases it again, so the list
 * points at controls it does not own. Focus lookup, hit tests and fed input lines all search that
 * list.
 */
#include "host/ios/StageTextHosting.h"

#include <algorithm>

#include "host/ios/InputScript.h"

namespace qz::host {

HostStageTextProvider::HostStageTextProvider(StageTextHost host, SoftKeyboard& keyboard,
                                             StageTextEnvironment environment, Player* player)
    : host_(std::move(host)), keyboard_(keyboard), environment_(environment), player_(player) {
  // Reports enter the runtime only while the player is open.
  auto enter = std::move(host_.enter);
  // closed_ is tested on each call, so close() also silences controls made earlier.
  host_.enter = [this, enter](const std::function<void()>& work) { return !closed_ && enter && enter(work); };
  host_.released = [this](IosPlatformStageText* gone) { std::erase(live_, gone); };
}

HostStageTextProvider::~HostStageTextProvider() {
  // Another provider may have been installed since, so only this one's own registration is
  // cleared.
  if (stagetext::stageTextProvider() == this) stagetext::setStageTextProvider(nullptr);
}

std::unique_ptr<stagetext::PlatformStageText> HostStageTextProvider::create(stagetext::StageTextCallbacks& callbacks,
                                                                            Player* player, bool multiline) {
  // Another player's StageText (none but the root's may make one) keeps its properties only.
  if (player != player_ || closed_) return std::make_unique<stagetext::PlatformStageText>(callbacks);
  // The object keeps references to host_ and environment_, so it must not outlive this provider.
  auto made = std::make_unique<IosPlatformStageText>(callbacks, host_, keyboard_, environment_, multiline);
  live_.push_back(made.get());
  return made;
}

IosPlatformStageText* HostStageTextProvider::editing() const {
  for (IosPlatformStageText* c : live_)
    if (c->control().isFirstResponder()) return c;
  return nullptr;
}

IosPlatformStageText* HostStageTextProvider::controlAt(double x, double y) const {
  // Newest first: where controls overlap, the later made one takes the point.
  for (auto it = live_.rbegin(); it != live_.rend(); ++it) {
    StageTextControl& c = (*it)->control();
    // A clipped control is there only where its clipping view shows it.
    const PointRect f = c.shownRect();
    if (c.attached() && c.visible() && x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) return *it;
  }
  return nullptr;
}

bool HostStageTextProvider::feed(const ScriptedInput& line, bool shift) {
  IosPlatformStageText* c = editing();
  return c && feedStageTextInput(c->control(), line, shift);
}

}  // namespace qz::host
