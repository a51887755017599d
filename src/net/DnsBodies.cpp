// The compiled bodies of dns.as: record classes as plain values, and a
// resolver whose every lookup ends at once in error 2014.
#include "apilib/AAAARecord.h"
#include "apilib/ARecord.h"
#include "apilib/DNSResolver.h"
#include "apilib/MXRecord.h"
#include "apilib/PTRRecord.h"
#include "apilib/ResourceRecord.h"
#include "apilib/SRVRecord.h"
#include "apilib_block.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function ResourceRecord() { name = ""; }
void ResourceRecord_ctor(ResourceRecord self, MethodEnv* env) { self.name(AotBody(env).str(""_str)); }

// Each record's own texts first, then super().
void ARecord_ctor(ARecord self, MethodEnv* env) {
  self.address(AotBody(env).str(""_str));
  ResourceRecord::constructSuper(env, self);
}
void AAAARecord_ctor(AAAARecord self, MethodEnv* env) {
  self.address(AotBody(env).str(""_str));
  ResourceRecord::constructSuper(env, self);
}
void MXRecord_ctor(MXRecord self, MethodEnv* env) {
  self.exchange(AotBody(env).str(""_str));
  ResourceRecord::constructSuper(env, self);
}
void PTRRecord_ctor(PTRRecord self, MethodEnv* env) {
  self.ptrdName(AotBody(env).str(""_str));
  ResourceRecord::constructSuper(env, self);
}
void SRVRecord_ctor(SRVRecord self, MethodEnv* env) {
  self.target(AotBody(env).str(""_str));
  ResourceRecord::constructSuper(env, self);
}

void DNSResolver_ctor(DNSResolver self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }
bool DNSResolver_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }

// public function lookup(host:String, recordType:Class):void {
//   dispatchEvent(new ErrorEvent(ErrorEvent.ERROR, false, false, Error.getErrorMessage(2014), 2014));
// }
void DNSResolver_lookup(DNSResolver self, String*, ClassClosure*, MethodEnv* env) {
  AotBody cx(env);
  const ScriptValue text = cx.call(cx.lex("Error"_name), "getErrorMessage"_name, 2014);
  const ScriptValue event =
      cx.construct(cx.lex("pryle.events::ErrorEvent"_name), "error"_str, false, false, text, 2014);
  (void)cx.call(self, "dispatchEvent"_name, event);
}

}  // namespace qz::abc_apilib
