#include "storage/sql/SqlOperations.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sys/stat.h>

#include "memory/base/PlayerAsync.h"
#include "storage/sql/SqlKeys.h"
#include "storage/sql/crypt/CryptVfs.h"
#include "storage/sql/internal/DirectCell.h"

namespace qz::storage::sql {

// ---- statements and connections ----

SqlStatementCore::~SqlStatementCore() {
  if (statement_) finalizeForm(statement_);
}

void SqlStatementCore::finalizeForm(sqlite3_stmt* form) {
  // The connection gone, its handle closed with the forms still made on it (close_v2): no worker is left on it.
  if (std::shared_ptr<SqlConnectionCore> on = preparedOn_.lock()) on->finalizeForm(form);
  else sqlite3_finalize(form);
}

void SqlStatementCore::dropPrepared() {
  ScopedCriticalSection guard(dropLock_);
  dropLocked();
}

void SqlStatementCore::dropLocked() {
  if (statement_) finalizeForm(statement_);
  statement_ = nullptr;
  preparedOn_.reset();
  formOn_ = nullptr;
  heldBindings_.clear();
  borrowedBindings_ = false;
  columns_.reset();
  cancel_ = false;
  complete_ = true;
  kind_ = -1;
}

void SqlStatementCore::dropPreparedFor(const SqlConnectionCore* c) {
  ScopedCriticalSection guard(dropLock_);
  // Moved off `c`: its flags and any form of another handle belong to its runs there.
  if (statement_ ? formOn_ == c : boundTo_.load() == c) dropLocked();
}

void SqlStatementCore::takeForm(sqlite3_stmt* form, const std::shared_ptr<SqlConnectionCore>& c) {
  ScopedCriticalSection guard(dropLock_);
  statement_ = form;
  preparedOn_ = c;
  formOn_ = c.get();
}

void resetStatements(const std::vector<std::shared_ptr<SqlStatementCore>>& statements, const SqlConnectionCore* c) {
  for (const auto& s : statements)
    if (s) s->dropPreparedFor(c);
}

SqlConnectionCore::~SqlConnectionCore() { closeCollected(); }

void SqlConnectionCore::closeCollected() {
  onUpdate = nullptr;
  updatesArmed = false;
  if (sqlite3* db = handle()) {
    // Collected with its database open: statements first, then an open transaction is kept, as a commit would.
    resetStatements(statements, this);
    sqlite3_update_hook(db, nullptr, nullptr);
    if (inTransaction(db)) sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    // A statement moved to another connection may still hold a prepared form here: the engine closes the
    // handle with it.
    sqlite3_close_v2(db);
    setHandle(nullptr);
  }
  for (const auto& s : statements)
    if (s) s->cancel_ = true;
  statements.clear();
  forgetKeys();
}

namespace {

// Database names as the engine compares them: ASCII letters in either case.
bool sameSchema(const std::string& a, const std::string& b) { return sqlite3_stricmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

void SqlConnectionCore::keepKeyUse(const std::string& path, const std::string& schema) {
  ScopedCriticalSection guard(keysLock_);
  keyUses_.push_back({path, schema});
}

bool SqlConnectionCore::keepsKeyUseOf(const std::string& schema) {
  ScopedCriticalSection guard(keysLock_);
  return std::any_of(keyUses_.begin(), keyUses_.end(), [&](const KeyUse& u) { return sameSchema(u.schema, schema); });
}

void SqlConnectionCore::forgetKeyUseOf(const std::string& schema) {
  std::string path;
  {
    ScopedCriticalSection guard(keysLock_);
    auto use = std::find_if(keyUses_.begin(), keyUses_.end(),
                            [&](const KeyUse& u) { return sameSchema(u.schema, schema); });
    if (use == keyUses_.end()) return;
    path = std::move(use->path);
    keyUses_.erase(use);
  }
  forgetDatabaseKey(path);
}

void SqlConnectionCore::forgetKeys() {
  std::vector<KeyUse> uses;
  {
    ScopedCriticalSection guard(keysLock_);
    uses.swap(keyUses_);
  }
  for (const KeyUse& use : uses) forgetDatabaseKey(use.path);
}

void SqlConnectionCore::closeDropped(sqlite3* db, std::vector<std::shared_ptr<SqlStatementCore>> statements,
                                     bool commit) {
  {
    ScopedCriticalSection guard(keysLock_);
    dropped_ = true;
    if (working_) {
      closeDropped_ = true;
      droppedHandle_ = db;
      droppedStatements_ = std::move(statements);
      droppedCommits_ = commit;
      return;
    }
  }
  closeAndForget(db, std::move(statements), commit);
}

void SqlConnectionCore::finalizeForm(sqlite3_stmt* form) {
  ScopedCriticalSection guard(keysLock_);
  if (working_ && workingOn_ != std::this_thread::get_id()) {
    formsToFinalize_.push_back(form);
    return;
  }
  // Under the lock: no operation starts inside the engine on the handle meanwhile.
  sqlite3_finalize(form);
}

bool SqlConnectionCore::beginWork() {
  ScopedCriticalSection guard(keysLock_);
  if (dropped_) return false;
  working_ = true;
  workingOn_ = std::this_thread::get_id();
  return true;
}

void SqlConnectionCore::endWork() {
  sqlite3* db = nullptr;
  std::vector<std::shared_ptr<SqlStatementCore>> statements;
  std::vector<sqlite3_stmt*> forms;
  bool commit = false;
  bool close = false;
  {
    ScopedCriticalSection guard(keysLock_);
    working_ = false;
    workingOn_ = {};
    forms.swap(formsToFinalize_);
    if (closeDropped_) {
      close = true;
      closeDropped_ = false;
      db = droppedHandle_;
      droppedHandle_ = nullptr;
      statements.swap(droppedStatements_);
      commit = droppedCommits_;
    }
  }
  // The handed-over forms first: a dropped close's handle then closes at once.
  for (sqlite3_stmt* form : forms) sqlite3_finalize(form);
  if (close) closeAndForget(db, std::move(statements), commit);
}

void SqlConnectionCore::closeAndForget(sqlite3* db, std::vector<std::shared_ptr<SqlStatementCore>> statements,
                                       bool commit) {
  // A close that took no handle was queued behind the open that made it: no other close will come for it.
  if (!db) db = takeHandle();
  if (db) {
    // As the close's own run: the statements first, then the transaction.
    sqlite3_update_hook(db, nullptr, nullptr);
    resetStatements(statements, this);
    if (inTransaction(db)) sqlite3_exec(db, commit ? "commit;" : "rollback;", nullptr, nullptr, nullptr);
  }
  statements.clear();
  // Statements the player's thread still holds may outlive the handle: the engine closes it with the last.
  if (db) sqlite3_close_v2(db);
  forgetKeys();
}

SqlConnectionWorker* SqlConnectionCore::worker() const {
  if (workerSequence_ == 0) return nullptr;
  return dynamic_cast<SqlConnectionWorker*>(PlayerAsyncRegistry::instance().find(workerSequence_));
}

void SqlConnectionCore::run(std::unique_ptr<SqlOperation> op) {
  if (synchronous_ || !host_ || !host_->asyncHost() || host_->asyncHost()->isClosing()) {
    op->synchronous_ = true;
    op->performWork();
    // The completion may throw a script error: the operation goes with the unwinding.
    op->deliver();
    return;
  }
  SqlConnectionWorker* w = worker();
  if (!w) {
    w = new SqlConnectionWorker(*host_, shared_from_this());
    w->setWaitMillis(workerIdleMillis);
    workerSequence_ = w->sequence();
    (void)w->start();
  }
  op->worker_ = w;
  w->enqueue(op.release());
}

void SqlConnectionCore::runInline(SqlOperation& op) {
  op.synchronous_ = true;
  op.performWork();
  op.deliver();
}

void SqlConnectionCore::requestCancel(std::function<void()> done) {
  if (SqlConnectionWorker* w = worker()) w->requestCancel(std::move(done), statements);
}

// ---- the operation base ----

SqlOperation::~SqlOperation() = default;

void SqlOperation::run(BackgroundWorkContext&) {
  if (aborted_) return;
  if (!connection_->beginWork()) {
    aborted_ = true;
    return;
  }
  performWork();
  connection_->endWork();
}

void SqlOperation::complete(BackgroundWorkerHost&) {
  if (!aborted_) deliver();
}

void SqlOperation::deliver() {
  if (onComplete) onComplete(*this);
}

void SqlOperation::cancel() {
  // Never waits for the work: the worker's shut-down calls this under its queue lock, and a running step
  // may be minutes long or posting rows to this thread.
  aborted_ = true;
}

void SqlOperation::playerGone() {
  // Player's thread, possibly while the work runs: the work reads neither the completion nor the pin.
  aborted_ = true;
  if (playerRefs) playerRefs->letGo();
  onComplete = nullptr;
}

void SqlOperation::captureDetail(sqlite3* db) {
  if (succeeded()) return;
  detail_ = engineDetail(db);
}

void SqlOperation::fail(int32_t result, int32_t detailId, std::string message) {
  result_ = result;
  detail_.set(detailId, std::move(message));
}

void SqlOperation::toPlayer(std::function<void()> deliver) {
  if (synchronous_ || !worker_) {
    deliver();
    return;
  }
  worker_->post(std::move(deliver));
}

namespace {

// The operation's copy of a key goes when its work ends, however it ends: the registry and the page layer hold
// their own.
struct WipeWhenDone {
  SqlKey& key;
  ~WipeWhenDone() { key.wipe(); }
};

}  // namespace

// ---- fixed texts ----

void SqlExecOperation::performWork() {
  sqlite3* db = connection_->handle();
  if (!db) {
    fail(SQLITE_ERROR, 1002, "Database must be open to perform this operation.");
    return;
  }
  result_ = sqlite3_exec(db, text_.c_str(), nullptr, nullptr, nullptr);
  if (captureEngineDetail) captureDetail(db);
}

void SqlBoundExecOperation::performWork() {
  WipeWhenDone wipe{key};
  sqlite3* db = connection_->handle();
  if (!key.empty() && db) registerDatabaseKey(keyPath, key);
  if (!db) {
    fail(SQLITE_ERROR, 1002, "Database must be open to perform this operation.");
    return;
  }
  // An attach given no key does not read the file through a key another connection registered for it.
  std::optional<crypt::KeylessOpens> keyless;
  if (key.empty()) keyless.emplace();
  sqlite3_stmt* st = nullptr;
  result_ = sqlite3_prepare_v2(db, text_.c_str(), -1, &st, nullptr);
  if (result_ == SQLITE_OK) {
    for (size_t i = 0; i < values_.size() && result_ == SQLITE_OK; ++i)
      result_ = sqlite3_bind_text(st, int(i + 1), values_[i].data(), int(values_[i].size()), SQLITE_TRANSIENT);
    if (result_ == SQLITE_OK) {
      result_ = sqlite3_step(st);
      if (result_ == SQLITE_DONE || result_ == SQLITE_ROW) result_ = SQLITE_OK;
    }
  }
  if (result_ != SQLITE_OK) {
    // The step's failure text is the handle's only once the statement is finalized.
    sqlite3_finalize(st);
    st = nullptr;
    captureDetail(db);
  }
  sqlite3_finalize(st);
  if (!key.empty()) {
    if (result_ == SQLITE_OK) {
      const std::string schema = values_.size() > 1 ? values_[1] : "main";
      result_ = applyDatabaseKey(db, schema.c_str(), key);
      if (result_ == SQLITE_OK) connection_->keepKeyUse(keyPath, schema);
      else sqlite3_exec(db, ("detach " + quoteIdentifier(schema) + ";").c_str(), nullptr, nullptr, nullptr);
    }
    if (result_ != SQLITE_OK) forgetDatabaseKey(keyPath);
  }
  // The detached file's key is no longer needed: it goes now, not at the close.
  if (result_ == SQLITE_OK && !detachName.empty()) connection_->forgetKeyUseOf(detachName);
  if (result_ == SQLITE_OK && !stampName.empty())
    (void)setPragma(db, (quoteIdentifier(stampName) + ".user_version").c_str(), kCreatedFileVersion);
}

// ---- open and close ----

void SqlOpenOperation::performWork() {
  WipeWhenDone wipe{request_.key};
  sqlite3* db = nullptr;
  // The handle never becomes the connection's: the key registered for it goes with it.
  auto failOpen = [&](int32_t result) {
    result_ = result;
    sqlite3_close(db);
    connection_->setHandle(nullptr);
    connection_->forgetKeys();
  };
  // 1. The engine's open; a key is registered for the file first, so its pages are read through it.
  if (!request_.key.empty()) {
    if (request_.existed && !databaseIsEncrypted(request_.path)) {
      fail(SQLITE_CANTOPEN, 1011, "An encryption key cannot be specified when the database is not encrypted.");
      return;
    }
    registerDatabaseKey(request_.path, request_.key);
    connection_->keepKeyUse(request_.path, "main");
  }
  // Every call on a synchronous connection's handle is made on the player's thread, one at a time: the
  // handle's own lock, taken and given back by each of the engine's calls, guards nothing there.
  const int flags = request_.flags | (connection_->synchronous() ? SQLITE_OPEN_NOMUTEX : 0);
  // Opened without a key, the file is not read through a key another connection registered for it.
  std::optional<crypt::KeylessOpens> keyless;
  if (request_.key.empty()) keyless.emplace();
  if (sqlite3_open_v2(request_.path.c_str(), &db, flags, databaseVfs(request_.path)) != SQLITE_OK) {
    sqlite3_close(db);
    db = nullptr;
    fail(SQLITE_CANTOPEN, 1001, "Connection closed.");
    connection_->forgetKeys();
    return;
  }
  sqlite3_extended_result_codes(db, 0);
  installApplicationAuthorizer(db, &connection_->authorizer);
  // 2. The key goes to the page layer, never into SQL text.
  if (!request_.key.empty()) {
    if (applyDatabaseKey(db, "main", request_.key) != SQLITE_OK) return failOpen(SQLITE_CANTOPEN);
  }
  // 3. Text is UTF-16 in the files the runtime makes.
  if (sqlite3_exec(db, "PRAGMA encoding = 'UTF-16'", nullptr, nullptr, nullptr) != SQLITE_OK) {
    result_ = SQLITE_CANTOPEN;
    detail_ = engineDetail(db);
    return failOpen(SQLITE_CANTOPEN);
  }
  if (request_.autoCompact && setPragma(db, "auto_vacuum", 1) != SQLITE_OK) {
    fail(SQLITE_CANTOPEN, 1005, "Auto compact could not be turned on.");
    return failOpen(SQLITE_CANTOPEN);
  }
  if (request_.pageSize != 1024 && setPragma(db, "page_size", request_.pageSize) != SQLITE_OK) {
    fail(SQLITE_CANTOPEN, 1006, "The pageSize value could not be set.");
    return failOpen(SQLITE_CANTOPEN);
  }
  // 4. Reading the schema proves the file (and a key).
  sqlite3_stmt* st = nullptr;
  int32_t rc = sqlite3_prepare_v2(db, "select * from sqlite_master;", 28, &st, nullptr);
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) {
    result_ = rc;
    detail_ = engineDetail(db);
    return failOpen(rc);
  }
  // 5. The compatibility level, and the stamp on a new file.
  if (request_.existed) {
    connection_->compatibilityLevel = int32_t(readPragma(db, "user_version"));
  } else {
    connection_->compatibilityLevel = kCreatedFileVersion;
    if (request_.flags != SQLITE_OPEN_READONLY) (void)setPragma(db, "main.user_version", kCreatedFileVersion);
  }
  result_ = SQLITE_OK;
  connection_->setHandle(db);
}

SqlCloseOperation::SqlCloseOperation(std::shared_ptr<SqlConnectionCore> c, int32_t contentVersion)
    : SqlOperation(std::move(c), "CLOSE"), contentVersion_(contentVersion) {
  handle_ = connection_->handle();
  statements_ = std::move(connection_->statements);
  connection_->statements.clear();
  connection_->setHandle(nullptr);
  connection_->setClosing(true);
}

SqlCloseOperation::~SqlCloseOperation() {
  // Dropped: an open transaction ends as this close would have ended it.
  if (performed_) return;
  connection_->closeDropped(handle_, std::move(statements_), contentVersion_ < 10);
  handle_ = nullptr;
}

void SqlCloseOperation::deliver() {
  connection_->setClosing(false);
  SqlOperation::deliver();
}

void SqlCloseOperation::performWork() {
  performed_ = true;
  // Run inline by a closing player while the connection's worker may still run an operation on the handle: as a
  // dropped close, it waits for nothing, and the handle, statements and keys go at that operation's end.
  if (synchronous_ && !connection_->synchronous() && connection_->worker()) {
    connection_->closeDropped(handle_, std::move(statements_), contentVersion_ < 10);
    handle_ = nullptr;
    result_ = SQLITE_OK;
    return;
  }
  // Queued behind the open that makes the handle, this close took none when it was asked for.
  if (!handle_) handle_ = connection_->takeHandle();
  if (!handle_) {
    result_ = SQLITE_OK;
    connection_->forgetKeys();
    return;
  }
  sqlite3_update_hook(handle_, nullptr, nullptr);
  resetStatements(statements_, connection_.get());
  if (inTransaction(handle_))
    sqlite3_exec(handle_, contentVersion_ < 10 ? "commit;" : "rollback;", nullptr, nullptr, nullptr);
  result_ = sqlite3_close(handle_);
  if (result_ != SQLITE_OK) {
    captureDetail(handle_);
    // The handle still lives: finish it once its last statement goes.
    sqlite3_close_v2(handle_);
  }
  handle_ = nullptr;
  connection_->forgetKeys();
}

void SqlReencryptOperation::performWork() {
  WipeWhenDone wipe{key_};
  sqlite3* db = connection_->handle();
  if (!db) {
    fail(SQLITE_ERROR, 1002, "Database must be open to perform this operation.");
    return;
  }
  result_ = rekeyDatabase(db, key_);
  // The registry holds the new key now. The use the open kept covers it; a file opened without a key had none,
  // so the re-key keeps one, which the close lets go of.
  if (result_ == SQLITE_OK && !connection_->keepsKeyUseOf("main")) {
    const char* file = sqlite3_db_filename(db, "main");
    const std::string path = file ? file : "";
    registerDatabaseKey(path, key_);
    connection_->keepKeyUse(path, "main");
  }
}

// ---- statement runs ----

namespace {

struct UpdateContext {
  SqlStatementOperation* op;
  std::shared_ptr<SqlConnectionCore> connection;
};

}  // namespace

SqlStatementOperation::SqlStatementOperation(std::shared_ptr<SqlConnectionCore> c,
                                             std::shared_ptr<SqlStatementCore> statement, std::u16string text,
                                             bool hasText, std::vector<SqlParameter> parameters,
                                             bool discardPrepared, int32_t prefetch,
                                             std::shared_ptr<SqlRowSink> rows)
    : SqlOperation(std::move(c), "EXECUTE"),
      statement_(std::move(statement)),
      text_(std::move(text)),
      hasText_(hasText),
      parameters_(std::move(parameters)),
      discardPrepared_(discardPrepared),
      prefetch_(prefetch),
      rows_(std::move(rows)) {
  directRows_ = rows_ && rows_->takesDirectRows();
  handle_ = connection_->handle();
  armUpdates_ = connection_->updatesArmed && handle_ != nullptr;
}

SqlStatementOperation::~SqlStatementOperation() { leaveInFlight(); }

bool SqlStatementOperation::columnsHold(sqlite3_stmt* st) const {
  // The engine prepares a statement again inside its first step after a schema change.
  const SqlColumnInfo* info = statement_->columns_.get();
  return info && info->reprepares == sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
}

void SqlStatementOperation::countInFlight() {
  if (counted_) return;
  counted_ = true;
  ++statement_->runsInFlight_;
  statement_->runsOn_ = connection_.get();
}

void SqlStatementOperation::leaveInFlight() {
  if (!counted_) return;
  counted_ = false;
  --statement_->runsInFlight_;
}

void SqlStatementOperation::deliver() {
  leaveInFlight();
  SqlOperation::deliver();
}

void SqlStatementOperation::releaseLargeValues() {
  for (SqlParameter& p : parameters_) {
    if (p.text.capacity() * sizeof(char16_t) > kKeptValueBytes) std::u16string().swap(p.text);
    if (p.blob.capacity() > kKeptValueBytes) std::string().swap(p.blob);
  }
}

void SqlStatementOperation::resetStatement() {
  statement_->dropPrepared();
  parameters_.clear();
}

void SqlStatementOperation::performWork() {
  sqlite3* db = connection_->handle();
  if (!armUpdates_ || !db) {
    runStatement(db);
    return;
  }
  // 1. Update reports while this run executes (the context holds the connection only then).
  struct Hook {
    sqlite3* db;
    ~Hook() { sqlite3_update_hook(db, nullptr, nullptr); }
  } hook{db};
  UpdateContext updates{this, connection_};
  sqlite3_update_hook(
      db,
      [](void* data, int action, const char*, const char* table, sqlite3_int64 rowId) {
        auto* u = static_cast<UpdateContext*>(data);
        std::shared_ptr<SqlConnectionCore> connection = u->connection;
        std::string name = table ? table : "";
        u->op->toPlayer([connection, action, name, rowId] {
          // A copy: a listener may remove the last update listener, which clears the connection's own.
          if (auto report = connection->onUpdate) report(action, name, double(rowId));
        });
      },
      &updates);
  runStatement(db);
}

void SqlStatementOperation::runStatement(sqlite3* db) {
  // 2., 3. Cancelled, or no database: aborted without detail.
  if (isCancelled() || !db) {
    result_ = SQLITE_ABORT;
    resetStatement();
    return;
  }
  SqlStatementCore& s = *statement_;
  if (discardPrepared_) s.dropPrepared();
  // 5. Prepare, or rewind a finished run.
  if (!s.statement_) {
    int32_t kind = -1;
    SqlErrorDetail refusal;
    sqlite3* on = handle_ ? handle_ : db;
    sqlite3_stmt* form = nullptr;
    result_ = prepareApplicationSql(on, text_.c_str(), &form, &kind, &refusal,
                                    on == connection_->handle() ? &connection_->authorizer : nullptr);
    // Another connection's close or cancel may look at the statement meanwhile (dropPreparedFor).
    s.takeForm(form, connection_);
    if (result_ != SQLITE_OK || !s.statement_) {
      if (result_ == SQLITE_OK) result_ = SQLITE_MISUSE;  // an empty text
      resetStatement();
      if (refusal.id != -1) detail_ = refusal;
      else captureDetail(db);
      return;
    }
    s.kind_ = kind;
    s.complete_ = false;
    ++s.generation_;
  } else if (s.complete_) {
    result_ = sqlite3_reset(s.statement_);
    if (result_ != SQLITE_OK) {
      captureDetail(db);
      return;
    }
    s.complete_ = false;
  }
  // 6. Parameters. A form that binds nothing now reads none of a kept run's old values.
  if (hasText_ && !bindParameters(db)) return;
  if (!hasText_ && s.borrowedBindings_) {
    sqlite3_clear_bindings(s.statement_);
    s.borrowedBindings_ = false;
  }
  // 7. Rows. A synchronous run without update reports runs no script until its step ends: nothing can cancel
  // it inside, and no cancel is polled.
  result_ = SQLITE_DONE;
  if (prefetch_ != 0 && prefetch_ >= -1) step(db);
  finishRun(db);
}

void SqlStatementOperation::finishRun(sqlite3* db) {
  SqlStatementCore& s = *statement_;
  // 8. The outcome.
  if (isCancelled()) {
    resetStatement();
    result_ = SQLITE_ABORT;
    detail_.clear();
    return;
  }
  if (result_ != SQLITE_ROW && result_ != SQLITE_DONE) {
    // The step's own message is the handle's after the reset.
    sqlite3_reset(s.statement_);
    captureDetail(db);
    // The engine's own prepare again inside the step was refused: the refusal a prepare of the text gives.
    if (const SqlErrorDetail& refused = connection_->authorizer.refusal; refused.id != -1) {
      result_ = SQLITE_ERROR;
      detail_ = refused;
    }
  }
  const int32_t kind = s.kind_;
  if (kind == SQLITE_DELETE || kind == SQLITE_INSERT || kind == SQLITE_UPDATE) rowsAffected_ = sqlite3_changes(db);
  if (kind == SQLITE_INSERT) lastInsertRowId_ = sqlite3_last_insert_rowid(db);
  if (result_ != SQLITE_ROW && result_ != SQLITE_DONE) {
    resetStatement();
  } else if (result_ == SQLITE_DONE && kind != SQLITE_DELETE && kind != SQLITE_INSERT && kind != SQLITE_SELECT &&
             kind != SQLITE_UPDATE) {
    s.dropPrepared();
  } else if (result_ == SQLITE_DONE) {
    s.complete_ = true;
  }
  // Values bound in place: a finished form reads none of them until its next run binds again (the kept run's
  // own values are left bound, unread; values a paged form took along are let go of), a paged one keeps them
  // with it.
  if (s.statement_ && (boundInPlace_ || !s.heldBindings_.empty())) {
    if (s.complete_ && s.heldBindings_.empty()) {
      s.borrowedBindings_ = true;
    } else if (s.complete_) {
      sqlite3_clear_bindings(s.statement_);
      s.heldBindings_.clear();
      s.borrowedBindings_ = false;
    } else if (boundInPlace_) {
      s.heldBindings_ = std::move(parameters_);
      parameters_.clear();
    }
  }
}

namespace {

void appendName(std::string& message, const std::string& name, size_t at, size_t count) {
  if (at == 0) message += "'" + name + "'";
  else if (at + 1 == count) message += " and '" + name + "'";
  else message += ", '" + name + "'";
}

std::string utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

bool SqlStatementOperation::bindParameters(sqlite3* db) {
  sqlite3_stmt* st = statement_->statement_;
  // A prepared form's parameters are its text's: the engine's own prepare again after a schema change keeps them.
  if (statement_->bindCountOf_ != statement_->generation_) {
    statement_->bindCount_ = sqlite3_bind_parameter_count(st);
    statement_->bindCountOf_ = statement_->generation_;
  }
  const int n = statement_->bindCount_;
  const int m = int(parameters_.size());
  if (n == 0 && m == 0) return true;
  // Values of the last run stay bound where this one binds nothing: unless every slot is bound again, clear.
  bool everySlot = n == m && m <= 32;
  if (n == m || (n == 0 && m > 0)) {
    const uint64_t generation = statement_->generation_;
    bool anyUnknown = false;
    uint32_t bound = 0;  // the slots bound so far, while every one is bound once
    for (SqlParameter& p : parameters_) {
      if (!p.named) {
        p.index += 1;
      } else if (p.resolvedIn != generation) {
        p.index = sqlite3_bind_parameter_index(st, utf8(p.name).c_str());
        p.resolvedIn = p.index == 0 ? 0 : generation;
        anyUnknown = anyUnknown || p.index == 0;
      }
      const uint32_t slot = uint32_t(p.index) - 1;  // 0 and below wrap far above n
      everySlot = everySlot && slot < uint32_t(n) && !(bound >> slot & 1);
      if (everySlot) bound |= 1u << slot;
    }
    if (anyUnknown) {
      std::vector<std::string> unknown;
      for (const SqlParameter& p : parameters_)
        if (p.named && p.index == 0) unknown.push_back(utf8(p.name));
      std::string message;
      for (size_t i = 0; i < unknown.size(); ++i) appendName(message, unknown[i], i, unknown.size());
      message += " parameter name(s) found in parameters property but not in the SQL specified.";
      result_ = SQLITE_ERROR;
      detail_.set(1003, message, unknown);
      resetStatement();
      return false;
    }
  } else {
    std::string message = "Mismatch in parameter count. Found " + std::to_string(n) + " in SQL specified and " +
                          std::to_string(m) + " value(s) set in parameters property.\n";
    std::vector<std::string> args = {std::to_string(n), std::to_string(m)};
    for (int i = 1; i <= n; ++i) {
      const char* name = sqlite3_bind_parameter_name(st, i);
      if (!name) continue;
      if (i == 1) message += "Expecting values for ";
      appendName(message, name, size_t(i - 1), size_t(n));
      args.emplace_back(name);
    }
    result_ = SQLITE_ERROR;
    detail_.set(1004, message, args);
    resetStatement();
    return false;
  }
  if (!everySlot) sqlite3_clear_bindings(st);
  statement_->borrowedBindings_ = false;
  // In place, the values stay where they are until the form finishes (performWork); else the engine copies.
  const sqlite3_destructor_type keep = bindsInPlace_ ? SQLITE_STATIC : SQLITE_TRANSIENT;
  boundInPlace_ = false;
  for (const SqlParameter& p : parameters_) {
    int rc = SQLITE_OK;
    switch (p.type) {
      case SqlParameter::Integer:
      case SqlParameter::Boolean: rc = sqlite3_bind_int(st, p.index, p.integer); break;
      case SqlParameter::Number: rc = sqlite3_bind_double(st, p.index, p.number); break;
      case SqlParameter::Object:
        rc = sqlite3_bind_blob(st, p.index, p.blob.data(), int(p.blob.size()), keep);
        boundInPlace_ = bindsInPlace_;
        break;
      case SqlParameter::Null: rc = sqlite3_bind_null(st, p.index); break;
      case SqlParameter::Date:
        rc = sqlite3_bind_double(st, p.index,
                                 julianDay(p.date.year, p.date.month, p.date.day, p.date.hours, p.date.minutes,
                                           p.date.seconds, p.date.millis));
        break;
      default:
        rc = sqlite3_bind_text16(st, p.index, p.text.data(), int(p.text.size() * 2), keep);
        boundInPlace_ = bindsInPlace_;
        break;
    }
    if (rc != SQLITE_OK) {
      failBind(rc, db);
      return false;
    }
  }
  // Only what an INSERT or UPDATE stores is checked.
  const int32_t kind = statement_->kind_;
  return (kind != SQLITE_INSERT && kind != SQLITE_UPDATE) || storeChecksPass();
}

void SqlStatementOperation::failBind(int32_t rc, sqlite3* db) {
  result_ = rc;
  const int n = statement_->bindCount_;
  if (rc == SQLITE_RANGE)
    detail_.set(2090, "variable number must be between ?0 and ?" + std::to_string(n), {std::to_string(n)});
  else captureDetail(db);
  resetStatement();
}

// The strict conversions of the values an INSERT or UPDATE stores from its bare parameters, once they are bound: a failing
// one fails the run (result 20 with its detail) before anything is stored; a value its column stores in another
// form is bound again in that form.
bool SqlStatementOperation::storeChecksPass() {
  SqlStatementCore& s = *statement_;
  sqlite3* db = sqlite3_db_handle(s.statement_);
  if (s.storeTargetsOf_ != s.generation_) {
    s.storeTargets_ = storeTargets(db, s.statement_, &s.storeRowQuery_);
    s.storeTargetsOf_ = s.generation_;
    // Only numeric, date, boolean and ByteArray columns refuse or change values: the others need no look at
    // each run.
    std::erase_if(s.storeTargets_, [](const StoreTarget& t) { return !std::strchr("cdefgi", t.affinity); });
    s.storeBooleans_ = std::any_of(s.storeTargets_.begin(), s.storeTargets_.end(),
                                   [](const StoreTarget& t) { return t.affinity == 'g'; });
  }
  if (s.storeTargets_.empty()) return true;
  // A value bound again in its column's form that the engine refuses fails the run with the engine's detail.
  const auto bindRefused = [&](int rc) {
    result_ = rc;
    captureDetail(db);
    resetStatement();
    return false;
  };
  for (const SqlParameter& p : parameters_) {
    // Null passes every column, and 0 and 1 too; other whole numbers pass all but a BOOLEAN column.
    if (p.type == SqlParameter::Null || p.type == SqlParameter::Boolean ||
        (p.type == SqlParameter::Integer && (p.integer == 0 || p.integer == 1 || !s.storeBooleans_)))
      continue;
    const auto target = std::find_if(s.storeTargets_.begin(), s.storeTargets_.end(),
                                     [&](const StoreTarget& t) { return t.parameter == p.index; });
    if (target == s.storeTargets_.end()) continue;
    int32_t failure = 0;
    if (target->affinity == 'i') {
      // A blob goes into a ByteArray column behind a ByteArray's header; other values as they are.
      if (p.type != SqlParameter::Object) continue;
      std::string header = byteArrayHeader(p.blob.size());
      if (!header.empty()) {
        header += p.blob;
        const int rc = sqlite3_bind_blob(s.statement_, p.index, header.data(), int(header.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) return bindRefused(rc);
        continue;
      }
      failure = 2414;
    }
    StoreValue value;
    switch (p.type) {
      case SqlParameter::Integer:
        value.kind = StoreValue::Number;
        value.number = p.integer;
        break;
      case SqlParameter::Number:
        value.kind = StoreValue::Number;
        value.number = p.number;
        break;
      case SqlParameter::Date:
        value.kind = StoreValue::Number;
        value.number = julianDay(p.date.year, p.date.month, p.date.day, p.date.hours, p.date.minutes, p.date.seconds,
                                 p.date.millis);
        break;
      case SqlParameter::Object: value.kind = StoreValue::Blob; break;
      default:
        value.kind = StoreValue::Text;
        value.text = utf8(p.text);
        break;
    }
    double stored = 0;
    bool converted = false;
    if (failure == 0) failure = storeConversionFailure(db, target->affinity, value, &stored, &converted);
    if (failure == 0) {
      // The column's own form of the value: bound in its place.
      if (converted) {
        const int rc = target->affinity == 'g' ? sqlite3_bind_int(s.statement_, p.index, int(stored))
                                               : sqlite3_bind_double(s.statement_, p.index, stored);
        if (rc != SQLITE_OK) return bindRefused(rc);
      }
      continue;
    }
    // An UPDATE whose condition holds for no row stores nothing, so nothing fails.
    if (!s.storeRowQuery_.empty() && !storesARow(db)) return true;
    result_ = SQLITE_MISMATCH;
    detail_.set(failure, storeConversionMessage(failure));
    resetStatement();
    return false;
  }
  return true;
}

// Whether the row query of an UPDATE gives a row with this run's values (internal SQL); a query that fails
// counts as a row, so the check stands.
bool SqlStatementOperation::storesARow(sqlite3* db) {
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db, statement_->storeRowQuery_.c_str(), -1, &query, nullptr) != SQLITE_OK || !query) {
    sqlite3_finalize(query);
    return true;
  }
  const int n = sqlite3_bind_parameter_count(query);
  for (const SqlParameter& p : parameters_) {
    if (p.index < 1 || p.index > n) continue;
    switch (p.type) {
      case SqlParameter::Integer:
      case SqlParameter::Boolean: sqlite3_bind_int(query, p.index, p.integer); break;
      case SqlParameter::Number: sqlite3_bind_double(query, p.index, p.number); break;
      case SqlParameter::Object:
        sqlite3_bind_blob(query, p.index, p.blob.data(), int(p.blob.size()), SQLITE_TRANSIENT);
        break;
      case SqlParameter::Null: sqlite3_bind_null(query, p.index); break;
      case SqlParameter::Date:
        sqlite3_bind_double(query, p.index,
                            julianDay(p.date.year, p.date.month, p.date.day, p.date.hours, p.date.minutes,
                                      p.date.seconds, p.date.millis));
        break;
      default:
        sqlite3_bind_text16(query, p.index, p.text.data(), int(p.text.size() * 2), SQLITE_TRANSIENT);
        break;
    }
  }
  const int rc = sqlite3_step(query);
  sqlite3_finalize(query);
  return rc != SQLITE_DONE;
}

namespace {

// Polls the run's cancel flag inside long steps while it lives (a run whose script can ask for one).
struct ProgressPoll {
  ProgressPoll(sqlite3* db, SqlStatementOperation* op) : db(db) {
    if (db)
      sqlite3_progress_handler(
          db, 1000, [](void* self) { return static_cast<SqlStatementOperation*>(self)->isCancelled() ? 1 : 0; }, op);
  }
  ~ProgressPoll() {
    if (db) sqlite3_progress_handler(db, 0, nullptr, nullptr);
  }
  sqlite3* db;
};

}  // namespace

void SqlStatementOperation::readColumns(sqlite3* db, sqlite3_stmt* st) {
  std::shared_ptr<SqlColumnInfo>& info = statement_->columns_;
  const int columns = sqlite3_column_count(st);
  info = std::make_shared<SqlColumnInfo>();
  info->reprepares = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
  for (int c = 0; c < columns; ++c) {
    std::string name = sqlite3_column_name(st, c);
    for (char& ch : name)
      if (ch == '.') ch = '_';
    info->names.push_back(std::move(name));
    info->affinities.push_back(columnAffinity(db, st, c));
  }
}

void SqlStatementOperation::step(sqlite3* db) {
  // An interrupt from the player's thread that comes before the engine's step starts is lost; the cancel
  // flag is also polled inside the step, so a long one still stops.
  ProgressPoll progress(synchronous_ && !armUpdates_ ? nullptr : db, this);
  if (synchronous_ && directRows_) stepDirect(db);
  else stepCaptured(db);
}

// Each row is converted by the sink now, read straight from the engine. The one row stays from row to row and
// run to run: its column info is the prepared form's, taken again only when the engine prepared it anew. Only
// the sink runs script on a synchronous run, so the cancel is asked for after each row (performWork asked it
// before the first).
void SqlStatementOperation::stepDirect(sqlite3* db) {
  sqlite3_stmt* st = statement_->statement_;
  int32_t taken = 0;
  bool firstRow = true;
  ApplicationAuthorizer& authorizer = connection_->authorizer;
  for (bool go = true; go; go = !isCancelled()) {
    authorizer.armForStep();
    result_ = sqlite3_step(st);
    authorizer.disarm();
    if (result_ != SQLITE_ROW) break;
    // Names and affinities belong to the prepared form: a page or a run again reuses them.
    if (firstRow ? !columnsHold(st) : !statement_->columns_) readColumns(db, st);
    firstRow = false;
    rows_->receiveRows(directRow(st));
    // The sink's script may have dropped the prepared form (a cancel) or started a run of its own on it.
    if (statement_->statement_ != st) {
      result_ = SQLITE_ABORT;
      break;
    }
    if (prefetch_ != -1 && ++taken >= prefetch_) break;
  }
}

SqlRowBatch& SqlStatementOperation::directRow(sqlite3_stmt* st) {
  if (direct_.size() != 1) {
    direct_.clear();
    direct_.resize(1);
  }
  SqlRow& row = direct_.front();
  if (row.info != statement_->columns_) row.info = statement_->columns_;
  row.direct = st;
  return direct_;
}

void SqlStatementOperation::stepCaptured(sqlite3* db) {
  sqlite3_stmt* st = statement_->statement_;
  std::shared_ptr<SqlColumnInfo>& info = statement_->columns_;
  SqlRowBatch batch;
  size_t bytes = 0;
  int32_t taken = 0;
  bool firstRow = true;
  auto send = [&] {
    if (batch.empty() || !rows_) return;
    auto sink = rows_;
    auto moved = std::make_shared<SqlRowBatch>(std::move(batch));
    batch = SqlRowBatch();
    toPlayer([sink, moved] { sink->receiveRows(*moved); });
  };
  ApplicationAuthorizer& authorizer = connection_->authorizer;
  while (!isCancelled()) {
    authorizer.armForStep();
    result_ = sqlite3_step(st);
    authorizer.disarm();
    if (result_ != SQLITE_ROW) break;
    if (firstRow ? !columnsHold(st) : !info) readColumns(db, st);
    firstRow = false;
    // A prepared form's columns stay as its first row found them until the engine prepares it again.
    const int columns = int(info->names.size());
    SqlRow row;
    row.info = info;
    row.cells.resize(size_t(columns));
    row.size = 12 * size_t(columns);
    for (int c = 0; c < columns; ++c) {
      SqlCell& cell = row.cells[size_t(c)];
      cell.type = sqlite3_column_type(st, c);
      switch (cell.type) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          cell.number = sqlite3_column_double(st, c);
          row.size += 8;
          break;
        case SQLITE_TEXT: {
          auto* t = static_cast<const char16_t*>(sqlite3_column_text16(st, c));
          size_t n = size_t(sqlite3_column_bytes16(st, c)) / 2;
          if (t) cell.text.assign(t, n);
          row.size += (n + 1) * 2;
          break;
        }
        case SQLITE_BLOB: {
          auto* b = static_cast<const char*>(sqlite3_column_blob(st, c));
          size_t n = size_t(sqlite3_column_bytes(st, c));
          if (b) cell.blob.assign(b, n);
          row.size += n;
          break;
        }
        default: cell.type = 5; break;
      }
    }
    bytes += row.size;
    batch.push_back(std::move(row));
    if (!synchronous_ && bytes >= size_t(kBatchBytes) && !isCancelled()) {
      send();
      bytes = 0;
    }
    if (prefetch_ != -1 && ++taken >= prefetch_) break;
  }
  if (!isCancelled()) {
    if (synchronous_) {
      // A run that gave no row leaves no rows: its result's data is null.
      if (rows_ && !batch.empty()) rows_->receiveRows(batch);
    } else {
      send();
    }
  }
}

// ---- rows ----

SqlCellView SqlRow::cell(size_t column) const {
  SqlCellView v;
  if (!direct) {
    const SqlCell& c = cells[column];
    v.type = c.type;
    v.number = c.number;
    v.text = c.text.data();
    v.textLength = c.text.size();
    v.blob = c.blob.data();
    v.blobLength = c.blob.size();
    return v;
  }
  return directCell(direct, column);
}

// ---- the worker ----

SqlConnectionWorker::SqlConnectionWorker(BackgroundWorkerHost& host, std::shared_ptr<SqlConnectionCore> connection)
    : BackgroundWorker(host), connection_(connection) {}

void SqlConnectionWorker::post(std::function<void()> deliver) {
  struct Message final : BackgroundMessage {
    explicit Message(std::function<void()> f) : f_(std::move(f)) {}
    void deliver() override { f_(); }
    std::function<void()> f_;
  };
  host().postMessage(this, new Message(std::move(deliver)));
}

void SqlConnectionWorker::requestCancel(std::function<void()> done,
                                        std::vector<std::shared_ptr<SqlStatementCore>> statements) {
  {
    ScopedCriticalSection guard(cancelLock_);
    // Only a cancel still waiting for the worker takes this one in; one whose answer was sent gets a new one.
    if (!pendingCancel_) {
      pendingCancel_ = std::move(done);
      cancelStatements_ = std::move(statements);
    }
    cancelRequested_ = true;
  }
  if (isIdle()) wake();
}

void SqlConnectionWorker::abandonPlayer() {
  BackgroundWorker::abandonPlayer();
  std::function<void()> done;
  {
    ScopedCriticalSection guard(cancelLock_);
    done = std::move(pendingCancel_);
    pendingCancel_ = nullptr;
    cancelStatements_.clear();
  }
  // `done` and its pin go here, on the player's thread.
}

void SqlConnectionWorker::beforeWait() {
  // Under the queue lock, which every cancel takes: a cancelled worker's answer would be refused and go, with its
  // pin, on this thread. It stays for the player's thread (the player's going, or the reap).
  if (isCancelled()) return;
  std::function<void()> done;
  std::vector<std::shared_ptr<SqlStatementCore>> statements;
  {
    ScopedCriticalSection guard(cancelLock_);
    if (!pendingCancel_) return;
    done = std::move(pendingCancel_);
    pendingCancel_ = nullptr;
    statements = std::move(cancelStatements_);
  }
  if (auto connection = connection_.lock()) {
    // The statements as they were when the cancel was asked: the player's thread owns the live list.
    resetStatements(statements, connection.get());
    if (sqlite3* db = connection->handle(); db && inTransaction(db))
      sqlite3_exec(db, "rollback;", nullptr, nullptr, nullptr);
  }
  // Moved: the pin in `done` goes with the message, on the player's thread, whichever thread finishes first.
  post([this, done = std::move(done)] {
    {
      ScopedCriticalSection guard(cancelLock_);
      cancelRequested_ = false;
    }
    done();
  });
}

}  // namespace qz::storage::sql
