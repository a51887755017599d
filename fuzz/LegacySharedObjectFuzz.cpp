// Shared-object files of the legacy layer: the frame, then the AMF0 records
// into a legacy object (nested objects, arrays, dates, references). Whatever
// reads is written again under the stored name and key, and that image must
// read back; the heap then frees what the input made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "player/legacy/LegacyRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (64u << 10)) return -1;
  legacy::LegacyRuntime rt;
  SharedObjectFileFrame frame;
  if (!readSharedObjectFileFrame(data, size, &frame)) return 0;
  legacy::LegacyObjectRef values(rt.newObject());
  uint32_t version = 0;
  if (!readLegacySharedObjectRecords(rt, data, size, frame, values.get(), &version)) return 0;
  std::vector<uint8_t> image;
  (void)writeLegacySharedObjectFile(rt, values.get(), version, frame.name, frame.longNameKey, &image);
  SharedObjectFileFrame again;
  legacy::LegacyObjectRef reread(rt.newObject());
  uint32_t versionAgain = 0;
  if (!readSharedObjectFileFrame(image.data(), image.size(), &again) || again.name != frame.name ||
      !readLegacySharedObjectRecords(rt, image.data(), image.size(), again, reread.get(), &versionAgain) ||
      versionAgain != version) {
    std::abort();
  }
  values.reset(nullptr);
  reread.reset(nullptr);
  rt.collect();
  return 0;
}
