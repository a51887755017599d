// The drawing pass of a classic text field: background and border, then
// the visible lines run by run (alignment, scrolling, password masking,
// underlines and bullets) through the field's renderer; a shown selection
// as light text on a dark band, and the caret of a focused field.

#include <algorithm>
#include <cmath>
#include <vector>

#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"

namespace qz {

void TextFieldCore::drawTextField(const TextDrawTarget* target, const SRECT* boundsOverride) {
  if (!renderer) return;
  TextRunRenderer& r = *renderer;
  r.begin(target);
  const int32_t v = governingSwfVersion();
  const bool embedded = usesEmbeddedFonts();
  const bool password = (flags & kPassword) != 0;
  // 1. Background and border.
  const bool background = (flags & kDrawBackground) != 0, border = (flags & kBorder) != 0;
  if (background || border) {
    SRECT box = bounds;
    if (!embedded) {
      if (boundsOverride) {
        box = *boundsOverride;
      } else {
        FixedMatrix m = deviceMatrix;
        if (!m.isFloat()) FixedMatrix::toFloat(m);
        double d[6];
        FixedMatrix::toDoubles(d, m);
        box = SRECT{int32_t(std::lround(d[0] * bounds.xmin + d[4])), int32_t(std::lround(d[0] * bounds.xmax + d[4])),
                    int32_t(std::lround(d[3] * bounds.ymin + d[5])), int32_t(std::lround(d[3] * bounds.ymax + d[5]))};
      }
    }
    r.drawBackgroundAndBorder(box.xmin, box.ymin, box.xmax, box.ymax, borderColor, backgroundColor, border,
                              background);
  }
  if ((flags & kHiddenForNativeInput) || textRect.xmin == kEmpty || (!embedded && textRect.xmin >= textRect.xmax)) {
    r.end();
    return;
  }
  // 2. Device text clips to the text rectangle, and so does embedded text of a field that scrolls sideways.
  if (!embedded) {
    r.setClip(textRect.xmin, textRect.ymin, textRect.xmax, textRect.ymax);
    if (DeviceRunSink* gpu = r.gpuRuns()) gpu->clip(textRect);
  } else if (node && target && target->glyphs && maxHScroll() > 0) {
    // A field that scrolls sideways shows its lines inside the text rectangle only.
    target->glyphs->clipText(textRect);
  }
  // 3. The visible lines.
  const bool culled = target && target->culled;
  const int32_t first = std::min(std::max(scrollLine, 0), maxScrollLine());
  int64_t y = textRect.ymin;
  std::vector<CharRecord> masked;
  // The selection shows while the field has the focus, or always when asked.
  const bool showSelection = (hasFocus || alwaysShowSelection) && !(flags & kNoSelect);
  const int64_t selLow = showSelection ? std::min(selectionStart, selectionEnd) : 0;
  const int64_t selHigh = showSelection ? std::max(selectionStart, selectionEnd) : 0;
  int64_t lineStart = 0;
  for (int32_t i = 0; i < first && i < lineCount(); ++i) lineStart += lines[size_t(i)]->count();
  for (int32_t i = first; i < lineCount(); lineStart += lines[size_t(i)]->count(), ++i) {
    const FieldLineMetrics m = lineMetrics(i);
    if (i != first && y + m.ascent + m.descent > textRect.ymax) break;
    const LineMeasure measure = measureLineRuns(i);
    const FieldLine& line = *lines[size_t(i)];
    const int32_t count = line.count() - (line.endsWithBreak() ? 1 : 0);
    // Offsets of the selection on this line (empty when it misses the line).
    const int32_t selFirst = int32_t(std::clamp<int64_t>(selLow - lineStart, 0, count));
    const int32_t selEnd = int32_t(std::clamp<int64_t>(selHigh - lineStart, 0, count));
    if (selFirst < selEnd) {
      r.fillRect(int32_t(charX(i, selFirst)) - hScroll, int32_t(y), int32_t(charX(i, selEnd)) - hScroll,
                 int32_t(y + m.ascent + m.descent), kSelectionColor);
    }
    const bool justified = v >= 8 && measure.paragraph->align == 3;
    const bool bulleted = measure.paragraph->bullet && (i == 0 || lines[size_t(i - 1)]->endsWithBreak());
    const int32_t baseline = int32_t(y + m.ascent);
    // A line wholly above what shows draws its rectangles and underlines, not its glyphs.
    const bool above = culled && y + m.ascent + m.descent <= target->visibleTop;
    // Embedded glyphs with advanced anti-aliasing go where the advanced renderer puts them.
    AdvancedTextRenderer* through = placementRenderer();
    GridFitScope fit(through, drawingGridFit(*measure.paragraph));
    bool firstRun = true;
    for (int32_t s = 0; s < count;) {
      const CharRecord& head = line.chars[size_t(s)];
      const bool tab = head.code == 9 && !password;
      int32_t e = s + 1;
      const bool selected = s >= selFirst && s < selEnd;
      if (!tab) {
        while (e < count && line.chars[size_t(e)].charFormat == head.charFormat &&
               !(line.chars[size_t(e)].code == 9 && !password) && !(justified && line.chars[size_t(e - 1)].code == 0x20) &&
               (e != selFirst && e != selEnd))
          ++e;
      }
      const ECharFormat& format = charFormat(head.charFormat);
      const int32_t x = int32_t(charX(i, s));
      r.setFormat(format, v);
      if (!tab && !above) {
        const CharRecord* records = &line.chars[size_t(s)];
        if (password) {
          masked.assign(size_t(e - s), CharRecord{'*', head.charFormat, head.paraFormat});
          records = masked.data();
        }
        const CharRecord* next = e < line.count() ? &line.chars[size_t(e)] : nullptr;
        r.drawRun(records, e - s, selected ? kSelectedTextColor : format.color, v, x - hScroll, baseline, next,
                  through);
      }
      if (format.flags & ECharFormat::kUnderline) {
        const int32_t x2 = int32_t(charX(i, e));
        const int32_t uy = int32_t(y + m.ascent + m.descent / 2);
        r.strokeLine(x - hScroll, uy, std::min(textRect.xmax, x2 - hScroll), uy, format.color);
      }
      if (firstRun && bulleted && !above) {
        const CharRecord bullet{uint16_t(v < 6 ? 0x95 : 0x2022), head.charFormat, head.paraFormat};
        uint32_t color = v < 8 ? 0xFF000000 : format.color;
        if (v >= 8 && e < count && line.chars[size_t(e)].charFormat != head.charFormat)
          color = charFormat(line.chars[size_t(e)].charFormat).color;
        r.setFormat(format, v);
        r.drawRun(&bullet, 1, color, v, x - hScroll - toLayoutUnits(kBulletOffset, false), baseline, nullptr,
                  through);
      }
      firstRun = false;
      s = e;
    }
    // The caret of a focused field with nothing selected, as tall as the line's text.
    if (showSelection && selLow == selHigh && !isEditingBlocked()) {
      const auto [caretLine, caretOffset] = lineOf(selectionEnd);
      if (caretLine == i) {
        const int32_t cx = int32_t(charX(i, caretOffset)) - hScroll;
        r.strokeLine(cx, int32_t(y), cx, int32_t(y + m.ascent + m.descent), newTextFormat.color | 0xFF000000u);
      }
    }
    y += m.height;
    if (y > textRect.ymax || (culled && y >= target->visibleBottom)) break;
  }
  r.end();
}

}  // namespace qz
