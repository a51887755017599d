// NetStream's natives of peer and group streams: the multicast settings and
// statistics (through the connection's controller, Error 2154 and
// ArgumentError 2126 as the other peer natives raise them), the sample
// access a peer publisher grants, and the video and data reliability
// switches.
#include "apilib/NetStream.h"
#include "apilib/NetStreamMulticastInfo.h"
#include "apilib_block.h"
#include "media/video/netstream/MulticastStreams.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamObject.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "player/PlayerToplevel.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::media {

namespace {

// Raised as an ArgumentError when the stream's connection is missing or not connected.
constexpr int32_t kNotConnected = 2126;
// Raised as an Error when the stream has no core, but as an ArgumentError by publishingPeerCore,
// so the class of the thrown object tells the two cases apart.
constexpr int32_t kInvalidStream = 2154;

// Asks only for a core, not for a connected connection, so the reliability switches can be read
// and set while the connection is down. The dereference after the check relies on throwPlayerError
// leaving by a throw.
NetStreamCore& reliabilityCore(NetStreamObject* self, MethodEnv* env) {
  if (!self->streamCore()) playerTop(env)->throwPlayerError(BuiltinClass::Error, kInvalidStream);
  return *self->streamCore();
}

/// The core of a stream whose connection is connected; the errors otherwise.
NetStreamCore& multicastCore(NetStreamObject* self, MethodEnv* env) {
  // The cast gives null for a null connection as well as for an object of another class, and both
  // are answered like a closed connection. This test runs before the one for the core, so a stream
  // that has neither raises 2126, not 2154.
  auto* nc = dynamic_cast<net::NetConnectionObject*>(self->connection());
  if (!nc || !nc->isConnected()) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, kNotConnected);
  if (!self->streamCore()) playerTop(env)->throwPlayerError(BuiltinClass::Error, kInvalidStream);
  return *self->streamCore();
}

/// The core of a stream that publishes on an open peer-to-peer connection;
/// the errors otherwise.
NetStreamCore& publishingPeerCore(NetStreamObject* self, MethodEnv* env) {
  // Runs first so that a closed connection or a missing core raises its own error before the peer
  // test below.
  NetStreamCore& core = multicastCore(self, env);
  auto* nc = dynamic_cast<net::NetConnectionObject*>(self->connection());
  // Each step passes null on, so a connection without a core or without a controller ends as
  // peerConnection false and raises the error below.
  net::ScriptNetConnectionCore* ncCore = nc ? nc->connectionCore() : nullptr;
  net::RtmfpController* rtmfp = ncCore ? ncCore->rtmfpController() : nullptr;
  const bool peerConnection = rtmfp && rtmfp->connected() && ncCore->rtmfpRunning();
  // Mode 1 is required even on a running peer connection: a stream in mode 2, the one
  // serviceStream delivers data messages for, is refused here.
  if (!peerConnection || core.streamMode != 1)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, kInvalidStream);
  return core;
}

// The numbers go as plain integers to groupParameter and setGroupParameter, so they must agree
// with what those functions expect; renumbering here alone would read or write a different
// setting.
enum Selector : int32_t {
  kPushNeighborLimit = 0,
  kWindowDuration = 1,
  kRelayMarginDuration = 2,
  kAvailabilityUpdatePeriod = 3,
  kFetchPeriod = 4,
  kAvailabilitySendToAll = 5,
};

// Every setting travels as a double, the on/off one included. The frame is opened before
// multicastCore runs, so an error it throws is raised inside the native's frame.
double getSetting(NetStreamObject* self, MethodEnv* env, int32_t selector) {
  AotFrame frame(env);
  return groupParameter(multicastCore(self, env), selector);
}

// Applies no range or rounding: the value reaches setGroupParameter exactly as script gave it.
void setSetting(NetStreamObject* self, MethodEnv* env, int32_t selector, double value) {
  AotFrame frame(env);
  setGroupParameter(multicastCore(self, env), selector, value);
}

}  // namespace

}  // namespace qz::media

namespace qz::abc_apilib {

using media::NetStreamCore;
using media::NetStreamObject;

bool NetStream_get_videoReliable(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return media::reliabilityCore(self, env).videoReliable;
}

void NetStream_set_videoReliable(NetStreamObject* self, bool reliable_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = media::reliabilityCore(self, env);
  core.videoReliable = reliable_;
  // Set for false as well as for true, so an explicit false can be told from a switch that script
  // never touched.
  core.videoReliableSet = true;
}

bool NetStream_get_dataReliable(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return media::reliabilityCore(self, env).dataReliable;
}

// Keeps its own value and its own set mark; changing the video switch leaves both alone.
void NetStream_set_dataReliable(NetStreamObject* self, bool reliable_, MethodEnv* env) {
  AotFrame frame(env);
  NetStreamCore& core = media::reliabilityCore(self, env);
  core.dataReliable = reliable_;
  core.dataReliableSet = true;
}

// Reading throws under the same conditions as writing, so a stream that isn't publishing to peers
// has no readable value. The flag is separate from the core's audioSampleAccess, which
// dispatchData fills from a received sample-access message.
bool NetStream_get_audioSampleAccess(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return media::publishingPeerCore(self, env).publishAudioSampleAccess;
}

void NetStream_set_audioSampleAccess(NetStreamObject* self, bool value_, MethodEnv* env) {
  AotFrame frame(env);
  media::publishingPeerCore(self, env).publishAudioSampleAccess = value_;
}

bool NetStream_get_videoSampleAccess(NetStreamObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return media::publishingPeerCore(self, env).publishVideoSampleAccess;
}

// Independent of the audio grant: a publisher may open one and keep the other closed.
void NetStream_set_videoSampleAccess(NetStreamObject* self, bool value_, MethodEnv* env) {
  AotFrame frame(env);
  media::publishingPeerCore(self, env).publishVideoSampleAccess = value_;
}

// Checks only for a core, so a closed connection raises no 2126 here, unlike the multicast
// settings.
ScriptObject* NetStream_get_multicastInfo(NetStreamObject* self, MethodEnv* env) {
  AotBody cx(env);
  if (!self->streamCore()) playerTop(env)->throwPlayerError(BuiltinClass::Error, media::kInvalidStream);
  // Left uninitialised; the values are read only once groupMulticastInfo has returned true. When
  // it returns false, script gets null and no error.
  double v[net::rtmfp::kMulticastInfoValues];
  if (!media::groupMulticastInfo(*self->streamCore(), v)) return nullptr;
  // Passed by position, v[0] to v[18]: the order in which groupMulticastInfo fills the array must
  // match the parameters of make, and the array needs at least 19 entries.
  return as::NetStreamMulticastInfo::make(cx, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                          v[12], v[13], v[14], v[15], v[16], v[17], v[18])
      .raw();
}

// Opens no frame of its own, since getSetting does; the same holds for the other multicast
// accessors below.
double NetStream_get_multicastPushNeighborLimit(NetStreamObject* self, MethodEnv* env) {
  return media::getSetting(self, env, media::kPushNeighborLimit);
}
void NetStream_set_multicastPushNeighborLimit(NetStreamObject* self, double neighbors_, MethodEnv* env) {
  media::setSetting(self, env, media::kPushNeighborLimit, neighbors_);
}
double NetStream_get_multicastWindowDuration(NetStreamObject* self, MethodEnv* env) {
  return media::getSetting(self, env, media::kWindowDuration);
}
void NetStream_set_multicastWindowDuration(NetStreamObject* self, double seconds_, MethodEnv* env) {
  media::setSetting(self, env, media::kWindowDuration, seconds_);
}
double NetStream_get_multicastRelayMarginDuration(NetStreamObject* self, MethodEnv* env) {
  return media::getSetting(self, env, media::kRelayMarginDuration);
}
void NetStream_set_multicastRelayMarginDuration(NetStreamObject* self, double seconds_, MethodEnv* env) {
  media::setSetting(self, env, media::kRelayMarginDuration, seconds_);
}
double NetStream_get_multicastAvailabilityUpdatePeriod(NetStreamObject* self, MethodEnv* env) {
  return media::getSetting(self, env, media::kAvailabilityUpdatePeriod);
}
void NetStream_set_multicastAvailabilityUpdatePeriod(NetStreamObject* self, double seconds_, MethodEnv* env) {
  media::setSetting(self, env, media::kAvailabilityUpdatePeriod, seconds_);
}
double NetStream_get_multicastFetchPeriod(NetStreamObject* self, MethodEnv* env) {
  return media::getSetting(self, env, media::kFetchPeriod);
}
void NetStream_set_multicastFetchPeriod(NetStreamObject* self, double seconds_, MethodEnv* env) {
  media::setSetting(self, env, media::kFetchPeriod, seconds_);
}
// Any value other than zero reads as true.
bool NetStream_get_multicastAvailabilitySendToAll(NetStreamObject* self, MethodEnv* env) {
  return media::getSetting(self, env, media::kAvailabilitySendToAll) != 0;
}
// Stores true as 1 and false as 0, which the getter's comparison with zero turns back into the
// same boolean.
void NetStream_set_multicastAvailabilitySendToAll(NetStreamObject* self, bool value_, MethodEnv* env) {
  media::setSetting(self, env, media::kAvailabilitySendToAll, value_ ? 1 : 0);
}

}  // namespace qz::abc_apilib
