/*
 * Answers the legacy layer's questions about clips from plain structs that a test can fill in
 * directly. A SwfContent pointer here is really a Clip's address: key() casts it one way and of()
 * casts it back. make() pairs each clip with a TimelineHandle and stores it in clips_, which owns
 * it until the host is destroyed; parent, children and levels_ only point into that store.
 * Removing a clip therefore frees nothing, and its handle is what tells a holder that it is gone.
 */
#pragma once
// A clip tree without a display list, for the legacy layer's rules: each
// fake clip stands where a timeline would, known to the layer only by its
// address, as the display side's clips are. Header-only: the fuzz targets
// use it too.
//
//   test::FakeClipHost host(6);                  // clips of a SWF 6 movie
//   auto* a = host.add("a", host.root());        // a child clip named "a"
//   rt.setClipHost(&host);

#include <memory>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "player/TimelineHandle.h"
#include "player/legacy/LegacyClips.h"

namespace qz::test {

class FakeClipHost final : public legacy::LegacyClipHost {
 public:
  struct Clip {
    std::string name;
    // Null for a level's root clip.
    Clip* parent = nullptr;
    std::vector<Clip*> children;
    // Stays -1 for a clip made by add(); zero or more makes displayKind() report a level root.
    int32_t level = -1;
    int32_t frames = 1;
    int32_t frame = 0;
    std::vector<std::pair<std::string, int32_t>> labels;
    double numbers[22] = {};
    int32_t focus = -1;
    bool lockRoot = false;
    SecurityContext* context = nullptr;  ///< a movie root's own content context
    TimelineHandle* handle = nullptr;
  };

  // Level 0 is made here so that root() can read levels_[0] without a check.
  explicit FakeClipHost(int32_t version) : version_(version) { addLevel(0); }
  ~FakeClipHost() {
    for (auto& c : clips_) {
      // Cleared before the host gives up its share, since another holder may keep the handle after
      // the clip's memory is freed.
      c->handle->timeline = nullptr;
      TimelineHandle::release(c->handle);
    }
  }
  FakeClipHost(const FakeClipHost&) = delete;
  FakeClipHost& operator=(const FakeClipHost&) = delete;

  SwfContent* root() { return key(levels_[0]); }
  SwfContent* addLevel(int32_t level) {
    Clip* c = make();
    c->level = level;
    levels_.push_back(c);
    return key(c);
  }
  // The parent must be a clip of this host, not null. Names are not checked for duplicates.
  SwfContent* add(const std::string& name, SwfContent* parent) {
    Clip* c = make();
    c->name = name;
    c->parent = of(parent);
    c->parent->children.push_back(c);
    return key(c);
  }
  /// Takes a clip and its subtree off the tree: their handles say they are gone.
  void remove(SwfContent* clip) {
    // Only for clips made by add(), as a level root has no parent to be erased from. The removed
    // clip keeps its own parent pointer, so parentClip() still answers with the old parent.
    Clip* c = of(clip);
    auto& siblings = c->parent->children;
    std::erase(siblings, c);
    goAway(c);
  }
  Clip* of(SwfContent* clip) { return reinterpret_cast<Clip*>(clip); }
  static SwfContent* key(Clip* c) { return reinterpret_cast<SwfContent*>(c); }

  TimelineHandle* handleOf(SwfContent* clip) override { return of(clip)->handle; }
  int32_t swfVersion(SwfContent*) override { return version_; }
  int32_t displayKind(SwfContent* clip) override {
    return of(clip)->level >= 0 ? legacy::LegacyDisplayKind::kLevelRoot : legacy::LegacyDisplayKind::kSprite;
  }
  bool hasDisplayNode(SwfContent*) override { return true; }
  SwfContent* parentClip(SwfContent* clip) override { return of(clip)->parent ? key(of(clip)->parent) : nullptr; }
  int32_t levelOf(SwfContent* clip) override { return of(clip)->level; }
  SwfContent* levelClip(int32_t level) override {
    // Searched by number, as levels_ is in order of adding: after addLevel(5), level 5 sits at
    // index 1.
    for (Clip* c : levels_) {
      if (c->level == level) return key(c);
    }
    return nullptr;
  }
  bool childByName(SwfContent* clip, const std::string& name, bool exact, SwfContent** child) override {
    for (Clip* c : of(clip)->children) {
      // The first match in order of adding wins: with children "A" then "a", looking up "a" finds
      // the second when exact and the first when not.
      if (exact ? c->name == name : strcasecmp(c->name.c_str(), name.c_str()) == 0) {
        *child = key(c);
        return true;
      }
    }
    *child = nullptr;
    return false;
  }
  bool clipName(SwfContent* clip, std::string* name) override {
    // An empty name counts as none, as for level roots, and leaves the output untouched.
    if (of(clip)->name.empty()) return false;
    *name = of(clip)->name;
    return true;
  }
  void renameClip(SwfContent* clip, const std::string& name) override { of(clip)->name = name; }
  bool lockRoot(SwfContent* clip) override { return of(clip)->lockRoot; }
  SecurityContext* securityContextOf(SwfContent* clip) override { return of(clip)->context; }
  int32_t currentFrame(SwfContent* clip) override { return of(clip)->frame; }
  int32_t frameCount(SwfContent* clip) override { return of(clip)->frames; }
  int32_t framesLoaded(SwfContent* clip) override { return of(clip)->frames; }
  int32_t frameOfLabel(SwfContent* clip, const std::string& label, bool exact) override {
    for (const auto& [text, frame] : of(clip)->labels) {
      if (exact ? text == label : strcasecmp(text.c_str(), label.c_str()) == 0) return frame;
    }
    return -1;
  }
  bool visible(SwfContent* clip) override { return of(clip)->numbers[7] == 0; }
  // An index of 22 or more wraps round, so 25 reads slot 3.
  double numericProperty(SwfContent* clip, int32_t index) override { return of(clip)->numbers[index % 22]; }
  void setNumericProperty(SwfContent* clip, int32_t index, double value) override { of(clip)->numbers[index % 22] = value; }
  std::string dropTargetPath(SwfContent*) override { return std::string(); }
  int32_t focusRect(SwfContent* clip) override { return of(clip)->focus; }
  void setFocusRect(SwfContent* clip, int32_t value) override { of(clip)->focus = value; }
  bool stageFocusRect() override { return true; }
  std::string url(SwfContent*) override { return "file:///fake.swf"; }

 private:
  Clip* make() {
    // Each Clip has its own allocation, so its address, which serves as its key, stays the same
    // when the vector grows.
    clips_.push_back(std::make_unique<Clip>());
    Clip* c = clips_.back().get();
    c->handle = new TimelineHandle{key(c), 1};
    return c;
  }
  void goAway(Clip* c) {
    // The whole subtree goes: a handle kept to a grandchild must read as gone too.
    for (Clip* child : c->children) goAway(child);
    c->handle->timeline = nullptr;
  }

  int32_t version_;
  std::vector<std::unique_ptr<Clip>> clips_;
  std::vector<Clip*> levels_;
};

}  // namespace qz::test
