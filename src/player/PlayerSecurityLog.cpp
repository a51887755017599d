// The player's console notices: the platform's localized texts, to the
// trace output and the policy-file log by the configuration, and to the
// remote debugger while one is attached.
#include <cstdio>

#include "memory/heap/PlatformServices.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/platform/PlayerPlatformOperations.h"

namespace qz {

namespace {

class PlayerSecurityLog final : public SecurityLogHost {
 public:
  PlayerSecurityLog(Player& player, bool& started) : player_(player), started_(started) {}

  std::string localizedText(int id, const std::vector<std::string>& args) override {
    return player_.localizedText(id, args);
  }
  bool errorReportingEnabled() const override {
    const PlayerGlobals* g = player_.globals();
    return g && g->config.errorReportingEnable;
  }
  bool debuggerAttached() const override {
    PlayerDebuggerLink* link = player_.debuggerLink();
    return link && link->isAttached();
  }
  void writeTraceLog(const std::string& line) override {
    player_.traceOutput(line.substr(0, line.size() - (!line.empty() && line.back() == '\n')).c_str());
  }
  void appendPolicyLog(const std::string& line) override {
    PlayerGlobals* g = player_.globals();
    std::string folder;
    if (!g || !g->fileSystem || !g->fileSystem->logFolder(folder)) return;
    const std::string path = folder + "/policyfiles.txt";
    // Without PolicyFileLogAppend the player's first line starts the file afresh.
    const char* mode = started_ || g->config.policyFileLogAppend ? "ab" : "wb";
    started_ = true;
    if (FILE* f = std::fopen(path.c_str(), mode)) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  void sendDebuggerTrace(const std::string& line) override {
    if (PlayerDebuggerLink* link = player_.debuggerLink()) {
      link->trace(line.substr(0, line.size() - (!line.empty() && line.back() == '\n')));
    }
  }

 private:
  Player& player_;
  bool& started_;
};

}  // namespace

std::string Player::localizedText(int32_t id, const std::vector<std::string>& args) {
  return formatLocalizedText(platform().localizedText(id), args);
}

std::string Player::logSecurityMessage(int32_t kind, int32_t id, PolicyLog toPolicyLog,
                                       const std::vector<std::string>& args) {
  PlayerSecurityLog host(*this, policyLogStarted_);
  return qz::logSecurityMessage(host, kind, id, toPolicyLog, args);
}

}  // namespace qz
