#pragma once
// What the context menu of an interactive object and the edit commands ask
// of text fields: whether a node is an editable text field, and what its
// selection allows. Text fields install their answers; until then no node
// is a text field, so every query answers as without one.
//
// Player's thread only.

#include <string>

namespace qz {

class DisplayNode;

class TextEditQueries {
 public:
  virtual ~TextEditQueries() = default;
  /// `node` is a text field whose text can be selected.
  virtual bool isRichTextEditor(DisplayNode* node) { return (void)node, false; }
  // On the stage's text-edit focus `focus` (never null):
  /// Not a password field, input, no style sheet and a non-empty selection.
  virtual bool canCut(DisplayNode* focus) { return (void)focus, false; }
  /// Not a password field and a non-empty selection.
  virtual bool canCopy(DisplayNode* focus) { return (void)focus, false; }
  /// Input and no style sheet (the caller adds whether the clipboard holds text).
  virtual bool canPaste(DisplayNode* focus) { return (void)focus, false; }
  /// A non-empty selection, input and no style sheet.
  virtual bool canClear(DisplayNode* focus) { return (void)focus, false; }
  /// The link URL (UTF-8) of the text at a stage point in pixels; empty when none.
  virtual std::string linkAt(DisplayNode* focus, double stageX, double stageY) {
    return (void)focus, (void)stageX, (void)stageY, std::string();
  }
};

/// The installed queries (the answers of no text field until text fields install theirs).
TextEditQueries& textEditQueries();
/// Installs `queries` (not owned; null puts back the default).
void setTextEditQueries(TextEditQueries* queries);

/// Whether the platform clipboard holds text (the edit menu's paste entry).
/// The clipboard installs its answer; without one: false.
using ClipboardTextProbe = bool (*)();
void setClipboardTextProbe(ClipboardTextProbe probe);
bool platformClipboardHasText();

}  // namespace qz
