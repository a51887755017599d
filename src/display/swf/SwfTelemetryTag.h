#pragma once
// The EnableTelemetry tag: the root movie's request for the detailed
// telemetry metrics, with the password digest or none.

namespace qz {

class SwfContent;

/// Reads the tag at `timeline`'s reader (positioned after the header).
void readEnableTelemetryTag(SwfContent& timeline);

}  // namespace qz
