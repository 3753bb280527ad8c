// The engine's IO thread: a reactor thread plus the one read buffer that all
// of its TCP connections fill. Bytes handed up from it are valid only during
// the call that hands them up.
#pragma once

#include "ReactorThread.h"

#include <cstddef>
#include <memory>

namespace cm {

class IOThread : public ReactorThread {
public:
    static const std::size_t ReadBufferSize = 2 * 1024 * 1024;

    IOThread();
    explicit IOThread(std::unique_ptr<ReactorThreadImp> imp);
    // Stops the thread before the buffer goes.
    ~IOThread() override;

    // Allocated on first use; ReadBufferSize bytes. IO thread only.
    char* readBuffer();

private:
    std::unique_ptr<char[]> buffer;
};

}  // namespace cm
