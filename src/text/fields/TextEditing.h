#pragma once
// Keys and edit commands of a classic text field. A special key with its
// modifiers names a command through the key binding table; a command runs
// when its enable test passes (editable, selectable, something to copy,
// cut, clear or paste) and acts on the selection, whose end is the caret
// and whose start the anchor. Characters are typed after a "textInput"
// that may refuse them. What the field needs of the player (the event, the
// clipboard, the insert mode shared by every field) comes through
// TextEditHost.
//
// Player's thread only; typing and pasting may run script through the host.

#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

class TextFieldCore;

/// A key as the field reads it: a special key (1 left, 2 right, 3 home,
/// 4 end, 5 insert, 6 delete, 7 clear, 8 backspace, 9 cut, 10 copy,
/// 11 paste, 12 select all, 13 enter, 14 up, 15 down, 16 page up, 17 page
/// down, 32 space) when `special`, else a character.
struct TextKey {
  uint32_t code = 0;
  bool special = false;
  bool shift = false, control = false, option = false, command = false;
};

class TextEditHost {
 public:
  /// "textInput" (bubbling, cancelable) carrying `text` from the field's
  /// script object; true when a listener prevented its default. May run script.
  virtual bool textInput(std::u16string_view text) = 0;
  virtual bool clipboardHasText() = 0;
  virtual std::u16string clipboardText() = 0;
  /// Replaces what the clipboard holds.
  virtual void setClipboardText(std::u16string_view text) = 0;
  /// The insert mode every field shares: typed text overwrites while it is off.
  virtual bool insertMode() = 0;
  virtual void setInsertMode(bool on) = 0;

 protected:
  ~TextEditHost() = default;
};

/// The command bound to a special key and its exact modifiers, or null.
const char* editCommandForKey(const TextKey& key);
/// Runs the named command; false when the name is unknown, its enable test
/// fails or the command leaves the key unhandled.
bool executeEditCommand(TextFieldCore& field, std::string_view name, TextEditHost& host);
/// A key of the focused field: a special key runs its command; a character
/// without the command modifier is typed into an editable field. True when handled.
bool handleTextKey(TextFieldCore& field, const TextKey& key, TextEditHost& host);
/// One character (one code unit, or a surrogate pair) typed by the user:
/// nothing in a field that cannot be edited (answers true); from SWF 6 on
/// after "textInput", whose refusal stops it (answers false). The caret is
/// brought into view either way.
bool typeCharacter(TextFieldCore& field, std::u16string_view character, TextEditHost& host);
/// Typed text as the host's text input commits it: each character in turn.
/// True when the field could take text at all.
bool typeText(TextFieldCore& field, std::u16string_view text, TextEditHost& host);

/// The start of the word before position `p`, and the end of the word
/// after it, by the field's word boundaries; neither splits a surrogate pair.
int64_t wordStartBefore(const TextFieldCore& field, int64_t p);
int64_t wordEndAfter(const TextFieldCore& field, int64_t p);

}  // namespace qz
