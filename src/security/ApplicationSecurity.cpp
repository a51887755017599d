/*
 * Answers the VM core's questions about an installed application from three sources: settings the
 * host stored here, the player's folders and registry, and script methods of the identity object.
 * The URL methods first apply matchesAppUrlPattern, then hand over to the free functions of the
 * same name. checkPrivilege and callIdentityMethod run script inside guardScript, whose second
 * function turns a thrown value into an ordinary result. Queries put to the identity object go
 * through callIdentityMethod; those that give text also pass identityString, which replaces an
 * answer that is no string by an empty one.
 */
#include "security/ApplicationSecurity.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/AppUrls.h"
#include "security/SecurityContext.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

// Lowers ASCII letters of `text` alone, independent of the locale, so `prefix` must be given in
// lower case.
bool appStartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    const char c = (*text >= 'A' && *text <= 'Z') ? char(*text - 'A' + 'a') : *text;
    if (c != *prefix) return false;
  }
  return true;
}

// `path` with its symbolic links replaced by their targets, one component at
// a time; after `maxSteps` links the path is given back as it was.
std::string resolveStorageLinks(const std::string& path, int maxSteps) {
  std::string done;
  std::string rest = path;
  int steps = 0;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) break;
    const size_t end = rest.find('/', start);
    const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // `rest` keeps its leading '/', which the join with a link target relies on: target "x" and
    // rest "/b" give "x/b".
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    const std::string next = done + "/" + part;
    struct stat st;
    // A component that does not exist fails lstat and is taken as it stands, so the path need not
    // exist yet.
    if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    // The count bounds circular links; a link that points to itself would otherwise keep the loop
    // running for good.
    if (++steps > maxSteps) return path;
    char target[PATH_MAX];
    const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
    // readlink adds no terminating NUL, so the text is built from the count it returns. Ruling out
    // 0 here also gives link[0] below a real character.
    if (n <= 0) return path;
    const std::string link(target, size_t(n));
    // An absolute target starts again from the root; a relative one beside the link.
    rest = link + rest;
    if (link[0] == '/') done.clear();
  }
  return done.empty() ? std::string("/") : done;
}

bool isStorageAppIdentifier(const std::string& id) {
  if (id.empty() || id.size() > 212) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool isStoragePublisherIdentifier(const std::string& id) {
  if (id.empty()) return true;
  // 40 digits and ".1" make 42. The size is tested first because compare throws when the text is
  // shorter than its start position, and the loop reads 40 characters.
  if (id.size() != 42 || id.compare(40, 2, ".1") != 0) return false;
  for (size_t i = 0; i < 40; ++i) {
    const char c = id[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

// Stricter than appSchemeOf, which skips leading white space and needs no '/': "app:a" and "
// app:/a" both fail here.
bool matchesAppUrlPattern(const char* url) {
  return url && (appStartsWithNoCase(url, "app:/") || appStartsWithNoCase(url, "app-storage:/"));
}

ScriptObject* ApplicationSecurity::checkPrivilege(const std::string& privilege, const PlayerDomainRecord* record,
                                                  Toplevel* toplevel) {
  // 1.-3. The runtime's own code holds every privilege, application code the listed ones.
  const char* kind = record ? record->sandboxTypeName() : nullptr;
  // kind is null without a record, and both name tests are then skipped.
  if (kind && std::strcmp(kind, "runtime") == 0) return nullptr;
  if (kind && std::strcmp(kind, "application") == 0) {
    // The comparison is exact, letter case included: "fileRead" is found, "fileread" is not.
    for (const char* name : kApplicationPrivileges)
      if (privilege == name) return nullptr;
  }
  // 4. Content of the domain that made the application object, when it is trusted.
  if (trustCreatorDomain_ && applicationCreator_ && record && applicationCreator_->effectiveRecord() == record)
    return nullptr;
  // 5. The refusal, named by the privilege alone; an error while it is made is the answer instead.
  if (!toplevel) return nullptr;
  ScriptObject* error = nullptr;
  VmCore* core = toplevel->core();
  // Both functions write `error` by reference; a throw inside the first hands control to the
  // second, which keeps the thrown value if it is an object.
  guardScript(
      core, kTryFrameNative,
      [&] {
        ClassClosure* cls = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::SecurityError));
        error = valueObject(ClassClosure::makeErrorValue(core, cls, -1, privilege.c_str(), 0));
      },
      [&](ThrownValue* thrown) {
        ScriptValue v = thrown->value();
        error = isObjectValue(v) ? valueObject(v) : nullptr;
      });
  return error;
}

std::string ApplicationSecurity::applicationId() { return vmCore_->applicationId(); }

std::string ApplicationSecurity::applicationVersion() { return version_; }

bool ApplicationSecurity::applicationDirectoryPath(std::string* path) {
  Player* player = vmCore_->player();
  if (!player || player->applicationFolders().bundle.empty()) return false;
  *path = player->applicationFolders().bundle;
  return true;
}

bool ApplicationSecurity::storageIdentifier(std::string* out) {
  // Cleared first, so that no earlier text is left beside the false answer.
  out->clear();
  // The identifiers are checked as the platform routine checks them, and
  // then, valid or not, no identifier can be composed here.
  (void)(isStorageAppIdentifier(applicationId()) && isStoragePublisherIdentifier(vmCore_->publisherId()));
  return false;
}

std::string ApplicationSecurity::legacyStorageRoot() {
  Player* player = vmCore_->player();
  PlayerGlobals* globals = player ? player->globals() : nullptr;
  // The player, its globals and the data root can each be missing; the answer is then the same
  // empty text.
  if (!globals || globals->dataRoot.empty()) return std::string();
  return resolveStorageLinks(globals->dataRoot + "/Tavox/ZUL", 30);
}

bool ApplicationSecurity::canonicalAppUrl(const std::string& url, std::string* out) {
  if (!matchesAppUrlPattern(url.c_str())) return false;
  // The qz:: is needed: inside the class the bare name finds this member, not the free function.
  return qz::canonicalAppUrl(url.c_str(), out);
}

bool ApplicationSecurity::resolveAppUrl(const std::string& rel, const std::string& base, std::string* out) {
  if (!matchesAppUrlPattern(base.c_str()) || rel.find(':') != std::string::npos) return false;
  Player* player = vmCore_->player();
  // Without a player there is no registry to ask, and a relative text is then resolved as if no
  // application root were set.
  const bool hasRoot = player && !player->securityRegistry().applicationRootUrl().empty();
  return qz::resolveAppUrl(rel.c_str(), base.c_str(), hasRoot, out);
}

// argc leaves out the receiver. argv has room for the receiver and one argument, so argc must be 0
// or 1; with 0, args is not read and may be null.
ScriptValue ApplicationSecurity::callIdentityMethod(const char* name, int32_t argc, ScriptValue* args) {
  ScriptObject* identity = vmCore_->identityObject();
  if (!identity) return kUndefinedValue;
  ScriptValue result = kUndefinedValue;
  Toplevel* toplevel = identity->toplevel();
  guardScript(
      vmCore_, kTryFrameNative,
      [&] {
        ScriptValue method = toplevel->getPublicProperty(objectToValue(identity), vmCore_->newStringFromCString(name));
        FunctionObject* fn = isObjectValue(method) ? valueObject(method)->asFunctionObject() : nullptr;
        // Leaves result at the undefined value it began with when the property is missing or no
        // function.
        if (!fn) return;
        ScriptValue argv[2] = {objectToValue(identity), argc > 0 ? args[0] : kUndefinedValue};
        result = fn->call(argc, argv);
      },
      [&](ThrownValue*) { result = kUndefinedValue; });
  return result;
}

std::string ApplicationSecurity::identityString(const char* name, int32_t argc, ScriptValue* args) {
  const ScriptValue v = callIdentityMethod(name, argc, args);
  if (!isStringValue(v)) return std::string();
  Utf8StringCopy copy(valueString(v));
  // The length is passed along, so text with a NUL inside is kept whole.
  return std::string(copy.c_str(), size_t(copy.length()));
}

bool ApplicationSecurity::isPublisherIDDeprecated() {
  // Only the value true counts; other answers, undefined among them, read as false.
  return callIdentityMethod("isPublisherIDDeprecated", 0, nullptr) == kTrueValue;
}

std::string ApplicationSecurity::launchPublisherId() { return vmCore_->publisherId(); }

std::string ApplicationSecurity::getVerifiedPublisherIdentifier(int32_t which) {
  ScriptValue arg = intToValue(which);
  return identityString("getVerifiedPublisherIdentifier", 1, &arg);
}

std::string ApplicationSecurity::getVerifiedAndDeprecatedPublisherIdentifier(int32_t which) {
  ScriptValue arg = intToValue(which);
  return identityString("getVerifiedAndDeprecatedPublisherIdentifier", 1, &arg);
}

std::string ApplicationSecurity::getApplicationHash() { return identityString("getApplicationHash", 0, nullptr); }

}  // namespace qz
