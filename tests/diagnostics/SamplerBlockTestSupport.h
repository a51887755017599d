#pragma once
// The fixture of the samplers' telemetry tests: a test player with the
// compiled block blocks/samplertest.as, a session on a recording transport
// and a virtual clock, and the records the session sent read back with the
// stream's tables.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/blocks/SamplerTestHooks.h"
#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"
#include "player/PlayerVmCore.h"
#include "samplertest_block.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/core/CallFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {

class SamplerBlockTest : public ::testing::Test {
 protected:
  using TelemetryValue = tlm::TelemetryValue;

  void SetUp() override {
    registerAotStubRecord(&qz_aot_samplertest_record);
    core = vmCoreOf(world.player());
    session.setEnabled(true);
  }
  void TearDown() override {
    samplerTestBottomHook() = nullptr;
    inPlayer(world.player(), [&] {
      movie.reset();
      domain.reset();
    });
    aotForgetCore(&qz_aot_samplertest_record, core);
    unregisterAotStubRecord(&qz_aot_samplertest_record);
  }
  /// Calls samplertest.<name>(arg) from the block's movie; `body`, when
  /// given, runs after it in the player with the call's result.
  void callBlock(const char* name, int32_t arg, const std::function<void(ScriptValue, Toplevel*)>& body = {}) {
    inPlayer(world.player(), [&] {
      if (!movie) {
        domain = std::make_unique<ScriptDomainRecord>(world.player().collector());
        movie = std::make_unique<TestScriptMovie>(world.player().collector(), &world.player(), domain.get());
        core->loadAbcBlock(qz_aot_samplertest_stub, kAotStubLength, movie.get(), false);
      }
      Toplevel* top = domain->toplevel();
      DomainEnvironment* env = movie->scriptState().domainEnvironment();
      CallFrame frame;
      frame.setCodeContext(core->movieScriptContext(movie.get()));
      frame.enter(core);
      Namespace* ns = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars("samplertest"),
                                                                static_cast<uint32_t>(NamespaceKind::Public),
                                                                core->apiVersion()));
      Multiname mn(ns, core->internLatin1Chars(name));
      ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, mn);
      ASSERT_NE(script, nullptr);
      ScriptObject* global = script->ensureGlobal();
      ScriptValue argv[2] = {objectToValue(global), intToValue(arg)};
      ScriptValue result = top->callProperty(objectToValue(global), &mn, 1, argv, global->dispatchTable());
      if (body) body(result, top);
      frame.exit(core);
    });
  }
  /// The records sent since the last call, decoded with the stream's tables.
  std::vector<TelemetryValue> newRecords() {
    session.flush();
    stream.append(transport.bytes.data() + seen, transport.bytes.size() - seen);
    seen = transport.bytes.size();
    std::vector<TelemetryValue> out;
    TelemetryValue v;
    while (stream.readTopLevel(v)) out.push_back(v);
    EXPECT_FALSE(stream.failed());
    return out;
  }
  static std::string nameOf(const TelemetryValue& v) {
    const TelemetryValue* n = v.object ? v.object->member("name") : nullptr;
    return n ? n->s : std::string();
  }
  /// The values of the records of one name, in order.
  static std::vector<TelemetryValue> named(const std::vector<TelemetryValue>& records, const std::string& name) {
    std::vector<TelemetryValue> out;
    for (const TelemetryValue& r : records)
      if (nameOf(r) == name) out.push_back(*r.object->member("value"));
    return out;
  }

  PlayerWorld world;
  PlayerVmCore* core = nullptr;
  VirtualTelemetryClock clock;
  RecordingTransport transport;
  tlm::TelemetrySession session{transport, clock.clock()};
  tlm::TelemetryAmfReader stream{1 << 22};
  size_t seen = 0;
  std::unique_ptr<ScriptDomainRecord> domain;
  std::unique_ptr<TestScriptMovie> movie;
};

}  // namespace qz::test
