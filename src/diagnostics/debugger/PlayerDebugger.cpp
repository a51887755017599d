/*
 * Connects a player to a remote debugger: numbered requests come in through session_, and numbered
 * messages go out through the writer that session_.out() returns, in the order begin, fields,
 * send. poll handles requests and reports changed state, while runHalt keeps handling requests in
 * a loop of its own until one of them resumes the script. Two kinds of content are served, VM
 * script through agent_ and tables_, and older movies through the legacy runtime and
 * legacyTables_. halted_ gates the requests that inspect or step, and evaluating_ marks script run
 * for the debugger, whose exceptions are not reported.
 */
#include "diagnostics/debugger/PlayerDebugger.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "display/list/DisplayList.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "memory/base/XmlTagScanner.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "security/AppUrls.h"
#include "security/SecurityScopes.h"
#include "security/UrlRecord.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

// One set of endpoints serves the whole process. It is returned by reference, so a change made by
// one caller is seen by the next connection attempt.
DebuggerEndpoints& debuggerEndpoints() {
  static DebuggerEndpoints endpoints;
  return endpoints;
}

namespace {
std::unique_ptr<PlayerDebuggerLink> makePlayerDebugger(Player& player) {
  return std::make_unique<PlayerDebugger>(player);
}
// The pause between two attempts to the debugger machine.
constexpr uint32_t kRetryPauseMs = 10;
// A connection attempt waits this long for the socket's answer.
constexpr uint32_t kConnectWaitMs = 10000;
// An older movie's announcement walks at most this many clips.
constexpr size_t kMaxAnnouncedClips = 10000;
// A movie or debug file larger than this is not read for the debugger.
constexpr size_t kMaxFileBytes = 64u << 20;
}  // namespace

// Hands over the factory function only; no debugger is made until it is called.
void installRemoteDebugger() { PlayerDebuggerLink::installFactory(&makePlayerDebugger); }

namespace {
// The root players' shared states, which their workers' debuggers borrow;
// a worker's player is made on its own thread.
std::mutex gRootStatesLock;
// Callers hold gRootStatesLock while they use the returned map. It stores weak pointers, so an
// entry alone does not keep a root's state alive.
std::map<const Player*, std::weak_ptr<DebuggerSharedState>>& rootStates() {
  static std::map<const Player*, std::weak_ptr<DebuggerSharedState>> states;
  return states;
}

// A worker borrows its root's state while that still exists and otherwise gets one of its own,
// which is not registered. A root makes a new state and stores it under its own address, replacing
// an older entry there.
std::shared_ptr<DebuggerSharedState> sharedStateFor(Player& player) {
  std::lock_guard<std::mutex> g(gRootStatesLock);
  if (!player.isRootPlayer() && player.rootPlayer()) {
    auto it = rootStates().find(player.rootPlayer());
    if (it != rootStates().end()) {
      if (std::shared_ptr<DebuggerSharedState> root = it->second.lock()) return root;
    }
  }
  auto state = std::make_shared<DebuggerSharedState>();
  if (player.isRootPlayer()) rootStates()[&player] = state;
  return state;
}
}  // namespace

// Passes the legacy runtime's object events on to the debugger. It holds a plain reference to its
// owner, so the owner's destructor has to take it out of the runtime.
class PlayerDebugger::ObjectNoticeSink final : public legacy::LegacyRuntime::ObjectNotices {
 public:
  explicit ObjectNoticeSink(PlayerDebugger& owner) : owner_(owner) {}
  void objectCreated(legacy::LegacyObject* o) override { owner_.objectNotice(ObjectNotice::kCreated, o, {}); }
  void objectDestroyed(legacy::LegacyObject* o) override { owner_.objectNotice(ObjectNotice::kDestroyed, o, {}); }
  void memberDeleted(legacy::LegacyObject* o, legacy::LegacyString* name) override {
    owner_.objectNotice(ObjectNotice::kMemberDeleted, o, name ? name->text : std::string());
  }

 private:
  PlayerDebugger& owner_;
};

// What beginEvaluation changes in the player, saved so that endEvaluation can put it back. The
// records form a stack, as one evaluation can start inside another.
struct PlayerDebugger::Evaluation {
  bool suspended = false;
  bool evaluating = false;
  int32_t limit = 0;
  PlayerVmCore::ScriptTimerState timer;
};

// session_ is built from *shared_, so shared_ has to be declared before it in the class: members
// are constructed in the order of their declaration, not of this list.
PlayerDebugger::PlayerDebugger(Player& player)
    : player_(player),
      shared_(sharedStateFor(player)),
      session_(*shared_, *this, player.isRootPlayer()),
      tables_(counter_) {}

PlayerDebugger::~PlayerDebugger() {
  // The hook is cleared only while it is this debugger's own sink; one installed by somebody else
  // stays.
  if (legacy::LegacyRuntime* rt = player_.legacyRuntime(); rt && rt->objectNotices == objectNotices_.get()) {
    rt->objectNotices = nullptr;
  }
  endSession();
  if (player_.isRootPlayer()) {
    std::lock_guard<std::mutex> g(gRootStatesLock);
    auto it = rootStates().find(&player_);
    // The state is compared as well as the address, so an entry that now belongs to another state
    // is kept.
    if (it != rootStates().end() && it->second.lock() == shared_) rootStates().erase(it);
  }
}

uint32_t PlayerDebugger::effectiveSwfVersion() { return static_cast<uint32_t>(player_.effectiveSwfVersion()); }

// An explicitly set movie URL wins. Otherwise the first movie that has a URL supplies it, and
// without one the result is empty.
std::string PlayerDebugger::rootMovieUrl() {
  if (!player_.debuggedMovieUrl().empty()) return player_.debuggedMovieUrl();
  for (PlayerMovie* m : player_.movies()) {
    if (m && m->url()) return m->url();
  }
  return {};
}

// Makes the agent once and gives it to the VM core. A core that already has a debugger keeps it,
// and agent_ then stays null, which the code that uses it has to test for.
void PlayerDebugger::ensureAgent() {
  if (agent_) return;
  VmCore* core = player_.ensureVmCore();
  if (!core || core->debugger()) return;
  agent_ = std::make_unique<VmDebuggerAgent>(core, *this);
  // The queue and the trace level are set before the core is given the agent, so the core does not
  // meet it half set up.
  agent_->setMessageQueue(&session_.queue());
  // The player's AS3Trace setting is the first method-trace level.
  if (player_.globals() && player_.globals()->config.as3Trace > 0) {
    agent_->setConsoleTraceLevel(player_.globals()->config.as3Trace);
  }
  core->setDebugger(agent_.get());
}

// A password opens the way for connect, which refuses a root player without one. Setting the same
// password again does nothing, while a different one goes through these steps anew.
void PlayerDebugger::setPassword(const std::string& password) {
  if (passwordSet_ && password == password_) return;
  password_ = password;
  passwordSet_ = true;
  // The VM debugger is on from here; blocks scanned later announce their files.
  ensureAgent();
  // An older movie's scripts and lines are in its debug file beside it.
  if (player_.debuggerMode() == 0 && !legacyTables_) loadDebugFile();
  if (isWorker()) {
    (void)connect(false);
  } else if (!session_.attached()) {
    // An interactive attempt is made even after an earlier one failed, and the user can be asked
    // for a host.
    const bool dontShow = player_.settingsStore().getBool("debuggerDontShow");
    (void)connect(!dontShow);
  }
}

// id16 must point at 16 readable bytes, as no length is passed.
void PlayerDebugger::onDebugId(const uint8_t* id16) {
  MovieDebugTables::DebugId id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = id16[i];
  tables_.setMovieDebugId(id);
  if (legacyTables_) legacyTables_->setMovieDebugId(id);
}

// Appends the file to `bytes` and returns whether it was read whole. A URL outside the app scheme,
// a path that cannot be resolved or opened and a file over the size limit give false. In the last
// case `bytes` already holds data, so callers use it only on true.
bool PlayerDebugger::readAppFile(const std::string& url, std::vector<uint8_t>& bytes) {
  std::string path;
  if (appSchemeOf(url.c_str()) != AppScheme::App || !appUrlToPath(player_.applicationFolders(), url.c_str(), &path)) {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char chunk[65536];
  // The last read usually fails for want of a full chunk yet still delivers bytes, hence the test
  // of gcount. A file of 70000 bytes comes as 65536 and then 4464; the read after that delivers 0
  // and ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kMaxFileBytes) return false;
  }
  return true;
}

void PlayerDebugger::loadDebugFile() {
  // The movie's URL with the extension swd, as an application file; a
  // debug file elsewhere is not fetched.
  std::string url = player_.debuggedMovieUrl();
  // Query and fragment go first, or the extension would not be at the end: app:/movie.swf?x=1
  // becomes app:/movie.swf, then app:/movie, then app:/movie.swd. A URL without .swf just gets the
  // new extension added.
  const size_t end = url.find_first_of("?#");
  if (end != std::string::npos) url.resize(end);
  if (url.size() >= 4 && strcasecmp(url.c_str() + url.size() - 4, ".swf") == 0) url.resize(url.size() - 4);
  url += ".swd";
  std::vector<uint8_t> bytes;
  if (!readAppFile(url, bytes)) return;
  // Built on the same counter as tables_, so script ids from the two do not collide.
  auto tables = std::make_unique<MovieDebugTables>(counter_);
  // Only a refused file is dropped. One that is cut short still supplies the records read before
  // the break.
  if (tables->readDebugFile(bytes.data(), bytes.size()) == MovieDebugTables::ReadResult::kRefused) return;
  // The member keeps ownership; the session is given a bare pointer, so these tables have to live
  // as long as it uses them.
  legacyTables_ = std::move(tables);
  (void)session_.addMovie(legacyTables_.get());
}

void PlayerDebugger::dialog(const std::string& title, const std::string& text) {
  // No alerts here: each dialog is a line of the player's log.
  player_.traceOutput((title + ": " + text).c_str());
}

// Waits for a debugger to connect to this player: opens the port, writes a notice to the log,
// blocks in accept for up to the configured time and hands the accepted descriptor to the session.
bool PlayerDebugger::listen() {
  DebuggerEndpoints& ep = debuggerEndpoints();
  int port = player_.settingsStore().getInt("debuggerPort");
  if (port <= 0) port = DebuggerListener::kDefaultListenPort;
  DebuggerListener listener;
  if (!(ep.listenOnAnyPort ? listener.openOnAnyPort() : listener.open(port))) {
    char text[160];
    std::snprintf(text, sizeof text, "The ZUL application was unable to listen on the port %d. Please use another port.",
                  port);
    dialog("Tavox ZUL: Listening for Port.", text);
    return false;
  }
  char text[200];
  std::snprintf(text, sizeof text,
                "The ZUL application is waiting for the debugger to make a connection. This may take upto %d seconds.",
                static_cast<int>(ep.listenTimeoutMs / 1000));
  dialog("Tavox ZUL: Waiting for Connection", text);
  // Called once the port is open and before accept blocks, so the callback can learn the real
  // port, which is not known earlier when any port will do.
  if (ep.onListening) ep.onListening(listener.port());
  const int fd = listener.accept(ep.listenTimeoutMs);
  // One connection is enough, so the port is given up whether or not one came.
  listener.close();
  if (fd < 0) {
    dialog("Tavox ZUL", "Unable to connect to the debugger.");
    return false;
  }
  return session_.attachDescriptor(fd);
}

// Returns whether the session is attached in the end. For a root player the settings choose one
// way, which is listening, localhost or the debugger machine, and when that fails the user may be
// asked for hosts.
bool PlayerDebugger::connect(bool interactive) {
  if (isWorker()) {
    // A worker only joins its root's connection (when its session was
    // made while the root was attached); announced when debugging is
    // concurrent, and halted at its first line.
    if (session_.attached() && shared_->concurrentDebugging && !joinAnnounced_) {
      joinAnnounced_ = true;
      session_.announceAll();
      if (agent_) agent_->requestHalt(7);
    }
    return session_.attached();
  }
  // A non-interactive call gets past this line once at most, because the first call that does so
  // sets tried_. An interactive one can try again as long as nothing is attached.
  if (session_.attached() || (tried_ && !interactive)) return session_.attached();
  tried_ = true;
  if (!passwordSet_) return false;
  PlayerSettingsStore& settings = player_.settingsStore();
  DebuggerEndpoints& ep = debuggerEndpoints();
  const int port = ep.connectPort;
  // The outcome is not returned; the code below asks session_.attached() after an attempt. `n`
  // only tells the callback which attempt this is.
  auto attempt = [&](const std::string& host, int n) {
    if (ep.onConnectAttempt) ep.onConnectAttempt(host, n);
    (void)session_.attemptConnect(host, port, kConnectWaitMs);
  };
  if (settings.getBool("debuggerListenForConnection")) {
    (void)listen();
  } else if (settings.getBool("debuggerLocalhost")) {
    attempt("localhost", 1);
  } else {
    // The debugger machine gets four attempts, 10 ms apart.
    const std::string machine = settings.getString("debuggerMachine");
    for (int n = 1; !machine.empty() && n <= 4 && !session_.attached(); ++n) {
      // The pause stands before the second and later attempts, so four failures wait three times,
      // 30 ms in sum, and a first success waits for nothing. A pauseBetweenAttempts callback takes
      // the place of the sleep.
      if (n > 1) {
        if (ep.pauseBetweenAttempts) ep.pauseBetweenAttempts(kRetryPauseMs);
        else std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
      }
      attempt(machine, n);
    }
  }
  if (!session_.attached() && (interactive || !settings.getBool("debuggerDontShow"))) {
    // An empty answer ends the asking. The step expression tests attached first, so no further
    // question appears after a successful attempt.
    for (std::string host = player_.platform().askDebuggerHost(); !host.empty() && !session_.attached();
         host = session_.attached() ? std::string() : player_.platform().askDebuggerHost()) {
      attempt(host, 1);
    }
  }
  if (!session_.attached()) {
    session_.ready = false;
    return false;
  }
  return true;
}

// Arming comes after the messages, so a breakpoint they set or cleared in tables_ counts from this
// same call on.
void PlayerDebugger::handleMessages() {
  session_.processMessages();
  if (agent_) agent_->setBreakpointsArmed(tables_.breakpointOffsetCount() != 0);
}

// Requests are handled first and changes reported after them, so what a request altered goes out
// in the same call. The result is true once the session is both attached and ready.
bool PlayerDebugger::poll() {
  handleMessages();
  sendPlayerState();
  if (session_.attached() && player_.debuggerMode() == 0) announceClips(false);
  if (selectedTarget_ != 0) sendChangedProperties();
  return session_.attached() && session_.ready;
}

// Returns the first stage that is a MainStage, or null when the player has none, which callers
// must expect.
MainStage* PlayerDebugger::mainStage() const {
  for (PlayerStageHooks* stage : player_.stages()) {
    if (auto* main = dynamic_cast<MainStage*>(stage)) return main;
  }
  return nullptr;
}

void PlayerDebugger::playerStateWords(uint32_t& enabled, uint32_t& state) const {
  enabled = state = 0;
  MainStage* stage = mainStage();
  NodeTimeline* root = stage ? stage->rootTimeline() : nullptr;
  // Both words stay 0 until the root movie has its first frame.
  if (!root || root->currentFrame() < 0) return;
  const bool zoomed = stage->zoomRect().xmin != 0x7FFFFFF;
  const uint16_t flags = root->flags();
  // An unzoomed movie of 10 frames starts from 0x107D; its frame count makes that 0x11FD, a clear
  // 0x10 flag 0x15FD, and a position past frame 0 finally 0x1FFD.
  enabled = zoomed ? 0x107Fu : 0x107Du;
  if (root->frameCount() > 1) enabled |= 0x180u;
  if (!(flags & 0x10u)) enabled |= 0x400u;
  if (root->currentFrame() > 0) enabled |= 0xA00u;
  // The first test wins: a low layout value of 3 gives 4 whether zoomed or not, other unzoomed
  // stages give 8, and other zoomed ones leave these bits at 0.
  if ((stage->layoutFlags() & 0xFu) == 3) state = 4;
  else if (!zoomed) state = 8;
  const int32_t quality = player_.quality();
  // Qualities 0, 1 and 2 set 0x10, 0x20 and 0x40; other values set no bit here.
  if (quality >= 0 && quality <= 2) state |= 0x10u << quality;
  if (flags & SwfContent::kPlaying) state |= 0x80u;
  if (flags & SwfContent::kLoop) state |= 0x100u;
}

void PlayerDebugger::sendPlayerState() {
  if (!session_.attached()) {
    // Forgetting the sent state while detached makes the next debugger get both words, even if
    // they have not changed since.
    stateSent_ = false;
    return;
  }
  uint32_t enabled = 0, state = 0;
  playerStateWords(enabled, state);
  if (stateSent_ && enabled == stateWords_[0] && state == stateWords_[1]) return;
  stateSent_ = true;
  stateWords_[0] = enabled;
  stateWords_[1] = state;
  session_.out().begin(0);
  session_.out().u32(enabled);
  session_.out().u32(state);
  session_.send();
}

// Carries out a view command, whether it came as a numbered request or as a host command tag.
// Without a main stage or root movie, the commands that need one do nothing.
void PlayerDebugger::viewCommand(ViewCommand command) {
  MainStage* stage = mainStage();
  NodeTimeline* root = stage ? stage->rootTimeline() : nullptr;
  switch (command) {
    case ViewCommand::kZoomIn:
      if (stage) stage->zoomBy(0x8000, nullptr);
      break;
    case ViewCommand::kZoomOut:
      if (stage) stage->zoomBy(0x20000, nullptr);
      break;
    case ViewCommand::kZoom100:
      if (stage) stage->showAll();
      break;
    case ViewCommand::kHome:
      if (stage) stage->resetZoom();
      break;
    case ViewCommand::kTogglePlay:
      if (!root) break;
      if (root->flags() & SwfContent::kPlaying) root->stop();
      else root->play();
      break;
    case ViewCommand::kToggleLoop:
      if (root) root->setFlags(root->flags() ^ SwfContent::kLoop);
      break;
    case ViewCommand::kRewind:
    case ViewCommand::kForward:
    case ViewCommand::kBack: {
      // Frames count from 0. Rewind keeps target 0, and a target outside the movie is dropped: in
      // a movie of 10 frames, forward from frame 9 asks for 10 and nothing moves.
      if (!root || root->currentFrame() < 0) break;
      int32_t frame = 0;
      if (command == ViewCommand::kForward) frame = root->currentFrame() + 1;
      if (command == ViewCommand::kBack) frame = root->currentFrame() - 1;
      if (frame < 0 || frame >= root->frameCount()) break;
      (void)root->gotoFrame(frame, true);
      if (stage) stage->invalidateAll();
      break;
    }
    case ViewCommand::kToggleQuality:
      // Quality 2 becomes 0, any other 2; the stage lays itself out again.
      player_.setQuality(player_.quality() == 2 ? Quality(0) : Quality(2));
      for (PlayerStageHooks* s : player_.stages()) s->relayout();
      break;
  }
}

void PlayerDebugger::selectTarget(uint64_t id) {
  // Only announced objects of older content stand for clips; ActionScript 3
  // values have no property cache, so nothing is reported for them. A new
  // selection sends every property again.
  selectedTarget_ = id;
  propertyCache_.fill(std::nullopt);
  sendChangedProperties();
}

namespace {
// An object's address is its id for the debugger, so an id can come up again for a new object once
// the old one is gone.
uint64_t objectId(const legacy::LegacyObject* o) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o)); }
}  // namespace

// Lists the clips of an older movie with a stack of its own instead of recursion. The list is
// empty for other content and while there is no runtime or clip host.
std::vector<SwfContent*> PlayerDebugger::legacyClips() {
  std::vector<SwfContent*> out;
  legacy::LegacyRuntime* rt = player_.debuggerMode() == 0 ? player_.legacyRuntime() : nullptr;
  legacy::LegacyClipHost* host = rt ? rt->clipHost() : nullptr;
  if (!host) return out;
  std::vector<SwfContent*> pending;
  host->childClips(nullptr, &pending);
  // Clips are stacked in reverse because they are taken from the back: with top clips 1 and 2, and
  // 3 and 4 below 1, the result is 1, 3, 4, 2.
  std::reverse(pending.begin(), pending.end());
  // Depth first, each clip before the clips below it.
  while (!pending.empty() && out.size() < kMaxAnnouncedClips) {
    SwfContent* clip = pending.back();
    pending.pop_back();
    out.push_back(clip);
    std::vector<SwfContent*> children;
    host->childClips(clip, &children);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}

// Walks the clips and compares object ids, so a number sent by the debugger is not cast to a
// pointer. 0 stands for no selection and gives null.
SwfContent* PlayerDebugger::legacyClipOf(uint64_t id) {
  legacy::LegacyRuntime* rt = player_.legacyRuntime();
  if (id == 0 || !rt) return nullptr;
  for (SwfContent* clip : legacyClips()) {
    if (objectId(rt->movieObject(clip)) == id) return clip;
  }
  return nullptr;
}

// Sends one message per named slot of the object, with the value it holds. With object notices on,
// it then reads the accessor members through their getters, which runs the movie's own script.
void PlayerDebugger::announceMembers(uint64_t parentId, legacy::LegacyObject* object) {
  legacy::LegacyRuntime* rt = player_.legacyRuntime();
  if (!rt || !object) return;
  DebuggerMessageWriter& out = session_.out();
  auto report = [&](const std::string& name, uint32_t attributes, legacy::LegacyValue value) {
    const legacy::LegacyValue v = legacy::legacyHeld(value);
    const uint32_t kind = legacy::legacyWordKind(v);
    const bool text = kind == legacy::LegacyTag::kString || kind == legacy::LegacyTag::kName;
    // Text goes as message 10 and other values as 28; both carry parent id, name, a type word and
    // the attributes before the value. The type words are 0 number, 1 boolean, 2 text, 3 object, 4
    // target, 5 null and 6 for the rest.
    out.begin(text ? 10 : 28);
    out.u64(parentId);
    out.str(name);
    if (text) {
      out.u16(2);
      out.u32(attributes);
      out.str(rt->toText(v));
    } else if (kind == legacy::LegacyTag::kInteger || kind == legacy::LegacyTag::kBoxedDouble) {
      out.u16(0);
      out.u32(attributes);
      // The 64 bits of the double go low half first: 1.0 is 0x3FF0000000000000 and leaves as 0,
      // then 0x3FF00000.
      const uint64_t bits = std::bit_cast<uint64_t>(rt->toNumber(v));
      out.u32(static_cast<uint32_t>(bits));
      out.u32(static_cast<uint32_t>(bits >> 32));
    } else if (kind == uint32_t(legacy::kLegacyFalse)) {
      out.u16(1);
      out.u32(attributes);
      out.u8(v == legacy::kLegacyTrue ? 1 : 0);
    } else if (kind == legacy::LegacyTag::kObject || kind == legacy::LegacyTag::kTarget) {
      legacy::LegacyObject* o = rt->objectOfValue(v);
      // A reference whose object cannot be found takes the type word of null, and no id follows
      // its attributes.
      out.u16(o ? (kind == legacy::LegacyTag::kTarget ? 4 : 3) : 5);
      out.u32(attributes);
      if (o) out.u64(objectId(o));
    } else {
      out.u16(kind == uint32_t(legacy::kLegacyNull) ? 5 : 6);
      out.u32(attributes);
    }
    session_.send();
  };
  for (uint32_t i = 0; i < object->slotCount(); ++i) {
    const legacy::LegacySlot* slot = object->slotAt(i);
    if (!slot || !slot->name) continue;
    report(rt->toText(legacy::legacyWordOf(slot->name, legacy::LegacyTag::kName)), slot->attributes, slot->value);
  }
  if (session_.suppressObjectNotices) return;
  // With object notices on, the members with a getter, on the object and
  // up its prototype chain, are read through their getters (what only SWF
  // 8 and later see is left out while older code runs).
  constexpr uint32_t kAccessor = 0x800, kSwf8Only = 0x1000;
  // A prototype chain could lead back into itself; the limit ends the walk then.
  constexpr int kChainLimit = 256;
  const bool olderCode = rt->version().executingVersion <= 7;
  int links = 0;
  for (legacy::LegacyObject* p = object; p && links < kChainLimit; p = p->prototypeLink(), ++links) {
    for (uint32_t i = 0; i < p->slotCount(); ++i) {
      const legacy::LegacySlot* slot = p->slotAt(i);
      if (!slot || !slot->name || !(slot->attributes & kAccessor)) continue;
      if ((slot->attributes & kSwf8Only) && olderCode) continue;
      legacy::LegacyAccessorRecord* record = p->findAccessor(slot->name);
      if (!record || legacy::legacyWordKind(record->getter) != legacy::LegacyTag::kObject) continue;
      // Attributes and name are copied out before the getter runs, as its script can change the
      // slots that `slot` points into.
      const uint32_t attributes = slot->attributes;
      legacy::LegacyString* name = slot->name;
      legacy::LegacyValue value = legacy::kLegacyUndefined;
      // The getter runs as the debugger's own script: its faults do not halt.
      const bool wasEvaluating = evaluating_;
      evaluating_ = true;
      // Read through the announced object and not through `p`, the link that holds the slot, so
      // the value is the one this object shows.
      const bool read = rt->getMember(object, name, &value);
      evaluating_ = wasEvaluating;
      // The getter has finished before report begins a message, because a notice about an object
      // it creates goes out through the same writer.
      if (read) report(rt->toText(legacy::legacyWordOf(name, legacy::LegacyTag::kName)), attributes, value);
    }
  }
}

// Starts object reporting for an older movie. The hook is in place before the clips are announced,
// so objects made by getters along the way are noticed too.
void PlayerDebugger::announceObjects() {
  legacy::LegacyRuntime* rt = player_.legacyRuntime();
  if (!rt || player_.debuggerMode() != 0) return;
  // From now on the runtime tells of its objects; what is sent depends on
  // the debugger's choice (24) at the time.
  if (!objectNotices_) objectNotices_ = std::make_unique<ObjectNoticeSink>(*this);
  rt->objectNotices = objectNotices_.get();
  announceClips(true);
  // The members of "_global" (the root movie's), then its announcement
  // with a four-byte id of -2.
  legacy::LegacyClipHost* host = rt->clipHost();
  SwfContent* root = host ? host->levelClip(0) : nullptr;
  // Without a root clip the globals are asked for with a null context. When none come back, their
  // members are skipped and the announcement of "_global" still goes out.
  if (legacy::LegacyObject* global = rt->globalOf(root ? host->securityContextOf(root) : nullptr)) {
    announceMembers(objectId(global), global);
  }
  DebuggerMessageWriter& out = session_.out();
  out.begin(13);
  out.u32(0xFFFFFFFEu);
  out.str("_global");
  session_.send();
}

// Turns a runtime event into message 3, 4 or 11 if the debugger wants notices. toldObjects_ holds
// the ids sent with 3. A destroyed object is erased from it before the setting is tested, so with
// notices off a later object at the same address does not inherit its entry.
void PlayerDebugger::objectNotice(ObjectNotice notice, legacy::LegacyObject* object, const std::string& name) {
  const uint64_t id = objectId(object);
  const bool on = session_.attached() && !session_.suppressObjectNotices && player_.debuggerMode() == 0;
  DebuggerMessageWriter& out = session_.out();
  switch (notice) {
    case ObjectNotice::kCreated:
      if (!on) return;
      toldObjects_.insert(id);
      out.begin(3);
      out.u64(id);
      break;
    case ObjectNotice::kDestroyed:
      // Only an object the debugger heard of: its id may be reused after.
      if (toldObjects_.erase(id) == 0 || !on) return;
      out.begin(4);
      out.u64(id);
      break;
    case ObjectNotice::kMemberDeleted:
      // Clips count as known too: announceClips tells of them, and they need not be in
      // toldObjects_.
      if (!on || (!toldObjects_.count(id) && !announcedClips_.count(id))) return;
      out.begin(11);
      out.u64(id);
      out.str(name);
      break;
  }
  session_.send();
}

// Compares the clips present now with announcedClips_, then sends 13 and the members for new ones
// and 4 for those that left. With `afresh` the memory is emptied first, so present clips are
// announced again and none is reported as gone.
void PlayerDebugger::announceClips(bool afresh) {
  legacy::LegacyRuntime* rt = player_.legacyRuntime();
  if (!rt || player_.debuggerMode() != 0) return;
  if (afresh) announcedClips_.clear();
  legacy::LegacyClipHost* host = rt->clipHost();
  DebuggerMessageWriter& out = session_.out();
  std::set<uint64_t> now;
  // Level roots and movie clips with their slash paths (13).
  for (SwfContent* clip : legacyClips()) {
    // host needs no test here: without one legacyClips returns an empty list and the loop does not
    // run.
    const int32_t kind = host->displayKind(clip);
    if (kind != legacy::LegacyDisplayKind::kLevelRoot && kind != legacy::LegacyDisplayKind::kSprite) continue;
    legacy::LegacyObject* object = rt->movieObject(clip);
    const std::string path = object ? rt->targetPathText(clip, '/') : std::string();
    // A clip without a path stays out of `now`, so one announced earlier is reported as gone
    // below.
    if (path.empty()) continue;
    const uint64_t id = objectId(object);
    now.insert(id);
    if (!announcedClips_.insert(id).second) continue;
    out.begin(13);
    out.u64(id);
    out.str(path);
    session_.send();
    announceMembers(id, object);
  }
  // Clips that left the display list: their objects are gone for the debugger (4).
  for (auto it = announcedClips_.begin(); it != announcedClips_.end();) {
    if (now.count(*it)) {
      ++it;
      continue;
    }
    out.begin(4);
    out.u64(*it);
    session_.send();
    it = announcedClips_.erase(it);
  }
}

// Sends message 1 for those properties of the selected clip whose text differs from the cache. An
// entry emptied by selectTarget equals no text, so even an empty value is sent the first time.
void PlayerDebugger::sendChangedProperties() {
  legacy::LegacyRuntime* rt = player_.legacyRuntime();
  SwfContent* clip = session_.attached() && selectedTarget_ != 0 ? legacyClipOf(selectedTarget_) : nullptr;
  if (!rt || !clip) return;
  DebuggerMessageWriter& out = session_.out();
  for (int32_t i = 0; i < legacy::LegacyRuntime::kClipProperties; ++i) {
    legacy::LegacyValue v = legacy::kLegacyUndefined;
    if (!rt->getClipProperty(clip, i, &v)) continue;
    // An object goes by its id, a clip by its object's id.
    std::string text;
    if (legacy::LegacyObject* o = rt->objectOfValue(v)) text = std::to_string(objectId(o));
    else text = rt->toText(v);
    if (propertyCache_[size_t(i)] == text) continue;
    propertyCache_[size_t(i)] = text;
    out.begin(1);
    out.u64(selectedTarget_);
    out.u16(static_cast<uint16_t>(i));
    out.str(text);
    session_.send();
  }
}

// Writes a property of the selected clip from typed text. An index past the property count is
// dropped, and so is a selection that no longer matches a clip; a type the switch does not handle
// stores undefined.
void PlayerDebugger::setTargetProperty(uint32_t index, const std::string& type, const std::string& value) {
  legacy::LegacyRuntime* rt = player_.legacyRuntime();
  SwfContent* clip = legacyClipOf(selectedTarget_);
  if (!rt || !clip || index >= uint32_t(legacy::LegacyRuntime::kClipProperties)) return;
  const DebuggerTypedValue typed = parseDebuggerTypedValue(type, value, false);
  legacy::LegacyValue v = legacy::kLegacyUndefined;
  switch (typed.kind) {
    case DebuggerTypedValue::Kind::kNull: v = legacy::kLegacyNull; break;
    case DebuggerTypedValue::Kind::kBoolean: v = legacy::legacyBooleanWord(typed.boolean); break;
    case DebuggerTypedValue::Kind::kNumber: v = rt->number(typed.number); break;
    case DebuggerTypedValue::Kind::kString: v = rt->string(typed.text); break;
    default: break;
  }
  {
    // Stored as the root movie's own code would store it.
    legacy::LegacyClipHost* host = rt->clipHost();
    SwfContent* root = host ? host->levelClip(0) : nullptr;
    legacy::LegacyObject* object = rt->movieObject(clip);
    SecurityContext* context = root ? host->securityContextOf(root) : nullptr;
    // Both scopes end with this block, before the properties are read back below. When the root
    // has no context, the runtime uses the one that owns the clip's object.
    CurrentSecurityContextScope scope(&player_, context);
    legacy::LegacyRuntime::ContextScope current(*rt, context ? context : object->owningContext());
    rt->setClipProperty(object, static_cast<int32_t>(index), v);
  }
  sendChangedProperties();
}

// Writes one movie's block into a message that the caller has begun and will send. Without tables,
// without a root movie or for an index other than 0, the block is just the index and a zero id.
void PlayerDebugger::writeMovieRecord(DebuggerMessageWriter& out, uint32_t index) {
  MovieDebugTables* tables = session_.movie(index);
  MainStage* stage = mainStage();
  NodeTimeline* root = stage ? stage->rootTimeline() : nullptr;
  out.u32(index);
  // One movie is debugged: the root, whose tables come first.
  if (!tables || index != 0 || !root) {
    out.u64(0);
    return;
  }
  out.u64(reinterpret_cast<uintptr_t>(root));
  // The first byte is 1 when the tables hold no debug file, the second when they are the VM's own
  // and not an older movie's.
  out.u8(tables->debugFile().empty() ? 1 : 0);
  out.u8(tables == &tables_ ? 1 : 0);
  out.u16(0);
  out.u32(static_cast<uint32_t>(root->dataLength()));
  out.u32(static_cast<uint32_t>(tables->debugFile().size()));
  out.u32(static_cast<uint32_t>(tables->scripts().size()));
  out.u32(static_cast<uint32_t>(tables->lineEntryCount()));
  out.u32(static_cast<uint32_t>(tables->breakpointOffsetCount()));
  const UrlRecord url(rootMovieUrl().c_str());
  out.u32(static_cast<uint32_t>(url.port));
  out.str(url.path.text() ? url.path.text() : "");
  out.str(url.url.text() ? url.url.text() : "");
  out.str(url.hostPart.text() ? url.hostPart.text() : "");
  // The movie's own characters, by id.
  std::vector<uint16_t> ids;
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would not end. Ids are gathered first, as their count goes out ahead of them; characters that
  // belong to another movie are left out.
  for (uint32_t id = 1; id <= 0xFFFF; ++id) {
    const CharacterRecord* c = root->findCharacter(static_cast<uint16_t>(id));
    if (c && c->movie == root) ids.push_back(static_cast<uint16_t>(id));
  }
  out.u32(static_cast<uint32_t>(ids.size()));
  for (uint16_t id : ids) {
    out.u64(reinterpret_cast<uintptr_t>(root));
    out.u32(id);
  }
}

// The first frame end that finds sentSinceLastCheck set makes the session ready and tells the
// debugger with 25. Once ready, further calls return at the first line.
void PlayerDebugger::endOfFrame() {
  if (!session_.attached() || session_.ready || !session_.sentSinceLastCheck) return;
  session_.ready = true;
  session_.out().begin(25);
  session_.send();
  session_.sentSinceLastCheck = false;
}

void PlayerDebugger::trace(const std::string& text) {
  if (!session_.attached()) return;
  session_.out().begin(5);
  session_.out().str(text);
  session_.send();
}

void PlayerDebugger::endSession() {
  // A worker's session tells its end (59) as it goes, with the debugger.
  if (!isWorker()) {
    if (session_.attached()) {
      // The closing message 2 has to go out before the session leaves.
      session_.out().begin(2);
      session_.send();
    }
    session_.leave();
  }
  // Ends a halt loop that may still be waiting further up the call stack.
  resumeRequested_ = true;
  if (agent_) {
    VmCore* core = agent_->core();
    // The core lets go of the agent before it is destroyed, or it would keep a dangling pointer.
    // Another debugger on the core is left alone.
    if (core && core->debugger() == agent_.get()) core->setDebugger(nullptr);
    agent_.reset();
  }
}

// 0 stands for a file not registered; real ids start at 1, since the counter is raised before it
// is used.
uint32_t PlayerDebugger::scriptIdOf(const std::string& file) {
  auto it = scriptIds_.find(file);
  return it == scriptIds_.end() ? 0 : it->second;
}

bool PlayerDebugger::isBreakpoint(uint32_t scriptId, uint32_t line) {
  return scriptId != 0 && tables_.isActiveBreakpoint((line << 16) | (scriptId & 0xFFFFu));
}

// Sends the scripts in a fixed order of messages: 20 with the count, a 14 per script with its name
// and text, 19 with the active breakpoints and 15 to close. Breakpoints name their scripts by id,
// so they follow the scripts.
void PlayerDebugger::announceScripts(const std::vector<int32_t>& ids) {
  DebuggerMessageWriter& out = session_.out();
  out.begin(20);
  out.u32(static_cast<uint32_t>(ids.size()));
  out.u32(0);
  session_.send();
  for (int32_t id : ids) {
    const DebugScriptRecord* s = tables_.findDebugScript(id);
    if (!s) continue;
    out.begin(14);
    out.u32(static_cast<uint32_t>(id));
    out.u32(static_cast<uint32_t>(s->flags));
    out.str(s->name);
    out.str(s->text);
    out.u32(0);
    session_.send();
  }
  const std::vector<uint32_t> words = tables_.activeBreakpoints();
  out.begin(19);
  out.u32(static_cast<uint32_t>(words.size()));
  for (uint32_t w : words) out.location(w & 0xFFFFu, w >> 16, session_.wideLineDebugger);
  session_.send();
  out.begin(15);
  session_.send();
}

// Registers the files at the indexes in `fresh`, then tells the debugger. The first batch also
// adds the movie to the session and, if that is not attached, may make the first connection
// attempt. A later batch asks for a halt once its scripts have been announced.
void PlayerDebugger::onNewSourceFiles(AbcDebugInfo& info, const std::vector<size_t>& fresh) {
  std::vector<int32_t> ids;
  for (size_t i : fresh) {
    const SourceFileInfo& f = info.files[i];
    // A file name met in an earlier block keeps its id and its lines.
    if (scriptIds_.count(f.name)) continue;
    const int32_t id = ++counter_.last;
    scriptIds_[f.name] = static_cast<uint32_t>(id);
    DebugScriptRecord record;
    record.scriptId = id;
    record.moduleId = static_cast<uint32_t>(id);
    record.name = f.name;
    tables_.addDebugScript(record);
    // Lines with code take breakpoints; their offsets only need to differ.
    for (uint32_t line : f.lines.members()) tables_.addLineOffset(id, line, nextOffset_++);
    functions_[static_cast<uint32_t>(id)] = f.functions;
    ids.push_back(id);
  }
  // When the files were known already there is nothing to announce, and no halt is asked for.
  if (ids.empty()) return;
  if (!movieRegistered_) {
    movieRegistered_ = true;
    (void)session_.addMovie(&tables_);
    if (session_.attached()) announceScripts(ids);
    else if (passwordSet_ && !tried_) (void)connect(false);
  } else if (session_.attached()) {
    announceScripts(ids);
    if (agent_) agent_->requestHalt(7);
  }
}

// Handles messages while script is running, so a halt request or a new breakpoint can take hold in
// the middle of a long script.
void PlayerDebugger::atLine() { handleMessages(); }

namespace {
// Writes one line per frame from the innermost outward until frameAt returns null, so a function
// `inner` called from `outer` gives inner() and then outer().
std::string callStackText(VmDebuggerAgent& agent) {
  std::string text;
  for (int32_t d = 0;; ++d) {
    StackTraceNode* node = agent.frameAt(d);
    if (!node) break;
    text += agent.frameFunctionText(node) + "()\n";
  }
  return text;
}
}  // namespace

// Tells the debugger where the script stands: 16 with the top frame and the stack as text, then 27
// with the frames one by one. The reason is not part of either message; request 35 asks for it.
void PlayerDebugger::reportHalt(int32_t) {
  if (!agent_) return;
  DebuggerMessageWriter& out = session_.out();
  const bool wide = session_.wideLineDebugger;
  StackTraceNode* top = agent_->frameAt(0);
  uint32_t scriptId = 0, line = 0;
  agent_->frameLocation(top, scriptId, line);
  const ScriptValue self = agent_->frameThis(top);
  agent_->remember(self);
  out.begin(16);
  out.location(scriptId, line, wide);
  out.u64(static_cast<uint64_t>(self));
  out.str(callStackText(*agent_));
  session_.send();
  out.begin(27);
  out.location(scriptId, line, wide);
  const int32_t count = agent_->frameCount();
  out.u32(static_cast<uint32_t>(count));
  for (int32_t d = 0; d < count; ++d) {
    StackTraceNode* node = agent_->frameAt(d);
    uint32_t s = 0, l = 0;
    agent_->frameLocation(node, s, l);
    const ScriptValue t = agent_->frameThis(node);
    agent_->remember(t);
    out.location(s, l, wide);
    out.u64(static_cast<uint64_t>(t));
    out.str(agent_->frameFunctionText(node));
  }
  session_.send();
}

// Holds the script by not returning: requests are handled in this loop until one of them resumes
// it or the connection ends. The flags are set before the report, as requests that inspect, step
// or evaluate need halted_ to be true.
void PlayerDebugger::runHalt(int32_t reason) {
  if (!session_.attached()) return;
  halted_ = true;
  breakMovie_ = true;
  haltReason_ = reason;
  // Cleared for this halt, or a resume left over from before would end the loop at once.
  resumeRequested_ = false;
  // Halted time is not script time.
  player_.setSuspended(true);
  reportHalt(reason);
  while (session_.attached() && !resumeRequested_) {
    (void)session_.queue().waitForMessage(1);
    handleMessages();
  }
  player_.setSuspended(false);
  halted_ = false;
  ++haltCount_;
  // The loop also ends when the connection goes, and then there is nobody to tell.
  if (session_.attached()) {
    session_.out().begin(17);
    session_.send();
  }
}

// Saves the player's suspension, time limit and timer and sets them up for script run on the
// debugger's behalf. A call has to be matched by endEvaluation; pairs may nest, the latest being
// undone first.
void PlayerDebugger::beginEvaluation(int32_t limitMs) {
  Evaluation saved;
  saved.suspended = player_.isSuspended();
  saved.evaluating = evaluating_;
  saved.limit = player_.scriptTimeLimit();
  PlayerVmCore* core = player_.vmCore();
  if (core) saved.timer = core->scriptTimerState();
  evaluations_.push_back(saved);
  evaluating_ = true;
  // The halt is lifted so that the watchdog times this script, on a timer
  // of its own: the halted script's time and its one catchable timeout stay
  // as they were.
  player_.setSuspended(false);
  // 0 or less keeps the current limit. The separate timer then takes its limit from the player, so
  // it follows whichever value is in force.
  if (limitMs > 0) player_.setScriptTimeLimit(limitMs);
  if (core) core->startSeparateScriptTimer(player_.scriptTimeLimit());
}

void PlayerDebugger::endEvaluation() {
  if (evaluations_.empty()) return;
  // Copied, because pop_back destroys the stacked record.
  const Evaluation saved = evaluations_.back();
  evaluations_.pop_back();
  player_.setSuspended(saved.suspended);
  if (PlayerVmCore* core = player_.vmCore()) core->restoreScriptTimer(saved.timer);
  player_.setScriptTimeLimitUncapped(saved.limit);
  evaluating_ = saved.evaluating;
}

// Reports a thrown value as message 36 and returns whether it did so. Exceptions from script run
// for the debugger are passed over, and so are those that will be caught, unless request 51 asked
// for them.
bool PlayerDebugger::onScriptException(ThrownValue* record, bool willBeCaught) {
  if (!agent_ || !session_.attached() || evaluating_) return false;
  if (willBeCaught && !breakOnAllExceptions_) return false;
  VmCore* core = agent_->core();
  const ScriptValue v = record->value();
  std::string text;
  const bool isError = ErrorObject::ofValue(v) != nullptr;
  if (isError) {
    ScriptValue message = kUndefinedValue;
    // The error's own message is used when it is a string; otherwise the class name stands in for
    // it.
    if (agent_->readSlot(valueObject(v), "message", message) && isStringValue(message)) {
      text = utf8String(valueString(message));
    } else if (Traits* t = valueObject(v)->traits()) {
      text = t->name() ? utf8String(t->name()) : std::string();
    }
  } else if (isObjectValue(v)) {
    // Other objects go by their class name, since turning them into text could run a toString of
    // the movie.
    Traits* t = valueObject(v)->traits();
    text = t && t->name() ? utf8String(t->name()) : std::string();
  } else {
    // Primitives convert without running script.
    String* s = valueToString(core, v);
    text = s ? utf8String(s) : std::string();
  }
  if (StackTrace* trace = record->stackTrace()) {
    if (String* t = trace->format(core)) text += "\n" + utf8String(t);
  }
  DebuggerMessageWriter& out = session_.out();
  out.begin(36);
  out.u32(0);
  out.str(text);
  // 0 marks an Error object. Other values get 1, and then the caught flag and the value itself
  // follow, so a reader of the message must test this byte first.
  out.u8(isError ? 0 : 1);
  if (!isError) {
    out.u8(willBeCaught ? 1 : 0);
    agent_->writeRecord(out, 0, std::string(), 0, v);
  }
  // Sent ahead of the halt below, so the debugger has the text of the fault when the halt with
  // reason 3 is reported.
  session_.send();
  // A fault halts where it was raised when the debugger asked for it.
  if (session_.breakOnFault) agent_->halt(3);
  return true;
}

// Text that is not a number sets level 0, as atoi returns 0 for it.
void PlayerDebugger::optionSet(const std::string& name, const std::string& value) {
  // The VM's method-trace level; the option reads as undefined.
  if (debuggerNameEquals(name, "astrace") && agent_) agent_->setConsoleTraceLevel(std::atoi(value.c_str()));
}

// Null means no watch, which is also the answer while script is running.
uint16_t* PlayerDebugger::watchPair(uint64_t objectId, const std::string& name) {
  return agent_ && halted_ ? agent_->watchPair(objectId, name) : nullptr;
}

// Carries out one request and returns false only for a type it does not know; a request that
// cannot act at the moment still returns true. Queries send their reply even when there is nothing
// to tell, so a debugger waiting for it is not left hanging.
bool PlayerDebugger::handleRequest(DebuggerSession&, const DebuggerRequest& r) {
  DebuggerMessageWriter& out = session_.out();
  switch (r.type) {
    case 15:
      if (agent_) agent_->stopStepping();
      // With breakMovie_ false, step requests are dropped until the next halt sets it again.
      breakMovie_ = false;
      haltReason_ = 0;
      resume();
      return true;
    case 16:
      if (agent_) agent_->requestHalt(4);
      return true;
    case 20:
    case 21:
    case 22:
    case 31:
      // Steps act on a halt; without one they are dropped.
      if (!breakMovie_ || !agent_ || !halted_) return true;
      // The step is chosen before resume, because the halted script runs on as soon as runHalt
      // sees the resume flag.
      if (r.type == 21) agent_->stepInto();
      else if (r.type == 20) agent_->stepOver();
      else if (r.type == 22) agent_->stepOut();
      else agent_->stepContinue();
      haltReason_ = 0;
      resume();
      return true;
    case 25:
    case 34:
      out.begin(30);
      // While script is running, the reply goes out without a value.
      if (agent_ && halted_) {
        // With getters (34) the read runs script as the debugger's own.
        const bool wasEvaluating = evaluating_;
        evaluating_ = true;
        agent_->writeValue(out, r.id, r.name, r.type == 34 ? (r.number | 1) : r.number);
        evaluating_ = wasEvaluating;
      }
      session_.send();
      return true;
    case 26:
      out.begin(31);
      out.u32(r.number);
      out.u32(0);
      if (!agent_ || !halted_ || !agent_->writeFrame(out, static_cast<int32_t>(r.number))) {
        out.begin(31);
        // All ones in place of the frame number tells that the frame could not be written or
        // nothing is halted.
        out.u32(0xFFFFFFFFu);
      }
      session_.send();
      return true;
    case 11:
      if (agent_ && halted_) {
        (void)agent_->setValue(r.id, r.name, parseDebuggerTypedValue(r.type1, r.value1, false));
      }
      return true;
    case 35:
      out.begin(40);
      // The reason is 0 after a continue or a step, as both clear it when they resume.
      out.u16(static_cast<uint16_t>(haltReason_));
      out.u16(0);
      out.u32(0xFFFFFFFFu);
      out.u32(0xFFFFFFFFu);
      out.u32(0xFFFFFFFFu);
      session_.send();
      return true;
    case 40: {
      out.begin(45);
      out.u32(r.number);
      auto it = functions_.find(r.number);
      std::vector<const SourceFileInfo::Function*> picked;
      if (it != functions_.end()) {
        for (const SourceFileInfo::Function& f : it->second) {
          // Compared as signed, so 0 and 0xFFFFFFFF, which is -1, both ask for the script's full
          // list. Another number picks the functions that start on that line.
          if (static_cast<int32_t>(r.number2) <= 0 || f.firstLine == r.number2) picked.push_back(&f);
        }
      }
      // The count goes ahead of the entries, which is why they are picked first; an unknown script
      // gives 0.
      out.u32(static_cast<uint32_t>(picked.size()));
      for (const SourceFileInfo::Function* f : picked) {
        out.u32(f->lowestOffset);
        out.u32(f->firstLine);
        out.u32(f->lastLine);
        out.str(f->name);
      }
      session_.send();
      return true;
    }
    case 32: {
      // The movie's bytes: read again from the application file it came
      // from; none for a movie from elsewhere or another index.
      out.begin(34);
      std::vector<uint8_t> bytes;
      // When the read fails, message 34 goes out without content, even if part of the file had
      // been read.
      if (r.number == 0 && readAppFile(player_.debuggedMovieUrl(), bytes)) out.bytes(bytes.data(), bytes.size());
      session_.send();
      return true;
    }
    case 36:
    case 37:
      out.begin(41);
      out.u16(static_cast<uint16_t>(r.number));
      out.u16(0);
      out.u32(0);
      out.u32(0);
      session_.send();
      return true;
    case 38: {
      // 0xFFFF asks for every movie of the list; an index names one.
      out.begin(42);
      const uint32_t count = static_cast<uint32_t>(session_.movieCount());
      if (r.number == 0xFFFF && count > 0) {
        out.u16(static_cast<uint16_t>(count));
        for (uint32_t i = 0; i < count; ++i) writeMovieRecord(out, i);
      } else {
        // With an empty list 0xFFFF becomes index 0, so the reply still holds one record.
        out.u16(1);
        writeMovieRecord(out, r.number == 0xFFFF ? 0 : r.number);
      }
      session_.send();
      return true;
    }
    case 0: viewCommand(ViewCommand::kZoomIn); return true;
    case 1: viewCommand(ViewCommand::kZoomOut); return true;
    case 2: viewCommand(ViewCommand::kZoom100); return true;
    case 3: viewCommand(ViewCommand::kHome); return true;
    case 4: (void)player_.setQualityByName(r.name.c_str()); return true;
    case 5: viewCommand(ViewCommand::kTogglePlay); return true;
    case 6: viewCommand(ViewCommand::kToggleLoop); return true;
    case 7: viewCommand(ViewCommand::kRewind); return true;
    case 8: viewCommand(ViewCommand::kForward); return true;
    case 9: viewCommand(ViewCommand::kBack); return true;
    case 12: setTargetProperty(r.number2, r.type1, r.value1); return true;
    case 14: selectTarget(r.id); return true;
    case 39:
      // ActionScript 3 code has no constant pool of actions.
      out.begin(43);
      out.u16(static_cast<uint16_t>(r.number));
      out.u32(0);
      session_.send();
      return true;
    case 51:
      // onScriptException tests this flag as well, so clearing it silences caught exceptions there
      // too.
      breakOnAllExceptions_ = r.number != 0;
      // The VM tells of caught exceptions only when asked.
      if (agent_) agent_->core()->setReportCaughtExceptions(breakOnAllExceptions_);
      out.begin(56);
      out.u8(breakOnAllExceptions_ ? 1 : 0);
      session_.send();
      return true;
    case 48:
    case 52: {
      // Calls and operators run only while halted, as the debugger's own
      // script: a fault they raise does not halt, and they run under a
      // timer of their own with the player's limit.
      out.begin(r.type == 48 ? 54 : 57);
      if (r.type == 52) out.u32(r.number);
      // Outside a halt the reply keeps its form and carries a string value that says so.
      if (!agent_ || !halted_) {
        DebuggerVariableValue v;
        v.type = DebuggerVariableValue::Type::kString;
        v.text = "not halted";
        writeDebuggerVariable(out, 0, r.type == 48 ? r.name : std::string(), 0x40000, v);
      } else {
        // Saved and put back, not simply cleared, because an outer evaluation may have set the
        // flag already.
        const bool wasEvaluating = evaluating_;
        evaluating_ = true;
        const DebuggerTypedValue first = parseDebuggerTypedValue(r.type1, r.value1, true);
        if (r.type == 52) {
          agent_->writeOperator(out, r.number2, first, parseDebuggerTypedValue(r.type2, r.value2, true));
        } else {
          std::vector<DebuggerTypedValue> args;
          for (const auto& [type, value] : r.arguments) args.push_back(parseDebuggerTypedValue(type, value, true));
          agent_->writeCall(out, static_cast<int32_t>(r.number2), first, r.name, args, (r.number & 1) != 0,
                            r.argumentCount);
        }
        evaluating_ = wasEvaluating;
      }
      session_.send();
      return true;
    }
    default:
      return false;
  }
}

// Runs one command written as an XML tag: the first element of the text counts, and what follows
// it is ignored. Tag names and the ID values of TOGGLE match in upper or lower case, and an
// unknown name does nothing.
void PlayerDebugger::hostCommand(const std::string& text) {
  XmlTagScanner scanner;
  XmlTag tag;
  scanner.setText(text.c_str(), player_.effectiveSwfVersion(), false, XmlTagScanner::CopyText::Yes, false);
  int result = kXmlOk;
  // Passes over pieces that are not elements. The end of the text or a scanning error gives
  // another result, which ends the loop and then the command.
  do {
    tag.clear();
    result = scanner.nextTag(&tag);
  } while (result == kXmlOk && tag.kind != kXmlElement);
  if (result != kXmlOk || tag.kind != kXmlElement || !tag.text) return;
  auto is = [&](const char* name) { return strcasecmp(tag.text, name) == 0; };
  if (is("EXIT")) {
    // Detaching comes first, so the halt loop, once resumed, finds no connection and sends no 17.
    session_.detach(false);
    resume();
  } else if (is("SETQUALITY")) {
    if (const char* value = tag.getAttribute("VALUE")) (void)player_.setQualityByName(value);
  } else if (is("ZOOMIN")) {
    viewCommand(ViewCommand::kZoomIn);
  } else if (is("ZOOM100")) {
    viewCommand(ViewCommand::kZoom100);
  } else if (is("ZOOMOUT")) {
    viewCommand(ViewCommand::kZoomOut);
  } else if (is("HOME")) {
    viewCommand(ViewCommand::kHome);
  } else if (is("FORWARD")) {
    viewCommand(ViewCommand::kForward);
  } else if (is("BACK")) {
    viewCommand(ViewCommand::kBack);
  } else if (is("REWIND")) {
    viewCommand(ViewCommand::kRewind);
  } else if (is("TOGGLE")) {
    const char* id = tag.getAttribute("ID");
    if (!id) return;
    if (strcasecmp(id, "PLAY") == 0) viewCommand(ViewCommand::kTogglePlay);
    else if (strcasecmp(id, "LOOP") == 0) viewCommand(ViewCommand::kToggleLoop);
    else if (strcasecmp(id, "HIGHQUALITY") == 0) viewCommand(ViewCommand::kToggleQuality);
  } else if (is("SETFOCUS")) {
    // The id in decimal, as wide as the ids the debugger is told (an older
    // movie's clips are named by 64-bit ids).
    const char* object = tag.getAttribute("OBJECT");
    // Without OBJECT the selection becomes 0, which clears it.
    selectTarget(object ? std::strtoull(object, nullptr, 10) : 0);
  } else if (is("SETPROPERTY")) {
    const char* value = tag.getAttribute("VALUE");
    const char* type = tag.getAttribute("TYPE");
    int32_t index = 0;
    (void)tag.getAttributeInt("ID", &index);
    // A negative index is refused before the cast, which would turn -1 into 4294967295.
    if (value && type && index >= 0) setTargetProperty(static_cast<uint32_t>(index), type, value);
  } else if (is("SETVARIABLE")) {
    const char* name = tag.getAttribute("NAME");
    const char* value = tag.getAttribute("VALUE");
    const char* type = tag.getAttribute("TYPE");
    int32_t object = 0;
    (void)tag.getAttributeInt("OBJECT", &object);
    // As with request 11, a variable can be set only while the script is halted.
    if (name && value && type && agent_ && halted_) {
      (void)agent_->setValue(static_cast<uint64_t>(object), name, parseDebuggerTypedValue(type, value, false));
    }
  }
  // PRINT does nothing.
}

}  // namespace qz
