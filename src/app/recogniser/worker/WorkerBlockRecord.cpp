// Makes the recogniser worker's block findable by the placeholder in "workers/vecl.swf".
#include "vecl_block.h"
#include "vm/abc/AotAbcInfo.h"

namespace {
struct VeclBlockRegistration {
  VeclBlockRegistration() { qz::registerAotStubRecord(&qz_aot_vecl_record); }
} registration;
}  // namespace
