#pragma once
// The URL stream layer under Loader.load: each load of a URL is one
// platform URL stream whose reports feed the loaded movie piece by piece.
// The host installs it once, with the folder "app:/" URLs name (the
// bundle) and the one "app-storage:/" URLs name. sendToURL's requests go
// through the same streams, their answers unread.

#include <string>

namespace qz::net {

/// Installs the layer and the local URL roots. Player's thread, before
/// content runs.
void installLoaderUrlStreams(const std::string& applicationFolder, const std::string& storageFolder);

}  // namespace qz::net
