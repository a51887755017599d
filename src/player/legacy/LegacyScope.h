#pragma once
// The scope nodes of called functions: each names its scope object by
// target handle and links to the enclosing node, so a chain holds the
// scopes from the innermost out. Counted: a node holds its enclosing node
// and pins its scope object until it goes.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

class LegacyScopeNode {
 public:
  /// A chain holds at most this many nodes.
  static constexpr uint32_t kMaxDepth = 16;

  /// A node for `object` in front of `enclosing`, with one reference for
  /// the caller; `enclosing` itself (a reference more) when its chain
  /// already holds more than 15 nodes. Null for a null object.
  static LegacyScopeNode* push(LegacyObject* object, LegacyScopeNode* enclosing, uint64_t word1 = 0, uint64_t word2 = 0);
  void retain() { ++refs_; }
  /// Drops one reference; the node goes with its last one. Null is ignored.
  static void release(LegacyScopeNode* node);

  /// The clip of the innermost scope object that stands for a movie other
  /// than the global pseudo-level (each resolved with the access check);
  /// null when there is none.
  static SwfContent* innermostMovie(const LegacyScopeNode* node);

  LegacyTargetHandle* handle() const { return handle_; }
  const LegacyScopeNode* enclosing() const { return enclosing_; }
  uint32_t depth() const { return depth_; }
  uint64_t word1() const { return word1_; }
  uint64_t word2() const { return word2_; }

 private:
  LegacyScopeNode() = default;
  LegacyObjectRef object_;          ///< pinned while the node lives
  LegacyTargetHandle* handle_ = nullptr;  ///< the object's, owned by its runtime
  LegacyScopeNode* enclosing_ = nullptr;  ///< one reference
  uint32_t depth_ = 1;
  uint32_t refs_ = 1;
  uint64_t word1_ = 0, word2_ = 0;
};

}  // namespace qz::legacy
