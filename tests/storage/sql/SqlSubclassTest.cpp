// Script subclasses of SQLStatement and SQLConnection (a compiled content block, blocks/subclasses.as): execute
// asks a subclass's own `executing` and `connected` where it overrides them, and one that overrides nothing
// behaves as the class itself.
#include <string>
#include <vector>

#include "sqltest_block.h"
#include "storage/sql/SqlScriptFixture.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

class SqlSubclassTest : public test::SqlScriptTest {
 protected:
  void SetUp() override {
    SqlScriptTest::SetUp();
    registerAotStubRecord(&qz_aot_sqltest_record);
    keep_ = std::make_unique<CollectorRoot>(world.player().collector(), &domainEnv_, sizeof domainEnv_,
                                            CollectorRoot::kStackLike);
    inApplication([&] {
      // Content loads into a domain of its own over the API block's, as a movie's does.
      MovieScriptContext* context = top->scriptContext();
      DomainEnvironment* apiEnv = context->domainEnvironment();
      domainEnv_ = DomainEnvironment::create(core, DomainManager::create(core, apiEnv->domain()), apiEnv);
      domainEnv_->setToplevel(top);
      ScriptEnv* entry = core->loadAbc(qz_aot_sqltest_stub, kAotStubLength, top, domainEnv_, context,
                                       core->apiVersion());
      ASSERT_NE(entry, nullptr);
      entry->ensureGlobal();
    });
  }
  void TearDown() override {
    keep_.reset();
    aotForgetCore(&qz_aot_sqltest_record, core);
    unregisterAotStubRecord(&qz_aot_sqltest_record);
    SqlScriptTest::TearDown();
  }
  /// A new instance of the class of qualified name `name` ("pkg.Cls"), seen from the block's domain.
  ScriptValue instance(const char* name) {
    ScriptValue c = core->definitionByName(top, domainEnv_, name);
    ScriptValue argv[1] = {c};
    return valueObject(c)->asClassClosure()->construct(0, argv);
  }

  DomainEnvironment* domainEnv_ = nullptr;
  std::unique_ptr<CollectorRoot> keep_;  ///< the environment above: the fixture is not on the scanned stack
};

// Each row makes a statement and maybe a connection of the classes named, brings them to a state and runs execute
// once: what it throws (or "ran" with the first row's value) and how often the overrides were asked. The Told
// classes answer `executing` and `connected` from their `told` field and count the asks; a LentStatement's
// `sqlConnection` answers its `lent` field, whatever connection the statement is bound to.
TEST_F(SqlSubclassTest, ExecuteAsksTheOverriddenReadinessAndTheClassesOwnOtherwise) {
  constexpr const char* kSt = "pryle.data.SQLStatement";
  constexpr const char* kPlainSt = "sqltest.PlainStatement";
  constexpr const char* kToldSt = "sqltest.ToldStatement";
  constexpr const char* kLentSt = "sqltest.LentStatement";
  constexpr const char* kConn = "pryle.data.SQLConnection";
  constexpr const char* kPlainConn = "sqltest.PlainConnection";
  constexpr const char* kToldConn = "sqltest.ToldConnection";
  enum class State { Idle, Paged, NoText, Unbound, NotOpen };
  // What a LentStatement's sqlConnection answers: null, the connection it is bound to, or another one, an open
  // ToldConnection.
  enum class Lent { NotLent, Null, Bound, Told };
  struct Row {
    const char* what;
    const char* statementClass;
    const char* connectionClass;
    State state;
    bool toldExecuting;  // what a ToldStatement answers
    bool toldConnected;  // what a ToldConnection answers
    std::string outcome;
    int executingAsks;  // -1: not a ToldStatement
    int connectedAsks;  // -1: no ToldConnection
    Lent lent = Lent::NotLent;
  };
  const Row rows[] = {
      {"the classes themselves", kSt, kConn, State::Idle, false, true, "ran 1", -1, -1},
      {"subclasses that override nothing", kPlainSt, kPlainConn, State::Idle, false, true, "ran 1", -1, -1},
      {"a plain subclass's page left", kPlainSt, kPlainConn, State::Paged, false, true, "3110", -1, -1},
      {"a plain subclass without text", kPlainSt, kPlainConn, State::NoText, false, true, "3108", -1, -1},
      {"a plain subclass unbound", kPlainSt, nullptr, State::Unbound, false, true, "3109", -1, -1},
      {"a plain connection not open", kPlainSt, kPlainConn, State::NotOpen, false, true, "3104", -1, -1},
      {"executing told true on an idle statement", kToldSt, kConn, State::Idle, true, true, "3110", 1, -1},
      {"executing told false", kToldSt, kConn, State::Idle, false, true, "ran 1", 1, -1},
      {"executing told false, no text", kToldSt, kToldConn, State::NoText, false, true, "3108", 1, 0},
      {"executing told false, unbound", kToldSt, nullptr, State::Unbound, false, true, "3109", 1, -1},
      {"connected told false on an open connection", kSt, kToldConn, State::Idle, false, false, "3104", -1, 1},
      {"connected told true", kPlainSt, kToldConn, State::Idle, false, true, "ran 1", -1, 1},
      {"both told: executing comes first", kToldSt, kToldConn, State::Idle, true, false, "3110", 1, 0},
      {"both told: not connected", kToldSt, kToldConn, State::Idle, false, false, "3104", 1, 1},
      {"both told: ready", kToldSt, kToldConn, State::Idle, false, true, "ran 1", 1, 1},
      {"a closed connection of a plain class", kSt, kPlainConn, State::NotOpen, false, true, "3104", -1, -1},
      {"sqlConnection answering null while bound", kLentSt, kConn, State::Idle, false, true, "3109", -1, -1,
       Lent::Null},
      {"sqlConnection answering the bound connection", kLentSt, kConn, State::Idle, false, true, "ran 1", -1, -1,
       Lent::Bound},
      {"sqlConnection answering one told not connected", kLentSt, kConn, State::Idle, false, false, "3104", -1, 1,
       Lent::Told},
      {"sqlConnection answering one told connected", kLentSt, kConn, State::Idle, false, true, "ran 1", -1, 1,
       Lent::Told},
  };
  inApplication([&] {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      ScriptValue st = instance(r.statementClass);
      ScriptValue conn = r.connectionClass ? instance(r.connectionClass) : kNullValue;
      const bool toldSt = r.executingAsks >= 0;
      if (r.connectionClass && r.state != State::NotOpen) call(conn, "open");
      ScriptValue lent = r.lent == Lent::Bound ? conn : kNullObjectValue;
      if (r.lent == Lent::Told) {
        lent = instance(kToldConn);
        call(lent, "open");
      }
      if (r.lent != Lent::NotLent) set(st, "lent", lent);
      ScriptValue told = r.lent == Lent::Told ? lent : r.connectedAsks >= 0 ? conn : kNullObjectValue;
      if (r.state != State::NoText) set(st, "text", s("select 1 as a union all select 2"));
      if (r.connectionClass) set(st, "sqlConnection", conn);
      if (r.state == State::Paged) {
        call(st, "execute", {intToValue(1)});
        ASSERT_EQ(get(call(st, "getResult"), "complete"), kFalseValue);
      }
      // The set-up asked them too (the text setter, open): only execute's asks count.
      if (toldSt) {
        set(st, "told", r.toldExecuting ? kTrueValue : kFalseValue);
        set(st, "asked", intToValue(0));
      }
      if (r.connectedAsks >= 0) {
        set(told, "told", r.toldConnected ? kTrueValue : kFalseValue);
        set(told, "asked", intToValue(0));
      }
      std::string outcome = sqlError([&] { call(st, "execute"); });
      if (outcome.empty()) {
        ScriptValue result = call(st, "getResult");
        outcome = isObjectValue(result) ? "ran " + text(get(valueObject(get(result, "data"))->getByIndex(0), "a"))
                                        : "ran, no result";
      } else {
        EXPECT_EQ(call(st, "getResult"), kNullObjectValue) << "a refused execute runs nothing";
      }
      EXPECT_EQ(outcome, r.outcome);
      if (toldSt) {
        EXPECT_EQ(text(get(st, "asked")), std::to_string(r.executingAsks)) << "asks of executing";
      }
      if (r.connectedAsks >= 0) {
        EXPECT_EQ(text(get(told, "asked")), std::to_string(r.connectedAsks)) << "asks of connected";
      }
      if (r.connectionClass && r.state != State::NotOpen) call(conn, "close");
      if (r.lent == Lent::Told) call(lent, "close");
    }
  });
}

}  // namespace
}  // namespace qz
