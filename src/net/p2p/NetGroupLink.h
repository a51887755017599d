#pragma once
// The library side of a script NetGroup over an "rtmfp:" connection: a group
// handle from the connection's group manager (net/rtmfp/group/GroupManager.h),
// reached by synchronous calls on the controller's network thread.

#include <functional>
#include <memory>
#include <string>

namespace qz::net {

class NetConnectionCore;
class NetGroupEventSink;
class NetGroupLibrary;
class RtmfpController;
namespace rtmfp {
class GroupManager;
}

/// The group manager of a controller, asked on its network thread (null:
/// none); at first the controller's own.
using RtmfpGroupManagerSource = std::function<rtmfp::GroupManager*(RtmfpController*)>;
/// Where group connects find the manager from now on; returns the one before.
RtmfpGroupManagerSource setRtmfpGroupManagerSource(RtmfpGroupManagerSource source);

/// The default group connector: joins the group the specifier names on the
/// connection's controller; null without a controller or manager, or when
/// the manager gives no handle.
std::unique_ptr<NetGroupLibrary> connectRtmfpGroup(NetConnectionCore* connection, const std::string& spec,
                                                   NetGroupEventSink* sink);

}  // namespace qz::net
