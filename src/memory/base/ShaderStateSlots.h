#pragma once
// Allocation of the shader interpreter's states: one for filters and jobs,
// a set of 17 (drawing thread plus sixteen rasteriser workers) for shader
// fills and blend shaders. Created and released on the drawing thread.

#include "memory/base/ShaderInterpreterState.h"

namespace qz {

enum class ShaderWorkers { No, Yes };

/// Makes one state, or with workers a set of 17, each in a block of its own
/// from the runtime allocator. Entry i of the first state's table is the
/// i-th state; entry 0 is the first state itself. A block of 2^32 - 1 bytes
/// or more takes the too-large abort. Returns the first state.
[[nodiscard]] ShaderInterpreterState* createStateSlots(ShaderContext* context,
                                                       const ShaderProgram& program,
                                                       const ShaderParameters& parameters,
                                                       ShaderWorkers workers);

/// Destroys every state of the set (each through the table it had before
/// the interpreter swapped it) and frees their blocks, the first state
/// last. Null is ignored.
void releaseStateSlots(ShaderInterpreterState* first);

}  // namespace qz
