#pragma once
// Keyword tables of the database configuration (ping modes, trouble-code
// modes, session commands): a row per keyword, found by its `name` compared
// with the configured text without regard to case.

#include <cstddef>

#include "foundation/pstring.h"

// The first row whose name matches, else null.
template <class Row>
const Row* ObdiiFindKeyword(const Row* rows, size_t count, const PString& keyword)
{
    for (size_t i = 0; i < count; ++i) {
        if (keyword.CompareNoCase(rows[i].name) == 0)
            return &rows[i];
    }
    return nullptr;
}

template <class Row, size_t N>
const Row* ObdiiFindKeyword(const Row (&rows)[N], const PString& keyword)
{
    return ObdiiFindKeyword(rows, N, keyword);
}
