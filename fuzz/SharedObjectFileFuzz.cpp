// Shared-object files: the frame, then the AMF3 or AMF0 records of a script
// object. Whatever reads is written again in the same encoding under the
// stored name and key, and that image must read back: our own files always
// load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzWorld.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "storage/sharedobject/SharedObjectRecords.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/core/ValueConversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (64u << 10)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  w.caught([&] {
    SharedObjectFileFrame frame;
    if (!readSharedObjectFileFrame(data, size, &frame)) return;
    ScriptObject* values = readScriptSharedObjectRecords(w.top(), data, size, frame);
    if (!values) return;
    TaggedBlockBuffer buffer;
    writeSharedObjectFile(buffer, frame.reservedWord, frame.name, frame.longNameKey, [&](TaggedBlockBuffer& b) {
      return writeScriptSharedObjectRecords(w.top(), values, b, frame.encodingWord > 2 ? 3 : 0);
    });
    SharedObjectFileFrame again;
    const auto length = static_cast<size_t>(buffer.position());
    if (!readSharedObjectFileFrame(buffer.data(), length, &again) || again.name != frame.name ||
        !readScriptSharedObjectRecords(w.top(), buffer.data(), length, again)) {
      std::abort();
    }
  });
  return 0;
}
