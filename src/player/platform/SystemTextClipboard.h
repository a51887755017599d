#pragma once
// The system's text clipboard: the desktop's, in a window, else one shared in
// the process. Every general script clipboard and every text field's cut,
// copy and paste go through it; the host installs the desktop's.
//
// Player's thread only; the system text clipboard is the host's.

#include <string>

namespace qz::clipboard {

/// The system's text clipboard, shared by every general clipboard.
class SystemTextClipboard {
 public:
  virtual ~SystemTextClipboard() = default;
  virtual bool hasText() = 0;
  /// UTF-8; empty when there is none.
  virtual std::string text() = 0;
  virtual void setText(const std::string& utf8) = 0;
};

/// The host's system clipboard (not owned; null puts back the one kept in the process, which every
/// general clipboard of the process shares).
void setSystemTextClipboard(SystemTextClipboard* system);
/// Never null.
SystemTextClipboard* systemTextClipboard();

}  // namespace qz::clipboard
