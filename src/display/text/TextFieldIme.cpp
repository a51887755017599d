// The input method of a focused text field: the field composes itself, so
// it needs no script client. Each composition step replaces the marked text
// at the caret (script text: no restriction, no maxChars) and selects within
// it; the commit removes the marked text and, unless "textInput" refuses
// it, enters the committed text and dispatches "change".

#include <algorithm>
#include <string>

#include "display/events/ImeBridge.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/text/EditTextRender.h"
#include "display/text/TextFieldInput.h"
#include "text/fields/TextFieldCore.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

// The gate for operations that edit or measure: null for an object without a text field and for a
// field whose editing is blocked. Otherwise the renderer exists and the layout is current on
// return, so character bounds can be read at once.
TextFieldCore* editableField(DisplayObject* self) {
  DisplayNode* node = self ? self->node() : nullptr;
  TextFieldCore* f = node ? node->textField() : nullptr;
  if (!f || f->isEditingBlocked()) return nullptr;
  ensureFieldRenderer(*f);
  f->updateLayout();
  return f;
}

void redrawField(DisplayObject* self) {
  if (DisplayNode* node = self->node()) {
    node->setRenderCache(nullptr);
    node->invalidate();
  }
}

// The marked range is half open, and -1 in both fields means there is none.
bool hasComposition(const TextFieldCore& f) { return f.compositionStart >= 0 && f.compositionStart < f.compositionEnd; }

// The marked text goes; the caret stands where it began.
void removeComposition(TextFieldCore& f) {
  if (hasComposition(f)) {
    // The text may have become shorter since the range was recorded, so both ends are clamped.
    // With a range of 5 to 8 and 6 characters left, only 5 to 6 is deleted.
    const int64_t start = std::min(f.compositionStart, f.textLength);
    f.deleteRange(start, std::min(f.compositionEnd, f.textLength));
    f.setSelection(start, start, TextFieldCore::CaretView::Quiet, false);
  }
  f.compositionStart = f.compositionEnd = -1;
}

// Holds no state of its own: the marked range and the selection live in the field's TextFieldCore,
// which is why one object can serve every field. Updates and the commit both start by removing the
// old marked text, so at most one composition exists in a field.
class TextFieldIme final : public ime::InteractiveIme {
 public:
  bool imeInsertText(DisplayObject* self, std::u16string_view text) override {
    TextFieldCore* f = editableField(self);
    if (!f) return false;
    return typeIntoFocusedTextField(self->node(), text);
  }

  void imeUpdateComposition(DisplayObject* self, std::u16string_view text, int32_t selectionStart,
                            int32_t selectionEnd) override {
    TextFieldCore* f = editableField(self);
    if (!f) return;
    // Removal comes first because it puts the caret back where the marked text began, and the new
    // text is inserted there. An empty update stops here and so cancels the composition.
    removeComposition(*f);
    if (!text.empty()) {
      f->insertChars(text.data(), int32_t(text.size()), false);
      // The insertion leaves the caret after the new text, so the start is found by counting back:
      // a caret at 12 after two units gives the range 10 to 12.
      const int64_t caret = f->selectionEnd;
      f->compositionStart = caret - int64_t(text.size());
      f->compositionEnd = caret;
      const int64_t n = int64_t(text.size());
      // The offsets are relative to the marked text and are clamped to it: 1 to 5 in a text of
      // three units selects 1 to 3.
      f->setSelection(f->compositionStart + std::clamp<int64_t>(selectionStart, 0, n),
                      f->compositionStart + std::clamp<int64_t>(selectionEnd, 0, n), TextFieldCore::CaretView::Scroll,
                      false);
    }
    redrawField(self);
  }

  void imeConfirmComposition(DisplayObject* self, std::u16string_view text, bool) override {
    TextFieldCore* f = editableField(self);
    if (!f) return;
    removeComposition(*f);
    // Redrawn before the text is entered, so the marked text disappears even when the commit is
    // empty or refused.
    redrawField(self);
    if (!text.empty()) typeIntoFocusedTextField(self->node(), text);
  }

  bool imeTextBounds(DisplayObject* self, int32_t start, int32_t end, SRECT* out) override {
    TextFieldCore* f = editableField(self);
    if (!f || !self->node()) return false;
    SRECT a{}, b{};
    // An end before the start is treated as the start, which yields the bounds of that one
    // character. If either character has no bounds, out is not written.
    if (!f->charBounds(start, true, &a) || !f->charBounds(std::max(start, end), true, &b)) return false;
    // Pixels of the field, from its origin.
    *out = SRECT{a.xmin / 20, std::max(b.xmax, a.xmax) / 20, a.ymin / 20, std::max(a.ymax, b.ymax) / 20};
    return true;
  }

  bool imeCompositionRange(DisplayObject* self, int32_t* start, int32_t* end) override {
    TextFieldCore* f = editableField(self);
    if (!f || !hasComposition(*f)) return false;
    *start = int32_t(f->compositionStart);
    *end = int32_t(f->compositionEnd);
    return true;
  }

  bool imeVerticalLayout(DisplayObject*) override { return false; }

  // Reads the field directly, without editableField, so the selection is reported even while
  // editing is blocked. The ends are put in ascending order, because the stored selection may run
  // backwards.
  bool imeSelection(DisplayObject* self, int32_t* first, int32_t* last, bool* clientPresent) override {
    DisplayNode* node = self ? self->node() : nullptr;
    TextFieldCore* f = node ? node->textField() : nullptr;
    if (clientPresent) *clientPresent = f != nullptr;
    if (!f) return false;
    *first = int32_t(std::min(f->selectionStart, f->selectionEnd));
    *last = int32_t(std::max(f->selectionStart, f->selectionEnd));
    return true;
  }

  void imeSelectRange(DisplayObject* self, int32_t anchor, int32_t active) override {
    DisplayNode* node = self ? self->node() : nullptr;
    TextFieldCore* f = node ? node->textField() : nullptr;
    if (!f) return;
    // Anchor and active end are passed on unsorted, so a backward selection keeps its direction.
    f->setSelection(anchor, active, TextFieldCore::CaretView::Scroll, false);
    redrawField(self);
  }

  bool imeTextInRange(DisplayObject* self, int32_t start, int32_t end, std::u16string* out) override {
    DisplayNode* node = self ? self->node() : nullptr;
    TextFieldCore* f = node ? node->textField() : nullptr;
    if (!f || end < start) return false;
    out->clear();
    // The range is cut to the existing text: 3 to 20 in a field of five units copies units 3 and
    // 4. A range that yields nothing reports false.
    for (int64_t i = std::max(start, 0); i < std::min<int64_t>(end, f->textLength); ++i) out->push_back(f->codeAt(i));
    return !out->empty();
  }
};

TextFieldIme gFieldIme;

// Objects without a text field get null, so this handler is offered for text fields alone.
ime::InteractiveIme* fieldIme(DisplayObject* object) {
  DisplayNode* node = object ? object->node() : nullptr;
  return node && node->textField() ? &gFieldIme : nullptr;
}

}  // namespace

void installTextFieldIme() { ime::setImeOperationsLookup(&fieldIme); }

}  // namespace qz
