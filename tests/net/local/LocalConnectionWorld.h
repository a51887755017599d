#pragma once
// Test support for local connections: every test's semaphores and memory
// objects carry a suffix of its own (runs at once never meet) and are
// unlinked at its end; a tick clock the test sets; legacy LocalConnection
// objects made and called through the natives of class 2200; handlers that
// are native functions noting their calls; and a peer process, the C
// helper area_peer, that opens the same block and semaphore.

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/local/LocalConnectionManager.h"
#include "net/local/LocalConnectionNatives.h"
#include "net/local/SharedArea.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"

namespace qz::test {

namespace lg = legacy;

/// The tick clock the tests move.
inline uint32_t& localTicks() {
  static uint32_t ticks = 1000;
  return ticks;
}
inline uint32_t localTestClock() { return localTicks(); }

/// Gives the process's shared area names the suffix and the test clock.
inline void isolateLocalArea(const std::string& suffix, int32_t lockWaitMs = 100) {
  net::LocalAreaSettings& s = net::LocalAreaSettings::process();
  s.nameSuffix = suffix;
  s.tickClock = &localTestClock;
  s.lockWaitMs = lockWaitMs;
  // Every process of a test starts at the same tick: stamps are compared across them.
  localTicks() = 1000;
}

/// Removes what a run of that suffix left in /dev/shm.
inline void unlinkLocalArea() {
  for (net::LocalScope scope : {net::LocalScope::Global, net::LocalScope::PerUser}) {
    ::sem_unlink(net::localSemaphoreName(scope).c_str());
  }
  ::shm_unlink(net::localMemoryName(net::kLocalGlobalKey).c_str());
  ::shm_unlink(net::localMemoryName(net::localUserHash(uint32_t(::getuid()))).c_str());
}

inline std::string uniqueLocalSuffix() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return "." + std::to_string(::getpid()) + "." + name;
}

/// What the handler functions heard, one line per call: "name(arg,arg)".
inline std::vector<std::string>& heardCalls() {
  static std::vector<std::string> heard;
  return heard;
}
/// What each handler answers, by name (undefined when absent).
inline std::map<std::string, bool>& handlerAnswers() {
  static std::map<std::string, bool> answers;
  return answers;
}

inline void recordingHandler(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  const std::string name = call->function ? call->function->extension().nativeText : std::string("?");
  std::string line = name + "(";
  for (int32_t i = 0; i < call->argc; ++i) {
    if (i) line += ",";
    lg::LegacyObject* o = lg::legacyObjectOf(call->args[i]);
    if (o) {
      lg::LegacyValue level = lg::kLegacyUndefined;
      line += rt.getMemberByCString(o, "level", &level) ? "{level:" + rt.toText(level) + "}" : "{}";
    } else {
      line += rt.toText(call->args[i]);
    }
  }
  heardCalls().push_back(line + ")");
  auto it = handlerAnswers().find(name);
  if (it != handlerAnswers().end()) call->result = lg::legacyBooleanWord(it->second);
}

/// Legacy LocalConnection objects of one player, each made under a content's context.
class LegacyLocalConnections {
 public:
  explicit LegacyLocalConnections(Player& player) : player_(player), rt_(*player.legacyRuntime()) {
    net::ensureLocalConnectionNatives();
  }
  lg::LegacyRuntime& runtime() { return rt_; }
  SecurityContext* context(const std::string& url, int32_t swfVersion) {
    return player_.securityRegistry().contextForUrl(url, swfVersion, false);
  }
  /// A new LocalConnection object of `context`'s content (kept alive by the test).
  lg::LegacyObject* make(SecurityContext* context) {
    lg::LegacyRuntime::ContextScope scope(rt_, context);
    lg::LegacyObject* o = rt_.newObject();
    kept_.emplace_back(o);
    (void)call(o, net::LocalConnectionIndex::kConstruct, {}, true);
    return o;
  }
  /// A handler member `name` that notes its calls.
  void handler(lg::LegacyObject* o, const char* name) {
    lg::LegacyObject* f = rt_.newObject();
    f->setNativeFunction(&recordingHandler);
    f->setNativeText(name);
    o->setMemberByCString(name, rt_.fromObject(f));
  }
  lg::LegacyValue call(lg::LegacyObject* self, uint64_t index, std::vector<lg::LegacyValue> args,
                       bool construct = false) {
    lg::LegacyRuntime::ContextScope scope(rt_, self->securityContext());
    lg::LegacyNativeCall c;
    c.runtime = &rt_;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.thisValue = rt_.fromObject(self);
    c.index = index;
    c.construct = construct;
    net::localConnectionNatives(&c);
    return c.result;
  }
  bool connect(lg::LegacyObject* o, const char* name) {
    return call(o, net::LocalConnectionIndex::kConnect, {rt_.string(name)}) == lg::kLegacyTrue;
  }
  bool send(lg::LegacyObject* o, const char* target, const char* method, std::vector<lg::LegacyValue> args = {}) {
    std::vector<lg::LegacyValue> all = {rt_.string(target), rt_.string(method)};
    all.insert(all.end(), args.begin(), args.end());
    return call(o, net::LocalConnectionIndex::kSend, all) == lg::kLegacyTrue;
  }
  bool close(lg::LegacyObject* o) { return call(o, net::LocalConnectionIndex::kClose, {}) == lg::kLegacyTrue; }
  /// Forgets the test's hold on every object.
  void release() { kept_.clear(); }
  /// One frame's step of both managers.
  void tick() {
    for (bool perUser : {false, true}) {
      if (auto* m = net::LocalConnectionManager::managerFor(&player_, perUser, false)) m->service();
    }
  }
  net::LocalConnectionManager* manager(bool perUser = false) {
    return net::LocalConnectionManager::managerFor(&player_, perUser, true);
  }

 private:
  Player& player_;
  lg::LegacyRuntime& rt_;
  std::vector<lg::LegacyObjectRef> kept_;
};

/// A child process speaking lines: commands on its standard input, answers
/// read from a pipe (its fd `outFd`, or its standard output).
class LineProcess {
 public:
  LineProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, int outFd = 1) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], outFd);
      // Answers come on their own descriptor: the child's own output goes nowhere.
      if (outFd != 1) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, 1);
      }
      ::close(in[1]);
      ::close(out[0]);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    out_ = ::fdopen(out[0], "r");
  }
  ~LineProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (out_) ::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  /// Sends a command and answers the next line (empty once the process ended).
  std::string ask(const std::string& command) {
    const std::string l = command + "\n";
    if (::write(stdin_, l.data(), l.size()) != ssize_t(l.size())) return {};
    return readLine();
  }
  std::string readLine() {
    std::string line;
    if (!out_) return line;
    int c;
    while ((c = std::fgetc(out_)) != EOF && c != '\n') line += char(c);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* out_ = nullptr;
};

/// The C helper that opens the block and semaphore of the test's suffix.
class AreaPeer : public LineProcess {
 public:
  AreaPeer() : LineProcess({QZ_AREA_PEER}) {}
  /// Opens the global scope's objects; "ok" on success.
  std::string openGlobal() {
    return ask("open " + net::localSemaphoreName(net::LocalScope::Global) + " " +
               net::localMemoryName(net::kLocalGlobalKey));
  }
};

/// AMF0 values written and read by python's struct, apart from our codec.
inline std::string amf0Tool(const std::string& args) {
  std::string out;
  const std::string command = std::string("python3 ") + QZ_AMF0_TOOL + " " + args;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace qz::test
