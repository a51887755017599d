#pragma once
// The chain of loaders an uncaught error travels, from the content where it
// arose out to the root content (the events' dispatch runs the phases).

#include <cstdint>

#include "display/events/EventHost.h"

namespace qz::loader {

/// The entries from the content of `origin` (a display object's, else the
/// running code's, else the root content) outward: each content's LoaderInfo
/// and the Loader that loaded it, with their uncaughtErrorEvents; a Loader
/// or LoaderInfo whose content may not script the origin's is left out, and
/// a left-out Loader ends the chain. The number of entries.
uint32_t buildLoaderChain(ScriptObject* origin, events::LoaderChainEntry* out, uint32_t capacity);

}  // namespace qz::loader
