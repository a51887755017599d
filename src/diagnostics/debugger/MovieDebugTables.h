#pragma once
// A movie's debug tables: its scripts, which code offsets start which line,
// breakpoints, register names and the stepping depth; filled from the
// movie's debug file (three bytes "FWD", a version byte of at least 6, then
// records to the end). The break check decides whether a fault halts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qz {

struct DebugScriptRecord {
  int32_t scriptId = 0;
  uint32_t moduleId = 0;
  std::string name;
  std::string text;
  int32_t flags = 0;
};

struct RegisterNameTable {
  int32_t offset = 0;
  std::vector<uint8_t> registers;
  std::vector<std::string> names;
  /// Position of the first entry named `name` (bytewise), or -1.
  int32_t find(const std::string& name) const;
};

/// Hands out session-wide script ids from 1, in order of first appearance.
struct DebugScriptCounter {
  int32_t last = 0;
};

class MovieDebugTables {
 public:
  using DebugId = std::array<uint8_t, 16>;
  enum class ReadResult : uint8_t { kRefused, kRead, kCutShort };
  /// Halt reasons the break check uses.
  static constexpr int32_t kReasonNone = 0, kReasonBreakpoint = 1, kReasonFault = 3, kReasonStep = 5;

  explicit MovieDebugTables(DebugScriptCounter& counter) : counter_(counter) {}

  /// Reads a debug file into the tables. A wrong signature or a version
  /// below 6 is refused with nothing changed; an unknown record kind ends
  /// the read; a record running past the end is dropped whole and ends it
  /// (kCutShort), keeping the records before it. The bytes are kept.
  ReadResult readDebugFile(const uint8_t* data, size_t length);

  int32_t debugScriptId(uint32_t moduleId);
  void addDebugScript(DebugScriptRecord record);
  const DebugScriptRecord* findDebugScript(int32_t scriptId) const;
  const std::map<int32_t, DebugScriptRecord>& scripts() const noexcept { return scripts_; }
  void addLineOffset(int32_t scriptId, uint32_t line, int32_t offset);
  /// Floor (at or before) or ceiling (at or after) line start; -1 when none.
  int32_t lineStart(int32_t offset, bool ceiling) const;
  /// The location word of the line holding `offset` (floor entry), 0 without one.
  uint32_t locationAt(int32_t offset) const;
  void addRegisterNames(RegisterNameTable table);
  const RegisterNameTable* registerNamesAt(int32_t offset) const;

  bool setBreakpoint(uint32_t locationWord);
  void clearBreakpoint(uint32_t locationWord);
  void clearAllBreakpoints();
  std::vector<uint32_t> activeBreakpoints() const;
  bool isActiveBreakpoint(uint32_t locationWord) const { return activeBreakpoints_.count(locationWord) != 0; }
  bool isBreakpointOffset(int32_t offset) const { return breakpointOffsets_.count(offset) != 0; }
  size_t lineEntryCount() const;
  size_t breakpointOffsetCount() const noexcept { return breakpointOffsets_.size(); }

  /// Step modes: 0 step into, 1 step out, 2 step over, 3 continue,
  /// 4 continue stepping. Returns whether the halt is requested after it.
  bool setStepMode(int32_t mode);
  int32_t stepDepth() const noexcept { return depth_; }

  /// The steps of the break check at position `p`, call depth `d`, before
  /// the halt is reported: true when the player must halt, with the reason
  /// updated and the location word of the halt.
  bool checkBreak(bool actionScript3, int32_t p, int32_t d, bool haltRequested, int32_t& reason,
                  uint32_t& locationWord);

  void setMovieDebugId(const DebugId& id) { movieId_ = id; }
  const DebugId& fileDebugId() const noexcept { return fileId_; }
  /// True unless both ids are set and differ.
  bool debugIdsMatch() const;
  const std::vector<uint8_t>& debugFile() const noexcept { return file_; }

 private:
  DebugScriptCounter& counter_;
  std::map<int32_t, DebugScriptRecord> scripts_;
  std::map<uint32_t, int32_t> moduleMap_;
  std::map<uint32_t, std::set<int32_t>> lineOffsets_;
  std::map<int32_t, uint32_t> offsetLines_;
  std::set<int32_t> breakpointOffsets_;
  std::set<uint32_t> activeBreakpoints_;
  std::map<int32_t, RegisterNameTable> registerNames_;
  int32_t depth_ = 0;
  int32_t previousDepth_ = 0;
  DebugId movieId_{};
  DebugId fileId_{};
  std::vector<uint8_t> file_;
};

}  // namespace qz
