#include "IOThread.h"

namespace cm {

IOThread::IOThread() : buffer(0) {}

IOThread::IOThread(ReactorThreadImp* imp) : ReactorThread(imp), buffer(0) {}

IOThread::~IOThread() {
    // A connection may still be reading into the buffer until the thread
    // has left its loop.
    stop();
    delete[] buffer;
}

char* IOThread::readBuffer() {
    if (!buffer)
        buffer = new char[ReadBufferSize];
    return buffer;
}

}  // namespace cm
