// The open shared objects of a player and their writes when content goes.
#include "storage/sharedobject/SharedObjectRegistry.h"

#include <algorithm>

#include "memory/heap/PlayerGlobals.h"
#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/SharedObjectMessage.h"
#include "storage/sharedobject/SharedObjectNames.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "platform/security/Crypto.h"
#include "storage/filesystem/LinuxFileSystem.h"
#include "storage/filesystem/PlayerFileSystems.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/AppUrls.h"
#include "security/SandboxPolicy.h"
#include "security/SecurityContext.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

bool sameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

SharedObjectRegistry* SharedObjectRegistry::of(Player* player) {
  if (!player) return nullptr;
  if (auto* kept = static_cast<SharedObjectRegistry*>(player->sharedObjects())) return kept;
  return static_cast<SharedObjectRegistry*>(player->adoptSharedObjects(std::make_unique<SharedObjectRegistry>(player)));
}

SharedObjectRegistry::SharedObjectRegistry(Player* player)
    : CollectorRoot(player->collector(), Kind::Exact),
      player_(player) {}

storage::FileSystem& SharedObjectRegistry::fileSystemFor(bool applicationContent) {
  if (fileSystem_) return *fileSystem_;
  if (storage::PlayerFileSystems* files = storage::PlayerFileSystems::of(player_)) {
    return applicationContent ? *files->fileSystem() : *files->platformServices();
  }
  if (!ownFileSystem_) ownFileSystem_ = std::make_unique<storage::LinuxFileSystem>();
  return *ownFileSystem_;
}

void SharedObjectRegistry::setFileSystem(std::unique_ptr<storage::FileSystem> fileSystem) {
  if (fileSystem) fileSystem_ = std::move(fileSystem);
}

SharedObjectRegistry::~SharedObjectRegistry() {
  // Legacy cores go when nothing else holds them; they no longer write.
  std::vector<LegacyEntry> legacy = std::move(legacyEntries_);
  for (LegacyEntry& entry : legacy) {
    entry.object->detachFromRegistry();
    entry.object->detach();
  }
  legacy.clear();
  for (SharedObjectObject*& object : entries_) {
    object->detachFromRegistry();
    // No core tells a registry that went of its end: nothing may reach one any more.
    object->detach();
    releaseCountedRef(&object);
  }
  entries_.clear();
}

SharedObjectObject* SharedObjectRegistry::find(const std::string& key, bool secure) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!(*it)->isRemote() && (*it)->paths().secure == secure && sameKey((*it)->registryKey(), key)) return *it;
  }
  return nullptr;
}

SharedObjectObject* SharedObjectRegistry::findRemote(const std::string& key, const std::string& uri,
                                                     bool serverPersistence, bool secure) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    SharedObjectObject* so = *it;
    if (!so->isRemote() || so->paths().secure != secure) continue;
    if (((so->flags() & SharedObjectObject::kFlagServerPersistence) != 0) != serverPersistence) continue;
    if (sameKey(so->registryKey(), key) && sameKey(so->remoteUri(), uri)) return so;
  }
  return nullptr;
}

void SharedObjectRegistry::deliverMessage(uint8_t type, const uint8_t* bytes, size_t length, const void* connection) {
  // 1. The header, after the format byte of the AMF3 types.
  const bool amf3 = isAmf3SharedObjectMessage(type);
  if (!amf3 && type != kSharedObjectAmf0MessageType) return;
  SharedObjectMessageReader reader(bytes, length, amf3);
  SharedObjectMessageHeader header;
  if (!connection || !reader.readHeader(&header)) return;
  // 2. The shared object of that name on that connection, kept where the
  // header says and as secure as it says.
  const std::string name = normalizeSharedObjectName(header.name);
  const bool serverPersistence = (header.flags & kSharedObjectServerPersistenceFlag) != 0;
  const bool secure = (header.flags & kSharedObjectSecureFlag) != 0;
  SharedObjectObject* target = nullptr;
  for (auto it = entries_.rbegin(); it != entries_.rend() && !target; ++it) {
    SharedObjectObject* so = *it;
    RemoteSharedObjectConnection* bound = so->connection();
    if (!so->isRemote() || !bound || bound->identity() != connection || so->paths().secure != secure) continue;
    if (((so->flags() & SharedObjectObject::kFlagServerPersistence) != 0) != serverPersistence) continue;
    if (sameKey(normalizeSharedObjectName(so->name()), name)) target = so;
  }
  if (!target) {
    // A legacy one speaks AMF0 only.
    if (amf3) return;
    for (auto it = legacyEntries_.rbegin(); it != legacyEntries_.rend(); ++it) {
      LegacyLocalSharedObject* so = it->object;
      RemoteSharedObjectConnection* bound = so->connection();
      if (!so->isRemote() || !bound || bound->identity() != connection || so->paths().secure != secure) continue;
      if (((so->flags() & LegacyLocalSharedObject::kFlagServerPersistence) != 0) != serverPersistence) continue;
      if (!sameKey(normalizeSharedObjectName(so->name()), name)) continue;
      // Its core stays alive while script runs, whatever the script drops.
      legacy::LegacyObjectRef held(so->core());
      so->handleSyncMessage(header.version, header.reserved, bytes + reader.position(), length - reader.position());
      return;
    }
    return;
  }
  // AMF3 values only for an ActionScript 3 connection of that encoding.
  if (amf3 && (!target->connection()->scriptObject() || target->connection()->objectEncoding() != 3)) return;
  // 3. The events after the header; the entry stays alive while script runs.
  const size_t start = size_t(reader.position());
  ScriptObject* held = target;
  retainCountedRef(&held);
  target->handleSyncMessage(header.version, header.reserved, bytes + start, length - start);
  releaseCountedRef(&held);
}

void SharedObjectRegistry::detachConnection(const void* connection) {
  for (SharedObjectObject* so : entries_) {
    if (so->connection() && so->connection()->identity() == connection) so->detach();
  }
  for (const LegacyEntry& entry : legacyEntries_) {
    if (entry.object->connection() && entry.object->connection()->identity() == connection) entry.object->detach();
  }
}

void SharedObjectRegistry::add(SharedObjectObject* object) {
  // Counted, so that the reap of zero-count objects leaves it; shaded, in
  // case a mark is under way and has traced this root already.
  entries_.push_back(object);
  retainCountedRef(&entries_.back());
  if (GC* gc = CollectorRoot::gc()) gc->shadeObject(object);
}

void SharedObjectRegistry::remove(SharedObjectObject* object) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (*it != object) continue;
    releaseCountedRef(&*it);
    entries_.erase(it);
    return;
  }
}

bool SharedObjectRegistry::hasLegacyEntry(const LegacyLocalSharedObject* object) const {
  for (const LegacyEntry& entry : legacyEntries_)
    if (entry.object == object) return true;
  return false;
}

void SharedObjectRegistry::addLegacy(LegacyLocalSharedObject* object) {
  legacyEntries_.push_back(LegacyEntry{object, legacy::LegacyObjectRef(object->core())});
}

void SharedObjectRegistry::removeLegacy(LegacyLocalSharedObject* object) {
  for (auto it = legacyEntries_.begin(); it != legacyEntries_.end(); ++it) {
    if (it->object == object) {
      legacyEntries_.erase(it);
      return;
    }
  }
}

LegacyLocalSharedObject* SharedObjectRegistry::findLegacy(const std::string& key, bool secure) const {
  for (auto it = legacyEntries_.rbegin(); it != legacyEntries_.rend(); ++it) {
    if (it->object->isRemote()) continue;
    if (it->object->paths().secure == secure && sameKey(it->object->paths().registryKey, key)) return it->object;
  }
  return nullptr;
}

LegacyLocalSharedObject* SharedObjectRegistry::findRemoteLegacy(const std::string& key, const std::string& uri,
                                                                bool serverPersistence, bool secure) const {
  for (auto it = legacyEntries_.rbegin(); it != legacyEntries_.rend(); ++it) {
    LegacyLocalSharedObject* so = it->object;
    if (!so->isRemote() || so->paths().secure != secure) continue;
    if (((so->flags() & LegacyLocalSharedObject::kFlagServerPersistence) != 0) != serverPersistence) continue;
    if (sameKey(so->paths().registryKey, key) && sameKey(so->remoteUri(), uri)) return so;
  }
  return nullptr;
}

// What the paths need of the content asking. Where its files go beyond the
// URL's rules is its sandbox policy's answer, so that no caller here
// switches over sandbox kinds.
SharedObjectOrigin sharedObjectOriginOf(SecurityContext* context, const std::string& name) {
  SharedObjectOrigin origin;
  if (!context) return origin;
  origin.contentUrl = context->url();
  origin.applicationContent = context->isApplicationContent();
  origin.exactDomain = context->usesExactDomain();
  const int32_t kind = context->sandboxType();
  origin.localKind = kind == int32_t(SandboxKind::LocalWithFile)      ? 1
                     : kind == int32_t(SandboxKind::LocalWithNetwork) ? 2
                                                                      : 0;
  if (SandboxPolicy* policy = context->sandboxPolicy()) {
    origin.storageRoot = policy->storageRoot(context, name).value_or(std::string());
    origin.storageFolderName = policy->storageFolderName(context, name).value_or(std::string());
    origin.storageNamePrefix = policy->storageNamePrefix(context, name).value_or(std::string());
    origin.storageDomainName = policy->storageDomainName(context).value_or(std::string());
  }
  return origin;
}

const SharedObjectRoots* SharedObjectRegistry::rootsFor(const SharedObjectOrigin& origin, SharedObjectRoots* appRoots) {
  // Application content keeps its files under the root its policy names, or nowhere.
  if (origin.storageRoot.empty()) return origin.applicationContent ? nullptr : nonApplicationRoots();
  *appRoots = {origin.storageRoot, origin.storageRoot};
  return appRoots;
}

const SharedObjectRoots* SharedObjectRegistry::nonApplicationRoots() {
  if (!rootsMade_ && !rootsFailed_) {
    const PlayerGlobals* globals = player_->globals();
    const std::string base = globals ? globals->storageBase : std::string();
    auto random = [](uint8_t* out, size_t n) { (void)platform::secureRandomBytes(out, n); };
    rootsMade_ = makeSharedObjectRoots(base, random, &roots_);
    rootsFailed_ = !rootsMade_;
  }
  return rootsMade_ ? &roots_ : nullptr;
}

void SharedObjectRegistry::service(Player&, bool flush) {
  // Local shared objects have nothing to do each frame: they are written by
  // flush and when the content goes. Remote ones send their changes, and
  // close when a server's handler asked them to.
  if (!flush) {
    const std::vector<SharedObjectObject*> open = entries_;
    for (SharedObjectObject* object : open) {
      if (!object->isRemote() || std::find(entries_.begin(), entries_.end(), object) == entries_.end()) continue;
      guardScript(
          object->core(), kTryFrameNative,
          [&] {
            object->sendChanges(false);
            if (object->closeRequested()) object->close();
          },
          [](ThrownValue*) {});
    }
    // The legacy layer's remote ones, on a copy: a close may drop an entry.
    std::vector<LegacyEntry> legacy = legacyEntries_;
    for (const LegacyEntry& entry : legacy) {
      LegacyLocalSharedObject* object = entry.object;
      if (!object->isRemote() || !hasLegacyEntry(object)) continue;
      object->sendChanges(false);
      if (object->closeRequested()) object->close();
    }
    return;
  }
  // A write may run script that opens or drops shared objects: walk a copy.
  const std::vector<SharedObjectObject*> open = entries_;
  for (SharedObjectObject* object : open) {
    if (std::find(entries_.begin(), entries_.end(), object) == entries_.end()) continue;
    // A script error while serialising ends this object's write only.
    guardScript(
        object->core(), kTryFrameNative, [&] { (void)object->flush(); }, [](ThrownValue*) {});
  }
  std::vector<LegacyLocalSharedObject*> legacy;
  for (const LegacyEntry& entry : legacyEntries_) legacy.push_back(entry.object);
  for (LegacyLocalSharedObject* object : legacy) {
    if (hasLegacyEntry(object) && object->isPersistent()) (void)object->flush();
  }
}

bool SharedObjectRegistry::trace(GC* gc, size_t) {
  for (SharedObjectObject* object : entries_) gc->shadeObject(object);
  return false;
}

}  // namespace qz
