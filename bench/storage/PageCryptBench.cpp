// Scenes: 100,000 inserts in one transaction into a new file, and 100,000
// indexed selects by a seeded random name from a file of 100,000 rows (about
// six times the engine's default page cache), each on an encrypted file
// through the page-encryption layer and on a plain file through the engine's
// default file layer; the same statements, settings and folder on both sides.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "storage/sql/crypt/CryptVfs.h"

namespace {

namespace crypt = qz::storage::sql::crypt;

constexpr int kRows = 100000;
constexpr char kKey[] = "bench key 012345";

enum class Side { Plain, Encrypted };

std::string folder() {
  const char* shm = "/dev/shm";
  std::string base = access(shm, W_OK) == 0 ? shm : "/tmp";
  return base + "/qz_bench_pagecrypt_" + std::to_string(getpid());
}

std::string pathOf(Side side, const char* scene) {
  return folder() + "-" + scene + (side == Side::Plain ? "-plain.db" : "-crypt.db");
}

void removeFile(const std::string& path) {
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
}

sqlite3* openSide(Side side, const std::string& path) {
  sqlite3* db = nullptr;
  if (side == Side::Encrypted) {
    crypt::setDatabaseKey(path, kKey, 16);
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, crypt::kCryptVfsName);
    crypt::keyDatabase(db, "main", kKey, 16);
  } else {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  return db;
}

std::string nameOf(int i) { return "pupil number " + std::to_string(i * 7919 % kRows); }

/// Fills a new file; returns the row count read back.
int64_t insertRows(Side side, const std::string& path) {
  removeFile(path);
  sqlite3* db = openSide(side, path);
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
  const std::string path = pathOf(side, "insert");
  if (insertRows(side, path) != kRows) state.SkipWithError("rows missing after the untimed run");
  for (auto _ : state) benchmark::DoNotOptimize(insertRows(side, path));
  removeFile(path);
  crypt::forgetDatabaseKey(path);
}

void BM_IndexedSelects(benchmark::State& state) {
  const Side side = static_cast<Side>(state.range(0));
  const std::string path = pathOf(side, "select");
  insertRows(side, path);
  // Each run opens the file anew, so its page cache starts cold on both sides.
  sqlite3* db = openSide(side, path);
  const double expected = selectRows(db);
  sqlite3_close(db);
  const std::string plainPath = pathOf(Side::Plain, "check");
  insertRows(Side::Plain, plainPath);
  sqlite3* plain = openSide(Side::Plain, plainPath);
  if (selectRows(plain) != expected) state.SkipWithError("encrypted and plain files answer differently");
  sqlite3_close(plain);
  removeFile(plainPath);
  for (auto _ : state) {
    db = openSide(side, path);
    benchmark::DoNotOptimize(selectRows(db));
    sqlite3_close(db);
  }
  removeFile(path);
  crypt::forgetDatabaseKey(path);
}

BENCHMARK(BM_Inserts)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexedSelects)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
