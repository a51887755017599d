// Class 666, Stage, over the player's main stage.
#include "display/legacy/LegacyStageNatives.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <string>
#include <strings.h>

#include "display/list/MainStage.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyValueHelpers.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"

namespace qz {

namespace lstage {
namespace {

using legacy::LegacyValue;

// Picks the first entry of the player's stage list that is a MainStage, passing over other kinds
// of stage. A null player or a list without one gives null, which both dispatchers of this file
// test before going on.
MainStage* mainStageOf(Player* player) {
  if (!player) return nullptr;
  for (PlayerStageHooks* s : player->stages()) {
    if (auto* stage = dynamic_cast<MainStage*>(s)) return stage;
  }
  return nullptr;
}

// The order is part of the stored format: the low four bits of the layout flags index this table,
// so 0 is showAll and 3 is noScale. Moving an entry would change what indices 1 and 2 read and
// write.
const char* const kScaleModes[] = {"showAll", "noBorder", "exactFit", "noScale"};

// The setters act only for content that may script the root's.
bool mayChange(legacy::LegacyRuntime& rt, Player* player) {
  // The player is used without a null test, which holds because dispatch has already found a stage
  // through it. A missing context on either side permits the change.
  const SecurityContext* current = rt.currentContext();
  const SecurityContext* root = player->rootSecurityContext();
  return !current || !root || current == root || current->canAccess(root);
}

// The full-screen size's reading of the view: 0 the view is turned a
// quarter (width and height change places), 1 the larger side is the
// width, 2 the smaller. A view that does not turn reads as its own shape.
int32_t orientationMode(StageView* view, int32_t w, int32_t h) {
  // A view that can turn but is not turned left or right falls through to the comparison below.
  // There a square view counts as mode 1, where both sides are equal anyway.
  if (view->turns()) {
    const std::string o = view->orientation();
    if (o == "rotatedLeft" || o == "rotatedRight") return 0;
  }
  return w >= h ? 1 : 2;
}

// Indices 102 and 104: the view's size in points, by its orientation mode.
void fullScreenExtent(legacy::LegacyNativeCall* call, MainStage* stage, bool width) {
  // Without a view the call's result stays as it was, so script sees no number at all.
  StageView* view = stage->displayContext().view();
  if (!view) return;
  SRECT r;
  view->viewBounds(r);
  double scale = stage->playerStage().contentScale[0];
  // Written as a negated test so that a NaN scale, like zero or a negative one, becomes 1 before
  // the divisions. The first scale entry serves both axes: a span of 1920 at scale 2 gives 960.
  if (!(scale > 0)) scale = 1;
  const int32_t w = int32_t(std::lround(double(r.xmax - r.xmin) / scale));
  const int32_t h = int32_t(std::lround(double(r.ymax - r.ymin) / scale));
  // Modes 1 and 2 come to the measured sides themselves: 600 by 800 is mode 2, so the width is the
  // smaller, 600. In mode 0 the same view answers 800 for its width.
  switch (orientationMode(view, w, h)) {
    case 0: call->result = call->runtime->number(width ? h : w); return;
    case 1: call->result = call->runtime->number(width ? std::max(w, h) : std::min(w, h)); return;
    case 2: call->result = call->runtime->number(width ? std::min(w, h) : std::max(w, h)); return;
    default: return;
  }
}

// Works in a fixed order: find the stage, convert the argument, test the permission, read the
// flags and the text, then act on the index. An early return leaves the result untouched.
void dispatch(legacy::LegacyNativeCall* call) {
  legacy::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  MainStage* stage = mainStageOf(player);
  if (!stage) return;
  const uint64_t index = call->index;
  LegacyValue* args = call->args;
  // These three setters take text, so an object argument is replaced by its string here, and the
  // text read further down comes from the converted value. The conversion happens before the
  // permission test, even for a setter that is then refused.
  if (call->argc > 0 && (index == 2 || index == 4 || index == 12)) rt.objectToStringInPlace(&args[0]);
  if (call->argc > 0 && index == 101) legacy::legacySnapshotRect(rt, &args[0]);
  // Indices 6, 8, 103, 105 and 107 have no case in the switch, so they change nothing even when
  // permitted.
  const bool setter = index == 2 || index == 4 || index == 6 || index == 8 || index == 10 || index == 12 ||
                      index == 101 || index == 103 || index == 105 || index == 107;
  if (setter && !mayChange(rt, player)) return;
  const uint32_t flags = stage->layoutFlags();
  const std::string text = call->argc > 0 ? rt.toText(args[0]) : std::string();
  switch (index) {
    // Four bits can hold up to 15 while the table has four names, so the range test keeps the
    // index inside it.
    case 1: call->result = rt.string((flags & 15) < 4 ? kScaleModes[flags & 15] : ""); return;
    case 2: {
      // Mode 0 stands for showAll and for a name that matches nothing, which is why the search
      // starts at 1. Case is ignored: "noscale" gives 3.
      uint32_t mode = 0;
      for (uint32_t m = 1; m < 4; ++m) {
        if (strcasecmp(text.c_str(), kScaleModes[m]) == 0) mode = m;
      }
      // Replaces the low four bits alone and keeps the alignment: flags 0x53 with "noBorder"
      // become 0x51. An unchanged mode does not reach the stage.
      if (mode != (flags & 15)) stage->setLayoutFlags((flags & ~15u) | mode);
      return;
    }
    case 3: {
      // The letters come out in the order L, T, R, B whatever order they were set in.
      std::string out;
      if (flags & 0x10) out += 'L';
      if (flags & 0x40) out += 'T';
      if (flags & 0x20) out += 'R';
      if (flags & 0x80) out += 'B';
      call->result = rt.string(out);
      return;
    }
    case 4: {
      // Letters count in any order and case, repeats do no harm and other characters are skipped:
      // "tl" gives 0x50, which index 3 reads back as "LT".
      uint32_t bits = 0;
      for (char c : text) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
          case 'L': bits |= 0x10; break;
          case 'T': bits |= 0x40; break;
          case 'R': bits |= 0x20; break;
          case 'B': bits |= 0x80; break;
          default: break;
        }
      }
      if (bits != (flags & 0xF0)) stage->setLayoutFlags((flags & ~0xF0u) | bits);
      return;
    }
    case 5: call->result = rt.number(stage->stageWidth()); return;
    case 7: call->result = rt.number(stage->stageHeight()); return;
    case 9: call->result = legacy::legacyBooleanWord(stage->showMenu); return;
    case 10: {
      const bool on = call->argc > 0 && rt.toBoolean(args[0]);
      // The host hears about the menu switch only when it changes, and a call without an argument
      // counts as false.
      if (on == stage->showMenu) return;
      stage->showMenu = on;
      player->sendHostCommand("KJCommand:showmenu", on ? "true" : "false");
      return;
    }
    case 11: call->result = rt.string(stage->displayContext().isFullScreen() ? "fullScreen" : "normal"); return;
    case 12: {
      // Content goes full screen only while the player permits it and the
      // host's setting does not forbid it to untrusted content.
      if (strcasecmp(text.c_str(), "normal") == 0) {
        // Leaving full screen asks for neither the player's permission nor the host setting; those
        // guard the way in.
        stage->displayContext().setFullScreen(false, false);
      } else if (strcasecmp(text.c_str(), "fullScreen") == 0 && player->allowsFullScreen()) {
        const PlayerGlobals* g = player->globals();
        const SecurityContext* caller = rt.currentContext();
        // A call with no current context is treated as trusted, and the null test must come first
        // because the other two dereference the caller.
        const bool trusted = !caller || caller->isApplicationContent() || caller->exactRecord()->isTrusted();
        // With no player globals there is no setting to consult, and the switch is allowed.
        if (!(g && g->isFullScreenDisabled(trusted ? PlayerGlobals::SwitchAsker::Trusted
                                                   : PlayerGlobals::SwitchAsker::Content))) {
          stage->displayContext().setFullScreen(true, false);
        }
      }
      return;
    }
    case 100: {
      const Player::SourceRect& r = player->fullScreenSourceRect();
      // An unset rectangle answers null, so script can tell it from a rectangle of zeros.
      if (!r.isSet()) {
        call->result = legacy::kLegacyNull;
        return;
      }
      legacy::LegacyObject* o = rt.newObject();
      rt.linkToGlobalClass(o, "Object");
      o->setNumberMember("xMin", r.xmin);
      o->setNumberMember("xMax", r.xmax);
      o->setNumberMember("yMin", r.ymin);
      o->setNumberMember("yMax", r.ymax);
      call->result = rt.fromObject(o);
      return;
    }
    case 101: {
      // While the stage is full screen the source rectangle stays as it is; content must set it
      // before switching.
      if (stage->displayContext().isFullScreen()) return;
      SRECT rect{};
      Player::SourceRect stored;
      // Equal edges are accepted, a maximum below its minimum is not. A missing or unusable
      // argument still reaches the player, as a default-constructed rectangle in place of the
      // earlier one.
      if (call->argc > 0 && legacy::legacyRectFromObject(rt, args[0], &rect) && rect.xmax >= rect.xmin &&
          rect.ymax >= rect.ymin) {
        stored.xmin = rect.xmin;
        stored.xmax = rect.xmax;
        stored.ymin = rect.ymin;
        stored.ymax = rect.ymax;
      }
      player->setFullScreenSourceRect(stored);
      return;
    }
    case 102: fullScreenExtent(call, stage, true); return;
    case 104: fullScreenExtent(call, stage, false); return;
    case 106: {
      StageView* view = stage->displayContext().view();
      // A stage without a view answers false rather than leaving the result unset.
      call->result = legacy::legacyBooleanWord(view && view->mayRender());
      return;
    }
    default: return;
  }
}

// Class 1999: false while the calling movie lives on a stage whose view
// takes text input itself (an on-screen keyboard), else undefined.
void textInputDispatch(legacy::LegacyNativeCall* call) {
  if (call->index != 0 || !call->callingMovie) return;
  legacy::LegacyRuntime& rt = *call->runtime;
  legacy::LegacyClipHost* host = rt.clipHost();
  // The calling movie must have a clip handle with a timeline; failing that, the function returns
  // before it looks at the stage.
  TimelineHandle* handle = host ? host->handleOf(static_cast<SwfContent*>(call->callingMovie)) : nullptr;
  if (!handle || !handle->timeline) return;
  MainStage* stage = mainStageOf(rt.player());
  StageView* view = stage ? stage->displayContext().view() : nullptr;
  if (view && view->softKeyboardAvailable()) call->result = legacy::kLegacyFalse;
}

}  // namespace
}  // namespace lstage

void legacyStageNatives(legacy::LegacyNativeCall* call) { lstage::dispatch(call); }

void ensureLegacyStageNatives() {
  // The flag is shared by all callers, so both classes are registered together once, and a
  // concurrent caller waits until that is done.
  static std::once_flag once;
  std::call_once(once, [] {
    legacy::registerLegacyNativeDispatcher(666, &legacyStageNatives);
    legacy::registerLegacyNativeDispatcher(1999, &lstage::textInputDispatch);
  });
}

}  // namespace qz
