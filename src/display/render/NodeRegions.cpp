/*
 * Sends drawn nodes' regions to a telemetry session, with a changed state carried from markChange
 * to the drawing pass in the node's kModified flag. beginPass picks the session, sendRegion reads
 * the flag and remembers its holder, and endPass clears the remembered flags and lets the session
 * go.
 */
#include "display/render/NodeRegions.h"

#include <string>

#include "display/list/DisplayNode.h"
#include "memory/platform/Telemetry.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

constexpr uint32_t kChangeBits = nodeflag::kChanged | nodeflag::kPositionChanged | nodeflag::kAreaChanged;

}  // namespace

TelemetrySession* NodeRegions::capturingSession() {
  TelemetrySession* s = currentCollectorTelemetrySession();
  return s && s->isActive() && s->capturesDisplayObjects() ? s : nullptr;
}

void NodeRegions::markChange(DisplayNode* node, uint32_t changeBits) {
  if (changeBits & kChangeBits)
    node->setFlags(nodeflag::kModified);
  else
    node->clearFlags(nodeflag::kModified);
}

void NodeRegions::beginPass() {
  reported_.clear();
  // Chosen once per pass: a capture that starts midway gets no regions until the next beginPass.
  session_ = capturingSession();
}

void NodeRegions::endPass(Marks marks) {
  // Without a session nothing was reported, so marks stay set for a later pass.
  if (!session_) return;
  if (marks == Marks::Cleared)
    for (auto it = reported_.rbegin(); it != reported_.rend(); ++it) (*it)->clearFlags(nodeflag::kModified);
  reported_.clear();
  session_->clearRenderState();
  session_ = nullptr;
}

// Uses session_ unchecked; send() has tested it.
void NodeRegions::sendRegion(const char* name, DisplayNode* node, const SRECT& bounds, int32_t unitsPerPixel,
                             int64_t start) {
  std::string symbol;
  if (auto* object = static_cast<ScriptObject*>(node->scriptObject()); object && object->traits() &&
                                                                       object->traits()->name())
    symbol = utf8String(object->traits()->name());
  // A node counts as changed when it or its mask carries the mark.
  DisplayNode* marked = node->hasFlag(nodeflag::kModified) ? node : nullptr;
  // The mask itself is remembered here, so endPass clears the flag on the node that carries it.
  if (!marked)
    if (DisplayNode* mask = node->maskNode(); mask && mask->hasFlag(nodeflag::kModified)) marked = mask;
  if (marked) reported_.push_back(marked);
  const char* instance = node->name().empty() ? nullptr : node->name().c_str();
  session_->sendNodeRegionSpan(name, start, bounds, unitsPerPixel, instance, symbol.empty() ? nullptr : symbol.c_str(),
                               marked != nullptr);
}

}  // namespace qz
