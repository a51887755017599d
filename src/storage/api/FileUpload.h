#pragma once
// The upload of a record's file to an HTTP or HTTPS server: a multipart
// form-data POST (the file under its field name, the request's variables as
// parts) or the raw file as the body of an unencoded upload. The whole body
// is built in memory and sent through the network layer's streamed
// transport; each frame polls it and turns what it answered into events.
// Player's thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace qz::net {
class HttpTransport;
}

namespace qz {
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::storage {

class FileReferenceObject;
class FileSystem;

/// What the script's request says about an upload.
struct UploadRequest {
  std::string url;            ///< absolute "http:" or "https:" URL
  std::string method = "POST";
  std::string fieldName = "Filedata";
  std::string variables;      ///< URL-encoded variables ("n=v&..."), sent as parts of a multipart upload
  /// "\r\nName: value" per request header; an unencoded upload's starts with its content type when it names one.
  std::string headerLines;
  std::string userAgent;
  bool manageCookies = true;
  bool unencoded = false;
};

class FileUpload {
 public:
  FileUpload();
  ~FileUpload();
  FileUpload(const FileUpload&) = delete;
  FileUpload& operator=(const FileUpload&) = delete;

  /// Reads `path` (named `name`) and sends it; false when the file cannot
  /// be read or the request not made (the next poll then reports a failure).
  bool start(const UploadRequest& request, FileSystem* files, const std::string& path, const std::string& name);

  /// One frame of the upload on `owner`: "open" once, "progress" as bytes
  /// leave, then at the answer "httpResponseStatus", "complete" and
  /// "uploadCompleteData" for a 2xx status, or "httpResponseStatus",
  /// "httpStatus" and "ioError" 2038 otherwise. True once it has ended (the
  /// record then lets the upload go). `release` runs just before the final
  /// events. Runs listeners.
  bool service(FileReferenceObject* owner, void (*release)(FileReferenceObject*));
  /// What one frame of the upload brought, for an owner that reports it its own way.
  struct Step {
    bool opened = false;      ///< the request went out (once)
    bool progressed = false;  ///< more of the file left: `loaded` of `total`
    uint32_t loaded = 0, total = 0;
    bool ended = false;       ///< it ended of itself (false once it ended as cancelled)
    bool failed = false;
    int32_t status = 0;       ///< the answer's status (0: none was received)
    std::string response;
    std::string headers;      ///< the answer's header lines
    std::string location;     ///< where a redirection led; empty without one
  };
  /// One frame of the upload without events: true once it has ended (`service` reports what it gives).
  bool poll(Step* out);
  /// Ends the transfer without events.
  void cancel();

 private:
  std::unique_ptr<net::HttpTransport> transport_;
  std::string url_;
  uint32_t fileSize_ = 0;
  uint32_t bytesDone_ = 0;
  bool openPending_ = false;
  bool failed_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
};

/// What the player's settings allow content of `domainUrl`, asked by `requester`, to do with files (all false
/// without settings): local reading off, uploads or downloads blocked for the domain's host.
struct FileTransferSwitches {
  bool readingOff = false;
  bool uploadBlocked = false;
  bool downloadBlocked = false;
};
FileTransferSwitches fileTransferSwitches(const Player* player, const SecurityContext* requester,
                                          const std::string& domainUrl);

/// The host of an absolute URL ("" without "://").
std::string uploadUrlHost(const std::string& url);
/// Whether a URL, leading blanks aside, is http or https, in any case.
bool isHttpUploadUrl(std::string url);

}  // namespace qz::storage
