// Sharing one window instead of a screen, from the settings window of the
// running client against a recording engine: the entry where the desktop
// can share a window, the picker of the listed windows with their titles and
// icons, the desktop's own dialog, and the end of a call whose window closed.
// Pictures of the picker and the entry go to <build>/screenshots.
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "ClientDriver.h"
#include "ConfigLabel.h"
#include "ConfigLabelButton.h"
#include "ConfigWindow.h"
#include "ConfigWindowDriver.h"
#include "FakeSteward.h"
#include "MainButton.h"
#include "WindowPicker.h"

namespace {

const QString kWindowEntry = QStringLiteral("一个窗口…");
constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff;

}  // namespace

class WindowShareTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entryIsOfferedWhereTheDesktopSharesWindows_data();
    void entryIsOfferedWhereTheDesktopSharesWindows();
    void pickerListsTheWindowsAndSharesTheChosenOne();
    void escapeInThePickerChangesNothing();
    void desktopsDialogPicksTheWindow();
    void windowGoneBeforeTheChoiceKeepsTheScreen();
    void closedWindowEndsTheCallWithAWord();

private:
    void start(int windowChoice, int screens = 1);
    // The settings window's screen list, opened.
    QList<ConfigLabel*> openScreenList();
    // Clicks the window entry and returns the picker it opens.
    WindowPicker* openPicker();
    QStringList entryNames() const;
    // Waits until the worker has passed every earlier choice to the engine:
    // it does them in turn, and this screen choice comes last.
    void settle(int screen);
    void saveScreenshot(QWidget* widget, const QString& name) const;

    QTemporaryDir dir_;
    QString startDir_;
    FakeSteward* engine_ = nullptr;
    std::unique_ptr<ClientDriver> client_;
    std::unique_ptr<ConfigWindowDriver> settings_;
    QList<ConfigLabel*> entries_;
};

void WindowShareTest::init() {
    QVERIFY(dir_.isValid());
    startDir_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());  // the history and choices files go here
    QFile::remove(QStringLiteral("user_choices.ini"));
}

void WindowShareTest::cleanup() {
    settings_.reset();
    client_.reset();
    engine_ = nullptr;
    QDir::setCurrent(startDir_);
}

void WindowShareTest::start(int windowChoice, int screens) {
    client_ = std::make_unique<ClientDriver>([=](StewardNotify* notify) {
        engine_ = new FakeSteward(notify);
        engine_->receivers = {FakeSteward::receiver("192.0.2.11", "Meeting Room")};
        engine_->screens = screens;
        engine_->windowChoiceValue = windowChoice;
        engine_->windows = {{7, QStringLiteral("Slides — Impress"), kRed, 16},
                            {9, QStringLiteral("终端"), 0, 0},
                            {11, QStringLiteral("Browser"), kBlue, 32}};
        return engine_;
    });
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), QStringLiteral("Meeting Room"), 5000);
}

QList<ConfigLabel*> WindowShareTest::openScreenList() {
    client_->window()->requestConfigPanel();
    ConfigWindow* shown = nullptr;
    if (!QTest::qWaitFor([&] { return (shown = ConfigWindowDriver::shown()) != nullptr; }, 5000))
        return {};
    settings_ = std::make_unique<ConfigWindowDriver>(shown);
    if (!settings_->click(settings_->tab(ConfigWindowDriver::ScreenTab)))
        return {};
    return settings_->visibleEntries();
}

WindowPicker* WindowShareTest::openPicker() {
    ConfigWindow* window = ConfigWindowDriver::shown();
    if (entries_.isEmpty() || !window || !settings_->click(entries_.last()))
        return nullptr;
    WindowPicker* picker = nullptr;
    if (!QTest::qWaitFor([&] { return (picker = window->findChild<WindowPicker*>()) && picker->isVisible(); }, 5000))
        return nullptr;
    return QTest::qWaitForWindowExposed(picker) ? picker : nullptr;
}

QStringList WindowShareTest::entryNames() const {
    QStringList names;
    for (ConfigLabel* entry : entries_)
        names << entry->accessibleName();
    return names;
}

void WindowShareTest::settle(int screen) {
    engine_->clearCalls();
    QVERIFY(settings_->click(entries_.value(screen)));
    const QString call = QStringLiteral("setScreen %1").arg(screen);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(call), 5000);
}

void WindowShareTest::saveScreenshot(QWidget* widget, const QString& name) const {
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(widget->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name));
}

void WindowShareTest::entryIsOfferedWhereTheDesktopSharesWindows_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("screens");
    QTest::addColumn<QStringList>("entries");  // empty: no screen tab
    QTest::newRow("none, one screen") << int(kWindowsNone) << 1 << QStringList{};
    QTest::newRow("none, two screens") << int(kWindowsNone) << 2 << QStringList{"显示器 0", "显示器 1"};
    QTest::newRow("listed, one screen") << int(kWindowsListed) << 1 << QStringList{"显示器 0", kWindowEntry};
    QTest::newRow("by the desktop, two screens")
        << int(kWindowsByDesktop) << 2 << QStringList{"显示器 0", "显示器 1", kWindowEntry};
}

void WindowShareTest::entryIsOfferedWhereTheDesktopSharesWindows() {
    QFETCH(int, choice);
    QFETCH(int, screens);
    QFETCH(QStringList, entries);
    start(choice, screens);
    client_->window()->requestConfigPanel();
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, 5000);
    ConfigWindowDriver settings(ConfigWindowDriver::shown());
    QCOMPARE(settings.tab(ConfigWindowDriver::ScreenTab)->isVisible(), !entries.isEmpty());
    if (entries.isEmpty())
        return;
    QVERIFY(settings.click(settings.tab(ConfigWindowDriver::ScreenTab)));
    entries_ = settings.visibleEntries();
    QCOMPARE(entryNames(), entries);
    QVERIFY(entries_.first()->isChecked());
    // Windows are listed when the picker opens, not before.
    QVERIFY(!engine_->calls().contains(QStringLiteral("windowCount")));
}

void WindowShareTest::pickerListsTheWindowsAndSharesTheChosenOne() {
    start(kWindowsListed);
    entries_ = openScreenList();
    QPointer<WindowPicker> picker = openPicker();  // it deletes itself once closed
    QVERIFY(picker);
    QCOMPARE(picker->parentWidget(), ConfigWindowDriver::shown());
    QVERIFY(!picker->accessibleName().isEmpty());
    auto* list = picker->findChild<QListWidget*>();
    QVERIFY(list);
    QCOMPARE(list->accessibleName(), QStringLiteral("窗口"));
    QCOMPARE(list->count(), 3);
    const QStringList titles{"Slides — Impress", "终端", "Browser"};
    const QVector<uint32_t> icons{kRed, 0, kBlue};
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->text(), titles[i]);
        // A window without an icon shows an empty one, in line with the others.
        const QImage shown = list->item(i)->icon().pixmap(32).toImage();
        QCOMPARE(shown.width(), 32);
        QCOMPARE(shown.pixel(shown.width() / 2, shown.height() / 2), QRgb(icons[i]));
    }
    saveScreenshot(picker, QStringLiteral("window-picker.png"));

    list->setCurrentRow(2);
    QPushButton* share = nullptr;
    for (QPushButton* button : picker->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("共享"))
            share = button;
    QVERIFY(share && share->isEnabled());
    QTest::mouseClick(share, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setWindow 11")), 5000);
    QVERIFY(!picker || !picker->isVisible());
    // The entry is ticked and says what is shared.
    QVERIFY(entries_.last()->isChecked());
    QVERIFY(!entries_.first()->isChecked());
    QCOMPARE(entries_.last()->detail(), QStringLiteral("Browser"));
    saveScreenshot(ConfigWindowDriver::shown(), QStringLiteral("settings-window-shared.png"));
    // The choices file keeps no window: the next run shares the screen.
    QVERIFY(!QFile::exists(QStringLiteral("user_choices.ini")));

    // A screen again: the window is no longer named.
    settle(0);
    QCOMPARE(entries_.last()->detail(), QString());
    QVERIFY(!entries_.last()->isChecked());
}

void WindowShareTest::escapeInThePickerChangesNothing() {
    start(kWindowsListed);
    entries_ = openScreenList();
    QPointer<WindowPicker> picker = openPicker();
    QVERIFY(picker);
    QTest::keyClick(picker.data(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!picker || !picker->isVisible(), 5000);
    QVERIFY(ConfigWindowDriver::shown());  // the settings window stays
    QVERIFY(entries_.first()->isChecked());
    QVERIFY(!entries_.last()->isChecked());
    QCOMPARE(entries_.last()->detail(), QString());
    settle(0);
    QVERIFY(engine_->callsStartingWith(QStringLiteral("setWindow")).isEmpty());
}

void WindowShareTest::desktopsDialogPicksTheWindow() {
    start(kWindowsByDesktop);
    entries_ = openScreenList();
    QVERIFY(settings_->click(entries_.last()));
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setWindow 0")), 5000);
    QVERIFY(!ConfigWindowDriver::shown()->findChild<WindowPicker*>());
    QVERIFY(entries_.last()->isChecked());
    QCOMPARE(entries_.last()->detail(), QStringLiteral("开始投屏时在桌面的对话框中选择"));
    QVERIFY(!engine_->calls().contains(QStringLiteral("windowCount")));
}

// The window closed between the listing and the choice.
void WindowShareTest::windowGoneBeforeTheChoiceKeepsTheScreen() {
    start(kWindowsListed);
    engine_->setWindowResult = -1;
    entries_ = openScreenList();
    WindowPicker* picker = openPicker();
    QVERIFY(picker);
    QTest::keyClick(picker->findChild<QListWidget*>(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(),
                              QStringList{"information: 无法共享这个窗口（它可能已经关闭），将继续共享屏幕。"}, 5000);
    QVERIFY(engine_->calls().contains(QStringLiteral("setWindow 7")));
    QVERIFY(entries_.first()->isChecked());
    QVERIFY(!entries_.last()->isChecked());
    QCOMPARE(entries_.last()->detail(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setScreen 0")), 5000);
}

// As when the user stopped the share on this desktop: a word in the window,
// the receiver still chosen, and the screen shared before chosen again.
void WindowShareTest::closedWindowEndsTheCallWithAWord() {
    start(kWindowsListed);
    entries_ = openScreenList();
    WindowPicker* picker = openPicker();
    QVERIFY(picker);
    picker->findChild<QListWidget*>()->setCurrentRow(0);
    QTest::keyClick(picker->findChild<QListWidget*>(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setWindow 7")), 5000);
    QCOMPARE(entries_.last()->detail(), QStringLiteral("Slides — Impress"));

    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    engine_->clearCalls();
    StewardNotify* notify = client_->window();
    std::thread([notify] {
        notify->onMediaFailure("capture: the shared window was closed");
        notify->onCallEnd(-1);
    }).join();
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->mirroring().state() == MirrorController::State::Idle, 5000);
    QCOMPARE(client_->window()->statusText(), QStringLiteral("共享的窗口已关闭，投屏已结束。"));
    QVERIFY(client_->messages().isEmpty());
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setScreen 0")), 5000);
    QVERIFY(entries_.first()->isChecked());
    QVERIFY(!entries_.last()->isChecked());
    QCOMPARE(entries_.last()->detail(), QString());
}

QTEST_MAIN(WindowShareTest)
#include "WindowShareTest.moc"
