#pragma once
// The questions only an installed application has, answered for the player's
// VM core (which holds one object and forwards to it): whether a security
// domain may use a privileged feature (files, unrestricted HTTP, HTML,
// windows, screens), how "app:" and "app-storage:" URLs are made canonical
// and resolved, and the application's identity and storage folders.
//
// Nothing here lets a script error escape: a privilege check answers with the
// error object it made, the URL operations with nothing, the identity
// queries with their neutral answers. Player thread only.

#include <cstdint>
#include <string>

#include "vm/core/ScriptValue.h"

namespace qz {

class PlayerDomainRecord;
class PlayerVmCore;
class ScriptObject;
class SecurityContext;
class Toplevel;

/// The URLs the app URL operations take: "^(app|app-storage):/" with the
/// "i" flag. Matched in C++ (matchesAppUrlPattern) rather than by a RegExp
/// object: the answers are the same and no script object is needed.
inline constexpr const char appUrlPattern[] = "^(app|app-storage):/";
/// Whether `url` starts with "app:/" or "app-storage:/" in any letter case.
bool matchesAppUrlPattern(const char* url);

class ApplicationSecurity {
 public:
  /// The privileges application-sandbox content holds without further
  /// trust, in the order the privilege names list them.
  static constexpr const char* kApplicationPrivileges[] = {"file",    "fileRead",       "fileWrite",
                                                           "fileAppstore", "filePathAccess", "fileTemp",
                                                           "httpAll", "html",           "window",
                                                           "screen"};

  explicit ApplicationSecurity(PlayerVmCore* vmCore) : vmCore_(vmCore) {}
  virtual ~ApplicationSecurity() = default;
  ApplicationSecurity(const ApplicationSecurity&) = delete;
  ApplicationSecurity& operator=(const ApplicationSecurity&) = delete;

  /// Null when content of `record` may use `privilege`; otherwise a
  /// SecurityError whose message is the privilege's bare name, made in
  /// `toplevel`. May run script code (the error's construction).
  virtual ScriptObject* checkPrivilege(const std::string& privilege, const PlayerDomainRecord* record,
                                       Toplevel* toplevel);
  /// The identity the host published (NativeApplication's).
  virtual std::string applicationId();
  virtual std::string applicationVersion();
  /// The bundle folder's native path; false when the application has none
  /// (the caller raises TypeError 2007 naming "fileReference").
  virtual bool applicationDirectoryPath(std::string* path);
  /// No storage identifier can be composed on this platform: always false.
  /// The identifiers are checked first (application: 1 to 212 of ASCII
  /// letters, digits, '.' and '-'; publisher: empty or 40 hex digits and
  /// ".1"), as the platform routine does before it reports that.
  virtual bool storageIdentifier(std::string* out);
  /// "<data root>/Tavox/ZUL" with its links resolved (at most 30 steps);
  /// empty without a data root.
  virtual std::string legacyStorageRoot();
  /// The canonical text of an app or app-storage URL; false for any other.
  virtual bool canonicalAppUrl(const std::string& url, std::string* out);
  /// `rel` against an app or app-storage `base`; false when `rel` holds a
  /// ':' or `base` is no such URL.
  virtual bool resolveAppUrl(const std::string& rel, const std::string& base, std::string* out);
  /// The identity queries the host's identity object answers (by public
  /// method name); none installed, a missing method or an error: false or
  /// empty. May run script code.
  virtual bool isPublisherIDDeprecated();
  virtual std::string launchPublisherId();
  virtual std::string getVerifiedPublisherIdentifier(int32_t which);
  virtual std::string getVerifiedAndDeprecatedPublisherIdentifier(int32_t which);
  virtual std::string getApplicationHash();
  void setTrustCreatorDomain(bool trust) { trustCreatorDomain_ = trust; }
  bool trustsCreatorDomain() const { return trustCreatorDomain_; }

  /// The context that made the native application object (the host tells
  /// it when the object is made).
  void setApplicationCreator(SecurityContext* context) { applicationCreator_ = context; }
  SecurityContext* applicationCreator() const { return applicationCreator_; }
  /// The version text the descriptor gave the application.
  void setApplicationVersion(std::string version) { version_ = std::move(version); }
  /// The packaged descriptor's text (empty: none), which the encrypted
  /// local store reads its settings from.
  const std::string& descriptorXml() const { return descriptorXml_; }
  void setDescriptorXml(std::string xml) { descriptorXml_ = std::move(xml); }
  /// Whether the application was launched in the way that carries a
  /// publisher identifier (never on this platform unless the host says so).
  bool launched() const { return launched_; }
  void setLaunched(bool launched) { launched_ = launched; }

 private:
  /// The identity object's public method `name` called with `argc` values;
  /// undefined when there is none or it raises.
  ScriptValue callIdentityMethod(const char* name, int32_t argc, ScriptValue* args);
  std::string identityString(const char* name, int32_t argc, ScriptValue* args);

  bool trustCreatorDomain_ = false;
  PlayerVmCore* vmCore_;                         ///< Owns this object.
  SecurityContext* applicationCreator_ = nullptr;  ///< The registry's; kept while it lives.
  std::string version_;
  std::string descriptorXml_;
  bool launched_ = false;
};

}  // namespace qz
