// Scenes: 100,000 inserts in one transaction into a new file, and 100,000
// indexed selects by a seeded random name from a file of 100,000 rows (about
// 8 MB), each on an encrypted file through the page-encryption layer and on a
// plain file through the engine's default file layer; the same statements,
// settings and folder on both sides. Two page caches: the engine's default
// (2000 KiB, so most lookups read pages from the file and decrypt them) and
// one that holds the whole file (32000 KiB). Page size, cache size, journal
// mode, synchronous, locking mode and cache spill are checked equal on both
// sides before timing; the encrypted side's pages reserve 32 bytes.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "storage/sql/crypt/CryptVfs.h"

namespace {

namespace crypt = qz::storage::sql::crypt;

constexpr int kRows = 100000;
constexpr char kKey[] = "bench key 012345";

enum class Side { Plain, Encrypted };

// The system's temporary folder (a disk, as users' files are), or QZ_BENCH_DIR.
std::string folder() {
  const char* dir = std::getenv("QZ_BENCH_DIR");
  std::string base = dir != nullptr ? dir : "/tmp";
  return base + "/qz_bench_pagecrypt_" + std::to_string(getpid());
}

std::string pathOf(Side side, const char* scene) {
  return folder() + "-" + scene + (side == Side::Plain ? "-plain.db" : "-crypt.db");
}

void removeFile(const std::string& path) {
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
}

sqlite3* openSide(Side side, const std::string& path, int cacheKiB) {
  sqlite3* db = nullptr;
  if (side == Side::Encrypted) {
    crypt::setDatabaseKey(path, kKey, 16);
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, crypt::kCryptVfsName);
    crypt::keyDatabase(db, "main", kKey, 16);
  } else {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(cacheKiB)).c_str(), nullptr, nullptr, nullptr);
  return db;
}

/// The settings that decide how many pages go through the file layer and how:
/// both sides must have the same before anything is timed.
std::string settingsOf(sqlite3* db) {
  std::string out;
  for (const char* pragma : {"page_size", "cache_size", "journal_mode", "synchronous", "locking_mode", "cache_spill"}) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, (std::string("PRAGMA ") + pragma).c_str(), -1, &st, nullptr);
    const bool row = st != nullptr && sqlite3_step(st) == SQLITE_ROW;
    const auto* text = row ? sqlite3_column_text(st, 0) : nullptr;
    out += std::string(pragma) + "=" + (text != nullptr ? reinterpret_cast<const char*>(text) : "?") + " ";
    sqlite3_finalize(st);
  }
  return out;
}

/// The settings of a new file of `side` once its first table is made; the
/// file is removed again.
std::string settingsOfNewFile(Side side, int cacheKiB) {
  const std::string path = pathOf(side, "settings");
  removeFile(path);
  sqlite3* db = openSide(side, path, cacheKiB);
  sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
  std::string settings = settingsOf(db);
  sqlite3_close(db);
  removeFile(path);
  crypt::forgetDatabaseKey(path);
  return settings;
}

/// Skips the benchmark unless `side` runs with the plain side's settings.
bool checkSameSettings(benchmark::State& state, Side side, int cacheKiB) {
  const std::string mine = settingsOfNewFile(side, cacheKiB);
  if (mine != settingsOfNewFile(Side::Plain, cacheKiB)) {
    state.SkipWithError(("settings differ from the plain side's: " + mine).c_str());
    return false;
  }
  return true;
}

std::string nameOf(int i) { return "pupil number " + std::to_string(i * 7919 % kRows); }

/// Fills a new file; returns the row count read back.
int64_t insertRows(Side side, const std::string& path, int cacheKiB) {
  removeFile(path);
  sqlite3* db = openSide(side, path, cacheKiB);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL); CREATE INDEX t_name ON t(name);"
                   "BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(name, score) VALUES (?1, ?2)", -1, &st, nullptr);
  for (int i = 0; i < kRows; ++i) {
    const std::string name = nameOf(i);
    sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 2, i * 0.5);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  int64_t count = -1;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) count = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return count;
}

/// 100,000 lookups by name; the sum of the scores found.
double selectRows(sqlite3* db) {
  std::mt19937 rng(42);  // rewound for every run: both sides look up the same names
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT score FROM t WHERE name = ?1", -1, &st, nullptr);
  double sum = 0;
  for (int i = 0; i < kRows; ++i) {
    const std::string name = nameOf(static_cast<int>(rng() % kRows));
    sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_double(st, 0);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return sum;
}

void BM_Inserts(benchmark::State& state) {
  const Side side = static_cast<Side>(state.range(0));
  const int cache = static_cast<int>(state.range(1));
  const std::string path = pathOf(side, "insert");
  if (!checkSameSettings(state, side, cache)) return;
  if (insertRows(side, path, cache) != kRows) state.SkipWithError("rows missing after the untimed run");
  for (auto _ : state) benchmark::DoNotOptimize(insertRows(side, path, cache));
  removeFile(path);
  crypt::forgetDatabaseKey(path);
}

void BM_IndexedSelects(benchmark::State& state) {
  const Side side = static_cast<Side>(state.range(0));
  const int cache = static_cast<int>(state.range(1));
  const std::string path = pathOf(side, "select");
  if (!checkSameSettings(state, side, cache)) return;
  insertRows(side, path, cache);
  // Each run opens the file anew, so its page cache starts cold on both sides.
  sqlite3* db = openSide(side, path, cache);
  const double expected = selectRows(db);
  sqlite3_close(db);
  const std::string plainPath = pathOf(Side::Plain, "check");
  insertRows(Side::Plain, plainPath, cache);
  sqlite3* plain = openSide(Side::Plain, plainPath, cache);
  if (selectRows(plain) != expected) state.SkipWithError("encrypted and plain files answer differently");
  sqlite3_close(plain);
  removeFile(plainPath);
  for (auto _ : state) {
    db = openSide(side, path, cache);
    benchmark::DoNotOptimize(selectRows(db));
    sqlite3_close(db);
  }
  removeFile(path);
  crypt::forgetDatabaseKey(path);
}

BENCHMARK(BM_Inserts)->ArgNames({"encrypted", "cacheKiB"})->ArgsProduct({{0, 1}, {2000, 32000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexedSelects)
    ->ArgNames({"encrypted", "cacheKiB"})
    ->ArgsProduct({{0, 1}, {2000, 32000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
