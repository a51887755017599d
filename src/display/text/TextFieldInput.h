#pragma once
// What the stage's keys and the host's text input do to the focused text
// field: special keys (and the platform's edit shortcuts, Control or
// Command with X, C, V and A) run the field's edit commands, committed text
// is typed character by character after "textInput", and a handled key
// that changed the field's text (its HTML before and after) is followed by
// "change"; from SWF 9 on every handled Enter is too. The clipboard is the
// system's text clipboard; the insert mode is shared by every field.
//
// Player's thread only, inside the runtime; both run listeners.

#include <string_view>

#include "memory/base/ScreenRecord.h"  // SRECT

namespace qz {

class DisplayNode;

namespace events {
struct KeyEventRecord;
}

/// A key pressed while `focus` (a node with a text field) has the keyboard;
/// true when the field used it. Not for a node without a field.
bool editFocusedTextField(DisplayNode* focus, const events::KeyEventRecord& key);

/// Text the host's text input committed while nothing was being composed,
/// typed into the focused field; false when `focus` has no field that takes
/// typing (a read-only one, or no field at all).
bool typeIntoFocusedTextField(DisplayNode* focus, std::u16string_view text);

/// The pointer over a selectable field, at a stage point (twips): a press
/// (`clicks` 1) puts the caret there, with Shift extending the selection,
/// a double press selects the word and a triple one the paragraph; a move
/// while the button is held extends the selection from the press.
enum class FieldPointer { Press, Drag };
void textFieldPointer(DisplayNode* node, FieldPointer kind, int32_t stageX, int32_t stageY, int32_t clicks,
                      bool shift);

/// The pointer's press or release at a stage point (twips) handed to the
/// field of `node`: a press (`clicks` 1 to 3) as textFieldPointer takes it,
/// a release as textFieldLinkRelease does (its caller sends one only near
/// its press). True when the field used it: a press in a selectable field,
/// a release on a link.
bool textFieldMouseEvent(DisplayNode* node, int32_t stageX, int32_t stageY, bool press, int32_t clicks, bool shift);

/// Each frame of a drag selection that began in the field, with the pointer
/// at a stage point (twips): outside the text the field scrolls towards it
/// (a line, or a step sideways, every 100 ms of the player's clock) and the
/// selection follows. True when it scrolled.
bool textFieldAutoScroll(DisplayNode* node, int32_t stageX, int32_t stageY, int32_t nowMillis);

/// Where the caret of the focused input field `node` is on the stage
/// (twips), for the host's input method to keep its candidates and the
/// view beside it; false when the field has no caret to show.
bool textFieldCaretOnStage(DisplayNode* node, SRECT* stageTwips);

/// Where the soft keyboard raised for the field of `node` must leave it in
/// view: the node's bounds on the stage (twips, divided by 20 when
/// `inPixels`) and the box of the character at the caret mapped to stage
/// twips (the bounds when the caret has no character). False without a field.
bool textFieldKeyboardArea(DisplayNode* node, bool inPixels, SRECT* bounds, SRECT* caret);

/// A release at a stage point (twips) over a link of an HTML field, after a
/// press near it: an "event:" link dispatches "link" (a TextEvent with the
/// rest of the URL) at the field; another link is a page load in its target
/// ("_self" without one), made only when the navigation check allows it
/// for the field's content. True when a link was there.
bool textFieldLinkRelease(DisplayNode* node, int32_t stageX, int32_t stageY);

/// The pointer at a stage point (twips) over the field of `node`, or gone
/// from it (`over` false): the link under it is hovered, or active while
/// the button is down, and takes the sheet's "a:hover" or "a:active" style
/// until the pointer leaves it. True when the field is drawn again. May run
/// script.
bool textFieldLinkHover(DisplayNode* node, int32_t stageX, int32_t stageY, bool over, bool buttonDown);

/// After a change of the field of `node`: "scroll" (not bubbling) when its
/// first visible line, horizontal scroll or their limits moved since the
/// last look (content of SWF 6 and later; looked at only while someone
/// listens).
void checkTextFieldScroll(DisplayNode* node);

/// Makes text fields compose input-method text themselves (TextFieldIme.cpp); once, idempotent.
void installTextFieldIme();

/// A field gains or loses the keyboard: its caret and selection show while
/// it has it; losing it keeps the selection for scripts and, unless the
/// field always shows its selection, hides it.
void textFieldFocusChanged(DisplayNode* node, bool gained);

}  // namespace qz
