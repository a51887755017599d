// Compiled bodies of the SQL test subclasses (blocks/subclasses.as).
#include "sqltest/LentStatement.h"
#include "sqltest/PlainConnection.h"
#include "sqltest/PlainStatement.h"
#include "sqltest/ToldConnection.h"
#include "sqltest/ToldStatement.h"

namespace qz::abc_sqltest {
using namespace as;

// Runs only the base constructor; the test sets `told` and `asked` on the finished instance.
void ToldStatement_ctor(ToldStatement self, MethodEnv* env) { AotBody(env).constructSuper(self); }

// ++asked; return told;
bool ToldStatement_get_executing(ToldStatement self, MethodEnv*) {
  // Reading has a side effect: set-up reads count too, so the test zeroes `asked` just before the
  // execute it measures.
  self.asked(self.asked() + 1);
  return self.told();
}

void LentStatement_ctor(LentStatement self, MethodEnv* env) { AotBody(env).constructSuper(self); }

// return lent;
storage::sql::SQLConnectionObject* LentStatement_get_sqlConnection(LentStatement self, MethodEnv*) {
  // Never consults the inherited getter, so a bound statement can still answer null, where the
  // test expects 3109.
  return self.lent();
}

void PlainStatement_ctor(PlainStatement self, MethodEnv* env) { AotBody(env).constructSuper(self); }

void ToldConnection_ctor(ToldConnection self, MethodEnv* env) { AotBody(env).constructSuper(self); }

// ++asked; return told;
bool ToldConnection_get_connected(ToldConnection self, MethodEnv*) {
  // Stays at 0 when execute stops earlier, as with 3110 for a statement told it is executing.
  self.asked(self.asked() + 1);
  return self.told();
}

void PlainConnection_ctor(PlainConnection self, MethodEnv* env) { AotBody(env).constructSuper(self); }

}  // namespace qz::abc_sqltest
