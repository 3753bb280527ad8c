// tavi-receiver's settings file and casting PIN: every key read and checked,
// a bad file refused by name and key (a PIN's value never repeated) without
// touching anything, the installed sample equal to the defaults, and random
// PINs that change with each session. The program's own exit status for a
// bad file runs inside the test's network namespace.
#include "CastingPin.h"
#include "ReceiverSettings.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so the directory and the file counter start
// afresh and the files written by one test are gone before the next.
class Settings : public ::testing::Test {
protected:
    // The counter gives each file a name of its own, receiver-1.ini, then receiver-2.ini, so a
    // test that loops over cases does not read an earlier one. The file is closed, and so flushed,
    // when the function returns, before the path is used. The check is an EXPECT because a fatal
    // ASSERT cannot be used in a function that returns a value.
    QString write(const QByteArray& content) {
        const QString file = dir.filePath(QStringLiteral("receiver-%1.ini").arg(++files));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return file;
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(Settings, EveryKeyIsRead) {
    // The escaped bytes are the UTF-8 form of the three Chinese characters expected in the name
    // below, so this also checks how the file is decoded.
    const QString file = write(
        "# a comment\n[receiver]\nname = Room 3 \xe4\xbc\x9a\xe8\xae\xae\xe5\xae\xa4\nserial = RX-7\n"
        "discovery-port = 18089\nsignalling-port = 18080\nmedia-port = 30000\nplaces = 2\nstats-interval = 5\n"
        "pin-policy = fixed\npin = 0420\nscreen = HDMI-A-1\nsound-sink = tv-speakers\nhardware-decoding = off\n");
    ReceiverSettings settings;
    QString error;
    ASSERT_TRUE(ReceiverSettings::load(file, true, &settings, &error)) << error.toStdString();
    EXPECT_EQ(settings.name, QStringLiteral("Room 3 会议室"));
    EXPECT_EQ(settings.serial, QStringLiteral("RX-7"));
    EXPECT_EQ(settings.discoveryPort, 18089);
    EXPECT_EQ(settings.advertisedPort, 18080);
    EXPECT_EQ(settings.effectiveSignallingPort(), 18080);
    EXPECT_EQ(settings.mediaBasePort, 30000);
    EXPECT_EQ(settings.places, 2);
    // The file gives seconds and the settings hold milliseconds: 5 becomes 5000.
    EXPECT_EQ(settings.statsIntervalMs, 5000);
    EXPECT_EQ(settings.pinPolicy, ReceiverSettings::PinPolicy::Fixed);
    EXPECT_EQ(settings.pin, QStringLiteral("0420"));
    EXPECT_EQ(settings.effectiveMask(), 1u);
    EXPECT_EQ(settings.screenName, QStringLiteral("HDMI-A-1"));
    EXPECT_EQ(settings.soundSink, QStringLiteral("tv-speakers"));
    // Turning hardware decoding off shows up as an empty renderNodes; the sample file's test
    // expects /dev/dri there.
    EXPECT_TRUE(settings.renderNodes.isEmpty());
}

TEST_F(Settings, TheInstalledSampleHoldsTheDefaults) {
    ReceiverSettings settings;
    QString error;
    ASSERT_TRUE(ReceiverSettings::load(QStringLiteral(SAMPLE_SETTINGS), true, &settings, &error))
        << error.toStdString();
    // Name and serial are compared with a default-constructed object, most of the others with
    // literal values. A changed default therefore fails here even when the sample file was changed
    // along with it.
    const ReceiverSettings defaults;
    EXPECT_EQ(settings.name, defaults.name);
    EXPECT_FALSE(settings.name.isEmpty());
    EXPECT_TRUE(settings.serial.startsWith(QStringLiteral("TAVI-RX-")));
    EXPECT_EQ(settings.serial, defaults.serial);
    EXPECT_EQ(settings.discoveryPort, 8089);
    EXPECT_EQ(settings.advertisedPort, 8080);
    EXPECT_EQ(settings.mediaBasePort, 20000);
    EXPECT_EQ(settings.places, 4);
    EXPECT_EQ(settings.statsIntervalMs, 60000);
    EXPECT_EQ(settings.pinPolicy, ReceiverSettings::PinPolicy::Random);
    EXPECT_TRUE(settings.pin.isEmpty());
    EXPECT_TRUE(settings.screenName.isEmpty());
    EXPECT_TRUE(settings.soundSink.isEmpty());
    EXPECT_EQ(settings.renderNodes, QStringLiteral("/dev/dri"));
}

TEST_F(Settings, MissingDefaultFileKeepsTheDefaultsAndANamedOneIsAnError) {
    ReceiverSettings settings;
    QString error;
    const QString missing = dir.filePath(QStringLiteral("none.ini"));
    // The second argument to load says whether the file must exist. With false, a missing file and
    // an empty path both succeed and leave places at 4; with true, the same missing file is an
    // error that names its path.
    EXPECT_TRUE(ReceiverSettings::load(missing, false, &settings, &error));
    EXPECT_TRUE(ReceiverSettings::load(QString(), false, &settings, &error));
    EXPECT_EQ(settings.places, 4);
    EXPECT_FALSE(ReceiverSettings::load(missing, true, &settings, &error));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
}

TEST_F(Settings, BadFilesAreRefusedByFileAndKey) {
    const QByteArray longName(296, 'n');
    const struct {
        QByteArray content;
        const char* named;  // what the message must name
    } cases[] = {
        {"[receiver]\nplaces = 40\n", "places"},
        {"[receiver]\nplaces = 0\n", "places"},
        {"[receiver]\nplaces = four\n", "places"},
        {"[receiver]\nsignalling-port = 0\n", "signalling-port"},
        {"[receiver]\nstats-interval = 0\n", "stats-interval"},
        {"[receiver]\ndiscovery-port = 70000\n", "discovery-port"},
        {"[receiver]\nmedia-port = -1\n", "media-port"},
        {"[receiver]\npin-policy = sometimes\n", "pin-policy"},
        {"[receiver]\nhardware-decoding = yes\n", "hardware-decoding"},
        {"[receiver]\npin-policy = fixed\n", "pin-policy = fixed needs a pin"},
        {"[receiver]\npin = 1234\n", "pin is only used with pin-policy = fixed"},
        {"[receiver]\nname = " + longName + "\n", "name"},
        {"[receiver]\nname =\n", "name"},
        {"[receiver]\nnmae = Room\n", "unknown key 'nmae'"},
        {"[display]\nscreen = HDMI-1\n", "unknown section or key 'display'"},
        {"places = 2\n", "unknown section or key 'places'"},
        {"[receiver]\nplaces 2\n", "line 2"},
        {"[receiver]\nplaces = 2\nplaces = 3\n", "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const QString file = write(c.content);
        ReceiverSettings settings;
        // Seven is neither the default of 4 nor a value in one of the files, so both a reset to
        // the defaults and a partly applied file would show in the check below.
        settings.places = 7;
        QString error;
        EXPECT_FALSE(ReceiverSettings::load(file, true, &settings, &error));
        EXPECT_TRUE(error.startsWith(file + ": ")) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
        EXPECT_EQ(settings.places, 7) << "a refused file changed the settings";
        // Compared byte for byte, so that even rewriting the same settings in a tidier form would
        // fail.
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), c.content) << "the file was written";
    }
}

TEST_F(Settings, ABadPinIsNeverRepeated) {
    // Five digits, where the PINs accepted in these tests have four. The value is distinctive
    // enough to be searched for in the message.
    const QString file = write("[receiver]\npin-policy = fixed\npin = 98765\n");
    ReceiverSettings settings;
    QString error;
    EXPECT_FALSE(ReceiverSettings::load(file, true, &settings, &error));
    EXPECT_TRUE(error.contains(QLatin1String("bad value for pin"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("98765"))) << error.toStdString();
    EXPECT_TRUE(settings.pin.isEmpty());
}

// The program itself: status 2 and one line naming the file and the key,
// before it opens a display or a port.
TEST_F(Settings, TheProgramEndsWithStatusTwoOnABadFile) {
    // The right length but not all digits, so the value is refused for its content. The expected
    // message has a placeholder where the value would stand.
    const QString bad = write("[receiver]\npin-policy = fixed\npin = 12x4\n");
    const struct {
        QStringList arguments;
        QString says;
    } cases[] = {
        {{"--config", bad}, bad + ": bad value for pin: (not shown)"},
        {{"--config", dir.filePath("missing.ini")}, dir.filePath("missing.ini") + ": no such file"},
        {{"--no-such-option"}, "no-such-option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        program.start(QStringLiteral(TAVI_RECEIVER_PATH), c.arguments);
        // This is also false when the program could not be started at all, in which case the exit
        // code below would mean nothing.
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 2);
        const QString said = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(said.startsWith(QLatin1String("tavi-receiver: "))) << said.toStdString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("12x4")));
    }
}

// Started before the desktop, it says why it cannot run instead of
// aborting in Qt.
TEST_F(Settings, TheProgramEndsWithStatusOneWithoutADisplay) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, because it could select a Qt platform such as offscreen that needs
    // no display, and the program would then keep running.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    program.setProcessEnvironment(environment);
    // The settings are valid, so the run gets past loading them and ends with status 1 for the
    // display, not with 2 for the file.
    program.start(QStringLiteral(TAVI_RECEIVER_PATH), {"--config", write("[receiver]\nplaces = 2\n")});
    ASSERT_TRUE(program.waitForFinished(20000));
    // An abort in Qt would be reported as CrashExit, so this is what tells an orderly refusal from
    // a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("no display to present on"));
}

TEST(CastingPinTest, EachPolicyGivesItsPin) {
    CastingPin none(ReceiverSettings::PinPolicy::None, QString());
    CastingPin fixed(ReceiverSettings::PinPolicy::Fixed, QStringLiteral("0420"));
    QSignalSpy noneChanged(&none, &CastingPin::changed);
    QSignalSpy fixedChanged(&fixed, &CastingPin::changed);
    // For these two policies renew must neither change the PIN nor emit changed, so a listener is
    // not told of a new PIN when there is none.
    none.renew();
    fixed.renew();
    EXPECT_TRUE(none.current().isEmpty());
    EXPECT_EQ(fixed.current(), QStringLiteral("0420"));
    EXPECT_EQ(noneChanged.count(), 0);
    EXPECT_EQ(fixedChanged.count(), 0);
}

TEST(CastingPinTest, ARandomPinChangesWithEverySession) {
    CastingPin pin(ReceiverSettings::PinPolicy::Random, QString());
    QSignalSpy changed(&pin, &CastingPin::changed);
    QSet<QString> seen;
    // With 500 draws the last check asks for more than 450 different PINs. About 488 are to be
    // expected from an even draw, which leaves chance little room to fail the test.
    constexpr int kSessions = 500;
    for (int i = 0; i < kSessions; ++i) {
        const QString before = pin.current();
        // The PIN is text of fixed length, so a low number has to keep its leading zeros, as in
        // 0042.
        ASSERT_EQ(before.size(), 4);
        ASSERT_TRUE(std::all_of(before.begin(), before.end(), [](QChar c) { return c.isDigit(); }));
        seen.insert(before);
        pin.renew();
        // A plain draw would repeat the current PIN once in 10 000 times, or in about 5 % of runs
        // over 500 renewals. The check holds in every run only if renew rules out the current PIN.
        ASSERT_NE(pin.current(), before) << "a session's PIN came again at once";
        // One signal for each renewal, no more and no fewer, and its first argument is the PIN
        // that current already returns.
        ASSERT_EQ(changed.count(), i + 1);
        EXPECT_EQ(changed.last().first().toString(), pin.current());
    }
    // Drawn from 10 000: 500 draws repeat only a dozen or so.
    EXPECT_GT(seen.size(), kSessions * 9 / 10);
}

}  // namespace
