// Memory for the blocks in which expressions are made with their Lists (see list_block_init). A matrix operation
// makes a million such blocks and the next one as many again once the first are dropped: the C library's heap would
// give the pages of each wave back to the system and fault them in afresh for the next. Here blocks of one size class
// share chunks taken from that heap, and a chunk whose blocks are all gone waits, up to a bound on the memory so
// kept, for the next wave of any class; the larger stores that follow a wave (terms grown out of their blocks, a
// block of rows, a solve) hand it back first, so that they reuse it as they would without it. Called with the
// interpreter's lock held, as everything here is.
#pragma once

#include <cstddef>

namespace qvx {

// The largest block block_alloc serves.
constexpr std::size_t kLargestBlock = 2048;

// A block of `bytes` bytes (at most kLargestBlock), aligned as the heap aligns its own; null when there is no memory.
void* block_alloc(std::size_t bytes) noexcept;
// Gives back a block of block_alloc.
void block_free(void* block) noexcept;
// Hands the memory kept for the next wave back to the heap: for a caller about to make a large store of its own,
// which that memory then serves as it would have served it had no wave kept it.
void release_kept_blocks() noexcept;

}  // namespace qvx
