#include "terms/block_memory.hpp"

#include <cstdint>
#include <cstdlib>

namespace qvx {

#if defined(__SANITIZE_ADDRESS__)

// Under the address sanitizer each block is the heap's own, so that a use after its release is still caught.
void* block_alloc(std::size_t bytes) noexcept { return std::malloc(bytes); }

void block_free(void* block) noexcept { std::free(block); }

void release_kept_blocks() noexcept {}

#else

namespace {

// Chunks come from the C library's heap below the size it would map on its own, so that its own count of bytes in
// use (which the leak checks read) sees them.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Empty chunks kept for the next wave: enough for a million expressions of a few terms. Beyond it they go back to
// the heap.
constexpr std::size_t kKeptIdleBytes = std::size_t{256} << 20;
// Blocks are made in steps of this many bytes, one size class per step.
constexpr std::size_t kStep = 16;

struct Chunk;

// Every block is preceded by the chunk it came from.
struct Header {
    Chunk* chunk;
};

struct Chunk {
    Chunk* prev;        // neighbours among its class's chunks with room, or (next only) among the idle chunks
    Chunk* next;
    void* free;         // blocks given back, linked through their first word
    char* fresh;        // the first never-used slot
    std::uint32_t live;
    std::uint32_t slots;
    std::uint32_t slot_bytes;
    std::uint32_t size_class;
};

constexpr std::size_t kClasses = (kLargestBlock + sizeof(Header) + kStep - 1) / kStep + 1;
// Slots are laid out so that the blocks keep the alignment of the chunk the heap gave.
constexpr std::size_t kFirstSlot = (sizeof(Chunk) + sizeof(Header) + kStep - 1) / kStep * kStep - sizeof(Header);

class BlockMemory {
public:
    void* alloc(std::size_t bytes) noexcept {
        const std::size_t size_class = (bytes + sizeof(Header) + kStep - 1) / kStep;
        Chunk* chunk = with_room_[size_class];
        if (!chunk && !(chunk = start_chunk(size_class))) return nullptr;
        char* slot;
        if (chunk->free) {
            slot = static_cast<char*>(chunk->free) - sizeof(Header);
            chunk->free = *static_cast<void**>(chunk->free);
        } else {
            slot = chunk->fresh;
            chunk->fresh += chunk->slot_bytes;
            reinterpret_cast<Header*>(slot)->chunk = chunk;
        }
        if (++chunk->live == chunk->slots) unlink(chunk);
        return slot + sizeof(Header);
    }

    void free(void* block) noexcept {
        Chunk* chunk = reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header))->chunk;
        const bool was_full = chunk->live == chunk->slots;
        *static_cast<void**>(block) = chunk->free;
        chunk->free = block;
        if (--chunk->live == 0) {
            if (!was_full) unlink(chunk);
            return retire(chunk);
        }
        if (was_full) link(chunk);
    }

    void release_idle() noexcept {
        while (Chunk* chunk = idle_) {
            idle_ = chunk->next;
            std::free(chunk);
        }
        idle_bytes_ = 0;
    }

private:
    void link(Chunk* chunk) noexcept {
        Chunk*& head = with_room_[chunk->size_class];
        chunk->prev = nullptr;
        chunk->next = head;
        if (head) head->prev = chunk;
        head = chunk;
    }

    void unlink(Chunk* chunk) noexcept {
        if (chunk->prev) {
            chunk->prev->next = chunk->next;
        } else {
            with_room_[chunk->size_class] = chunk->next;
        }
        if (chunk->next) chunk->next->prev = chunk->prev;
    }

    // An empty chunk for `size_class`, linked as its class's chunk with room; null without memory.
    Chunk* start_chunk(std::size_t size_class) noexcept {
        Chunk* chunk = idle_;
        if (chunk) {
            idle_ = chunk->next;
            idle_bytes_ -= kChunkBytes;
        } else if (!(chunk = static_cast<Chunk*>(std::malloc(kChunkBytes)))) {
            return nullptr;
        }
        const auto slot_bytes = static_cast<std::uint32_t>(size_class * kStep);
        const std::uint32_t slots = (kChunkBytes - kFirstSlot) / slot_bytes;
        *chunk = Chunk{nullptr, nullptr, nullptr, reinterpret_cast<char*>(chunk) + kFirstSlot, 0, slots, slot_bytes,
                       static_cast<std::uint32_t>(size_class)};
        link(chunk);
        return chunk;
    }

    void retire(Chunk* chunk) noexcept {
        if (idle_bytes_ + kChunkBytes > kKeptIdleBytes) return std::free(chunk);
        chunk->next = idle_;
        idle_ = chunk;
        idle_bytes_ += kChunkBytes;
    }

    Chunk* with_room_[kClasses] = {};
    Chunk* idle_ = nullptr;
    std::size_t idle_bytes_ = 0;
};

// The process's one: blocks of every expression may meet in any operation.
BlockMemory& memory() {
    static BlockMemory instance;
    return instance;
}

}  // namespace

void* block_alloc(std::size_t bytes) noexcept { return memory().alloc(bytes); }

void block_free(void* block) noexcept { memory().free(block); }

void release_kept_blocks() noexcept { memory().release_idle(); }

#endif

}  // namespace qvx
