#include "storage/filesystem/ApplicationIdentity.h"

#include <cstring>
#include <vector>

#include "player/PlayerVmCore.h"
#include "storage/filesystem/PlayerFileSystems.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::storage {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The derivation itself: absent from this system.
int32_t derive(const char*, const char*, char*, size_t) { return kDerivedUnavailable; }

}  // namespace

bool isValidApplicationId(const char* text) {
  if (!text) return false;
  const size_t n = std::strlen(text);
  if (n == 0 || n > 212) return false;
  for (size_t i = 0; i < n; ++i)
    if (!isIdCharacter(text[i])) return false;
  return true;
}

bool isValidPublisherId(const char* text) {
  if (!text || !*text) return true;
  if (std::strlen(text) != 42) return false;
  for (size_t i = 0; i < 40; ++i)
    if (!isHexDigit(text[i])) return false;
  return text[40] == '.' && text[41] == '1';
}

int32_t measureDerivedIdentifier(const char* applicationId, const char* publisherId) {
  if (!isValidApplicationId(applicationId)) return kDerivedBadApplicationId;
  if (!isValidPublisherId(publisherId)) return kDerivedBadPublisherId;
  return derive(applicationId, publisherId, nullptr, 0);
}

int32_t writeDerivedIdentifier(const char* applicationId, const char* publisherId, char* buffer, size_t length) {
  if (!isValidApplicationId(applicationId)) return kDerivedBadApplicationId;
  if (!isValidPublisherId(publisherId)) return kDerivedBadPublisherId;
  if (length == 0) return kDerivedNoRoom;
  return derive(applicationId, publisherId, buffer, length);
}

String* deriveIdentifierString(VmCore* core, String* applicationId, String* publisherId) {
  if (!applicationId || !publisherId) return nullptr;
  Utf8StringCopy app(applicationId), publisher(publisherId);
  const int32_t size = measureDerivedIdentifier(app.c_str(), publisher.c_str());
  if (size <= 0) return nullptr;
  std::vector<char> buffer(size_t(size) + 1, '\0');
  if (writeDerivedIdentifier(app.c_str(), publisher.c_str(), buffer.data(), buffer.size()) != 0) return nullptr;
  return core->newStringFromCString(buffer.data());
}

namespace {

String* platformFolder(VmCore* core, bool (FileSystem::*locate)(std::string*)) {
  PlayerVmCore* player = core ? PlayerVmCore::of(core) : nullptr;
  PlayerFileSystems* files = player ? PlayerFileSystems::of(player->player()) : nullptr;
  std::string path;
  if (!files || !(files->platformServices()->*locate)(&path) || path.empty()) return nullptr;
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(path.data()), int32_t(path.size()));
}

}  // namespace

String* applicationSupportDirectoryString(VmCore* core) {
  return platformFolder(core, &FileSystem::getApplicationSupportDirectory);
}

String* currentDirectoryString(VmCore* core) { return platformFolder(core, &FileSystem::getCurrentDirectory); }

}  // namespace qz::storage
