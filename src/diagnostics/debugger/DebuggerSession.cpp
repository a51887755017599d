/*
 * Runs the debugger conversation for a main player and its workers. The shared state registers
 * sessions and decides whose queue the connection feeds; each session drains its own queue in
 * processMessages(), where a good connect result leads to announceAll(), data to handle() and a
 * close to detach(). Replies are built in out_ and passed to send(), which transmits or discards
 * them. The routing hook runs on the socket's thread with the connection's monitor held and then
 * takes sessionLock_, so code that holds sessionLock_ must not call into the connection.
 */
#include "diagnostics/debugger/DebuggerSession.h"

#include <cstdlib>

namespace qz {

DebuggerSharedState::DebuggerSharedState() : connection_(std::make_unique<DebuggerConnection>()) {
  connection_->setRouteHook(&DebuggerSharedState::routeHook, this);
}

// The connection goes first, because its thread calls routeHook() on this object and reads
// sessions_, which must still exist until that thread is stopped.
DebuggerSharedState::~DebuggerSharedState() { connection_.reset(); }

uint32_t DebuggerSharedState::addSession(DebuggerSession* session, bool isMain) {
  std::lock_guard<std::recursive_mutex> g(sessionLock_);
  // Ids start at 1, which leaves 0 to mean no isolate, both in mainIsolate_ and in the
  // connection's send().
  const uint32_t id = ++isolateCounter_;
  sessions_[id] = session;
  if (isMain) {
    mainIsolate_ = id;
    current_ = id;
  }
  return id;
}

// True when the main session took over. With main 1 and worker 2 current, removing 2 selects 1 and
// returns true; removing 1 clears mainIsolate_ and returns false. The lock is dropped before
// selectSession(): being recursive, it would otherwise still be held when setTargetQueue() waits
// for the monitor.
bool DebuggerSharedState::removeSession(uint32_t isolateId) {
  bool wasCurrent;
  uint32_t main;
  {
    std::lock_guard<std::recursive_mutex> g(sessionLock_);
    sessions_.erase(isolateId);
    wasCurrent = current_ == isolateId;
    if (isolateId == mainIsolate_) mainIsolate_ = 0;
    main = mainIsolate_;
  }
  // A worker that was current hands the connection back to the main session.
  return wasCurrent && main != 0 && selectSession(main);
}

size_t DebuggerSharedState::sessionCount() {
  std::lock_guard<std::recursive_mutex> g(sessionLock_);
  return sessions_.size();
}

uint32_t DebuggerSharedState::mainIsolate() {
  std::lock_guard<std::recursive_mutex> g(sessionLock_);
  return mainIsolate_;
}

// An unknown id changes nothing. The target is set after sessionLock_ is released, because the
// socket's thread takes the monitor first and this lock second; the opposite order here could
// deadlock.
bool DebuggerSharedState::selectSession(uint32_t isolateId) {
  DebuggerMessageQueue* queue;
  {
    std::lock_guard<std::recursive_mutex> g(sessionLock_);
    auto it = sessions_.find(isolateId);
    if (it == sessions_.end()) return false;
    current_ = isolateId;
    queue = &it->second->queue();
  }
  connection_->setTargetQueue(queue);
  return true;
}

void DebuggerSharedState::routeHook(void* self, const DebuggerMessage& message) {
  // The size test makes sure that u32() has its four bytes to read.
  if (message.type != debugger_wire::kSelectIsolate || message.data.size() < 4) return;
  DebuggerMessageReader in(message);
  static_cast<DebuggerSharedState*>(self)->selectSession(in.u32());
}

uint32_t DebuggerSharedState::currentIsolate() {
  std::lock_guard<std::recursive_mutex> g(sessionLock_);
  return current_;
}

std::vector<uint32_t> DebuggerSharedState::isolates() {
  std::lock_guard<std::recursive_mutex> g(sessionLock_);
  std::vector<uint32_t> ids;
  for (const auto& [id, session] : sessions_) ids.push_back(id);
  return ids;
}

DebuggerSession* DebuggerSharedState::mainSession() {
  std::lock_guard<std::recursive_mutex> g(sessionLock_);
  auto it = sessions_.find(mainIsolate_);
  return it == sessions_.end() ? nullptr : it->second;
}

// Keeps one entry per name, in the order first set, so that a worker joining later can be given
// the same settings.
void DebuggerSharedState::storeOption(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> g(optionLock_);
  for (auto& [n, v] : options_) {
    if (debuggerNameEquals(n, name)) {
      v = value;
      return;
    }
  }
  options_.emplace_back(name, value);
}

// Works on a copy, so optionLock_ is not held while applyOption() calls into the host.
void DebuggerSharedState::replayOptions(DebuggerSession& session) {
  std::vector<std::pair<std::string, std::string>> copy;
  {
    std::lock_guard<std::mutex> g(optionLock_);
    copy = options_;
  }
  for (const auto& [n, v] : copy) session.applyOption(n, v);
}

DebuggerSession::DebuggerSession(DebuggerSharedState& shared, DebuggerSessionHost& host, bool isMain)
    : shared_(shared), host_(host), isMain_(isMain) {
  isolateId_ = shared_.addSession(this, isMain);
  // A worker joining a live connection attaches without network activity.
  if (!isMain && shared_.connected) {
    attached_ = true;
    if (shared_.concurrentDebugging) shared_.replayOptions(*this);
  }
}

DebuggerSession::~DebuggerSession() {
  const bool told = !isMain_ && attached_ && shared_.concurrentDebugging;
  if (told) {
    out_.begin(59);
    out_.u32(isolateId_);
    out_.finish();
    send();
  }
  // A worker that was current makes the main isolate current again, and
  // says so.
  if (shared_.removeSession(isolateId_) && told) {
    // Goes straight through the connection, since send() would label it with the id of the session
    // that is leaving instead of the main one.
    out_.begin(61);
    out_.u32(shared_.mainIsolate());
    out_.u8(1);
    (void)shared_.connection().send(out_.finish(), shared_.mainIsolate());
    out_.clear();
  }
  // The connection is the players': the last one to go closes it.
  if (shared_.sessionCount() == 0) shared_.connection().close();
  // Nothing may be queued for a session that is gone.
  shared_.connection().forgetTargetQueue(&queue_);
}

bool DebuggerSession::attachDescriptor(int descriptor) {
  attached_ = false;
  if (!shared_.connection().start(descriptor, &queue_)) return false;
  // Must be set before the pump: announceAll() talks through send(), which discards everything
  // while attached_ is false.
  attached_ = true;
  // The connect result is queued before the socket is published. A quick
  // debugger may have said all it had and detached by the time this pump
  // ends: the attach still succeeded.
  connectResultOk_ = false;
  processMessages();
  return connectResultOk_;
}

bool DebuggerSession::attemptConnect(const std::string& host, int port, uint32_t timeoutMs) {
  DebuggerConnection& c = shared_.connection();
  if (!c.hasLiveSocket() && !c.start(-1, &queue_)) return false;
  attached_ = true;
  processMessages();
  if (!c.connect(host, port)) {
    attached_ = false;
    return false;
  }
  // Handles what arrives until the connect result is among it.
  connectResultOk_ = false;
  // Counts only waits that ran out, 2 ms each, not the time spent handling messages. With a
  // timeout of 5 the loop gives up after three empty waits, at 6. A failed result calls detach(),
  // which clears attached_ and ends the loop early.
  uint32_t waited = 0;
  while (attached_ && !connectResultOk_ && waited < timeoutMs) {
    if (!queue_.waitForMessage(2)) waited += 2;
    processMessages();
  }
  // No answer in time is a failed attempt: the session is not attached.
  if (!connectResultOk_) detach(false);
  return connectResultOk_;
}

// A worker is heard only under concurrent debugging. out_ is cleared either way, so callers can
// build a message without asking whether it will be sent.
void DebuggerSession::send() {
  if (attached_ && (isMain_ || shared_.concurrentDebugging)) {
    const std::vector<uint8_t>& bytes = out_.finish();
    if (shared_.connection().send(bytes, isolateId_)) sentSinceLastCheck = true;
  }
  out_.clear();
}

// Describes the player to a debugger that has just connected. A movie's script count (20) precedes
// its scripts (14), and both carry the index that addMovie() returned, by which request 33 can
// later name the movie.
void DebuggerSession::announceAll() {
  if (shared_.connection().isConnected()) {
    out_.begin(26);
    out_.u32(host_.effectiveSwfVersion());
    out_.u8(8);
    send();
  }
  if (shared_.concurrentDebugging) {
    out_.begin(58);
    out_.u32(isolateId_);
    send();
  }
  out_.begin(12);
  out_.str("movie");
  out_.str(host_.rootMovieUrl());
  send();
  const std::string password = host_.debugPassword();
  if (!password.empty()) {
    out_.begin(12);
    out_.str("password");
    out_.str(password);
    send();
  }
  host_.announceObjects();
  for (uint32_t i = 0; i < movies_.size(); ++i) {
    const auto& scripts = movies_[i]->scripts();
    out_.begin(20);
    out_.u32(static_cast<uint32_t>(scripts.size()));
    out_.u32(i);
    send();
    for (const auto& [id, script] : scripts) {
      out_.begin(14);
      out_.u32(static_cast<uint32_t>(id));
      out_.u32(static_cast<uint32_t>(script.flags));
      out_.str(script.name);
      out_.str(script.text);
      out_.u32(i);
      send();
    }
  }
  if (attached_) {
    for (MovieDebugTables* m : movies_) {
      const std::vector<uint32_t> words = m->activeBreakpoints();
      out_.begin(19);
      out_.u32(static_cast<uint32_t>(words.size()));
      for (uint32_t w : words) out_.location(w & 0xFFFFu, w >> 16, wideLineDebugger);
      send();
    }
  }
  out_.begin(15);
  send();
  for (MovieDebugTables* m : movies_) {
    // The flag lets one notice stand for all movies that differ.
    if (!m->debugIdsMatch() && !mismatchNoticeSent_) {
      mismatchNoticeSent_ = true;
      out_.begin(23);
      send();
    }
  }
  // The initial exchange is complete; the debugger answers with 23.
  ready = true;
  out_.begin(25);
  send();
}

// Does nothing when not attached, so the kClosed message that follows the main session's own
// close() merely clears shared_.connected. A worker lets go of its own side only, and the
// connection stays open for the others.
void DebuggerSession::detach(bool terminate) {
  if (!attached_) return;
  attached_ = false;
  ready = false;
  terminateRequested = terminate;
  if (isMain_) shared_.connection().close();
}

// Unlike detach(), this keeps the connection open while other sessions remain, even when the main
// one leaves. The count still includes this session, hence 1 and not 0.
void DebuggerSession::leave() {
  if (!attached_) return;
  attached_ = false;
  ready = false;
  if (shared_.sessionCount() <= 1) shared_.connection().close();
}

// Empties the queue in order of arrival. handle() may detach halfway; data after that is still
// popped but ignored, so it can't turn up in a later attach.
void DebuggerSession::processMessages() {
  DebuggerQueuedMessage m;
  while (queue_.pop(m)) {
    switch (m.kind) {
      case DebuggerQueuedMessage::Kind::kData:
        if (attached_) handle(m.message);
        break;
      case DebuggerQueuedMessage::Kind::kClosed:
        shared_.connected = false;
        detach(false);
        break;
      case DebuggerQueuedMessage::Kind::kConnectResult:
        if (m.status == 0) {
          connectResultOk_ = true;
          shared_.connected = true;
          announceAll();
        } else {
          detach(false);
        }
        break;
    }
  }
}

uint32_t DebuggerSession::addMovie(MovieDebugTables* movie) {
  movies_.push_back(movie);
  return static_cast<uint32_t>(movies_.size() - 1);
}

MovieDebugTables* DebuggerSession::movie(uint32_t index) const {
  return index < movies_.size() ? movies_[index] : nullptr;
}

void DebuggerSession::setBreakpoint(const DebuggerRequest& r) {
  // Locations of legacy movies are held as narrow words.
  const uint32_t word = (r.line << 16) | (r.scriptId & 0xFFFFu);
  // Several movies may know the script, and each of them is asked to set the breakpoint; one
  // success is enough for a positive answer. A failure is answered with a count of 0, and only
  // when notifyOnFailure is on.
  bool set = false;
  for (MovieDebugTables* m : movies_) {
    if (m->findDebugScript(static_cast<int32_t>(r.scriptId)) && m->setBreakpoint(word)) set = true;
  }
  if (!set && !notifyOnFailure) return;
  out_.begin(19);
  out_.u32(set ? 1 : 0);
  if (set) out_.location(r.scriptId, r.line, wideLineDebugger);
  send();
}

// Compares as setWatch() does, so a name stored there is found here under the same case rule.
bool DebuggerSession::isWatchedName(const std::string& name) {
  const bool exact = host_.caseSensitiveNames();
  for (const std::string& n : watchTable_) {
    if (exact ? n == name : debuggerNameEquals(n, name)) return true;
  }
  return false;
}

void DebuggerSession::setWatch(const DebuggerRequest& r, bool shortId) {
  // The pair belongs to the host and is changed in place, kind first and identifier second. The
  // old values are read beforehand for the reply. Without a pair nothing changes, and the reply
  // says 0 with old values of 0.
  uint16_t* pair = host_.watchPair(r.id, r.name);
  uint16_t oldKind = 0, oldId = 0;
  if (pair) {
    oldKind = pair[0];
    oldId = pair[1];
    pair[0] = r.watchKind;
    pair[1] = r.watchId;
    const bool exact = host_.caseSensitiveNames();
    // Dropping the name first keeps a single entry when a watch is changed. Kind 0 then leaves it
    // out, which is how a removal works.
    std::erase_if(watchTable_, [&](const std::string& n) {
      return exact ? n == r.name : debuggerNameEquals(n, r.name);
    });
    if (r.watchKind != 0) watchTable_.push_back(r.name);
  }
  out_.begin(shortId ? 33 : 55);
  out_.u16(pair ? 1 : 0);
  out_.u16(oldKind);
  out_.u16(oldId);
  out_.u16(r.watchKind);
  out_.u16(r.watchId);
  if (shortId) {
    out_.u16(static_cast<uint16_t>(r.id));
  } else {
    out_.u64(r.id);
  }
  out_.str(r.name);
  send();
}

// The kind is a bit mask tested against the access: kind 1 ignores access 2, while kind 3 halts on
// 1 or 2. A cleared watch has kind 0 and can't match.
bool DebuggerSession::checkWatch(const uint16_t* pair, uint16_t access) {
  if (!pair || (access & pair[0]) == 0) return false;
  haltReason_ = 2;
  haltRequested_ = true;
  return true;
}

void DebuggerSession::stepAll(int32_t mode) {
  bool requested = false;
  for (MovieDebugTables* m : movies_) requested = m->setStepMode(mode);
  haltReason_ = 0;
  // With no movie to ask, the mode decides: 0, 1 and 2 request a halt, 3 and 4 do not.
  haltRequested_ = movies_.empty() ? (mode <= 2) : requested;
}

namespace {

// Any other text, such as "yes" or "0", counts as off.
bool optionTrue(const std::string& v) {
  return debuggerNameEquals(v, "on") || v == "1" || debuggerNameEquals(v, "true");
}
const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// Reads the settings in force, not the stored list. An option that only the host knows reads
// "undefined", even after it was set.
std::string DebuggerSession::getOptionText(const std::string& n) {
  auto is = [&](const char* name) { return debuggerNameEquals(n, name); };
  if (is("break_on_fault")) return boolText(breakOnFault);
  if (is("enumerate_override")) return boolText(enumerateOverride);
  if (is("swf_load_messages")) return boolText(swfLoadMessages);
  if (is("notify_on_failure")) return boolText(notifyOnFailure);
  if (is("invoke_setters")) return boolText(invokeSetters);
  if (is("console_errors")) return boolText(consoleErrors);
  if (is("wide_line_debugger")) return boolText(wideLineDebugger);
  if (is("concurrent_debugger")) return boolText(shared_.concurrentDebugging);
  if (is("can_call_functions") || is("can_set_watchpoints") || is("can_break_on_all_exceptions") ||
      is("wide_line_player") || is("concurrent_player")) {
    return "true";
  }
  return "undefined";
}

// concurrent_debugger lives in the shared state, so setting it through one session changes it for
// all of them. Names not listed here go to the host as plain text.
void DebuggerSession::applyOption(const std::string& n, const std::string& v) {
  auto is = [&](const char* name) { return debuggerNameEquals(n, name); };
  const bool on = optionTrue(v);
  if (is("break_on_fault")) breakOnFault = on;
  else if (is("enumerate_override")) enumerateOverride = on;
  else if (is("swf_load_messages")) swfLoadMessages = on;
  else if (is("notify_on_failure")) notifyOnFailure = on;
  else if (is("invoke_setters")) invokeSetters = on;
  else if (is("console_errors")) consoleErrors = on;
  else if (is("wide_line_debugger")) wideLineDebugger = on;
  else if (is("concurrent_debugger")) shared_.concurrentDebugging = on;
  else host_.optionSet(n, v);
}

void DebuggerSession::handle(const DebuggerMessage& message) {
  // Cases that return are finished here; those that break are also handed to the host at the end.
  // wideLineDebugger takes part in the decoding, so a change to that option counts from the next
  // message on.
  const DebuggerRequest r = decodeDebuggerRequest(message, wideLineDebugger);
  switch (r.type) {
    case 13:
      detach(r.number != 0);
      return;
    case 23:
      ready = false;
      return;
    case 24:
      suppressObjectNotices = r.number != 0;
      out_.begin(29);
      out_.u32(suppressObjectNotices ? 1 : 0);
      send();
      return;
    case 27:
    case 28:
      // Type 28 sets an option and 27 only asks, yet both are answered with the value now in
      // force: setting break_on_fault to "1" answers "true". The raw text is stored as well, for
      // workers that join later.
      if (r.type == 28) {
        shared_.storeOption(r.name, r.text);
        applyOption(r.name, r.text);
      }
      out_.begin(32);
      out_.str(r.name);
      out_.str(getOptionText(r.name));
      send();
      return;
    case 53:
      out_.begin(60);
      for (uint32_t id : shared_.isolates()) out_.u32(id);
      send();
      return;
    case 54:
      // Routed on receipt; here only the answer.
      out_.begin(61);
      // routeHook() ignores an id that is not registered, so the session that was current stays so
      // and answers with 0.
      out_.u32(r.number);
      out_.u8(shared_.currentIsolate() == r.number ? 1 : 0);
      send();
      return;
    case 15:
      stepAll(3);
      break;
    case 16:
      haltReason_ = 4;
      haltRequested_ = true;
      break;
    case 17:
      setBreakpoint(r);
      break;
    case 18:
      // Builds the same word as setBreakpoint(), so that the entry matches. No answer is sent.
      for (MovieDebugTables* m : movies_) m->clearBreakpoint((r.line << 16) | (r.scriptId & 0xFFFFu));
      return;
    case 19:
      for (MovieDebugTables* m : movies_) m->clearAllBreakpoints();
      return;
    case 20:
      stepAll(2);
      break;
    case 21:
      stepAll(0);
      break;
    case 22:
      stepAll(1);
      break;
    case 31:
      stepAll(4);
      break;
    case 29:
    case 30:
    case 49:
    case 50: {
      // Removals are set requests with kind and identifier 0.
      DebuggerRequest w = r;
      if (r.type == 30 || r.type == 50) w.watchKind = w.watchId = 0;
      // Types 29 and 30 use short identifiers and get reply 33 with 16 bits; 49 and 50 get reply
      // 55 with 64 bits.
      setWatch(w, r.type == 29 || r.type == 30);
      return;
    }
    case 33: {
      const MovieDebugTables* m = movie(r.number);
      out_.begin(35);
      // An index past the last movie gives null, and the reply then goes out without any file
      // bytes.
      if (m) out_.bytes(m->debugFile().data(), m->debugFile().size());
      send();
      return;
    }
    default:
      // Types without an entry are ignored; the player handles the rest.
      if (r.known) (void)host_.handleRequest(*this, r);
      return;
  }
  // Resuming, halting and stepping are the player's to carry out.
  (void)host_.handleRequest(*this, r);
}

}  // namespace qz
