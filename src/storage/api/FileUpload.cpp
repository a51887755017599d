// A record's upload: the body built from the file and the request, sent with
// the network layer's streamed transport, and its answer as events.
#include "storage/api/FileUpload.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "net/http/HttpTransport.h"
#include "net/http/MultipartUpload.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "security/SandboxPolicy.h"
#include "security/SecurityContext.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/filesystem/FileSystem.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::storage {

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (iOS; U; en) AppleWebKit/533.19.4 (KHTML, like Gecko) TavoxZUL/51.1";
// The transport holds the body and one byte more in a buffer of 32-bit size: bodies from here up do not fit.
constexpr uint64_t kBodyLimit = 0xFFFFFFFDull;

struct UrlParts {
  bool secure = false;
  std::string host;
  int32_t port = 80;
  std::string path = "/";
};

// "http[s]://host[:port]/path?query" in its parts; false for any other URL.
bool splitUrl(const std::string& url, UrlParts* out) {
  std::string lower = url.substr(0, 8);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  size_t at;
  if (lower.rfind("https://", 0) == 0) {
    out->secure = true;
    out->port = 443;
    at = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    at = 7;
  } else {
    return false;
  }
  const size_t end = url.find_first_of("/?#", at);
  std::string authority = url.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (const size_t user = authority.rfind('@'); user != std::string::npos) authority = authority.substr(user + 1);
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (!port.empty()) out->port = std::atoi(port.c_str());
    authority = authority.substr(0, colon);
  }
  if (authority.empty() || out->port <= 0 || out->port > 65535) return false;
  out->host = authority;
  if (end != std::string::npos) {
    std::string rest = url.substr(end);
    if (const size_t hash = rest.find('#'); hash != std::string::npos) rest = rest.substr(0, hash);
    out->path = rest.empty() || rest[0] != '/' ? "/" + rest : rest;
  }
  return true;
}

// The size of the file at `path` (below 4 GiB); false when it cannot be read.
bool fileSizeOf(FileSystem* files, const std::string& path, uint32_t* out) {
  std::unique_ptr<PlatformFile> file(files ? files->openFile(path, OpenFlags::kRead) : nullptr);
  int64_t size = 0;
  if (!file || !file->getSize(&size) || size < 0 || uint64_t(size) > 0xFFFFFFFFull) return false;
  *out = uint32_t(size);
  return true;
}

// Exactly `size` bytes of the file, read 32768 at a time; false when it cannot be read whole or memory runs out.
bool readWholeFile(FileSystem* files, const std::string& path, uint32_t size, std::string* out) {
  std::unique_ptr<PlatformFile> file(files ? files->openFile(path, OpenFlags::kRead) : nullptr);
  if (!file) return false;
  try {
    out->resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t done = 0;
  while (done < out->size()) {
    uint64_t got = 0;
    if (!file->read(out->data() + done, std::min<size_t>(out->size() - done, 32768), &got) || got == 0) return false;
    done += size_t(got);
  }
  return true;
}

}  // namespace

FileUpload::FileUpload() = default;
FileUpload::~FileUpload() = default;

bool FileUpload::start(const UploadRequest& request, FileSystem* files, const std::string& path,
                       const std::string& name) {
  url_ = request.url;
  openPending_ = failed_ = finished_ = cancelled_ = false;
  bytesDone_ = fileSize_ = 0;
  auto failNow = [&] {
    transport_.reset();
    failed_ = finished_ = true;
    return false;
  };
  UrlParts parts;
  uint32_t size = 0;
  if (!splitUrl(request.url, &parts) || !fileSizeOf(files, path, &size)) return failNow();
  fileSize_ = size;
  std::string head, tail, headerText;
  if (request.unencoded) {
    headerText = request.headerLines;
  } else {
    // The names go into the parts' headers escaped, and the boundary is drawn at random, so neither a name nor
    // the file's bytes can end a part early.
    net::MultipartUpload upload;
    upload.boundary = net::makeRandomMultipartBoundary();
    upload.fileName = name;
    upload.dataFieldName = request.fieldName;
    upload.variables = request.variables;
    head = net::multipartPrefix(upload);
    tail = net::multipartSuffix(upload);
    headerText = net::multipartHeaderText(upload, request.headerLines);
  }
  // Refused before anything of the file's size is allocated; memory that runs out later fails the upload too.
  const uint64_t length = uint64_t(head.size()) + size + tail.size();
  if (length >= kBodyLimit) return failNow();
  std::string file;
  if (!readWholeFile(files, path, size, &file)) return failNow();
  transport_ = std::make_unique<net::HttpTransport>();
  transport_->setUseCookies(request.manageCookies);
  transport_->setUserAgent(request.userAgent.empty() ? kUserAgent : request.userAgent);
  try {
    if (!transport_->setServer(parts.host, parts.port, parts.secure) ||
        !transport_->prepareRequest(parts.path, headerText, length, request.method.empty() ? "POST" : request.method))
      return failNow();
  } catch (const std::bad_alloc&) {
    return failNow();
  }
  openPending_ = true;
  (void)transport_->appendBody(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  (void)transport_->appendBody(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  (void)transport_->appendBody(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
  if (transport_->startStreamed() != 0) {
    failed_ = finished_ = true;
    return false;
  }
  return true;
}

void FileUpload::cancel() {
  cancelled_ = true;
  if (transport_) {
    failed_ = finished_ = true;
    transport_->close();
    transport_.reset();
  }
}

bool FileUpload::poll(Step* out) {
  *out = Step{};
  out->total = fileSize_;
  if (transport_) {
    out->status = transport_->status();
    if (openPending_) {
      openPending_ = false;
      out->opened = true;
    }
    const int64_t written = transport_->bytesWritten();
    if (written > 0) {
      const uint32_t v = uint32_t(std::min<int64_t>(written, fileSize_));
      if (v != bytesDone_) {
        bytesDone_ = v;
        out->progressed = true;
      }
    }
    if (out->status != 0 && out->status != 100) {
      failed_ = out->status < 200 || out->status > 299;
      finished_ = true;
    }
  }
  out->loaded = bytesDone_;
  if (!finished_) return false;
  if (transport_) {
    out->response = transport_->responseBody();
    out->headers = transport_->responseHeaders();
    out->location = transport_->location();
  }
  transport_.reset();
  out->ended = !cancelled_;
  out->failed = failed_;
  return true;
}

bool FileUpload::service(FileReferenceObject* owner, void (*release)(FileReferenceObject*)) {
  VmCore* core = owner->core();
  auto str = [&](const std::string& s) { return core->newStringFromCString(s.c_str()); };
  Step step;
  const bool over = poll(&step);
  if (step.opened) (void)owner->dispatchSimpleEvent(core->internLatin1Chars("open"), false, false);
  if (step.progressed)
    (void)owner->dispatchProgressEvent(core->internLatin1Chars("progress"), false, false, step.loaded, step.total);
  if (!over) return false;
  if (!step.ended) return true;
  const int32_t status = step.status;
  String* url = str(url_);
  String* location = step.location.empty() ? url : str(step.location);
  if (!step.failed) {
    owner->dispatchHttpResponseStatus(uint32_t(status), url, location, str(step.headers));
    release(owner);
    (void)owner->dispatchSimpleEvent(core->internLatin1Chars("complete"), false, false);
    if (!step.response.empty())
      (void)owner->dispatchDataEvent(core->internLatin1Chars("uploadCompleteData"), false, false, str(step.response));
    return true;
  }
  if (status >= 1) {
    owner->dispatchHttpResponseStatus(uint32_t(status), url, location, str(step.headers));
    (void)owner->dispatchHTTPStatusEvent(core->internLatin1Chars("httpStatus"), false, false, status, url, location);
    if (owner->hasListener(core->internLatin1Chars("httpResponseStatus")))
      (void)owner->dispatchDataEvent(core->internLatin1Chars("uploadCompleteData"), false, false, str(step.response));
  }
  release(owner);
  (void)owner->dispatchIOErrorEvent(core->internLatin1Chars("ioError"), false, false, 2038, url);
  return true;
}

FileTransferSwitches fileTransferSwitches(const Player* player, const SecurityContext* requester,
                                          const std::string& domainUrl) {
  FileTransferSwitches out;
  const PlayerGlobals* globals = player ? player->globals() : nullptr;
  if (!globals) return out;
  const bool application = requester && requester->sandboxType() == int32_t(SandboxKind::Application);
  const auto asker = application ? PlayerGlobals::SwitchAsker::Trusted : PlayerGlobals::SwitchAsker::Content;
  const std::string host = uploadUrlHost(domainUrl);
  out.readingOff = globals->isLocalFileReadDisabled(asker);
  out.uploadBlocked = globals->isFileUploadDisabled(asker) && !globals->isFileUploadDomainEnabled(host.c_str());
  out.downloadBlocked = globals->isFileDownloadDisabled(asker) && !globals->isFileDownloadDomainEnabled(host.c_str());
  return out;
}

std::string uploadUrlHost(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return std::string();
  const size_t end = url.find_first_of(":/?#", start + 3);
  return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

bool isHttpUploadUrl(std::string url) {
  for (char& c : url) c = char(std::tolower(static_cast<unsigned char>(c)));
  const size_t from = url.find_first_not_of(" \t\r\n");
  return from != std::string::npos && (url.compare(from, 7, "http://") == 0 || url.compare(from, 8, "https://") == 0);
}

}  // namespace qz::storage
