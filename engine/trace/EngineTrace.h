// Every engine trace line starts with "file:line (function) ".
#pragma once

#include "Logbook.h"

#define ENGINE_TRACE(level, function, format, ...) \
    ::trace((level), "%s:%d (%s) " format, __FILE__, __LINE__, (function), ##__VA_ARGS__)
