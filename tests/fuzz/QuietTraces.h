// Sends the engine's trace lines and ACE's log nowhere, so that a fuzz run
// measures the parsers, not the terminal.
#pragma once

class QuietTraces {
public:
    static void install();
};
