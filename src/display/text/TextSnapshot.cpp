/*
 * Gathers the characters of a timeline's text children into one string and answers index-based
 * queries about it. Creation records a path from a root node plus one item per text child, then
 * joins the characters in tab order. Queries that touch the display walk that path again, find
 * each item's node, and turn snapshot indices into indices local to that node by summing the item
 * counts. Selection lives with the nodes rather than in the snapshot, so creating or releasing one
 * clears it there.
 */
#include "display/text/TextSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// Accepts null, which path resolution relies on when a level is gone. The kind alone is not
// enough: a sprite whose node has no timeline is refused.
bool isTimeline(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  if (!c || !node->timeline()) return false;
  return c->kind == CharacterKind::Sprite || c->kind == CharacterKind::LoadedMovieRoot ||
         c->kind == CharacterKind::RootTimeline;
}

bool isStaticTextNode(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  return c && c->kind == CharacterKind::StaticText;
}

// An edit text whose field joins snapshots (content of SWF 10 and later).
const TextFieldCore* snapshotField(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  const TextFieldCore* field = c && c->kind == CharacterKind::EditText ? node->textField() : nullptr;
  return field && field->inTextSnapshots() ? field : nullptr;
}

std::u16string allCharacters(const DisplayNode* node, const std::u16string* lineEnding) {
  // The last index is inclusive, so the largest int32 asks for everything. A text that yields no
  // string becomes an empty one; its item stays in the list with a count of 0.
  std::optional<std::u16string> s =
      staticTextString(node->character(), 0, std::numeric_limits<int32_t>::max(), lineEnding, nullptr);
  return s ? std::move(*s) : std::u16string();
}

// The case mappings findText folds: ASCII, Latin-1, Greek and Cyrillic capitals.
char16_t foldCase(char16_t c) {
  // 0xD7, the multiplication sign, sits among the Latin-1 capitals but has no lower case; adding
  // 0x20 would make it equal to the division sign 0xF7.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
      (c >= 0x410 && c <= 0x42F))
    return char16_t(c + 0x20);
  // These Cyrillic capitals lie 0x50 below their small letters, not 0x20: U+0401 folds to U+0451.
  if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
  return c;
}

}  // namespace

TextSnapshot* TextSnapshot::create(GC* gc, DisplayNode* timeline, bool byName, DisplayNode* root) {
  // 1. A sprite or movie with a timeline.
  if (!isTimeline(timeline)) return nullptr;
  // 2. The path from the root, outermost level first.
  int32_t levels = 0;
  if (timeline != root) {
    // The timeline itself counts as a level and the root does not: the root gives 0, its child 1,
    // its grandchild 2. The check comes before the path is filled because the path arrays have
    // fixed size.
    levels = 1;
    for (DisplayNode* p = timeline->parent(); p && p != root; p = p->parent()) {
      if (++levels > kMaxLevels) return nullptr;
    }
  }
  TextSnapshot* s = new (gc, ExactTrace) TextSnapshot();
  s->byName_ = byName;
  s->pathLength_ = levels;
  DisplayNode* n = timeline;
  // Walks upwards while filling from the back, so entry 0 is the root's direct child and resolve()
  // can read the entries forwards.
  for (int32_t i = levels - 1; i >= 0; --i, n = n->parent()) {
    if (byName) s->pathNames_[i] = n->name();
    else s->pathDepths_[i] = n->depth();
  }
  s->root_.set(gc, s, root);
  // 3. and 4. The static texts in list order with their characters; from
  // SWF 10 on also the edit texts that ask for it, with "\r" between lines.
  const bool withFields = timeline->swfVersion() >= 10;
  std::vector<std::pair<Item, std::u16string>> found;
  for (DisplayNode* c = timeline->firstChild(); c; c = c->nextSibling()) {
    const TextFieldCore* field = withFields ? snapshotField(c) : nullptr;
    if (!isStaticTextNode(c) && !field) continue;
    Item item;
    // A field's separators become part of its characters and so take up indices; static text gets
    // none here.
    std::u16string chars = field ? field->textWithLineSeparators(u"\r") : allCharacters(c, nullptr);
    item.count = int32_t(chars.size());
    item.depth = c->depth();
    item.sortKey = c->instance().tabIndex;
    if (byName) item.name = c->name();
    found.emplace_back(std::move(item), std::move(chars));
  }
  // 5. By tab index; equal keys keep list order. The text joins in that order.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first.sortKey < b.first.sortKey; });
  for (auto& [item, chars] : found) {
    s->text_ += chars;
    // Keeps charCount_ equal to the length of text_, and makes an item's first index the sum of
    // the counts before it.
    s->charCount_ += item.count;
    s->items_.push_back(std::move(item));
  }
  // 6. No selection survives from before.
  for (const Item& item : s->items_)
    if (DisplayNode* node = s->itemNode(timeline, item)) clearTextSelection(node);
  return s;
}

// Needs a root that is still alive, since resolving reads nodes from there downwards.
void TextSnapshot::release(bool closing) {
  if (closing) return;
  DisplayNode* timeline = resolve();
  if (!timeline) return;
  for (const Item& item : items_)
    if (DisplayNode* node = itemNode(timeline, item)) clearTextSelection(node);
}

bool TextSnapshot::trace(GC* gc, size_t) {
  // Only the root is kept alive from here; the timeline and its texts are looked up by path and
  // never held.
  gc->shadeObject(root_.get());
  return false;
}

// Matches by depth or name, not by identity: another timeline later placed at the same spot
// answers too. Where siblings share a name, the first in list order wins.
DisplayNode* TextSnapshot::resolve() const {
  DisplayNode* n = root_.get();
  for (int32_t i = 0; n && i < pathLength_; ++i) {
    DisplayNode* found = nullptr;
    for (DisplayNode* c = n->firstChild(); c && !found; c = c->nextSibling()) {
      if (byName_ ? c->name() == pathNames_[i] : c->depth() == pathDepths_[i]) found = c;
    }
    n = found;
  }
  return isTimeline(n) ? n : nullptr;
}

DisplayNode* TextSnapshot::itemNode(DisplayNode* timeline, const Item& item) const {
  // By depth only static text answers, so an edit-text item is passed over;
  // by name the named child answers when it is one of the covered kinds.
  for (DisplayNode* c = timeline->firstChild(); c; c = c->nextSibling()) {
    if (byName_ ? c->name() == item.name : c->depth() == item.depth && isStaticTextNode(c))
      return isStaticTextNode(c) || snapshotField(c) ? c : nullptr;
  }
  return nullptr;
}

template <class Part>
bool TextSnapshot::forRange(int32_t begin, int32_t end, Part&& part) const {
  if (charCount_ <= 0) return true;
  DisplayNode* timeline = resolve();
  if (!timeline) return true;
  const int32_t last = charCount_ - 1;
  const int32_t start = std::min(std::max(begin, 0), last);
  // Including begin keeps stop from falling below start: begin 5 with end 2 covers character 5
  // alone.
  const int32_t stop = std::min(std::max({begin, end, 0}), last);
  int32_t offset = 0;
  for (const Item& item : items_) {
    if (offset > stop) break;
    const int32_t from = std::max(start, offset), to = std::min(stop, offset + item.count - 1);
    if (from <= to) {
      DisplayNode* node = itemNode(timeline, item);
      // A vanished node is skipped, yet its count is still added below, so later items keep their
      // indices.
      if (node && !part(node, item, from - offset, to - offset)) return false;
    }
    offset += item.count;
  }
  return true;
}

void TextSnapshot::setSelected(int32_t begin, int32_t end, bool select) {
  forRange(begin, end, [&](DisplayNode* node, const Item& item, int32_t first, int32_t last) {
    setTextSelected(node, item.count, first, last, select);
    return true;
  });
}

bool TextSnapshot::getSelected(int32_t begin, int32_t end) const {
  bool any = false;
  forRange(begin, end, [&](DisplayNode* node, const Item&, int32_t first, int32_t last) {
    any = isTextSelected(node, first, last);
    // Answering false ends the walk at the first selected part; here it signals a find, not a
    // failure, so forRange's result is ignored.
    return !any;
  });
  return any;
}

std::u16string TextSnapshot::getText(int32_t begin, int32_t end, bool includeLineEndings) const {
  if (charCount_ <= 0 || !resolve()) return {};
  if (!includeLineEndings) {
    const int32_t last = charCount_ - 1;
    const int32_t start = std::min(std::max(begin, 0), last);
    const int32_t stop = std::min(std::max({begin, end, 0}), last);
    if (size_t(stop) >= text_.size()) return {};
    // This branch copies from the string joined at creation, whereas the one with line endings
    // reads the nodes as they are now.
    return text_.substr(size_t(start), size_t(stop - start + 1));
  }
  static const std::u16string kLineEnding = u"\n";
  std::u16string out;
  const DisplayNode* previous = nullptr;
  forRange(begin, end, [&](DisplayNode* node, const Item&, int32_t first, int32_t last) {
    if (previous && previous != node) out += kLineEnding;
    previous = node;
    if (const TextFieldCore* field = snapshotField(node)) {
      // "\n" is as long as the "\r" counted at creation, so first and last still address the same
      // characters.
      const std::u16string chars = field->textWithLineSeparators(kLineEnding);
      if (size_t(first) < chars.size()) out += chars.substr(size_t(first), size_t(last - first + 1));
    } else if (std::optional<std::u16string> part =
                   staticTextString(node->character(), first, last, &kLineEnding, nullptr)) {
      out += *part;
    }
    return true;
  });
  return out;
}

std::u16string TextSnapshot::getSelectedText(bool includeLineEndings) const {
  std::u16string out;
  DisplayNode* timeline = resolve();
  if (!timeline) return out;
  int32_t offset = 0;
  const DisplayNode* previous = nullptr;
  for (const Item& item : items_) {
    const DisplayNode* node = itemNode(timeline, item);
    const TextSelectionRecord* selection = node ? textSelectionOf(node) : nullptr;
    if (selection) {
      // The selection record and the item count may differ in length; only the shared part is
      // read.
      const int32_t n = std::min<int32_t>(int32_t(selection->selected.size()), item.count);
      for (int32_t j = 0; j < n; ++j) {
        if (!selection->selected[size_t(j)]) continue;
        if (!includeLineEndings) {
          if (size_t(offset + j) < text_.size()) out.push_back(text_[size_t(offset + j)]);
          continue;
        }
        // A break goes only between nodes that both contribute selected characters; a gap within
        // one node adds none.
        if (previous && previous != node) out += u"\n";
        previous = node;
        if (std::optional<std::u16string> c = staticTextString(node->character(), j, j, nullptr, nullptr)) out += *c;
      }
    }
    offset += item.count;
  }
  return out;
}

int32_t TextSnapshot::hitTestTextNearPos(double x, double y, double maxDistance) const {
  DisplayNode* timeline = resolve();
  if (!timeline) return -1;
  // Pixels to twips, 20 to the pixel.
  const double tx = x * 20, ty = y * 20;
  const double limit = std::fabs(maxDistance) >= 0x7FFF ? 0x7FFF : maxDistance * 20;
  int32_t best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  int32_t offset = 0;
  for (const Item& item : items_) {
    if (const DisplayNode* node = itemNode(timeline, item)) {
      double outer[6];
      nodeMatrix(node, outer);
      const bool track = limit != 0;
      // best and bestDistance outlive the loop, so near misses compete across all items, while a
      // direct hit returns at once.
      int32_t hit = staticTextHitTest(node->character(), outer, tx, ty, offset, track ? &best : nullptr,
                                      track ? &bestDistance : nullptr);
      if (hit >= 0) return hit;
    }
    offset += item.count;
  }
  // The distance is squared, hence the squared limit: 2 pixels give 40 twips and a bound of 1600.
  if (limit != 0 && best >= 0 && bestDistance <= limit * limit) return best;
  return -1;
}

int32_t TextSnapshot::findText(int32_t beginIndex, std::u16string_view find, bool caseSensitive) const {
  if (text_.empty() || find.empty() || beginIndex < 0 || size_t(beginIndex) >= text_.size()) return -1;
  if (caseSensitive) {
    size_t at = text_.find(find, size_t(beginIndex));
    return at == std::u16string::npos ? -1 : int32_t(at);
  }
  // The bound keeps i + k inside the text, and a search string longer than the rest never enters
  // the loop.
  for (size_t i = size_t(beginIndex); i + find.size() <= text_.size(); ++i) {
    size_t k = 0;
    while (k < find.size() && foldCase(text_[i + k]) == foldCase(find[k])) ++k;
    if (k == find.size()) return int32_t(i);
  }
  return -1;
}

void TextSnapshot::setSelectColor(uint32_t argb) {
  DisplayNode* timeline = resolve();
  if (!timeline) return;
  // Colours every covered text as a whole, whatever is selected.
  for (const Item& item : items_)
    if (DisplayNode* node = itemNode(timeline, item)) setTextSelectColor(node, item.count, argb);
}

bool TextSnapshot::getTextRunInfo(int32_t begin, int32_t end, std::vector<StaticRunInfo>* out) const {
  return forRange(begin, end, [&](DisplayNode* node, const Item& item, int32_t first, int32_t last) {
    int32_t offset = 0;
    // The item is a reference into items_, so comparing addresses finds its position and thereby
    // its first snapshot index.
    for (const Item* i = items_.data(); i != &item; ++i) offset += i->count;
    const size_t from = out->size();
    if (!staticTextRunInfo(node, first, last, out)) return false;
    // Shifts only the entries just appended; earlier ones already carry snapshot indices. After a
    // 5-character item, local index 2 becomes 7.
    for (size_t k = from; k < out->size(); ++k) (*out)[k].index += offset;
    return true;
  });
}

}  // namespace qz
