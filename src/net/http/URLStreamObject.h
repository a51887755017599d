#pragma once
// The native part of a script URLStream: an event dispatcher with the load
// it runs (a platform URL stream whose client turns the stream's reports
// into the script's events) and the bytes received and not yet read.
// Player's thread only.
//
// A load reports, in order: "open"; "progress" per piece of the body;
// "httpResponseStatus" for application content once the response is in;
// then "httpStatus" and "complete", or "httpStatus" and "ioError" 2032.
// The object stays alive while its load runs (the load roots it).

#include <cstdint>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/object/ClassClosure.h"

namespace qz::net {

class URLStreamLoad;

class URLStreamClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit URLStreamClass(DispatchTable* classTable);
  static ScriptObject* createInstance(ClassClosure* cls);
};

class URLStreamObject : public events::EventDispatcherObject {
 public:
  URLStreamObject(DispatchTable* table, ScriptObject* delegate);
  ~URLStreamObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Starts a load of `request` (a URLRequest), dropping the one in
  /// progress. Raises the request's errors (TypeError 2007 for a null
  /// request or URL, the navigation refusal, ArgumentError 2096 and 2145
  /// for headers). The stream starts after the call returned.
  void load(ScriptObject* request);
  /// Drops the load and the unread bytes; IOError 2029 without a stream.
  void close();
  /// True from load until close, also after the load ended.
  bool connected() const { return connected_; }
  /// The reader over the unread bytes; IOError 2029 without a stream.
  DataReader& reader();

  uint32_t endian = kBigEndian;
  uint32_t objectEncoding = kDefaultObjectEncoding;

  // ---- what the load reports (player's thread; run listeners) ----
  void onOpen();
  void onLength(int64_t length);
  void onData(const uint8_t* bytes, size_t length);
  void onHttpResponseStatus(int32_t status, const std::string& requestedUrl, const std::string& url,
                            const std::string& headers);
  /// The requester may not read the URL: "httpStatus", then "securityError"
  /// `errorId` (2170 for custom headers, else 2048); the load is over.
  void onProhibited(int32_t errorId, const std::string& requesterUrl, const std::string& url);
  void onEnd(bool success, int32_t status, const std::string& requestedUrl, const std::string& finalUrl);
  /// A response URL's access check runs: received bytes, "progress" and
  /// "complete" wait for its verdict.
  void holdData() { held_ = true; }
  bool held() const { return held_; }
  /// The load ended well while held: "complete" waits for the verdict.
  bool completePending() const { return completePending_; }
  /// The verdict allowed the response: what waited is reported.
  void releaseHeldData();
  /// The verdict refused the response: the bytes that waited are dropped.
  void dropHeldData();
  /// A server certificate failed verification: a cancelable
  /// "certificateError" 2128 for the listeners there are (the load fails
  /// whatever they do).
  void onCertificateProblem(const std::string& text);
  /// The load's client is going away.
  void forgetLoad(URLStreamLoad* load);

 private:
  class Reader;
  void dropLoad();
  /// The URL that answered goes on the request (useRedirectedURL reads it).
  void recordResponseUrl(const std::string& url);
  [[noreturn]] void noStream();

  URLStreamLoad* load_ = nullptr;  ///< Owned by its platform stream; null when none runs.
  std::vector<uint8_t> buffer_;    ///< Received bytes; those before readPosition_ were read.
  size_t readPosition_ = 0;
  bool connected_ = false;
  uint32_t bytesLoaded_ = 0;
  uint32_t bytesTotal_ = 0;
  Reader* reader_ = nullptr;       ///< Owned; made with the first load.
  CountedBarrierPointer<ScriptObject> request_;  ///< The URLRequest of the last load.
  bool held_ = false;              ///< A response URL's check is pending.
  bool completePending_ = false;   ///< The load ended well while held.
  int32_t pendingStatus_ = 0;      ///< Of the end that waits.
  std::string pendingRequestedUrl_, pendingFinalUrl_;
};

}  // namespace qz::net
