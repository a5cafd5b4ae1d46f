#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tallowick::html {

// Gumbo's memory, handed out from large blocks and given back all at once. Besides being quick,
// this spares gumbo_destroy_output, which recurses once per nesting level of the page. What gumbo
// frees while it parses (the buffers it outgrows, every token's own) is handed out again, by size
// class, so that the arena grows no larger than the tree it holds. Pass allocate and deallocate as
// GumboOptions' allocator and deallocator with the arena as userdata.
class GumboArena {
public:
    static void *allocate(void *self, std::size_t size)
    {
        return static_cast<GumboArena *>(self)->take(size);
    }
    static void deallocate(void *self, void *memory)
    {
        if (memory)
            static_cast<GumboArena *>(self)->give(static_cast<std::byte *>(memory) - kHeader);
    }

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    // Each piece begins with its size class, kept in a header that leaves the rest aligned.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);
    // Classes of kHeader, 2 kHeader, ... 16 kHeader bytes, then powers of two up to a quarter block.
    static constexpr std::size_t kSmallClasses = 16;
    static constexpr std::size_t kClasses = kSmallClasses + 6;
    static constexpr std::size_t kUnclassed = kClasses;

    static std::size_t classOf(std::size_t size)
    {
        if (size <= kSmallClasses * kHeader)
            return (size + kHeader - 1) / kHeader - 1;
        return std::min<std::size_t>(kSmallClasses - 1 + std::bit_width((size - 1) / (kSmallClasses * kHeader)), kUnclassed);
    }
    static std::size_t sizeOf(std::size_t cls)
    {
        return cls < kSmallClasses ? (cls + 1) * kHeader : (kSmallClasses * kHeader) << (cls - kSmallClasses + 1);
    }

    struct FreePiece {
        FreePiece *next;
    };

    void *take(std::size_t size)
    {
        const std::size_t cls = classOf(kHeader + std::max<std::size_t>(size, 1));
        std::byte *piece;
        if (cls == kUnclassed) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kHeader + size));
            piece = m_blocks.back().get();
        } else if (FreePiece *&free = m_free[cls]) {
            piece = reinterpret_cast<std::byte *>(std::exchange(free, free->next));
        } else {
            piece = bump(sizeOf(cls));
        }
        *reinterpret_cast<std::size_t *>(piece) = cls;
        return piece + kHeader;
    }

    void give(std::byte *piece)
    {
        const std::size_t cls = *reinterpret_cast<std::size_t *>(piece);
        if (cls == kUnclassed)
            return;
        m_free[cls] = new (piece) FreePiece{m_free[cls]};
    }

    std::byte *bump(std::size_t size)
    {
        if (size > m_left) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
            m_next = m_blocks.back().get();
            m_left = kBlockSize;
        }
        std::byte *result = m_next;
        m_next += size;
        m_left -= size;
        return result;
    }

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::array<FreePiece *, kClasses> m_free{};
    std::byte *m_next = nullptr;
    std::size_t m_left = 0;
};

} // namespace tallowick::html
