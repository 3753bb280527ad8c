// ACE's own log, written into the trace library with the engine's lines
// instead of onto standard error, at the matching trace levels.
#pragma once

#include <ace/Log_Msg_Backend.h>

namespace cm {

class AceLogBackend : public ACE_Log_Msg_Backend {
public:
    // Routes the log of every thread of the process here (ACE keeps the
    // back end and the output flags process-wide). Safe to call again.
    static void install();

    int open(const ACE_TCHAR* loggerKey) override;
    int reset() override;
    int close() override;
    ssize_t log(ACE_Log_Record& record) override;

    // The trace level of an ACE priority (LM_ERROR and worse are failures,
    // LM_DEBUG detail, LM_TRACE per-call detail).
    static int traceLevel(unsigned long priority);
};

}  // namespace cm
