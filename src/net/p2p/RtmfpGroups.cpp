// The controller's group manager: made with the session manager at connect,
// told of the server once the connect succeeded, shut before the session
// manager goes. Network thread only.
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/group/GroupManager.h"

namespace qz::net {

void RtmfpController::makeGroupManager() {
  if (groupManager_ || !instance_) return;
  groupManager_ = new rtmfp::GroupManager(instance_, socketFactory(), this);
}

void RtmfpController::shutGroupManager() {
  if (!groupManager_) return;
  rtmfp::GroupManager* groups = groupManager_;
  groupManager_ = nullptr;
  groups->shutdown();
  groups->release();
}

void RtmfpController::handServerFlowToGroups() {
  if (groupManager_ && defaultPeerFlow_) groupManager_->setServerFlow(defaultPeerFlow_);
}

}  // namespace qz::net
