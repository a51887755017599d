#pragma once
// The native side of the legacy layer's FileReference (class 2204) and
// FileReferenceList (class 2205): the same records and browse requests as
// the script classes, with results broadcast to the object's listeners.
// Every refusal answers false; nothing raises. Player's thread only.

#include <cstdint>

namespace qz::legacy {
class LegacyObject;
struct LegacyNativeCall;
}  // namespace qz::legacy

namespace qz::storage {

class PlayerFileReference;

/// The kind of a legacy object that is a file reference.
constexpr uint8_t kLegacyFileReferenceKind = 45;

/// Registers the dispatchers of the two classes (once per process).
void ensureLegacyFileReferenceNatives();
void legacyFileReferenceNatives(legacy::LegacyNativeCall* call);
void legacyFileReferenceListNatives(legacy::LegacyNativeCall* call);
/// The record of a legacy file reference (kind 45 with its record), else null.
PlayerFileReference* legacyFileRecord(legacy::LegacyObject* object);

}  // namespace qz::storage
