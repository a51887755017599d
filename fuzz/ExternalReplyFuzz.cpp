// A scripting host's replies to ExternalInterface.call: any text the host
// answers is parsed as the reply's XML and turned back into values (an
// E4X parse error or a marshalled exception is an ordinary outcome), and
// any request text the host sends to a registered callback is answered in
// the form it asks for. The first byte: bit 0 marshalls exceptions, bit 1
// sends the text to a callback instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "apilib_classes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/PlayerFuzzWorld.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "services/platform/ExternalInterfaceHost.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

struct ReplyHost : qz::external::ExternalInterfaceHost {
  bool available() override { return true; }
  std::optional<std::string> callOut(const std::string&) override { return reply; }
  std::string reply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (1u << 16)) return -1;
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  static ReplyHost host;
  host.reply.assign(reinterpret_cast<const char*>(in.rest()), in.restSize());
  external::setExternalInterfaceHost(&w.world.player(), &host);
  w.world.player().setAllowScriptAccessMode(1);
  test::inPlayer(w.world.player(), [&] {
    SecurityContext* context = w.world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&w.world.player(), context);
    ClassClosure* cls = w.top->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_ExternalInterface));
    ScriptValue c = objectToValue(cls);
    w.top->setPublicProperty(c, w.core->internLatin1Chars("marshallExceptions"), booleanToValue(mode & 1));
    guardScript(
        w.core, kTryFrameNative,
        [&] {
          if (mode & 2) {
            // A callback that answers a string whatever it is given.
            Multiname add(w.core->publicNamespaceForCurrentApi(), w.core->internLatin1Chars("addCallback"));
            ScriptValue proto = objectToValue(w.top->builtinClass(static_cast<int32_t>(BuiltinClass::Object))->prototype());
            ScriptValue identity = w.top->getPublicProperty(proto, w.core->internLatin1Chars("toString"));
            ScriptValue argv[3] = {c, stringToValue(w.core->internLatin1Chars("echo")), identity};
            w.top->callProperty(c, &add, 2, argv, w.top->dispatchTableOf(c));
            (void)external::invokeExternalCallback(w.top, "echo", host.reply);
          } else {
            Multiname call(w.core->publicNamespaceForCurrentApi(), w.core->internLatin1Chars("call"));
            ScriptValue argv[2] = {c, stringToValue(w.core->internLatin1Chars("f"))};
            w.top->callProperty(c, &call, 1, argv, w.top->dispatchTableOf(c));
          }
        },
        [](ThrownValue*) {});
  });
  external::setExternalInterfaceHost(&w.world.player(), nullptr);
  return 0;
}
