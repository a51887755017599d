// A group stream's share of its link: the controller's multicast operations.
#include "media/video/netstream/MulticastStreams.h"

#include <algorithm>

#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/PeerStreamLink.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmfp/group/GroupHandle.h"

namespace qz::media {

namespace {

/// The link of a group stream whose connection still has its controller.
PeerStreamLink* groupLinkOf(NetStreamCore& core) {
  // The cast gives null for a null connection as well as for one of another class, so callers test
  // one pointer and can then use controller() without a check.
  auto* link = dynamic_cast<PeerStreamLink*>(core.connection);
  if (!link || link->role() != PeerStreamLink::Role::kGroup || !link->controller()) return nullptr;
  return link;
}

}  // namespace

bool groupPlay(NetStreamCore& core, const char* name) {
  PeerStreamLink* link = groupLinkOf(core);
  if (!link || !link->joinGroup()) return false;
  // The controller answers 0 for success. The join is asked for on every call and has to succeed
  // before the controller is reached.
  return link->controller()->playMulticastStream(link, name) == 0;
}

bool groupPublish(NetStreamCore& core, const std::string& name) {
  PeerStreamLink* link = groupLinkOf(core);
  if (!link || !link->joinGroup()) return false;
  return link->controller()->publishMulticastStream(link, name) == 0;
}

void announceGroupJoined(NetStreamCore& core) {
  PeerStreamLink* link = groupLinkOf(core);
  if (!link || !link->joinGroup() || !link->netConnection()) return;
  link->netConnection()->queueEvent("NetStream.Connect.Success", "status", link->serial());
}

bool announceGroupRefused(NetStreamCore& core) {
  PeerStreamLink* link = groupLinkOf(core);
  // The reverse of announceGroupJoined: a join that succeeds leaves nothing to report, so one join
  // result never queues both events. Without a NetConnection nothing is queued and the answer is
  // false.
  if (!link || link->joinGroup() || !link->netConnection()) return false;
  link->netConnection()->queueEvent("NetStream.Connect.Failed", "error", link->serial());
  return true;
}

void groupUnpublish(NetStreamCore& core) {
  // Unlike publishing, this does not call joinGroup, so stopping never asks for a join.
  if (PeerStreamLink* link = groupLinkOf(core)) link->controller()->unpublishMulticastStream(link);
}

void setGroupParameter(NetStreamCore& core, int32_t selector, double value) {
  PeerStreamLink* link = groupLinkOf(core);
  if (!link || !link->joinGroup()) return;
  link->controller()->setMulticastParameter(link, selector, value);
}

double groupParameter(NetStreamCore& core, int32_t selector) {
  PeerStreamLink* link = groupLinkOf(core);
  // The result alone does not tell a missing group from a setting the controller reports as 0.
  if (!link || !link->joinGroup()) return 0;
  return link->controller()->getMulticastParameter(link, selector);
}

bool groupMulticastInfo(NetStreamCore& core, double* values) {
  // Cleared before the link is looked up, so a false return for want of a link leaves zeros. The
  // caller's array must hold kMulticastInfoValues doubles.
  std::fill(values, values + net::rtmfp::kMulticastInfoValues, 0.0);
  PeerStreamLink* link = groupLinkOf(core);
  return link && link->controller()->multicastInfo(link, values);
}

}  // namespace qz::media
