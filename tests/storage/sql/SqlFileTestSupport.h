#pragma once
// Small helpers of the page-encryption and schema tests: a fresh folder per
// test, commands run through the shell, SQL run and read back as text.

#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qz::storage::sql::filetest {

/// An empty folder below the build tree for one test.
inline std::string freshFolder(const std::string& name) {
  std::filesystem::path p = std::filesystem::path(QZ_STORAGE_OUT) / "sql-files" / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

/// An empty folder for one test in memory, where the machine has such a file
/// system with room to spare: tests that write thousands of small files, or
/// sync them, wait on a busy disk for most of their time. A container's small
/// default one (64 MB) would fill while several tables run at once, so below
/// a gigabyte free the folder below the build tree serves. Named after the
/// build tree, so that other builds' runs keep apart.
inline std::string memoryFolder(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::space_info room = fs::space("/dev/shm", ec);
  if (!ec && room.available >= (uintmax_t(1) << 30) && fs::is_directory("/dev/shm", ec)) {
    const fs::path folder = fs::path("/dev/shm") /
                            ("qz-sql-" + std::to_string(std::hash<std::string>{}(QZ_STORAGE_OUT))) / name;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder, ec)) return folder.string();
  }
  return freshFolder(name);
}

struct CommandResult {
  int status = -1;      ///< exit status, -1 when it did not exit normally
  std::string output;   ///< standard output and standard error
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, got);
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

/// Single quotes for the shell.
inline std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

/// The engine's result of running `sql`.
inline int execSql(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

/// Every row of `sql`, columns joined by '|', rows by '\n' (as the CLI prints
/// them); "error N" when it fails.
inline std::string queryRows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return "error " + std::to_string(rc);
  std::string out;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (c > 0) out += '|';
      const unsigned char* text = sqlite3_column_text(st, c);
      if (text != nullptr) out += reinterpret_cast<const char*>(text);
    }
    out += '\n';
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return "error " + std::to_string(rc);
  return out;
}

/// The whole file, read in one go (byte by byte, the cut tables spent most of their time here); empty when absent.
inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qz::storage::sql::filetest
