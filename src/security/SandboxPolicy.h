#pragma once
// Sandbox policies: small collected objects held by security domain records
// of local, runtime and application content. Each permission question the
// network layer, loaders, navigation check, settings store, shared-object
// store, renderer and legacy script layer ask about content of a kind goes
// to the policy first, so no caller switches over sandbox kinds; 0 (or
// null) is "no opinion" and the caller's general rule decides.

#include <cstdint>
#include <optional>
#include <string>

#include "memory/gc/GC.h"

namespace qz::legacy {
class LegacyObject;
}  // namespace qz::legacy

namespace qz {

// Types of the upper subsystems, only passed through here.
class DisplayObject;
class NetworkRequest;
class Player;
class PlayerVmCore;
class SecurityContext;
class String;
class UrlRecord;
struct SettingValue;
class SecurityDomainRecord;

/// Sandbox kind of a security domain.
enum class SandboxKind : int32_t {
  Remote = 0,
  LocalWithFile = 1,
  LocalWithNetwork = 2,
  LocalTrusted = 3,
  Runtime = 4,
  Application = 5,
};

/// Base of the policy classes. The base answers every question with "no
/// opinion": the general rules decide. Allocated in the owning player's
/// collector with ZeroFill | HoldsPointers and referenced from its domain
/// record only; destroyed by the collector or through `delete`, which
/// returns the memory to the allocator that made it.
class SandboxPolicy : public CollectedObject {
 public:
  /// The policy class for a kind, allocated in `gc` (null for remote
  /// content, or when the allocation fails). `core` is held by the runtime
  /// and application policies.
  [[nodiscard]] static SandboxPolicy* create(GC* gc, SandboxKind kind, PlayerVmCore* core);

  /// Does nothing of its own.
  virtual ~SandboxPolicy();

  /// The navigation check's question for a page load, a send or a data
  /// request (`kind`) of `requester` to `url`: 1 allows.
  virtual int32_t checkNavigation(const UrlRecord& url, SecurityContext* requester, Player* player,
                                  int32_t kind);
  /// 0 leaves the load of `request` to the general rules, 1 allows it,
  /// other values refuse it.
  virtual int32_t checkRequest(NetworkRequest* request);
  /// The movie loader asks the loaded content's policy first
  /// (`loadedContentCheck`), then, when it had no objection, the loading
  /// content's (`loaderLoadCheck`): an error number refuses the load.
  virtual int32_t loaderLoadCheck(SecurityContext* loader, SecurityContext* loaded);
  virtual int32_t loadedContentCheck(SecurityContext* loader, SecurityContext* loaded);
  /// 1 lets a request send a "Referer" header line the content supplied;
  /// anything else applies the player's own Referer rule.
  virtual int32_t sendsReferrer() = 0;
  /// Whether `requester`'s code may script `target`'s: asked of the
  /// requester's policy (1 allows) and of the target's (1 allows, 2 or
  /// more refuses).
  virtual int32_t requesterAccess(SecurityDomainRecord* requester, SecurityDomainRecord* target);
  virtual int32_t targetAccess(SecurityDomainRecord* requester, SecurityDomainRecord* target);
  /// A question nobody asks yet, kept in its place among the others with
  /// its fixed answers: 5 for local content, 1 for runtime and application
  /// content (0 here).
  virtual int32_t reservedQuery();
  /// 1 allows script access to another content's display object, 0 leaves
  /// it to the cross-domain check, other values refuse with that code.
  virtual int32_t displayContentAccess(SecurityContext* context, DisplayObject* object);
  /// 0 no match, 1 match, other values leave it to the URL comparison.
  virtual int32_t urlMatch(SecurityDomainRecord* record, const char* url, int32_t exact);
  /// The storage-domain name of `context`'s local data (local-connection
  /// names), replacing the one derived from its URL; none for the rule.
  virtual std::optional<std::string> storageDomainName(SecurityContext* context);
  /// What the shared objects of `context` are filed under (`name` is the
  /// shared object's): the storage root in place of the storage base, the
  /// folder below it in place of the content's domain, and the text their
  /// identities begin with; none for the general storage rules.
  virtual std::optional<std::string> storageRoot(SecurityContext* context, const std::string& name);
  virtual std::optional<std::string> storageFolderName(SecurityContext* context, const std::string& name);
  virtual std::optional<std::string> storageNamePrefix(SecurityContext* context, const std::string& name);
  /// The settings store's read of `name` for `context`: 1 when the policy
  /// answered it (in `out`), 0 when the store decides.
  virtual int32_t settingQuery(SecurityContext* context, const std::string& name, SettingValue* out);
  /// The store's write: 1 when the policy took it (nothing is stored).
  virtual int32_t settingWriteHandled(SecurityContext* context, const std::string& name, const SettingValue& value,
                                      int32_t flag);
  /// Legacy-script property access the policy answers itself; false when
  /// it does not (values are the layer's value words).
  virtual bool legacyGetProperty(legacy::LegacyObject* object, const char* name, uint64_t* value);
  virtual bool legacySetProperty(legacy::LegacyObject* object, const char* name, const uint64_t* value,
                                 int32_t flag);

 protected:
  SandboxPolicy() = default;
};

/// Policy of local content (localWithFile, localWithNetwork, localTrusted).
class LocalSandboxPolicy : public SandboxPolicy {
 public:
  LocalSandboxPolicy() = default;
  /// 0: local content's own "Referer" lines are not sent.
  int32_t sendsReferrer() override;
  /// 5.
  int32_t reservedQuery() override;
  /// 2140 when the two contexts are of the two local sandboxes that never
  /// load each other (localWithFile and localWithNetwork).
  int32_t loadedContentCheck(SecurityContext* loader, SecurityContext* loaded) override;
};

/// Policy of the runtime's own code.
class RuntimeSandboxPolicy : public SandboxPolicy {
 public:
  explicit RuntimeSandboxPolicy(PlayerVmCore* core) : core_(core) {}
  /// 1: every navigation and every request of runtime content is allowed.
  int32_t checkNavigation(const UrlRecord& url, SecurityContext* requester, Player* player, int32_t kind) override;
  int32_t checkRequest(NetworkRequest* request) override;
  /// 1: runtime content draws and reads every content's display objects.
  int32_t displayContentAccess(SecurityContext* context, DisplayObject* object) override;
  /// 1.
  int32_t sendsReferrer() override;
  /// 1: runtime content scripts every other content's; 5: no other
  /// content scripts it.
  int32_t requesterAccess(SecurityDomainRecord* requester, SecurityDomainRecord* target) override;
  int32_t targetAccess(SecurityDomainRecord* requester, SecurityDomainRecord* target) override;
  /// 1.
  int32_t reservedQuery() override;
  /// "runtime#" and the core's application id, a point and its publisher
  /// id when there is one; "runtime##runtime" when it has neither.
  std::optional<std::string> storageDomainName(SecurityContext* context) override;
  PlayerVmCore* core() const noexcept { return core_; }

 private:
  PlayerVmCore* core_;  ///< The owning player's core; not owned.
};

/// Policy of application content.
class ApplicationSandboxPolicy : public SandboxPolicy {
 public:
  explicit ApplicationSandboxPolicy(PlayerVmCore* core) : core_(core) {}
  /// 1: application content navigates anywhere and reads any URL it may
  /// reach, without policy files.
  int32_t checkNavigation(const UrlRecord& url, SecurityContext* requester, Player* player, int32_t kind) override;
  int32_t checkRequest(NetworkRequest* request) override;
  /// 1: application content draws and reads every content's display objects.
  int32_t displayContentAccess(SecurityContext* context, DisplayObject* object) override;
  /// The application's record holds exactly the "app:" URLs (any letter
  /// case): 1 for those, 0 for the rest; 2 for any other record.
  int32_t urlMatch(SecurityDomainRecord* record, const char* url, int32_t exact) override;
  /// 1.
  int32_t sendsReferrer() override;
  /// 1: application content scripts other content; only runtime and
  /// application content script it (5 refuses the rest).
  int32_t requesterAccess(SecurityDomainRecord* requester, SecurityDomainRecord* target) override;
  int32_t targetAccess(SecurityDomainRecord* requester, SecurityDomainRecord* target) override;
  /// 1.
  int32_t reservedQuery() override;
  /// Application content's local data goes by the storage name its native
  /// application object holds (the application identifier); none for other
  /// content, or before the host published the identity.
  std::optional<std::string> storageDomainName(SecurityContext* context) override;
  /// Application content's shared objects: the application storage
  /// folder, "#SharedObjects" below it, and "#appid/" with the
  /// application id (the player's until the host published it to the
  /// core); none for other content (or without a storage folder).
  std::optional<std::string> storageRoot(SecurityContext* context, const std::string& name) override;
  std::optional<std::string> storageFolderName(SecurityContext* context, const std::string& name) override;
  std::optional<std::string> storageNamePrefix(SecurityContext* context, const std::string& name) override;
  /// Only the runtime's code and other application content load
  /// application content: 2140 for any other loader.
  int32_t loadedContentCheck(SecurityContext* loader, SecurityContext* loaded) override;
  /// Application content's settings, while its player runs: true for the
  /// permission names, -2 (no limit) for the storage limits, false for
  /// "windowlessDisable", null for any other name. Its writes are taken
  /// and dropped.
  int32_t settingQuery(SecurityContext* context, const std::string& name, SettingValue* out) override;
  int32_t settingWriteHandled(SecurityContext* context, const std::string& name, const SettingValue& value,
                              int32_t flag) override;
  PlayerVmCore* core() const noexcept { return core_; }

 private:
  PlayerVmCore* core_;  ///< The owning player's core; not owned.
};

/// What a domain record reaches through its security-context registry: the
/// owning player's collector and VM core. The security layer implements it.
class SecurityRegistryServices {
 public:
  virtual GC* collector() const = 0;
  virtual PlayerVmCore* vmCore() const = 0;

 protected:
  ~SecurityRegistryServices() = default;
};

/// A security domain of the player, as far as its sandbox policy goes; the
/// player's domain record (security/SecurityContext.h) holds one. Invariant: kinds 1 to 5
/// hold a policy of their class (unless its allocation failed), remote
/// records hold none. A collected object: allocate it with HoldsPointers so
/// the policy it references stays alive.
class SecurityDomainRecord : public FinalizableObject {
 public:
  SecurityDomainRecord(SecurityRegistryServices* registry, SandboxKind kind);

  /// Turns the record into the runtime's own domain: kind runtime,
  /// application content, and a new runtime policy holding the player's
  /// core. Applied once, when the root content starts.
  void makeRuntimeDomain();

  bool isApplicationContent() const noexcept { return applicationContent_ != 0; }
  SandboxKind sandboxKind() const noexcept { return sandboxKind_; }
  SandboxPolicy* policy() const noexcept { return policy_.get(); }
  SecurityRegistryServices* registry() const noexcept { return registry_; }

 protected:
  /// Stores `policy` through the write barrier.
  void setPolicy(SandboxPolicy* policy);

 private:
  SandboxKind sandboxKind_;
  uint8_t applicationContent_ = 0;
  BarrierPointer<SandboxPolicy> policy_;        ///< Written only through the barrier.
  SecurityRegistryServices* const registry_;    ///< Not owned; outlives the record.
};

}  // namespace qz
