/*
 * Carries one URL load from its request to the closing client call. start() chooses by URL prefix
 * between reading a local file and opening a transfer on the HTTP session, and both roads report
 * through the same client object. On the network road the posted messages run the on... handlers,
 * and a redirect rewrites request_ and goes back through openTransfer() for the next hop.
 * networkActive_, localActive_ and redirectChecking_ decide whether a late message still counts,
 * so an ending clears its flag before the client hears of it. Client calls may cancel the stream,
 * which is why isCancelled() is asked again between them.
 */
#include "net/http/PlatformUrlStream.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "memory/base/PryleString.h"
#include "net/http/RequestHeaders.h"
#include "net/http/UrlStreamClient.h"
#include "net/http/internal/HttpSession.h"
#include "net/http/internal/UrlStreamMessages.h"
#include "player/Player.h"
#include "player/RequestHeaderBlock.h"
#include "security/NetworkRequest.h"
#include "security/UrlRecord.h"

namespace qz::net {
namespace {

// Both the size of one read and the limit for reading on the player's thread: a file of 65536
// bytes is still read there, one of 65537 goes to the reader thread.
constexpr size_t kPieceBytes = 65536;
// More hops than this fail the load, however its client listens: a loop of
// redirects never completes. (As a transfer limited to this many: the hop
// after the last one allowed is the failure.)
constexpr int kMaxRedirects = 20;

// Skips blanks and tabs in front of `text` and lowers only the letters of `text`, so `prefix` must
// be given in lower case. " FILE:/a" matches "file:"; "fil" runs out of characters and does not.
bool hasPrefixIgnoreCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  for (const char* p = prefix; *p; ++p, ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *p) return false;
  }
  return true;
}

bool isLocalUrl(const std::string& url) {
  return hasPrefixIgnoreCase(url, "file:") || hasPrefixIgnoreCase(url, "app:/") ||
         hasPrefixIgnoreCase(url, "app-storage:/");
}

std::string hostOf(const std::string& url) {
  std::string host;
  CURLU* u = curl_url();
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
    curl_free(h);
  }
  curl_url_cleanup(u);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

}  // namespace

LocalUrlRoots& LocalUrlRoots::instance() {
  static LocalUrlRoots roots;
  return roots;
}

HttpSessionSettings& HttpSessionSettings::instance() {
  static HttpSessionSettings settings;
  return settings;
}

PlatformUrlStream::PlatformUrlStream(Player* player, UrlStreamClient* client) : PlayerUrlStream(player, client) {}

void PlatformUrlStream::setRequest(UrlStreamRequest request) {
  request_ = std::move(request);
  setRequestRecord(request_.url, request_.body, request_.hasBody, std::string(), request_.method,
                   request_.contentSwfVersion);
  // The record may have changed the method and body by the player's rules. They are read back
  // because openTransfer() builds the transfer from request_, not from the record.
  request_.method = recordedMethod();
  request_.body = recordedBody();
  request_.hasBody = recordedHasBody();
}

// The reader thread uses this object, so it must be joined before the members go; destroying a
// joinable std::thread would end the program. The stop flag is set first, or the join would wait
// for the rest of the file.
PlatformUrlStream::~PlatformUrlStream() {
  dropTask();
  stopReading_.store(true, std::memory_order_release);
  if (reader_.joinable()) reader_.join();
}

void PlatformUrlStream::onCancel() { dropTask(); }

// Clearing networkActive_ makes finish, error and redirect messages already on their way return at
// once. Zeroing the id lets this run twice, as it does when a cancelled stream is destroyed. A
// background reader sees the stop flag at its next turn, after the read it is in.
void PlatformUrlStream::dropTask() {
  networkActive_ = false;
  if (transfer_) {
    HttpSession::instance().cancel(transfer_);
    transfer_ = 0;
  }
  stopReading_.store(true, std::memory_order_release);
}

void PlatformUrlStream::startLater() { Player::postAsyncMessage(this, new UrlStartMessage()); }

void PlatformUrlStream::queue() {
  if (auto* player = static_cast<Player*>(this->player())) player->queueUrlRequest(this);
}

void PlatformUrlStream::openStream() {
  if (!isCancelled() && client_) client_->openStream(*this);
}

void UrlStreamClient::openStream(PlatformUrlStream& stream) { stream.start(); }

// The raw pointer is taken before the move empties `client`. It may be the same object the
// constructor was given, as it is for policy files.
void PlatformUrlStream::adoptClient(std::unique_ptr<UrlStreamClient> client) {
  client_ = client.get();
  ownedClient_ = std::move(client);
}

// A stream cancelled beforehand returns false without any call to the client.
bool PlatformUrlStream::start() {
  if (isCancelled()) return false;
  return isLocalUrl(request_.url) ? startLocal() : startNetwork();
}

// ---- local road --------------------------------------------------------------------------------

bool PlatformUrlStream::startLocal() {
  // 1. The client sees the requested URL as the final one.
  finalUrl_ = request_.url;
  // A client that answers false has declined the URL itself, so no failed() follows, unlike the
  // refusals below.
  if (!client_->redirected(request_.url)) return false;
  // 2. An application or storage URL maps to a native path; a file URL
  // (its host, localhost included, dropped) is decoded into one.
  std::string path;
  auto& roots = LocalUrlRoots::instance();
  // File URLs never reach the resolver. `resolve` is tested before the call because calling an
  // empty std::function throws; an application URL without a resolver or a mapping fails just
  // below.
  bool mapped = !hasPrefixIgnoreCase(request_.url, "file:") && roots.resolve && roots.resolve(request_.url, &path);
  if (!mapped) {
    if (!hasPrefixIgnoreCase(request_.url, "file:")) {
      client_->failed();
      return false;
    }
    PryleString decoded;
    if (!fileUrlToPath(request_.url.c_str(), &decoded, false, true)) {
      client_->failed();
      return false;
    }
    path = decoded.text();
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // The open descriptor is examined, not the path, so the file tested is the file read.
  // Directories, pipes and devices are refused. The descriptor is closed only if open() gave one,
  // since its failure leads here too.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    client_->failed();
    return false;
  }
  if (!client_->opened()) {
    ::close(fd);
    client_->failed();
    return false;
  }
  const int64_t size = st.st_size;
  // An empty file skips this call and goes on to the loop below, which delivers one piece of 0
  // bytes and completes.
  if (size > 0) client_->responseReceived(size);
  if (isCancelled()) {
    ::close(fd);
    return false;
  }
  if (size > static_cast<int64_t>(kPieceBytes)) {
    localActive_ = true;
    // An earlier dropTask() may have left the flag set, and the reader would then quit at once.
    // beginWork() pairs with the reader's endWork(), so it too must come before the thread exists.
    // From the thread's start on, the reader closes `fd`.
    stopReading_.store(false, std::memory_order_release);
    beginWork();
    reader_ = std::thread([this, fd] { readInBackground(fd); });
    return true;
  }
  // Small files on the player's thread; the last piece has 0 bytes.
  std::vector<uint8_t> buffer(kPieceBytes);
  // A file of 100 bytes gives pieces of 100 and 0 bytes, then completed(). A cancel from inside
  // dataReceived() ends the loop without completed().
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      client_->failed();
      return false;
    }
    client_->dataReceived(buffer.data(), static_cast<size_t>(n));
    if (n == 0 || isCancelled()) break;
  }
  ::close(fd);
  if (!isCancelled()) client_->completed();
  return true;
}

// Each piece gets its own message, which is not touched again once posted. A file of 200000 bytes
// gives three pieces of 65536 bytes, one of 3392 and then the end message; unlike the loop on the
// player's thread, it posts no piece of 0 bytes.
void PlatformUrlStream::readInBackground(int fd) {
  bool failed = false;
  while (!stopReading_.load(std::memory_order_acquire)) {
    auto* piece = new UrlDataMessage();
    piece->bytes.resize(kPieceBytes);
    ssize_t n = ::read(fd, piece->bytes.data(), piece->bytes.size());
    if (n < 0 && errno == EINTR) {
      delete piece;
      continue;
    }
    if (n <= 0) {
      delete piece;
      failed = n < 0;
      break;
    }
    piece->bytes.resize(static_cast<size_t>(n));
    Player::postAsyncMessage(this, piece);
  }
  ::close(fd);
  // Posted after the last piece, so the client has the data before the ending. A stopped reader
  // posts no ending.
  if (!stopReading_.load(std::memory_order_acquire)) Player::postAsyncMessage(this, new UrlLocalEndMessage(failed));
  endWork();  // the last access
}

void PlatformUrlStream::onLocalReadEnded(bool failed) {
  if (!localActive_) return;
  localActive_ = false;
  if (failed) {
    client_->failed();
  } else {
    client_->completed();
  }
}

// ---- network road ------------------------------------------------------------------------------

bool PlatformUrlStream::startNetwork() {
  // Comes before the URL is examined, so a URL without a host gives the client opened() and then
  // failed().
  client_->opened();
  if (!openTransfer()) {
    client_->failed();
    return false;
  }
  return true;
}

// With an own time-out of 5000, version 7 still gets 3600000 and version 9 gets 5000. Zero,
// negative, infinite or NaN values, and versions below 6, fall back to the session's setting.
// openTransfer() rounds the result up, so 0.5 becomes 1, and caps it to keep the integer
// conversion in range.
double PlatformUrlStream::idleTimeoutMs(const UrlStreamRequest& request) {
  const int32_t version = request.contentSwfVersion;
  if (version == 6 || version == 7) return 3600.0 * 1000.0;
  if (request.idleTimeoutSet && version >= 8 && request.idleTimeoutMs > 0 && std::isfinite(request.idleTimeoutMs))
    return request.idleTimeoutMs;
  return HttpSessionSettings::instance().defaultIdleTimeoutMs.load();
}

// Runs for the first request and again for each followed redirect, reading the current hop's
// values from request_. False means that no transfer is running; telling the client is left to the
// caller.
bool PlatformUrlStream::openTransfer() {
  HttpTransferSpec spec;
  spec.url = request_.url;
  if (hostOf(spec.url).empty()) return false;
  spec.method = request_.method.empty() ? "GET" : request_.method;
  spec.body = request_.body;
  spec.hasBody = request_.hasBody;
  HeaderLayoutInput in;
  in.headerText = request_.hasHeaderText ? &request_.headerText : nullptr;
  in.hasBody = request_.hasBody;
  in.explicitContentType = request_.explicitContentType;
  in.amfRequest = request_.amfRequest;
  in.useCache = request_.useCache;
  in.userAgent = request_.userAgent;
  in.hasRequesterContext = request_.hasRequesterContext;
  in.ownRefererAllowed = request_.ownRefererAllowed;
  in.requesterUrl = request_.requesterUrl;
  in.requestUrl = request_.url;
  HeaderLayout layout = layoutRequestHeaders(in);
  spec.headerLines = std::move(layout.lines);
  if (!layout.useCache) spec.headerLines.push_back("Cache-Control: no-cache");
  spec.manageCookies = request_.manageCookies;
  spec.followRedirects = request_.followRedirects;
  // Credentials: only to the host they were set for, only over https.
  if (request_.authenticate && !request_.user.empty() && hasPrefixIgnoreCase(spec.url, "https:")) {
    std::string owner = request_.credentialsHost.empty() ? std::string() : request_.credentialsHost;
    if (owner.empty()) {
      request_.credentialsHost = hostOf(request_.url);
      owner = request_.credentialsHost;
    }
    // hostOf() returns lower case, so a configured host has to be lowered as well before the two
    // are compared.
    for (char& c : owner)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (hostOf(spec.url) == owner) {
      spec.user = request_.user;
      spec.password = request_.password;
    }
  }
  // Every load has a time-out: a server that stops answering fails it
  // instead of keeping it open for ever.
  spec.idleTimeoutMs = static_cast<int64_t>(std::ceil(std::min(idleTimeoutMs(request_), 1e15)));
  spec.maxBodyBytes = request_.maxBodyBytes;
  transfer_ = HttpSession::instance().add(this, std::move(spec));
  networkActive_ = transfer_ != 0;
  return networkActive_;
}

void PlatformUrlStream::onHttpResponse(const std::string& url, int32_t status, int64_t expectedLength,
                                       const std::string& headers) {
  // Stored before any client call, because deliverData() and finish() judge the load by it.
  status_ = status;
  if (status < 400 || request_.deliverErrorResponses || request_.requesterSwfVersion >= 10)
    client_->responseReceived(expectedLength);
  if (isCancelled()) return;
  responseHeaders_ = headers;
  client_->setResponseHeaders(headers, status);
  if (isCancelled()) return;
  finalUrl_ = url;
  setFinalUrlRecord(url);
  // A client that declines the final URL ends the load here without failed(); dropTask() also
  // makes the later finish message do nothing.
  if (!client_->redirected(url)) dropTask();
}

void PlatformUrlStream::deliverData(const uint8_t* bytes, size_t length) {
  if (statusIsSuccess(status_) || request_.deliverErrorResponses || request_.requesterSwfVersion >= 10)
    client_->dataReceived(bytes, length);
}

void PlatformUrlStream::finish() {
  if (!networkActive_) return;
  networkActive_ = false;
  transfer_ = 0;
  // Narrower than the test in deliverData(): a requester of version 10 without
  // deliverErrorResponses receives the body of an unsuccessful answer and then failed().
  if (statusIsSuccess(status_) || request_.deliverErrorResponses) {
    client_->completed();
  } else {
    client_->failed();
  }
}

void PlatformUrlStream::onError(int32_t code, bool certificate) {
  (void)code;
  if (!networkActive_) return;
  networkActive_ = false;
  transfer_ = 0;
  // Told for its records only: an untrusted certificate is never accepted.
  if (certificate) client_->certificateInvalid("The SSL Certificate for this site is invalid");
  // certificateInvalid() may have cancelled the stream, so this is asked after it.
  if (!isCancelled()) client_->failed();
}

void PlatformUrlStream::onRedirect(int32_t status, int64_t expectedLength, const std::string& location, const std::string& headers) {
  if (!networkActive_) return;
  // The transfer that brought the redirect is over, but networkActive_ stays true because the load
  // goes on with the next one.
  transfer_ = 0;
  status_ = status;
  std::string method = request_.method.empty() ? "GET" : request_.method;
  // Counted before the comparison: the 20th redirect is still followed, the 21st fails the load.
  if (++redirects_ > kMaxRedirects) {
    networkActive_ = false;
    if (!isCancelled()) client_->failed();
    return;
  }
  if (!applyRedirectMethod(status, &method)) {
    // The redirect answer itself ends the load.
    onHttpResponse(request_.url, status, expectedLength, headers);
    // Does nothing if the client declined or cancelled inside onHttpResponse(), since
    // networkActive_ is then false already.
    finish();
    return;
  }
  // A request with its own headers goes on to another domain only once its
  // requester may send them there (its client asks the target's policy),
  // unless it may send them anywhere.
  // (The content type alone, on the header text's first line, is no header
  // of its own.)
  const bool customHeaders =
      request_.hasHeaderText &&
      RequestHeaderBlock(request_.headerText.c_str(), RequestHeaderBlock::kAfterFirstLine).hasText();
  if (customHeaders && !request_.trustedRedirects && !isSameDomainUrl(request_.url.c_str(), location.c_str(), true)) {
    // The flag, method and target are stored before the client is asked, so a verdict given from
    // inside that call finds them. Until the verdict no transfer runs, while networkActive_ keeps
    // the load alive.
    redirectChecking_ = true;
    checkedMethod_ = method;
    checkedLocation_ = location;
    if (!client_->checkRedirectHeaders(*this, location)) {
      redirectChecking_ = false;
      networkActive_ = false;
      client_->failed();
    }
    return;
  }
  followRedirect(method, location);
}

void PlatformUrlStream::resumeAfterRedirectCheck(bool allowed) {
  if (!redirectChecking_ || !networkActive_ || isCancelled()) return;
  // Cleared first, so one check takes one verdict; a second finds the flag down and returns.
  redirectChecking_ = false;
  if (!allowed) {
    networkActive_ = false;
    return;
  }
  followRedirect(checkedMethod_, checkedLocation_);
}

void PlatformUrlStream::followRedirect(const std::string& method, const std::string& location) {
  // A POST turned into a GET goes on without its body; a POST that stays one sends the same body
  // to the new URL.
  if (method != request_.method) {
    request_.body.clear();
    request_.hasBody = false;
  }
  request_.method = method;
  request_.url = location;
  // The redirect's status must not count for the next hop, whose own answer sets it anew.
  status_ = 0;
  if (!openTransfer()) {
    networkActive_ = false;
    client_->failed();
  }
}

}  // namespace qz::net
