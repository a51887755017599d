/*
 * Turns pointer events into button transitions and carries out what each one entails. trackButtons
 * compares the node under the pointer with the one a tracker remembers and picks a transition;
 * setButtonState records the new state, has the DisplayList show it, fires the transition and then
 * rewrites the tracker. Legacy sprites receive clip events and legacy buttons queue their actions,
 * while sprites of script content go to a labelled frame; other nodes also reach the script hooks
 * and the button sounds. Trackers name their nodes through weak cells, so a tracked node can
 * vanish between events and is looked up afresh each time.
 */
#include "display/list/Buttons.h"

#include "display/list/DisplayList.h"
#include "display/list/NodeScripts.h"
#include "display/render/HitTest.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfReader.h"
#include "display/swf/SwfRecords.h"
#include "display/swf/TimelineSounds.h"

namespace qz {

namespace {

namespace bt = buttontransition;
namespace bs = buttonstate;

// The new state of each transition.
constexpr int32_t kNewState[9] = {bs::kOver, bs::kUp, bs::kDown, bs::kOver, bs::kOutDown,
                                  bs::kDown, bs::kUp, bs::kDown, bs::kUp};

// The frame label a sprite acting as a button shows after each transition.
const char* stateLabel(int t) {
  // The label follows the look, not the state's name: leaving with the button held enters out-down
  // but shows "_over". Transitions 2, 5 and 7 end with the button down and take the default.
  switch (t) {
    case bt::kIdleToOverUp:
    case bt::kOverDownToOverUp:
    case bt::kOverDownToOutDown:
      return "_over";
    case bt::kOverUpToIdle:
    case bt::kOutDownToIdle:
    case bt::kOverDownToIdleMenu:
      return "_up";
    default:
      return "_down";
  }
}

bool scriptContent(const DisplayNode* node) {
  const SwfContent* t = node->timeline();
  const SwfContent* m = t ? t->movie() : nullptr;
  return m && m->usesActionScript3();
}

// Zero when there is no timeline or movie, which fails the SWF 9 test in setButtonState.
int32_t versionOf(const DisplayNode* node) {
  const SwfContent* t = node->timeline();
  const SwfContent* m = t ? t->movie() : nullptr;
  return m ? m->swfVersion() : 0;
}

}  // namespace

// The collector root covers the cell array and not the trackers, so whoever stores a cell in a
// tracker must store it in cells_ as well.
ButtonTrackers::ButtonTrackers(GC* gc, DisplayList* list) : gc_(gc), list_(list), root_(gc, cells_, sizeof cells_) {}

DisplayNode* ButtonTrackers::trackedNode(Which which) const {
  // Null means either that nothing is tracked or that the node has been collected while its cell
  // remained.
  GCWeakRef* cell = trackers_[which].node;
  return cell ? static_cast<DisplayNode*>(cell->get()) : nullptr;
}

bool ButtonTrackers::trackAsMenu(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  return c && c->kind == CharacterKind::Button && (c->definition.buttonMenuFlag & 1) != 0;
}

void ButtonTrackers::reset(Tracker& t) {
  t = Tracker{};
  // The slot is found by pointer subtraction, so `t` must be an element of trackers_, not a copy.
  cells_[&t - trackers_] = nullptr;
}

// Moving from button A to button B in one event takes both passes: the first fires over-to-idle on
// A and empties the tracker, the second fires idle-to-over on B. The answer reports the first pass
// alone.
bool ButtonTrackers::trackButtons(DisplayNode* under, bool buttonDown, int inputKind, int32_t swfVersion) {
  // The node stays alive through the passes (it may be the only reference).
  DisplayNode* held[1] = {under};
  CollectorRoot hold(gc_, held, sizeof held);
  bool firstFired = false;
  for (int pass = 0; pass < 2; ++pass) {
    DisplayNode* p = under;
    if (p && scriptContent(p) && list_->stageNode() && !list_->isOnStage(p)) return firstFired;
    // A disabled button counts as nothing under the pointer, so a button tracked before still gets
    // its leaving transition.
    if (p && !NodeScriptHooks::current().buttonEnabled(p)) p = nullptr;
    // The pointer tracker serves pointer input from SWF 9 on; everything else, older pointer input
    // included, goes through the focus tracker.
    bool pointer = inputKind == 1 && swfVersion >= 9;
    Tracker& tr = trackers_[pointer ? kPointer : kFocus];
    DisplayNode* q = trackedNode(pointer ? kPointer : kFocus);
    // A vanished node puts the tracker back to up, so the over, down and out-down cases below can
    // rely on `q` being non-null.
    if (!q) reset(tr);
    bool fired = false;
    auto fire = [&](DisplayNode* node, int t) {
      setButtonState(node, t, pointer, swfVersion);
      fired = true;
    };
    switch (tr.state) {
      case bs::kUp:
        // A press that began elsewhere does not enter an ordinary button; a menu button is entered
        // straight into down.
        if (p && (!buttonDown || trackAsMenu(p))) fire(p, buttonDown ? bt::kIdleToOverDownMenu : bt::kIdleToOverUp);
        break;
      case bs::kOver:
        if (p != q) {
          fire(q, bt::kOverUpToIdle);
        } else if (buttonDown) {
          fire(q, bt::kOverUpToOverDown);
        }
        break;
      case bs::kDown:
        if (p != q) {
          // A menu button lets go when the pointer leaves it pressed. An ordinary one stays
          // tracked as out-down until the pointer returns or the button is released outside.
          fire(q, trackAsMenu(q) ? bt::kOverDownToIdleMenu : bt::kOverDownToOutDown);
        } else if (!buttonDown) {
          fire(q, bt::kOverDownToOverUp);
        }
        break;
      case bs::kOutDown:
        if (p == q) {
          fire(q, bt::kOutDownToOverDown);
        } else if (!buttonDown) {
          fire(q, bt::kOutDownToIdle);
        }
        break;
      default:
        break;
    }
    if (pass == 0) firstFired = fired;
    // Leaving one button for another under the same event: a second pass
    // enters the new one.
    if (!fired || trackedNode(pointer ? kPointer : kFocus) || !p) break;
  }
  return firstFired;
}

void ButtonTrackers::setButtonState(DisplayNode* node, int t, bool pointerTracker, int32_t swfVersion) {
  // The range test guards kNewState here and the transition's later uses.
  if (!node || t < 0 || t > 8) return;
  Which which = pointerTracker ? kPointer : kFocus;
  Tracker& tr = trackers_[which];
  Tracker& other = trackers_[1 - which];
  bool enabled = NodeScriptHooks::current().buttonEnabled(node);
  int32_t state = kNewState[t];
  // Stored before anything is shown or fired, so a handler that looks at this tracker already
  // finds the new state.
  tr.state = state;
  if (enabled) {
    // From SWF 9 on both trackers can hold the same node, and what one of them shows must not be
    // repeated or undone by the other.
    bool sameOnBoth = versionOf(node) >= 9 && trackedNode(Which(1 - which)) == node;
    bool show = true;
    if (sameOnBoth) {
      // The other tracker already shows this node: a transition is not fired twice.
      if (t == bt::kIdleToOverUp || t == bt::kOverUpToIdle || t == bt::kOutDownToIdle) {
        show = false;
      } else {
        if (t == bt::kOverDownToIdleMenu) {
          // The other tracker still holds the node, so leaving a menu button turns into a plain
          // release: transition 8 becomes 3 and the state over instead of up, which keeps this
          // tracker on the node.
          t = bt::kOverDownToOverUp;
          state = tr.state = bs::kOver;
        }
        if (other.state == bs::kDown) show = false;
      }
    }
    if (show) {
      // The new look is in place before the transition's scripts, actions and sound start.
      list_->setButtonState(node, state, false);
      fireTransition(node, t);
    }
  } else {
    // A button disabled in the meantime goes back to up without firing, and the tracker is emptied
    // just below.
    tr.state = state = bs::kUp;
    list_->setButtonState(node, bs::kUp, false);
  }
  (void)swfVersion;
  if (state == bs::kUp) {
    // Up and "no node" go together; trackButtons relies on this to decide whether a second pass is
    // needed.
    reset(tr);
    return;
  }
  GCWeakRef* cell = gc_->weakRefFor(node);
  cells_[which] = cell;
  tr.node = cell;
  // Flipping bit 63 means the stored word is not a usable pointer. A null parent gives exactly
  // kNoParent, the same value as an empty tracker.
  tr.parentMemory = reinterpret_cast<uintptr_t>(node->parent()) ^ kNoParent;
  tr.character = node->character();
  // Keeps the low 16 bits only, so a depth of 65537 is recorded as 1.
  tr.depth = uint16_t(node->depth());
  tr.ratio = node->instance().ratio;
}

namespace {

// The clip event of transition t (0 for none).
uint32_t transitionClipEvent(int t) {
  // Indexed by transition. Entering with the button held (5 and 7) shares one event, as does
  // leaving with it held (4 and 8).
  static const uint32_t kEvents[9] = {0x2000, 0x4000, 0x0400, 0x0800, 0x10000, 0x8000, 0x1000, 0x8000, 0x10000};
  return t >= 0 && t < 9 ? kEvents[t] : 0;
}

// A legacy button's actions for transition t, queued for its parent's
// timeline: the DefineButton2 condition records whose flags hold bit t
// (each block to the end of the body), or, for a DefineButton, the one
// block after its records on release (t 3). A read failure stops there.
void queueButtonActions(DisplayNode* node, int t) {
  CharacterRecord* c = node->character();
  SwfContent* parent = node->parent() ? node->parent()->timeline() : nullptr;
  if (!c || !parent || !c->body || c->bodyLength <= 0 || c->bodyLength == 0x7FFFFFFF || t < 0 || t > 8) return;
  SwfPlayerLink* link = parent->playerLink();
  if (!link) return;
  const auto* body = static_cast<const uint8_t*>(c->body);
  SwfReader r;
  r.attach(body, 0, c->bodyLength);
  auto queue = [&](int32_t at) {
    // Pointer, file offset and remaining length move together: a block at 20 in a body of 100 has
    // 80 bytes left.
    if (at <= c->bodyLength) link->queueFrameActions(parent, body + at, c->bodyOffset + at, c->bodyLength - at);
  };
  if (c->tagCode == tag::kDefineButton2) {
    const int32_t offsetAt = r.position();
    const uint16_t actionOffset = r.readU16();
    if (actionOffset == 0 || r.hasError()) return;
    // The offset counts from its own field, not from the byte after it; zero means the button has
    // no condition records.
    r.setPosition(offsetAt + actionOffset);
    while (!r.hasError()) {
      const int32_t recordAt = r.position();
      const uint16_t size = r.readU16();
      const uint16_t flags = r.readU16();
      if (r.hasError()) return;
      // Transition 3 tests bit 0x8. The block starts after the size and flags, and it is queued
      // before the size test because the last record, whose size is 0, can match too.
      if (flags & (1u << t)) queue(r.position());
      if (size == 0) return;
      // Sizes count from the record's start: one at 30 with size 12 puts the next at 42.
      r.setPosition(recordAt + size);
    }
  } else if (c->tagCode == tag::kDefineButton && t == 3) {
    for (uint8_t flags = r.readU8(); flags && !r.hasError(); flags = r.readU8()) {
      // Each record is a flags byte, a two-byte character id, a two-byte depth and a matrix. They
      // are read just to get past them, and a zero flags byte ends the list.
      r.skip(4);
      FixedMatrix m;
      r.readMatrix(&m);
    }
    if (!r.hasError()) queue(r.position());
  }
}

}  // namespace

void ButtonTrackers::fireTransition(DisplayNode* node, int t) {
  int32_t kind = node->kind();
  bool sprite = kind == int32_t(CharacterKind::Sprite) || kind == int32_t(CharacterKind::LoadedMovieRoot);
  // Legacy content: a clip hears the transition's clip event, a button runs its actions.
  if (!scriptContent(node)) {
    if (sprite) {
      const uint32_t event = transitionClipEvent(t);
      if (event && node->timeline()) node->timeline()->deliverClipEvent(event);
      // Legacy sprites stop here, without the script hook or a sound; legacy buttons go on to both
      // after queuing their actions.
      return;
    }
    if (kind != 14) queueButtonActions(node, t);
  }
  if (sprite && scriptContent(node)) {
    // A sprite acting as a button shows the frame of the state's label.
    if (!node->scriptObject() || !(NodeScriptHooks::current().mouseFlags(node) & mouseflag::kButtonMode)) return;
    auto* timeline = dynamic_cast<NodeTimeline*>(node->timeline());
    // The timeline must be the node's own, or the jump would move some other clip's playhead.
    if (!timeline || timeline->node() != node) return;
    int32_t frame = timeline->findLabeledFrame(stateLabel(t), 0, false);
    // A sprite without the label stays on its current frame.
    if (frame >= 0) timeline->gotoAndStop(frame);
    return;
  }
  NodeScriptHooks::current().buttonTransition(node, t);
  playTransitionSound(node, t);
}

// The DefineButtonSound slot of the transition, started as an event sound
// of the button's movie.
void ButtonTrackers::playTransitionSound(DisplayNode* node, int t) {
  CharacterRecord* button = node->character();
  TimelineSoundHost* host = timelineSoundHost();
  if (!host || !button || button->kind != CharacterKind::Button || !button->movie) return;
  uint16_t id = 0;
  SoundInfo info;
  // A slot that cannot be read, or one with sound id 0, plays nothing.
  if (!readButtonSound(button->definition.buttonSounds, button->definition.buttonSoundsLength, buttonSoundSlot(t), id,
                       info) ||
      id == 0) {
    return;
  }
  // Character ids are local to a movie, so the sound is looked up in the movie that defines the
  // button.
  CharacterRecord* sound = button->movie->findCharacter(id);
  if (sound && sound->kind == CharacterKind::Sound) host->startEventSound(*button->movie, *sound, info);
}

}  // namespace qz
