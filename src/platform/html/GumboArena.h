#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace tallowick::html {

// Gumbo's memory, handed out from large blocks and given back all at once. Besides being quick,
// this spares gumbo_destroy_output, which recurses once per nesting level of the page. Pass
// allocate and deallocate as GumboOptions' allocator and deallocator with the arena as userdata.
class GumboArena {
public:
    static void *allocate(void *self, std::size_t size)
    {
        return static_cast<GumboArena *>(self)->take(size);
    }
    static void deallocate(void *, void *) { }

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    void *take(std::size_t size)
    {
        size = (std::max<std::size_t>(size, 1) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        if (size > kBlockSize / 4) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
            return m_blocks.back().get();
        }
        if (size > m_left) {
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
            m_next = m_blocks.back().get();
            m_left = kBlockSize;
        }
        void *result = m_next;
        m_next += size;
        m_left -= size;
        return result;
    }

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::byte *m_next = nullptr;
    std::size_t m_left = 0;
};

} // namespace tallowick::html
