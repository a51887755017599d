/*
 * Connects SWF content to the player's legacy runtime, its URL request queue and its security
 * contexts. An import source is loaded as a movie into a level of its own: one call looks for a
 * level already holding or awaiting the URL, another queues the load, and later calls poll that
 * level and check access to what arrived. The highest level handed out is kept in importLevels_,
 * which both the search and the next load read. The remaining calls pass frame, init and clip
 * actions and clip events to the legacy runtime. Once the player is closing, lookups answer null,
 * false, -1 or refused, and nothing more is queued.
 */
#include "display/swf/PlayerSwfLink.h"

#include <algorithm>
#include <memory>

#include "player/PlayerHooks.h"
#include "player/PlayerNavigation.h"
#include "player/legacy/LegacyClipActions.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"

namespace qz {

namespace {

// The navigation check's kind of a movie load.
constexpr int32_t kContentLoad = 2;

// The player's own clip host wins over the runtime's. Null covers a missing or closing player as
// well as one with no host, so callers need only this one test.
legacy::LegacyClipHost* clipHostOf(Player* player) {
  if (!player || player->isClosing()) return nullptr;
  if (legacy::LegacyClipHost* host = player->legacyClipHost()) return host;
  legacy::LegacyRuntime* rt = player->legacyRuntime();
  return rt ? rt->clipHost() : nullptr;
}

}  // namespace

// The step through movie() makes a clip inside a movie answer with that movie's context.
SecurityContext* PlayerSwfLink::contextOf(const SwfContent* movie) const {
  legacy::LegacyClipHost* host = clipHostOf(player_);
  SwfContent* m = movie ? const_cast<SwfContent*>(movie)->movie() : nullptr;
  return host && m ? host->securityContextOf(m) : nullptr;
}

// A non-empty base URL takes precedence over the importer's context. When resolution gives no
// text, the URL comes back as written, so a non-null input still yields something to compare or
// load.
std::string PlayerSwfLink::resolve(const SwfContent* importer, const char* url, const char* baseUrl) const {
  if (!url) return std::string();
  UrlRecord resolved;
  if (baseUrl && *baseUrl) {
    const UrlRecord base(baseUrl);
    resolved = UrlRecord(url, &base, UrlRecord::Resolve::Yes);
  } else {
    // As the importing movie's content means it.
    resolved = player_->resolveUrl(url, contextOf(importer));
  }
  return resolved.url.text() ? resolved.url.text() : url;
}

bool PlayerSwfLink::mayNavigate(const SwfContent* movie, const char* url) {
  // Libraries of the newer script layer share nothing through import tags.
  if (!movie || !movie->movie() || movie->movie()->usesActionScript3()) return false;
  // The same movie supplies both the context that resolves the URL and the one the check runs
  // under.
  SecurityContext* context = contextOf(movie);
  if (!context || !url) return false;
  return player_->checkNavigation(resolve(movie, url), context, kContentLoad, false) == 1;
}

// Answers -1 when no level matches. Queued loads are searched before loaded levels, so a pending
// replacement is found ahead of what is on show.
int32_t PlayerSwfLink::levelOfUrl(const SwfContent* importer, const char* url) {
  legacy::LegacyClipHost* host = clipHostOf(player_);
  if (!host || !url) return -1;
  const std::string wanted = resolve(importer, url);
  // Loading: a queued load of a level; loaded: the movie a level shows.
  for (const auto& action : player_->urlRequests().actions) {
    // Queued URLs are resolved as the importer would, so a relative and an absolute spelling of
    // one address compare equal. Requests for variables bring no movie and are passed over.
    if (action->level > 0 && !action->loadVariables && resolve(importer, action->url.c_str()) == wanted)
      return action->level;
  }
  // Levels past the imports' own are seldom used; the first 64 are looked at.
  const int32_t last = std::max(importLevels_, 63);
  // With importLevels_ at 3 the scan ends at level 63; with 80 it ends at 80, so levels given to
  // imports stay within reach.
  for (int32_t level = 0; level <= last; ++level) {
    SwfContent* clip = host->levelClip(level);
    if (clip && host->url(clip) == wanted) return level;
  }
  return -1;
}

int32_t PlayerSwfLink::loadImportSource(const char* url, const char* baseUrl, SwfContent* importer) {
  legacy::LegacyClipHost* host = clipHostOf(player_);
  SecurityContext* context = contextOf(importer);
  if (!host || !context || !url) return -1;
  // A level of its own, past every level content uses or has asked for now.
  auto taken = [&](int32_t level) {
    if (host->levelClip(level)) return true;
    for (const auto& action : player_->urlRequests().actions)
      if (action->level == level) return true;
    return false;
  };
  // If importLevels_ is 4 and level 5 is taken, the search moves on to 6.
  int32_t level = importLevels_ + 1;
  while (level < legacy::kLegacyHighestContentLevel && taken(level)) ++level;
  auto action = std::make_unique<QueuedUrlAction>();
  action->url = resolve(importer, url, baseUrl);
  action->window = "_level" + std::to_string(level);
  action->level = level;
  action->context = context;
  if (!player_->queueUrlAction(std::move(action))) return -1;
  // Advanced only once the queue has accepted the request; a refused one leaves the level free for
  // the next attempt.
  importLevels_ = level;
  return level;
}

SwfContent* PlayerSwfLink::movieAtLevel(int32_t level) {
  legacy::LegacyClipHost* host = clipHostOf(player_);
  SwfContent* clip = host ? host->levelClip(level) : nullptr;
  return clip ? clip->movie() : nullptr;
}

// A load is looked for in three places: shown in the level, waiting in the queue, or in the hands
// of the action runner. False means none of them has it.
bool PlayerSwfLink::importSourceMayArrive(int32_t level) {
  legacy::LegacyClipHost* host = clipHostOf(player_);
  if (!host) return false;
  if (host->levelClip(level)) return true;
  for (const auto& action : player_->urlRequests().actions)
    if (action->level == level) return true;
  PlayerUrlActionRunner* runner = player_->urlActionRunner();
  return runner && runner->loadsInto(*player_, level);
}

// Access is tested in one direction, from importer to source, and a shared context passes without
// asking. Both movies must also use the same script generation.
SwfPlayerLink::ImportAccess PlayerSwfLink::checkImportAccess(SwfContent* importer, SwfContent* source) {
  if (!importer || !source || importer->usesActionScript3() != source->usesActionScript3()) return ImportAccess::Refused;
  SecurityContext* from = contextOf(importer);
  SecurityContext* to = contextOf(source);
  if (!from || !to) return ImportAccess::Refused;
  return from == to || from->canAccess(to) ? ImportAccess::Allowed : ImportAccess::Refused;
}

// The byte pointer is ignored; the runtime gets the timeline with an offset and length.
void PlayerSwfLink::queueFrameActions(SwfContent* timeline, const uint8_t*, int32_t offset, int32_t length) {
  if (player_->isClosing()) return;
  if (player_->isRootPlayer()) player_->platform().uncompiledScript();
  if (legacy::LegacyRuntime* rt = player_->legacyRuntime()) {
    (void)rt->queueTimelineAction(legacy::LegacyRuntime::kMainQueue, timeline, offset, length);
  }
}

void PlayerSwfLink::queueInitActions(SwfContent* timeline, const uint8_t*, int32_t offset, int32_t length) {
  if (player_->isClosing()) return;
  if (legacy::LegacyRuntime* rt = player_->legacyRuntime()) {
    (void)rt->queueTimelineAction(legacy::LegacyRuntime::kInitQueue, timeline, offset, length);
  }
}

void PlayerSwfLink::attachClipActions(SwfContent* clip, const uint8_t* actions, int32_t length, int32_t offset,
                                      int32_t swfVersion) {
  if (player_->isClosing()) return;
  legacy::LegacyRuntime* rt = player_->legacyRuntime();
  legacy::ClipActionList* list = rt ? rt->clipActionsOf(clip, true, swfVersion) : nullptr;
  if (list) (void)list->attach(actions, length, offset);
}

// Without a legacy runtime neither the constructor nor the construct event runs.
void PlayerSwfLink::constructLegacyClip(SwfContent* clip, const char* exportName) {
  if (player_->isClosing()) return;
  legacy::LegacyRuntime* rt = player_->legacyRuntime();
  if (!rt) return;
  // A clip no class was run for hears its construct event.
  if (!rt->constructClipObject(clip, 6, exportName)) (void)clip->deliverClipEvent(legacy::ClipEvent::kConstruct);
}

bool PlayerSwfLink::clipEvent(SwfContent* clip, uint32_t bit) {
  if (player_->isClosing()) return false;
  legacy::LegacyRuntime* rt = player_->legacyRuntime();
  return rt && rt->deliverClipEvent(clip, bit);
}

}  // namespace qz
