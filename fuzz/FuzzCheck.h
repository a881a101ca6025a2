// What every fuzz target shares: a failed check aborts, so libFuzzer saves the input.
#pragma once

#include <cstdlib>

namespace fuzzcheck {

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzzcheck
