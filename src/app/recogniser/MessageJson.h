#pragma once
// Area lists as JSON, for the command-line tool: a file holds an array of
// messages, each the area list as the board sends it,
//   [[strokes, left, top, right, bottom, spriteIndex], ...]
// with strokes an array of flat x, y arrays.

#include <string>
#include <vector>

#include "Recogniser.h"

namespace qz::recogniser {

/// Parses `text`. False with `error` (naming the byte offset or the message)
/// when it is not such an array; `messages` then holds those read before.
[[nodiscard]] bool readMessages(const std::string& text, std::vector<std::vector<Area>>& messages, std::string* error);

/// One answer as the tool prints it: "[0,4,2,-1,-1,-1,-1,0,-1]".
std::string answerJson(const Answer& answer);

}  // namespace qz::recogniser
