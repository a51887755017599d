#pragma once
// Memory for shader states: the runtime allocator and its too-large abort.
#include <cstddef>

namespace qz::shader_alloc {

/// Runtime allocation without zero fill; never null.
void* alloc(size_t bytes);
/// Runtime free; null is ignored.
void free(void* block);
/// The too-large abort; never returns.
[[noreturn]] void abortTooLarge();

}  // namespace qz::shader_alloc
