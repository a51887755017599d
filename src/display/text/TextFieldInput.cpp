/*
 * Turns keys, committed text and pointer positions into edits, selections, scrolling and link
 * actions on the text field of a display node. The entry points that need positions or text take a
 * field with a current layout from laidOutField, and the pointer ones then map the stage point
 * into layout units before asking for a character. Changes are followed by redraw, which can
 * dispatch "scroll" and so run script; a field pointer taken earlier has to be fetched again from
 * the node before further use. A press leaves anchor, focus and selectionUnit in the field, and
 * later drags and auto-scroll steps build on them.
 */
#include "display/text/TextFieldInput.h"

#include <algorithm>
#include <string>

#include "display/api/DisplayObject.h"
#include "display/events/InputRecords.h"
#include "display/list/DisplayNode.h"
#include "display/render/NodeGeometry.h"
#include "display/text/EditTextRender.h"
#include "memory/base/TextEncoding.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerVmCore.h"
#include "player/platform/SystemTextClipboard.h"
#include "text/fields/TextEditing.h"
#include "text/fields/TextFieldCore.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

// NOTE: one insert mode for every field of the process, as one player's fields share it; the
// ToggleInsert key flips it.
bool gInsertMode = true;

// Lives on the stack for a single key or piece of text, so what must outlast the edit, such as the
// insert mode, is kept outside it.
class FieldEditHost final : public TextEditHost {
 public:
  // object_ can be null, hence the test before each dispatch; the clipboard and the insert mode
  // work without it.
  explicit FieldEditHost(DisplayNode* node) : object_(DisplayObject::ofNode(node)) {}

  bool textInput(std::u16string_view text) override {
    if (!object_) return false;
    VmCore* core = object_->core();
    bool dispatched = false;
    return object_->dispatchTextEvent(core->internLatin1Chars("textInput"), true, true,
                                      String::fromUtf16(core, text.data(), int32_t(text.size())), &dispatched);
  }
  bool clipboardHasText() override { return clipboard::systemTextClipboard()->hasText(); }
  // The field works in UTF-16 units and the clipboard in UTF-8, so text is converted here on the
  // way in and in setClipboardText on the way out.
  std::u16string clipboardText() override { return unitsOfUtf8(clipboard::systemTextClipboard()->text()); }
  void setClipboardText(std::u16string_view text) override { clipboard::systemTextClipboard()->setText(utf8OfUnits(text)); }
  bool insertMode() override { return gInsertMode; }
  void setInsertMode(bool on) override { gInsertMode = on; }

  void changed() {
    if (object_) object_->dispatchSimpleEvent(object_->core()->internLatin1Chars("change"), true, false);
  }

 private:
  DisplayObject* object_;
};

// Line, caret and character lookups read the layout, so callers take the field from here rather
// than straight from the node. Null stands for no node as well as for a node without a field.
TextFieldCore* laidOutField(DisplayNode* node) {
  TextFieldCore* f = node ? node->textField() : nullptr;
  if (!f) return nullptr;
  ensureFieldRenderer(*f);
  f->updateLayout();
  return f;
}

// The scroll check comes last because its listeners may change or remove the field; by then the
// stale cache is dropped and the node is marked for drawing.
void redraw(DisplayNode* node) {
  node->setRenderCache(nullptr);
  node->invalidate();
  checkTextFieldScroll(node);
}

// The key as the field reads it; the platform's edit shortcuts become the edit keys.
bool fieldKey(const events::KeyEventRecord& record, TextKey* key) {
  key->shift = record.shift;
  key->control = record.control;
  key->option = record.alternate;
  key->command = record.command;
  if (record.isKeyType) {
    key->code = record.code;
    key->special = true;
    return true;
  }
  // A character key counts only with Control or Command and without Option. Plain characters are
  // refused here and reach the field as committed text through typeIntoFocusedTextField.
  if (!(record.control || record.command) || record.alternate) return false;
  // Setting bit 0x20 folds ASCII capitals onto small letters: 'V' is 0x56 and becomes 0x76, 'v',
  // so Shift and Caps Lock make no difference.
  switch (record.code | 0x20) {
    case 'x': key->code = 9; break;
    case 'c': key->code = 10; break;
    case 'v': key->code = 11; break;
    case 'a': key->code = 12; break;
    default: return false;
  }
  key->special = true;
  // The modifiers belonged to the shortcut. Cleared, they cannot alter what the edit key means to
  // handleTextKey.
  key->shift = key->control = key->option = key->command = false;
  return true;
}

}  // namespace

bool editFocusedTextField(DisplayNode* focus, const events::KeyEventRecord& record) {
  TextFieldCore* field = laidOutField(focus);
  TextKey key;
  if (!field || !fieldKey(record, &key)) return false;
  FieldEditHost host(focus);
  // The HTML is compared instead of the plain text, so a change of formatting alone also counts as
  // an edit.
  const std::string before = field->exportHtml(0, field->textLength);
  const bool handled = handleTextKey(*field, key, host);
  if (!handled) return false;
  redraw(focus);
  // A listener may have taken the field away.
  field = focus->textField();
  if (!field) return true;
  const bool enter = key.code == 13 && field->governingSwfVersion() >= 9;
  const bool edited = field->exportHtml(0, field->textLength) != before;
  // The variable of an older movie's field takes what was typed.
  if (edited) field->storeToVariable();
  // Comes after storeToVariable, so a "change" listener already finds the variable up to date.
  if (enter || edited) host.changed();
  return true;
}

bool typeIntoFocusedTextField(DisplayNode* focus, std::u16string_view text) {
  TextFieldCore* field = laidOutField(focus);
  // Refused before any event goes out: a field that blocks editing sends no "textInput".
  if (!field || field->isEditingBlocked()) return false;
  FieldEditHost host(focus);
  const std::string before = field->exportHtml(0, field->textLength);
  typeText(*field, text, host);
  redraw(focus);
  field = focus->textField();
  // When typing leaves the HTML as it was, no "change" follows, yet the answer is still true: it
  // says that the field takes typing, not that its text changed.
  if (field && field->exportHtml(0, field->textLength) != before) {
    field->storeToVariable();
    host.changed();
  }
  return true;
}

namespace {

// A stage point (twips) in the field's layout units.
bool layoutPoint(DisplayNode* node, const TextFieldCore& field, int32_t sx, int32_t sy, int32_t* x, int32_t* y) {
  FixedMatrix inverse;
  // A matrix without an inverse, such as that of a node scaled to zero width, gives false and
  // leaves the outputs untouched. Otherwise the point moves from the stage into the node: with a
  // node shifted right by 200 twips, stage x 1000 becomes 800.
  if (!FixedMatrix::invert(concatenatedMatrix(node), inverse, MatrixMode::Float)) return false;
  SPOINT p{sx, sy};
  FixedMatrix::transformPoint(inverse, p, p);
  // Applied after the inverse, since deviceMatrix starts from the node's own coordinates; fields
  // with embedded fonts are laid out in those directly.
  if (!field.usesEmbeddedFonts()) FixedMatrix::transformPoint(field.deviceMatrix, p, p);
  *x = p.x;
  *y = p.y;
  return true;
}

// True when caret index p falls between a high and a low surrogate. With D83D DE00 at indices 4
// and 5, only p = 5 qualifies. The range tests come first, so codeAt is not asked for a unit
// before the start or past the end.
bool splitsPair(const TextFieldCore& f, int64_t p) {
  return p > 0 && p < f.textLength && (f.codeAt(p - 1) & 0xFC00) == 0xD800 && (f.codeAt(p) & 0xFC00) == 0xDC00;
}

// The pointer at caret index `at` while the button is held: the selection runs from the press to it by the
// press's unit; a position between a surrogate pair's halves moves away from the press.
void dragExtension(TextFieldCore& f, int64_t at) {
  // With the pair at 4 and 5 and the pointer at 5, an anchor of 3 gives 6 and an anchor of 8 gives
  // 4; both ways the whole pair ends up selected.
  if (splitsPair(f, at)) at += f.anchor < at ? 1 : -1;
  f.focus = at;
  // The range is passed low end first, whichever way the drag runs; focus keeps the pointer's
  // side.
  f.selectByUnit(f.selectionUnit, std::min(f.anchor, at), std::max(f.anchor, at));
}

}  // namespace

void textFieldPointer(DisplayNode* node, FieldPointer kind, int32_t sx, int32_t sy, int32_t clicks, bool shift) {
  TextFieldCore* field = laidOutField(node);
  if (!field || (field->flags & TextFieldCore::kNoSelect)) return;
  int32_t x = 0, y = 0;
  if (!layoutPoint(node, *field, sx, sy, &x, &y)) return;
  int64_t at = field->charIndexAtPoint(x, y);
  if (kind == FieldPointer::Drag) {
    dragExtension(*field, at);
    redraw(node);
    return;
  }
  // A press has no earlier anchor to move away from, so it steps forward past the low half.
  if (splitsPair(*field, at)) ++at;
  if (clicks == 2) {
    field->anchor = field->focus = at;
    // Remembered for the drag that may follow, which then extends by the same unit; 2 below does
    // so for paragraphs and 0 for a plain press.
    field->selectionUnit = 1;
    field->selectByUnit(1, at, at);
  } else if (clicks >= 3) {
    const int64_t start = field->paragraphStart(at);
    // A paragraph of no length leaves the selection, the anchor and the unit as they were.
    if (start >= 0 && start + field->paragraphLength(at) > start) {
      field->anchor = field->focus = at;
      field->selectionUnit = 2;
      field->selectByUnit(2, at, at);
    }
  } else if (shift) {
    // Shift extends the selection by the unit of the press that made it.
    const int64_t s = std::min(field->selectionStart, field->selectionEnd);
    const int64_t t = std::max(field->selectionStart, field->selectionEnd);
    // With 5 to 9 selected, a press at 12 gives 5 to 12 and one at 7 shrinks it to 5 to 7. A press
    // at 2 lies before the start, so the far end 9 is kept and the result is 2 to 9.
    field->anchor = std::min(s, at);
    field->focus = at < s ? t : at;
    field->selectByUnit(field->selectionUnit, field->anchor, field->focus);
  } else {
    field->selectionUnit = 0;
    field->anchor = field->focus = at;
    field->setSelection(at, at, TextFieldCore::CaretView::Scroll, true);
  }
  redraw(node);
}

bool textFieldMouseEvent(DisplayNode* node, int32_t sx, int32_t sy, bool press, int32_t clicks, bool shift) {
  // Releases branch off before the kNoSelect test, so links also work in fields that cannot be
  // selected.
  if (!press) return textFieldLinkRelease(node, sx, sy);
  TextFieldCore* field = node ? node->textField() : nullptr;
  if (!field || (field->flags & TextFieldCore::kNoSelect)) return false;
  textFieldPointer(node, FieldPointer::Press, sx, sy, clicks, shift);
  return true;
}

bool textFieldAutoScroll(DisplayNode* node, int32_t sx, int32_t sy, int32_t nowMillis) {
  TextFieldCore* field = laidOutField(node);
  if (!field || (field->flags & TextFieldCore::kNoSelect)) return false;
  int32_t x = 0, y = 0;
  // The order matters: autoScrollTick needs the x and y that layoutPoint fills in. When no step is
  // due, the selection stays as it is.
  if (!layoutPoint(node, *field, sx, sy, &x, &y) || !field->autoScrollTick(x, y, nowMillis)) return false;
  // The selection follows the pointer into the lines scrolled in; the view stays where the step put it.
  dragExtension(*field, field->charIndexAtPoint(x, y));
  redraw(node);
  return true;
}

bool textFieldCaretOnStage(DisplayNode* node, SRECT* out) {
  TextFieldCore* field = laidOutField(node);
  if (!field || !field->hasFocus || field->isEditingBlocked()) return false;
  SRECT r{};
  if (!field->caretRectForHost(&r)) return false;
  const FixedMatrix m = concatenatedMatrix(node);
  // Two opposite corners are mapped and then sorted by minimum and maximum, because a mirroring
  // matrix swaps them: x from 100 to 140 becomes -100 to -140.
  SPOINT a{r.xmin, r.ymin}, b{r.xmax, r.ymax};
  FixedMatrix::transformPoint(m, a, a);
  FixedMatrix::transformPoint(m, b, b);
  *out = SRECT{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
  return true;
}

bool textFieldKeyboardArea(DisplayNode* node, bool inPixels, SRECT* bounds, SRECT* caret) {
  TextFieldCore* field = laidOutField(node);
  if (!field) return false;
  SRECT b = nodeBounds(node, true, false);
  // Integer division drops the fraction towards zero: 419 twips give 20 pixels, -419 give -20. An
  // empty rectangle is passed on undivided.
  if (inPixels && !isEmptyRect(b)) b = SRECT{b.xmin / 20, b.xmax / 20, b.ymin / 20, b.ymax / 20};
  *bounds = b;
  SRECT r{};
  if (!field->charBounds(field->selectionEnd, false, &r)) {
    *caret = b;
    return true;
  }
  const FixedMatrix m = concatenatedMatrix(node);
  SPOINT p{r.xmin, r.ymin}, q{r.xmax, r.ymax};
  FixedMatrix::transformPoint(m, p, p);
  FixedMatrix::transformPoint(m, q, q);
  *caret = SRECT{std::min(p.x, q.x), std::max(p.x, q.x), std::min(p.y, q.y), std::max(p.y, q.y)};
  return true;
}

bool textFieldLinkRelease(DisplayNode* node, int32_t sx, int32_t sy) {
  TextFieldCore* field = laidOutField(node);
  if (!field) return false;
  int32_t x = 0, y = 0;
  if (!layoutPoint(node, *field, sx, sy, &x, &y)) return false;
  const int64_t at = field->charUnderPoint(x, y);
  if (at < 0) return false;
  const auto [line, offset] = field->lineOf(at);
  const ECharFormat& format = field->charFormat(field->lines[size_t(line)]->chars[size_t(offset)].charFormat);
  if (format.url.length() == 0) return false;
  // URL and target are copied out, so nothing below reads through format once listeners can run.
  std::string url(format.url.text(), size_t(format.url.length()));
  std::string target = format.target;
  DisplayObject* object = DisplayObject::ofNode(node);
  if (!object) return true;
  VmCore* core = object->core();
  size_t lead = 0;
  while (lead < url.size() && (url[lead] == ' ' || url[lead] == '\t' || url[lead] == '\r' || url[lead] == '\n')) ++lead;
  auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // At least six characters must remain, which keeps url[lead + i] in range. For " Event:open"
  // lead is 1, ten characters remain, the prefix matches in any ASCII case, and the listener
  // receives "open".
  bool event = url.size() - lead >= 6;
  for (size_t i = 0; event && i < 6; ++i) event = lower(url[lead + i]) == "event:"[i];
  if (event) {
    const std::string rest = url.substr(lead + 6);
    bool dispatched = false;
    object->dispatchTextEvent(core->internLatin1Chars("link"), true, false,
                              String::fromUtf8(core, reinterpret_cast<const uint8_t*>(rest.data()), int32_t(rest.size())),
                              &dispatched);
    return true;
  }
  // A page load, checked as any navigation of the field's content is.
  PlayerVmCore* pc = PlayerVmCore::of(core);
  Player* player = pc ? pc->player() : nullptr;
  SecurityContext* context = object->securityContext();
  // From here on a load that is not made still answers true, because the release did hit a link.
  if (!player || !context || isScriptingUrl(url)) return true;
  constexpr int32_t kNavigateRequest = 5;
  if (player->checkNavigation(url, context, kNavigateRequest, false) != kNavigationAllowed) return true;
  auto action = std::make_unique<QueuedUrlAction>();
  action->url = url;
  action->window = target.empty() ? "_self" : target;
  action->context = context;
  player->queueUrlAction(std::move(action));
  return true;
}

bool textFieldLinkHover(DisplayNode* node, int32_t sx, int32_t sy, bool over, bool buttonDown) {
  TextFieldCore* field = node ? node->textField() : nullptr;
  // Leaves early, before any layout work, when no link is hovered and none can become so. With a
  // hover stored it goes on even when the pointer has left, as that hover must be cleared.
  if (!field || (field->linkHover.kind == 0 && (!over || !(field->flags & TextFieldCore::kHtml)))) return false;
  field = laidOutField(node);
  int32_t x = 0, y = 0;
  // A point that cannot be mapped is treated as the pointer having left, so a stored hover does
  // not stick.
  if (over && !layoutPoint(node, *field, sx, sy, &x, &y)) over = false;
  if (!field->updateLinkHover(x, y, over, buttonDown)) return false;
  // The sheet's styles may have run script: the field may be gone.
  if (node->textField()) redraw(node);
  return true;
}

void checkTextFieldScroll(DisplayNode* node) {
  TextFieldCore* field = node ? node->textField() : nullptr;
  DisplayObject* object = DisplayObject::ofNode(node);
  if (!field || !object || field->governingSwfVersion() < 6) return;
  VmCore* core = object->core();
  String* type = core->internLatin1Chars("scroll");
  // Asked before the layout is brought up to date, so fields nobody listens to cost little.
  // seenScroll is not refreshed for them either.
  if (!object->willTrigger(type)) return;
  ensureFieldRenderer(*field);
  field->updateLayout();
  const int32_t now[4] = {field->scrollLine, field->maxScrollLine(), field->hScroll, field->maxHScroll()};
  if (std::equal(now, now + 4, field->seenScroll)) return;
  // Stored before the dispatch: a listener that causes another redraw comes back here and finds
  // equal values, so the same move is not announced twice.
  std::copy(now, now + 4, field->seenScroll);
  object->dispatchSimpleEvent(type, false, false);
}

void textFieldFocusChanged(DisplayNode* node, bool gained) {
  TextFieldCore* field = node ? node->textField() : nullptr;
  // A repeated loss must not get through: the selection may already be hidden as 0 to 0, and
  // saving it again would overwrite the remembered one.
  if (!field || field->hasFocus == gained) return;
  field->hasFocus = gained;
  if (gained) {
    // The remembered selection shows again; never one: the whole text.
    if (field->savedSelectionStart < 0 && field->savedSelectionEnd < 0)
      field->setSelection(0, field->textLength, TextFieldCore::CaretView::Quiet, false);
    else
      field->setSelection(field->savedSelectionStart, field->savedSelectionEnd, TextFieldCore::CaretView::Quiet, false);
  } else {
    // Saved before the lines below reset the selection; the next gain restores it from here.
    field->savedSelectionStart = field->selectionStart;
    field->savedSelectionEnd = field->selectionEnd;
    if (!field->alwaysShowSelection) {
      field->selectionStart = field->selectionEnd = 0;
    }
  }
  redraw(node);
}

}  // namespace qz
