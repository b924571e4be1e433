#pragma once

#include <cstddef>

// The first key from `first` up to `end` that a table does not name in
// exactly one row (the row's key read by `keyOf`), or `end` when it names
// each once. A table built from rows checks itself with it at build time
// and names the key it misses or repeats in its static_assert.
template <typename Row, std::size_t N, typename KeyOf>
constexpr int FirstKeyWithoutOneRow(const Row (&rows)[N], int first, int end, KeyOf keyOf)
{
    for (int key = first; key < end; ++key) {
        int named = 0;
        for (const Row& row : rows)
            named += static_cast<int>(keyOf(row)) == key ? 1 : 0;
        if (named != 1)
            return key;
    }
    return end;
}
