// Every engine trace line starts with "file:line (function) ", the file by
// its name alone: a log names no directory of the machine that built it.
#pragma once

#include "Logbook.h"

#define ENGINE_TRACE(level, function, format, ...) \
    ::trace((level), "%s:%d (%s) " format, __FILE_NAME__, __LINE__, (function), ##__VA_ARGS__)
