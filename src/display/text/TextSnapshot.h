#pragma once
// A text snapshot: the static texts of one timeline as one string. The
// record keeps how to find the timeline again from a root node (by depths
// or instance names, at most 32 levels), the static-text children (and,
// from SWF 10 on, the edit texts whose fields ask for it) in tab order with
// their character counts, and their characters joined; every
// query resolves the path again, so a timeline that went away answers
// empty results instead of touching a dead node.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/text/StaticText.h"
#include "memory/gc/GC.h"

namespace qz {

class DisplayNode;

class TextSnapshot final : public FinalizableObject {
 public:
  static constexpr int32_t kMaxLevels = 32;

  struct Item {
    int32_t count = 0;    ///< Characters.
    int32_t depth = 0;    ///< Used unless the snapshot goes by name.
    int32_t sortKey = -1; ///< The node's tab index (-1 unset).
    std::string name;     ///< Instance name, used when the snapshot goes by name.
  };

  /// The snapshot of `timeline` (a sprite or movie node with a timeline)
  /// found from `root`; null when the node is no timeline or lies more than
  /// 32 levels below the root. Clears the selection of every static text it covers.
  static TextSnapshot* create(GC* gc, DisplayNode* timeline, bool byName, DisplayNode* root);

  /// The owner's call before the record goes: clears the selections it
  /// made, unless the player is closing (then nothing is touched).
  void release(bool closing);

  bool trace(GC* gc, size_t cursor) override;

  int32_t charCount() const { return charCount_; }
  const std::u16string& text() const { return text_; }
  const std::vector<Item>& items() const { return items_; }
  /// The timeline again, or null when a level (or the timeline) is gone.
  DisplayNode* resolve() const;

  /// Index ranges: start = clamp(begin), stop = clamp(max(begin, end)), both
  /// inclusive and clamped to the last character.
  void setSelected(int32_t begin, int32_t end, bool select);
  bool getSelected(int32_t begin, int32_t end) const;
  std::u16string getText(int32_t begin, int32_t end, bool includeLineEndings) const;
  std::u16string getSelectedText(bool includeLineEndings) const;
  /// The index of the glyph under (x, y) (timeline pixels), else the
  /// nearest within `maxDistance` pixels (0: direct hits only), else -1.
  int32_t hitTestTextNearPos(double x, double y, double maxDistance) const;
  /// -1 for empty strings or a begin outside the text.
  int32_t findText(int32_t beginIndex, std::u16string_view find, bool caseSensitive) const;
  void setSelectColor(uint32_t argb);
  /// Appends one entry per covered glyph, its `index` the snapshot index.
  /// False when a covered text's records are damaged.
  bool getTextRunInfo(int32_t begin, int32_t end, std::vector<StaticRunInfo>* out) const;

 private:
  TextSnapshot() = default;
  /// The item's node in `timeline`, or null.
  DisplayNode* itemNode(DisplayNode* timeline, const Item& item) const;
  /// Calls `part(node, item, first, last)` for each covered part of the range; stops when it answers false.
  template <class Part>
  bool forRange(int32_t begin, int32_t end, Part&& part) const;

  int32_t pathLength_ = 0;
  int32_t pathDepths_[kMaxLevels] = {};
  std::string pathNames_[kMaxLevels];
  bool byName_ = false;
  int32_t charCount_ = 0;
  std::vector<Item> items_;
  std::u16string text_;
  BarrierPointer<DisplayNode> root_;
};

}  // namespace qz
