#pragma once
// The input-method operations of interactive objects: what the host's text
// input calls on the object that has the keyboard while the user composes
// text in several steps before committing it.
//
// An object that is no text field takes part through a script client (an
// IIMEClient) that an "imeStartComposition" listener hands to the runtime;
// the operations here forward each step to that client by name, each call
// under its own exception frame so that nothing the client throws escapes
// into the host. The client belongs to the display context of the stage the
// object is on (its input sink keeps it).
//
// Text fields compose themselves: the text-field code puts its own
// operations in place of the first nine through setImeOperationsLookup.
//
// Player's thread only, inside the runtime; every operation may run script.

#include <cstdint>
#include <string>
#include <string_view>

#include "memory/base/ScreenRecord.h"

namespace qz {
class DisplayObject;
}

namespace qz::ime {

class InteractiveIme {
 public:
  virtual ~InteractiveIme() = default;

  /// Committed text without a composition: a "textInput" TextEvent (bubbles,
  /// cancelable) from `self`. True when a listener prevented its default.
  /// Not re-entered from its own listeners (answers false then).
  virtual bool imeInsertText(DisplayObject* self, std::u16string_view text);
  /// One composition step: the text so far and its selection. Without a
  /// client "imeStartComposition" asks for one first; still none, the
  /// platform is told to end the composition.
  virtual void imeUpdateComposition(DisplayObject* self, std::u16string_view text, int32_t selectionStart,
                                    int32_t selectionEnd);
  /// The composition is committed as `text`: the client confirms it, then a
  /// "textInput" carries it (unless the client threw). The client is let go
  /// in every case.
  virtual void imeConfirmComposition(DisplayObject* self, std::u16string_view text, bool preserveSelection);
  /// The client's bounds of the text from `start` to `end` (pixels, rounded);
  /// false when it gave none or threw.
  virtual bool imeTextBounds(DisplayObject* self, int32_t start, int32_t end, SRECT* out);
  /// The client's composition range; true when 0 <= start < end.
  virtual bool imeCompositionRange(DisplayObject* self, int32_t* start, int32_t* end);
  /// Whether the client lays its text out vertically: any answer but false
  /// counts as yes; false without a client or when it threw.
  virtual bool imeVerticalLayout(DisplayObject* self);
  /// The client's selection, smaller end first (asking for a client like a
  /// composition step); true when 0 <= first <= last. `clientPresent` says
  /// whether a client was found.
  virtual bool imeSelection(DisplayObject* self, int32_t* first, int32_t* last, bool* clientPresent);
  virtual void imeSelectRange(DisplayObject* self, int32_t anchor, int32_t active);
  /// The client's text of the range into `out`; an empty answer (or none)
  /// lets the client go and answers false.
  virtual bool imeTextInRange(DisplayObject* self, int32_t start, int32_t end, std::u16string* out);

  /// Whether `self` is on a stage with a display context and somebody
  /// would hear its "imeStartComposition". Text fields keep this one.
  bool wantsImeComposition(DisplayObject* self);
};

/// The operations of `object`: its own when the registered lookup has
/// some for it (text fields), else the client bridge.
InteractiveIme& imeOperationsOf(DisplayObject* object);

/// The text-field code's lookup (null: none). Its answer lives as long as
/// the object it was asked for.
using ImeOperationsLookup = InteractiveIme* (*)(DisplayObject* object);
void setImeOperationsLookup(ImeOperationsLookup lookup);

}  // namespace qz::ime
