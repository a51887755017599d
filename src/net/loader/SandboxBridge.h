#pragma once
// Sandbox bridges: how a loaded movie and its loader, each in its own
// security domain, talk through an object one side publishes on the
// LoaderInfo (parentSandboxBridge, childSandboxBridge). The other side
// reads a proxy: property reads and method calls go through to the real
// object in its own domain, and every value that crosses is copied into
// the receiving domain by writing it with AMF3 and reading it back.
// Functions cross as callable wrappers that cross again when called;
// errors thrown on the far side are copied and thrown on the near side.
// Writes and deletes through a proxy do nothing. Player's thread only;
// every operation may run script.

#include <cstdint>

#include "vm/core/ScriptValue.h"

namespace qz {
class ScriptObject;
class Toplevel;
}  // namespace qz

namespace qz::loader {

/// Copies `count` values of `from`'s domain into `to`'s, one AMF3 pipe for
/// all of them (so shared objects stay shared): functions become wrappers,
/// an Error or RegExp becomes a new one of `to` carrying the enumerable
/// properties of its copy, anything else is what AMF3 reads back.
void copyValuesThroughAmf(uint32_t count, const ScriptValue* in, Toplevel* from, Toplevel* to, ScriptValue* out);

/// A new proxy in `reader`'s domain of `bridge` (an object of its own domain).
ScriptObject* makeSandboxBridgeProxy(Toplevel* reader, ScriptObject* bridge);

}  // namespace qz::loader
