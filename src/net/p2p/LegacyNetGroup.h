#pragma once
// The AS1/AS2 NetGroup: native class 2108, whose core object (kind
// "NetGroup") carries the same NetGroupCore the ActionScript 3 NetGroup
// uses as its native data. The dispatcher makes the core (index 203: the
// fresh object, an AS1/AS2 NetConnection, the group specifier) and runs
// every operation by its index with AS1/AS2 values; the group's events
// reach the core object's "onStatus", its connection-level statuses the
// connection's, naming the group in "group".
//
// Player's thread.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz::net {

class NetConnectionCore;
class NetGroupCore;
struct QueuedNetEvent;

/// The ASnative class id of NetGroup and the kind of its core objects.
inline constexpr int32_t kLegacyNetGroupClassId = 2108;
inline constexpr uint8_t kLegacyNetGroupKind = 41;

/// The dispatcher of class 2108. Runs script (status handlers).
void legacyNetGroupNatives(legacy::LegacyNativeCall* call);
/// Registers it under class id 2108 (once per process).
void ensureLegacyNetGroupNatives();
/// The core of an AS1/AS2 NetGroup object, or null.
NetGroupCore* legacyNetGroupCoreOf(legacy::LegacyObject* object);
/// The core object's finaliser: the core leaves its connection and goes,
/// the object keeps no kind and no native data.
void finalizeLegacyNetGroup(legacy::LegacyObject* object);

/// A group event (kinds 0, 1, 2, 4, 5, 7, 8, 9) for an AS1/AS2 group: its
/// values made and decoded as AS1/AS2 values, to the core object's "onStatus".
void deliverLegacyGroupEvent(NetConnectionCore& connection, NetGroupCore& group, const QueuedNetEvent& event);
/// {code, level, group} to the connection's status handler. Runs script.
void sendLegacyGroupConnectionStatus(NetConnectionCore& connection, legacy::LegacyObject* group, const char* code,
                                     const char* level);
/// The same for an AS1/AS2 stream, named by its object as "stream".
void sendLegacyStreamConnectionStatus(NetConnectionCore& connection, legacy::LegacyObject* stream, const char* code,
                                      const char* level);

}  // namespace qz::net
