// The library's one export.
#include "EngineTrace.h"
#include "MediaFailureNote.h"
#include "Steward.h"

#include <new>

extern "C" STEWARD_API StewardIntf* createSteward(StewardNotify* notify) {
    try {
        logModuleInitByConfigFile("log.properties", "tavi_cm");
        // tests/engine_boundary reads this line.
        ENGINE_TRACE(kTraceInfo, "createSteward", "");
        set_streamer_tracefun([](unsigned int level, const char* source, char* text) {
            MediaFailureNote::note(level, source, text);
            trace_fun(level, source, text);
        });
        return new (std::nothrow) Steward(notify);
    } catch (...) {
        return nullptr;  // nothing is thrown across the library boundary
    }
}
