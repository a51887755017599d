/*
 * Runs a script's URL load on a platform stream and turns what the stream reports into events and
 * readable bytes. load() prepares the request and links three objects: the platform stream owns a
 * URLStreamLoad client, which holds on to the URLStreamObject until detach(). Access is asked
 * before the stream starts, for redirects that carry script headers and for response URLs; a
 * verdict finds its load again by the stream's number. While a response check runs, held_ hides
 * the bytes from the Reader and parks "progress" and "complete" until releaseHeldData() or
 * dropHeldData() settles them.
 */
#include "net/http/URLStreamObject.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "apilib/URLRequest.h"
#include "display/events/EventHost.h"
#include "display/events/NativeClass.h"
#include "memory/gc/GC.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/PlayerNetworking.h"
#include "net/http/RequestHeaders.h"
#include "net/http/ResponseUrl.h"
#include "net/http/ScriptRequest.h"
#include "net/http/UrlStreamClient.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/RequestHeaderBlock.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::net {
namespace {

String* stringOf(VmCore* core, const std::string& text) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

}  // namespace

// The client of one load; owned by its platform stream. Roots its object
// while attached, so that a URLStream nobody references finishes its load.
class URLStreamLoad final : public UrlStreamClient {
 public:
  // The root spans the owner_ field itself, so nulling that field in detach() lifts the root too.
  // `requester` may be null; this load then asks no access questions.
  URLStreamLoad(URLStreamObject* owner, GC* gc, std::string requestedUrl, bool applicationContent,
                SecurityContext* requester)
      : owner_(owner), root_(gc, &owner_, sizeof owner_), requestedUrl_(std::move(requestedUrl)),
        applicationContent_(applicationContent), requester_(requester) {
    // Counted as well as rooted: an object of no count is freed whatever roots say.
    retainCountedRef(&owner_);
  }
  // The stream goes (the player reaps it, or shuts down): its object forgets the load.
  ~URLStreamLoad() override {
    // After detach() there is nothing left to undo. Otherwise the object is told first, because
    // releasing the reference nulls owner_.
    if (!owner_) return;
    owner_->forgetLoad(this);
    releaseCountedRef(&owner_);
  }

  // Set by URLStreamObject::load() once the stream exists, since stream and client each need the
  // other's address. The verdicts and end() use it without a null test.
  PlatformUrlStream* stream = nullptr;

  /// The object lets go: nothing more reaches it and the stream stops.
  void detach() {
    // The reference goes before the cancel, so whatever the stream still reports while cancelling
    // finds owner_ null and raises no event.
    if (owner_) releaseCountedRef(&owner_);  // stores null
    if (stream && !stream->isCancelled()) stream->cancel();
  }

  // The request step: may the requester read the URL?
  void openStream(PlatformUrlStream& s) override {
    auto* player = static_cast<Player*>(s.player());
    if (player) attachPlayerNetworking(*player);
    if (!requester_ || !player) return (void)s.start();
    std::vector<PryleString> headerNames = customHeaderNames(s.request().headerText);
    // Taken before the move below empties the names; it later picks the error number of a refusal.
    const bool sendsHeaders = !headerNames.empty();
    askAccess(s, requestedUrl_, std::move(headerNames),
              [sendsHeaders](URLStreamLoad& load, bool allowed) { load.onAccessVerdict(allowed, sendsHeaders); });
  }

  // A redirect to another domain would carry the script's headers there:
  // the target's policy must let the requester send them.
  bool checkRedirectHeaders(PlatformUrlStream& s, const std::string& url) override {
    // False means that no question was asked. True means that one is under way, and
    // onRedirectHeadersVerdict() answers the stream through resumeAfterRedirectCheck().
    if (!requester_ || !s.player() || !owner_) return false;
    askAccess(s, url, customHeaderNames(s.request().headerText),
              [url](URLStreamLoad& load, bool allowed) { load.onRedirectHeadersVerdict(allowed, url); });
    return true;
  }

  void onRedirectHeadersVerdict(bool allowed, const std::string& url) {
    // The stream is told either way, as it waits for the answer. A refusal then also ends the
    // load, and the error names the redirect's target instead of the URL first requested.
    stream->resumeAfterRedirectCheck(allowed);
    if (allowed) return;
    URLStreamObject* owner = owner_;
    detach();
    if (owner) owner->onProhibited(2170, requester_->url(), url);
  }

  void onAccessVerdict(bool allowed, bool sendsHeaders) {
    if (allowed) {
      stream->start();
      return;
    }
    // A refused read goes no further.
    URLStreamObject* owner = owner_;
    // detach() nulls owner_, which is why the pointer is copied above and the report goes through
    // the copy.
    detach();
    if (owner) owner->onProhibited(sendsHeaders ? 2170 : 2048, requester_->url(), requestedUrl_);
  }

  bool opened() override {
    if (owner_) owner_->onOpen();
    return true;
  }
  void responseReceived(int64_t length) override {
    if (owner_) owner_->onLength(length);
  }
  // Every response URL is checked again; its bytes wait for the verdict.
  bool redirected(const std::string& url) override {
    // Stored before the tests below, because end() reports it as the final URL even when one of
    // them fails the load.
    finalUrl_ = url;
    const std::string checked = responseCheckUrl(requestedUrl_, url);
    // A hit ends the load as a failure, with "ioError", before any access question is put.
    if (hasDotDotSegmentBeforeQuery(checked)) {
      end(false);
      return false;
    }
    auto* player = static_cast<Player*>(stream->player());
    if (requester_ && player && owner_) {
      // The hold must be in place before the question is asked. If the verdict came inside
      // checkUrlAccess(), a later hold would have nothing left to release it.
      owner_->holdData();
      const uint32_t sequence = stream->sequence();
      auto* request = new NetworkRequest(
          &player->networkChecks(), requester_,
          [sequence, checked](NetworkRequest*, bool allowed) {
            auto* s = dynamic_cast<PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
            auto* load = s ? dynamic_cast<URLStreamLoad*>(s->client()) : nullptr;
            if (load) load->onResponseVerdict(allowed, checked);
          },
          requester_->url().c_str(), checked.c_str(), requester_->url().c_str(), checked.c_str(),
          NetworkRequest::packFlags(domainMatchFor(requester_), true, false));
      NetworkRequest::checkUrlAccess(request);
    }
    // owner_ is tested again because a refusal given inside checkUrlAccess() would already have
    // detached it; the return value below covers the same case through isCancelled().
    if (owner_ && applicationContent_ && stream->status() > 0)
      owner_->onHttpResponseStatus(stream->status(), requestedUrl_, url, stream->responseHeaders());
    return !stream->isCancelled();
  }

  void onResponseVerdict(bool allowed, const std::string& checked) {
    URLStreamObject* owner = owner_;
    if (!owner) return;
    if (allowed) {
      // Read before the release, which clears the flag. If the body has already ended, the load
      // lets go first and the object reports "complete" on its own; if not, the load stays
      // attached for the bytes still to come.
      const bool ended = owner->completePending();
      if (ended) detach();
      owner->releaseHeldData();
      return;
    }
    // What arrived from a URL the requester may not read never reaches it.
    detach();
    // Emptied before onProhibited() runs listeners, so a "securityError" listener that tries to
    // read finds nothing.
    owner->dropHeldData();
    owner->onProhibited(2048, requester_->url(), checked);
  }

  void dataReceived(const uint8_t* bytes, size_t length) override {
    if (owner_ && length > 0) owner_->onData(bytes, length);
  }
  void completed() override { end(true); }
  void failed() override { end(false); }
  int certificateInvalid(const std::string& message) override {
    if (owner_) owner_->onCertificateProblem(message);
    return 1;  // refused, whatever the listeners did
  }

 private:
  // May the requester read `target` (and send it `headerNames`)? The
  // verdict may come frames later (a policy file); it finds the stream by
  // its number, so a stream that went meanwhile is simply not found.
  template <class Verdict>
  void askAccess(PlatformUrlStream& s, const std::string& target, std::vector<PryleString> headerNames,
                 Verdict verdict) {
    auto* player = static_cast<Player*>(s.player());
    const bool sendsHeaders = !headerNames.empty();
    const uint32_t sequence = s.sequence();
    const char* requesterUrl = requester_->url().c_str();
    auto* request = new NetworkRequest(
        &player->networkChecks(), requester_,
        [sequence, verdict](NetworkRequest*, bool allowed) {
          auto* stream = dynamic_cast<PlatformUrlStream*>(PlayerAsyncRegistry::instance().find(sequence));
          auto* load = stream ? dynamic_cast<URLStreamLoad*>(stream->client()) : nullptr;
          if (load) verdict(*load, allowed);
        },
        requesterUrl, target.c_str(), requesterUrl, target.c_str(),
        NetworkRequest::packFlags(domainMatchFor(requester_), true, sendsHeaders));
    request->headerNames = std::move(headerNames);
    NetworkRequest::checkUrlAccess(request);
  }

  void end(bool success) {
    URLStreamObject* owner = owner_;
    // Only a success waits: the load stays attached so that onResponseVerdict() can still reach
    // the object. A failure falls through and is reported at once, even while bytes are held.
    if (success && owner && owner->held()) {
      // The stream (and this client) stays until the response URL's verdict,
      // which finds it by its number; "complete" waits with it.
      owner->onEnd(true, stream->status(), requestedUrl_, finalUrl_.empty() ? requestedUrl_ : finalUrl_);
      return;
    }
    detach();
    // finalUrl_ is empty when redirected() never ran; the requested URL then serves as both.
    if (owner) owner->onEnd(success, stream->status(), requestedUrl_, finalUrl_.empty() ? requestedUrl_ : finalUrl_);
  }

  URLStreamObject* owner_;
  CollectorRoot root_;  ///< Over owner_.
  std::string requestedUrl_;
  std::string finalUrl_;
  bool applicationContent_;
  SecurityContext* requester_;  ///< Lives as long as the player.
};

// Reads straight from the owner's buffer_ and readPosition_ and keeps no bytes of its own, so one
// reader serves every load of the object.
class URLStreamObject::Reader final : public DataReader {
 public:
  explicit Reader(URLStreamObject* owner) : owner_(owner) {}
  Toplevel* toplevel() const override { return owner_->toplevel(); }
  // Held bytes are not there yet for the script.
  uint32_t available() override {
    return owner_->held_ ? 0 : uint32_t(owner_->buffer_.size() - owner_->readPosition_);
  }
  void read(void* buffer, uint32_t count) override {
    // Must come first: neither the copy nor the position change below tests `count` against what
    // is there.
    checkAvailable(count);
    if (count) std::memcpy(buffer, owner_->buffer_.data() + owner_->readPosition_, count);
    owner_->readPosition_ += count;
    // Read bytes go once they are most of the buffer.
    if (owner_->readPosition_ > 65536 && owner_->readPosition_ * 2 > owner_->buffer_.size()) {
      // The bytes moved are fewer than the bytes dropped, which keeps the cost of many small reads
      // low. With 150000 bytes buffered, position 70000 changes nothing (140000 is not above
      // 150000); at 80000 the first 80000 go, the other 70000 move to the front and the position
      // restarts at 0.
      owner_->buffer_.erase(owner_->buffer_.begin(), owner_->buffer_.begin() + long(owner_->readPosition_));
      owner_->readPosition_ = 0;
    }
  }

 private:
  URLStreamObject* owner_;
};

ClassClosure* URLStreamClass::create(DispatchTable* classTable) { return allocate<URLStreamClass>(classTable); }

URLStreamClass::URLStreamClass(DispatchTable* classTable) : ClassClosure(classTable, &URLStreamClass::createInstance) {
  createPrototypeObject();
}

ScriptObject* URLStreamClass::createInstance(ClassClosure* cls) { return events::createNativeInstance<URLStreamObject>(cls); }

URLStreamObject::URLStreamObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}

URLStreamObject::~URLStreamObject() {
  // The platform stream may outlive this object, so its client must not keep a pointer to it.
  dropLoad();
  delete reader_;
}

void URLStreamObject::noStream() {
  static_cast<PlayerToplevel*>(toplevel())->throwPlayerError(ErrorId::StreamNotOpen);
}

DataReader& URLStreamObject::reader() {
  // connected_ stays true after a load has ended, so the bytes can still be read in and after
  // "complete".
  if (!connected_ || !reader_) noStream();
  // Both settings are copied on every access, so a change by the script takes effect with its next
  // read, even in the middle of a load.
  reader_->setEndian(endian);
  reader_->setObjectEncoding(objectEncoding);
  return *reader_;
}

void URLStreamObject::forgetLoad(URLStreamLoad* load) {
  // Compared first, so that an old load going away cannot clear the pointer to its successor.
  if (load_ == load) load_ = nullptr;
}

void URLStreamObject::dropLoad() {
  if (load_) {
    // Detached but not deleted: the platform stream owns the load.
    load_->detach();
    load_ = nullptr;
  }
}

void URLStreamObject::close() {
  // Closing after "complete" is fine, as connected_ is still set; a second close() in a row raises
  // the error.
  if (!connected_) noStream();
  dropLoad();
  buffer_.clear();
  readPosition_ = 0;
  connected_ = false;
  held_ = completePending_ = false;
}

void URLStreamObject::load(ScriptObject* request) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  VmCore* vm = core();
  // 1. A load in progress is dropped.
  dropLoad();
  buffer_.clear();
  readPosition_ = 0;
  connected_ = false;
  held_ = completePending_ = false;
  // Tested after the reset above, so load(null) also ends the load in progress and leaves the
  // object unconnected. The same holds for each error raised further down, up to where connected_
  // is set.
  if (!request) top->throwPlayerError(ErrorId::NullParameter, {vm->internLatin1Chars("request")});
  SecurityContext* caller = top->callerSecurityContext();
  if (!caller) caller = top->currentSecurityContext();
  // 2. The URL, and whether the caller may go there.
  const std::string url = resolveRequestUrl(top, request, caller);
  // Kept so that recordResponseUrl() can write the answering URL to it when the load ends.
  request_.set(gc(), this, request);
  Player* player = nullptr;
  if (PlayerVmCore* pc = top->playerCore()) player = pc->player();
  if (!player) top->throwPlayerError(ErrorId::StreamNotOpen);
  checkRequestNavigation(top, player, url, caller, 1, "URLStream.load");
  // 3-5. Headers, body and options.
  ScriptStreamRequest prepared = prepareStreamRequest(top, player, request, url, caller);
  UrlStreamRequest& r = prepared.stream;
  const bool application = prepared.applicationContent;
  // Decided once, here: a listener added after load() does not change what this stream delivers.
  r.deliverErrorResponses = willTrigger(vm->internLatin1Chars("httpResponseStatus"));
  // 6. The reader, then the stream, which starts after this call.
  if (!reader_) reader_ = new Reader(this);
  connected_ = true;
  bytesLoaded_ = bytesTotal_ = 0;
  auto client = std::make_unique<URLStreamLoad>(this, vm->gc(), url, application, caller);
  auto* stream = new PlatformUrlStream(player, client.get());
  // The raw pointers are taken while `client` still holds the load; adoptClient() then moves
  // ownership to the stream, and load_ only observes.
  client->stream = stream;
  load_ = client.get();
  stream->setRequest(std::move(r));
  stream->adoptClient(std::move(client));
  // Comes last, when the request and the client are both in place.
  stream->queue();
}

void URLStreamObject::onOpen() {
 dispatchSimpleEvent(core()->internLatin1Chars("open"), false, false); }

// A negative length counts as a total of 0.
void URLStreamObject::onLength(int64_t length) { bytesTotal_ = length < 0 ? 0 : uint32_t(length); }

void URLStreamObject::onData(const uint8_t* bytes, size_t length) {
  buffer_.insert(buffer_.end(), bytes, bytes + length);
  // Counts bytes received, whether read or not, so it does not shrink when the script reads.
  bytesLoaded_ += uint32_t(length);
  // Dispatched last, because a listener may call close() or load(), which empty the buffer.
  if (!held_) dispatchProgressEvent(core()->internLatin1Chars("progress"), false, false, bytesLoaded_, bytesTotal_);
}

void URLStreamObject::releaseHeldData() {
  if (!held_) return;
  // Cleared before any event: listeners must see the bytes as available, and onEnd() below would
  // otherwise park "complete" again.
  held_ = false;
  // One event stands for all held pieces: 1000 and then 500 bytes give a single "progress" with
  // bytesLoaded 1500. An empty body gives none.
  if (buffer_.size() > readPosition_)
    dispatchProgressEvent(core()->internLatin1Chars("progress"), false, false, bytesLoaded_, bytesTotal_);
  // Looked at only after "progress" has run, so a listener that called close() or load() there has
  // cleared it and no "complete" follows.
  if (completePending_) {
    completePending_ = false;
    onEnd(true, pendingStatus_, pendingRequestedUrl_, pendingFinalUrl_);
  }
}

void URLStreamObject::dropHeldData() {
  // connected_ is left alone, so reader() still works afterwards and has 0 bytes available.
  held_ = false;
  completePending_ = false;
  buffer_.clear();
  readPosition_ = 0;
  bytesLoaded_ = 0;
}

void URLStreamObject::onHttpResponseStatus(int32_t status, const std::string& requestedUrl, const std::string& url,
                                           const std::string& headers) {
  VmCore* vm = core();
  dispatchHttpResponseStatus(uint32_t(status), stringOf(vm, requestedUrl), stringOf(vm, url), stringOf(vm, headers));
}

void URLStreamObject::onCertificateProblem(const std::string& text) {
  VmCore* vm = core();
  String* type = vm->internLatin1Chars("certificateError");
  if (!willTrigger(type)) return;
  dispatchClassEvent(events::EventClassId::SecurityErrorEvent, type, false, true,
                     {stringToValue(stringOf(vm, text)), intToValue(2128)});
}

void URLStreamObject::recordResponseUrl(const std::string& url) {
  // request_ is empty until a first load has resolved its URL. The value lands on the script's own
  // request object, where a later load of it can find it.
  if (ScriptObject* request = request_.get()) abc_apilib::URLRequest_::set__responseUrl(request, stringOf(core(), url));
}

bool URLStreamObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  // Shaded once, on the first step; the later steps belong to the base class. load_ needs no
  // tracing, since it is owned by the stream and has a root of its own.
  if (cursor == 0) gc->shadeObject(request_.get());
  return more;
}

void URLStreamObject::onProhibited(int32_t errorId, const std::string& requesterUrl, const std::string& url) {
  // Cleared before the listeners run, so a load() started by one of them keeps its new pointer.
  load_ = nullptr;
  recordResponseUrl(url);
  VmCore* vm = core();
  String* httpStatus = vm->internLatin1Chars("httpStatus");
  // Status 0 stands for an answer that is not passed on, and the refused URL fills both URL
  // arguments.
  if (willTrigger(httpStatus))
    dispatchHTTPStatusEvent(httpStatus, false, false, 0, stringOf(vm, url), stringOf(vm, url));
  dispatchSecurityErrorEvent(errorId, stringOf(vm, requesterUrl), stringOf(vm, url));
}

void URLStreamObject::onEnd(bool success, int32_t status, const std::string& requestedUrl, const std::string& finalUrl) {
  if (success && held_) {
    // "complete" waits for the response URL's verdict.
    completePending_ = true;
    pendingStatus_ = status;
    pendingRequestedUrl_ = requestedUrl;
    pendingFinalUrl_ = finalUrl;
    return;
  }
  // As in onProhibited(), cleared before any listener can start the next load. connected_ stays
  // set, so the body remains readable.
  load_ = nullptr;
  recordResponseUrl(finalUrl);
  VmCore* vm = core();
  String* httpStatus = vm->internLatin1Chars("httpStatus");
  if (willTrigger(httpStatus))
    dispatchHTTPStatusEvent(httpStatus, false, false, status, stringOf(vm, requestedUrl), stringOf(vm, finalUrl));
  if (success) {
    dispatchSimpleEvent(vm->internLatin1Chars("complete"), false, false);
  } else {
    dispatchIOErrorEvent(vm->internLatin1Chars("ioError"), false, false, 2032, stringOf(vm, requestedUrl));
  }
}

}  // namespace qz::net
