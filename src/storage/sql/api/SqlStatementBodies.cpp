// pryle.data:SQLStatement (sql_connection.as): the compiled checks, the natives that capture a run's parameters
// and start it on the connection's engine side, and the conversion of captured rows into script objects.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "apilib/SQLConnection.h"
#include "apilib/SQLResult.h"
#include "apilib/SQLStatement.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "storage/sql/api/SqlDelivery.h"
#include "storage/sql/api/SqlObjects.h"
#include "storage/sql/internal/DirectCell.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/String.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz::abc_apilib {
using namespace as;
using storage::sql::SqlCellView;
using storage::sql::SqlParameter;
using storage::sql::SqlPin;
using storage::sql::SqlRow;
using storage::sql::SqlRowBatch;
using storage::sql::SQLConnectionObject;
using storage::sql::SQLStatementObject;

namespace {

[[noreturn]] void refuse(MethodEnv* env, BuiltinClass cls, int32_t id, String* arg = nullptr) {
  if (arg) playerTop(env)->throwPlayerError(cls, id, {arg});
  playerTop(env)->throwPlayerError(cls, id);
}

// `s`'s units into `out`, in the room `out` already has.
void assignUnits(std::u16string& out, String* s) {
  const int32_t n = s ? s->length() : 0;
  if (n == 0) {
    out.clear();
    return;
  }
  if (s->is16Bit()) {
    out.assign(s->units16(), size_t(n));
    return;
  }
  out.resize(size_t(n));
  const uint8_t* units = s->units8();
  char16_t* wide = out.data();
  int32_t i = 0;
#if defined(__SSE2__)
  // Sixteen units at a time: a parameter's text is widened before every run.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; i < n; ++i) wide[i] = units[i];
}

// Whether `s` holds `units`: a parameter's name is compared at every run, and names are short.
[[gnu::always_inline]] inline bool sameUnits(String* s, const std::u16string& units) {
  const int32_t n = s->length();
  if (size_t(n) != units.size()) return false;
  const char16_t* want = units.data();
  if (s->is16Bit()) return std::equal(want, want + n, s->units16());
  const uint8_t* have = s->units8();
  for (int32_t i = 0; i < n; ++i)
    if (have[i] != want[i]) return false;
  return true;
}

std::u16string unitsOf(String* s) {
  if (!s) return {};
  Utf16StringCopy copy(s);
  return std::u16string(copy.units(), size_t(copy.length()));
}

ArrayObject* emptyArray(AotBody& cx) { return static_cast<ArrayObject*>(valueObject(cx.newArray())); }

// Blobs of databases the runtime made are objects it wrote in AMF3. A database from elsewhere could name any
// registered alias class in its blobs, so its blobs read as the bytes they hold.
ScriptValue blobValue(AotBody& cx, MethodEnv* env, const char* bytes, size_t length, bool trusted) {
  ByteArrayObject* array = ByteArrayClass::newByteArray(env->toplevel());
  array->core().setLength(uint32_t(length));
  if (length) std::copy(bytes, bytes + length, array->core().contents());
  if (!trusted) return objectToValue(array);
  return cx.call(array, "readObject"_name);
}

// The affinities whose texts are converted (a number, a flag) or made through a class (XML, XMLList, Date): a
// table, read for every text cell.
constexpr std::array<bool, 256> kTextThroughClass = [] {
  std::array<bool, 256> through{};
  for (char c : {'A', 'B', 'c', 'f', 'g'}) through[uint8_t(c)] = true;
  return through;
}();

// The value of a cell whose conversion needs no frame (a number, a plain text, a flag, null) into `*out`, or false.
// With `held`, a plain text is made with its maker's count, and `*held` tells so.
[[gnu::always_inline]] inline bool frameFreeValue(MethodEnv* env, VmCore* core, const SqlCellView& cell, char affinity,
                                                  bool* held, ScriptValue* out) {
  switch (cell.type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      const double n = cell.number;
      if (affinity == 'a' || affinity == 'f') return false;
      if (affinity == 'g') *out = n != 0 ? kTrueValue : kFalseValue;
      else if (n == std::floor(n) && std::fabs(n) < 2147483648.0) *out = intToValue(int32_t(n));
      else *out = aotDoubleToValue(env, n);
      return true;
    }
    case SQLITE_TEXT: {
      if (!held || kTextThroughClass[uint8_t(affinity)]) return false;
      *held = true;
      *out = stringToValue(core->makeHeldStringFromUtf16(cell.text, int32_t(cell.textLength)));
      return true;
    }
    case SQLITE_BLOB: return false;
    default: *out = kNullObjectValue; return true;
  }
}

// One captured value as a script value, by its stored type and its column's affinity. With `held`, a plain
// text is made with its maker's count, and `*held` tells so: the caller lets it go once the row holds it.
ScriptValue convertColumnValue(AotBody& cx, MethodEnv* env, const SqlCellView& cell, char affinity, bool trusted,
                               bool* held = nullptr) {
  VmCore* core = env->core();
  if (ScriptValue v; frameFreeValue(env, core, cell, affinity, held, &v)) return v;
  switch (cell.type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      const double n = cell.number;
      if (affinity == 'a') return cx.box(cx.toStr(cx.box(n)));
      storage::sql::CalendarParts p = storage::sql::splitJulianDay(n);
      return cx.construct(cx.lex("Date"_name), p.year, p.month - 1, p.day, p.hours, p.minutes, p.seconds, p.millis);
    }
    case SQLITE_TEXT: {
      String* s = core->makeStringFromUtf16(cell.text, int32_t(cell.textLength));
      ScriptValue text = stringToValue(s);
      if (affinity == 'A' || affinity == 'B') {
        ScriptValue out = text;
        guardScript(
            core, kTryFrameNative,
            [&] { out = cx.construct(affinity == 'A' ? cx.lex("XML"_name) : cx.lex("XMLList"_name), text); },
            [&](ThrownValue*) { out = text; });
        return out;
      }
      if (affinity == 'c') {
        const double n = cx.toNumber(text);
        return std::isnan(n) ? text : cx.box(n);
      }
      if (affinity == 'f') return cx.construct(cx.lex("Date"_name), text);
      if (affinity == 'g') return cx.box(s->length() > 0);
      return text;
    }
    case SQLITE_BLOB: return blobValue(cx, env, cell.blob, cell.blobLength, trusted);
    default: return kNullObjectValue;
  }
}

// Whether converting the cell can run script or throw: a Date, XML or an AMF3 object is made through its class.
// Numbers, texts, booleans and null are made directly.
bool conversionRunsScript(const SqlCellView& cell, char affinity, bool trusted) {
  switch (cell.type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return affinity == 'f';
    case SQLITE_TEXT: return affinity == 'A' || affinity == 'B' || affinity == 'f';
    case SQLITE_BLOB: return trusted;
    default: return false;
  }
}

constexpr size_t kPresizedColumns = 32;

// Whether a direct row may still be read: script run by the conversions (an item class's setters, an alias
// class's constructor) may have cancelled the statement or closed its connection, which finalizes it.
bool readable(const SqlRow& row, const SQLStatementObject* statement) {
  return !row.direct || statement->engine->statement_ == row.direct;
}

// Room for `columns` properties under the dynamic table's load limit (two fifths full): made at that size, a
// row's table never grows while its columns are stored.
int32_t roomFor(size_t columns) { return int32_t((5 * columns + 5) / 4 + 1); }

// One count of a slot word's referent up or down (words without a counted referent are left alone).
void countWord(ScriptValue word, bool up) {
  if (!isCountedValue(word)) return;
  uintptr_t referent = uintptr_t(word & ~kTagMask);
  if (up) retainCountedRef(&referent);
  else releaseCountedRef(&referent);
}

// The statement's laidOutColumns from what it stands for; called wherever one of those changes.
void noteLayout(SQLStatementObject* statement) {
  const storage::sql::SqlColumnInfo* info = statement->namedColumns.get();
  const size_t n = info ? info->names.size() : 0;
  const bool laidOut = !statement->itemClassSet && statement->distinctColumns && n > 0 && n <= kPresizedColumns &&
                       statement->rowValueAt.size() == n;
  statement->laidOutColumns = laidOut ? info : nullptr;
}

// Texts made with their maker's count for a row, let go once the row holds them (or is not made).
struct HeldTexts {
  String* texts[kPresizedColumns];
  size_t count = 0;
  [[gnu::always_inline]] ~HeldTexts() {
    for (size_t i = 0; i < count; ++i) GC::releaseMade(texts[i]);
  }
};

// laidOutObject's rows its maker does not make: the words copied onto this frame and counted one by one.
[[gnu::noinline]] ScriptObject* laidOutObjectByWords(ClassClosure* objectClass, SQLStatementObject* statement,
                                                    const ScriptValue* values, const bool* madeHeld, HeldTexts& held) {
  const size_t count = statement->rowWords.size();
  const size_t n = statement->rowValueAt.size();
  ScriptValue words[ScriptObject::kHeldLayoutWords];
  std::copy_n(statement->rowWords.data(), count, words);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t at = statement->rowValueAt[k];
    words[at] = values[k];
    countWord(words[at - 1], true);
    if (!madeHeld[k]) countWord(words[at], true);
  }
  if (ScriptObject* made = ScriptObject::createLaidOutCounted(objectClass->instanceTable(), objectClass->prototype(),
                                                              words, uint32_t(count), statement->rowLive)) {
    held.count = 0;
    return made;
  }
  for (size_t k = 0; k < n; ++k) {
    const uint32_t at = statement->rowValueAt[k];
    countWord(words[at - 1], false);
    if (!madeHeld[k]) countWord(words[at], false);
  }
  return nullptr;
}

// A row of the statement's laid-out columns, with `values` (one a column, in column order) put into its
// words. The row takes the words with their counts: each name and value is counted for it in place, but for a
// text made for it (`madeHeld`), which gives its maker's count; those texts then are the row's, not `held`'s.
// The row comes with its maker's count. Null, with every count as it was, where the layout cannot be taken.
// Apart from its callers (taken in line, it cost the run's loop more in registers than the call) and from the
// other rows' frame of words.
[[gnu::noinline]] ScriptObject* laidOutObject(ClassClosure* objectClass, SQLStatementObject* statement,
                                              const ScriptValue* values, const bool* madeHeld, HeldTexts& held) {
  // The common row: made straight from the statement's words, sized once for its layout.
  if (const LaidOutMaker& maker = statement->rowMaker; maker.makes(objectClass->instanceTable(),
                                                                   statement->rowWords.size())) {
    held.count = 0;
    return maker.make(objectClass->prototype(), statement->rowWords.data(), statement->rowLive, values,
                      statement->rowValueAt.data(), madeHeld, statement->rowValueAt.size());
  }
  return laidOutObjectByWords(objectClass, statement, values, madeHeld, held);
}

// Where a synchronous run's first failed conversion is kept until the run is complete (a slot on the run's
// frame, where the collector sees the thrown value), so that execute raises it.
struct ConversionFailure {
  bool failed = false;
  ScriptValue value = kUndefinedValue;
};

// A column that cannot be converted (an object column whose blob is no AMF3 value): kept for a synchronous run
// to raise once it completes, else (an asynchronous run, whose rows arrive with no script frame to raise in)
// handed to the uncaught-error handling in the statement's context.
void conversionFailed(MethodEnv* env, ThrownValue* thrown, ScriptObject* statement, ConversionFailure* failure) {
  if (failure) {
    if (!failure->failed) {
      failure->failed = true;
      failure->value = thrown->value();
    }
    return;
  }
  playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, statement, env->toplevel());
}

// A row of the default item class: an Object made at its final size, its columns stored in column order. The
// pairs stay on this frame, where the collector sees them. `*rowHeld` tells whether the row came with its
// maker's count (RefCountedObject::HeldByMaker), which the caller lets go once the row is stored; the texts
// made so are let go as this returns, the row holding them.
ScriptValue plainRow(AotBody& cx, MethodEnv* env, ClassClosure* objectClass, ArrayObject* names, const SqlRow& row,
                     bool trusted, SQLStatementObject* statement, bool* rowHeld, ConversionFailure* failure) {
  HeldTexts held;
  *rowHeld = false;
  ScriptValue pairs[2 * kPresizedColumns];
  uint32_t columnOf[kPresizedColumns];
  bool heldValue[kPresizedColumns];
  const size_t n = row.columns();
  size_t kept = 0;
  for (size_t c = 0; c < n && readable(row, statement); ++c) {
    ScriptValue value = kUndefinedValue;
    const SqlCellView cell = row.cell(c);
    const char affinity = row.info->affinities[c];
    bool madeHeld = false;
    if (!conversionRunsScript(cell, affinity, trusted)) {
      value = convertColumnValue(cx, env, cell, affinity, trusted, &madeHeld);
      if (madeHeld) held.texts[held.count++] = valueString(value);
    } else {
      bool converted = false;
      // A column that cannot be converted is reported; the next one is still set.
      guardScript(
          env->core(), kTryFrameNative,
          [&] {
            value = convertColumnValue(cx, env, cell, affinity, trusted);
            converted = true;
          },
          [&](ThrownValue* thrown) { conversionFailed(env, thrown, statement, failure); });
      if (!converted) continue;
    }
    pairs[2 * kept] = 0;
    pairs[2 * kept + 1] = value;
    heldValue[kept] = madeHeld;
    columnOf[kept++] = uint32_t(c);
  }
  // Script a conversion ran may have run this statement again with other columns: the layout is this row's
  // columns' only while the statement still names them.
  const bool laidOutForRow = kept == n && n > 0 && statement->namedColumns == row.info &&
                             statement->rowValueAt.size() == n;
  if (laidOutForRow) {
    ScriptValue values[kPresizedColumns];
    for (size_t k = 0; k < kept; ++k) values[k] = pairs[2 * k + 1];
    if (ScriptObject* made = laidOutObject(objectClass, statement, values, heldValue, held)) {
      *rowHeld = true;
      return objectToValue(made);
    }
  }
  for (size_t k = 0; k < kept; ++k) pairs[2 * k] = ScriptObject::dynamicKeyOf(cx.at(names, columnOf[k]));
  // The names are interned already; the values are stored in column order, by one layout of the pairs where
  // the row's table can take it.
  DispatchTable* table = objectClass->instanceTable();
  const int32_t room = kept ? roomFor(kept) : 0;
  // A row with every column lays its table out for the statement's next rows.
  if (kept == n && n > 0 && statement->namedColumns == row.info && statement->rowWords.empty()) {
    ScriptValue words[ScriptObject::kHeldLayoutWords];
    uint32_t live = 0;
    const uint32_t count = ScriptObject::layOutHeld(table, room, pairs, int32_t(kept), words, &live);
    std::vector<uint32_t> at;
    for (size_t k = 0; k < kept && count; ++k)
      for (uint32_t w = 0; w < count; w += 2)
        if (words[w] == pairs[2 * k]) {
          at.push_back(w + 1);
          break;
        }
    // The words hold the keys and values alone (what a row made from them counts for itself).
    const bool onlyPairs = size_t(std::count_if(words, words + count, [](ScriptValue w) { return w != 0; })) == 2 * kept;
    if (count && at.size() == kept && onlyPairs) {
      statement->rowWords.assign(words, words + count);
      statement->rowValueAt = std::move(at);
      statement->rowLive = live;
      statement->rowMaker.take(table, count, words, statement->rowValueAt.data(), kept);
      noteLayout(statement);
      if (ScriptObject* made = ScriptObject::createLaidOut(table, objectClass->prototype(), words, count, live))
        return objectToValue(made);
    }
  }
  if (ScriptObject* held = ScriptObject::createHolding(table, objectClass->prototype(), room, pairs, int32_t(kept)))
    return objectToValue(held);
  ScriptObject* object = ScriptObject::create(table, objectClass->prototype(), room);
  for (size_t k = 0; k < kept; ++k) object->setByValue(pairs[2 * k], pairs[2 * k + 1]);
  return objectToValue(object);
}

// The rows of a run, made into objects of the statement's item class on the player's thread.
class RowReceiver final : public storage::sql::SqlRowSink {
 public:
  RowReceiver(std::shared_ptr<SqlPin> pin, bool trusted)
      : pin_(std::move(pin)), trusted_(trusted), core_(pin_->env()->core()) {}
  bool takesDirectRows() const override { return true; }
  /// Where the rows of the run in progress gather: a slot on that run's frame, or null for the statement's
  /// pending slot.
  void gatherInto(ArrayObject** page) { page_ = page; }
  /// Where the first failed conversion of the synchronous run in progress is kept, or null (then failures go
  /// to the uncaught-error handling).
  void failInto(ConversionFailure* failure) { failure_ = failure; }
  /// The toplevel's Object class, looked up once: every row of the default item class and every capture of a
  /// plain parameters object asks for it.
  [[gnu::always_inline]] ClassClosure* objectClass() { return objectClass_ ? objectClass_ : lookUpObjectClass(); }
  /// Where a plain Object (what a statement's parameters object is) holds its dynamic table in itself: the
  /// offset from the object's start, 0 for any other object or a table held by pointer. An instance's traits
  /// are laid out for good, so the offset is read once.
  [[gnu::always_inline]] uint32_t plainTableAt(const ScriptObject* object) {
    return object->dispatchTable() == plainTable_ ? plainTableAt_ : lookUpPlainTable(object);
  }
  void receiveRows(SqlRowBatch& batch) override {
    if (page_ && batch.size() == 1 && batch.front().direct && laidOutRow(batch.front())) return;
    if (!pin_->target()) return;  // let go of: its player went
    MethodEnv* env = pin_->env();
    AotBody cx(env);
    SQLStatement self(pin_->target());
    if (!arrayClass_) {
      arrayClass_ = builtinBaseClass(env, BuiltinClass::Array);
      DispatchTable* table = arrayClass_ ? arrayClass_->instanceTable() : nullptr;
      adoptsFirstRow_ = table && table->traits() && table->traits()->isDynamic();
    }
    auto pending = [&] { return page_ ? *page_ : self._pending(); };
    auto keep = [&](ArrayObject* page) {
      if (page_) *page_ = page;
      else self._pending(page);
    };
    // A page's array is made with its first row in it (a synchronous run hands its rows over one by one). A
    // page gathered on a run's frame holds its maker's count until the result takes it (dropPage); a row made
    // with its maker's count moves into it with that count.
    const bool pageHeld = page_ != nullptr;
    auto newPage = [&](ScriptValue* first, bool firstHeld) -> ArrayObject* {
      const uint32_t count = first ? 1 : 0;
      DispatchTable* table = arrayClass_ ? arrayClass_->instanceTable() : nullptr;
      if (pageHeld && (firstHeld || !first) && table && table->traits() && table->traits()->isDynamic())
        return ArrayObject::createAdopting(table, arrayClass_->prototype(), first, count, true);
      ArrayObject* made = !first      ? emptyArray(cx)
                          : arrayClass_ ? ArrayClass::createArrayFromValues(arrayClass_, first, count)
                                        : static_cast<ArrayObject*>(aotNewArrayFromEnv(env, first, count));
      if (firstHeld) GC::releaseMade(valueObject(*first));
      if (pageHeld) GC::countUp(reinterpret_cast<uintptr_t>(made));
      return made;
    };
    if (!pending() && batch.empty()) keep(newPage(nullptr, false));
    auto append = [&](ScriptValue object, bool held) {
      if (ArrayObject* page = pending()) {
        page->push(&object, 1);
        if (held) GC::releaseMade(valueObject(object));
      } else {
        keep(newPage(&object, held));
      }
    };
    ClassClosure* item = self._itemClass();
    ClassClosure* objectClass = this->objectClass();
    ScriptValue itemClass = objectToValue(item ? item : objectClass);
    auto* native = static_cast<SQLStatementObject*>(self.raw());
    for (SqlRow& row : batch) {
      // The property names of a prepared statement's columns are interned once, not for every row.
      if (native->namedColumns != row.info || !self._columnNames()) {
        ArrayObject* names = emptyArray(cx);
        for (const std::string& name : row.info->names) {
          ScriptValue key = stringToValue(
              env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(name.data()), int32_t(name.size())));
          names->push(&key, 1);
        }
        self._columnNames(names);
        native->namedColumns = row.info;
        native->rowWords.clear();
        native->rowValueAt.clear();
        native->rowMaker.clear();
        native->distinctColumns = true;
        for (size_t a = 0; a < row.info->names.size() && native->distinctColumns; ++a)
          for (size_t b = a + 1; b < row.info->names.size(); ++b)
            if (row.info->names[a] == row.info->names[b]) {
              native->distinctColumns = false;
              break;
            }
        noteLayout(native);
      }
      ArrayObject* names = self._columnNames();
      const size_t columns = row.columns();
      if (!item && columns <= kPresizedColumns && native->distinctColumns) {
        bool rowHeld = false;
        const ScriptValue made = plainRow(cx, env, objectClass, names, row, trusted_, native, &rowHeld, failure_);
        append(made, rowHeld);
        continue;
      }
      ScriptValue object = cx.construct(itemClass);
      for (size_t c = 0; c < columns && readable(row, native); ++c) {
        String* key = valueString(cx.at(names, uint32_t(c)));
        // A column that cannot be converted, or that the item class cannot take, is reported; the next one is
        // still set. (A sealed item class takes the columns it has: what it lacks is no failure of the run.)
        ScriptValue value = kUndefinedValue;
        bool converted = false;
        guardScript(
            env->core(), kTryFrameNative,
            [&] {
              value = convertColumnValue(cx, env, row.cell(c), row.info->affinities[c], trusted_);
              converted = true;
            },
            [&](ThrownValue* thrown) { conversionFailed(env, thrown, self.raw(), failure_); });
        if (!converted) continue;
        guardScript(
            env->core(), kTryFrameNative, [&] { env->toplevel()->setPublicProperty(object, key, value); },
            [&](ThrownValue* thrown) {
              playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, self.raw(), env->toplevel());
            });
      }
      append(object, false);
    }
    // A direct row's batch is the run's own, kept for its next row.
    if (batch.empty() || !batch.front().direct) batch.clear();
  }

 private:
  // A direct row of the default item class whose every column converts without script, in the layout the
  // statement's earlier rows of these columns gave: its table's words copied with its values put in, into the
  // page on the run's frame. No script runs, so none can move the row's statement, and nothing needs a frame.
  // False, with nothing made, for any other row.
  bool laidOutRow(const SqlRow& row) {
    auto* native = static_cast<SQLStatementObject*>(pin_->target());
    const size_t n = row.info->names.size();
    if (native->namedColumns != row.info || native->rowValueAt.size() != n || n == 0 || n > kPresizedColumns ||
        !native->distinctColumns || !adoptsFirstRow_)
      return false;
    // The statement's column names are in its _columnNames slot from the row that named namedColumns on.
    if (native->itemClassSet) return false;
    return putLaidOutRow(row.direct, *row.info, page_);
  }

 public:
  /// Whether this receiver makes its pages holding their first rows (known from its first row on).
  bool adoptsRows() const { return adoptsFirstRow_; }
  /// laidOutRow's making, into `*page`, of the row `st` rests on, whose columns `info` are the statement's
  /// named and laid-out ones, of the default item class, while the receiver adopts rows.
  [[gnu::always_inline]] bool putLaidOutRow(sqlite3_stmt* st, const storage::sql::SqlColumnInfo& info,
                                            ArrayObject** page) {
    auto* native = static_cast<SQLStatementObject*>(pin_->target());
    const size_t n = info.names.size();
    MethodEnv* env = pin_->env();
    HeldTexts held;
    ScriptValue values[kPresizedColumns];
    bool madeHeld[kPresizedColumns];
    for (size_t c = 0; c < n; ++c) {
      madeHeld[c] = false;
      const SqlCellView cell = storage::sql::directCell(st, c);
      if (!frameFreeValue(env, core_, cell, info.affinities[c], &madeHeld[c], &values[c])) return false;
      if (madeHeld[c]) held.texts[held.count++] = valueString(values[c]);
    }
    ScriptObject* made = laidOutObject(this->objectClass(), native, values, madeHeld, held);
    if (!made) return false;
    ScriptValue object = objectToValue(made);
    if (ArrayObject* list = *page) {
      list->push(&object, 1);
      GC::releaseMade(made);
    } else {
      *page = ArrayObject::createAdopting(arrayClass_->instanceTable(), arrayClass_->prototype(), &object, 1, true);
    }
    return true;
  }

 private:

  [[gnu::noinline]] ClassClosure* lookUpObjectClass() {
    objectClass_ = builtinBaseClass(pin_->env(), BuiltinClass::Object);
    return objectClass_;
  }
  [[gnu::noinline]] uint32_t lookUpPlainTable(const ScriptObject* object) {
    if (object->dispatchTable() != objectClass()->instanceTable()) return 0;
    const Traits* traits = object->traits();
    plainTableAt_ = traits->hasFlag(kTraitsTableByPointer) ? 0 : traits->dynamicTablePosition();
    plainTable_ = object->dispatchTable();
    return plainTableAt_;
  }

  std::shared_ptr<SqlPin> pin_;
  bool trusted_;
  VmCore* core_;  ///< the pin's environment's, which the receiver's texts are made in
  /// The Array class makes dynamic instances: a page on a run's frame is made holding its first row.
  bool adoptsFirstRow_ = false;
  ArrayObject** page_ = nullptr;
  ConversionFailure* failure_ = nullptr;
  // Classes of the pin's toplevel, which holds them as long as the pin's environment lives.
  ClassClosure* objectClass_ = nullptr;
  ClassClosure* arrayClass_ = nullptr;
  /// The Object class's instance table once an instance was seen (plainTableAt), and where its table lies.
  const DispatchTable* plainTable_ = nullptr;
  uint32_t plainTableAt_ = 0;
};

bool isXml(MethodEnv* env, ScriptValue value) {
  return aotIsTypeLate(env, value, objectToValue(builtinBaseClass(env, BuiltinClass::XML))) ||
         aotIsTypeLate(env, value, objectToValue(builtinBaseClass(env, BuiltinClass::XMLList)));
}

// Whether `table` holds just the keys the last capture into `out` found, each still in its place (the table's
// occupied pairs, live or deleted, are as many as those keys, so there is no other): then its enumeration gives
// them in the same order, and their pairs go into `pairs` as it would give them.
[[gnu::always_inline]] inline bool keptPairs(const ValueHashTable* table, const std::vector<SqlParameter>& out,
                                             ScriptValue* pairs, uint32_t room) {
  const size_t n = out.size();
  if (n == 0 || n > room || table->count() != n) return false;
  const uint32_t capacity = table->capacity();
  const ScriptValue* words = table->words();
  const uint32_t flags = uint32_t(table->flags());
  for (size_t i = 0; i < n; ++i) {
    const SqlParameter& p = out[i];
    if (p.slot >= capacity || p.tableFlags != flags || words[p.slot] != p.keyWord) return false;
    // A kept key was enumerable when kept, so its word is the key itself.
    pairs[2 * i] = p.keyWord;
    pairs[2 * i + 1] = words[p.slot + 1];
  }
  return true;
}

// Keeps where each captured pair's key lies in `table`, for the next capture: the parameters took the first
// `walked` of `pairs` in order when every pair gave one (a key a conversion's script removed is not kept).
void keepPlaces(const ValueHashTable* table, std::vector<SqlParameter>& out, const ScriptValue* pairs,
                uint32_t walked) {
  const bool everyPair = table && out.size() == walked;
  const ScriptValue* words = everyPair ? table->words() : nullptr;
  for (size_t i = 0; i < out.size(); ++i) {
    SqlParameter& p = out[i];
    p.slot = ~0u;
    if (!everyPair) continue;
    const ScriptValue key = pairs[2 * i];
    const uint32_t at = table->find(key);
    if (at >= table->capacity() || words[at] != key) continue;
    p.slot = at;
    p.keyWord = key;
    p.tableFlags = uint32_t(table->flags());
  }
}

// A parameter's name (a string key, with its prefix) or index (any other key). A name the entry held already
// keeps the index the engine gave it.
[[gnu::always_inline]] inline void takeKey(SqlParameter& p, ScriptValue key) {
  if (isStringValue(key) || isNullValue(key)) {
    String* name = isStringValue(key) ? valueString(key) : nullptr;
    const bool same = p.named && (name ? sameUnits(name, p.name) : p.name.empty());
    if (!same) {
      p.named = true;
      p.resolvedIn = 0;
      assignUnits(p.name, name);
    }
  } else {
    p.named = false;
    p.resolvedIn = 0;
    p.index = aotValueToInt32(key);
  }
}

// takePlainValue's values other than an int.
[[gnu::noinline]] bool takeOtherPlainValue(SqlParameter& p, ScriptValue value, bool* large);

// A value that is no object (a flag, a number, null or undefined, a text) and its kind: made without script.
// False for any other value. An int, the common key, in line; the others out of line.
[[gnu::always_inline]] inline bool takePlainValue(SqlParameter& p, ScriptValue value, bool* large) {
  if (isIntValue(value) && valueIntPayload(value) == int32_t(valueIntPayload(value))) [[likely]] {
    p.type = SqlParameter::Integer;
    p.integer = int32_t(valueIntPayload(value));
    return true;
  }
  return takeOtherPlainValue(p, value, large);
}

bool takeOtherPlainValue(SqlParameter& p, ScriptValue value, bool* large) {
  using storage::sql::SqlStatementOperation;
  if (isBooleanValue(value)) {
    p.type = SqlParameter::Boolean;
    p.integer = aotIsTrueValue(value) ? 1 : 0;
  } else if (isIntValue(value) && valueIntPayload(value) == int32_t(valueIntPayload(value))) {
    p.type = SqlParameter::Integer;
    p.integer = int32_t(valueIntPayload(value));
  } else if (isNumberValue(value)) {
    const double n = aotValueToNumber(value);
    if (n == double(int32_t(aotValueToInt32(value))) && !(n == 0 && std::signbit(n))) {
      p.type = SqlParameter::Integer;
      p.integer = aotValueToInt32(value);
    } else {
      p.type = SqlParameter::Number;
      p.number = n;
    }
  } else if (isNullValue(value) || isUndefinedValue(value)) {
    p.type = SqlParameter::Null;
  } else if (isStringValue(value)) {
    p.type = SqlParameter::Text;
    assignUnits(p.text, valueString(value));
    if (p.text.capacity() * sizeof(char16_t) > SqlStatementOperation::kKeptValueBytes) *large = true;
  } else {
    return false;
  }
  return true;
}

// An object as a parameter value: a Date (its local calendar parts), XML (its text) or any other object (its AMF3
// bytes), each read through its class under a frame of its own. False for a value that is no object.
[[gnu::noinline]] bool takeClassValue(MethodEnv* env, SqlParameter& p, ScriptValue value, bool* large) {
  using storage::sql::SqlStatementOperation;
  if (!isObjectValue(value) || isNullValue(value)) return false;
  AotBody cx(env);
  if (DateObject::ofValue(value)) {
    p.type = SqlParameter::Date;
    p.number = DateObject::ofValue(value)->timeValue();
    p.date = {cx.toInt(cx.call(value, "getFullYear"_name)),  cx.toInt(cx.call(value, "getMonth"_name)) + 1,
              cx.toInt(cx.call(value, "getDate"_name)),      cx.toInt(cx.call(value, "getHours"_name)),
              cx.toInt(cx.call(value, "getMinutes"_name)),   cx.toInt(cx.call(value, "getSeconds"_name)),
              cx.toInt(cx.call(value, "getMilliseconds"_name))};
  } else if (isXml(env, value)) {
    p.type = aotIsTypeLate(env, value, objectToValue(builtinBaseClass(env, BuiltinClass::XML))) ? SqlParameter::Xml
                                                                                              : SqlParameter::XmlList;
    assignUnits(p.text, cx.toStr(cx.call(value, "toXMLString"_name)));
    if (p.text.capacity() * sizeof(char16_t) > SqlStatementOperation::kKeptValueBytes) *large = true;
  } else {
    p.type = SqlParameter::Object;
    ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
    cx.call(bytes, "writeObject"_name, value);
    ByteArrayCore& core = bytes->core();
    p.blob.assign(reinterpret_cast<const char*>(core.bytes()), core.length());
    if (p.blob.capacity() > SqlStatementOperation::kKeptValueBytes) *large = true;
  }
  return true;
}

// The parameters object's own properties, in enumeration order: by name or by index, with the value's kind.
// Into `out`, whose entries a statement's last run left: a name that did not change keeps its entry (and the
// index the engine gave it), texts are copied into the room they had. `*large` is set as soon as a text or blob
// taken is larger than a kept run keeps (SqlStatementOperation::releaseLargeValues), even when a later value's
// conversion throws. Only the values made through their classes (dates, XML, objects) run script, each under a
// frame of its own.
void captureParameters(MethodEnv* env, ScriptValue parameters, std::vector<SqlParameter>& out,
                       ClassClosure* objectClass, bool* large) {
  size_t count = 0;
  if (!isObjectValue(parameters)) {
    out.clear();
    return;
  }
  ScriptObject* object = valueObject(parameters);
  auto take = [&](ScriptValue key, ScriptValue value) {
    if (count == out.size()) out.emplace_back();
    SqlParameter& p = out[count];
    takeKey(p, key);
    if (takePlainValue(p, value, large) || takeClassValue(env, p, value, large)) ++count;
  };
  // A plain Object (what the statement's parameters object is) gives its pairs in one walk of its table, held
  // on this frame while the values are read; any other kind keeps its own enumeration.
  constexpr uint32_t kWalked = 16;
  ScriptValue pairs[2 * kWalked];
  const bool plain = object->dispatchTable() == objectClass->instanceTable();
  ValueHashTable* table = plain ? object->dynamicTable() : nullptr;
  if (table && keptPairs(table, out, pairs, kWalked)) {
    // The keys the last capture found, each where it found it: the same pairs in the same order.
    const size_t kept = out.size();
    for (size_t i = 0; i < kept; ++i) {
      SqlParameter& p = out[count];  // count <= i: the entry is there
      takeKey(p, pairs[2 * i]);
      if (takePlainValue(p, pairs[2 * i + 1], large) || takeClassValue(env, p, pairs[2 * i + 1], large)) ++count;
    }
    if (count == kept) return;
    out.resize(count);
    keepPlaces(table, out, pairs, uint32_t(kept));
    return;
  }
  const uint32_t walked = table ? table->enumerablePairs(pairs, kWalked) : kWalked + 1;
  if (walked <= kWalked) {
    for (uint32_t i = 0; i < walked; ++i) take(pairs[2 * i], pairs[2 * i + 1]);
    out.resize(count);
    keepPlaces(table, out, pairs, walked);
    return;
  }
  for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i))
    take(object->nextName(i), object->nextValue(i));
  out.resize(count);
  for (SqlParameter& p : out) p.slot = ~0u;
}


// Empties a run's page on its frame, giving up the count it holds (RowReceiver::receiveRows).
void dropPage(ArrayObject** page) {
  ArrayObject* held = *page;
  *page = nullptr;
  GC::releaseMade(held);
}

// The page's SQLResult, made directly: its initialiser only stores these four, so the stores are done here
// without the call. The pending rows become the result's. With `held`, a plain instance is made with its
// maker's count and `*held` tells so: the caller lets it go once the result is stored.
SQLResult makeResult(SqlPin& pin, SQLStatement self, MethodEnv* env, int32_t result, int32_t rowsAffected,
                     int64_t lastInsertRowId, ArrayObject** page, bool* held = nullptr) {
  if (!pin.resultClass) pin.resultClass = valueObject(AotBody(env).lexClass<SQLResult>())->asClassClosure();
  ClassClosure* resultClass = pin.resultClass;
  DispatchTable* table = resultClass->instanceTable();
  const InstanceCreator creator = table->instanceCreator();
  const bool makeHeld = held && creator == &ClassClosure::createPlainInstance;
  SQLResult r(makeHeld ? ScriptObject::createHeld(table, resultClass->prototype()) : creator(resultClass));
  if (held) *held = makeHeld;
  // A new object's object fields are null: a run without rows (every insert) stores no data and leaves the
  // empty pending slot as it is.
  if (ArrayObject* pending = page ? *page : self._pending()) {
    if (page) {
      // The page's count, its run's, becomes the new result's: the field is null, so the store needs the
      // barrier alone, not a count up here and the page's count down after.
      ScriptObject* o = r.raw();
      GC::storePointer(o->gc(), o, reinterpret_cast<char*>(o) + typedSlotOffset(o, SQLResult_::kLayout, 0), pending);
      *page = nullptr;
    } else {
      r._data(pending);
      self._pending(nullptr);
    }
  }
  r._rowsAffected(uint32_t(rowsAffected));
  r._complete(result == SQLITE_DONE || result == SQLITE_OK);
  r._rowID(double(lastInsertRowId));
  return r;
}

// Queues a result for getResult. The newest waits in a slot of its own, the older ones in the results array:
// a script that takes each result as it comes (the common loop) moves no array element.
void queueResult(MethodEnv* env, SQLStatement self, SQLResult r) {
  if (SQLResult older = self._newestResult(); older.raw()) {
    if (!self._results()) {
      AotBody cx(env);
      self._results(emptyArray(cx));
    }
    ScriptValue v = older.value();
    self._results()->push(&v, 1);
  }
  self._newestResult(r);
}

// Result delivery: the page's SQLResult to the responder, or queued with a "result" event.
[[gnu::always_inline]] inline void dispatchSqlResult(SqlPin& pin, int32_t result, int32_t rowsAffected,
                                                     int64_t lastInsertRowId, ArrayObject** page) {
  MethodEnv* env = pin.env();
  VmCore* core = env->core();
  SQLStatement self(pin.target());
  auto* dispatcher = static_cast<events::EventDispatcherObject*>(self.raw());
  // Nobody to hear it (no responder, no listener of any kind) and the class found: no script runs, so no
  // exception frame is needed.
  if (pin.resultClass && isNullValue(pin.responder()) && !dispatcher->registry()) {
    bool held = false;
    SQLResult r = makeResult(pin, self, env, result, rowsAffected, lastInsertRowId, page, &held);
    queueResult(env, self, r);
    if (held) GC::releaseMade(r.raw());
    return;
  }
  guardScript(
      core, kTryFrameNative,
      [&] {
        AotBody cx(env);
        SQLResult r = makeResult(pin, self, env, result, rowsAffected, lastInsertRowId, page);
        ScriptValue responder = pin.responder();
        if (!isNullValue(responder)) {
          cx.call(responder, "result"_name, r);
          return;
        }
        queueResult(env, self, r);
        // An event nobody hears is not made.
        if (!dispatcher->registry() || !dispatcher->hasListener(cx.str("result"_str))) return;
        ScriptValue event = cx.construct(cx.lex("pryle.events::SQLEvent"_name), "result"_str, false, false);
        (void)dispatcher->dispatchEvent(event);
      },
      [&](ThrownValue* thrown) {
        if (page) dropPage(page);
        else self._pending(nullptr);
        playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, self.raw(), env->toplevel());
      });
}

// The completion of every run: the result, or the error, on the statement or its responder. `page` is where the
// run gathered its rows when not in the statement's pending slot.
// In line in the statement's own runs, whose completion is part of every execute.
// With `dropForm`, the statement's prepared form goes before anyone hears the outcome (a listener asking for the
// next page then finds the statement done).
[[gnu::always_inline]] inline void completeRun(SqlPin& pin, storage::sql::SqlStatementOperation& run,
                                               ArrayObject** page = nullptr, bool dropForm = false) {
  storage::sql::SqlStatementCore& statement = run.statement();
  statement.executing_ = false;
  int32_t result = run.result();
  if (run.isCancelled() || result == SQLITE_INTERRUPT) result = SQLITE_ABORT;
  statement.cancel_ = false;
  if (dropForm) statement.dropPrepared();
  if (result == SQLITE_ROW || result == SQLITE_DONE || result == SQLITE_OK) {
    dispatchSqlResult(pin, result, run.rowsAffected(), run.lastInsertRowId(), page);
    return;
  }
  if (page) dropPage(page);
  else SQLStatement(pin.target())._pending(nullptr);
  storage::sql::SqlErrorDetail detail = result == SQLITE_ABORT ? storage::sql::SqlErrorDetail{} : run.detail();
  storage::sql::dispatchSqlError(pin, result, "EXECUTE", detail, run.synchronousRun());
}

// completeRun out of line, for the outcomes of a run again that are not a plain finish.
[[gnu::noinline]] void completeKeptRun(SqlPin& pin, storage::sql::SqlStatementOperation& run, ArrayObject** page) {
  completeRun(pin, run, page);
}

// A statement's kept run, busy until this goes; with the large values the capture took let go of.
struct KeptRunIdle {
  storage::sql::SqlStatementOperation* run;
  bool large = false;  ///< the capture took a value too large to keep
  [[gnu::always_inline]] ~KeptRunIdle() {
    if (large) run->releaseLargeValues();
    run->setBusy(false);
  }
};

// A run's page of rows gathered on its frame: however the run ends, the receiver stops gathering into it
// and what it still holds is let go of.
struct GatheredPage {
  RowReceiver* receiver;
  ArrayObject* page = nullptr;
  [[gnu::always_inline]] ~GatheredPage() {
    receiver->gatherInto(nullptr);
    receiver->failInto(nullptr);
    dropPage(&page);
  }
};

// Where own slot `own` of `layout` lies in `object`: the offset learnt, read here (a run again's slots; the
// out-of-line call costs more than the load).
[[gnu::always_inline]] inline uint32_t slotOffset(ScriptObject* object, const TypedLayout& layout, uint32_t own) {
#if QZ_TYPED_CHECKS
  return typedSlotOffset(object, layout, own);
#else
  const uint32_t offset = layout.offsets[own].load(std::memory_order_relaxed);
  return offset != 0 ? offset : typedSlotOffset(object, layout, own);
#endif
}

// Own slot `own` of `layout` in `object`, read at its learnt offset in line.
template <class T>
[[gnu::always_inline]] inline T slotIn(ScriptObject* object, const TypedLayout& layout, uint32_t own) {
  return slotLoadAt<T>(reinterpret_cast<const char*>(object) + slotOffset(object, layout, own));
}

// The statement's connection, read at its slot's learnt offset in line (every execute reads it twice).
[[gnu::always_inline]] inline SQLConnectionObject* connectionOf(SQLStatementObject* self) {
  return static_cast<SQLConnectionObject*>(
      slotIn<ScriptObject*>(self, SQLStatement_::kLayout, SQLStatement_::kSlot__connection));
}

// Stores `value`, which comes with its maker's count, into the empty reference slot `own` of `layout` in
// `object`: the slot takes that count over, so nothing is counted up here or given back by the maker.
[[gnu::always_inline]] inline void adoptIntoSlot(ScriptObject* object, const TypedLayout& layout, uint32_t own,
                                                 ScriptObject* value) {
  char* at = reinterpret_cast<char*>(object) + slotOffset(object, layout, own);
  GC::storePointer(object->gc(), object, at, value);
}

// A synchronous execute of a statement whose prepared form its last run finished, on the same keys of the
// parameters object that run read, each holding a value that is no object, with nobody to hear the result (no
// responder, no listener): the capture, the bind, the step, the rows (in the statement's laid-out columns) and
// the result in one pass, without the run's general steps. Anything else met on the way goes where the general
// run takes it: a row of other columns or kinds to the row receiver, any outcome but a plain finish to the
// run's own outcome and completion. False, with nothing of the run begun, for a run of any other kind: the
// general run then takes it from the start.
[[gnu::always_inline]] inline bool runAgain(SQLStatementObject* self, MethodEnv* env, ScriptValue parameters,
                                            SQLConnectionObject* conn) {
  using namespace storage::sql;
  SqlStatementOperation* run = self->syncRun.get();
  if (!run || run->busy() || !run->synchronousRun() || self->registry()) return false;
  // The parameters first, while little else is held: a plain Object's table holding the keys the last capture
  // found where it found them. A run that is not taken further is captured again from the start.
  if (!isObjectValue(parameters) || isNullValue(parameters)) return false;
  auto* receiver = static_cast<RowReceiver*>(self->syncRows.get());
  ScriptObject* object = valueObject(parameters);
  const uint32_t tableAt = receiver->plainTableAt(object);
  if (tableAt == 0) return false;
  // The table in the object itself; one without storage holds no key, so the kept pairs do not match.
  const auto* table = reinterpret_cast<const ValueHashTable*>(reinterpret_cast<char*>(object) + tableAt);
  SqlStatementCore& s = *self->engine;
  const uint64_t generation = s.generation_;
  std::vector<SqlParameter>& params = run->parameters();
  const size_t n = params.size();
  constexpr uint32_t kKept = 16;
  ScriptValue pairs[2 * kKept];
  // Without parameters, a table that holds no key at all (live, hidden or deleted) gives none.
  if (s.bindCountOf_ != generation || n != size_t(s.bindCount_) ||
      (n == 0 ? table->count() != 0 : !keptPairs(table, params, pairs, kKept)))
    return false;
  // Each value taken as the capture takes it; each slot bound once, by the index the last run found. A name
  // the statement holds is the entry's own (the same word is the same string), and the same keys in the same
  // form bind the slots they bound.
  const bool keysHeld = run->keysHeld();
  const bool slotsHold = keysHeld && run->slotsCheckedIn() == generation;
  bool large = false;
  uint32_t bound = 0;
  for (size_t i = 0; i < n; ++i) {
    SqlParameter& p = params[i];
    if (!keysHeld || !p.named) takeKey(p, pairs[2 * i]);
    if (!takePlainValue(p, pairs[2 * i + 1], &large)) return false;
    if (slotsHold) continue;
    const int32_t index = p.named ? (p.resolvedIn == generation ? p.index : 0) : p.index + 1;
    const uint32_t slot = uint32_t(index) - 1;  // 0 wraps far above n
    if (slot >= uint32_t(n) || (bound >> slot & 1)) return false;
    bound |= 1u << slot;
  }
  if (keysHeld) run->setSlotsCheckedIn(generation);
  SqlPin& pin = *self->syncPin;
  ClassClosure* resultClass = pin.resultClass;
  if (pin.env() != env || !resultClass ||
      resultClass->instanceTable()->instanceCreator() != &ClassClosure::createPlainInstance)
    return false;
  SqlConnectionCore* engine = conn ? conn->engineIfAny() : nullptr;
  if (!engine || &run->connection() != engine || !engine->synchronous() || engine->updatesArmed ||
      self->syncTrusted != (engine->compatibilityLevel == kCreatedFileVersion))
    return false;
  sqlite3* db = engine->handle();
  sqlite3_stmt* st = s.statement_;
  if (!db || !st || !s.complete_ || s.cancel_ || !s.heldBindings_.empty()) return false;
  // Rows of the default item class are made here in the layout the statement's earlier rows of these columns
  // gave; without one (a form that gave no row yet, an INSERT) or with an item class any row goes to the receiver.
  const SqlColumnInfo* info = s.columns_.get();
  const bool laidOut = info && self->laidOutColumns == info && receiver->adoptsRows();

  // The run. Its rows gather on this frame, where the collector sees them, until the result takes them. The
  // statement executes from here; nothing before could see it. Its flags are this thread's alone while it runs
  // (no worker steps a synchronous connection's forms), so they are stored without a fence.
  s.executing_.store(true, std::memory_order_release);
  run->setBusy(true);
  KeptRunIdle idle{run, large};
  GatheredPage gathered{receiver};
  ArrayObject*& page = gathered.page;
  ConversionFailure failure;
  // Any outcome but a plain finish: the run's own state, readied as for a run of its own, delivers it.
  auto completeGenerally = [&] { completeKeptRun(pin, *run, &page); };
  int rc = sqlite3_reset(st);
  if (rc != SQLITE_OK) {
    run->rearm(true, false, -1);
    run->failRewind(rc, db);
    completeGenerally();
    return true;
  }
  s.complete_.store(false, std::memory_order_release);
  bool inPlace = false;
  for (SqlParameter& p : params) {
    if (!p.named) p.index += 1;
    switch (p.type) {
      case SqlParameter::Integer:
      case SqlParameter::Boolean: rc = sqlite3_bind_int(st, p.index, p.integer); break;
      case SqlParameter::Number: rc = sqlite3_bind_double(st, p.index, p.number); break;
      case SqlParameter::Null: rc = sqlite3_bind_null(st, p.index); break;
      default:
        // Where the kept run holds the text, as a kept run binds (SqlStatementOperation::bindInPlace).
        rc = sqlite3_bind_text16(st, p.index, p.text.data(), int(p.text.size() * 2), SQLITE_STATIC);
        inPlace = true;
        break;
    }
    if (rc != SQLITE_OK) {
      run->rearm(true, false, -1);
      run->failBind(rc, db);
      completeGenerally();
      return true;
    }
  }
  s.borrowedBindings_ = false;
  const int32_t kind = s.kind_;
  if (kind == SQLITE_INSERT || kind == SQLITE_UPDATE) {
    run->rearm(true, false, -1);
    if (!run->storeChecksHold()) {
      completeGenerally();
      return true;
    }
  }
  // The rows. Only a row the receiver takes can run script (a conversion); the run's state is readied for it.
  // The connection's authorizer is armed for the steps, where the engine may prepare the form again, and for
  // the rows made here, which run no SQL; not for the receiver's.
  bool general = false;
  bool firstRow = true;
  ApplicationAuthorizer& authorizer = engine->authorizer;
  struct Armed {
    ApplicationAuthorizer& authorizer;
    ~Armed() { authorizer.disarm(); }
  } armed{authorizer};
  authorizer.armForStep();
  for (;;) {
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) break;
    if (firstRow) run->holdColumns(db, st);
    firstRow = false;
    if (laidOut && s.columns_.get() == info && receiver->putLaidOutRow(st, *info, &page)) continue;
    if (!general) run->rearm(true, false, -1);
    general = true;
    authorizer.disarm();
    receiver->gatherInto(&page);
    receiver->failInto(&failure);
    receiver->receiveRows(run->directRow(st));
    receiver->gatherInto(nullptr);
    receiver->failInto(nullptr);
    authorizer.arm();
    // The receiver's script may have dropped the prepared form (a cancel) or started a run of its own on it.
    if (s.statement_ != st) {
      rc = SQLITE_ABORT;
      break;
    }
    if (run->isCancelled()) break;
  }
  authorizer.disarm();
  if (general || rc != SQLITE_DONE ||
      (kind != SQLITE_SELECT && kind != SQLITE_INSERT && kind != SQLITE_UPDATE && kind != SQLITE_DELETE)) {
    if (!general && kind != SQLITE_INSERT && kind != SQLITE_UPDATE) run->rearm(true, false, -1);
    run->finishAgain(db, rc, inPlace);
    completeGenerally();
    // A column that could not be converted raises once the run is complete.
    if (failure.failed) env->core()->throwValue(failure.value);
    return true;
  }
  // A plain finish: the form complete, values bound in place left to its next run (SqlStatementOperation::
  // finishRun), the result made and queued as the delivery to nobody makes it.
  s.complete_.store(true, std::memory_order_release);
  if (inPlace) s.borrowedBindings_ = true;
  const int32_t rowsAffected = kind == SQLITE_SELECT ? 0 : sqlite3_changes(db);
  const int64_t rowId = kind == SQLITE_INSERT ? sqlite3_last_insert_rowid(db) : 0;
  s.executing_.store(false, std::memory_order_release);
  ScriptObject* made = ScriptObject::createHeld(resultClass->instanceTable(), resultClass->prototype());
  SQLResult result(made);
  // A new object's fields are null, 0 and false: only what differs is stored.
  if (page) {
    adoptIntoSlot(made, SQLResult_::kLayout, SQLResult_::kSlot__data, page);
    page = nullptr;
  }
  result._complete(true);
  if (rowsAffected) result._rowsAffected(uint32_t(rowsAffected));
  if (rowId) result._rowID(double(rowId));
  SQLStatement statement(self);
  if (statement._newestResult().raw()) {
    queueResult(env, statement, result);
    GC::releaseMade(made);
  } else {
    adoptIntoSlot(self, SQLStatement_::kLayout, SQLStatement_::kSlot__newestResult, made);
  }
  return true;
}

// The statement holds the string keys its kept run's capture found where it found them, in its _keptKeys slot:
// while it does, none of them goes, so no other string can come to stand at one's word, and a run again that
// finds the same words in the same places has the same names without comparing them.
void holdKeys(MethodEnv* env, SQLStatement self, storage::sql::SqlStatementOperation& run) {
  std::vector<SqlParameter>& params = run.parameters();
  bool held = !params.empty();
  for (const SqlParameter& p : params)
    if (p.slot == ~0u || (p.named && !isStringValue(ScriptValue(p.keyWord)))) held = false;
  if (!held) {
    self._keptKeys(nullptr);
    return;
  }
  AotBody cx(env);
  ArrayObject* keys = emptyArray(cx);
  for (const SqlParameter& p : params) {
    if (!p.named) continue;
    ScriptValue key = ScriptValue(p.keyWord);
    keys->push(&key, 1);
  }
  self._keptKeys(keys);
  run.setKeysHeld(true);
}

// The engine side of the connection the statement is bound to now, or null.
storage::sql::SqlConnectionCore* boundEngine(SQLStatementObject* self) {
  auto* conn = connectionOf(self);
  return conn ? conn->engineIfAny() : nullptr;
}

// Whether the statement's form goes with this run's completion, no other run of it waiting to step the form: the
// run was cancelled once its work was done (its page read, the form left paged), or the statement was moved off
// the connection the run was queued on, so no page of the form is read through another connection (a statement
// moved between pages loses its form at the move).
bool formGoes(SqlPin& pin, storage::sql::SqlStatementOperation& run) {
  const storage::sql::SqlStatementCore& s = run.statement();
  if (s.runsInFlight_ != 0 || !s.prepared()) return false;
  if (!run.synchronousRun() && run.isCancelled()) return true;
  return pin.target() && boundEngine(static_cast<SQLStatementObject*>(pin.target())) != &run.connection();
}

// Whether a worker may be stepping the statement's form now: a run of it waits in an asynchronous connection's
// queue or runs there, whatever connection the statement was bound to since.
bool workerMayStep(const storage::sql::SqlStatementCore& s) {
  return s.runsInFlight_ > 0 && s.runsOn_ && !s.runsOn_->synchronous();
}

// In line in execute and next, each of which is little more than this. `*started` is set once the run is handed
// over (a capture before it may throw).
[[gnu::always_inline]] inline void startRun(SQLStatementObject* self, MethodEnv* env, String* text,
                                            ScriptValue parameters, bool finalize, int32_t prefetch,
                                            ScriptValue responder, bool* started) {
  SQLStatement st(self);
  SQLConnection connection = st._connection();
  if (!connection.raw()) return;
  auto* conn = static_cast<SQLConnectionObject*>(connection.raw());
  storage::sql::SqlConnectionCore& engine = conn->engine(env);
  const bool hasText = text != nullptr;
  const bool trusted = engine.compatibilityLevel == storage::sql::kCreatedFileVersion;
  // A synchronous run of a statement already prepared never reads its text again.
  const bool needsText = hasText && (!engine.synchronous() || finalize || !self->engine->prepared());
  // A synchronous run without a responder holds nothing the statement does not: its run, pin and row
  // receiver are the statement's own, made once and used again by every such run that finds them idle.
  storage::sql::SqlStatementOperation* reused = nullptr;
  if (engine.synchronous() && isNullValue(responder)) {
    reused = self->syncRun.get();
    const bool fits = reused && &reused->connection() == &engine && self->syncTrusted == trusted &&
                      self->syncPin->env() == env;
    if (reused && reused->busy()) {
      reused = nullptr;  // executed again from its own run's listeners: that run gets one of its own
    } else if (!fits) {
      self->syncPin = std::make_shared<SqlPin>(env, self, kNullObjectValue, false);
      self->syncRows = std::make_shared<RowReceiver>(self->syncPin, trusted);
      self->syncTrusted = trusted;
      self->syncRun = std::make_unique<storage::sql::SqlStatementOperation>(
          conn->shared(env), self->engine, std::u16string(), hasText, std::vector<SqlParameter>{}, finalize,
          prefetch, self->syncRows);
      self->syncRun->bindInPlace();
      reused = self->syncRun.get();
    }
  }
  if (reused) {
    // Busy from the capture on: script a parameter's conversion runs (an object's own AMF3 writer) that uses
    // this statement again gets a run of its own instead of this one's parameters.
    reused->setBusy(true);
    KeptRunIdle idle{reused};
    reused->rearm(hasText, finalize, prefetch);
    // A next binds nothing: the parameters of the run that bound the form stay as they are.
    auto* receiver = static_cast<RowReceiver*>(self->syncRows.get());
    if (hasText) {
      reused->setKeysHeld(false);
      captureParameters(env, parameters, reused->parameters(), receiver->objectClass(), &idle.large);
      holdKeys(env, st, *reused);
    }
    if (needsText) assignUnits(reused->text(), text);
    else if (!hasText) reused->text().clear();
    SqlPin& pin = *self->syncPin;
    // The rows gather on this frame, where the collector sees them, until the result takes them: no store
    // into the statement to hold them and none to let them go.
    GatheredPage gathered{receiver};
    ArrayObject*& page = gathered.page;
    ConversionFailure failure;
    receiver->gatherInto(&page);
    receiver->failInto(&failure);
    *started = true;
    engine.runInline(*reused);
    receiver->gatherInto(nullptr);
    receiver->failInto(nullptr);
    completeRun(pin, *reused, &page);
    // A column that could not be converted raises from execute, once the run is complete and its statement
    // free to run again.
    if (failure.failed) env->core()->throwValue(failure.value);
    return;
  }
  std::vector<SqlParameter> params;
  bool large = false;  // a run of its own keeps nothing after it
  if (hasText) captureParameters(env, parameters, params, builtinBaseClass(env, BuiltinClass::Object), &large);
  auto pin = std::make_shared<SqlPin>(env, self, responder, !engine.synchronous());
  auto rows = std::make_shared<RowReceiver>(pin, trusted);
  auto op = std::make_unique<storage::sql::SqlStatementOperation>(conn->shared(env), self->engine,
                                                                  needsText ? unitsOf(text) : std::u16string(),
                                                                  hasText, std::move(params), finalize, prefetch,
                                                                  rows);
  op->playerRefs = pin;
  op->onComplete = [pin](storage::sql::SqlOperation& o) {
    auto& run = static_cast<storage::sql::SqlStatementOperation&>(o);
    completeRun(*pin, run, nullptr, formGoes(*pin, run));
  };
  op->countInFlight();
  *started = true;
  engine.run(std::move(op));
}

}  // namespace

// public function SQLStatement() {
//   _sql = ""; _params = {}; super();
//   if (Security.sandboxType != Security.APPLICATION) throw new SecurityError(3205);
// }
void SQLStatement_ctor(SQLStatement self, MethodEnv* env) {
  AotBody cx(env);
  self._sql(cx.str(""_str));
  self._params(cx.newObject());
  self._results(emptyArray(cx));
  cx.constructSuper(self.raw());
  ScriptValue security = cx.lex("pryle.system::Security"_name);
  if (!String::equalsAllowingNull(cx.toStr(cx.get(security, "sandboxType"_name)), cx.str("application"_str)))
    refuse(env, BuiltinClass::SecurityError, 3205);
}

String* SQLStatement_get_text(SQLStatement self, MethodEnv*) { return self._sql(); }

// public function set text(value:String):void {
//   if (value != _sql) {
//     if (executing) throw new IllegalOperationError(3106);
//     _finalize = prepared;
//     _sql = value.replace(/\r/g, "\n");
//   }
// }
void SQLStatement_set_text(SQLStatement self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  if (String::equalsAllowingNull(value_, self._sql())) return;
  if (self.executing()) refuse(env, BuiltinClass::IllegalOperationError, 3106);
  self._finalize(self.prepared());
  if (!value_) {
    self._sql(nullptr);
    return;
  }
  std::u16string text = unitsOf(value_);
  for (char16_t& c : text)
    if (c == u'\r') c = u'\n';
  self._sql(env->core()->makeStringFromUtf16(text.data(), int32_t(text.size())));
}

ScriptValue SQLStatement_get_parameters(SQLStatement self, MethodEnv*) { return self._params(); }

void SQLStatement_clearParameters(SQLStatement self, MethodEnv* env) { self._params(AotBody(env).newObject()); }

SQLConnectionObject* SQLStatement_get_sqlConnection(SQLStatementObject* self, MethodEnv*) {
  return static_cast<SQLConnectionObject*>(SQLStatement(self)._connection().raw());
}

// Leaves the old connection's list and joins the new one's; no state check.
void SQLStatement_set_sqlConnection(SQLStatementObject* self, SQLConnectionObject* value_, MethodEnv* env) {
  AotBody cx(env);
  SQLStatement st(self);
  auto* old = static_cast<SQLConnectionObject*>(st._connection().raw());
  if (old == value_) return;
  // The prepared form belongs to the old connection's handle: the next run prepares on the new one's. A form a
  // worker's run still steps goes at the completion of the last such run instead (formGoes). Reset now, the
  // statement also leaves behind the old connection's cancel.
  if (!workerMayStep(*self->engine)) self->engine->dropPrepared();
  if (old) {
    SQLConnection oldConn(old);
    if (ArrayObject* list = oldConn._statements())
      for (uint32_t i = 0, n = list->getLength(); i < n; ++i)
        if (cx.at(list, i) == objectToValue(self)) cx.setAt(list, i, kNullObjectValue);
    if (auto* engine = old->engineIfAny()) {
      auto& v = engine->statements;
      for (auto it = v.begin(); it != v.end();)
        it = (*it == self->engine || it->use_count() == 1) ? v.erase(it) : it + 1;
    }
  }
  st._connection(SQLConnection(value_));
  self->engine->boundTo_ = value_ ? &value_->engine(env) : nullptr;
  if (value_) {
    SQLConnection conn(value_);
    if (!conn._statements()) conn._statements(emptyArray(cx));
    ScriptValue v = objectToValue(self);
    conn._statements()->push(&v, 1);
    auto& list = value_->engine(env).statements;
    for (auto it = list.begin(); it != list.end();) it = it->use_count() == 1 ? list.erase(it) : it + 1;
    list.push_back(self->engine);
  }
}

ClassClosure* SQLStatement_get_itemClass(SQLStatementObject* self, MethodEnv* env) {
  ClassClosure* item = SQLStatement(self)._itemClass();
  return item ? item : builtinBaseClass(env, BuiltinClass::Object);
}

void SQLStatement_set_itemClass(SQLStatementObject* self, ClassClosure* value_, MethodEnv*) {
  SQLStatement(self)._itemClass(value_);
  self->itemClassSet = value_ != nullptr;
  noteLayout(self);
}

bool SQLStatement_get_executing(SQLStatement self, MethodEnv*) { return self.isExecuting(); }

namespace {

// The dispatch id the generator fixed for getter or method `name` in `ids`.
template <size_t N>
constexpr uint32_t dispatchId(const TypedDispatchId (&ids)[N], std::string_view name) {
  for (const TypedDispatchId& d : ids)
    if (d.setter == 0 && name == d.name) return d.id;
  throw "no such member";
}

// Whether `object`'s method at dispatch id `id` is `fn` itself, not a subclass's override of it.
template <class Fn>
[[gnu::always_inline]] inline bool ownMethod(ScriptObject* object, uint32_t id, Fn fn) {
  return typedNativeForm<Fn>(object->dispatchTable()->methodEnvAt(id)) == fn;
}

// checkReady's checks read in line while none of the statement's `executing` and `sqlConnection` and its
// connection's `connected` is overridden: the statement's connection when the statement may run. Null for
// anything else, which checkReady then takes (and throws for), calling what a subclass put in their place.
[[gnu::always_inline]] inline SQLConnectionObject* readyInLine(SQLStatement self) {
  auto* native = static_cast<SQLStatementObject*>(self.raw());
  constexpr uint32_t kExecuting = dispatchId(SQLStatement_::kDispatchIds, "executing");
  constexpr uint32_t kSqlConnection = dispatchId(SQLStatement_::kDispatchIds, "sqlConnection");
  if (const DispatchTable* table = native->dispatchTable(); table != native->ownReadinessIn) {
    if (!ownMethod(native, kExecuting, &SQLStatement_get_executing) ||
        !ownMethod(native, kSqlConnection, &SQLStatement_get_sqlConnection))
      return nullptr;
    native->ownReadinessIn = table;
  }
  if (SQLStatement_isExecuting(native, nullptr)) return nullptr;
  String* sql = slotIn<String*>(native, SQLStatement_::kLayout, SQLStatement_::kSlot__sql);
  if (!sql || sql->length() == 0) return nullptr;
  auto* conn = connectionOf(native);
  if (!conn) return nullptr;
  constexpr uint32_t kConnected = dispatchId(SQLConnection_::kDispatchIds, "connected");
  if (const DispatchTable* table = conn->dispatchTable(); table != conn->ownConnectedIn) {
    if (!ownMethod(conn, kConnected, &SQLConnection_get_connected)) return nullptr;
    conn->ownConnectedIn = table;
  }
  return conn->connected() ? conn : nullptr;
}

}  // namespace

// public function execute(prefetch:int = -1, responder:Responder = null):void {
//   checkReady();
//   if (_finalize) checkComplete();
//   internalExecute(_sql, _params, _finalize, prefetch, responder);
//   _finalize = false;
// }
void SQLStatement_execute(SQLStatement self, int32_t prefetch_, ScriptValue responder_, MethodEnv*) {
  auto* native = static_cast<SQLStatementObject*>(self.raw());
  SQLConnectionObject* conn = readyInLine(self);
  if (!conn) self.checkReady();
  const bool finalize = slotIn<bool>(native, SQLStatement_::kLayout, SQLStatement_::kSlot__finalize);
  if (finalize) {
    self.checkComplete();
    self._finalize(false);
  }
  // internalExecute's run again, tried here: this is its only caller, and a ready statement has a text.
  if (!finalize && prefetch_ == -1 && isNullValue(responder_)) {
    constexpr uint32_t kInternalExecute = dispatchId(SQLStatement_::kDispatchIds, "internalExecute");
    // The environment and the stack check of the typed call to it.
    DispatchTable* table = native->dispatchTable();
    MethodEnv* env = table->methodEnvAt(kInternalExecute);
    table->traits()->core()->checkStackLimit(env);
    if (!conn) conn = connectionOf(native);
    if (runAgain(native, env, slotIn<ScriptValue>(native, SQLStatement_::kLayout, SQLStatement_::kSlot__params),
                 conn))
      return;
  }
  self.internalExecute(self._sql(), self._params(), finalize, prefetch_, responder_);
}

// public function next(prefetch:int = -1, responder:Responder = null):void {
//   if (!executing) throw new IllegalOperationError(3107, "SQLStatement.next");
//   internalNext(prefetch, responder);
// }
void SQLStatement_next(SQLStatement self, int32_t prefetch_, ScriptValue responder_, MethodEnv* env) {
  AotBody cx(env);
  if (!self.executing()) refuse(env, BuiltinClass::IllegalOperationError, 3107, cx.str("SQLStatement.next"_str));
  self.internalNext(prefetch_, responder_);
}

void SQLStatement_cancel(SQLStatement self, MethodEnv*) {
  if (self.executing()) self.internalCancel();
}

ScriptObject* SQLStatement_getResult(SQLStatementObject* self, MethodEnv*) {
  SQLStatement st(self);
  // The newest result's slot is emptied and its count given up in line: a cleared field gives the marking
  // nothing to find, so it needs no barrier, and the caller's frame holds the result from here.
  auto* newest = reinterpret_cast<uintptr_t*>(
      reinterpret_cast<char*>(self) + slotOffset(self, SQLStatement_::kLayout, SQLStatement_::kSlot__newestResult));
  if (const uintptr_t result = *newest) {
    *newest = 0;
    GC::countDown(result);
    return reinterpret_cast<ScriptObject*>(result);
  }
  ArrayObject* results = st._results();
  if (!results || results->getLength() == 0) return nullptr;
  ScriptValue v = results->pop();
  return isObjectValue(v) ? valueObject(v) : nullptr;
}

// private function checkReady():void { if (executing) throw new IllegalOperationError(3110); checkAllowed(); }
void SQLStatement_checkReady(SQLStatement self, MethodEnv* env) {
  if (self.executing()) refuse(env, BuiltinClass::IllegalOperationError, 3110);
  self.checkAllowed();
}

// private function checkAllowed():void {
//   if (_sql == null || _sql == "") throw new IllegalOperationError(3108);
//   var connection:SQLConnection = sqlConnection;
//   if (connection == null) throw new IllegalOperationError(3109);
//   if (!connection.connected) throw new IllegalOperationError(3104);
// }
void SQLStatement_checkAllowed(SQLStatement self, MethodEnv* env) {
  String* sql = self._sql();
  if (!sql || sql->length() == 0) refuse(env, BuiltinClass::IllegalOperationError, 3108);
  // Through the getter: a subclass's override of it answers.
  SQLConnection connection(self.sqlConnection());
  if (!connection.raw()) refuse(env, BuiltinClass::IllegalOperationError, 3109);
  if (!connection.connected()) refuse(env, BuiltinClass::IllegalOperationError, 3104);
}

// private function checkComplete():void { if (!isSQLComplete(_sql)) _sql += ";"; }
void SQLStatement_checkComplete(SQLStatement self, MethodEnv* env) {
  if (!self.isSQLComplete(self._sql())) self._sql(AotBody(env).concat({self._sql(), ";"_str}));
}

bool SQLStatement_get_prepared(SQLStatementObject* self, MethodEnv*) { return self->engine->prepared(); }

bool SQLStatement_isSQLComplete(SQLStatementObject*, String* text_, MethodEnv*) {
  std::u16string text = unitsOf(text_);
  return sqlite3_complete16(text.c_str()) > 0;
}

bool SQLStatement_isExecuting(SQLStatementObject* self, MethodEnv*) {
  return self->engine->executing_ || !self->engine->complete_;
}

void SQLStatement_internalExecute(SQLStatementObject* self, String* text_, ScriptValue parameters_, bool finalize_,
                                  int32_t prefetch_, ScriptValue responder_, MethodEnv* env) {
  self->engine->executing_ = true;
  // A parameter whose capture throws (its conversion's script) starts no run: the statement is not left executing.
  struct Unstarted {
    storage::sql::SqlStatementCore& statement;
    bool started = false;
    ~Unstarted() {
      if (!started) statement.executing_ = false;
    }
  } unstarted{*self->engine};
  startRun(self, env, text_ ? text_ : AotBody(env).str(""_str), parameters_, finalize_, prefetch_, responder_,
           &unstarted.started);
}

void SQLStatement_internalNext(SQLStatementObject* self, int32_t prefetch_, ScriptValue responder_, MethodEnv* env) {
  // Moved off the connection its runs wait on: its pages end with those runs, whose form is that connection's.
  const storage::sql::SqlStatementCore& engine = *self->engine;
  if (engine.runsInFlight_ > 0 && engine.runsOn_ != boundEngine(self))
    refuse(env, BuiltinClass::IllegalOperationError, 3107, AotBody(env).str("SQLStatement.next"_str));
  bool started = false;
  startRun(self, env, nullptr, kNullObjectValue, false, prefetch_, responder_, &started);
}

// Synchronous connection, or nothing running: the prepared form goes now; a run in progress sees the flag. A
// next page's run counts as running: its worker steps the form, also when the statement was moved to a
// synchronous connection since.
void SQLStatement_internalCancel(SQLStatementObject* self, MethodEnv*) {
  storage::sql::SqlStatementCore& engine = *self->engine;
  SQLConnection connection = SQLStatement(self)._connection();
  auto* conn = static_cast<SQLConnectionObject*>(connection.raw());
  const bool synchronous = !conn || !conn->engineIfAny() || conn->engineIfAny()->synchronous();
  if (!workerMayStep(engine) && (synchronous || (!engine.executing_ && engine.runsInFlight_ == 0)))
    engine.dropPrepared();
  if (engine.executing_ || !engine.complete_) engine.cancel_ = true;
}

}  // namespace qz::abc_apilib
