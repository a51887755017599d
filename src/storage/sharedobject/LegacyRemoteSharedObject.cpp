// Remote shared objects of the legacy layer: the use and release requests,
// change requests and messages sent over a connection (AMF0, message type
// 19), and the server's events received, with the member states kept in
// the data's slots and the changes handed to the script object's "onSync".
#include <cmath>

#include "player/Player.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacySharedObjectData.h"
#include "security/SecurityContext.h"
#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "storage/sharedobject/SharedObjectMessage.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "vm/builtins/amf/LegacyAmf.h"
#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {

namespace lg = legacy;

namespace {

// Counts the handler name too: a message of 64 values gives the handler 63 arguments, and whatever
// follows in the payload is left unread.
constexpr int32_t kMaxServerMessageValues = 64;

// Whether `object` has a callable member `name`.
bool hasMethod(lg::LegacyRuntime& rt, lg::LegacyObject* object, const char* name) {
  lg::LegacyValue f = lg::kLegacyUndefined;
  if (!rt.getMemberByCString(object, name, &f)) return false;
  lg::LegacyObject* fn = lg::legacyObjectOf(f);
  return fn && fn->isCallable();
}

}  // namespace

// Clearing kFlagLocal is what makes isRemote answer true: flags 5 (client persistence and local)
// become 1. The persistence bits pass through, so a remote object may still be written to the
// device. The send interval starts counting from now when the player's clock can be reached.
void LegacyLocalSharedObject::makeRemote(std::string remoteUri, uint16_t flags, double sendInterval) {
  remoteUri_ = std::move(remoteUri);
  flags_ = uint16_t(flags & ~kFlagLocal);
  sendInterval_ = sendInterval;
  waitingFirstSync_ = true;
  if (registry_ && registry_->player()) lastSendTime_ = registry_->player()->clockMillis();
}

// Answers 0 as well when there is no data object, so a 0 alone does not prove that the member
// exists.
uint8_t LegacyLocalSharedObject::memberState(const std::string& name) const {
  lg::LegacyObject* values = data();
  return values ? lg::sharedObjectMemberState(values, core_->runtime().intern(name)) : 0;
}

// Changes the mark of an existing slot and nothing else: a missing member is not created, and
// unsentChanges_ stays as it was, so a mark of 1 set here does not by itself make sendChanges run.
void LegacyLocalSharedObject::setMemberState(const std::string& name, uint8_t state) {
  lg::LegacyObject* values = data();
  if (!values) return;
  if (lg::LegacySlot* s = values->findMemberExact(core_->runtime().intern(name))) s->marks = state;
}

bool LegacyLocalSharedObject::connectRemote(std::unique_ptr<RemoteSharedObjectConnection> connection,
                                            const std::string* parameters) {
  // The previous connection gets its pending changes and its release request before anything of
  // the new one is examined, so a refused connect can still have ended the old link.
  close();
  if (!isRemote() || !connection) return false;
  // 1. The connection must lead to the server the shared object names.
  if (!remoteUri_.empty()) {
    SecurityContext* context = core_->securityContext();
    // An object without a remote URI skips this test and takes the connection as it is.
    if (!sameRemoteServer(remoteUri_, connection->uri(), context ? context->url() : std::string())) {
      onStatus("SharedObject.UriMismatch", "error");
      return false;
    }
  }
  // 2. Bound to the connection (the registry keeps the core); the use
  // request asks for the server's values.
  connection_ = std::move(connection);
  lastSendTime_ = connection_->clockMillis();
  // Only the use request carries the parameters: name "scores" with "a=1" goes out as
  // "scores?a=1", while later messages use the bare name. An empty but given parameter string
  // still adds the "?".
  SharedObjectMessageWriter message(false, parameters ? name_ + "?" + *parameters : name_, version_, flags_,
                                    reserved_);
  message.emptyEvent(SharedObjectEvent::kUse);
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(connection_->clockMillis()));
  // Holds back sendChanges until the server answers the use request; handleSyncMessage lowers it
  // again.
  awaitingAck_ = true;
  waitingFirstSync_ = true;
  return true;
}

void LegacyLocalSharedObject::sendChanges(bool forced) {
  // With a message still unanswered the changes simply stay marked, and unsentChanges_ stays true
  // for a later call. Even a forced send does not pass this guard.
  if (!isRemote() || !unsentChanges_ || !connection_ || awaitingAck_) return;
  // 1. Unforced sends keep to the interval.
  const double now = connection_->clockMillis();
  if (!forced) {
    // With a last send at 1000 and an interval of 50, a call at 1030 returns and one at 1050
    // sends. A forced send leaves lastSendTime_ alone, so it does not push back the next regular
    // one.
    if (std::isinf(sendInterval_) || lastSendTime_ + sendInterval_ > now) return;
    lastSendTime_ = now;
  }
  // 2. A change request per member changed and not yet sent (its state
  // becomes 2), a remove request for one without a value.
  lg::LegacyRuntime& rt = core_->runtime();
  lg::LegacyRuntime::ContextScope scope(rt, core_->securityContext());
  lg::LegacyAmfHostAdapter host(rt);
  lg::LegacyAmfSharedData shared(host, data(), version_);
  LegacyAmfCodec codec(&host, 0);
  codec.writeSharedObjectChanges(&shared, true);
  // 3. One change message in flight at a time.
  unsentChanges_ = false;
  // Nothing was encoded, so no answer would come; raising awaitingAck_ here would block later
  // sends.
  if (codec.buffer().position() <= 0) return;
  SharedObjectMessageWriter message(false, name_, version_, flags_, reserved_);
  // The codec has already written complete events, so they are appended without the beginEvent and
  // endEvent pair that sendMessage needs around its bare values.
  message.bytes().insert(message.bytes().end(), codec.buffer().data(),
                         codec.buffer().data() + codec.buffer().position());
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(now));
  awaitingAck_ = true;
}

// Messages are not tracked like member changes: they neither wait for awaitingAck_ nor set it, and
// are dropped when there is no connection or a close is pending. The receiving side,
// handleServerMessage, takes the first value as the handler's name.
void LegacyLocalSharedObject::sendMessage(const lg::LegacyValue* args, int32_t count) {
  if (!connection_ || closeRequested_) return;
  lg::LegacyRuntime& rt = core_->runtime();
  lg::LegacyRuntime::ContextScope scope(rt, core_->securityContext());
  lg::LegacyAmfHostAdapter host(rt);
  LegacyAmfCodec codec(&host, 0);
  for (int32_t i = 0; i < count; ++i) {
    LegacyAmfValue value = host.toAmf(args[i]);
    codec.transferMessageValue(value, false);
  }
  SharedObjectMessageWriter message(false, name_, version_, flags_, reserved_);
  message.beginEvent(SharedObjectEvent::kMessage);
  message.bytes().insert(message.bytes().end(), codec.buffer().data(),
                         codec.buffer().data() + codec.buffer().position());
  message.endEvent();
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(connection_->clockMillis()));
}

void LegacyLocalSharedObject::setSendRate(double updatesPerSecond) {
  // A rate that is no number counts as 0.
  sendInterval_ = sharedObjectSendInterval(std::isnan(updatesPerSecond) ? 0 : updatesPerSecond,
                                           registry_ ? registry_->player() : nullptr);
  // Forced, so that changes held back under the old interval go out at once, even when the new
  // rate stops automatic sending.
  sendChanges(true);
}

void LegacyLocalSharedObject::requestClose() {
  // inCallback_ is up while handleServerMessage runs a script handler. Closing at that point would
  // drop the connection under the message still being read.
  if (inCallback_) {
    closeRequested_ = true;
    return;
  }
  close();
}

// The order matters: values are written to the device, changes are sent while the connection
// exists, then the release request goes out, and only then is the connection dropped.
void LegacyLocalSharedObject::close() {
  closeRequested_ = false;
  Player* p = registry_ ? registry_->player() : nullptr;
  // After an abort nothing is written or sent, and the connection is left in place.
  if (p && p->isContentAborted()) return;
  if (isPersistent()) (void)flush();
  if (!isRemote()) return;
  sendChanges(true);
  if (!connection_) return;
  SharedObjectMessageWriter message(false, name_, version_, flags_, reserved_);
  message.emptyEvent(SharedObjectEvent::kRelease);
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(connection_->clockMillis()));
  // Changes sent just above have had no answer yet, so this marks them as changed again for a
  // later connection.
  detach();
}

void LegacyLocalSharedObject::detach() {
  connection_.reset();
  // What was sent and not acknowledged goes again on the next connection.
  lg::LegacyObject* values = data();
  if (!values) return;
  lg::LegacyPropertyIterator it;
  it.init(values);
  while (lg::LegacySlot* s = it.next()) {
    // 2 is sent and 3 is sent and changed again; both fall back to 1, because without an answer
    // the server may not have the value. States 0 and 1 need no correction.
    if (s->marks == 2 || s->marks == 3) {
      s->marks = 1;
      unsentChanges_ = true;
    }
  }
}

void LegacyLocalSharedObject::onStatus(const char* code, const char* level) {
  lg::LegacyRuntime& rt = core_->runtime();
  lg::LegacyRuntime::ContextScope scope(rt, core_->securityContext());
  // The lookup comes first so that an error without a script handler can fall through to the
  // connection below.
  if (hasMethod(rt, core_, "onStatus")) {
    lg::LegacyObjectRef info(rt.newObject());
    rt.linkToGlobalClass(info.get(), "Object");
    info->setMemberByCString("code", rt.string(code));
    info->setMemberByCString("level", rt.string(level));
    const lg::LegacyValue arg = rt.fromObject(info.get());
    (void)rt.callMethod(rt.fromObject(core_), "onStatus", &arg, 1);
    return;
  }
  // An error nobody heard goes to the connection's own status handler.
  if (connection_ && std::string(level) == "error") connection_->sendStatus(code, level);
}

void LegacyLocalSharedObject::storeFromServer(lg::LegacyObject* values, const std::string& name, lg::LegacyValue value) {
  lg::LegacyRuntime& rt = core_->runtime();
  // While this is up, keepsDeletedMembers answers false and the store counts as the server's. It
  // must be lowered again right after, or later script changes would be taken for the server's
  // too.
  storingFromServer_ = true;
  // The store links an object value into the tracking lists; the state it
  // marks is no change of ours.
  if (lg::LegacySlot* s = values->setMember(rt.name(name), value)) s->marks = 0;
  storingFromServer_ = false;
}

// Applies the events in order to the data, collects one entry per visible change, and calls
// "onSync" once at the end with the whole list. Message and status events are the exception: they
// call script at once, in the middle of the loop.
void LegacyLocalSharedObject::handleSyncMessage(uint32_t version, uint32_t reserved, const uint8_t* events,
                                                size_t length) {
  // Stored before the events are read, so anything a handler sends from inside the loop already
  // carries the new version.
  version_ = version;
  reserved_ = reserved;
  lg::LegacyRuntime& rt = core_->runtime();
  lg::LegacyRuntime::ContextScope scope(rt, core_->securityContext());
  lg::LegacyObjectRef self(core_);  // script below may drop every other reference
  lg::LegacyObjectRef changes(rt.newArray());
  // Forces "onSync" even with an empty list, as after a use success that brings no values.
  bool dispatch = false;
  // Collected here and applied after the loop, so a handler run by an event still finds
  // awaitingAck_ as it was before the message.
  bool clearAck = false;
  // The entry is returned after it is appended, so that a caller can still add "oldValue" to it.
  auto info = [&](const char* code, const std::string* name) {
    lg::LegacyObject* entry = rt.newObject();
    rt.linkToGlobalClass(entry, "Object");
    if (name) entry->setMemberByCString("name", rt.string(*name));
    entry->setMemberByCString("code", rt.string(code));
    changes->appendElement(rt.fromObject(entry));
    return entry;
  };
  SharedObjectMessageReader reader(events, length, false);
  SharedObjectEventView event;
  while (reader.nextEvent(&event)) {
    // Nothing counts before the server said the object is in use.
    if (waitingFirstSync_ && event.type != uint8_t(SharedObjectEvent::kUseSuccess)) continue;
    std::string name;
    uint32_t used = 0;
    // A break inside the switch leaves only the switch; this flag carries the end out to the loop.
    // Events after a damaged one are dropped, but the changes gathered before it are still
    // reported.
    bool stop = false;
    switch (SharedObjectEvent(event.type)) {
      case SharedObjectEvent::kChange: {
        if (!readSharedObjectText(event.payload, event.length, &name, &used)) {
          stop = true;
          break;
        }
        lg::LegacyAmfHostAdapter host(rt);
        std::unique_ptr<LegacyAmfCodec> codec(
            LegacyAmfCodec::fromBuffer(event.payload + used, int32_t(event.length - used), &host, 0));
        lg::LegacyValue value = lg::kLegacyUndefined;
        // A change event with nothing after the name stores undefined.
        if (event.length > used) {
          LegacyAmfValue v;
          codec->transferMessageValue(v, false);
          if (codec->buffer().underflow()) {
            stop = true;
            break;
          }
          value = host.fromAmf(v);
        }
        // Keeps the decoded object referenced while the entries below are created, before the data
        // holds it.
        lg::LegacyObjectRef held(rt.objectOfValue(value));
        lg::LegacyObject* values = data();
        if (!values) {
          stop = true;
          break;
        }
        lg::LegacySlot* slot = values->findMemberExact(rt.intern(name));
        if (slot) {
          const uint8_t state = slot->marks;
          const lg::LegacyValue old = slot->value;
          // The store below replaces the old value, so it is held until the entry has it.
          lg::LegacyObjectRef heldOld(rt.objectOfValue(old));
          // The server's value wins in either case. A member in state 0 reports "change"; in
          // states 1 to 3 a local change is overwritten, and script sees "reject" with the lost
          // value as "oldValue".
          lg::LegacyObject* entry = info(state ? "reject" : "change", &name);
          entry->setMemberByCString("oldValue", old);
          // Bit 2 is set in states 2 and 3, so the server has answered something that was sent.
          // State 1 gives 1 & 2 = 0: that change never left, and the wait goes on.
          if (state & 2) clearAck = true;
        } else {
          info("change", &name);
        }
        storeFromServer(values, name, value);
        needsWrite_ = true;
        break;
      }
      case SharedObjectEvent::kSuccess: {
        needsWrite_ = true;
        clearAck = true;
        if (event.length == 0) dispatch = true;
        lg::LegacyObject* values = data();
        // The payload is a row of names, and each pass steps over the bytes the last one took. An
        // unknown name is skipped without ending the row.
        for (uint32_t at = 0; values && at < event.length; at += used) {
          if (!readSharedObjectText(event.payload + at, event.length - at, &name, &used)) break;
          lg::LegacySlot* slot = values->findMemberExact(rt.intern(name));
          if (!slot) continue;
          // The answer covers the older value only. Back to 1, the newer one goes with the next
          // send, and no "success" is reported yet.
          if (slot->marks == 3) {
            slot->marks = 1;
          } else if (slot->marks == 2) {
            info("success", &name);
            // A removal by script leaves the member in place with an empty value until the server
            // confirms it, since keepsDeletedMembers answers true for remote objects.
            const uint32_t kind = lg::legacyValueKind(slot->value);
            if (kind == lg::legacyWordKind(lg::kLegacyUndefined) || kind == lg::legacyWordKind(lg::kLegacyNull)) {
              // An acknowledged removal: the member goes for good.
              storingFromServer_ = true;
              (void)values->deleteMember(rt.intern(name));
              storingFromServer_ = false;
            } else {
              slot->marks = 0;
            }
          }
        }
        break;
      }
      case SharedObjectEvent::kMessage:
        // The handler runs before "onSync" reports the events that came earlier in the same
        // message.
        handleServerMessage(event.payload, event.length);
        break;
      case SharedObjectEvent::kStatus: {
        std::string level;
        // For this event the name variable receives the status code.
        if (!readSharedObjectStatus(event.payload, event.length, &name, &level)) {
          stop = true;
          break;
        }
        onStatus(name.c_str(), level.c_str());
        clearAck = true;
        break;
      }
      case SharedObjectEvent::kClear:
        // Puts a new data object in place, which is why each event fetches data() afresh instead
        // of keeping a pointer across the loop.
        resetData();
        info("clear", nullptr);
        needsWrite_ = true;
        dispatch = true;
        clearAck = true;
        break;
      case SharedObjectEvent::kRemove: {
        if (!readSharedObjectText(event.payload, event.length, &name, &used)) {
          stop = true;
          break;
        }
        lg::LegacyObject* values = data();
        lg::LegacySlot* slot = values ? values->findMemberExact(rt.intern(name)) : nullptr;
        if (slot) {
          if (slot->marks & 2) clearAck = true;
          // Without this flag the member would be kept as a pending removal of ours.
          storingFromServer_ = true;
          (void)values->deleteMember(rt.intern(name));
          storingFromServer_ = false;
          info("delete", &name);
        }
        needsWrite_ = true;
        break;
      }
      case SharedObjectEvent::kUseSuccess:
        // Takes effect at once, so the events that follow in the same message are already applied.
        waitingFirstSync_ = false;
        dispatch = true;
        clearAck = true;
        break;
      default:
        break;
    }
    if (stop) break;
  }
  if (clearAck) awaitingAck_ = false;
  lg::LegacyValue lengthValue = lg::kLegacyUndefined;
  (void)rt.getMemberByCString(changes.get(), "length", &lengthValue);
  // Acknowledgements alone, for example a success for members in state 3, end here without calling
  // script.
  if (rt.toNumber(lengthValue) == 0 && !dispatch) return;
  if (isPersistent()) needsWrite_ = true;
  const lg::LegacyValue list = rt.fromObject(changes.get());
  if (hasMethod(rt, core_, "onSync")) (void)rt.callMethod(rt.fromObject(core_), "onSync", &list, 1);
}

void LegacyLocalSharedObject::handleServerMessage(const uint8_t* payload, uint32_t length) {
  lg::LegacyRuntime& rt = core_->runtime();
  lg::LegacyAmfHostAdapter host(rt);
  std::unique_ptr<LegacyAmfCodec> codec(LegacyAmfCodec::fromBuffer(payload, int32_t(length), &host, 0));
  std::vector<lg::LegacyValue> values;
  // Keeps objects decoded early referenced while later values are decoded and while the handler
  // runs.
  std::vector<lg::LegacyObjectRef> held;
  TaggedBlockBuffer& in = codec->buffer();
  while (in.remaining() > 0 && int32_t(values.size()) < kMaxServerMessageValues) {
    const int32_t before = in.position();
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    // Stops at a truncated value, keeping the ones before it, and at one that consumed no bytes,
    // which would otherwise repeat forever.
    if (in.underflow() || in.position() <= before) break;
    const lg::LegacyValue value = host.fromAmf(v);
    if (lg::LegacyObject* o = rt.objectOfValue(value)) held.emplace_back(o);
    values.push_back(value);
  }
  if (values.empty() || lg::legacyValueKind(values[0]) != lg::LegacyTag::kString) return;
  const std::string handler = rt.toText(values[0]);
  // The server picks the name, so refused names are filtered out before the script object is
  // searched.
  if (isRefusedServerHandler(handler) || !hasMethod(rt, core_, handler.c_str())) return;
  // A close the handler asks for waits for the next frame.
  const bool wasInCallback = inCallback_;
  inCallback_ = true;
  (void)rt.callMethod(rt.fromObject(core_), handler.c_str(), values.data() + 1, int32_t(values.size() - 1));
  inCallback_ = wasInCallback;
}

}  // namespace qz
