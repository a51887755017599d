#pragma once
// An extension's library SWF: its compiled script blocks (the DoABC and
// DoABC2 bodies) go into the domain of the code that loads the extension,
// so that code finds the library's classes by name. This system runs
// compiled blocks only: a body of byte code is passed over, as the player
// passes over byte code in any content.

#include <string>
#include <vector>

namespace qz {
class Toplevel;
}

namespace qz::extensions {

/// The largest library image (uncompressed) taken; larger ones count as no SWF.
constexpr size_t kMaxLibraryImageBytes = size_t{64} << 20;

/// The DoABC and DoABC2 bodies of an "FWS", "CWS" (zlib) or "ZWS" (LZMA)
/// file, in file order, copied out of its uncompressed image (a DoABC2
/// body without its flags and name). False, with `blocks` left empty, for
/// bytes that are no SWF: a bad header, an image above the limit, a body
/// that does not decompress to the length its header gives, or a broken
/// tag. Runs no script.
[[nodiscard]] bool readLibraryBlocks(const std::string& bytes, std::vector<std::string>& blocks);

/// Loads the compiled blocks of the library `bytes` into the domain of the
/// code calling now (the toplevel's own when no content code calls), under
/// that code's context; a block's failure is reported as uncaught, never
/// thrown. The blocks' scripts run when their classes are first asked for.
/// Answers how many blocks were loaded; 0 for bytes that are no SWF.
/// Player's thread, inside the player. May run script.
int loadLibraryIntoCaller(Toplevel* toplevel, const std::string& bytes);

}  // namespace qz::extensions
