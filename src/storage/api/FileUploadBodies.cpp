// FileReference.upload and uploadUnencoded (file_reference.as): the request's checks, then the record's upload
// (storage/api/FileUpload.h), serviced each frame by the player's file-reference manager.
#include <string>

#include "net/http/PlayerNetworking.h"
#include "net/http/ScriptRequest.h"
#include "player/Player.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "security/NavigationCheck.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/api/FileUpload.h"
#include "storage/api/ScriptFiles.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

namespace {

constexpr int32_t kUploadSettings = 2086;
constexpr int32_t kUploadNullParam = 2007;
constexpr int32_t kUploadEmptyParam = 2085;
constexpr int32_t kUploadBadParam = 2004;
constexpr int32_t kUploadByteArrayData = 2127;
constexpr int32_t kUploadBusy = 2174;
constexpr int32_t kUploadNothingChosen = 2037;
constexpr int32_t kUploadBadProtocol = 2039;
constexpr int32_t kUploadRefused = 2049;

[[noreturn]] void refuse(MethodEnv* env, BuiltinClass cls, int32_t number, const char* name = nullptr) {
  if (name) playerTop(env)->throwPlayerError(cls, number, {env->core()->internLatin1Chars(name)});
  playerTop(env)->throwPlayerError(cls, number);
}

ScriptValue field(MethodEnv* env, ScriptObject* object, const char* name) {
  return env->toplevel()->getPublicProperty(objectToValue(object), env->core()->internLatin1Chars(name));
}

std::string textOf(MethodEnv* env, ScriptValue v) {
  if (isNullOrUndefined(v)) return std::string();
  Utf8StringCopy copy(valueToString(env->core(), v));
  return std::string(copy.c_str(), size_t(copy.length()));
}

// The record's claim is given back just before the final events.
void releaseUpload(storage::FileReferenceObject* owner) { owner->record().releaseOperation(); }

// The upload starts once the security layer allows the caller to send to its URL: at once for the application's
// own content or the same domain, after the target's policy file for other content. The owner is held meanwhile;
// the verdict finds the record by the check's number, so a record cancelled or gone meanwhile is not found.
void checkUploadUrl(storage::FileReferenceObject* self, Player* player, SecurityContext* caller,
                    storage::UploadRequest what, storage::FileSystem* files) {
  static uint32_t lastRequestId = 0;
  storage::PlayerFileReference& record = self->record();
  storage::FileReferenceManager* manager = storage::FileReferenceManager::ensure(player);
  if (!player || !caller || !manager) {
    record.startUpload(what, files, &releaseUpload);
    if (manager) manager->activate(&record);
    return;
  }
  net::attachPlayerNetworking(*player);
  if (++lastRequestId == 0) ++lastRequestId;
  const uint32_t id = lastRequestId;
  record.holdOwner();
  record.setUploadRequestId(id);
  std::vector<PryleString> headerNames = net::customHeaderNames(what.headerLines);
  const bool sendsHeaders = !headerNames.empty();
  const std::string callerUrl = caller->url();
  const std::string target = what.url;
  auto* request = new NetworkRequest(
      &player->networkChecks(), caller,
      [player, id, what = std::move(what), files](NetworkRequest* checked, bool allowed) {
        storage::FileReferenceManager* records = storage::FileReferenceManager::of(player);
        storage::PlayerFileReference* found = records ? records->findUploadRequest(id) : nullptr;
        if (!found || !found->owner()) return;
        CurrentSecurityContextScope scope(player, checked->requester());
        found->setUploadRequestId(0);
        if (allowed) {
          found->startUpload(what, files, &releaseUpload);
          found->dropOwner();  // the upload holds it now
          records->activate(found);
          return;
        }
        storage::FileReferenceObject* owner = found->owner();
        VmCore* core = owner->core();
        found->releaseOperation();
        (void)owner->dispatchSecurityErrorEvent(kUploadRefused, core->newStringFromCString(checked->requester()->url().c_str()),
                                                core->newStringFromCString(what.url.c_str()));
        found->dropOwner();
      },
      callerUrl.c_str(), target.c_str(), callerUrl.c_str(), target.c_str(),
      NetworkRequest::packFlags(domainMatchFor(caller), true, sendsHeaders));
  request->headerNames = std::move(headerNames);
  NetworkRequest::checkUrlAccess(request);
}

// 1. Uploads and local reading allowed by the settings (a listed domain may still upload): 2086.
// 2. A request (2007). 3. The field name (2007 null, 2085 empty) and method (2004) of a multipart upload, or a
//    method other than GET for an unencoded one. 4. No ByteArray as data (2127). 5. The record takes the upload
//    (2174). 6. A file picked in a dialog (2037). 7. A multipart upload is a POST (the request says so after).
// 8. The navigation check of the URL (its SecurityError). 9. The URL against the caller's content: an HTTP or HTTPS
//    URL, else "ioError" 2039 at once. 10. The request's header text (2096, 2145).
// 10. The URL access check of the security layer decides, now or once the target's policy file is read: the upload
//     starts, or "securityError" 2049 is dispatched.
void upload(storage::FileReferenceObject* self, ScriptObject* request, String* fieldName, bool unencoded,
            MethodEnv* env) {
  PlayerToplevel* top = playerTop(env);
  Player* player = storage::scriptPlayer(env->toplevel());
  SecurityContext* caller = top->callerSecurityContext();
  const std::string callerUrl = caller ? caller->url() : std::string();
  const storage::FileTransferSwitches switches = storage::fileTransferSwitches(player, caller, callerUrl);
  if (switches.readingOff || switches.uploadBlocked) refuse(env, BuiltinClass::IllegalOperationError, kUploadSettings);
  if (!request) refuse(env, BuiltinClass::TypeError, kUploadNullParam, "request");
  const ScriptValue methodValue = field(env, request, "method");
  const std::string method = textOf(env, methodValue);
  if (unencoded) {
    if (isNullOrUndefined(methodValue) || method == "GET") refuse(env, BuiltinClass::ArgumentError, kUploadBadParam);
  } else {
    if (!fieldName) refuse(env, BuiltinClass::TypeError, kUploadNullParam, "uploadDataFieldName");
    if (fieldName->length() == 0) refuse(env, BuiltinClass::ArgumentError, kUploadEmptyParam, "uploadDataFieldName");
    if (isNullOrUndefined(methodValue) || (method != "POST" && method != "GET"))
      refuse(env, BuiltinClass::ArgumentError, kUploadBadParam);
  }
  const ScriptValue data = field(env, request, "data");
  if (ByteArrayObject::ofValue(data)) refuse(env, BuiltinClass::ArgumentError, kUploadByteArrayData);
  storage::PlayerFileReference& record = self->record();
  const int32_t swf = player ? player->effectiveSwfVersion() : 0;
  if (!record.claim(storage::FileOperation::BrowseOrUpload, swf)) refuse(env, BuiltinClass::IllegalOperationError, kUploadBusy);
  if (!(record.accessBits() & storage::FileAccess::kUpload) || !record.hasPath()) {
    record.releaseOperation();
    refuse(env, BuiltinClass::IllegalOperationError, kUploadNothingChosen);
  }
  const bool isGet = method == "GET" || method == "get";
  if (!unencoded)
    env->toplevel()->setPublicProperty(objectToValue(request), env->core()->internLatin1Chars("method"),
                                       stringToValue(env->core()->internLatin1Chars("POST")));
  storage::UploadRequest what;
  what.url = textOf(env, field(env, request, "url"));
  String* urlText = env->core()->newStringFromCString(what.url.c_str());
  if (player) {
    const int32_t verdict = player->checkNavigation(what.url, caller, kNavigateData, false);
    if (verdict != kNavigationOk) {
      record.releaseOperation();
      raiseSecurityViolation(top, verdict, "FileReference.upload", callerUrl, what.url);
    }
  }
  // The URL as the caller means it: a relative one is its content's.
  if (player) {
    const UrlRecord resolved = player->resolveUrl(what.url.c_str(), caller);
    if (resolved.url.text()) what.url = resolved.url.text();
  }
  if (!storage::isHttpUploadUrl(what.url)) {
    record.releaseOperation();
    (void)self->dispatchIOErrorEvent(env->core()->internLatin1Chars("ioError"), false, false, kUploadBadProtocol,
                                     urlText);
    return;
  }
  what.unencoded = unencoded;
  what.method = unencoded ? method : "POST";
  if (!unencoded) what.fieldName = textOf(env, stringToValue(fieldName));
  if ((unencoded || !isGet) && !isNullOrUndefined(data)) what.variables = textOf(env, data);
  what.userAgent = textOf(env, field(env, request, "userAgent"));
  what.manageCookies = valueToBoolean(field(env, request, "manageCookies"));
  // The request's header text as the network layer makes it for any load (its rules refuse headers the caller
  // may not send, 2096 and 2145; the application id goes with it), less the content-type line, which an
  // unencoded upload keeps when the request names a type.
  bool namedType = false;
  std::string headerText;
  {
    storage::PlayerFileReference::OperationRelease release(record);
    headerText = net::requestHeaderText(top, request, caller, true, &namedType);
    release.keep();
  }
  if (unencoded && namedType) {
    what.headerLines = headerText;
  } else if (const size_t cut = headerText.find("\r\n"); cut != std::string::npos && headerText.size() > cut + 2) {
    what.headerLines = headerText.substr(cut);
  }
  checkUploadUrl(self, player, caller, std::move(what), storage::scriptFileSystem(env->toplevel()));
}

}  // namespace

// 1. The root player only (3731). 2. Local reading and downloads allowed by the settings (2086). 3. A request
// (2007). 4. A caller that may open a dialog now (2176). 5. No ByteArray as data (2127). 6. No other browse
// (2041). 7. The record takes the download (2174). 8. The storage permission (always granted here). 9. The URL
// as the caller means it ("app:" paths included). 10. A valid default name (2087). 11. The navigation check (its
// SecurityError). 12. The platform's start: an HTTP or HTTPS URL (2039), then the host's alert.
// Downloads are not offered here: the host's alert says so, no event follows, and nothing reads the request's
// variables or idle timeout, so they are not kept.
void FileReference_download(storage::FileReferenceObject* self, ScriptObject* request_, String* defaultFileName_,
                            MethodEnv* env) {
  PlayerToplevel* top = playerTop(env);
  Player* player = storage::scriptPlayer(env->toplevel());
  if (!player || !player->isRootPlayer()) refuse(env, BuiltinClass::IllegalOperationError, 3731);
  SecurityContext* caller = top->callerSecurityContext();
  const std::string callerUrl = caller ? caller->url() : std::string();
  const storage::FileTransferSwitches switches = storage::fileTransferSwitches(player, caller, callerUrl);
  if (switches.readingOff || switches.downloadBlocked) refuse(env, BuiltinClass::IllegalOperationError, kUploadSettings);
  if (!request_) refuse(env, BuiltinClass::TypeError, kUploadNullParam, "request");
  if (!player->isLocalAccessTrusted(caller)) refuse(env, BuiltinClass::IllegalOperationError, 2176);
  if (ByteArrayObject::ofValue(field(env, request_, "data"))) refuse(env, BuiltinClass::ArgumentError, kUploadByteArrayData);
  storage::FileReferenceManager* manager = storage::FileReferenceManager::ensure(player);
  if (manager && manager->browse()) refuse(env, BuiltinClass::IllegalOperationError, 2041);
  storage::PlayerFileReference& record = self->record();
  if (!record.claim(storage::FileOperation::Download, player->effectiveSwfVersion()))
    refuse(env, BuiltinClass::IllegalOperationError, kUploadBusy);
  const std::string asked = textOf(env, field(env, request_, "url"));
  const UrlRecord resolved = player->resolveUrl(asked.c_str(), caller);
  const std::string url = resolved.url.text() ? resolved.url.text() : asked;
  const std::string name = textOf(env, defaultFileName_ ? stringToValue(defaultFileName_) : kNullValue);
  if (!storage::PlayerFileReference::isValidFileName(name)) {
    record.releaseOperation();
    refuse(env, BuiltinClass::IllegalOperationError, 2087);
  }
  // Refused before anything of the platform's runs: no alert, and the record keeps its file.
  const int32_t verdict = player->checkNavigation(url, caller, kNavigateData, false);
  if (verdict != kNavigationOk && verdict != kNavigationNoDecision) {
    record.releaseOperation();
    raiseSecurityViolation(top, verdict, "FileReference.download", callerUrl, url);
  }
  record.resetIdentity();
  record.releaseOperation();
  if (!storage::isHttpUploadUrl(url)) refuse(env, BuiltinClass::IllegalOperationError, kUploadBadProtocol);
  player->platform().errorAlert("Download Error", "File downloads not supported.", false);
}

void FileReference_upload(storage::FileReferenceObject* self, ScriptObject* request_, String* uploadDataFieldName_,
                          bool, MethodEnv* env) {
  upload(self, request_, uploadDataFieldName_, false, env);
}

void FileReference_uploadUnencoded(storage::FileReferenceObject* self, ScriptObject* request_, MethodEnv* env) {
  upload(self, request_, nullptr, true, env);
}

}  // namespace qz::abc_apilib
