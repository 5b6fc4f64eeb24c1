#pragma once

#include <stdexcept>
#include <string>

namespace vardomir {

// A failed network operation (resolving, sending, receiving).
class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed launch, process or memory operation.
class SystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vardomir
