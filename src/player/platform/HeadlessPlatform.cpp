/*
 * Answers the player's platform requests where there is no window system: alerts, messages,
 * navigations and local-security offers become log lines, and nothing waits for a user.
 * Navigations, offers and the view size are also kept, for the getters in the header to hand out.
 * The log lines all pass through writePlatformLog, so one callback sees them in call order.
 */
#include "player/platform/HeadlessPlatform.h"

#include "player/platform/MovieVideoView.h"

#include <cstdio>
#include <utility>

namespace qz {

HeadlessPlatform::HeadlessPlatform(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

void HeadlessPlatform::writePlatformLog(const std::string& line) {
  // Calling an empty std::function throws std::bad_function_call, so the test must stay.
  if (log_)
    log_(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

void HeadlessPlatform::errorAlert(const std::string& title, const std::string& message, bool fatal) {
  writePlatformLog("alert \"" + title + "\": " + message + " [Thanks]" + (fatal ? " (fatal)" : ""));
}

void HeadlessPlatform::navigateHost(const HostNavigation& action) {
  // The record keeps the whole URL and the post data, while the log gets less: "a.html?id=3#top"
  // is logged as "a.html".
  navigations_.push_back(action);
  writePlatformLog("navigate " + loggedUrl(action.url) +
                   (action.target.empty() ? "" : " [" + action.target + "]"));
}

void HeadlessPlatform::resizeViewContent(int32_t width, int32_t height) {
  viewWidth_ = width;
  viewHeight_ = height;
}

int32_t HeadlessPlatform::showPlatformMessage(const std::string& text, const std::string& title, int32_t flags) {
  (void)flags;
  writePlatformLog("message " + (title.empty() ? std::string() : title + ": ") + text);
  // Nobody is there to press a button: the default one.
  return 1;
}

int32_t HeadlessPlatform::localSecurityDialog(const std::string& path, const std::string& other, int32_t flags) {
  localTrustOffers_.push_back({path, other, flags});
  writePlatformLog("local security: " + path + (other.empty() ? std::string() : " was refused " + other) +
                   " [not trusted]");
  return 0;
}

PlatformVideoView* HeadlessPlatform::createVideoView() { return new MovieVideoView(); }

}  // namespace qz
