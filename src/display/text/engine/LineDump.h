#pragma once
// A TextLine's description for TextBlock.dump and TextLine.dump: its recorded line with the font names the
// engine knows.

#include <cstdint>
#include <string>

namespace qz::textengine {
struct GlyphStyle;
}

namespace qz::textengine::api {

class TextLineObject;

/// The child index of a graphic's holder in the dumped line, -1 when it has none.
using GraphicChildQuery = int32_t (*)(void* context, const GlyphStyle* style);

/// One <line> element at `depth`; an empty line for a null record. Without a query every graphic's child is -1.
std::string dumpLine(const TextLineObject* line, int32_t depth, GraphicChildQuery graphicChild = nullptr,
                     void* context = nullptr);

}  // namespace qz::textengine::api
