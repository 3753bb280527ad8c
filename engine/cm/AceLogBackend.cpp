/*
 * Hands each ACE log record it receives to ENGINE_TRACE, at a level derived from the record's
 * priority. install() makes one back end for the process and points ACE at it; from then on ACE
 * calls log().
 */
#include "AceLogBackend.h"

#include "EngineTrace.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>

#include <cstring>
#include <string>

namespace cm {

void AceLogBackend::install() {
    // Never destroyed: threads may still log while static destructors run.
    static AceLogBackend* backend = new AceLogBackend;
    ACE_Log_Msg::msg_backend(backend);
    ACE_LOG_MSG->open(ACE_TEXT("TaviClient"), ACE_Log_Msg::CUSTOM, nullptr);
}

int AceLogBackend::open(const ACE_TCHAR*) { return 0; }

int AceLogBackend::reset() { return 0; }

int AceLogBackend::close() { return 0; }

ssize_t AceLogBackend::log(ACE_Log_Record& record) {
    std::string text = record.msg_data();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    ENGINE_TRACE(traceLevel(record.type()), "ACE_Log_Msg", "%s", text.c_str());
    return static_cast<ssize_t>(text.size());
}

int AceLogBackend::traceLevel(unsigned long priority) {
    // ACE's priorities are rising single bits, so a range test covers those in between: LM_NOTICE,
    // above LM_INFO and below LM_WARNING, becomes kTraceInfo.
    if (priority >= LM_ERROR)
        return kTraceError;
    if (priority >= LM_WARNING)
        return kTraceWarning;
    if (priority >= LM_INFO)
        return kTraceInfo;
    return priority == LM_DEBUG ? kTraceDebug : kTraceDetail;
}

}  // namespace cm
