// The schema classes of pryle.data (sql_schema.as) and SQLConnection's schema loading: the rows the schema
// introspection reads (storage/sql/Schema.h) become SQLTableSchema, SQLViewSchema, SQLIndexSchema and
// SQLTriggerSchema objects of the connection's SQLSchemaResult on the player's thread.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "apilib/SQLColumnSchema.h"
#include "apilib/SQLConnection.h"
#include "apilib/SQLIndexSchema.h"
#include "apilib/SQLSchema.h"
#include "apilib/SQLSchemaResult.h"
#include "apilib/SQLTableSchema.h"
#include "apilib/SQLTriggerSchema.h"
#include "apilib/SQLViewSchema.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "storage/sql/Schema.h"
#include "storage/sql/api/SqlDelivery.h"
#include "storage/sql/api/SqlObjects.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz::abc_apilib {
using namespace as;
using storage::sql::SqlSchemaRow;
using storage::sql::SQLConnectionObject;

namespace {

ArrayObject* freshArray(AotBody& cx) { return static_cast<ArrayObject*>(valueObject(cx.newArray())); }

String* utf8Text(VmCore* core, const std::string& s) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

void append(ArrayObject* list, ScriptValue v) { list->push(&v, 1); }

// The schema result being filled: made, and queued on the connection, by the first row of a load.
SQLSchemaResult filling(AotBody& cx, SQLConnection conn) {
  if (!conn._schemaFilling().raw()) {
    SQLSchemaResult result = SQLSchemaResult::make(cx, freshArray(cx), freshArray(cx), freshArray(cx), freshArray(cx));
    conn._schemaFilling(result);
    if (!conn._schemaResults()) conn._schemaResults(freshArray(cx));
    append(conn._schemaResults(), result.value());
  }
  return conn._schemaFilling();
}

ArrayObject* columnSchemas(AotBody& cx, MethodEnv* env, const SqlSchemaRow& row) {
  ArrayObject* list = freshArray(cx);
  if (!row.columns) return list;
  VmCore* core = env->core();
  for (const storage::sql::SqlColumnSchemaRecord& c : *row.columns) {
    SQLColumnSchema column =
        SQLColumnSchema::make(cx, utf8Text(core, c.name), c.primaryKey, c.allowNull, c.autoIncrement,
                              c.dataType ? utf8Text(core, *c.dataType) : nullptr, utf8Text(core, c.collation));
    append(list, column.value());
  }
  return list;
}

// One schema row into the result being filled; a row of another type is skipped, an exception drops the row.
void addSchemaRow(MethodEnv* env, SQLConnection conn, const SqlSchemaRow& row) {
  VmCore* core = env->core();
  guardScript(
      core, kTryFrameNative,
      [&] {
        AotBody cx(env);
        SQLSchemaResult result = filling(cx, conn);
        String* db = utf8Text(core, row.database);
        String* name = utf8Text(core, row.name);
        String* sql = utf8Text(core, row.sql);
        if (row.type == "table") {
          append(result.tables(), SQLTableSchema::make(cx, db, name, sql, columnSchemas(cx, env, row)).value());
        } else if (row.type == "trigger") {
          append(result.triggers(), SQLTriggerSchema::make(cx, db, name, sql, utf8Text(core, row.tblName)).value());
        } else if (row.type == "index") {
          append(result.indices(), SQLIndexSchema::make(cx, db, name, sql, utf8Text(core, row.tblName)).value());
        } else if (row.type == "view") {
          append(result.views(), SQLViewSchema::make(cx, db, name, sql, columnSchemas(cx, env, row)).value());
        }
      },
      [](ThrownValue*) {});
}

// The player's side of a load's rows.
class SchemaRows final : public storage::sql::SqlSchemaReceiver {
 public:
  explicit SchemaRows(std::shared_ptr<storage::sql::SqlPin> pin) : pin_(std::move(pin)) {}
  /// Set for an asynchronous load: rows travel to the player's thread through it.
  std::function<void(std::function<void()>)> post;

  void receiveSchemaRows(std::vector<SqlSchemaRow>& batch, bool final) override {
    if (!post) {
      deliver(batch, final);
      return;
    }
    auto moved = std::make_shared<std::vector<SqlSchemaRow>>(std::move(batch));
    batch.clear();
    auto pin = pin_;
    post([pin, moved, final] { SchemaRows::deliverTo(*pin, *moved, final); });
  }
  void deliver(std::vector<SqlSchemaRow>& batch, bool final) { deliverTo(*pin_, batch, final); }
  static void deliverTo(const storage::sql::SqlPin& pin, std::vector<SqlSchemaRow>& batch, bool final) {
    if (!pin.target()) return;  // let go of: its player went
    SQLConnection conn(pin.target());
    for (const SqlSchemaRow& row : batch) addSchemaRow(pin.env(), conn, row);
    if (final) conn._schemaFilling(nullptr);
  }

 private:
  std::shared_ptr<storage::sql::SqlPin> pin_;
};

// The schema operation: the introspection on the connection's handle, on its worker or inline.
class SchemaLoad final : public storage::sql::SqlOperation {
 public:
  SchemaLoad(std::shared_ptr<storage::sql::SqlConnectionCore> c, storage::sql::SqlSchemaRequest request,
             std::shared_ptr<SchemaRows> rows)
      : SqlOperation(std::move(c), "SCHEMA"), request_(std::move(request)), rows_(std::move(rows)) {}
  void performWork() override {
    sqlite3* db = connection_->handle();
    if (!db) {
      fail(SQLITE_ERROR, 1002, "Database must be open to perform this operation.");
      return;
    }
    if (!synchronous_) rows_->post = [this](std::function<void()> f) { toPlayer(std::move(f)); };
    result_ = storage::sql::loadSchemaRows(db, request_,
                                           synchronous_ ? storage::sql::SchemaDelivery::Direct
                                                        : storage::sql::SchemaDelivery::Batched,
                                           &cancelled_, *rows_, &detail_);
    rows_->post = nullptr;
  }
  void cancel() override {
    cancelled_ = true;
    SqlOperation::cancel();
  }

 private:
  storage::sql::SqlSchemaRequest request_;
  std::shared_ptr<SchemaRows> rows_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

// ---- the value classes ----

// public function SQLSchemaResult(tables:Array, views:Array, indices:Array, triggers:Array) {
//   _tables = tables ? tables : []; _views = views ? views : []; ...
// }
void SQLSchemaResult_ctor(SQLSchemaResult self, ArrayObject* tables_, ArrayObject* views_, ArrayObject* indices_,
                          ArrayObject* triggers_, MethodEnv* env) {
  AotBody cx(env);
  self._tables(tables_ ? tables_ : freshArray(cx));
  self._views(views_ ? views_ : freshArray(cx));
  self._indices(indices_ ? indices_ : freshArray(cx));
  self._triggers(triggers_ ? triggers_ : freshArray(cx));
}
ArrayObject* SQLSchemaResult_get_indices(SQLSchemaResult self, MethodEnv*) { return self._indices(); }
ArrayObject* SQLSchemaResult_get_tables(SQLSchemaResult self, MethodEnv*) { return self._tables(); }
ArrayObject* SQLSchemaResult_get_triggers(SQLSchemaResult self, MethodEnv*) { return self._triggers(); }
ArrayObject* SQLSchemaResult_get_views(SQLSchemaResult self, MethodEnv*) { return self._views(); }

void SQLSchema_ctor(SQLSchema self, String* database_, String* name_, String* sql_, MethodEnv*) {
  self._db(database_);
  self._name(name_);
  self._sql(sql_);
}
String* SQLSchema_get_database(SQLSchema self, MethodEnv*) { return self._db(); }
String* SQLSchema_get_name(SQLSchema self, MethodEnv*) { return self._name(); }
String* SQLSchema_get_sql(SQLSchema self, MethodEnv*) { return self._sql(); }

void SQLTableSchema_ctor(SQLTableSchema self, String* database_, String* name_, String* sql_, ArrayObject* columns_,
                         MethodEnv* env) {
  AotBody cx(env);
  SQLSchema::constructSuper(env, self, database_, name_, sql_);
  self._columns(columns_ ? columns_ : freshArray(cx));
}
ArrayObject* SQLTableSchema_get_columns(SQLTableSchema self, MethodEnv*) { return self._columns(); }

void SQLViewSchema_ctor(SQLViewSchema self, String* database_, String* name_, String* sql_, ArrayObject* columns_,
                        MethodEnv* env) {
  SQLTableSchema::constructSuper(env, self, database_, name_, sql_, columns_);
}

void SQLIndexSchema_ctor(SQLIndexSchema self, String* database_, String* name_, String* sql_, String* table_,
                         MethodEnv* env) {
  SQLSchema::constructSuper(env, self, database_, name_, sql_);
  self._table(table_);
}
String* SQLIndexSchema_get_table(SQLIndexSchema self, MethodEnv*) { return self._table(); }

void SQLTriggerSchema_ctor(SQLTriggerSchema self, String* database_, String* name_, String* sql_, String* table_,
                           MethodEnv* env) {
  SQLSchema::constructSuper(env, self, database_, name_, sql_);
  self._table(table_);
}
String* SQLTriggerSchema_get_table(SQLTriggerSchema self, MethodEnv*) { return self._table(); }

void SQLColumnSchema_ctor(SQLColumnSchema self, String* name_, bool primaryKey_, bool allowNull_, bool autoIncrement_,
                          String* dataType_, String* defaultCollationType_, MethodEnv*) {
  self._name(name_);
  self._primaryKey(primaryKey_);
  self._allowNull(allowNull_);
  self._autoInc(autoIncrement_);
  self._dataType(dataType_);
  self._collSeq(defaultCollationType_);
}
String* SQLColumnSchema_get_name(SQLColumnSchema self, MethodEnv*) { return self._name(); }
bool SQLColumnSchema_get_primaryKey(SQLColumnSchema self, MethodEnv*) { return self._primaryKey(); }
bool SQLColumnSchema_get_allowNull(SQLColumnSchema self, MethodEnv*) { return self._allowNull(); }
bool SQLColumnSchema_get_autoIncrement(SQLColumnSchema self, MethodEnv*) { return self._autoInc(); }
String* SQLColumnSchema_get_dataType(SQLColumnSchema self, MethodEnv*) { return self._dataType(); }
String* SQLColumnSchema_get_defaultCollationType(SQLColumnSchema self, MethodEnv*) { return self._collSeq(); }

// ---- loading ----

// public function loadSchema(type:Class = null, name:String = null, database:String = "main",
//                            includeColumnSchema:Boolean = true, responder:Responder = null):void {
//   checkConnected();
//   var typeName:String = null;
//   if (type == SQLIndexSchema) typeName = "index"; else if (type == SQLTableSchema) typeName = "table";
//   else if (type == SQLTriggerSchema) typeName = "trigger"; else if (type == SQLViewSchema) typeName = "view";
//   else if (type != null) throw new ArgumentError(3111);
//   internalLoadSchema(typeName, name, database, includeColumnSchema, responder);
// }
void SQLConnection_loadSchema(SQLConnection self, ClassClosure* type_, String* name_, String* database_,
                              bool includeColumnSchema_, ScriptValue responder_, MethodEnv* env) {
  AotBody cx(env);
  self.checkConnected();
  String* typeName = nullptr;
  ScriptValue type = cx.box(reinterpret_cast<ScriptObject*>(type_));
  if (type == SQLIndexSchemaClass::of(cx).value()) typeName = cx.str("index"_str);
  else if (type == SQLTableSchemaClass::of(cx).value()) typeName = cx.str("table"_str);
  else if (type == SQLTriggerSchemaClass::of(cx).value()) typeName = cx.str("trigger"_str);
  else if (type == SQLViewSchemaClass::of(cx).value()) typeName = cx.str("view"_str);
  else if (type_) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, 3111);
  self.internalLoadSchema(typeName, name_, database_, includeColumnSchema_, responder_);
}

void SQLConnection_internalLoadSchema(SQLConnectionObject* self, String* type_, String* name_, String* database_,
                                      bool includeColumnSchema_, ScriptValue responder_, MethodEnv* env) {
  auto text = [](String* s) {
    Utf8StringCopy copy(s);
    return std::string(copy.c_str(), size_t(copy.length()));
  };
  storage::sql::SqlSchemaRequest request;
  if (type_) request.type = text(type_);
  if (name_) request.name = text(name_);
  request.database = database_ ? text(database_) : std::string("main");
  request.includeColumns = includeColumnSchema_;
  storage::sql::SqlConnectionCore& engine = self->engine(env);
  auto pin = std::make_shared<storage::sql::SqlPin>(env, self, responder_);
  auto rows = std::make_shared<SchemaRows>(pin);
  auto op = std::make_unique<SchemaLoad>(self->shared(env), std::move(request), rows);
  op->playerRefs = pin;
  op->onComplete = [pin](storage::sql::SqlOperation& o) {
    MethodEnv* e = pin->env();
    AotBody cx(e);
    SQLConnection conn(pin->target());
    // 1. Nothing is being filled any more.
    conn._schemaFilling(nullptr);
    if (!o.succeeded()) {
      storage::sql::dispatchSqlError(*pin, o.result(), "SCHEMA", o.detail(), o.synchronousRun());
      return;
    }
    // 3. A responder takes the newest result itself; otherwise it stays queued for getSchemaResult.
    ScriptValue value = 0;
    if (!isNullValue(pin->responder()) && conn._schemaResults() && conn._schemaResults()->getLength())
      value = conn._schemaResults()->pop();
    storage::sql::dispatchSqlEvent(*pin, "SCHEMA", value);
  };
  engine.run(std::move(op));
}

// public function getSchemaResult():SQLSchemaResult: the newest queued result, or null.
SQLSchemaResult SQLConnection_getSchemaResult(SQLConnection self, MethodEnv*) {
  ArrayObject* results = self._schemaResults();
  if (!results || results->getLength() == 0) return nullptr;
  ScriptValue v = results->pop();
  return SQLSchemaResult(isObjectValue(v) ? valueObject(v) : nullptr);
}

}  // namespace qz::abc_apilib
