// tavi-receiver: any Linux computer on a meeting room's screen as a Tavi
// receiver. See tools/README.md.
#include "EventLog.h"
#include "ReceiverProgram.h"
#include "ReceiverSettings.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <csignal>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

const char kProgram[] = "tavi-receiver";

enum class Parse { Run, Exit, Error };

// --config FILE or the default file; on Exit the help text, on Error the
// complaint.
Parse parseArguments(const QStringList& arguments, QString* configFile, bool* named, QString* text) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows this computer's screen as a Tavi receiver: senders on the local network find it, "
                       "log in with the casting PIN it shows, and mirror their screens to it."));
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption config("config",
                                    "Settings file (default: $XDG_CONFIG_HOME/tavi-receiver/receiver.ini, "
                                    "else /etc/xdg/tavi-receiver/receiver.ini, else built-in defaults).",
                                    "file");
    parser.addOptions({help, config});
    if (!parser.parse(arguments)) {
        *text = parser.errorText();
        return Parse::Error;
    }
    if (parser.isSet(help)) {
        *text = parser.helpText();
        return Parse::Exit;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *text = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return Parse::Error;
    }
    *named = parser.isSet(config);
    *configFile = *named ? parser.value(config) : ReceiverSettings::defaultFile();
    return Parse::Run;
}

// Whether Qt has a window system to open: a display, or a platform the
// user chose (offscreen, for example).
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);
    // The settings are read before Qt starts, so that a bad file is told as
    // such even where no display can be opened.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString configFile, text;
    bool named = false;
    switch (parseArguments(arguments, &configFile, &named, &text)) {
        case Parse::Exit: std::fputs(qPrintable(text), stdout); return 0;
        case Parse::Error: std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, qPrintable(text)); return 2;
        case Parse::Run: break;
    }
    ReceiverSettings settings;
    if (!ReceiverSettings::load(configFile, named, &settings, &text)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, qPrintable(text));
        return 2;
    }
    // Without a display Qt would abort; started before the desktop (or
    // after it has gone), the receiver says so and its service tries again.
    if (!hasDisplay()) {
        std::fprintf(stderr, "%s: no display to present on (DISPLAY and WAYLAND_DISPLAY are unset)\n", kProgram);
        return 1;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kProgram));

    // One plain line per event on standard error: the journal under systemd.
    EventLog events(stderr, EventLog::Style::Plain);
    events.write(QStringLiteral("settings"),
                 {{"file", configFile.isEmpty() ? QStringLiteral("(defaults)") : configFile}});
    ReceiverProgram program(settings, events);
    if (!program.start(&text)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, qPrintable(text));
        return 1;
    }
    // Stopped by the session or systemd: the desktop's blanking is given
    // back before the program goes.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::quitRequested, &app, &QCoreApplication::quit);
    return app.exec();
}
