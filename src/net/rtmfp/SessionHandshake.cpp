// The four-way opening of a session: IHello, RHello, IIKeying, RIKeying,
// with Redirect and RHello Cookie Change, the retransmission timers, the
// responder's stateless cookies and the tie-break of a simultaneous open.
// Steps that need the crypto adapter's expensive work run as work items the
// host hands back, so every step re-checks the session's state.

#include <cstring>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

// Base of the items that travel through the host's work queue. It owns what a half-finished step
// has produced, so dropping the last reference at any point frees the certificate and crypto that
// no session has taken. A step that hands one over must null the pointer here, or the session and
// this destructor would both give it back.
class SessionWork : public RefObject {
 public:
  // The session may be null, as it is for a responder whose session does not exist yet. Otherwise
  // it is retained, so it outlives the queued step even if it closes meanwhile.
  SessionWork(Session* session, CryptoAdapter* adapter) : session(session), adapter(adapter) {
    if (session) session->retain();
  }
  ~SessionWork() override {
    if (certificate) adapter->releaseCertificate(certificate);
    if (crypto) adapter->releaseSessionCrypto(crypto);
    if (session) session->release();
  }
  // A copy would hold the same certificate, crypto and session reference, and both destructors
  // would return them.
  SessionWork(const SessionWork&) = delete;
  SessionWork& operator=(const SessionWork&) = delete;

  Session* session;
  CryptoAdapter* adapter;
  PeerCertificate* certificate = nullptr;  ///< Owned until handed over.
  SessionCrypto* crypto = nullptr;         ///< Owned until handed over.
};

namespace {

// Bounds how far Redirects may grow a session's candidate list. onRedirect checks it;
// addCandidateAddress itself does not, so a direct caller is not held to it.
constexpr uint32_t kHandshakeMaxCandidates = 24;

// Writes the length as a VLU, then the bytes: a 64-byte cookie becomes the number 64 followed by
// 64 bytes. An empty field is the length 0 alone, and `bytes` may then be null.
bool handshakeField(ByteBuffer* buffer, const uint8_t* bytes, uint32_t n) {
  return appendVlu(n, buffer) && (n == 0 || buffer->append(bytes, n));
}

// Fixed four bytes without a length prefix, unlike the fields written by handshakeField.
bool handshakeSessionId(ByteBuffer* buffer, uint32_t id) {
  uint8_t bytes[4];
  writeSessionIdField(id, bytes);
  return buffer->append(bytes, 4);
}

// Replaces the buffer's content. With n == 0 it only empties the buffer, and `bytes` may be null.
bool handshakeSetBytes(ByteBuffer* buffer, const uint8_t* bytes, uint32_t n) {
  return buffer->setLength(0) && (n == 0 || buffer->append(bytes, n));
}

/// Signs the payload so far and appends the signature.
bool handshakeSign(CryptoAdapter* adapter, ByteBuffer* payload) {
  uint8_t* signature = nullptr;
  uint32_t length = 0;
  // The signature covers exactly what the payload holds at this moment, so anything appended later
  // is unsigned. It goes on without a length prefix and must therefore be the last part.
  if (!adapter->sign(payload->data(), payload->length(), &signature, &length)) return false;
  bool ok = length == 0 || payload->append(signature, length);
  // The adapter allocated the signature for the caller, so it is freed here whether or not the
  // append worked.
  baseFree(signature);
  return ok;
}

/// The certificate's peer-ID discriminator into `out`.
bool handshakePeerId(CryptoAdapter* adapter, const PeerCertificate* certificate, ByteBuffer* out) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!adapter->peerIdOf(certificate, &bytes, &length)) return false;
  // An empty peer ID counts as failure, so no session is ever entered in the tables under an empty
  // key by way of this function.
  bool ok = length > 0 && handshakeSetBytes(out, bytes, length);
  baseFree(bytes);
  return ok;
}

/// The initiator took an RHello.
class RHelloWork : public SessionWork {
 public:
  using SessionWork::SessionWork;
  // Where the RHello came from. It becomes the session's peer address in kWorkSendIIKeying, which
  // settles which of several candidates is used.
  NetAddress source;
  int32_t interfaceId = -1;
  ByteBuffer cookie;
  // Our own key component. It goes into the IIKeying and is later kept as ownComponent_, because
  // the responder's signature is checked against it too.
  ByteBuffer component;
  ByteBuffer payload;
};

// Carries the pieces of an RIKeying from onRIKeying through kWorkCheckRIKeying to
// kWorkInitiatorOpen. They are copies, as the packet buffer is refilled before the steps run.
class RIKeyingWork : public SessionWork {
 public:
  using SessionWork::SessionWork;
  ByteBuffer signedPart;
  ByteBuffer component;
  ByteBuffer signature;
};

// Takes the new cookie into kWorkRebuildIIKeying and brings the rebuilt chunk out to
// kWorkSendRebuiltIIKeying.
class CookieChangeWork : public SessionWork {
 public:
  using SessionWork::SessionWork;
  ByteBuffer cookie;
  ByteBuffer payload;
};

/// Retry records, the targets of their timers.
class IHelloRetry : public SessionWork {
 public:
  using SessionWork::SessionWork;
  NetAddress address;
  // IHellos queued so far to this one address; each adds 1500 ms to the next wait.
  uint32_t attempts = 0;
};

class IIKeyingRetry : public SessionWork {
 public:
  using SessionWork::SessionWork;
  // The chunk this timer was started for. Comparing it with the session's kept chunk tells the
  // timer whether it has been superseded.
  ByteBuffer payload;
  uint32_t attempts = 0;
};

}  // namespace

/// The responder took an IIKeying.
class IIKeyingWork : public SessionWork {
 public:
  // Starts without a session: the signature is checked and the keys are computed first, and
  // completeResponderOpen fills in the session once there is one.
  IIKeyingWork(CryptoAdapter* adapter) : SessionWork(nullptr, adapter) {}
  uint32_t initiatorSessionId = 0;
  ByteBuffer component;
  ByteBuffer payload;
  // How many leading bytes of `payload` the initiator's signature covers; the signature itself
  // lies outside them.
  uint32_t signedLength = 0;
  ByteBuffer signature;
  NetAddress source;
  int32_t interfaceId = -1;
  ByteBuffer responderComponent;
  ByteBuffer riKeying;
};

namespace {

// Sends one IHello and sets the next. With an initial delay of 0 the sends fall at about 0, 1500,
// 4500 and 9000 ms, as the waits are 1500, 3000 and 4500. There is no limit on attempts here; the
// session leaving kSessionOpening is what ends it.
void onIHelloRetry(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* retry = static_cast<IHelloRetry*>(target);
  Session* session = retry->session;
  // The first accepted RHello moves the session on, which silences the timers of all its
  // candidates. Cancelling also lets go of the retry record and the session reference it holds.
  if (session->state() != kSessionOpening) {
    timer->cancel();
    return;
  }
  ByteBuffer payload;
  const ByteBuffer& discriminator = session->discriminator();
  if (!handshakeField(&payload, discriminator.data(), discriminator.length()) ||
      !payload.append(session->tag().data(), session->tag().length())) {
    return;
  }
  session->manager()->startupSession()->queueChunk(kChunkIHello, payload.data(), payload.length(), nullptr, 0, -1,
                                                   retry->address, 1);
  timer->rescheduleIn(static_cast<int32_t>(retry->attempts * 1500 + 1500));
  ++retry->attempts;
}

}  // namespace

static void onIIKeyingRetryTimer(CallbackTimer* timer, uint32_t, RefObject* target);

// --- Initiator ---

bool Session::addCandidateAddress(const NetAddress& address, uint32_t delay) {
  // False also for an address that is already a candidate, so a Redirect that repeats one does not
  // start a second retransmission timer for it.
  if (state_ != kSessionOpening || address.isEmpty()) return false;
  for (const NetAddress* candidate : candidates_) {
    if (candidate->equals(&address)) return false;
  }
  auto* copy = new NetAddress();
  copy->copyFrom(&address);
  candidates_.push_back(copy);
  auto* retry = new IHelloRetry(this, manager_->cryptoAdapter());
  retry->address.copyFrom(&address);
  // The delay is clamped because the timer takes a signed value: 0xffffffff would otherwise turn
  // into -1. Even a delay of 0 goes through the timer, so the first IHello is never queued from
  // inside this call.
  manager_->addTimer(static_cast<int32_t>(delay > 0x7fffffffu ? 0x7fffffffu : delay), 0, onIHelloRetry, retry, true);
  // The timer was told to retain its target, so only the creator's reference is dropped here.
  retry->release();
  return true;
}

bool Session::onRHello(ByteSpan cookie, ByteSpan certificate, const NetAddress& source, int32_t interfaceId) {
  if (state_ != kSessionOpening) return false;
  CryptoAdapter* adapter = manager_->cryptoAdapter();
  PeerCertificate* peer = adapter->parseCertificate(certificate.data, certificate.length);
  if (!peer) return false;
  // A session opened for a named endpoint accepts only a certificate that fits the name, either
  // because the discriminator is the peer ID itself or because the adapter matches it. Without a
  // discriminator, a certificate that parses goes on to the work step.
  if (discriminator_.length()) {
    ByteBuffer peerId;
    if (!handshakePeerId(adapter, peer, &peerId) ||
        (!discriminator_.equals(&peerId) &&
         !adapter->discriminatorMatches(discriminator_.data(), discriminator_.length(), peer))) {
      adapter->releaseCertificate(peer);
      return false;
    }
    flags_ |= kSessionDiscriminatorMatched;
  }
  auto* work = new RHelloWork(this, adapter);
  // From here the work item owns the certificate, so a failure below frees it through the item's
  // destructor.
  work->certificate = peer;
  work->source.copyFrom(&source);
  work->interfaceId = interfaceId;
  bool ok = handshakeSetBytes(&work->cookie, cookie.data, cookie.length);
  if (ok) manager_->postWork(kWorkBuildIIKeying, work, true);
  work->release();
  return ok;
}

bool Session::onRedirect(const NetAddress& source, const RedirectChunk& redirect) {
  if (state_ != kSessionOpening) return false;
  // A Redirect that lists no addresses means its own source: that address becomes the candidate.
  if (redirect.addressCount == 0 && candidates_.size() < kHandshakeMaxCandidates) addCandidateAddress(source, 0);
  const uint8_t* cursor = redirect.addresses.data;
  const uint8_t* end = cursor + redirect.addresses.length;
  for (uint32_t i = 0; i < redirect.addressCount && candidates_.size() < kHandshakeMaxCandidates; ++i) {
    NetAddress address;
    uint32_t n = readAddressEntry(cursor, end, &address);
    // An unreadable entry ends the walk, since the start of the next one is unknown. Addresses
    // already added stay.
    if (!n) break;
    cursor += n;
    addCandidateAddress(address, 0);
  }
  return state_ == kSessionOpening;
}

static void onIIKeyingRetryTimer(CallbackTimer* timer, uint32_t, RefObject* target) {
  auto* retry = static_cast<IIKeyingRetry*>(target);
  Session* session = retry->session;
  SessionManager* manager = session->manager();
  // A Cookie Change empties the kept chunk and later replaces it, so the timer holding the old
  // chunk finds no match and stops, while the one started for the new chunk carries on. Without
  // the comparison both would keep sending.
  if (session->state() != kSessionKeying || !session->holdsKeyingChunk(retry->payload)) {
    timer->cancel();
    return;
  }
  manager->startupSession()->queueChunk(kChunkIIKeying, retry->payload.data(), retry->payload.length(), nullptr, 0,
                                        session->interfaceId(), session->peerAddress(), 1);
  timer->rescheduleIn(static_cast<int32_t>(retry->attempts * 1500 + 1500));
  ++retry->attempts;
}

// The flag is tested as well as the bytes, so that nothing matches while the chunk is being
// rebuilt.
bool Session::holdsKeyingChunk(const ByteBuffer& payload) const {
  return haveKeptKeyingChunk_ && keptKeyingChunk_.equals(&payload);
}

// Makes its own copy of the kept chunk and schedules it with delay 0, so the first IIKeying also
// leaves through the timer. keptKeyingChunk_ must be set before this is called.
void Session::startIIKeyingRetry() {
  auto* retry = new IIKeyingRetry(this, manager_->cryptoAdapter());
  if (handshakeSetBytes(&retry->payload, keptKeyingChunk_.data(), keptKeyingChunk_.length())) {
    manager_->addTimer(0, 0, onIIKeyingRetryTimer, retry, true);
  }
  retry->release();
}

bool Session::onRIKeying(const uint8_t* payload, uint32_t length) {
  if (state_ != kSessionKeying || length <= 3 || riKeyingTaken_) return false;
  RIKeyingChunk chunk;
  if (!parseRIKeying(payload, length, &chunk)) return false;
  auto* work = new RIKeyingWork(this, manager_->cryptoAdapter());
  // The signed part runs from the start of the payload, so it is stored whole for
  // kWorkCheckRIKeying instead of being put together again from parsed fields.
  bool ok = handshakeSetBytes(&work->signedPart, payload, chunk.signedLength) &&
            handshakeSetBytes(&work->component, chunk.keyComponent.data, chunk.keyComponent.length) &&
            handshakeSetBytes(&work->signature, chunk.signature.data, chunk.signature.length);
  if (ok) {
    farId_ = chunk.responderSessionId;
    riKeyingTaken_ = true;
    // Once an RIKeying is taken, a Cookie Change may no longer replace the IIKeying that it
    // answers.
    flags_ &= ~kSessionCookieChangeAcceptable;
    manager_->postWork(kWorkCheckRIKeying, work, true);
  }
  work->release();
  return ok;
}

bool Session::onCookieChange(const uint8_t* payload, uint32_t length) {
  // Needs a chunk that was already built: the new cookie replaces the old one in it, and the key
  // component stays the same.
  if (state_ != kSessionKeying || !(flags_ & kSessionCookieChangeAcceptable) || !haveKeptKeyingChunk_) return false;
  CookieChangeChunk chunk;
  if (!parseCookieChange(payload, length, &chunk)) return false;
  flags_ &= ~kSessionCookieChangeAcceptable;
  // Dropping the kept chunk does two things: the running retry timer stops at its next turn, and
  // kWorkRebuildIIKeying is allowed to run, as it refuses while a chunk is kept.
  haveKeptKeyingChunk_ = false;
  keptKeyingChunk_.setLength(0);
  auto* work = new CookieChangeWork(this, manager_->cryptoAdapter());
  bool ok = handshakeSetBytes(&work->cookie, chunk.newCookie.data, chunk.newCookie.length);
  if (ok) manager_->postWork(kWorkRebuildIIKeying, work, true);
  work->release();
  return ok;
}

namespace {

/// [local ID][cookie][certificate][component][signature].
bool handshakeBuildIIKeying(Session* session, CryptoAdapter* adapter, const ByteBuffer& cookie, const ByteBuffer& component,
                   ByteBuffer* payload) {
  uint8_t* certificate = nullptr;
  uint32_t certificateLength = 0;
  if (!adapter->localCertificate(&certificate, &certificateLength)) return false;
  // The signature comes last because handshakeSign covers all that was written before it. A new
  // cookie therefore needs a new signature, which is why a Cookie Change costs a whole work step.
  bool ok = handshakeSetBytes(payload, nullptr, 0) && handshakeSessionId(payload, session->localSessionId()) &&
            handshakeField(payload, cookie.data(), cookie.length()) &&
            handshakeField(payload, certificate, certificateLength) &&
            handshakeField(payload, component.data(), component.length()) && handshakeSign(adapter, payload);
  baseFree(certificate);
  return ok;
}

}  // namespace

void Session::runInitiatorWork(int32_t type, RefObject* item) {
  CryptoAdapter* adapter = manager_->cryptoAdapter();
  // Held for the whole step, as closing or handing over inside it may drop other references to
  // this session.
  retain();
  bool ok = false;
  switch (type) {
    case kWorkBuildIIKeying: {
      auto* work = static_cast<RHelloWork*>(item);
      // Several candidates may answer, each with its own work item. The first to get crypto_ set
      // wins, and the later ones end here.
      if (state_ != kSessionOpening || crypto_ || !adapter->acceptCertificate(work->certificate, 0)) break;
      uint8_t* component = nullptr;
      uint32_t componentLength = 0;
      SessionCrypto* crypto = adapter->beginInitiatorKeying(work->certificate, &component, &componentLength);
      if (!crypto) break;
      ok = handshakeSetBytes(&work->component, component, componentLength) &&
           handshakeBuildIIKeying(this, adapter, work->cookie, work->component, &work->payload);
      baseFree(component);
      // crypto_ is set only after the chunk is complete, so a failed build leaves the session free
      // to try again with another RHello.
      if (!ok) {
        adapter->releaseSessionCrypto(crypto);
        break;
      }
      crypto_ = crypto;
      manager_->postWork(kWorkSendIIKeying, work, true);
      break;
    }
    case kWorkSendIIKeying: {
      auto* work = static_cast<RHelloWork*>(item);
      if (state_ != kSessionOpening) break;
      // Nothing is queued directly in this step: it fixes the peer's address and stores the chunk,
      // and startIIKeyingRetry below does the sending.
      setPeerAddress(work->source);
      setInterface(work->interfaceId);
      handshakeSetBytes(&ownComponent_, work->component.data(), work->component.length());
      handshakeSetBytes(&keptKeyingChunk_, work->payload.data(), work->payload.length());
      haveKeptKeyingChunk_ = true;
      if (peerCertificate_) adapter->releaseCertificate(peerCertificate_);
      peerCertificate_ = work->certificate;
      work->certificate = nullptr;
      Session* alternative = nullptr;
      if ((flags_ & kSessionDiscriminatorMatched) || discriminator_.length() == 0) {
        ByteBuffer peerId;
        if (handshakePeerId(adapter, peerCertificate_, &peerId)) {
          // The opening table is keyed by the discriminator, so the old entry must go before
          // discriminator_ is overwritten with the peer ID; afterwards its key would be lost.
          if (discriminator_.length()) manager_->clearOpeningSession(this, discriminator_);
          handshakeSetBytes(&discriminator_, peerId.data(), peerId.length());
          // Another session may already lead to the same peer, open or still opening. It is
          // offered to the waiting flows as the alternative, and this session then leaves the
          // other's table entry alone.
          alternative = manager_->sessionForPeerId(discriminator_);
          if (!alternative) {
            alternative = manager_->openingSession(discriminator_);
            if (alternative == this) alternative = nullptr;
          }
          if (!alternative) manager_->setOpeningSession(this, discriminator_);
        }
      }
      // The use count is raised around the offer, so the session does not look unused while flows
      // choose between it and the alternative.
      addUser();
      manager_->offerSessionToPendingFlows(this, alternative);
      --useCount_;
      // The state is read again because the flows' callbacks may have closed the session during
      // the offer.
      if (state_ == kSessionOpening) {
        state_ = kSessionKeying;
        startIIKeyingRetry();
      }
      break;
    }
    case kWorkCheckRIKeying: {
      auto* work = static_cast<RIKeyingWork*>(item);
      if (state_ != kSessionKeying || !crypto_ || crypto_->isKeyed()) break;
      // The responder signs its own part together with our component, so the signed bytes are the
      // chunk's signed part followed by ownComponent_. An RIKeying made for a different IIKeying
      // fails this check.
      ByteBuffer signedData;
      if (!signedData.appendBuffer(&work->signedPart) || !signedData.appendBuffer(&ownComponent_)) break;
      if (!adapter->verify(signedData.data(), signedData.length(), work->signature.data(), work->signature.length(),
                           peerCertificate_) ||
          !adapter->finishInitiatorKeying(peerCertificate_, work->component.data(), work->component.length(),
                                          crypto_)) {
        break;
      }
      ok = true;
      manager_->postWork(kWorkInitiatorOpen, work, true);
      break;
    }
    case kWorkInitiatorOpen: {
      auto* work = static_cast<RIKeyingWork*>(item);
      // Being keyed is the result of kWorkCheckRIKeying; the state is checked once more because
      // the session may have closed between the two steps.
      if (state_ != kSessionKeying || !crypto_ || !crypto_->isKeyed()) break;
      handshakeSetBytes(&peerComponent_, work->component.data(), work->component.length());
      flags_ |= kSessionKeyed;
      state_ = kSessionOpen;
      haveKeptKeyingChunk_ = false;
      keptKeyingChunk_.setLength(0);
      manager_->addSessionAddress(this, peerAddress_);
      flags_ |= kSessionAddressEntered;
      if (discriminator_.length()) {
        manager_->addSessionPeerId(this, discriminator_);
        manager_->clearOpeningSession(this, discriminator_);
      }
      // An open session needs no tag. Removing it also takes the session out of openingSessionAt,
      // which searches the tag table.
      manager_->removeTag(this, tag_);
      tag_.setLength(0);
      stopTimer(&openTimer_);
      onOpened();
      // Comes last, when state, keys and tables already describe an open session.
      replayUndecryptable();
      break;
    }
    case kWorkRebuildIIKeying: {
      auto* work = static_cast<CookieChangeWork*>(item);
      // ownComponent_ is reused because it belongs to the key state in crypto_; a fresh component
      // would not fit the keys already begun.
      if (state_ != kSessionKeying || !crypto_ || crypto_->isKeyed() || haveKeptKeyingChunk_ ||
          ownComponent_.isEmpty()) {
        break;
      }
      ok = handshakeBuildIIKeying(this, adapter, work->cookie, ownComponent_, &work->payload);
      if (ok) manager_->postWork(kWorkSendRebuiltIIKeying, work, true);
      break;
    }
    case kWorkSendRebuiltIIKeying: {
      auto* work = static_cast<CookieChangeWork*>(item);
      if (state_ != kSessionKeying || haveKeptKeyingChunk_) break;
      handshakeSetBytes(&keptKeyingChunk_, work->payload.data(), work->payload.length());
      haveKeptKeyingChunk_ = true;
      startIIKeyingRetry();
      break;
    }
    default:
      break;
  }
  // Steps that posted a follow-up keep the item; every other ends it.
  bool followUp = ok && (type == kWorkBuildIIKeying || type == kWorkCheckRIKeying || type == kWorkRebuildIIKeying);
  if (!followUp) manager_->postWork(kWorkDone, item, false);
  release();
}

// --- Responder ---

bool Session::onRepeatedIIKeying(const PeerCertificate* certificate, uint32_t initiatorSessionId,
                                 ByteSpan component) {
  // A repeat is recognised by the same session ID, key component and certificate. If one differs
  // the chunk is no repeat, and the caller decides between a restarted peer and a stranger.
  if (state_ != kSessionOpen || isInitiator() || farId_ != initiatorSessionId ||
      !peerComponent_.equalsBytes(component.data, component.length) ||
      !manager_->cryptoAdapter()->sameCertificate(peerCertificate_, certificate)) {
    return false;
  }
  // True even when nothing is sent: the RIKeying may still be in its work steps, and
  // kWorkSendRIKeying will queue it.
  if (haveKeptKeyingChunk_) {
    manager_->startupSession()->queueChunk(kChunkRIKeying, keptKeyingChunk_.data(), keptKeyingChunk_.length(),
                                           nullptr, farId_, interface_, peerAddress_, 1);
  }
  return true;
}

bool Session::completeResponderOpen(IIKeyingWork* work) {
  if (state_ != kSessionNew) return false;
  CryptoAdapter* adapter = manager_->cryptoAdapter();
  ByteBuffer peerId;
  // The peer ID is computed before anything is changed, so a failure leaves certificate and crypto
  // with the work item.
  if (!handshakePeerId(adapter, work->certificate, &peerId)) return false;
  handshakeSetBytes(&discriminator_, peerId.data(), peerId.length());
  manager_->addSessionPeerId(this, discriminator_);
  farId_ = work->initiatorSessionId;
  peerAddress_.copyFrom(&work->source);
  interface_ = work->interfaceId;
  handshakeSetBytes(&ownComponent_, work->responderComponent.data(), work->responderComponent.length());
  handshakeSetBytes(&peerComponent_, work->component.data(), work->component.length());
  // Certificate and crypto change hands; the nulls keep the item's destructor from freeing what
  // the session now uses.
  peerCertificate_ = work->certificate;
  work->certificate = nullptr;
  crypto_ = work->crypto;
  work->crypto = nullptr;
  flags_ |= kSessionKeyed;
  state_ = kSessionOpen;
  manager_->addSessionAddress(this, peerAddress_);
  flags_ |= kSessionAddressEntered;
  // The item had no session so far. Its destructor will release this one, hence the matching
  // retain.
  work->session = this;
  retain();
  manager_->postWork(kWorkBuildRIKeying, work, true);
  onOpened();
  return true;
}

void Session::runResponderWork(int32_t type, IIKeyingWork* work) {
  CryptoAdapter* adapter = manager_->cryptoAdapter();
  retain();
  bool followUp = false;
  if (type == kWorkBuildRIKeying && state_ == kSessionOpen) {
    ByteBuffer& payload = work->riKeying;
    followUp = handshakeSetBytes(&payload, nullptr, 0) && handshakeSessionId(&payload, localId_) &&
               handshakeField(&payload, work->responderComponent.data(), work->responderComponent.length()) &&
               handshakeSign(adapter, &payload);
    if (followUp) manager_->postWork(kWorkSendRIKeying, work, true);
  } else if (type == kWorkSendRIKeying && state_ == kSessionOpen) {
    // Kept so that onRepeatedIIKeying can answer a retransmitted IIKeying with the same bytes,
    // without signing again.
    handshakeSetBytes(&keptKeyingChunk_, work->riKeying.data(), work->riKeying.length());
    haveKeptKeyingChunk_ = true;
    manager_->startupSession()->queueChunk(kChunkRIKeying, keptKeyingChunk_.data(), keptKeyingChunk_.length(),
                                           nullptr, farId_, interface_, peerAddress_, 1);
  }
  if (!followUp) manager_->postWork(kWorkDone, work, false);
  release();
}

void SessionManager::runHandshakeWork(int32_t type, RefObject* item) {
  switch (type) {
    case kWorkResponderKeying: {
      auto* work = static_cast<IIKeyingWork*>(item);
      bool ok = false;
      uint8_t* component = nullptr;
      uint32_t componentLength = 0;
      // The signature is checked before any key is computed, so a chunk that fails costs no key
      // agreement. The item then goes to kWorkDone, which lets go of it.
      if (!closing_ && crypto_->acceptCertificate(work->certificate, 0) &&
          crypto_->verify(work->payload.data(), work->signedLength, work->signature.data(), work->signature.length(),
                          work->certificate)) {
        work->crypto = crypto_->responderKeying(work->certificate, work->component.data(), work->component.length(),
                                                &component, &componentLength);
        ok = work->crypto && handshakeSetBytes(&work->responderComponent, component, componentLength);
        baseFree(component);
      }
      // No keep is asked for, because onIIKeying already placed the item in the pending list.
      postWork(ok ? kWorkResponderSession : kWorkDone, work, false);
      break;
    }
    case kWorkResponderSession: {
      auto* work = static_cast<IIKeyingWork*>(item);
      bool done = false;
      if (!closing_) done = runResponderOpen(work);
      if (!done) postWork(kWorkDone, work, false);
      break;
    }
    case kWorkBuildRIKeying:
    case kWorkSendRIKeying: {
      auto* work = static_cast<IIKeyingWork*>(item);
      if (work->session) {
        work->session->runResponderWork(type, work);
      } else {
        postWork(kWorkDone, work, false);
      }
      break;
    }
    default: {
      // The remaining types are the initiator's, and their items all derive from SessionWork.
      Session* session = static_cast<SessionWork*>(item)->session;
      if (session) {
        session->runInitiatorWork(type, item);
      } else {
        postWork(kWorkDone, item, false);
      }
      break;
    }
  }
}

bool SessionManager::runResponderOpen(IIKeyingWork* work) {
  // A session already at the initiator's address.
  if (Session* existing = sessionAtAddress(work->source)) {
    ByteSpan component{work->component.data(), work->component.length()};
    if (existing->onRepeatedIIKeying(work->certificate, work->initiatorSessionId, component) ||
        !crypto_->sameCertificate(existing->peerCertificate(), work->certificate)) {
      return false;
    }
    // The peer restarted: its old session goes.
    existing->close(kCloseAbort);
  }
  // Both ends opening at once: the greater certificate answers.
  Session* opening = openingSessionAt(work->source);
  Session* yielding = nullptr;
  if (opening) {
    // Both ends compare the same two certificates and reach opposite results, so exactly one of
    // them answers. The end that stops here keeps its own opening session and waits for the
    // other's RIKeying.
    if (crypto_->compareCertificates(work->certificate) <= 0) return false;
    if (opening->state() == kSessionKeying &&
        crypto_->sameCertificate(opening->peerCertificate(), work->certificate)) {
      // Only an opening session known to lead to this same peer gives way. It is retained because
      // it is closed at the end, after the new session has entered the tables.
      yielding = opening;
      yielding->retain();
    }
  }
  Session* session = createSession();
  bool ok = session && session->completeResponderOpen(work);
  if (!ok && session) session->close(kCloseAbort);
  if (yielding) {
    yielding->close(kCloseAbort);
    yielding->release();
  }
  return ok;
}

bool SessionManager::onIHello(ByteSpan discriminator, ByteSpan tag, const NetAddress& replyAddress,
                              int32_t interfaceId, bool forwarded) {
  if (closing_) return false;
  // An IHello for another endpoint goes to the event sink, which may introduce the two. A
  // forwarded one is not passed on again.
  if (!crypto_->isLocalDiscriminator(discriminator.data, discriminator.length)) {
    if (!forwarded) defaultEventSink_->onForeignIHello(discriminator, tag, replyAddress, interfaceId);
    return true;
  }
  uint8_t cookie[64];
  uint8_t* certificate = nullptr;
  uint32_t certificateLength = 0;
  // No session is created for an IHello. What must be remembered is in the cookie, which the
  // initiator has to echo from the same address.
  if (!makeCookie(replyAddress, 0, cookie) || !crypto_->localCertificate(&certificate, &certificateLength)) {
    return false;
  }
  ByteBuffer payload;
  // The certificate is the last part and has no length prefix; it runs to the end of the chunk.
  bool ok = handshakeField(&payload, tag.data, tag.length) && handshakeField(&payload, cookie, sizeof cookie) &&
            payload.append(certificate, certificateLength);
  baseFree(certificate);
  if (ok) {
    ok = startup_->queueChunk(kChunkRHello, payload.data(), payload.length(), nullptr, 0,
                              forwarded ? -1 : interfaceId, replyAddress, 1);
  }
  return ok;
}

bool SessionManager::onRHelloChunk(const uint8_t* payload, uint32_t length, const NetAddress& source,
                                   int32_t interfaceId) {
  RHelloChunk chunk;
  if (!parseRHello(payload, length, &chunk)) return false;
  Session* session = sessionForTag(chunk.tagEcho.data, chunk.tagEcho.length);
  // Reported and still counted as handled, so onPacket goes on to the packet's next chunk.
  if (!session) {
    defaultEventSink_->onUnmatchedHello(kChunkRHello, chunk.tagEcho, source, interfaceId);
    return true;
  }
  return session->onRHello(chunk.cookie, chunk.certificate, source, interfaceId);
}

bool SessionManager::onRedirectChunk(const uint8_t* payload, uint32_t length, const NetAddress& source,
                                     int32_t interfaceId) {
  RedirectChunk chunk;
  if (!parseRedirect(payload, length, &chunk)) return false;
  Session* session = sessionForTag(chunk.tagEcho.data, chunk.tagEcho.length);
  if (!session) {
    defaultEventSink_->onUnmatchedHello(kChunkRedirect, chunk.tagEcho, source, interfaceId);
    return true;
  }
  return session->onRedirect(source, chunk);
}

bool SessionManager::onIIKeying(const uint8_t* payload, uint32_t length, const NetAddress& source,
                                int32_t interfaceId) {
  if (closing_) return false;
  IIKeyingChunk chunk;
  if (!parseIIKeying(payload, length, &chunk) || chunk.initiatorSessionId == 0) return false;
  uint8_t current[64];
  uint8_t previous[64];
  // Cookies of the current and the previous 75-second period are accepted. One made at second 70
  // is good up to second 149; at 150 the current period is 2, the previous is 1, and the cookie
  // from period 0 fails.
  bool haveCurrent = makeCookie(source, 0, current);
  bool havePrevious = makeCookie(source, 1, previous);
  bool valid = chunk.cookieEcho.length == 64 &&
               ((haveCurrent && std::memcmp(chunk.cookieEcho.data, current, 64) == 0) ||
                (havePrevious && std::memcmp(chunk.cookieEcho.data, previous, 64) == 0));
  if (!valid) {
    // An outdated cookie, or one given to another address, still carries this manager's tag and
    // earns a fresh one. A cookie without the tag gets no answer.
    if (!haveCurrent || !isOwnCookie(chunk.cookieEcho.data, chunk.cookieEcho.length)) return false;
    ByteBuffer change;
    bool ok = handshakeField(&change, chunk.cookieEcho.data, chunk.cookieEcho.length) && change.append(current, 64);
    return ok && startup_->queueChunk(kChunkRHelloCookieChange, change.data(), change.length(), nullptr,
                                      chunk.initiatorSessionId, interfaceId, source, 1);
  }
  PeerCertificate* certificate = crypto_->parseCertificate(chunk.certificate.data, chunk.certificate.length);
  if (!certificate) return false;
  // Our own certificate: this endpoint talking to itself.
  if (crypto_->compareCertificates(certificate) == 0) {
    crypto_->releaseCertificate(certificate);
    return false;
  }
  if (Session* existing = sessionAtAddress(source)) {
    if (existing->onRepeatedIIKeying(certificate, chunk.initiatorSessionId, chunk.keyComponent)) {
      crypto_->releaseCertificate(certificate);
      return true;
    }
    // The same certificate with a new ID or component is a restarted peer and goes on; a different
    // certificate at an address in use is refused.
    if (!crypto_->sameCertificate(existing->peerCertificate(), certificate)) {
      crypto_->releaseCertificate(certificate);
      return false;
    }
  }
  auto* work = new IIKeyingWork(crypto_);
  work->certificate = certificate;
  work->initiatorSessionId = chunk.initiatorSessionId;
  work->signedLength = chunk.signedLength;
  work->interfaceId = interfaceId;
  // The parsed spans point into the packet, while the key work runs later, so everything it needs
  // is copied.
  bool ok = work->source.copyFrom(&source) && handshakeSetBytes(&work->payload, payload, length) &&
            handshakeSetBytes(&work->component, chunk.keyComponent.data, chunk.keyComponent.length) &&
            handshakeSetBytes(&work->signature, chunk.signature.data, chunk.signature.length);
  if (ok) postWork(kWorkResponderKeying, work, true);
  work->release();
  return ok;
}

void StartupSession::onPacket(const NetAddress& source, uint32_t, int32_t interfaceId) {
  PacketBuffer& packet = manager_->packet();
  // A datagram that came in under session ID 0 must also be marked as startup in its packet flags.
  if ((packet.packetFlags() & kPacketModeMask) != kModeStartup) return;
  uint32_t type = 0;
  uint32_t length = 0;
  while (const uint8_t* payload = packet.nextChunk(&type, &length)) {
    bool ok = true;
    switch (type) {
      case kChunkIHello: {
        IHelloChunk hello;
        ok = parseIHello(payload, length, &hello) &&
             manager_->onIHello(hello.discriminator, hello.tag, source, interfaceId, false);
        break;
      }
      case kChunkIIKeying:
        ok = manager_->onIIKeying(payload, length, source, interfaceId);
        break;
      case kChunkRHello:
        ok = manager_->onRHelloChunk(payload, length, source, interfaceId);
        break;
      case kChunkRedirect:
        ok = manager_->onRedirectChunk(payload, length, source, interfaceId);
        break;
      default:
        break;
    }
    // The first chunk that fails ends the packet. Unknown types leave `ok` true and are skipped.
    if (!ok) break;
  }
}

}  // namespace qz::net::rtmfp
