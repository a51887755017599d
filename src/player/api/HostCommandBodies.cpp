// The compiled bodies of host_commands.as: kjcommand queues a host command
// as a URL action ("KJCommand:" and the command, the arguments as its
// window text). The frame's URL-action step drops such actions, so on this
// device content's host commands reach no host; the player's own commands
// go to the host directly (Player::sendHostCommand).
#include <memory>
#include <string>

#include "apilib/KJCommand.h"
#include "apilib/host_commands_script.h"
#include "player/Player.h"
#include "player/PlayerNavigation.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/HostAccess.h"
#include "security/SecurityContext.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

constexpr int32_t kHostCommandRefused = 2149;
constexpr const char* kUnknownHostPage = "<unknown>";

// The commands every caller may send: they change only the player's own
// stage and keys, never the page around it.
bool isPlayerCommand(const std::string& command) {
  for (const char* own : {"allowscale", "exec", "quit", "fullscreen", "trapAllKeys"}) {
    if (command == own) return true;
  }
  return false;
}

String* commandScriptText(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<int32_t>(text.size()));
}

}  // namespace

// public function KJCommand() {}
void KJCommand_ctor(KJCommand, MethodEnv*) {}

// public function kjcommand(command:String, args:String = ""):void { KJCommand._kjcommand(command, args); }
void host_commands_kjcommand(host_commands_script, String* command_, String* args_, MethodEnv* env) {
  AotBody cx(env);
  KJCommandClass::of(cx)._kjcommand(command_, args_);
}

void KJCommand_static__kjcommand(ClassClosure*, String* command_, String* args_, MethodEnv* env) {
  AotFrame frame(env);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  // 1. The command is required; the arguments may be null.
  top->checkNullArgument(command_ ? stringToValue(command_) : kNullObjectValue, "command");
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  if (!player) return;
  SecurityContext* caller = top->callerSecurityContext();
  const std::string command = utf8String(command_);
  // 2. Any other command speaks to the page around the player: only content
  // that may script it sends one.
  if (!isPlayerCommand(command) && !player->mayScriptHost(caller, false)) {
    SecurityContext* page = nullptr;
    player->hostPageSecurityContext(&page, false);
    top->throwPlayerError(BuiltinClass::SecurityError, kHostCommandRefused,
                          {commandScriptText(env, caller ? caller->url() : std::string()),
                           commandScriptText(env, page ? page->url() : std::string(kUnknownHostPage)),
                           commandScriptText(env, allowScriptAccessName(player->allowScriptAccessMode()))});
  }
  // 3. The action, for the frame's URL-action step.
  auto action = std::make_unique<QueuedUrlAction>();
  action->url = "KJCommand:" + command;
  if (args_) action->window = utf8String(args_);
  action->context = caller;
  action->localTrust = player->isLocalAccessTrusted(caller);
  player->queueUrlAction(std::move(action));
}

}  // namespace qz::abc_apilib
