// Where a session connects to.
// A plain value, copied from the caller's thread to the IO thread.
#pragma once

#include <cstdint>

namespace cm {

struct SessionAddress {
    uint32_t tag1 = 1;
    uint32_t ipv4 = 0;  // host order, first octet most significant
    uint32_t port = 0;  // low 16 bits used
    uint32_t tag2 = 1;
};

}  // namespace cm
