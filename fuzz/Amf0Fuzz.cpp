// AMF0 read through ByteArray.readObject in the player (object encoding 0):
// values one after another until the bytes run out or one is refused; each
// value read is written again in AMF0 and the bytes read back.
#include <cstddef>
#include <cstdint>

#include "fuzz/PlayerFuzzWorld.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return -1;
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  test::Thrown outside;
  test::inPlayer(
      w.world.player(),
      [&] {
        ByteArrayCore input(w.top);
        input.setObjectEncoding(0);
        if (size) input.write(data, static_cast<uint32_t>(size));
        input.setPosition(0);
        for (int values = 0; values < 64 && input.available() > 0; ++values) {
          bool refused = false;
          ScriptValue value = kUndefinedValue;
          guardScript(
              w.core, kTryFrameNative, [&] { value = input.readObject(); }, [&](ThrownValue*) { refused = true; });
          if (refused) break;
          ByteArrayCore copy(w.top);
          copy.setObjectEncoding(0);
          guardScript(
              w.core, kTryFrameNative,
              [&] {
                copy.writeObject(value);
                copy.setPosition(0);
                copy.readObject();
              },
              [&](ThrownValue*) {});
        }
      },
      &outside);
  return 0;
}
