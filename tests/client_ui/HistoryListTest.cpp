// The two host lists and the history file, on real files in a private
// directory.
#include <sys/resource.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>

#include <atomic>
#include <thread>
#include <vector>

#include "AutoSelection.h"
#include "DiscoveryInbox.h"
#include "HistoryList.h"
#include "ServerList.h"

using ServerInfo = ServerList::ServerInfo;

namespace {

ServerInfo receiver(int i, qint32 version = 0x01000008) {
    ServerInfo info;
    info.ip = QStringLiteral("192.0.2.%1").arg(10 + i);
    info.port = quint16(8090 + i);
    info.name = QStringLiteral("会议室-%1").arg(i);
    info.serial = QStringLiteral("SN-%1").arg(1000 + i);
    info.version = version;
    info.mask = quint32(i % 2);
    return info;
}

// Reduces a list to its addresses in list order, so one comparison checks both what is held and
// how it is sorted.
QStringList ipsOf(const HistoryList& history) {
    QStringList ips;
    for (int i = 0; i < history.count(); ++i)
        ips << history.entry(i).ip;
    return ips;
}

// A file that cannot be opened gives the same empty result as an empty file. Tests that must tell
// the two apart ask QFile::exists as well.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from the function they stand in, so a failure here ends only this
// helper: the test is marked as failed, but its caller runs on. The file is flushed and closed
// when the helper returns, before the caller loads it.
void writeAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// Qt 5.15 marks its binary JSON calls as deprecated. The warning is switched off for these two
// helpers only, and the pop below restores it for the rest.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QJsonDocument parseBinary(const QByteArray& data) {
    return QJsonDocument::fromBinaryData(data, QJsonDocument::Validate);
}

QByteArray toBinary(const QJsonDocument& document) { return document.toBinaryData(); }
QT_WARNING_POP

}  // namespace

class HistoryListTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and before each row of a data-driven one.
    void init();

    void saveAndLoadKeepOrderAndTheFourKeys();
    void loadTakesDefaultsForMissingKeys();
    void anEmptyHistoryReadsBackWithoutAProblem();
    void unreadableFilesGiveAnEmptyHistory_data();
    void unreadableFilesGiveAnEmptyHistory();
    void truncatedAndCorruptedFilesNeverCrash();
    void failedSaveLeavesTheOldFileInPlace();
    void everyChangeIsSaved();
    void saveIntoMissingDirectoryFailsQuietly();
    void rememberOrders_data();
    void rememberOrders();
    void rememberedEntryFromTheFileIsNotDuplicated();
    void removeAtIgnoresIndicesOutsideTheList();
    void historyKeepsTheMostRecentReceiversOnly();
    void discoveredListKeepsTheFirstAnswerPerAddress();
    void discoveredListIsCappedButForRememberedReceivers();
    void inboxBatchesRepliesFromManyThreadsAndStaysBounded();
    void autoSelection_data();
    void autoSelection();
    void pinAskedIsRememberedUntilTheUserForgetsIt();
    void recordConversionCutsAndTerminatesTexts();

private:
    // The tests share this one name. Lists built on it within a test read and overwrite the same
    // file, which is how one object checks what another has saved.
    QString path() const { return dir.filePath(QStringLiteral("server_list.dat")); }

    // Lives as long as the test object and deletes the directory with it, so files pass from one
    // test to the next unless init() removes them.
    QTemporaryDir dir;
};

// Removes the kept-aside copy too: failedSaveLeavesTheOldFileInPlace lists the whole directory and
// would stumble over a leftover .bad file.
void HistoryListTest::init() {
    QFile::remove(path());
    QFile::remove(path() + QStringLiteral(".bad"));
}

void HistoryListTest::saveAndLoadKeepOrderAndTheFourKeys() {
    HistoryList written(path());
    // A new receiver goes in front, so counting down leaves them in the order 0, 1, 2, 3. That is
    // why the first object in the file is expected to be receiver 0 with port 8090.
    for (int i = 3; i >= 0; --i)
        written.remember(receiver(i));
    QVERIFY(written.save());

    // A second object, so that what it holds can only have come from the file.
    HistoryList read(path());
    read.load();
    QCOMPARE(ipsOf(read), ipsOf(written));
    for (int i = 0; i < read.count(); ++i) {
        QCOMPARE(read.entry(i).port, written.entry(i).port);
        QCOMPARE(read.entry(i).name, written.entry(i).name);
        QCOMPARE(read.entry(i).serial, written.entry(i).serial);
        QCOMPARE(read.entry(i).version, 0);  // not stored
        // Receivers 1 and 3 were remembered with mask 1, so the 0 read back shows that this field
        // is not carried over by the file.
        QCOMPARE(read.entry(i).mask, 0u);
    }

    const QJsonDocument document = parseBinary(readAll(path()));
    QVERIFY(document.isArray());
    QCOMPARE(document.array().size(), 4);
    const QJsonObject first = document.array().at(0).toObject();
    // QJsonObject returns its keys sorted, hence the alphabetical order here. Comparing the whole
    // list also catches an additional key, not just a lost one.
    QCOMPARE(first.keys(), (QStringList{"ipv4", "name", "port", "serial"}));
    QVERIFY(first.value("port").isDouble());
    QCOMPARE(first.value("port").toInt(), 8090);
    QCOMPARE(first.value("name").toString(), QStringLiteral("会议室-0"));
}

void HistoryListTest::loadTakesDefaultsForMissingKeys() {
    // One object lacks keys, one has a port above 65535 and a number for a name, and one element
    // is no object at all. Each still becomes an entry, so the count below is 3. A port wrapped to
    // 16 bits would show up as 70000 - 65536 = 4464 instead of 0.
    const QJsonArray array{QJsonObject{{"ipv4", "192.0.2.77"}}, QJsonObject{{"port", 70000}, {"name", 5}},
                           QStringLiteral("not an object")};
    writeAll(path(), toBinary(QJsonDocument(array)));

    HistoryList history(path());
    history.load();
    QCOMPARE(history.count(), 3);
    QCOMPARE(history.entry(0).ip, QStringLiteral("192.0.2.77"));
    QCOMPARE(history.entry(0).port, quint16(0));
    QCOMPARE(history.entry(1).port, quint16(0));  // out of range is not wrapped
    QCOMPARE(history.entry(1).name, QString());
    QCOMPARE(history.entry(2).ip, QString());
}

// Qt writes an empty history as an empty file; the next start reads it as
// the empty history it is, not as an unreadable one to tell the user about.
void HistoryListTest::anEmptyHistoryReadsBackWithoutAProblem() {
    QFile::remove(path());
    QFile::remove(path() + QStringLiteral(".bad"));
    // Both lists below report into this one list, so it stays empty only if neither the save nor
    // the load finds a problem.
    QList<HistoryList::Problem> problems;
    HistoryList history(path());
    history.setProblemHandler([&problems](HistoryList::Problem problem) { problems << problem; });
    QVERIFY(history.save());
    QVERIFY(QFile::exists(path()));

    HistoryList reread(path());
    reread.setProblemHandler([&problems](HistoryList::Problem problem) { problems << problem; });
    reread.load();
    QCOMPARE(reread.count(), 0);
    QVERIFY(problems.isEmpty());
    QVERIFY(QFile::exists(path()));
    QVERIFY(!QFile::exists(path() + QStringLiteral(".bad")));
}

// The "exists" column separates a missing file, which is no problem to report, from one that is
// there but cannot be used.
void HistoryListTest::unreadableFilesGiveAnEmptyHistory_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("text JSON") << QByteArray(R"([{"ipv4":"192.0.2.1","port":1}])") << true;
    QTest::newRow("binary object, not array") << toBinary(QJsonDocument(QJsonObject{{"ipv4", "192.0.2.1"}})) << true;
    QByteArray noise(4096, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. 4096 bytes
    // are filled as 1024 words of four bytes.
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QTest::newRow("noise") << noise << true;
    QByteArray taggedNoise = noise;
    // The other 4088 bytes stay noise, so a reader that looked at the tag alone would go on into
    // garbage.
    std::memcpy(taggedNoise.data(), "qbjs\x01\x00\x00\x00", 8);  // a valid tag over garbage
    QTest::newRow("tagged noise") << taggedNoise << true;
}

// An unreadable file is kept aside, not overwritten by the next save, and
// the user is to be told once.
void HistoryListTest::unreadableFilesGiveAnEmptyHistory() {
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    const QString kept = path() + QStringLiteral(".bad");
    QFile::remove(kept);
    HistoryList history(path());
    QList<HistoryList::Problem> problems;
    history.setProblemHandler([&problems](HistoryList::Problem problem) { problems << problem; });
    history.remember(receiver(1));  // which the load must drop
    // remember() has just saved a good file under this name. Without the removal, the "missing"
    // row would load that file instead of finding none.
    QFile::remove(path());
    if (exists)
        writeAll(path(), content);
    history.load();
    QCOMPARE(history.count(), 0);
    // The name is given whether or not a file was moved there; the "missing" row passes here too.
    QCOMPARE(history.unreadableFileName(), kept);
    QCOMPARE(QFile::exists(kept), exists);
    if (!exists) {
        QVERIFY(problems.isEmpty());
        return;
    }
    // The kept copy must match byte for byte and the original name must be free again: the file is
    // moved, not copied or rewritten.
    QCOMPARE(readAll(kept), content);
    QVERIFY(!QFile::exists(path()));
    QCOMPARE(problems, QList<HistoryList::Problem>{HistoryList::Problem::NotRead});

    // The next save starts a new file beside it; a second bad file replaces
    // the kept one, and nobody is told twice.
    history.remember(receiver(2));
    HistoryList reread(path());
    reread.load();
    QCOMPARE(ipsOf(reread), QStringList{receiver(2).ip});
    QCOMPARE(readAll(kept), content);
    writeAll(path(), "qbjs garbage");
    // The same object loads again, since the check is that its handler is not called a second
    // time. The file that remember() wrote has been replaced by garbage just before.
    history.load();
    QCOMPARE(readAll(kept), QByteArray("qbjs garbage"));
    QCOMPARE(problems.size(), 1);
}

void HistoryListTest::truncatedAndCorruptedFilesNeverCrash() {
    HistoryList written(path());
    for (int i = 0; i < 6; ++i)
        written.remember(receiver(i));
    QVERIFY(written.save());
    const QByteArray good = readAll(path());

    // Tries each cut from the empty file up to one byte short of the whole. A cut file may give
    // fewer entries, but not more than the six written.
    for (int length = 0; length < good.size(); ++length) {
        writeAll(path(), good.left(length));
        HistoryList history(path());
        history.load();
        QVERIFY(history.count() <= written.count());
    }

    QRandomGenerator random(7);
    for (int round = 0; round < 500; ++round) {
        // Each round starts from the good bytes again, so damage does not add up: one to four
        // bytes are overwritten per round. The number of entries is not checked, because a changed
        // byte may leave a file that still reads.
        QByteArray damaged = good;
        for (int flips = 1 + random.bounded(4); flips > 0; --flips)
            damaged[random.bounded(damaged.size())] = char(random.bounded(256));
        writeAll(path(), damaged);
        HistoryList history(path());
        history.load();
        for (int i = 0; i < history.count(); ++i)
            history.entry(i).ip.size();  // every entry is readable
    }
}

// A write that hits the file size limit fails half-way, as on a full disk.
void HistoryListTest::failedSaveLeavesTheOldFileInPlace() {
    // Built before the small list because both write to the same path. The other way round, the
    // file on disk would be the large one when the good bytes are taken.
    HistoryList large(path());
    for (int i = 0; i < 400; ++i)
        large.remember(receiver(i));
    // Every change is saved, so the good file is the one written last.
    HistoryList small(path());
    small.remember(receiver(1));
    QVERIFY(small.save());
    const QByteArray good = readAll(path());

    // By default this signal ends the process. Ignored, it lets the write beyond the limit return
    // an error, which is the case save() has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    rlimit limited = original;
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is stored and checked later. A failing QVERIFY here would return at once and
    // leave the limit and the ignored signal in force for the tests that follow.
    const bool saved = large.save();
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &original), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(!saved);
    QCOMPARE(readAll(path()), good);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"server_list.dat"});  // no leftovers
}

// The file always holds what the list holds: a crash loses nothing.
void HistoryListTest::everyChangeIsSaved() {
    // save() is not called anywhere in this test: what the reader finds was written by remember()
    // and removeAt() themselves.
    HistoryList history(path());
    history.remember(receiver(1));
    history.remember(receiver(2));
    HistoryList reader(path());
    reader.load();
    QCOMPARE(reader.count(), 2);
    QCOMPARE(reader.entry(0).ip, receiver(2).ip);
    history.removeAt(0);
    // Loading into a list already in use replaces its entries. Were they added, the count would be
    // 3 rather than 1.
    reader.load();
    QCOMPARE(reader.count(), 1);
    QCOMPARE(reader.entry(0).ip, receiver(1).ip);
}

// The directory "gone" is not created. As remember() saves too, it meets the failure first and
// must carry on; only save() reports it, through its result.
void HistoryListTest::saveIntoMissingDirectoryFailsQuietly() {
    HistoryList history(dir.filePath(QStringLiteral("gone/server_list.dat")));
    history.remember(receiver(1));
    QVERIFY(!history.save());
}

void HistoryListTest::rememberOrders_data() {
    QTest::addColumn<int>("picked");  // a receiver number; 0..2 are listed
    QTest::addColumn<QStringList>("order");
    // What remember() returns: the place where a known receiver was found, or the new count for
    // one just added. With three listed, 0 to 2 mean known and 4 means new, so the two cannot be
    // confused.
    QTest::addColumn<int>("result");
    const QString a = "192.0.2.10", b = "192.0.2.11", c = "192.0.2.12", d = "192.0.2.13";
    QTest::newRow("first stays first") << 0 << QStringList{a, b, c} << 0;
    QTest::newRow("second swaps with first") << 1 << QStringList{b, a, c} << 1;
    // A swap, not a move to the front: c and a change places and b stays, giving c, b, a. Moving c
    // forward would have given c, a, b.
    QTest::newRow("third swaps with first, second stays") << 2 << QStringList{c, b, a} << 2;
    QTest::newRow("new one goes in front") << 3 << QStringList{d, a, b, c} << 4;
}

void HistoryListTest::rememberOrders() {
    QFETCH(int, picked);
    QFETCH(QStringList, order);
    QFETCH(int, result);
    HistoryList history(path());
    // Counting down puts receiver 0 in front, which gives the order a, b, c that the rows start
    // from.
    for (int i = 2; i >= 0; --i)
        history.remember(receiver(i));
    QCOMPARE(ipsOf(history), (QStringList{"192.0.2.10", "192.0.2.11", "192.0.2.12"}));

    ServerInfo info = receiver(picked);
    info.mask ^= 1;  // the mask is not compared
    QCOMPARE(history.remember(info), result);
    QCOMPARE(ipsOf(history), order);
    // Though the mask plays no part in the comparison, the entry takes over the new one: receiver
    // 0 is listed with mask 0 and ends up with mask 1.
    QCOMPARE(history.entry(0).mask, info.mask);
}

// The file keeps no version: a receiver read from it must be recognised when
// it answers with its version, or every run would add another copy of it.
void HistoryListTest::rememberedEntryFromTheFileIsNotDuplicated() {
    HistoryList first(path());
    first.remember(receiver(2));
    first.remember(receiver(1));
    QVERIFY(first.save());

    for (int run = 0; run < 3; ++run) {
        HistoryList history(path());
        history.load();
        // The set-up leaves the order 1, 2. Run 0 picks 2, run 1 picks 1 and run 2 picks 2, so the
        // receiver picked is the second in the list each time and remember() returns 1. A failed
        // match would return 3, the count after adding a copy.
        const int picked = run % 2 ? 1 : 2;
        QCOMPARE(history.remember(receiver(picked)), 1);  // the other one was picked last
        QCOMPARE(history.count(), 2);
        QCOMPARE(history.entry(0).ip, receiver(picked).ip);
        // The loaded entry had version 0, so this value must have come from the receiver just
        // remembered.
        QCOMPARE(history.entry(0).version, 0x01000008);  // known for the rest of the run
        QVERIFY(history.entry(0).sameReceiver(receiver(picked)));
        QVERIFY(history.save());
    }

    HistoryList history(path());
    ServerInfo moved = receiver(2);
    // Address, name and serial still agree with a listed entry. The port alone makes it a new
    // receiver, so the two entries become three.
    moved.port = 9999;  // another receiver for all the client knows
    history.load();
    QCOMPARE(history.remember(moved), 3);
}

void HistoryListTest::removeAtIgnoresIndicesOutsideTheList() {
    HistoryList history(path());
    for (int i = 2; i >= 0; --i)
        history.remember(receiver(i));
    history.removeAt(-1);
    // Index 3 is the first one past the end of a list of three, where a check with the wrong
    // comparison would let it through.
    history.removeAt(3);
    QCOMPARE(history.count(), 3);
    history.removeAt(1);
    QCOMPARE(ipsOf(history), (QStringList{"192.0.2.10", "192.0.2.12"}));
}

void HistoryListTest::discoveredListKeepsTheFirstAnswerPerAddress() {
    ServerList discovered;
    QVERIFY(discovered.add(receiver(0)));
    QVERIFY(discovered.add(receiver(1)));
    // Same address, different name: the address alone decides whether an answer is a duplicate,
    // and the earlier entry is not updated.
    ServerInfo again = receiver(0);
    again.name = QStringLiteral("second answer");
    QVERIFY(!discovered.add(again));
    QCOMPARE(discovered.count(), 2);
    QCOMPARE(discovered.entry(0).name, receiver(0).name);
    QCOMPARE(discovered.indexOfIp(QStringLiteral("192.0.2.11")), 1);
    QCOMPARE(discovered.indexOfIp(QStringLiteral("192.0.2.99")), -1);
    discovered.clear();
    QCOMPARE(discovered.count(), 0);
}

// A flood of answers from ever new addresses: the list stops growing at its
// cap, still finds what it holds at once, and lets a remembered receiver in.
// A history file of 20,000 receivers would mean 20,000 probes a sweep: only
// the most recent are kept, and a new receiver pushes out the oldest.
void HistoryListTest::historyKeepsTheMostRecentReceiversOnly() {
    QJsonArray huge;
    // The name records the place in the file, so the checks below can tell by number which entries
    // were kept: those from the front of the array.
    for (int i = 0; i < 20000; ++i)
        huge.append(QJsonObject{{"ipv4", receiver(i % 200).ip}, {"port", 8090}, {"name", QString::number(i)}});
    // Written directly, since a list filled through remember() would be held to the cap and could
    // not produce a file this long.
    writeAll(path(), toBinary(QJsonDocument(huge)));
    HistoryList history(path());
    history.load();
    QCOMPARE(history.count(), HistoryList::kMaxEntries);
    QCOMPARE(history.entry(0).name, QStringLiteral("0"));
    QCOMPARE(history.entry(HistoryList::kMaxEntries - 1).name, QString::number(HistoryList::kMaxEntries - 1));

    ServerInfo newest = receiver(7);
    newest.name = QStringLiteral("newest");
    // The list was full, so the count after adding is the cap again and not one more. The result
    // still lies above the last index, kMaxEntries - 1, and so still means "new".
    QCOMPARE(history.remember(newest), HistoryList::kMaxEntries);
    QCOMPARE(history.count(), HistoryList::kMaxEntries);
    QCOMPARE(history.entry(0).name, QStringLiteral("newest"));
    // Each old entry has moved down one place, so place n now holds the name n - 1. The entry that
    // was last has fallen off.
    QCOMPARE(history.entry(HistoryList::kMaxEntries - 1).name, QString::number(HistoryList::kMaxEntries - 2));
    // Reads the file back to show that remember() saved the shortened list with the new receiver
    // in front.
    HistoryList saved(path());
    saved.load();
    QCOMPARE(saved.count(), HistoryList::kMaxEntries);
    QCOMPARE(saved.entry(0).name, QStringLiteral("newest"));
}

void HistoryListTest::discoveredListIsCappedButForRememberedReceivers() {
    ServerList discovered;
    ServerInfo flood;
    for (int i = 0; i < 20000; ++i) {
        flood.ip = QStringLiteral("198.18.%1.%2").arg(i / 250).arg(1 + i % 250);
        discovered.add(flood);
    }
    QCOMPARE(discovered.count(), ServerList::kMaxReceivers);
    QCOMPARE(discovered.leftOut(), 20000 - ServerList::kMaxReceivers);
    QCOMPARE(discovered.indexOfIp(QStringLiteral("198.18.0.10")), 9);
    QCOMPARE(discovered.indexOfIp(QStringLiteral("198.18.79.250")), -1);

    QVERIFY(!discovered.add(receiver(1)));
    // The second argument marks a remembered receiver, which may pass the cap. It is appended, so
    // its index equals the old count, kMaxReceivers.
    QVERIFY(discovered.add(receiver(1), true));
    QCOMPARE(discovered.indexOfIp(receiver(1).ip), ServerList::kMaxReceivers);
    QVERIFY(!discovered.add(receiver(1), true));  // still once per address
    // Clearing must also reset the count of those left out and the lookup by address. Afterwards a
    // receiver is accepted without the flag and is found at index 0.
    discovered.clear();
    QCOMPARE(discovered.leftOut(), 0);
    QVERIFY(discovered.add(receiver(2)));
    QCOMPARE(discovered.indexOfIp(receiver(2).ip), 0);
}

// Replies from several engine threads at once: the first of a batch says so,
// each address comes once, and the inbox never holds more than its capacity.
void HistoryListTest::inboxBatchesRepliesFromManyThreadsAndStaysBounded() {
    DiscoveryInbox inbox;
    std::atomic<int> firsts{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&inbox, &firsts, t] {
            ServerInfo info;
            for (int i = 0; i < 1000; ++i) {
                // Each thread has its own third number, so the threads share no address. i % 200
                // runs through 200 addresses five times, which makes 800 different ones in 4000
                // calls.
                info.ip = QStringLiteral("198.18.%1.%2").arg(t).arg(i % 200);
                if (inbox.put(info))
                    ++firsts;
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    // Nothing is taken out before the threads have ended, so all the calls belong to one batch and
    // exactly one of them may report being the first.
    QCOMPARE(firsts.load(), 1);
    const QList<ServerInfo> batch = inbox.take();
    QCOMPARE(batch.size(), DiscoveryInbox::kCapacity);
    QSet<QString> addresses;
    for (const ServerInfo& info : batch)
        addresses.insert(info.ip);
    QCOMPARE(addresses.size(), batch.size());
    // Each address left out came five times, every time to a full inbox.
    QCOMPARE(inbox.takeDropped(), (4 * 200 - DiscoveryInbox::kCapacity) * 5);
    // Asking for the number of dropped replies also sets it back to zero.
    QCOMPARE(inbox.takeDropped(), 0);

    QVERIFY(inbox.put(receiver(0)));  // a new batch
    QVERIFY(!inbox.put(receiver(1)));
    inbox.clear();
    QVERIFY(inbox.take().isEmpty());
    // An emptied inbox starts a new batch, so the next reply counts as the first again.
    QVERIFY(inbox.put(receiver(0)));
}

// Receivers answer in the order given (a name, a serial, an address, and
// whether the user used it before); the receiver selected at the end.
void HistoryListTest::autoSelection_data() {
    // "name serial ip version [used|used@ip]": used at this or another address.
    QTest::addColumn<QStringList>("answers");
    // An empty text means that no receiver is selected once the last answer is in.
    QTest::addColumn<QString>("selected");
    QTest::newRow("first newcomer of version 1.0.8")
        << QStringList{"A sa 192.0.2.11 0x01000007", "B sb 192.0.2.12 0x01000008", "C sc 192.0.2.13 0x01000008"}
        << "192.0.2.12";
    QTest::newRow("used before, over an earlier newcomer")
        << QStringList{"B sb 192.0.2.12 0x01000008", "A sa 192.0.2.11 0x01000007 used"} << "192.0.2.11";
    QTest::newRow("used before, and a newcomer after it")
        << QStringList{"A sa 192.0.2.11 0x01000007 used", "B sb 192.0.2.12 0x01000008"} << "192.0.2.11";
    // The version is too low for a newcomer, so only earlier use could select it, and the history
    // knows this serial at a different address.
    QTest::newRow("same serial at another address is no used one")
        << QStringList{"A sa 203.0.113.9 0x01000007 used@192.0.2.11"} << "";
    // The name is what clashes here, and it costs even the receiver used before its selection.
    QTest::newRow("twin names: neither") << QStringList{"A sa 192.0.2.11 0x01000008 used",
                                                        "A sx 203.0.113.7 0x01000008"}
                                         << "";
    QTest::newRow("twin serials: neither")
        << QStringList{"A sa 192.0.2.11 0x01000008", "Z sa 203.0.113.7 0x01000008"} << "";
    // The third has the lower version and qualifies through earlier use; the clash between the
    // first two concerns only them.
    QTest::newRow("twins do not stop a third")
        << QStringList{"A sx 203.0.113.7 0x01000008", "A sy 203.0.113.8 0x01000008", "C sc 192.0.2.13 0x01000007 used"}
        << "192.0.2.13";
}

void HistoryListTest::autoSelection() {
    QFETCH(QStringList, answers);
    QFETCH(QString, selected);
    HistoryList history(path());
    ServerList discovered;
    QList<ServerInfo> replies;
    // The history is filled from all the answers before the first one is added to the discovered
    // list, as it would be when loaded from earlier runs.
    for (const QString& answer : answers) {
        const QStringList fields = answer.split(QLatin1Char(' '));
        ServerInfo info;
        info.name = fields.at(0);
        info.serial = fields.at(1);
        info.ip = fields.at(2);
        // With base 16, toUInt accepts the leading 0x.
        info.version = qint32(fields.at(3).toUInt(nullptr, 16));
        if (fields.size() > 4) {
            ServerInfo used = info;
            used.ip = fields.at(4).section(QLatin1Char('@'), 1, 1);
            history.remember(used.ip.isEmpty() ? info : used);
        }
        replies << info;
    }
    QString current;
    bool sweepFresh = true;
    for (const ServerInfo& info : replies) {
        // add() must succeed for the position passed on below to be right: the new receiver is the
        // last one, at count() - 1.
        QVERIFY(discovered.add(info, history.remembers(info)));
        const auto decision =
            AutoSelection::afterAdded(discovered, history, discovered.count() - 1, current, sweepFresh);
        // Plays the caller's part: the selection and the flag go into the next decision. The flag
        // drops at the first Select or Clear and stays down; other outcomes change neither.
        if (decision.outcome == AutoSelection::Outcome::Select) {
            current = discovered.entry(decision.index).ip;
            sweepFresh = false;
        } else if (decision.outcome == AutoSelection::Outcome::Clear) {
            current.clear();
            sweepFresh = false;
        }
    }
    QCOMPARE(current, selected);
}

void HistoryListTest::pinAskedIsRememberedUntilTheUserForgetsIt() {
    HistoryList history(path());
    ServerInfo asking = receiver(2);
    asking.mask = kServerMaskPinRequired;
    history.remember(asking);
    ServerInfo notAsking = asking;
    notAsking.mask = 0;
    // The same receiver answers again without the flag. The expectation checked below must
    // therefore be kept apart from the mask of the latest reply.
    history.remember(notAsking);  // what a reply says does not clear it
    HistoryList reread(path());
    reread.load();
    QVERIFY(reread.pinExpected(asking.serial));
    QVERIFY(!reread.pinExpected(receiver(3).serial));
    // An empty serial matches nothing, so receivers without one do not inherit each other's PIN.
    QVERIFY(!reread.pinExpected(QString()));
    reread.forgetPin(asking.serial);
    // A fresh object again, which shows that forgetPin() has saved the change and not just altered
    // its own list.
    HistoryList again(path());
    again.load();
    QVERIFY(!again.pinExpected(asking.serial));
}

void HistoryListTest::recordConversionCutsAndTerminatesTexts() {
    _ServerInfo record;
    std::memset(&record, 'x', sizeof record);  // no terminator anywhere
    // Ten bytes: nine characters and the terminator. This is the one text in the record that ends
    // before its field does.
    std::memcpy(record.ip, "192.0.2.5", 10);
    record.port = 8090;
    record.version = 0x01000008;
    record.mask = 1;
    const ServerInfo info = ServerInfo::fromRecord(record);
    QCOMPARE(info.ip, QStringLiteral("192.0.2.5"));
    // Without a terminator the reading must stop at the end of the field. The name therefore has
    // 38 characters and none from the field after it.
    QCOMPARE(info.name, QString(38, 'x'));
    QCOMPARE(info.serial, QString(64, 'x'));
    QCOMPARE(info.port, quint16(8090));
    QCOMPARE(info.version, 0x01000008);
    QCOMPARE(info.mask, 1u);

    ServerInfo longName = info;
    // This character takes three bytes in UTF-8. Twelve of them make 36 bytes and a thirteenth
    // would need 39, so the cut falls at 36; cutting at 37 would leave a broken character at the
    // end.
    longName.name = QString(20, QChar(0x4F1A));  // 60 bytes of UTF-8, the field holds 37
    const _ServerInfo cut = longName.toRecord();
    QCOMPARE(qstrnlen(cut.name, sizeof cut.name), size_t(36));  // 12 whole characters
    QCOMPARE(ServerInfo::fromRecord(cut).name, QString(12, QChar(0x4F1A)));
    // The serial read above filled its field completely. Written back, it gives up its last
    // character to make room for the terminator.
    QCOMPARE(qstrnlen(cut.serial, sizeof cut.serial), sizeof cut.serial - 1);
    QCOMPARE(QByteArray(cut.ip), QByteArray("192.0.2.5"));
    QCOMPARE(cut.port, uint16_t(8090));
}

// The class is declared in a .cpp file, so the moc output has to be included after it for the
// slots to be found and linked.
QTEST_MAIN(HistoryListTest)
#include "HistoryListTest.moc"
