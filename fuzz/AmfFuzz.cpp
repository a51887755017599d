// AMF read through ByteArray.readObject: AMF3 values one after another
// until the bytes run out, with the tests' content classes registered under
// short aliases (a sealed class with typed members, externalizable classes)
// so typed objects reach member conversion and readExternal. The first byte
// picks the object encoding (3, or 0, which this stream refuses).
#include <cstddef>
#include <cstdint>

#include "amftest/amf_main_script.h"
#include "amftest_block.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz {
namespace {

/// Loads the content classes once and registers their aliases.
void registerContentClasses(fuzz::FuzzWorld& w) {
  static bool done = false;
  if (done) return;
  done = true;
  registerAotStubRecord(&qz_aot_amftest_record);
  static ScriptObject* global = nullptr;
  static CollectorRoot* root = new CollectorRoot(w.gc(), &global, sizeof global);
  (void)root;
  w.inScript([&] {
    DomainEnvironment* builtinEnv = w.top()->builtinAbc()->domainEnvironment();
    DomainEnvironment* domainEnv =
        DomainEnvironment::create(w.core(), DomainManager::create(w.core(), w.core()->builtinDomain()), builtinEnv);
    ScriptEnv* entry = w.core()->loadAbc(qz_aot_amftest_stub, kAotStubLength, w.top(), domainEnv, nullptr,
                                         w.core()->embeddingApiVersion());
    global = entry->ensureGlobal();
    registerClassAlias(w.top(), w.str("pt"), abc_amftest::amf_main_script_::get_pointClass(global));
    registerClassAlias(w.top(), w.str("ext"), abc_amftest::amf_main_script_::get_extClass(global));
    registerClassAlias(w.top(), w.str("k"), abc_amftest::amf_main_script_::get_keeperClass(global));
    registerClassAlias(w.top(), w.str("d"), w.cls(BuiltinClass::Date));
  });
}

}  // namespace
}  // namespace qz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (64u << 10)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  registerContentClasses(w);
  fuzz::FuzzInput in(data, size);
  const uint8_t encoding = (in.byte() & 1) ? 0 : 3;
  w.caught([&] {
    ScriptValue bytes = w.construct(BuiltinClass::ByteArray);
    ByteArrayCore& core = ByteArrayObject::ofValue(bytes)->core();
    if (in.restSize() > 0) core.write(in.rest(), static_cast<uint32_t>(in.restSize()));
    core.setPosition(0);
    w.set(bytes, "objectEncoding", w.num(encoding));
    // Each read takes at least one byte.
    for (size_t i = 0; i < in.restSize() && core.position() < core.length(); ++i) {
      (void)w.call(bytes, "readObject");
    }
  });
  return 0;
}
