#pragma once
// The lists the player walks every frame while scripts, loaders and the
// timeline change them. Each keeps its own rule: a stage-list walk ends at
// the first change, a timeline-list walk sees removed entries as empty
// slots until the last walk ends, and a load-init walk goes on after the
// cell that was removed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

class SwfContent;

/// The stages of a player. Elements are not owned.
template <class T>
class StageList {
  struct Cell {
    T* element;
    Cell* next;
  };

 public:
  class Iterator {
   public:
    /// With `registered` the walk ends at the list's next change.
    Iterator(StageList& list, bool registered) : list_(&list), at_(list.head_), registered_(registered) {
      if (registered_) list_->iterators_.push_back(this);
    }
    ~Iterator() { end(); }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    /// The next stage; null at the end or once the list changed.
    T* next() {
      if (!at_) return nullptr;
      T* element = at_->element;
      at_ = at_->next;
      return element;
    }
    void reset() { at_ = list_->head_; }
    void end() {
      if (!registered_) return;
      registered_ = false;
      auto& its = list_->iterators_;
      for (size_t i = 0; i < its.size(); ++i) {
        if (its[i] == this) {
          its.erase(its.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }

   private:
    friend class StageList;
    StageList* list_;
    Cell* at_;
    bool registered_;
  };

  StageList() = default;
  StageList(const StageList&) = delete;
  StageList& operator=(const StageList&) = delete;
  ~StageList() {
    while (head_) {
      Cell* c = head_;
      head_ = c->next;
      delete c;
    }
  }
  void add(T* stage) {
    endWalks();
    head_ = new Cell{stage, head_};
  }
  void remove(T* stage) {
    endWalks();
    for (Cell** link = &head_; *link; link = &(*link)->next) {
      if ((*link)->element == stage) {
        Cell* c = *link;
        *link = c->next;
        delete c;
        return;
      }
    }
  }

 private:
  void endWalks() {
    for (Iterator* it : iterators_) it->at_ = nullptr;
  }
  Cell* head_ = nullptr;
  std::vector<Iterator*> iterators_;
};

/// The player's playing timelines. Each knows its slot; a removal leaves
/// the slot null, and the list closes up only when no walk is running and
/// at least 30% of the slots are dead.
class TimelineList {
 public:
  class Iterator {
   public:
    /// Walks from the last slot down.
    explicit Iterator(TimelineList& list);
    ~Iterator() { end(); }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    /// The next live timeline below the current index; null when none is left.
    SwfContent* next();
    /// Ends the walk; the last walk to end may close the list up.
    void end();

   private:
    TimelineList* list_;
    int64_t index_;
    bool running_ = true;
  };

  TimelineList() = default;
  TimelineList(const TimelineList&) = delete;
  TimelineList& operator=(const TimelineList&) = delete;
  ~TimelineList() { clear(); }
  /// Appends a timeline that is in no list.
  void add(SwfContent* timeline);
  /// Empties the timeline's slot.
  void remove(SwfContent* timeline);
  void clear();
  size_t length() const { return slots_.size(); }
  size_t liveCount() const { return live_; }
  SwfContent* at(size_t slot) const { return slots_[slot]; }

 private:
  void compact();
  std::vector<SwfContent*> slots_;
  size_t live_ = 0;
  int32_t walks_ = 0;
};

/// Movies waiting for their load-init step.
class MovieList {
 public:
  struct Cell {
    SwfContent* movie;
    Cell* next;
  };
  class Iterator {
   public:
    explicit Iterator(MovieList& list) : list_(&list), at_(list.head_) { list.iterators_.push_back(this); }
    ~Iterator() { end(); }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;
    /// The current cell (null at the end); next() moves past it.
    Cell* current() const { return at_; }
    SwfContent* next() {
      if (!at_) return nullptr;
      SwfContent* m = at_->movie;
      at_ = at_->next;
      return m;
    }
    void end();

   private:
    friend class MovieList;
    MovieList* list_;
    Cell* at_;
  };

  MovieList() = default;
  MovieList(const MovieList&) = delete;
  MovieList& operator=(const MovieList&) = delete;
  ~MovieList();
  void push(SwfContent* movie) { head_ = new Cell{movie, head_}; }
  /// Removes `cell`; walks standing on it go on with the cell after it.
  void remove(Cell* cell);
  Cell* head() const { return head_; }

 private:
  Cell* head_ = nullptr;
  std::vector<Iterator*> iterators_;
};

}  // namespace qz
