#pragma once
// The player's per-category block caches: fixed-size elements handed out
// from blocks a cache allocates as it needs them, each freed element kept
// for the next request. Sixteen categories have three caches each; what a
// category holds is its user's (the render caches).
//
// Cache A of a category has elements of 192 x key + 40 bytes and is made
// again whenever the key differs from the last one asked for; B has
// elements of 819 bytes and C of 65536, all of 1024 slots. The sizes of B
// and C are read as element size and slot count, as A's list begins with
// its element size and ends with its slots; their first block holds one
// element. Player's thread only.

#include <cstdint>
#include <memory>

namespace qz {

class PlayerBlockCache {
 public:
  /// Elements of `elementSize` bytes; the first block holds `firstSize`
  /// elements, each later one as many; at most `slots` blocks.
  PlayerBlockCache(uint32_t elementSize, uint32_t firstSize, uint32_t slots);
  /// Frees every block up to the first empty slot, then the slot array.
  ~PlayerBlockCache();
  PlayerBlockCache(const PlayerBlockCache&) = delete;
  PlayerBlockCache& operator=(const PlayerBlockCache&) = delete;

  /// An element (zeroed), a freed one first; null once every slot holds a
  /// full block.
  void* take();
  /// Gives an element of this cache back.
  void give(void* element);

  uint32_t elementSize() const { return elementSize_; }
  uint32_t firstSize() const { return firstSize_; }
  uint32_t slots() const { return slots_; }
  /// Elements handed out and not given back.
  uint32_t count() const { return count_; }
  /// Blocks allocated so far.
  uint32_t blocks() const { return blocks_; }

 private:
  uint32_t elementSize_, firstSize_, slots_;
  std::unique_ptr<uint8_t*[]> slotArray_;
  uint32_t blocks_ = 0;
  uint32_t usedInLast_ = 0;  ///< Elements of the newest block handed out once.
  void* freeHead_ = nullptr;  ///< The freed elements, each holding the next.
  uint32_t count_ = 0;
};

class PlayerCategoryCaches {
 public:
  static constexpr int32_t kCategories = 16;
  struct Caches {
    PlayerBlockCache* a = nullptr;
    PlayerBlockCache* b = nullptr;
    PlayerBlockCache* c = nullptr;
  };
  /// The three caches of `category` (0 to 15; none for others), made when
  /// missing; A is made anew when `key` differs from the category's last.
  Caches caches(int32_t category, uint32_t key);

 private:
  struct Category {
    bool keySet = false;
    uint32_t key = 0;
    std::unique_ptr<PlayerBlockCache> a, b, c;
  };
  Category categories_[kCategories];
};

}  // namespace qz
