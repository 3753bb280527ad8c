/*
 * Loads the quiet log configuration, aborting if that fails, then masks every ACE priority for the
 * whole process.
 */
#include "QuietTraces.h"

#include "Logbook.h"

#include <ace/Log_Msg.h>

#include <cstdio>
#include <cstdlib>

void QuietTraces::install() {
    if (logModuleInitByConfigFile(QUIET_PROPERTIES, "tavi_cm") != 0) {
        std::fprintf(stderr, "cannot read %s\n", QUIET_PROPERTIES);
        std::abort();
    }
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
}
