#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace palomir::bench {

// The sample below which the share `p` (0…1) of the samples lie; the samples must not be empty.
inline double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples.size())))];
}

} // namespace palomir::bench
