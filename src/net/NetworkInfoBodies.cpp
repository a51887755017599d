// The compiled bodies of network_info.as: value classes whose fields hold
// their declared values, and a NetworkInfo this platform does not offer.
#include "apilib/IPVersion.h"
#include "apilib/InterfaceAddress.h"
#include "apilib/NetworkInfo.h"
#include "apilib/NetworkInterface.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// The entries store the declared values and make the implicit super().
void IPVersion_ctor(IPVersion, MethodEnv*) {}
void InterfaceAddress_ctor(InterfaceAddress, MethodEnv*) {}
void NetworkInterface_ctor(NetworkInterface, MethodEnv*) {}

// public function NetworkInfo() { throw new Error(2012, "NetworkInfo"); }
void NetworkInfo_ctor(NetworkInfo, MethodEnv* env) {
  static_cast<PlayerToplevel*>(env->toplevel())
      ->throwPlayerError(ErrorId::CannotInstantiateClass, {env->core()->internLatin1Chars("NetworkInfo")});
}
bool NetworkInfo_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
NetworkInfo NetworkInfo_static_get_networkInfo(ClassClosure*, MethodEnv*) { return nullptr; }
String* NetworkInfo_static_get_permissionStatus(ClassClosure*, MethodEnv* env) {
  return AotBody(env).str("Denied"_str);
}
ScriptObject* NetworkInfo_findInterfaces(NetworkInfo, MethodEnv*) { return nullptr; }

}  // namespace qz::abc_apilib
