#pragma once
// The text rendering settings of the older script layer (native classes
// 2150 and 2151, one dispatcher): anti-aliasing tables registered for the
// root movie, the anti-alias override, the maximal level and the display
// mode.

namespace qz {

namespace legacy {
struct LegacyNativeCall;
}

/// Indices 0 and 1 register a table (name, style, colour, array of
/// objects), 2 and 3 read and set the override ("on", "off", "default"), 4
/// and 5 the maximal level, 10 and 11 the display mode (always "crt").
void legacyTextRenderingNatives(legacy::LegacyNativeCall* call);
/// Registers the dispatcher for both class ids (once per process).
void ensureLegacyTextRenderingNatives();

}  // namespace qz
