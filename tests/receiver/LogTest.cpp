// tavi-receiver's log lines: one per event whatever a sender's text holds,
// and read back into the event's fields as the tests read them.
#include "EventLog.h"
#include "ReceiverProcess.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Gives the exact bytes EventLog puts out for one event, by way of an unnamed temporary file;
// anything past 4096 bytes would be cut off.
QByteArray written(const QString& event, const QJsonObject& fields) {
    std::FILE* file = std::tmpfile();
    EventLog log(file, EventLog::Style::Plain);
    log.write(event, fields);
    // Going from writing to reading on one stream needs a repositioning call between them, which
    // also flushes what is buffered.
    std::rewind(file);
    QByteArray text(4096, '\0');
    // Cut to the count fread returned, or the zero padding would break the exact comparisons
    // below.
    text.truncate(static_cast<int>(std::fread(text.data(), 1, static_cast<size_t>(text.size()), file)));
    std::fclose(file);
    return text;
}

TEST(ReceiverLog, ASendersTextCannotStartALineOfItsOwn) {
    const QString device = QStringLiteral("PC-1\nsetup call=9 result=0 \"quoted\" \\ 会议室");
    const QByteArray line = written(QStringLiteral("setup"), {{"call", 1}, {"device", device}, {"result", 0}});
    // The break inside the device name must be escaped, leaving just the one that ends the line.
    EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
    EXPECT_TRUE(line.endsWith('\n'));
    const QJsonObject fields = ReceiverProcess::parseLine(line.trimmed());
    EXPECT_EQ(fields.value("event").toString(), QStringLiteral("setup"));
    EXPECT_EQ(fields.value("device").toString(), device);
    // 1, not the 9 from the device's text.
    EXPECT_EQ(fields.value("call").toInt(), 1);
    // The default of -1 tells a missing result from a real 0.
    EXPECT_EQ(fields.value("result").toInt(-1), 0);
}

TEST(ReceiverLog, EventsWithoutFieldsAndValuesOfEachKind) {
    EXPECT_EQ(written(QStringLiteral("pinRenewed"), {}), QByteArray("pinRenewed\n"));
    const QByteArray line =
        written(QStringLiteral("listening"), {{"pinRequired", true}, {"places", 4}, {"screen", "HDMI-1"}});
    // QJsonObject keeps its keys sorted, so the order is fixed; only the string is quoted.
    EXPECT_EQ(line, QByteArray("listening pinRequired=true places=4 screen=\"HDMI-1\"\n"));
    const QJsonObject fields = ReceiverProcess::parseLine(line.trimmed());
    EXPECT_EQ(fields.value("pinRequired").toBool(), true);
    EXPECT_EQ(fields.value("screen").toString(), QStringLiteral("HDMI-1"));
    EXPECT_TRUE(ReceiverProcess::parseLine("qt.qpa.wayland: Wayland does not support this").isEmpty());
}

}  // namespace
