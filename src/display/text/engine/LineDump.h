#pragma once
// A TextLine's description for TextBlock.dump and TextLine.dump: its recorded line with the font names the
// engine knows.

#include <cstdint>
#include <string>

namespace qz::textengine::api {

class TextLineObject;

/// One <line> element at `depth`; an empty line for a null record.
std::string dumpLine(const TextLineObject* line, int32_t depth);

}  // namespace qz::textengine::api
