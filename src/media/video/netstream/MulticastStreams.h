#pragma once
// NetStreams whose peer id is a group specifier: their play and publish go
// to the group's multicast operations of the connection's controller, and
// their multicast settings and statistics are read there. Player thread.

#include <cstdint>
#include <string>

namespace qz::media {

class NetStreamCore;

/// Plays `name` in the stream's group (null stops); false without a group
/// or when the group refused.
bool groupPlay(NetStreamCore& core, const char* name);
/// Publishes `name` in the stream's group; false without a group.
bool groupPublish(NetStreamCore& core, const std::string& name);
/// A group stream whose connection gave it its group: the connection
/// reports "NetStream.Connect.Success" for it (the stream's construction).
void announceGroupJoined(NetStreamCore& core);
/// A group stream whose connection's group layer did not take it: the
/// connection reports "NetStream.Connect.Failed" for it (the construction of
/// either kind of stream); true when it did.
bool announceGroupRefused(NetStreamCore& core);
/// Stops the stream's publishing in its group.
void groupUnpublish(NetStreamCore& core);
/// Setting `selector` (0 push-neighbour limit, 1 window, 2 relay margin, 3
/// availability update period, 4 fetch period, in seconds; 5 availability
/// to all) of the stream's group, and its value; 0 without a group.
void setGroupParameter(NetStreamCore& core, int32_t selector, double value);
double groupParameter(NetStreamCore& core, int32_t selector);
/// The nineteen statistics values of the stream's multicast state; false
/// when it has none.
bool groupMulticastInfo(NetStreamCore& core, double* values);

}  // namespace qz::media
