/*
 * Follows a security message from its number to its sinks. The host supplies localized texts and
 * settings, logSecurityMessage picks a prefix by kind and writes the line where kind, settings and
 * the policy flag allow, and formatLocalizedText fills the placeholders. The recording host
 * appends every write to one string, so both the choice of sinks and their order are checked.
 */
#include "player/platform/SecurityLog.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

struct RecordingHost final : SecurityLogHost {
  std::string localizedText(int id, const std::vector<std::string>& args) override {
    // Prefixes for kinds 0, 2 and 3 in that order; the tables below expect exactly these.
    if (id == 57 || id == 58 || id == 59) return "H" + std::to_string(id) + ": ";
    if (id == 7) return {};  // a text the table lacks
    std::string text = "text" + std::to_string(id);
    for (const std::string& a : args) text += " " + a;
    return text;
  }
  bool errorReportingEnabled() const override { return reporting; }
  bool debuggerAttached() const override { return debugger; }
  void writeTraceLog(const std::string& line) override { sinks += "trace[" + line + "]"; }
  void appendPolicyLog(const std::string& line) override { sinks += "policy[" + line + "]"; }
  void sendDebuggerTrace(const std::string& line) override { sinks += "debugger[" + line + "]"; }
  bool reporting = false;
  bool debugger = false;
  std::string sinks;
};

TEST(SecurityLogTest, KindAndSettingsChooseTheSinks) {
  struct Row {
    int kind;
    bool reporting, debugger;
    PolicyLog policy;
    const char* sinks;
  };
  // Kind 0 reaches only the policy log, whatever the other settings. For kind 3, reporting opens
  // the trace, the flag opens the policy log and an attached debugger gets its own copy, in that
  // order. Kinds 1 and 4 write nothing even with everything on.
  const Row rows[] = {
      {0, true, true, PolicyLog::No, ""},
      {0, true, true, PolicyLog::Yes, "policy[H57: text5 a\n]"},
      {2, false, false, PolicyLog::No, ""},
      {2, true, false, PolicyLog::No, "trace[H58: text5 a\n]"},
      {3, false, true, PolicyLog::No, "debugger[H59: text5 a\n]"},
      {3, true, true, PolicyLog::Yes, "trace[H59: text5 a\n]policy[H59: text5 a\n]debugger[H59: text5 a\n]"},
      {1, true, true, PolicyLog::Yes, ""},
      {4, true, true, PolicyLog::Yes, ""},
  };
  for (const Row& row : rows) {
    RecordingHost host;
    host.reporting = row.reporting;
    host.debugger = row.debugger;
    logSecurityMessage(host, row.kind, 5, row.policy, {"a"});
    EXPECT_EQ(host.sinks, row.sinks) << row.kind << row.reporting << row.debugger;
  }
}

TEST(SecurityLogTest, AnEmptyTextWritesNothing) {
  RecordingHost host;
  host.reporting = host.debugger = true;
  // Text 7 is empty, so the result is empty too and not the bare prefix "H58: ", although all
  // sinks are open.
  EXPECT_EQ(logSecurityMessage(host, 2, 7, PolicyLog::Yes), "");
  EXPECT_EQ(host.sinks, "");
}

TEST(SecurityLogTest, PlaceholdersTakeTheArgumentsAsText) {
  struct Row {
    const char* format;
    std::vector<std::string> args;
    const char* out;
  };
  // Letter placeholders take the arguments in turn, and numbered ones count from 1. A missing
  // argument becomes nothing. Inserted text isn't scanned again: the argument "%s%d%%" comes out
  // unchanged.
  const Row rows[] = {
      {"%s to %s", {"a", "b"}, "a to b"},
      {"%d%x%p%c%b%f", {"1", "2", "3", "4", "5", "6"}, "123456"},
      {"%2 then %1", {"a", "b"}, "b then a"},
      {"100%%", {}, "100%"},
      {"%s and %s", {"only"}, "only and "},
      {"%q stays, as does a trailing %", {}, "%q stays, as does a trailing %"},
      {"%s", {"%s%d%%"}, "%s%d%%"},
      {"", {"a"}, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(formatLocalizedText(r.format, r.args), r.out) << r.format;
}

}  // namespace
}  // namespace qz
