/*
 * Keeps the code-offset side of a debugged movie and decides on it where script halts. Two maps
 * mirror each other, from location word (line and script id in one 32-bit number) to offsets and
 * from offset back to word; breakpoints and break checks read them. readDebugFile fills them
 * record by record through the class's own add methods. setStepMode and checkBreak share the
 * stepping depth: the first sets how deep a halt may be, the second tests a position against it
 * and stores the depth of the halt.
 */
#include "diagnostics/debugger/MovieDebugTables.h"

#include <algorithm>

#include "diagnostics/debugger/DebuggerWire.h"

namespace qz {

int32_t RegisterNameTable::find(const std::string& name) const {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// A module seen for the first time takes the next number of the shared counter, so asking is
// enough to register it, and tables that share a counter do not give out the same id.
int32_t MovieDebugTables::debugScriptId(uint32_t moduleId) {
  auto it = moduleMap_.find(moduleId);
  if (it != moduleMap_.end()) return it->second;
  const int32_t id = ++counter_.last;
  moduleMap_[moduleId] = id;
  return id;
}

// emplace keeps the record already stored when a script id comes twice.
void MovieDebugTables::addDebugScript(DebugScriptRecord record) {
  scripts_.emplace(record.scriptId, std::move(record));
}

const DebugScriptRecord* MovieDebugTables::findDebugScript(int32_t scriptId) const {
  auto it = scripts_.find(scriptId);
  return it == scripts_.end() ? nullptr : &it->second;
}

void MovieDebugTables::addLineOffset(int32_t scriptId, uint32_t line, int32_t offset) {
  const uint32_t word = (line << 16) | (static_cast<uint32_t>(scriptId) & 0xFFFFu);
  lineOffsets_[word].insert(offset);
  offsetLines_[offset] = word;
}

// With lines at 10 and 20, offset 15 has floor 10 and ceiling 20, offset 20 gives 20 both ways,
// and offset 5 has no floor, so -1.
int32_t MovieDebugTables::lineStart(int32_t offset, bool ceiling) const {
  if (ceiling) {
    auto it = offsetLines_.lower_bound(offset);
    return it == offsetLines_.end() ? -1 : it->first;
  }
  auto it = offsetLines_.upper_bound(offset);
  if (it == offsetLines_.begin()) return -1;
  return std::prev(it)->first;
}

uint32_t MovieDebugTables::locationAt(int32_t offset) const {
  auto it = offsetLines_.upper_bound(offset);
  if (it == offsetLines_.begin()) return 0;
  return std::prev(it)->second;
}

void MovieDebugTables::addRegisterNames(RegisterNameTable table) {
  const int32_t at = table.offset;
  registerNames_[at] = std::move(table);
}

const RegisterNameTable* MovieDebugTables::registerNamesAt(int32_t offset) const {
  auto it = registerNames_.upper_bound(offset);
  if (it == registerNames_.begin()) return nullptr;
  return &std::prev(it)->second;
}

// A line can own several offsets, and they are armed together; a word without code changes
// nothing.
bool MovieDebugTables::setBreakpoint(uint32_t word) {
  auto it = lineOffsets_.find(word);
  if (it == lineOffsets_.end() || it->second.empty()) return false;
  breakpointOffsets_.insert(it->second.begin(), it->second.end());
  activeBreakpoints_.insert(word);
  return true;
}

void MovieDebugTables::clearBreakpoint(uint32_t word) {
  auto it = lineOffsets_.find(word);
  if (it != lineOffsets_.end()) {
    for (int32_t o : it->second) breakpointOffsets_.erase(o);
  }
  activeBreakpoints_.erase(word);
}

void MovieDebugTables::clearAllBreakpoints() {
  breakpointOffsets_.clear();
  activeBreakpoints_.clear();
}

std::vector<uint32_t> MovieDebugTables::activeBreakpoints() const {
  return std::vector<uint32_t>(activeBreakpoints_.begin(), activeBreakpoints_.end());
}

size_t MovieDebugTables::lineEntryCount() const { return offsetLines_.size(); }

// Sets the deepest call depth at which a step may halt. From a halt at depth 3, stepping out
// leaves 2 and stepping over keeps 3. Modes 0 and 3 both clear it to 0, which sets no limit, and
// differ in the halt request returned.
bool MovieDebugTables::setStepMode(int32_t mode) {
  switch (mode) {
    case 1:
      if (depth_ > 1) --depth_;
      break;
    case 2:
      if (depth_ == 0) depth_ = 1;
      break;
    case 4:
      depth_ = previousDepth_;
      break;
    default:
      depth_ = 0;
      break;
  }
  return mode == 0 || mode == 1 || mode == 2;
}

bool MovieDebugTables::checkBreak(bool actionScript3, int32_t p, int32_t d, bool haltRequested,
                                  int32_t& reason, uint32_t& locationWord) {
  if (actionScript3) return false;
  if (isBreakpointOffset(p)) {
    reason = kReasonBreakpoint;
  } else {
    if (depth_ <= 0 && !haltRequested) return false;
    // A frame deeper than the step depth runs on, even when a halt is requested.
    if (depth_ > 0 && d > depth_) return false;
    if (reason == kReasonFault) {
      // A fault can strike in the middle of a line, so its position moves back to the line's
      // start, or on to the next start when none lies before it.
      const int32_t floor = lineStart(p, false);
      p = floor >= 0 ? floor : lineStart(p, true);
    } else {
      if (p != lineStart(p, true)) return false;
      if (reason == kReasonNone) reason = kReasonStep;
    }
  }
  locationWord = locationAt(p);
  // The old depth is kept for mode 4, which puts it back to go on with the step this halt
  // interrupted.
  previousDepth_ = depth_;
  depth_ = d;
  return true;
}

bool MovieDebugTables::debugIdsMatch() const {
  const DebugId zero{};
  if (movieId_ == zero || fileId_ == zero) return true;
  return movieId_ == fileId_;
}

MovieDebugTables::ReadResult MovieDebugTables::readDebugFile(const uint8_t* data, size_t length) {
  if (length < 4 || data[0] != 0x46 || data[1] != 0x57 || data[2] != 0x44 || data[3] < 6) {
    return ReadResult::kRefused;
  }
  file_.assign(data, data + length);
  DebuggerMessageReader in(data + 4, length - 4);
  while (in.remaining() > 0) {
    const uint32_t kind = in.u32();
    if (in.overrun()) return ReadResult::kCutShort;
    switch (kind) {
      case 0: {
        const uint32_t module = in.u32();
        const uint32_t flags = in.u32();
        std::string name = in.str();
        std::string text = in.str();
        // Tested before debugScriptId is called, so a dropped record uses up no id.
        if (in.overrun()) return ReadResult::kCutShort;
        DebugScriptRecord r;
        r.scriptId = debugScriptId(module);
        r.moduleId = module;
        r.name = std::move(name);
        r.text = std::move(text);
        r.flags = static_cast<int32_t>(flags);
        addDebugScript(std::move(r));
        break;
      }
      case 1: {
        const uint32_t module = in.u32();
        const uint32_t line = in.u32();
        const uint32_t offset = in.u32();
        if (in.overrun()) return ReadResult::kCutShort;
        addLineOffset(debugScriptId(module), line, static_cast<int32_t>(offset));
        break;
      }
      case 2: {
        const uint32_t location = in.u32();
        if (in.overrun()) return ReadResult::kCutShort;
        // The file names the module in the low half, where the word needs the session's id:
        // location 0x000A0002 becomes 0x000A0005 when module 2 has script id 5.
        const uint32_t word =
            (location & 0xFFFF0000u) | (static_cast<uint32_t>(debugScriptId(location & 0xFFFFu)) & 0xFFFFu);
        (void)setBreakpoint(word);
        break;
      }
      case 3: {
        DebugId id{};
        for (uint8_t& b : id) b = in.u8();
        if (in.overrun()) return ReadResult::kCutShort;
        fileId_ = id;
        break;
      }
      case 5: {
        RegisterNameTable t;
        t.offset = static_cast<int32_t>(in.u32());
        const uint8_t count = in.u8();
        for (uint8_t i = 0; i < count && !in.overrun(); ++i) {
          t.registers.push_back(in.u8());
          t.names.push_back(in.str());
        }
        if (in.overrun()) return ReadResult::kCutShort;
        addRegisterNames(std::move(t));
        break;
      }
      default:
        // The length of an unknown record is not known either, so the reader cannot skip it.
        return ReadResult::kRead;
    }
  }
  return ReadResult::kRead;
}

}  // namespace qz
