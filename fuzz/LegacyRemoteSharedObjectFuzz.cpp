// A media server's shared-object message (AMF0, type 19) to a remote shared
// object of the legacy layer, connected over a connection that keeps what
// is sent: members changed and sent (state 2) and changed again (state 3)
// first, then the message's events (after a use success, so that they
// count) through change, success, remove, clear, status and message
// handling, the "onSync" list and the handlers; then the changes sent
// again, a detach, and the heap frees what the input made.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"
#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "storage/sharedobject/SharedObjectMessage.h"

namespace {

class KeptLink final : public qz::RemoteSharedObjectConnection {
 public:
  const void* identity() const override { return this; }
  std::string uri() const override { return "rtmp://media.example.com/chat"; }
  uint32_t objectEncoding() const override { return 0; }
  qz::ScriptObject* scriptObject() const override { return nullptr; }
  double clockMillis() const override { return 1000; }
  void queueMessage(uint8_t, const std::vector<uint8_t>& body, uint32_t) override { bytes += body.size(); }
  void pinSharedObject(qz::SharedObjectObject*) override {}
  size_t bytes = 0;
};

// Every handler the server may name: reads its arguments, as script would.
void readArguments(qz::legacy::LegacyNativeCall* call) {
  for (int32_t i = 0; i < call->argc; ++i) (void)call->runtime->toText(call->args[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  namespace lg = legacy;
  if (size > (64u << 10)) return -1;
  SharedObjectMessageReader reader(data, size, false);
  SharedObjectMessageHeader header;
  if (!reader.readHeader(&header)) return 0;
  lg::LegacyRuntime rt;
  lg::LegacyObjectRef core(rt.newObject());
  auto* so = new LegacyLocalSharedObject(nullptr, core.get(), "board", SharedObjectPaths{}, false);
  so->makeRemote("rtmp://media.example.com/chat", 0, 0);
  so->resetData();
  for (const char* name : {"onSync", "onStatus", "greet", "draw"}) {
    lg::LegacyObject* fn = rt.newObject();
    fn->setNativeFunction(&readArguments);
    core->setMemberByCString(name, rt.fromObject(fn));
  }
  (void)so->connectRemote(std::make_unique<KeptLink>(), nullptr);
  static const uint8_t kUseSuccess[] = {11, 0, 0, 0, 0};
  so->handleSyncMessage(0, 0, kUseSuccess, sizeof kUseSuccess);
  lg::LegacyObject* values = so->data();
  if (values) {
    values->setMemberByCString("score", rt.number(5));
    values->setMemberByCString("who", rt.string("a"));
    values->setMemberByCString("gone", rt.number(1));
    so->sendChanges(true);  // state 2, awaiting the answer
    values->setMemberByCString("who", rt.string("b"));  // state 3
    (void)values->deleteMember(rt.intern("gone"));
  }
  so->handleSyncMessage(header.version, header.reserved, data + reader.position(), size - reader.position());
  so->sendChanges(true);
  so->detach();
  so->sendChanges(true);
  core.reset(nullptr);  // its finaliser deletes the shared object
  rt.collect();
  return 0;
}
