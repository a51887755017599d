#pragma once
// The engine side of the SQL classes: one SqlConnectionCore per connection
// (its engine handle, its statements, its worker), one SqlStatementCore per
// statement (the prepared form and the run flags), and the operations that
// scripts start on them. An operation runs inline on the player's thread
// for a synchronous connection, or on the connection's own worker thread,
// strictly in queue order, for an asynchronous one; its outcome (and the
// rows and update reports of a run) always reach the player's thread,
// through the player's message list, in the order they arose.
//
// Nothing here touches script objects: the callbacks an operation is given
// (onComplete, the row and update sinks) are the API's, and run on the
// player's thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memory/base/BackgroundWorker.h"
#include "memory/heap/Locks.h"
#include "storage/sql/SqlEngine.h"
#include "storage/sql/SqlKeys.h"
#include "storage/sql/StoreChecks.h"

namespace qz::storage::sql {

class SqlConnectionCore;
class SqlConnectionWorker;
class SqlOperation;

/// Names and affinities of a run's result columns, made once per run.
struct SqlColumnInfo {
  std::vector<std::string> names;  ///< UTF-8, every '.' made '_'
  std::vector<char> affinities;    ///< SqlEngine.h's characters
  /// The engine's count of its own re-prepares of the statement when these were read: a schema change under
  /// the prepared form makes the engine prepare it again, with columns that may differ.
  int reprepares = 0;
};

/// One captured value: 1 integer, 2 float, 3 text, 4 blob, 5 null. Integers
/// travel as doubles, as scripts read them.
struct SqlCell {
  int32_t type = 5;
  double number = 0;
  std::u16string text;
  std::string blob;
};

/// One value as a row's conversion reads it, from a captured cell or straight from the engine. The pointers
/// live as long as the cell, or until the engine statement moves.
struct SqlCellView {
  int32_t type = 5;
  double number = 0;
  const char16_t* text = nullptr;
  size_t textLength = 0;  ///< in UTF-16 units
  const char* blob = nullptr;
  size_t blobLength = 0;
};

struct SqlRow {
  std::shared_ptr<const SqlColumnInfo> info;
  std::vector<SqlCell> cells;
  size_t size = 0;  ///< 12 per column, 8 per number, the bytes of texts and blobs
  /// A direct row (synchronous runs into a sink that takes them) keeps no values: they are read from this
  /// statement, which stays on the row until the sink returns.
  sqlite3_stmt* direct = nullptr;

  size_t columns() const { return direct ? info->names.size() : cells.size(); }
  SqlCellView cell(size_t column) const;
};
using SqlRowBatch = std::vector<SqlRow>;

/// A parameter captured from a statement's parameters object.
struct SqlParameter {
  enum Type : int32_t { Integer = 0, Number = 1, Text = 2, Object = 3, Null = 4, Boolean = 5, Date = 6, Xml = 7,
                        XmlList = 8 };
  bool named = false;
  std::u16string name;  ///< with its prefix character, as in the SQL text
  int32_t index = 0;    ///< the key of an index parameter; then the engine's 1-based index
  /// For a named parameter: the prepared form (SqlStatementCore::generation_) its index was looked up in,
  /// 0 for none; a run of the same statement with the same name binds there again without the look-up.
  uint64_t resolvedIn = 0;
  Type type = Null;
  int32_t integer = 0;
  double number = 0;  ///< for a date: its local calendar components are given below
  std::u16string text;
  std::string blob;   ///< AMF3 bytes of an object
  CalendarParts date{};
  /// Where the capture found the pair in a plain parameters object's table: the key's word as stored, its word
  /// index, and the table's flags then (a slot of ~0u: not known). A run that finds the same keys there again
  /// reads the values without walking the table.
  uint64_t keyWord = 0;
  uint32_t slot = ~0u;
  uint32_t tableFlags = 0;
};

/// Where a statement run's rows go on the player's thread.
class SqlRowSink {
 public:
  virtual ~SqlRowSink() = default;
  virtual void receiveRows(SqlRowBatch& batch) = 0;
  /// True when a synchronous run may hand it direct rows, one at a time, while the engine statement rests on
  /// each: the sink converts them before it returns and keeps none.
  virtual bool takesDirectRows() const { return false; }
};

/// The engine side of one statement. The worker reads and writes the
/// prepared form and the flags while a run of this statement executes; the
/// player's thread changes them only when no run is in progress or the
/// connection is synchronous, and sets the cancel flag at any time.
class SqlStatementCore {
 public:
  ~SqlStatementCore();
  /// Finalizes the prepared form; complete, not cancelled, kind unknown. Either thread: a connection's cancel
  /// or close on the worker and a statement's cancel on the player's thread may drop the same form.
  void dropPrepared();
  /// dropPrepared for connection `c`'s close or cancel, which took the statement while it was bound to `c`: a
  /// statement moved off `c` since is left alone, but for a form still on `c`'s handle. Any thread.
  void dropPreparedFor(const SqlConnectionCore* c);
  /// The form a run prepared on connection `c`'s handle becomes the statement's.
  void takeForm(sqlite3_stmt* form, const std::shared_ptr<SqlConnectionCore>& c);
  bool prepared() const { return statement_ != nullptr; }

  sqlite3_stmt* statement_ = nullptr;
  /// Counts the prepared forms this statement had; names the current one.
  uint64_t generation_ = 0;
  /// The result columns of the prepared form, made at its first row.
  std::shared_ptr<SqlColumnInfo> columns_;
  /// The prepared form's count of parameters, for the form named `bindCountOf_` (0: not yet).
  int32_t bindCount_ = 0;
  uint64_t bindCountOf_ = 0;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> complete_{true};
  std::atomic<bool> executing_{false};
  /// Asynchronous runs of this statement queued or running: each counts from before it is queued until its
  /// completion is delivered or it goes undelivered. A next page's run sets no executing flag, yet its worker
  /// steps the prepared form.
  std::atomic<int32_t> runsInFlight_{0};
  /// The connection those runs were queued on (player's thread; each of them holds it while it counts).
  const SqlConnectionCore* runsOn_ = nullptr;
  int32_t kind_ = -1;
  /// The columns the bare parameters of an INSERT store into (StoreChecks.h), found for the prepared form
  /// named `storeTargetsOf_` (0: not yet).
  std::vector<StoreTarget> storeTargets_;
  uint64_t storeTargetsOf_ = 0;
  bool storeBooleans_ = false;  ///< a target is a BOOLEAN column
  std::string storeRowQuery_;   ///< an UPDATE's: whether it would store a row
  /// The values a paged prepared form still reads where a run bound them in place (SqlStatementOperation::
  /// bindInPlace): kept here until the form finishes or goes, whatever becomes of the run.
  std::vector<SqlParameter> heldBindings_;
  /// A finished form whose texts or blobs are still bound where a kept run's parameters held them: the run
  /// may have moved or freed them since, so the form is bound again (or cleared) before it steps.
  bool borrowedBindings_ = false;
  /// The connection whose handle the prepared form was made on (set by the run that prepares it): the form is
  /// finalized through it, so a thread other than its worker never waits inside the engine for that worker.
  std::weak_ptr<SqlConnectionCore> preparedOn_;
  /// The connection the statement is bound to (written on the player's thread, read by the workers' resets).
  std::atomic<const SqlConnectionCore*> boundTo_{nullptr};

 private:
  void dropLocked();
  /// Finalizes `form` now, or hands it to the connection it was prepared on.
  void finalizeForm(sqlite3_stmt* form);
  TMutex dropLock_;  ///< one drop at a time, so a form is finalized once
  /// preparedOn_'s connection as an address, which its destructor's close still compares (under dropLock_).
  const SqlConnectionCore* formOn_ = nullptr;
};

/// The engine side of one connection; shared by the API object and the
/// operations in flight, so a connection collected while its worker still
/// runs leaves the worker a live core.
class SqlConnectionCore : public std::enable_shared_from_this<SqlConnectionCore> {
 public:
  explicit SqlConnectionCore(BackgroundWorkerHost* host) : host_(host) {}
  ~SqlConnectionCore();
  /// What a collected connection leaves: no update reports, bound statements reset and cancelled, an open
  /// transaction committed and the handle closed.
  void closeCollected();

  /// The engine handle, null while not open. Set by the worker's open and
  /// cleared by close; read on the player's thread.
  sqlite3* handle() const { return handle_.load(std::memory_order_acquire); }
  void setHandle(sqlite3* db) { handle_.store(db, std::memory_order_release); }
  /// The handle, which the connection no longer holds.
  sqlite3* takeHandle() { return handle_.exchange(nullptr, std::memory_order_acq_rel); }

  bool synchronous() const { return synchronous_; }
  void setSynchronous(bool s) { synchronous_ = s; }
  bool closing() const { return closing_; }
  void setClosing(bool c) { closing_ = c; }
  /// connected: a handle, or a close queued and not yet completed.
  bool connected() const { return handle() != nullptr || closing_; }

  /// Runs `op` inline (synchronous connection, or no player to queue on) or
  /// queues it on the connection's worker, made on demand. A synchronous
  /// run completes before this returns; a script error thrown by its
  /// completion passes through (the operation is freed first).
  void run(std::unique_ptr<SqlOperation> op);
  /// Runs `op` inline on a synchronous connection; the caller keeps it (a statement's reused run). A script
  /// error thrown by its completion passes through.
  void runInline(SqlOperation& op);

  /// The worker when one runs now; never makes one.
  SqlConnectionWorker* worker() const;
  /// Asks the worker to reset every statement and roll back an open
  /// transaction once its queue is empty, then call `done` on the player's
  /// thread. A second request while one is pending only keeps the first.
  void requestCancel(std::function<void()> done);

  /// Statements bound to this connection (player's thread).
  std::vector<std::shared_ptr<SqlStatementCore>> statements;

  /// Update reports: set with the count of update listeners above 0.
  /// Called on the player's thread with (action code, table, row id). It
  /// must not keep the connection's script object alive.
  std::function<void(int32_t, const std::string&, double)> onUpdate;
  bool updatesArmed = false;

  int32_t compatibilityLevel = 0;  ///< worker's; 5100103 for files the runtime made
  /// The refusals of application SQL, installed on each handle this connection opens.
  ApplicationAuthorizer authorizer;
  /// One use of the registry's key of `path`, registered by this connection's open, attach or re-key for
  /// database `schema` ("main", an attach name).
  void keepKeyUse(const std::string& path, const std::string& schema);
  /// Whether a use of database `schema`'s key is kept (a re-key of the main one then needs none of its own).
  bool keepsKeyUseOf(const std::string& schema);
  /// Lets go of the use kept for database `schema`, once it is detached.
  void forgetKeyUseOf(const std::string& schema);
  /// Lets go of every key use kept: whatever takes the handle away (a close, run or dropped, an open that
  /// fails, the collection) calls it. Any thread.
  void forgetKeys();
  /// A close the worker's shut-down dropped, or one a closing player runs inline (player's thread), with the
  /// handle and statements it took (null: it took none, an open still ahead of it): that handle, or else the one
  /// the connection holds, is closed, an open transaction ended as the close would have (committed when
  /// `commit`), and every key use let go. While an operation of this connection runs on the worker that waits
  /// until it ends, the statements kept too: it may be inside the engine on the handle, whose lock the close and
  /// a prepared form's finalizing take (the player's thread would wait for it), and an open, attach or re-key may
  /// still keep a key use.
  void closeDropped(sqlite3* db, std::vector<std::shared_ptr<SqlStatementCore>> statements, bool commit);
  /// Finalizes `form`, prepared on this connection's handle, whose statement lets go of it (any thread). While an
  /// operation of this connection runs on the worker and the caller is another thread, that operation may be
  /// inside the engine on the handle, whose lock the finalizing takes: the form goes at that operation's end,
  /// before a close dropped meanwhile closes the handle.
  void finalizeForm(sqlite3_stmt* form);

  BackgroundWorkerHost* host() const { return host_; }
  /// How long a worker waits for work before it ends (tests shorten it); the next operation makes a new one.
  int32_t workerIdleMillis = BackgroundWorker::kDefaultWaitMillis;

 private:
  friend class SqlConnectionWorker;
  BackgroundWorkerHost* host_;
  std::atomic<sqlite3*> handle_{nullptr};
  bool synchronous_ = false;
  bool closing_ = false;
  uint32_t workerSequence_ = 0;  ///< 0: none made yet
  friend class SqlOperation;
  /// Around an operation's work on the worker; false (no work) once a close was dropped: an operation the
  /// shut-down did not stop in time would otherwise open or use what nothing closes any more.
  bool beginWork();
  void endWork();
  /// Closes `db`, or else the handle the connection holds (its statements reset, an open transaction committed
  /// when `commit`, else rolled back), and lets go of every key use.
  void closeAndForget(sqlite3* db, std::vector<std::shared_ptr<SqlStatementCore>> statements, bool commit);
  TMutex keysLock_;  ///< guards the key uses and the dropped close's hand-over
  struct KeyUse {
    std::string path;
    std::string schema;
  };
  std::vector<KeyUse> keyUses_;  ///< one entry a use kept
  bool working_ = false;      ///< an operation's work runs on the worker
  std::thread::id workingOn_;  ///< the worker's thread while working_
  std::vector<sqlite3_stmt*> formsToFinalize_;  ///< handed over while an operation ran
  bool closeDropped_ = false;  ///< a close was dropped while it ran
  bool dropped_ = false;       ///< a close was dropped
  sqlite3* droppedHandle_ = nullptr;
  std::vector<std::shared_ptr<SqlStatementCore>> droppedStatements_;
  bool droppedCommits_ = false;
};

/// What an operation keeps of its player's objects (the API's pin of its target and responder).
class SqlPlayerRefs {
 public:
  virtual ~SqlPlayerRefs() = default;
  /// The player goes while the operation is still held: its objects are let go now, on the player's thread,
  /// and whatever still holds this, on whichever thread it goes later, touches nothing of the player.
  virtual void letGo() = 0;
};

/// Base of every operation. Lives on the worker from enqueue on (the
/// worker's job), or on the stack of a synchronous run.
class SqlOperation : public BackgroundJob {
 public:
  SqlOperation(std::shared_ptr<SqlConnectionCore> connection, const char* name)
      : connection_(std::move(connection)), name_(name) {}
  ~SqlOperation() override;

  /// The engine work; on the worker, or inline.
  virtual void performWork() = 0;
  /// On the player's thread after the work: calls onComplete.
  virtual void deliver();

  void run(BackgroundWorkContext&) override;
  void complete(BackgroundWorkerHost&) override;
  void cancel() override;
  /// Aborts the work and lets go of the completion and the player's objects (playerRefs) at once: the thread
  /// may outlive the player, and the operation goes with it, after the player's collector.
  void playerGone() override;

  /// The operation's name ("OPEN", "EXECUTE", ...), naming both the event
  /// type constant and the error operation constant.
  const char* name() const { return name_; }
  int32_t result() const { return result_; }
  const SqlErrorDetail& detail() const { return detail_; }
  SqlConnectionCore& connection() const { return *connection_; }
  bool synchronousRun() const { return synchronous_; }
  bool succeeded() const { return result_ == 0 || result_ == 100 || result_ == 101; }

  /// Called on the player's thread after the work, unless the operation was
  /// aborted (its worker stopped).
  std::function<void(SqlOperation&)> onComplete;
  /// The player's objects the completion and the row sink use; let go when the player goes first.
  std::shared_ptr<SqlPlayerRefs> playerRefs;

 protected:
  friend class SqlConnectionCore;
  /// Copies the engine's detail of `db` when the last call failed.
  void captureDetail(sqlite3* db);
  void fail(int32_t result, int32_t detailId, std::string message);
  /// Posts `deliver` to the player's thread (asynchronous runs), or calls it
  /// now (synchronous ones).
  void toPlayer(std::function<void()> deliver);

  std::shared_ptr<SqlConnectionCore> connection_;
  const char* name_;
  int32_t result_ = 0;
  SqlErrorDetail detail_;
  bool synchronous_ = false;
  SqlConnectionWorker* worker_ = nullptr;
  /// Set by an abort from the player's thread while the work may run: the work stops at its next check, and
  /// the worker keeps the operation until its completion goes, so the abort need not wait for it.
  std::atomic<bool> aborted_{false};
};

/// A fixed internal SQL text on the connection's handle.
class SqlExecOperation : public SqlOperation {
 public:
  SqlExecOperation(std::shared_ptr<SqlConnectionCore> c, const char* name, std::string text)
      : SqlOperation(std::move(c), name), text_(std::move(text)) {}
  void performWork() override;
  /// Off for compact: its failures report the result code alone.
  bool captureEngineDetail = true;

 protected:
  std::string text_;
};

/// A text with values bound in place of outside names and paths (attach,
/// detach): the values never become SQL text.
class SqlBoundExecOperation : public SqlOperation {
 public:
  SqlBoundExecOperation(std::shared_ptr<SqlConnectionCore> c, const char* name, std::string text,
                        std::vector<std::string> values)
      : SqlOperation(std::move(c), name), text_(std::move(text)), values_(std::move(values)) {}
  void performWork() override;
  /// For attach: when the file is new, stamp it under this name.
  std::string stampName;
  /// For detach: the database detached, whose key use goes with it.
  std::string detachName;
  /// For attach of an encrypted file: its key (registered for `keyPath`, never in the text; wiped once the
  /// registry holds it).
  SqlKey key;
  std::string keyPath;

 protected:
  std::string text_;
  std::vector<std::string> values_;
};

struct SqlOpenRequest {
  std::string path;      ///< ":memory:" or the file's native path
  bool existed = false;  ///< whether the file existed before the open
  int32_t flags = 6;     ///< the engine's open flags
  int32_t pageSize = 1024;
  bool autoCompact = false;
  SqlKey key;            ///< 16 bytes, or empty; wiped once the registry holds it
};

class SqlOpenOperation : public SqlOperation {
 public:
  SqlOpenOperation(std::shared_ptr<SqlConnectionCore> c, SqlOpenRequest request)
      : SqlOperation(std::move(c), "OPEN"), request_(std::move(request)) {}
  void performWork() override;
  /// Its key is wiped once the open ended.
  const SqlOpenRequest& request() const { return request_; }

 private:
  SqlOpenRequest request_;
};

/// Re-encrypts the main database under a new key.
class SqlReencryptOperation : public SqlOperation {
 public:
  SqlReencryptOperation(std::shared_ptr<SqlConnectionCore> c, SqlKey key)
      : SqlOperation(std::move(c), "REENCRYPT"), key_(std::move(key)) {}
  void performWork() override;
  /// Wiped once the re-key ended.
  const SqlKey& key() const { return key_; }

 private:
  SqlKey key_;
};

class SqlCloseOperation : public SqlOperation {
 public:
  /// Takes over the connection's handle and statements now (queued behind the open that makes the handle, it
  /// takes that when it runs); `contentVersion` is the SWF version of the closing code.
  SqlCloseOperation(std::shared_ptr<SqlConnectionCore> c, int32_t contentVersion);
  /// A close that never ran (dropped by its worker's shut-down) still closes the handle and lets go of the keys
  /// (SqlConnectionCore::closeDropped).
  ~SqlCloseOperation() override;
  void performWork() override;
  /// No longer connected from here on.
  void deliver() override;

 private:
  sqlite3* handle_;
  std::vector<std::shared_ptr<SqlStatementCore>> statements_;
  int32_t contentVersion_;
  bool performed_ = false;
};

/// One execute or next of a statement.
class SqlStatementOperation : public SqlOperation {
 public:
  static constexpr int32_t kBatchBytes = 51200;
  /// `text` is empty for next; `parameters` are captured already.
  SqlStatementOperation(std::shared_ptr<SqlConnectionCore> c, std::shared_ptr<SqlStatementCore> statement,
                        std::u16string text, bool hasText, std::vector<SqlParameter> parameters, bool discardPrepared,
                        int32_t prefetch, std::shared_ptr<SqlRowSink> rows);
  ~SqlStatementOperation() override;
  void performWork() override;
  /// The run leaves its statement's runs in flight first: the worker is done with the form, and a listener that
  /// cancels the statement then drops it at once.
  void deliver() override;
  /// The statement's own cancel, an abort, or the connection's cancel asked while this run was queued or running
  /// (kept once seen: the cancel's answer clears the request, not this run's outcome). Asked several times a run.
  [[gnu::always_inline]] bool isCancelled() const;
  /// Counts this run in its statement's runs in flight until its completion or its end (an asynchronous run,
  /// before it is queued).
  void countInFlight();
  /// Set by isCancelled when it finds the connection's cancel asked.
  mutable std::atomic<bool> connectionCancelSeen_{false};

  /// Readies a finished synchronous run for the next run of its statement on the same connection: the
  /// outcome cleared, the new flags taken. Its parameters and text are then filled in place (parameters(),
  /// text()), reusing what the last run left there.
  [[gnu::always_inline]] void rearm(bool hasText, bool discardPrepared, int32_t prefetch) {
    result_ = 0;
    boundInPlace_ = false;
    detail_.clear();
    aborted_ = false;
    hasText_ = hasText;
    discardPrepared_ = discardPrepared;
    prefetch_ = prefetch;
    rowsAffected_ = 0;
    lastInsertRowId_ = 0;
    handle_ = connection_->handle();
    armUpdates_ = connection_->updatesArmed && handle_ != nullptr;
  }
  std::vector<SqlParameter>& parameters() { return parameters_; }
  /// Whether the statement holds every string key of parameters() (so no other string comes to stand at a
  /// kept key's word): a table holding the same key word holds the same name. Its owner sets it.
  bool keysHeld() const { return keysHeld_; }
  void setKeysHeld(bool held) {
    keysHeld_ = held;
    slotsCheckedIn_ = 0;
  }
  /// The prepared form whose slots parameters() were last found to bind once each, with the keys held; 0 for
  /// none. Unchanged keys, held, bind the same slots in the same form.
  uint64_t slotsCheckedIn() const { return slotsCheckedIn_; }
  void setSlotsCheckedIn(uint64_t generation) { slotsCheckedIn_ = generation; }
  std::u16string& text() { return text_; }
  /// A kept run's text or blob of more bytes than this is let go of after its run.
  static constexpr size_t kKeptValueBytes = 65536;
  /// Lets go of the large values a kept run would otherwise hold until its next run (the engine has its own
  /// copies of what it bound).
  void releaseLargeValues();
  /// Whether the run is executing or completing now (a listener that executes its statement again inside
  /// the completion gets a run of its own).
  bool busy() const { return busy_; }
  void setBusy(bool b) { busy_ = b; }
  /// Texts and blobs are bound where the parameters hold them, without the engine's copy: for a run kept by
  /// its statement, whose parameters stay put until the prepared form no longer reads them (a finished form
  /// has its bindings cleared; a paged one takes the values along).
  void bindInPlace() { bindsInPlace_ = true; }

  int32_t rowsAffected() const { return rowsAffected_; }
  int64_t lastInsertRowId() const { return lastInsertRowId_; }
  SqlStatementCore& statement() const { return *statement_; }
  /// The engine handle the run was built on.
  sqlite3* builtHandle() const { return handle_; }

  // The parts a statement's short run again (SQLStatement's natives) shares with this run: it binds, steps and
  // makes its rows itself, and hands any outcome but a plain finish to these, after rearm.
  /// A failed rewind of the finished form.
  void failRewind(int32_t rc, sqlite3* db) {
    result_ = rc;
    captureDetail(db);
  }
  /// A value the engine would not bind: the run fails, the form goes.
  void failBind(int32_t rc, sqlite3* db);
  /// The store checks of an INSERT or UPDATE, once its values are bound.
  bool storeChecksHold() { return storeChecksPass(); }
  /// Reads the form's column names and affinities again when the engine prepared it anew since (internal
  /// SQL: the connection's authorizer is disarmed for it and armed again).
  /// Nothing asked of the connection's authorizer since this run last found them holding for the same form
  /// tells that the engine did not prepare it again, without asking the engine.
  void holdColumns(sqlite3* db, sqlite3_stmt* st) {
    ApplicationAuthorizer& authorizer = connection_->authorizer;
    const SqlStatementCore& s = *statement_;
    if (columnsCheckedIn_ == s.generation_ && columnsCheckedAt_ == authorizer.asked.load(std::memory_order_relaxed) &&
        s.columns_)
      return;
    if (!columnsHold(st)) {
      authorizer.disarm();
      readColumns(db, st);
      authorizer.arm();
    }
    columnsCheckedIn_ = s.generation_;
    columnsCheckedAt_ = authorizer.asked.load(std::memory_order_relaxed);
  }
  /// The run's one-row batch resting on `st`, for the sink.
  SqlRowBatch& directRow(sqlite3_stmt* st);
  /// The run's outcome after its step ended with `result`, as a run's own step leaves it.
  void finishAgain(sqlite3* db, int32_t result, bool boundInPlace) {
    result_ = result;
    boundInPlace_ = boundInPlace;
    finishRun(db);
  }

 private:
  void resetStatement();
  void leaveInFlight();
  /// The run on `db` (null: none), update reports armed or not.
  void runStatement(sqlite3* db);
  /// The outcome once the rows' step ended.
  void finishRun(sqlite3* db);
  bool bindParameters(sqlite3* db);
  /// The store checks of an INSERT or UPDATE.
  bool storeChecksPass();
  bool storesARow(sqlite3* db);
  /// The rows of a run that steps: with the cancel polled inside the engine's step where script can ask for it.
  void step(sqlite3* db);
  void stepDirect(sqlite3* db);
  void stepCaptured(sqlite3* db);
  /// Whether the prepared form's column names and affinities were read since the engine last prepared it.
  bool columnsHold(sqlite3_stmt* st) const;
  /// Reads them.
  void readColumns(sqlite3* db, sqlite3_stmt* st);

  std::shared_ptr<SqlStatementCore> statement_;
  std::u16string text_;
  bool hasText_;
  std::vector<SqlParameter> parameters_;
  bool discardPrepared_;
  int32_t prefetch_;
  std::shared_ptr<SqlRowSink> rows_;
  bool directRows_ = false;  ///< the sink takes direct rows
  sqlite3* handle_;
  bool armUpdates_;
  int32_t rowsAffected_ = 0;
  int64_t lastInsertRowId_ = 0;
  bool busy_ = false;
  bool bindsInPlace_ = false;
  bool boundInPlace_ = false;  ///< this run bound a text or a blob in place
  bool counted_ = false;       ///< in the statement's runs in flight
  SqlRowBatch direct_;  ///< the one-row batch of direct rows, kept from run to run
  /// The prepared form (SqlStatementCore::generation_, 0: none) and the authorizer's count of questions when
  /// holdColumns last found its columns holding.
  uint64_t columnsCheckedIn_ = 0;
  uint32_t columnsCheckedAt_ = 0;
  bool keysHeld_ = false;
  uint64_t slotsCheckedIn_ = 0;
};

/// The worker of one asynchronous connection.
class SqlConnectionWorker final : public BackgroundWorker {
 public:
  SqlConnectionWorker(BackgroundWorkerHost& host, std::shared_ptr<SqlConnectionCore> connection);
  /// Posts `deliver` to the player's thread, in order with the completions.
  void post(std::function<void()> deliver);
  void requestCancel(std::function<void()> done, std::vector<std::shared_ptr<SqlStatementCore>> statements);
  /// Whether a cancel was asked and its answer not yet handled; read by runs on this thread, without the lock.
  bool cancelRequested() const { return cancelRequested_.load(std::memory_order_acquire); }
  /// Besides the operations, a cancel's answer not yet sent lets go of the player's objects now.
  void abandonPlayer() override;

 protected:
  void beforeWait() override;
  /// The player's shut-down cancels its asynchronous objects: this thread then leaves at once.
  void onCancel() override { shutdown(); }

 private:
  std::weak_ptr<SqlConnectionCore> connection_;
  /// The player's thread hands a cancel over while this thread may be taking the last one: a lock that
  /// exists from construction, with no init to forget.
  TMutex cancelLock_;
  std::function<void()> pendingCancel_;  ///< guarded by cancelLock_
  std::vector<std::shared_ptr<SqlStatementCore>> cancelStatements_;  ///< guarded by cancelLock_
  std::atomic<bool> cancelRequested_{false};  ///< written under cancelLock_
};

inline bool SqlStatementOperation::isCancelled() const {
  if (statement_->cancel_.load() || aborted_.load() || connectionCancelSeen_.load()) return true;
  if (!worker_ || !worker_->cancelRequested()) return false;
  connectionCancelSeen_.store(true);
  return true;
}

/// Resets every statement of `statements` that connection `c` took, finalizing their prepared forms
/// (SqlStatementCore::dropPreparedFor).
void resetStatements(const std::vector<std::shared_ptr<SqlStatementCore>>& statements, const SqlConnectionCore* c);

}  // namespace qz::storage::sql
