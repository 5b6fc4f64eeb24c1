#pragma once

#include <string>

#include <sys/types.h>

#include "platform/files.h"

namespace vardomir::testing {

// True once pid has ended: gone from /proc, or a zombie waiting for its parent.
inline bool processGone(pid_t pid)
{
    const auto stat = files::readAll("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    const auto close = stat->rfind(')');
    return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

} // namespace vardomir::testing
