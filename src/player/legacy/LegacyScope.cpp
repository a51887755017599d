/*
 * Builds, releases and searches the counted chain of scopes. A new node takes a reference on its
 * enclosing node, and release hands that reference back while walking outward, so a node shared by
 * several chains stays until its last holder lets go. The movie search only reads the chain and
 * takes no references.
 */
#include "player/legacy/LegacyScope.h"

#include "player/legacy/LegacyClips.h"

namespace qz::legacy {

LegacyScopeNode* LegacyScopeNode::push(LegacyObject* object, LegacyScopeNode* enclosing, uint64_t word1,
                                       uint64_t word2) {
  if (!object) return nullptr;
  if (enclosing && enclosing->depth_ >= kMaxDepth) {
    enclosing->retain();
    return enclosing;
  }
  auto* node = new LegacyScopeNode();
  node->object_.reset(object);
  node->handle_ = object->targetHandle();
  node->enclosing_ = enclosing;
  if (enclosing) {
    enclosing->retain();
    node->depth_ = enclosing->depth_ + 1;
  }
  node->word1_ = word1;
  node->word2_ = word2;
  return node;
}

void LegacyScopeNode::release(LegacyScopeNode* node) {
  // Iterative: a long chain goes without deep recursion.
  while (node && --node->refs_ == 0) {
    // Read before the delete; the reference the dead node held on it is the one the next loop test
    // drops.
    LegacyScopeNode* next = node->enclosing_;
    delete node;
    node = next;
  }
}

SwfContent* LegacyScopeNode::innermostMovie(const LegacyScopeNode* node) {
  for (; node; node = node->enclosing_) {
    LegacyObject* o = node->handle_ ? node->handle_->resolve(false) : nullptr;
    SwfContent* clip = o ? o->movie() : nullptr;
    if (!clip) continue;
    LegacyClipHost* host = o->runtime().clipHost();
    if (host && host->levelOf(clip) == kLegacyGlobalLevel) continue;
    return clip;
  }
  return nullptr;
}

}  // namespace qz::legacy
