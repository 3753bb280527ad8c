// Writes a crash report when the process dies of a fatal signal, then lets
// the signal take its default course (core dump, termination).
#pragma once

class CrashDumpWriter {
public:
    // Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
    // path is resolved against the current directory now, so a later change
    // of directory does not move the report. Returns false if the path is too
    // long or a handler could not be installed.
    static bool install(const char* path);
};
