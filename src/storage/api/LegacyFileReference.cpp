// The legacy FileReference and FileReferenceList natives: argument
// preparation, the common gate, the filter conversion, browse, upload,
// download, cancel and the native properties.
#include "storage/api/LegacyFileReference.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/http/PlayerNetworking.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/NavigationCheck.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"
#include "storage/api/BrowseRequest.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/api/FileUpload.h"
#include "storage/filesystem/FileSystem.h"
#include "storage/filesystem/PlayerFileSystems.h"

namespace qz::storage {

namespace lg = legacy;

namespace {

constexpr int32_t kFileReferenceClass = 2204;
constexpr int32_t kFileReferenceListClass = 2205;
constexpr int32_t kMaxLegacyFilters = 1023;
constexpr uint32_t kNoSetter = 0xFFFFFFFFu;

enum Method : uint64_t {
  kBrowse = 0,
  kUpload = 1,
  kDownload = 2,
  kCancel = 3,
  kConstruct = 200,
  kName = 300,
  kType = 301,
  kSize = 303,
  kModificationDate = 304,
  kCreationDate = 305,
  kCreator = 307,
  kPostData = 309,
  kSetPostData = 310,
};

// The native data of a legacy file reference: its record, its postData and its running upload. Owned by the
// object (freed by its finalizer), so `self` stays valid as long as this does.
struct LegacyFileData {
  LegacyFileData(lg::LegacyObject* object, FileReferenceManager* manager) : self(object), record(nullptr, manager) {}
  lg::LegacyObject* self;
  PlayerFileReference record;
  bool hasPostData = false;
  std::string postData;
  std::unique_ptr<FileUpload> upload;
  uint32_t uploadSize = 0;
};

void freeFileData(lg::LegacyObject*, void* data) { delete static_cast<LegacyFileData*>(data); }

LegacyFileData* fileDataOf(lg::LegacyObject* object) {
  if (!object || object->kind() != kLegacyFileReferenceKind || !object->hasOwnExtension()) return nullptr;
  if (object->extension().finalizer != &freeFileData) return nullptr;
  return static_cast<LegacyFileData*>(object->nativeData());
}

// What the settings allow content of `domainContext` asked by `requester`.
struct Gate : FileTransferSwitches {
  bool shut() const { return readingOff || (uploadBlocked && downloadBlocked); }
};

Gate gateOf(Player* player, SecurityContext* requester, SecurityContext* domainContext) {
  return Gate{fileTransferSwitches(player, requester, domainContext ? domainContext->url() : std::string())};
}

SecurityContext* requesterOf(lg::LegacyRuntime& rt, lg::LegacyObject* self) {
  return rt.currentContext() ? rt.currentContext() : self->securityContext();
}

bool trusted(Player* player, SecurityContext* requester) { return player && player->isLocalAccessTrusted(requester); }

// Broadcasts `message` to the object's listeners with the object and `more` as arguments.
void notify(Player* player, lg::LegacyObject* self, const char* message, std::vector<lg::LegacyValue> more = {}) {
  lg::LegacyRuntime* rt = player && !player->isClosing() ? player->legacyRuntime() : nullptr;
  if (!rt || !self || !rt->owns(self)) return;
  lg::LegacyRuntime::EntryScope entry(*rt);
  std::vector<uint64_t> args{lg::legacyWordOf(self, lg::LegacyTag::kObject)};
  for (lg::LegacyValue v : more) args.push_back(v);
  (void)player->broadcastMessage(self, message, args.data(), int32_t(args.size()));
}

bool hasMember(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name, lg::LegacyValue* out) {
  *out = lg::kLegacyUndefined;
  return rt.getMemberByCString(o, name, out);
}

// A copy of a filter array made of new plain objects holding the string forms of each element's members, so
// that the conversion after it runs no script of the content's.
lg::LegacyValue copyFilters(lg::LegacyRuntime& rt, lg::LegacyObject* source) {
  lg::LegacyObject* copy = rt.newArray();
  const int32_t n = source->getLength();
  for (int32_t i = 0; i < n; ++i) {
    lg::LegacyValue element = lg::kLegacyUndefined;
    lg::LegacyObject* from = source->getElement(i, &element) ? lg::legacyObjectOf(element) : nullptr;
    if (!from) {
      copy->appendElement(lg::kLegacyUndefined);
      continue;
    }
    lg::LegacyObject* to = rt.newObject();
    rt.linkToGlobalClass(to, "Object");
    lg::LegacyValue v = lg::kLegacyUndefined;
    if (hasMember(rt, from, "description", &v)) {
      to->setMemberByCString("description", rt.toStringValue(v));
      if (hasMember(rt, from, "extension", &v)) to->setMemberByCString("extension", rt.toStringValue(v));
    }
    if (hasMember(rt, from, "macType", &v)) to->setMemberByCString("macType", rt.toStringValue(v));
    copy->appendElement(rt.fromObject(to));
  }
  return rt.fromObject(copy);
}

// 1 to 1023 objects, each with a non-empty description and extension; a non-empty macType on all or none.
bool convertFilters(lg::LegacyRuntime& rt, lg::LegacyObject* array, std::vector<FileDialogFilter>* out) {
  out->clear();
  const int32_t n = array->getLength();
  if (n < 1 || n > kMaxLegacyFilters) return false;
  bool typed = false;
  for (int32_t i = 0; i < n; ++i) {
    lg::LegacyValue element = lg::kLegacyUndefined;
    lg::LegacyObject* o = array->getElement(i, &element) ? lg::legacyObjectOf(element) : nullptr;
    if (!o) return false;
    lg::LegacyValue description, extension, macType;
    FileDialogFilter f;
    if (!hasMember(rt, o, "description", &description) || !hasMember(rt, o, "extension", &extension)) return false;
    f.description = rt.toText(description);
    f.extension = rt.toText(extension);
    if (f.description.empty() || f.extension.empty()) return false;
    const bool hasType = hasMember(rt, o, "macType", &macType);
    if (i == 0) typed = hasType;
    if (hasType != typed) return false;
    if (hasType) {
      f.macType = rt.toText(macType);
      if (f.macType.empty()) return false;
    }
    out->push_back(std::move(f));
  }
  return true;
}

// The filters of a browse's arguments: none without one, false for a first argument that is no convertible object.
bool browseFilterArgument(lg::LegacyNativeCall* call, std::vector<FileDialogFilter>* out) {
  out->clear();
  if (call->argc < 1) return true;
  lg::LegacyObject* array = lg::legacyObjectOf(call->args[0]);
  return array && convertFilters(*call->runtime, array, out);
}

// ---- the record's upload, stepped each frame by the manager ----

void stepUpload(LegacyFileData* data, Player* player) {
  if (!data->upload) return;
  FileUpload::Step step;
  const bool ended = data->upload->poll(&step);
  lg::LegacyRuntime* rt = player ? player->legacyRuntime() : nullptr;
  if (!rt) return;
  lg::LegacyObject* self = data->self;
  if (step.opened) notify(player, self, "onOpen");
  if (step.progressed) notify(player, self, "onProgress", {rt->number(step.loaded), rt->number(step.total)});
  if (!ended) return;
  std::unique_ptr<FileUpload> done = std::move(data->upload);
  if (!step.ended) return;  // cancelled
  if (!step.failed) {
    notify(player, self, "onComplete");
    if (!step.response.empty()) notify(player, self, "onUploadCompleteData", {rt->string(step.response)});
  } else if (step.status >= 1 && step.status != 100) {
    notify(player, self, "onHTTPError", {rt->integer(step.status)});
  } else {
    notify(player, self, "onIOError");
  }
}

void startUpload(LegacyFileData* data, Player* player, const UploadRequest& request) {
  FileReferenceManager* manager = FileReferenceManager::ensure(player);
  PlayerFileSystems* systems = PlayerFileSystems::of(player);
  if (data->upload) data->upload->cancel();
  data->upload = std::make_unique<FileUpload>();
  (void)data->upload->start(request, systems ? systems->fileSystem() : nullptr, data->record.path(),
                            data->record.name());
  data->record.frameStep = [data, player] { stepUpload(data, player); };
  if (manager) manager->activate(&data->record);
}

// The upload starts once the security layer lets the requester send to its URL; the verdict finds the record by
// the check's number, so a record cancelled or gone meanwhile is not found.
void checkUploadUrl(LegacyFileData* data, Player* player, SecurityContext* requester, UploadRequest what) {
  static uint32_t lastRequestId = 0x40000000;
  if (!requester) {
    startUpload(data, player, what);
    return;
  }
  net::attachPlayerNetworking(*player);
  if (++lastRequestId == 0) lastRequestId = 0x40000000;
  const uint32_t id = lastRequestId;
  data->record.setUploadRequestId(id);
  const std::string requesterUrl = requester->url();
  const std::string target = what.url;
  auto* request = new NetworkRequest(
      &player->networkChecks(), requester,
      [player, id, data, what = std::move(what)](NetworkRequest* checked, bool allowed) {
        FileReferenceManager* records = FileReferenceManager::of(player);
        if (!records || records->findUploadRequest(id) != &data->record) return;
        CurrentSecurityContextScope scope(player, checked->requester());
        data->record.setUploadRequestId(0);
        if (allowed) {
          startUpload(data, player, what);
          return;
        }
        lg::LegacyRuntime* rt = player->legacyRuntime();
        if (rt) notify(player, data->self, "onSecurityError", {rt->string("securitySandboxError")});
      },
      requesterUrl.c_str(), target.c_str(), requesterUrl.c_str(), target.c_str(),
      NetworkRequest::packFlags(domainMatchFor(requester), true, false));
  NetworkRequest::checkUrlAccess(request);
}

// ---- the methods ----

lg::LegacyValue construct(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = call->argc > 0 ? lg::legacyObjectOf(call->args[0]) : nullptr;
  if (!self) return lg::kLegacyUndefined;
  const struct {
    const char* name;
    uint32_t getter, setter;
  } properties[] = {{"name", kName, kNoSetter},
                    {"type", kType, kNoSetter},
                    {"size", kSize, kNoSetter},
                    {"modificationDate", kModificationDate, kNoSetter},
                    {"creationDate", kCreationDate, kNoSetter},
                    {"creator", kCreator, kNoSetter},
                    {"postData", kPostData, kSetPostData}};
  for (const auto& p : properties) (void)self->addNativeProperty(p.name, &legacyFileReferenceNatives, p.getter, p.setter);
  if (self->isBareObject()) {
    self->setKind(kLegacyFileReferenceKind);
    // Flag bit 2: a miss on the object asks its own "__resolve" member first, whatever that holds.
    self->addFlags(lg::LegacyObject::kHasResolve);
    auto* data = new LegacyFileData(self, FileReferenceManager::ensure(rt.player()));
    self->setNativeData(data);
    self->setNativeDataFinalizer(&freeFileData);
  }
  return lg::kLegacyUndefined;
}

lg::LegacyValue browse(lg::LegacyNativeCall* call, LegacyFileData* data, const Gate& gate, SecurityContext* requester) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (!player || player->allowNetworkingMode() == 2 || gate.uploadBlocked || !trusted(player, requester))
    return lg::kLegacyFalse;
  std::vector<FileDialogFilter> filters;
  if (!browseFilterArgument(call, &filters)) return lg::kLegacyFalse;
  FileReferenceManager* manager = FileReferenceManager::ensure(player);
  if (!manager || manager->browse()) return lg::kLegacyFalse;
  auto request = std::make_unique<BrowseRequest>(BrowseRequest::Kind::Open, &data->record, nullptr);
  request->filters = std::move(filters);
  if (data->record.hasPath()) request->initialPath = data->record.path();
  lg::LegacyObjectRef keep(data->self);
  request->report = [keep, player](BrowseRequest& done) {
    notify(player, keep.get(), done.state() == BrowseRequest::kSelected ? "onSelect" : "onCancel");
  };
  return lg::legacyBooleanWord(manager->startBrowse(std::move(request)));
}

lg::LegacyValue upload(lg::LegacyNativeCall* call, LegacyFileData* data, const Gate& gate, SecurityContext* requester) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  PlayerFileReference& record = data->record;
  if (!player || gate.uploadBlocked || !(record.accessBits() & FileAccess::kUpload) || !record.hasPath() || call->argc < 1)
    return lg::kLegacyFalse;
  UploadRequest what;
  if (call->argc > 1) {
    what.fieldName = rt.toText(call->args[1]);
    if (what.fieldName.empty() || what.fieldName == "null") return lg::kLegacyFalse;
  }
  const std::string text = rt.toText(call->args[0]);
  const UrlRecord resolved = player->resolveUrl(text.c_str(), requester);
  what.url = resolved.url.text() ? resolved.url.text() : std::string();
  if (text.empty() || what.url.empty() || !isHttpUploadUrl(what.url)) {
    notify(player, data->self, "onIOError");
    return lg::kLegacyFalse;
  }
  if (player->checkNavigation(what.url, requester, kNavigateData, false) != kNavigationOk) {
    notify(player, data->self, "onSecurityError", {rt.string("securitySandboxError")});
    return lg::kLegacyFalse;
  }
  what.method = "POST";
  if (data->hasPostData) what.variables = data->postData;
  what.manageCookies = true;
  checkUploadUrl(data, player, requester, std::move(what));
  return lg::kLegacyTrue;
}

// 1. Downloads allowed, a trusted requester, a URL. 2. A valid file name. 3. The navigation check; then the
// platform's start: the record's file is forgotten, and a URL that is not HTTP or HTTPS answers false at once.
// Downloads are not offered on this platform: for an HTTP or HTTPS URL the host's alert says so.
lg::LegacyValue download(lg::LegacyNativeCall* call, LegacyFileData* data, const Gate& gate,
                         SecurityContext* requester) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (!player || gate.downloadBlocked || !trusted(player, requester) || call->argc < 1) return lg::kLegacyFalse;
  const std::string url = rt.toText(call->args[0]);
  if (url.empty()) return lg::kLegacyFalse;
  if (call->argc > 1 && !PlayerFileReference::isValidFileName(rt.toText(call->args[1]))) return lg::kLegacyFalse;
  if (player->checkNavigation(url, requester, kNavigateData, false) != kNavigationOk) {
    notify(player, data->self, "onSecurityError", {rt.string("securitySandboxError")});
    return lg::kLegacyFalse;
  }
  data->record.resetIdentity();
  const UrlRecord resolved = player->resolveUrl(url.c_str(), requester);
  if (!resolved.url.text() || !isHttpUploadUrl(resolved.url.text())) return lg::kLegacyFalse;
  player->platform().errorAlert("Download Error", "File downloads not supported.", false);
  return lg::kLegacyFalse;
}

void cancel(LegacyFileData* data) {
  data->record.cancel(0);
  if (data->upload) data->upload->cancel();
  data->upload.reset();
}

// A legacy Date holding `millis` (its time is kept in the native data's bits).
lg::LegacyValue dateValue(lg::LegacyRuntime& rt, double millis) {
  lg::LegacyObject* d = rt.newObject();
  d->setKind(lg::LegacyKind::kDate);
  rt.linkToGlobalClass(d, "Date");
  void* bits = nullptr;
  static_assert(sizeof bits == sizeof millis);
  std::memcpy(&bits, &millis, sizeof millis);
  d->setNativeData(bits);
  return rt.fromObject(d);
}

lg::LegacyValue property(lg::LegacyNativeCall* call, LegacyFileData* data) {
  lg::LegacyRuntime& rt = *call->runtime;
  PlayerFileReference& record = data->record;
  PlayerFileSystems* systems = PlayerFileSystems::of(rt.player());
  FileSystem* files = systems ? systems->fileSystem() : nullptr;
  switch (call->index) {
    case kName:
      return record.hasPath() ? rt.string(record.name()) : lg::kLegacyUndefined;
    case kType: {
      const char* type = record.hasPath() ? record.typeOf() : nullptr;
      return type ? rt.string(type) : lg::kLegacyUndefined;
    }
    case kSize: {
      if (!record.hasPath()) return lg::kLegacyUndefined;
      int64_t size = 0;
      if (!files || !files->getFileSize(record.path(), &size) || size < 0 || size >= (int64_t(1) << 32)) size = 0;
      return rt.number(double(size));
    }
    case kModificationDate:
    case kCreationDate: {
      double creation = 0, modification = 0;
      if (!record.hasPath() || !files || !files->getFileTimes(record.path(), &creation, &modification))
        return lg::kLegacyUndefined;
      return dateValue(rt, call->index == kCreationDate ? creation : modification);
    }
    case kCreator:
      // No file on this platform carries a creator code.
      return lg::kLegacyUndefined;
    case kPostData:
      return data->hasPostData ? rt.string(data->postData) : lg::kLegacyUndefined;
    case kSetPostData:
      if (call->argc > 0) {
        const std::string text = rt.toText(call->args[0]);
        if (!text.empty() && text != "null") {
          data->postData = text;
          data->hasPostData = true;
        }
      }
      return lg::kLegacyUndefined;
    default:
      return lg::kLegacyUndefined;
  }
}

// The strings and the filter copy the methods read, made before the dispatch.
void prepareArguments(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->index == kUpload || call->index == kDownload || call->index == kSetPostData) {
    const int32_t n = call->index == kSetPostData ? 1 : 2;
    for (int32_t i = 0; i < n && i < call->argc; ++i) call->args[i] = rt.toStringValue(call->args[i]);
  }
  if (call->index == kBrowse && call->argc > 0) {
    if (lg::LegacyObject* array = lg::legacyObjectOf(call->args[0])) call->args[0] = copyFilters(rt, array);
  }
  (void)FileReferenceManager::ensure(rt.player());
}

// ---- the legacy list's browse ----

// The constructor the content's own class "pryle.net.FileReference" is, or undefined.
lg::LegacyValue fileReferenceClass(lg::LegacyRuntime& rt) {
  lg::LegacyValue at = rt.fromObject(rt.global());
  for (const char* part : {"pryle", "net", "FileReference"}) {
    lg::LegacyObject* o = lg::legacyObjectOf(at);
    if (!o || !rt.getMemberByCString(o, part, &at)) return lg::kLegacyUndefined;
  }
  return at;
}

// One new legacy FileReference per chosen path, appended to the list's "fileList".
void fillLegacyList(lg::LegacyRuntime& rt, lg::LegacyObject* list, const std::vector<std::string>& paths) {
  lg::LegacyRuntime::ContextScope scope(rt, list->securityContext());
  for (const std::string& path : paths) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    lg::LegacyObject* fileList = rt.getMemberByCString(list, "fileList", &v) ? lg::legacyObjectOf(v) : nullptr;
    if (!fileList) continue;
    const lg::LegacyValue cls = fileReferenceClass(rt);
    lg::LegacyObject* clsObject = lg::legacyObjectOf(cls);
    if (!clsObject || !clsObject->isCallable()) continue;
    lg::LegacyObjectRef made(rt.newObject());
    lg::LegacyValue proto = lg::kLegacyUndefined;
    if (rt.getMemberByCString(clsObject, "prototype", &proto)) made->setPrototypeMember(proto);
    made->setMemberByCString("constructor", cls, lg::LegacyAttribute::kDontEnum);
    const lg::LegacyValue result = rt.callFunction(cls, rt.fromObject(made.get()), nullptr, 0, true);
    // A construction that ran answers its object; what it asked of the screen is done before the next one.
    if (result != lg::kLegacyUndefined) rt.requestActionFlush();
    lg::LegacyObject* item = lg::legacyObjectOf(result);
    if (!item || item->kind() != kLegacyFileReferenceKind) continue;
    LegacyFileData* data = fileDataOf(item);
    if (!data) continue;
    data->record.setIdentity(path, FileAccess::kUpload | FileAccess::kLoadable);
    fileList->appendElement(rt.fromObject(item));
  }
}

lg::LegacyValue browseList(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  if (!self || !player) return lg::kLegacyFalse;
  SecurityContext* requester = requesterOf(rt, self);
  const Gate gate = gateOf(player, requester, self->securityContext());
  if (gate.readingOff || gate.uploadBlocked) return lg::kLegacyFalse;
  if (player->allowNetworkingMode() == 2 || !trusted(player, requester)) return lg::kLegacyFalse;
  std::vector<FileDialogFilter> filters;
  if (call->argc < 1 || !browseFilterArgument(call, &filters)) return lg::kLegacyFalse;
  FileReferenceManager* manager = FileReferenceManager::ensure(player);
  if (!manager || manager->browse()) return lg::kLegacyFalse;
  self->setMemberByCString("fileList", rt.fromObject(rt.newArray()));
  auto request = std::make_unique<BrowseRequest>(BrowseRequest::Kind::LegacyList, nullptr, nullptr);
  request->filters = std::move(filters);
  lg::LegacyObjectRef keep(self);
  request->report = [keep, player](BrowseRequest& done) {
    lg::LegacyRuntime* runtime = player->isClosing() ? nullptr : player->legacyRuntime();
    if (!runtime || !runtime->owns(keep.get())) return;
    const bool chosen = done.state() == BrowseRequest::kSelected && !done.chosen().empty();
    if (chosen) fillLegacyList(*runtime, keep.get(), done.chosen());
    notify(player, keep.get(), chosen ? "onSelect" : "onCancel");
  };
  return lg::legacyBooleanWord(manager->startBrowse(std::move(request)));
}

}  // namespace

PlayerFileReference* legacyFileRecord(lg::LegacyObject* object) {
  LegacyFileData* data = fileDataOf(object);
  return data ? &data->record : nullptr;
}

void legacyFileReferenceNatives(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  prepareArguments(call);
  if (call->index == kConstruct) {
    call->result = construct(call);
    return;
  }
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  LegacyFileData* data = fileDataOf(self);
  if (!data) return;
  Player* player = rt.player();
  SecurityContext* requester = requesterOf(rt, self);
  const Gate gate = gateOf(player, requester, self->securityContext());
  if (gate.shut()) {
    call->result = lg::kLegacyFalse;
    return;
  }
  switch (call->index) {
    case kBrowse:
      call->result = browse(call, data, gate, requester);
      return;
    case kUpload:
      call->result = upload(call, data, gate, requester);
      return;
    case kDownload:
      call->result = download(call, data, gate, requester);
      return;
    case kCancel:
      cancel(data);
      return;
    default:
      if (call->index >= kName && call->index <= kSetPostData) call->result = property(call, data);
      return;
  }
}

void legacyFileReferenceListNatives(lg::LegacyNativeCall* call) {
  if (call->index != kBrowse) return;
  prepareArguments(call);
  call->result = browseList(call);
}

void ensureLegacyFileReferenceNatives() {
  static std::once_flag once;
  std::call_once(once, [] {
    lg::registerLegacyNativeDispatcher(kFileReferenceClass, &legacyFileReferenceNatives);
    lg::registerLegacyNativeDispatcher(kFileReferenceListClass, &legacyFileReferenceListNatives);
  });
}

}  // namespace qz::storage
