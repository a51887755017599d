/*
 * Keeps a tree of enabled and disabled categories and answers whether a dotted name passes.
 * Patterns enter through setState, which walks the tree, sets or adds a node and folds away
 * branches that no longer differ from their parent. Lookups walk the same tree from the root "*"
 * and take the state of the deepest matching node. The stamp ties the two sides together: setState
 * raises it, and cached answers with an older stamp are worked out again.
 */
#include <cstring>

#include "diagnostics/telemetry/TelemetryStreamSession.h"

namespace qz::tlm {

struct TelemetryCategoryFilter::Node {
  std::string segment;
  Node* next = nullptr;
  Node* child = nullptr;
  bool enabled = true;
  // Deletes the children but not next, so a node can be removed without taking its siblings along.
  // The next pointer is read before the delete because it lives in the node being freed.
  ~Node() {
    for (Node* c = child; c;) {
      Node* n = c->next;
      delete c;
      c = n;
    }
  }
};

namespace {

using Node = TelemetryCategoryFilter::Node;
enum class Match { None, Exact, Descend };

// A trailing "*" or ".*" or "." is left out of the compared length, so "b.*" and "b" both match
// node "b" exactly. Node "b" against "b.c" gives Descend, and against "bc" gives None, because the
// character after the segment must be a dot.
Match compareSegment(const Node& node, const char* rest) {
  size_t n = std::strlen(rest);
  if (n > 0 && rest[n - 1] == '*') {
    --n;
    if (n > 0 && rest[n - 1] == '.') --n;
  } else if (n > 0 && rest[n - 1] == '.') {
    --n;
  }
  const std::string& s = node.segment;
  if (s == "*") return rest[0] == '*' ? Match::Exact : Match::Descend;
  if (n < s.size() || std::strncmp(rest, s.c_str(), s.size()) != 0) return Match::None;
  if (s.size() == n) return Match::Exact;
  return rest[s.size()] == '.' ? Match::Descend : Match::None;
}

// The root "*" consumes no text, so its children see the whole name. Other nodes skip their
// segment and the dot after it, which is there because compareSegment answered Descend.
const char* childRest(const Node& node, const char* rest) {
  return node.segment == "*" ? rest : rest + node.segment.size() + 1;
}

// 0 no answer, 1 disabled, 2 enabled.
int search(const Node* list, const char* rest) {
  for (const Node* node = list; node; node = node->next) {
    Match m = compareSegment(*node, rest);
    if (m == Match::Exact) return node->enabled ? 2 : 1;
    if (m == Match::Descend) {
      int deeper = search(node->child, childRest(*node, rest));
      // When no child answers, the state of this node holds for everything below it.
      return deeper ? deeper : (node->enabled ? 2 : 1);
    }
  }
  return 0;
}

// Only the last node takes the new state; those on the way repeat the inherited one, so their
// other descendants keep their answer. "a.b.*" with inherited true and state false gives a enabled
// with a disabled child b.
Node* buildChain(const char* pattern, bool inherited, bool state) {
  const char* dot = std::strchr(pattern, '.');
  auto* node = new Node;
  node->segment.assign(pattern, dot ? size_t(dot - pattern) : std::strlen(pattern));
  if (!dot || dot[1] == '\0' || dot[1] == '*') {
    node->enabled = state;
  } else {
    node->enabled = inherited;
    node->child = buildChain(dot + 1, inherited, state);
  }
  return node;
}

void removeChildren(Node& node) {
  for (Node* c = node.child; c;) {
    Node* n = c->next;
    delete c;
    c = n;
  }
  node.child = nullptr;
}

// None: no match; the bool tells the caller that this level removed nodes
// or changed a state.
Match apply(Node& node, const char* rest, bool state, bool& changed) {
  changed = false;
  Match m = compareSegment(node, rest);
  if (m == Match::None) return m;
  if (m == Match::Exact) {
    changed = node.enabled != state || node.child != nullptr;
    node.enabled = state;
    // A pattern for a whole node overrides whatever was set below it earlier.
    removeChildren(node);
    return m;
  }
  const char* sub = childRest(node, rest);
  bool found = false, below = false;
  for (Node* c = node.child; c && !found; c = c->next) {
    if (apply(*c, sub, state, below) != Match::None) found = true;
  }
  if (!found) {
    Node* chain = buildChain(sub, node.enabled, state);
    chain->next = node.child;
    node.child = chain;
    return m;
  }
  if (below) {
    // If "*" is enabled and its sole child "a" is disabled, enabling "a" leaves a leaf equal to
    // its parent. The child is dropped, and changed tells the parent level to try the same.
    bool uniform = node.child != nullptr;
    for (Node* c = node.child; c; c = c->next)
      if (c->enabled != node.enabled || c->child) uniform = false;
    if (uniform) {
      removeChildren(node);
      changed = true;
    }
  }
  return m;
}

void describeNode(const Node& node, std::string& out) {
  out += node.segment;
  out += node.enabled ? '+' : '-';
  if (node.child) {
    out += '{';
    for (const Node* c = node.child; c; c = c->next) {
      describeNode(*c, out);
      if (c->next) out += ',';
    }
    out += '}';
  }
}

}  // namespace

TelemetryCategoryFilter::TelemetryCategoryFilter() : root_(new Node) {
  root_->segment = "*";
  root_->enabled = true;
}

TelemetryCategoryFilter::~TelemetryCategoryFilter() { delete root_; }

bool TelemetryCategoryFilter::lookup(const char* name) const {
  int r = search(root_, name);
  return r ? r == 2 : root_->enabled;
}

bool TelemetryCategoryFilter::cachedLookup(const char* name) {
  // Keyed by the exact name: segments match case-sensitively, so a key
  // that ignored case would answer one name with another's state.
  auto it = cache_.find(name);
  // Older entries are not erased when patterns change; the stamp mismatch makes them stale, and
  // the next lookup overwrites them.
  if (it != cache_.end() && it->second.second == stamp_) return it->second.first;
  bool r = lookup(name);
  cache_[name] = {r, stamp_};
  return r;
}

bool TelemetryCategoryFilter::passes(const char* name, bool cached) {
  // Until a pattern is applied everything passes, without touching the tree or the cache.
  if (stamp_ == 0) return true;
  return cached ? cachedLookup(name) : lookup(name);
}

void TelemetryCategoryFilter::setState(const char* pattern, bool state) {
  if (!pattern) return;
  bool changed = false;
  apply(*root_, pattern, state, changed);
  ++stamp_;
}

std::string TelemetryCategoryFilter::describe() const {
  std::string out;
  describeNode(*root_, out);
  return out;
}

size_t TelemetryCategoryFilter::footprint() {
  size_t total = 0;
  auto walk = [&](auto&& self, const Node* n) -> void {
    for (; n; n = n->next) {
      total += n->segment.size() + sizeof(Node);
      self(self, n->child);
    }
  };
  walk(walk, root_);
  return total + 8 * cache_.size() + sizeof(*this);
}

}  // namespace qz::tlm
