#pragma once
// The player's security notices: one line made of a header and a localized
// text, sent to the trace log, the policy-file log and the debugger by the
// notice's kind and the player's settings.

#include <string>
#include <vector>

namespace qz {

/// Where the lines go and what the player's settings say.
class SecurityLogHost {
 public:
  /// The localized text `id` formatted printf-style with `args` (empty on
  /// the base player).
  virtual std::string localizedText(int id, const std::vector<std::string>& args) = 0;
  virtual bool errorReportingEnabled() const = 0;
  virtual bool debuggerAttached() const = 0;
  /// The trace log ("%s").
  virtual void writeTraceLog(const std::string& line) = 0;
  /// Appended to "policyfiles.txt" in the log folder.
  virtual void appendPolicyLog(const std::string& line) = 0;
  /// A trace message to the attached debugger.
  virtual void sendDebuggerTrace(const std::string& line) = 0;

 protected:
  ~SecurityLogHost() = default;
};

/// Kinds with a header: 0 (localized text 57), 2 (58) and 3 (59).
enum class SecurityNoticeKind : int { Kind0 = 0, Kind2 = 2, Kind3 = 3 };

/// Whether the notice goes to the policy-file log.
enum class PolicyLog { No, Yes };

/// Writes notice `id` of `kind` (other kinds write nothing): nothing unless
/// the policy log is asked for, or the kind is not 0 and error reporting is
/// on or a debugger is attached; nothing when the text of `id` is empty.
/// Answers the line written, or empty.
std::string logSecurityMessage(SecurityLogHost& host, int kind, int id, PolicyLog toPolicyLog,
                               const std::vector<std::string>& args = {});

/// `format` with its printf-style placeholders replaced by `args`, which
/// are texts already: %s, %d, %x, %p, %c, %b and %f take the next one, %1
/// to %9 the one of that number, %% is a percent sign. A missing argument
/// gives nothing; any other character after % stands as it is.
std::string formatLocalizedText(const std::string& format, const std::vector<std::string>& args);

}  // namespace qz
