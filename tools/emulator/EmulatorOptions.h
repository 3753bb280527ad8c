#pragma once

#include "ReceiverConfig.h"

#include <QSize>
#include <QString>
#include <QStringList>

// The emulator's command line: the receiver it plays and its window.
struct EmulatorOptions : ReceiverConfig {
    QSize windowSize = {1280, 720};

    enum class Parse { Run, Exit, Error };
    // Fills options from the program's arguments (argv[0] first). On Exit the
    // text is the help or version to print; on Error the complaint.
    static Parse parse(const QStringList& arguments, EmulatorOptions* options, QString* text);
};
