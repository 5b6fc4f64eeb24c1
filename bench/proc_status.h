#pragma once

// Memory figures of the benchmark's own process.

#include <cstdlib>
#include <fstream>
#include <string>

namespace vardomir::bench {

// A field of /proc/self/status in KiB ("VmRSS": now, "VmHWM": peak); -1 when
// it is missing.
inline long statusKiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    const std::string key = field + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

} // namespace vardomir::bench
