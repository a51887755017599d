// The player fixture of the stream tests over "rtmfp:" connections: the
// script NetConnections they connect and the stepping that runs the
// connections and the streams' frame together.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/PlayerHooks.h"

namespace qz::net::rtmfp::test {

class RtmfpStreamTest : public test_rtmp::RtmpPlayerTest {
 protected:
  /// The connections' step and the streams' frame, until `done` or a generous deadline.
  bool frameUntil(const std::function<bool()>& done) {
    return netStepUntil([&] {
      if (PlayerTickService* streams = world.player().tickService(TickService::NetConnections))
        streams->serviceTick(world.player());
      return done();
    });
  }
  /// A NetConnection (AMF0) connecting to `url`, its statuses' lines into `heard`.
  ScriptValue connect(const std::string& url, std::vector<std::string>* heard) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    recordStatusLines(nc, heard);
    call(nc, "connect", {s(url.c_str())});
    return nc;
  }
  static ScriptNetConnectionCore* coreOf(ScriptValue nc) {
    return static_cast<NetConnectionObject*>(valueObject(nc))->connectionCore();
  }
};

}  // namespace qz::net::rtmfp::test
