#include "IOThread.h"

#include "ReactorThreadImp.h"

namespace cm {

IOThread::IOThread() = default;

IOThread::IOThread(std::unique_ptr<ReactorThreadImp> imp) : ReactorThread(std::move(imp)) {}

IOThread::~IOThread() {
    // A connection may still be reading into the buffer until the thread
    // has left its loop.
    stop();
}

char* IOThread::readBuffer() {
    if (!buffer)
        // Left unfilled: its pages are touched only as reads fill them.
        buffer.reset(new char[ReadBufferSize]);
    return buffer.get();
}

}  // namespace cm
