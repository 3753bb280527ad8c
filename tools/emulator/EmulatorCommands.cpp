/*
 * Looks up a line's first word in a table of commands, checks the number of arguments and runs the
 * handler with them. The handlers act on the receiver, and the results of some commands, like the
 * errors, go to the event log as JSON fields. Quitting is left to whoever listens to the signal.
 */
#include "EmulatorCommands.h"

#include "EventLog.h"
#include "FrameConverter.h"
#include "Receiver.h"
#include "ReceiverCall.h"
#include "SenderConnection.h"

#include <QJsonObject>

// The table's handlers capture this and use the receiver and the log when they run, not while the
// table is built.
EmulatorCommands::EmulatorCommands(Receiver& receiver, EventLog& events, QObject* parent)
    : QObject(parent), receiver_(receiver), events_(events), commands_(commands()) {}

// Each entry gives the exact number of arguments and the handler, which may therefore index its
// list up to that number without checking.
QMap<QString, EmulatorCommands::Command> EmulatorCommands::commands() {
    return {
        {"hangup",
         {1,
          [this](const QStringList& a) {
              if (ReceiverCall* call = callArgument(a[0]))
                  receiver_.connectionOf(call)->hangUp(call);
          }}},
        {"fullscreen",
         {2,
          [this](const QStringList& a) {
              bool on = false;
              ReceiverCall* call = callArgument(a[0]);
              // A call that was not found ends the test here, so one bad line does not report two
              // errors.
              if (call && switchArgument(a[1], &on))
                  receiver_.connectionOf(call)->setFullScreen(call, on);
          }}},
        {"iframe",
         {1,
          [this](const QStringList& a) {
              if (ReceiverCall* call = callArgument(a[0]))
                  receiver_.connectionOf(call)->requestKeyFrame(call, QStringLiteral("command"));
          }}},
        {"snapshot",
         {2,
          [this](const QStringList& a) {
              if (ReceiverCall* call = callArgument(a[0]))
                  snapshot(call, a[1]);
          }}},
        {"drop",
         {1,
          [this](const QStringList& a) {
              bool ok = false;
              // Text that is no number converts to 0, so ok is tested as well as the connection.
              SenderConnection* connection = receiver_.connection(a[0].toInt(&ok));
              if (ok && connection)
                  connection->drop();
              else
                  reject(QStringLiteral("no connection %1").arg(a[0]));
          }}},
        {"silent",
         {1,
          [this](const QStringList& a) {
              bool on = false;
              if (!switchArgument(a[0], &on))
                  return;
              receiver_.setSilent(on);
              events_.write(QStringLiteral("silent"), {{"on", on}});
          }}},
        {"discovery",
         {1,
          [this](const QStringList& a) {
              bool on = true;
              if (!switchArgument(a[0], &on))
                  return;
              receiver_.discovery().setAnswering(on);
              events_.write(QStringLiteral("discoveryAnswering"), {{"on", on}});
          }}},
        {"quit", {0, [this](const QStringList&) { emit quitRequested(); }}},
    };
}

// The line must hold at least one word, since takeFirst needs a list that is not empty.
void EmulatorCommands::execute(const QString& line) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString name = words.takeFirst();
    const auto command = commands_.constFind(name);
    if (command == commands_.constEnd()) {
        reject(QStringLiteral("unknown command '%1'").arg(name));
        return;
    }
    // A file name may hold blanks: the last argument takes the rest of the line.
    if (command->arguments > 0 && words.size() > command->arguments) {
        // For "snapshot 3 my file.png" the words are 3, my and file.png with two arguments wanted;
        // my and file.png are joined to "my file.png". Several blanks in a row become one, because
        // the split dropped the empty parts.
        const QStringList rest = words.mid(command->arguments - 1);
        words = words.mid(0, command->arguments - 1);
        words.append(rest.join(QLatin1Char(' ')));
    }
    // Catches too few words, and also extra ones after a command without arguments, which the
    // joining above leaves alone.
    if (words.size() != command->arguments) {
        reject(QStringLiteral("'%1' takes %2 argument(s)").arg(name).arg(command->arguments));
        return;
    }
    command->run(words);
}

ReceiverCall* EmulatorCommands::callArgument(const QString& text) {
    bool ok = false;
    ReceiverCall* call = receiver_.places().find(text.toInt(&ok));
    if (!ok || !call)
        reject(QStringLiteral("no call %1").arg(text));
    return call;
}

// On a bad word the error is already reported and *on keeps its value, so callers just stop.
bool EmulatorCommands::switchArgument(const QString& text, bool* on) {
    if (text == QLatin1String("on") || text == QLatin1String("off")) {
        *on = text == QLatin1String("on");
        return true;
    }
    reject(QStringLiteral("expected on or off, not '%1'").arg(text));
    return false;
}

void EmulatorCommands::snapshot(ReceiverCall* call, const QString& file) {
    // The shared pointer keeps this picture alive during conversion and saving, even if a newer
    // one becomes the latest meanwhile.
    const std::shared_ptr<const AVFrame> frame = call->media().latestFrame();
    QJsonObject fields{{"call", call->id()}, {"file", file}};
    if (!frame) {
        fields.insert("ok", false);
        fields.insert("why", "no picture yet");
    } else {
        const QImage image = FrameConverter().convert(*frame);
        // A failed conversion gives a null image, which is reported like a failed save, with width
        // and height 0.
        const bool saved = !image.isNull() && image.save(file, "PNG");
        fields.insert("ok", saved);
        fields.insert("width", image.width());
        fields.insert("height", image.height());
        if (!saved)
            fields.insert("why", "cannot write the file");
    }
    events_.write(QStringLiteral("snapshot"), fields);
}

void EmulatorCommands::reject(const QString& message) {
    events_.write(QStringLiteral("error"), {{"message", message}});
}
