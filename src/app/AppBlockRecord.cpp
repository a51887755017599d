// Makes the application block findable by the placeholder in the root SWF.
#include "app_block.h"
#include "vm/abc/AotAbcInfo.h"

namespace {
struct AppBlockRegistration {
  AppBlockRegistration() { qz::registerAotStubRecord(&qz_aot_app_record); }
} registration;
}  // namespace
