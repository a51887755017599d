#include "player/platform/SecurityLog.h"

namespace qz {

std::string logSecurityMessage(SecurityLogHost& host, int kind, int id, PolicyLog toPolicyLog,
                               const std::vector<std::string>& args) {
  // 1. The header of the kind; other kinds write nothing.
  const int headerId = kind == 0 ? 57 : kind == 2 ? 58 : kind == 3 ? 59 : -1;
  if (headerId < 0) return {};
  // 2. Someone must want the line.
  const bool policy = toPolicyLog == PolicyLog::Yes;
  const bool reporting = kind != 0 && host.errorReportingEnabled();
  const bool debugger = kind != 0 && host.debuggerAttached();
  if (!reporting && !policy && !debugger) return {};
  // 3. Header, text and newline; no text, no line.
  const std::string text = host.localizedText(id, args);
  if (text.empty()) return {};
  const std::string line = host.localizedText(headerId, {}) + text + "\n";
  // 4.-6. The trace log, the policy-file log, the debugger.
  if (reporting) host.writeTraceLog(line);
  if (policy) host.appendPolicyLog(line);
  if (debugger) host.sendDebuggerTrace(line);
  return line;
}

// The arguments are never read as a format: a text from outside that holds
// a "%" stays text.
std::string formatLocalizedText(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char k = format[++i];
    switch (k) {
      case '%': out += '%'; break;
      case 's': case 'd': case 'x': case 'p': case 'c': case 'b': case 'f': out += arg(next++); break;
      default:
        if (k >= '1' && k <= '9') {
          out += arg(size_t(k - '1'));
        } else {
          out += '%';
          out += k;
        }
    }
  }
  return out;
}

}  // namespace qz
