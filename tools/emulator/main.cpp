// tavi-receiver-emulator: a stand-in Tavi receiver. See tools/README.md.
#include "CommandReader.h"
#include "EmulatorCommands.h"
#include "EmulatorOptions.h"
#include "EventLog.h"
#include "Receiver.h"
#include "ScreenWall.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Decides before Qt starts, since the window needs a QApplication and a
// headless run must not need a display.
bool wantsWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--headless") == 0)
            return false;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    // A test that stops reading our events must not kill us with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);

    // Qt would take its own options off the command line, "--name" among
    // them on X11: the emulator's are read as they came, and Qt sees none
    // (its environment variables still set it up).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    const bool window = wantsWindow(argc, argv);
    std::unique_ptr<QCoreApplication> app =
        window ? std::make_unique<QApplication>(qtArgc, argv) : std::make_unique<QCoreApplication>(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavi-receiver-emulator"));

    EmulatorOptions options;
    QString text;
    switch (EmulatorOptions::parse(arguments, &options, &text)) {
        case EmulatorOptions::Parse::Exit: std::fputs(qPrintable(text), stdout); return 0;
        case EmulatorOptions::Parse::Error:
            std::fprintf(stderr, "tavi-receiver-emulator: %s (see --help)\n", qPrintable(text));
            return 2;
        case EmulatorOptions::Parse::Run: break;
    }

    EventLog events;
    Receiver receiver(options, events);
    QString error;
    if (!receiver.start(&error)) {
        std::fprintf(stderr, "tavi-receiver-emulator: %s\n", qPrintable(error));
        return 1;
    }
    EmulatorCommands commands(receiver, events);
    CommandReader input;
    QObject::connect(&input, &CommandReader::lineReceived, &commands, &EmulatorCommands::execute);
    QObject::connect(&commands, &EmulatorCommands::quitRequested, app.get(), &QCoreApplication::quit);

    std::unique_ptr<ScreenWall> wall;
    if (window) {
        wall = std::make_unique<ScreenWall>(receiver.places(), options.name, options.pin);
        wall->resize(options.windowSize);
        wall->show();
    }
    return app->exec();
}
