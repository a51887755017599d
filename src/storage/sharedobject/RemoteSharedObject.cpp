// Remote shared objects: the use and release requests, change requests and
// messages sent over a connection, and the server's events received.
#include "storage/sharedobject/RemoteSharedObject.h"

#include <cmath>
#include <limits>

#include "apilib/SharedObject.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "storage/sharedobject/SharedObjectMessage.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

// Keeps a script's shared object in step with a server's copy. connectRemote binds a connection
// and queues a use request; once the server confirms it, sendChanges turns pending properties into
// change and remove requests, one batch at a time, and handleSyncMessage applies the server's
// events, settles the pending states and raises one sync event for the message. close flushes,
// sends what it can, queues a release and detaches. The paths share awaitingAck_, unsentChanges_,
// waitingFirstSync_ and the per-property pending states. The free functions compare URIs, screen
// handler names and turn a rate into an interval.
RemoteSharedObjectConnector gConnector = nullptr;

// Only A to Z change, by adding 32 (65 becomes 97). Other bytes, those of UTF-8 sequences
// included, pass through, so the result does not depend on a locale.
char soLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool soEqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (soLowerAscii(a[i]) != soLowerAscii(b[i])) return false;
  }
  return true;
}

// Where an "rtmp" at `at` begins a URL of the family ("rtmp://", "rtmps://", "rtmpt://").
bool beginsRtmpFamilyUrl(const std::string& text, size_t at) {
  if (text.compare(at, 4, "rtmp") != 0) return false;
  // Reached only after the four letters matched, so at + 4 is at most the text's size and compare
  // cannot throw out_of_range, even when the text ends right there.
  return text.compare(at + 4, 3, "://") == 0 || text.compare(at + 4, 4, "s://") == 0 ||
         text.compare(at + 4, 4, "t://") == 0;
}

size_t findRtmpFamilyUrl(const std::string& text, size_t from) {
  for (size_t at = text.find("rtmp", from); at != std::string::npos; at = text.find("rtmp", at + 1)) {
    if (beginsRtmpFamilyUrl(text, at)) return at;
  }
  return std::string::npos;
}

// The handler's name counts as one of the values, so a handler gets at most 63 arguments.
constexpr uint32_t kMaxServerMessageValues = 64;
// The event's value of asyncError when a handler throws.
constexpr int32_t kRemoteHandlerFailedError = 2095;

String* soLatin1(VmCore* vm, const char* text) { return vm->internLatin1Chars(text); }

String* soUtf8(VmCore* vm, const std::string& text) {
  return vm->internUtf8Text(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// True for instances of Function and of its subtypes. sendChanges uses it to keep functions out of
// change requests.
bool soIsFunction(Toplevel* top, ScriptValue v) {
  if (!isObjectValue(v) || isNullOrUndefined(v)) return false;
  ClassClosure* fn = top->builtinClass(builtinClassIndex(BuiltinClass::Function));
  Traits* t = valueObject(v)->traits();
  return t && fn && fn->instanceTraits() && t->isSubtypeOf(fn->instanceTraits());
}

// The URL a connection URI names, completed against the content's URL; the
// text as given where it cannot be completed.
std::string completedConnectionUri(const std::string& uri, const std::string& contentUrl) {
  std::string completed;
  if (net::normalizeRtmpUrl(uri, contentUrl, &completed)) return completed;
  return uri;
}

}  // namespace

void setRemoteSharedObjectConnector(RemoteSharedObjectConnector connector) { gConnector = connector; }

RemoteSharedObjectConnector remoteSharedObjectConnector() { return gConnector; }

// Works by moving `at` forward to the innermost URL. For text of the form A?B?x, where A and B are
// both URLs of the family, the first pass moves from A to B, the second finds no URL after B's
// question mark, and the result is B without its query.
std::string trimConnectionUri(const std::string& uri) {
  size_t at = uri.find("rtmp");
  if (at == std::string::npos || !beginsRtmpFamilyUrl(uri, at)) return uri;
  // A URL that carries another in its query stands for that one.
  for (;;) {
    const size_t query = uri.find('?', at);
    if (query == std::string::npos) break;
    const size_t inner = findRtmpFamilyUrl(uri, query + 1);
    if (inner == std::string::npos) break;
    // inner lies beyond the question mark, which lies beyond at, so each pass moves forward and
    // the loop ends.
    at = inner;
  }
  const size_t end = uri.find('?', at);
  return uri.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool sameRemoteServer(const std::string& remoteUri, const std::string& connectionUri, const std::string& contentUrl) {
  // Only the connection's URI is trimmed; the shared object's own is completed as it stands, so a
  // query in it takes part in the comparison.
  return soEqualsNoCase(completedConnectionUri(remoteUri, contentUrl),
                        completedConnectionUri(trimConnectionUri(connectionUri), contentUrl));
}

bool isRefusedServerHandler(const std::string& name) {
  static const char* const kRefused[] = {"connect", "send",     "flush", "close",     "getSize",     "setFps",
                                         "onSync",  "onStatus", "data",  "deleteAll", "getDiskUsage"};
  for (const char* refused : kRefused) {
    if (soEqualsNoCase(name, refused)) return true;
  }
  return false;
}

// A rate of 4 gives 250 ms. A rate of 0 gives infinity, which sendChanges checks for, leaving only
// forced sends. Without a player a negative rate gives 0, so no unforced send is held back by the
// interval.
double sharedObjectSendInterval(double updatesPerSecond, const Player* player) {
  if (updatesPerSecond < 0) return player ? player->frameInterval() : 0;
  if (updatesPerSecond == 0) return std::numeric_limits<double>::infinity();
  return 1000.0 / updatesPerSecond;
}

void SharedObjectObject::makeRemote(std::string remoteUri, uint16_t flags, double sendInterval) {
  remoteUri_ = std::move(remoteUri);
  flags_ = uint16_t(flags & ~kFlagLocal);
  sendInterval_ = sendInterval;
  // Until the server confirms the use request, handleSyncMessage skips every other event.
  waitingFirstSync_ = true;
}

bool SharedObjectObject::connectRemote(std::unique_ptr<RemoteSharedObjectConnection> connection,
                                       const std::string* parameters) {
  // The former connection is released first, so a connect refused below does not bring it back.
  close();
  if (!isRemote() || !connection) return false;
  // 1. The connection must lead to the server the shared object names.
  if (!remoteUri_.empty()) {
    SecurityContext* context = legacyCore() ? legacyCore()->securityContext() : nullptr;
    if (!sameRemoteServer(remoteUri_, connection->uri(), context ? context->url() : std::string())) {
      onStatus("SharedObject.UriMismatch", "error");
      return false;
    }
  }
  // 2. Bound and kept by the connection; the use request asks for the server's values.
  connection_ = std::move(connection);
  connection_->pinSharedObject(this);
  // The first interval counts from the connect, not from the clock's zero.
  lastSendTime_ = connection_->clockMillis();
  // Only the use request carries the parameters, as name?parameters; later messages give the bare
  // name.
  SharedObjectMessageWriter message(connection_->objectEncoding() == 3,
                                    parameters ? name_ + "?" + *parameters : name_, version_, flags_, reserved_);
  message.emptyEvent(SharedObjectEvent::kUse);
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(connection_->clockMillis()));
  // The use request counts as unanswered, which holds back even forced change sends until the
  // server's use-success event clears the flag.
  awaitingAck_ = true;
  waitingFirstSync_ = true;
  return true;
}

void SharedObjectObject::sendChanges(bool forced) {
  // Forcing skips the interval but not the wait for an answer. unsentChanges_ stays set on this
  // return, so a later call can still send the changes.
  if (!isRemote() || !unsentChanges_ || !connection_ || awaitingAck_) return;
  // 1. Unforced sends keep to the interval.
  const double now = connection_->clockMillis();
  if (!forced) {
    // With an interval of 250 and a last send at 1000, a call at 1200 returns and one at 1250 goes
    // on.
    if (std::isinf(sendInterval_) || lastSendTime_ + sendInterval_ > now) return;
    // Stamped before any value is read, so an attempt that throws or writes no event still uses up
    // its interval. Forced sends leave the time alone.
    lastSendTime_ = now;
  }
  // 2. A change request per pending property, a remove request for one
  // without a value. Getters of the values may run script: the names are
  // taken first, and a throw sends nothing and keeps the changes pending.
  Toplevel* top = toplevel();
  VmCore* vm = top->core();
  SharedObjectMessageWriter message(connection_->objectEncoding() == 3, name_, version_, flags_, reserved_);
  std::vector<std::string> names;
  names.reserve(pendingChanges_.size());
  for (const auto& [name, state] : pendingChanges_) names.push_back(name);
  bool failed = false;
  std::vector<std::string> sent;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        ScriptObject* values = data();
        for (const std::string& name : names) {
          // A getter run for an earlier name may have taken this entry out of the map.
          if (pendingChanges_.find(name) == pendingChanges_.end()) continue;
          const ScriptValue value =
              values ? top->getPublicProperty(objectToValue(values), soUtf8(vm, name)) : kUndefinedValue;
          // A skipped function is not added to sent, so its pending state stays as it was.
          if (soIsFunction(top, value)) continue;
          // Null is sent as a removal just like undefined. The local property stays until the
          // server's success event, where handleSyncMessage deletes it.
          if (isNullOrUndefined(value)) {
            message.beginEvent(SharedObjectEvent::kRemoveRequest);
            message.writeText(name);
          } else {
            message.beginEvent(SharedObjectEvent::kChangeRequest);
            message.writeText(name);
            message.writeValue(top, value);
          }
          message.endEvent();
          sent.push_back(name);
        }
      },
      [&](ThrownValue*) { failed = true; });
  if (failed) return;
  // State 2 means sent and not yet answered. State 3 adds a further change made meanwhile, and 1
  // is a change still to send; testing bit 2 therefore finds both in-flight states.
  for (const std::string& name : sent) setPendingState(name, 2);
  // 3. One change message in flight at a time.
  unsentChanges_ = false;
  if (message.eventCount() == 0) return;
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(now));
  awaitingAck_ = true;
}

void SharedObjectObject::sendMessage(const ScriptValue* args, int32_t count) {
  // Messages do not wait for an acknowledgement as changes do. They are dropped silently without a
  // connection or once a close is requested.
  if (!connection_ || closeRequested_) return;
  Toplevel* top = toplevel();
  SharedObjectMessageWriter message(connection_->objectEncoding() == 3, name_, version_, flags_, reserved_);
  message.beginEvent(SharedObjectEvent::kMessage);
  // A getter's throw passes to the caller of send.
  for (int32_t i = 0; i < count; ++i) message.writeValue(top, args[i]);
  message.endEvent();
  // Queued only after every argument was written, so a throw above leaves no partial message on
  // the connection.
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(connection_->clockMillis()));
}

void SharedObjectObject::setSendRate(double updatesPerSecond) {
  sendInterval_ = sharedObjectSendInterval(updatesPerSecond, player());
  // Forced, so pending changes need not sit out the old interval, and a new rate of 0 does not
  // strand them.
  sendChanges(true);
}

void SharedObjectObject::requestClose() {
  if (inCallback_) {
    // While a server handler runs, the close is only noted, so the connection is not dropped
    // beneath it. sendMessage refuses from here until close resets the flag.
    closeRequested_ = true;
    return;
  }
  close();
}

void SharedObjectObject::close() {
  closeRequested_ = false;
  Player* p = player();
  // Aborted content gets neither a flush nor a release, and its connection stays bound.
  if (p && p->isContentAborted()) return;
  if (isPersistent()) (void)flush();
  if (!isRemote()) return;
  // Must come before the release and detach, as sendChanges needs the connection. If an answer is
  // still awaited it sends nothing, and the changes stay pending.
  sendChanges(true);
  if (!connection_) return;
  SharedObjectMessageWriter message(connection_->objectEncoding() == 3, name_, version_, flags_, reserved_);
  message.emptyEvent(SharedObjectEvent::kRelease);
  connection_->queueMessage(message.messageType(), message.bytes(), uint32_t(connection_->clockMillis()));
  detach();
}

void SharedObjectObject::detach() {
  connection_.reset();
  // What was sent and not acknowledged goes again on the next connection.
  for (auto& [name, state] : pendingChanges_) {
    // Without this, states 2 and 3 would wait for an answer that can no longer come over the
    // dropped connection.
    if (state == 2 || state == 3) {
      state = 1;
      unsentChanges_ = true;
    }
  }
}

void SharedObjectObject::onStatus(const char* code, const char* level) { (void)dispatchStatus(code, level); }

void SharedObjectObject::handleSyncMessage(uint32_t version, uint32_t reserved, const uint8_t* events,
                                           size_t length) {
  // Taken over before any event is read; every message written later carries these two values.
  version_ = version;
  reserved_ = reserved;
  Toplevel* top = toplevel();
  VmCore* vm = top->core();
  // Gathers one entry per reported change for the single sync event raised at the end.
  ArrayObject* changes = ArrayClass::createArray(top->builtinClass(builtinClassIndex(BuiltinClass::Array)), 0);
  bool dispatch = false;
  bool clearAck = false;
  auto info = [&](const char* code, const std::string* name) {
    ScriptObject* entry = ObjectClass::createPlainObjectOf(top);
    if (name) top->setPublicProperty(objectToValue(entry), soLatin1(vm, "name"), stringToValue(soUtf8(vm, *name)));
    top->setPublicProperty(objectToValue(entry), soLatin1(vm, "code"), stringToValue(soLatin1(vm, code)));
    return entry;
  };
  auto append = [&](ScriptObject* entry) {
    const ScriptValue v = objectToValue(entry);
    changes->push(&v, 1);
  };
  // Values the server sent that cannot be read end the message, as an event past its end does.
  guardScript(
      vm, kTryFrameNative,
      [&] {
        SharedObjectMessageReader reader(events, length, false);
        SharedObjectEventView event;
        while (reader.nextEvent(&event)) {
          // Nothing counts before the server said the object is in use.
          if (waitingFirstSync_ && event.type != uint8_t(SharedObjectEvent::kUseSuccess)) continue;
          std::string name;
          uint32_t used = 0;
          switch (SharedObjectEvent(event.type)) {
            case SharedObjectEvent::kChange: {
              // Returning leaves only the guarded function: later events are lost, but entries
              // gathered so far are still reported below.
              if (!readSharedObjectText(event.payload, event.length, &name, &used)) return;
              SharedObjectValueReader values(top, event.payload + used, event.length - used);
              const ScriptValue value = values.atEnd() ? kUndefinedValue : values.read();
              ScriptObject* d = data();
              if (!d) return;
              String* key = soUtf8(vm, name);
              const ScriptValue keyValue = stringToValue(key);
              ScriptObject* entry = nullptr;
              if (d->hasByValue(keyValue)) {
                const uint8_t state = pendingState(name);
                // A pending local change loses to the server's value and is reported as a reject.
                // State 3, for instance, gives a reject, resets to 0 and, having bit 2, ends the
                // wait; state 1 gives a reject but leaves the wait alone.
                entry = info(state ? "reject" : "change", &name);
                // The old value has to be read here, before the server's value is stored further
                // down.
                top->setPublicProperty(objectToValue(entry), soLatin1(vm, "oldValue"),
                                       top->getPublicProperty(objectToValue(d), key));
                setPendingState(name, 0);
                if (state & 2) clearAck = true;
              } else {
                entry = info("change", &name);
              }
              append(entry);
              top->setPublicProperty(objectToValue(d), key, value);
              needsWrite_ = true;
              break;
            }
            case SharedObjectEvent::kSuccess: {
              needsWrite_ = true;
              clearAck = true;
              // An empty success names no property, so the sync event has to be asked for
              // explicitly.
              if (event.length == 0) dispatch = true;
              ScriptObject* d = data();
              for (uint32_t at = 0; d && at < event.length; at += used) {
                if (!readSharedObjectText(event.payload + at, event.length - at, &name, &used)) break;
                const uint8_t state = pendingState(name);
                String* key = soUtf8(vm, name);
                if (!d->hasByValue(stringToValue(key))) {
                  // A removal the script made by deleting: nothing to acknowledge but the entry.
                  if (state == 2) setPendingState(name, 0);
                  continue;
                }
                if (state == 3) {
                  // The script changed the property again after it was sent. The answer covers the
                  // older value, so the newer one goes back to unsent and no success is reported.
                  setPendingState(name, 1);
                } else if (state == 2) {
                  append(info("success", &name));
                  const ScriptValue value = top->getPublicProperty(objectToValue(d), key);
                  // A null or undefined value went out as a remove request; now that it is
                  // acknowledged, the property itself goes.
                  if (isNullOrUndefined(value)) d->deleteByValue(stringToValue(key));
                  setPendingState(name, 0);
                }
              }
              break;
            }
            case SharedObjectEvent::kMessage: {
              handleServerMessage(event.payload, event.length);
              break;
            }
            case SharedObjectEvent::kStatus: {
              std::string level;
              // For this event name receives the status code, not a property's name.
              if (!readSharedObjectStatus(event.payload, event.length, &name, &level)) return;
              onStatus(name.c_str(), level.c_str());
              clearAck = true;
              break;
            }
            case SharedObjectEvent::kClear: {
              resetData();
              append(info("clear", nullptr));
              needsWrite_ = true;
              dispatch = true;
              clearAck = true;
              break;
            }
            case SharedObjectEvent::kRemove: {
              if (!readSharedObjectText(event.payload, event.length, &name, &used)) return;
              ScriptObject* d = data();
              String* key = soUtf8(vm, name);
              if (d && d->hasByValue(stringToValue(key))) {
                d->deleteByValue(stringToValue(key));
                append(info("delete", &name));
                if (pendingState(name) & 2) clearAck = true;
              }
              needsWrite_ = true;
              break;
            }
            case SharedObjectEvent::kUseSuccess:
              waitingFirstSync_ = false;
              // Raises the first sync event even when the server sent no values.
              dispatch = true;
              clearAck = true;
              break;
            default:
              break;
          }
        }
      },
      [&](ThrownValue*) {});
  if (clearAck) awaitingAck_ = false;
  // A message that only called handlers or reported a status, for example, raises no sync event.
  if (changes->getLength() == 0 && !dispatch) return;
  if (isPersistent()) needsWrite_ = true;
  // Made only for a listener that wants it.
  String* type = soLatin1(vm, "sync");
  if (!willTrigger(type)) return;
  guardScript(
      vm, kTryFrameNative, [&] { (void)dispatchSyncEvent(type, false, false, changes); }, [](ThrownValue*) {});
}

void SharedObjectObject::handleServerMessage(const uint8_t* payload, uint32_t length) {
  Toplevel* top = toplevel();
  VmCore* vm = top->core();
  // The values wait where the collector scans as it scans a stack.
  std::vector<ScriptValue> argv(kMaxServerMessageValues + 1, kUndefinedValue);
  // argv has its full size from the start and never grows, so the address registered here stays
  // valid while values are read into it.
  CollectorRoot root(vm->gc(), argv.data(), argv.size() * sizeof(ScriptValue), CollectorRoot::kStackLike);
  uint32_t count = 0;
  SharedObjectValueReader values(top, payload, length);
  while (count < kMaxServerMessageValues && !values.atEnd()) argv[1 + count++] = values.read();
  if (count == 0 || !isStringValue(argv[1])) return;
  const std::string handler = utf8String(valueString(argv[1]));
  // Checked before any lookup, so the refusal also holds when the client is an object other than
  // the shared object.
  if (isRefusedServerHandler(handler)) return;
  const ScriptValue clientValue = abc_apilib::SharedObject_::get__client(this);
  // A client that was never set, or was set to the shared object itself, is stored as null and
  // means the shared object.
  ScriptObject* client = isObjectValue(clientValue) && !isNullValue(clientValue) ? valueObject(clientValue) : this;
  // Saved instead of simply cleared afterwards, so a nested call does not end the outer handler's
  // callback state.
  const bool wasInCallback = inCallback_;
  inCallback_ = true;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        const ScriptValue function = top->getPublicProperty(objectToValue(client), valueString(argv[1]));
        // A message whose handler does not exist is ignored without an error.
        if (!isObjectValue(function) || isNullValue(function)) return;
        // The receiver takes the name's slot. For a message "move", 3, 4 the count is 3: argv[1]
        // becomes the client, argv[2] and argv[3] hold 3 and 4, and the call passes 2 arguments.
        argv[1] = objectToValue(client);
        // The handler's arguments follow its receiver.
        (void)valueObject(function)->call(int32_t(count - 1), argv.data() + 1);
      },
      [&](ThrownValue* thrown) {
        // The handler's throw stops here and becomes an asyncError event, so handleSyncMessage
        // goes on with the next event.
        const ScriptValue error = thrown ? thrown->value() : kUndefinedValue;
        dispatchAsyncErrorEvent(soLatin1(vm, "asyncError"), false, false, kRemoteHandlerFailedError,
                                soLatin1(vm, handler.c_str()), error);
      });
  inCallback_ = wasInCallback;
}

}  // namespace qz
