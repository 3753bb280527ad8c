// The configuration window against a recording engine, driven by mouse clicks
// on its drawn tabs and entries.
#include <QGraphicsLayout>
#include <QScreen>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include "ConfigLabel.h"
#include "ConfigLabelButton.h"
#include "ConfigList.h"
#include "ConfigWindow.h"
#include "ConfigWindowDriver.h"
#include "FakeSteward.h"
#include "GraphicsStyle.h"

namespace {

const QStringList kModes{"办公模式", "影音模式", "性能模式"};
const QStringList kCaptureModes{"模式1（固定帧率）", "模式2（画面变化时截屏）"};
const QStringList kAudio{
    "无",           "这台电脑的声音（默认播放设备）", "默认麦克风（默认录制设备）", "默认通信设备", "Tavi Test Sink 1",
    "扬声器 (内置)"};
const QStringList kScreens{"显示器 0", "显示器 1"};
using Tab = ConfigWindowDriver::Tab;
constexpr Tab ModeTab = ConfigWindowDriver::ModeTab, CaptureTab = ConfigWindowDriver::CaptureTab,
              AudioTab = ConfigWindowDriver::AudioTab, ScreenTab = ConfigWindowDriver::ScreenTab;

}  // namespace

class ConfigWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startingMarksFollowTheEngine();
    void oneScreenHidesTheScreenTab();
    void severalScreensAreListed();
    void entriesReachTheEngine_data();
    void entriesReachTheEngine();
    void clickingATabSwapsTheList();
    void clickingTheCurrentTabChangesNothing();
    void tickMovesToTheClickedEntry();
    void opensBesideTheMainWindow_data();
    void opensBesideTheMainWindow();
    void escapeCloses();

private:
    void build(int mirrorMode = 2);
    QList<ConfigLabel*> entries(ConfigList* list) const { return ConfigWindowDriver::entries(list); }
    ConfigLabelButton* tab(int index) const { return driver_->tab(index); }
    ConfigList* visibleList() const { return driver_->visibleList(); }
    void click(QGraphicsItem* item) { QVERIFY(driver_->click(item)); }
    template <typename Item>
    static QImage rendering(Item* item);
    template <typename Item>
    static bool shows(Item* item, const QString& text);
    // The texts of the checked entries, recognised among candidates.
    static QStringList checkedTexts(const QList<ConfigLabel*>& labels, const QStringList& candidates);

    std::unique_ptr<GraphicsStyle> style_;
    std::unique_ptr<FakeSteward> engine_;
    std::unique_ptr<ConfigWindow> window_;
    std::unique_ptr<ConfigWindowDriver> driver_;
};

void ConfigWindowTest::init() {
    style_ = std::make_unique<GraphicsStyle>();
    engine_ = std::make_unique<FakeSteward>(nullptr);
    engine_->audioDevices = QStringList{QStringLiteral("Tavi Test Sink 1"), QStringLiteral("扬声器 (内置)")};
}

void ConfigWindowTest::cleanup() {
    driver_.reset();
    window_.reset();
    engine_.reset();
    style_.reset();
}

void ConfigWindowTest::build(int mirrorMode) {
    window_ = std::make_unique<ConfigWindow>(engine_->audioDevices, engine_->screens, mirrorMode, nullptr);
    // The choices reach the engine as the mirroring flow passes them on.
    FakeSteward* engine = engine_.get();
    connect(window_.get(), &ConfigWindow::mirrorModeChosen, [engine](int mode) { engine->setMirrorMode(mode); });
    connect(window_.get(), &ConfigWindow::captureModeChosen,
            [engine](bool changeDriven) { engine->streamer()->setVideoMode(changeDriven); });
    connect(window_.get(), &ConfigWindow::audioDeviceChosen, [engine](int id) { engine->setAudioDevice(id); });
    connect(window_.get(), &ConfigWindow::screenChosen, [engine](int index) { engine->setScreen(index); });
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    driver_ = std::make_unique<ConfigWindowDriver>(window_.get());
}

template <typename Item>
QImage ConfigWindowTest::rendering(Item* item) {
    QImage image(item->size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    option.rect = image.rect();
    item->paint(&painter, &option, nullptr);
    return image;
}

// Whether item shows text: it must draw exactly like a fresh item of its
// kind with that text, in the same size and state.
template <typename Item>
bool ConfigWindowTest::shows(Item* item, const QString& text) {
    if (!item)
        return false;
    Item reference(text, nullptr);
    reference.resize(item->size());
    reference.setChecked(item->isChecked());
    return rendering(item) == rendering(&reference);
}

QStringList ConfigWindowTest::checkedTexts(const QList<ConfigLabel*>& labels, const QStringList& candidates) {
    QStringList texts;
    for (ConfigLabel* label : labels) {
        if (!label->isChecked())
            continue;
        QString shown = QStringLiteral("?");
        for (const QString& candidate : candidates) {
            if (shows(label, candidate))
                shown = candidate;
        }
        texts << shown;
    }
    return texts;
}

void ConfigWindowTest::startingMarksFollowTheEngine() {
    build(2);
    const QStringList tabTexts{"投屏模式", "截屏设置", "音频设备", "切换分屏"};
    for (int i = 0; i < tabTexts.size(); ++i)
        QVERIFY2(shows(tab(i), tabTexts[i]), qPrintable(tabTexts[i]));
    QVERIFY(tab(ModeTab)->isChecked());
    QList<ConfigLabel*> modes = entries(visibleList());
    QCOMPARE(modes.size(), kModes.size());
    for (int i = 0; i < kModes.size(); ++i)
        QVERIFY2(shows(modes[i], kModes[i]), qPrintable(kModes[i]));
    QCOMPARE(checkedTexts(modes, kModes), QStringList{"影音模式"});
    QVERIFY(!shows(modes[0], kModes[1]));  // the comparison does tell texts apart
    window_->grab().save(QStringLiteral("client_config_window.png"));

    click(tab(CaptureTab));
    QCOMPARE(checkedTexts(entries(visibleList()), kCaptureModes), QStringList{kCaptureModes[0]});
    click(tab(AudioTab));
    QList<ConfigLabel*> audio = entries(visibleList());
    QCOMPARE(audio.size(), kAudio.size());
    for (int i = 0; i < kAudio.size(); ++i)
        QVERIFY2(shows(audio[i], kAudio[i]), qPrintable(kAudio[i]));
    QCOMPARE(checkedTexts(audio, kAudio), QStringList{"这台电脑的声音（默认播放设备）"});
}

void ConfigWindowTest::oneScreenHidesTheScreenTab() {
    engine_->screens = 1;
    build();
    QVERIFY(!tab(ScreenTab)->isVisible());
}

void ConfigWindowTest::severalScreensAreListed() {
    engine_->screens = 2;
    build();
    click(tab(ScreenTab));
    QList<ConfigLabel*> screens = entries(visibleList());
    QCOMPARE(screens.size(), 2);
    QVERIFY(shows(screens[0], kScreens[0]));
    QVERIFY(shows(screens[1], kScreens[1]));
    QCOMPARE(checkedTexts(screens, kScreens), QStringList{"显示器 0"});
}

void ConfigWindowTest::entriesReachTheEngine_data() {
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("call");
    QTest::newRow("office") << int(ModeTab) << 0 << "setMirrorMode 1";
    QTest::newRow("video") << int(ModeTab) << 1 << "setMirrorMode 2";
    QTest::newRow("performance") << int(ModeTab) << 2 << "setMirrorMode 3";
    QTest::newRow("no audio") << int(AudioTab) << 0 << "setAudioDevice -4";
    QTest::newRow("default playback") << int(AudioTab) << 1 << "setAudioDevice -3";
    QTest::newRow("default recording") << int(AudioTab) << 2 << "setAudioDevice -2";
    QTest::newRow("default communication") << int(AudioTab) << 3 << "setAudioDevice -1";
    QTest::newRow("first device") << int(AudioTab) << 4 << "setAudioDevice 0";
    QTest::newRow("second device") << int(AudioTab) << 5 << "setAudioDevice 1";
    QTest::newRow("second screen") << int(ScreenTab) << 1 << "setScreen 1";
    QTest::newRow("first screen") << int(ScreenTab) << 0 << "setScreen 0";
}

void ConfigWindowTest::entriesReachTheEngine() {
    QFETCH(int, tabIndex);
    QFETCH(int, entry);
    QFETCH(QString, call);
    engine_->screens = 3;
    build();
    if (tabIndex != ModeTab)
        click(tab(tabIndex));
    engine_->clearCalls();
    click(entries(visibleList()).value(entry));
    QCOMPARE(engine_->calls(), QStringList{call});
    // Clicking the ticked entry again repeats the call.
    click(entries(visibleList()).value(entry));
    QCOMPARE(engine_->calls(), (QStringList{call, call}));
}

void ConfigWindowTest::clickingATabSwapsTheList() {
    build();
    ConfigList* modes = visibleList();
    click(tab(CaptureTab));
    ConfigList* capture = visibleList();
    QVERIFY(capture && capture != modes);
    QVERIFY(tab(CaptureTab)->isChecked());
    QVERIFY(!tab(ModeTab)->isChecked());

    engine_->clearCalls();
    click(entries(capture).value(1));
    click(entries(capture).value(0));
    QCOMPARE(engine_->fakeStreamer().videoModes, (QVector<bool>{true, false}));
    QVERIFY(engine_->calls().isEmpty());
}

void ConfigWindowTest::clickingTheCurrentTabChangesNothing() {
    build();
    ConfigList* modes = visibleList();
    engine_->clearCalls();
    click(tab(ModeTab));
    QCOMPARE(visibleList(), modes);
    QVERIFY(tab(ModeTab)->isChecked());
    QVERIFY(!tab(CaptureTab)->isChecked());
    QVERIFY(engine_->calls().isEmpty());
}

void ConfigWindowTest::tickMovesToTheClickedEntry() {
    build();
    QList<ConfigLabel*> modes = entries(visibleList());
    click(modes[2]);
    QCOMPARE(checkedTexts(modes, kModes), QStringList{"性能模式"});
    click(modes[0]);
    QCOMPARE(checkedTexts(modes, kModes), QStringList{"办公模式"});
    // Marks stay while the window is closed and shown again.
    window_->close();
    window_->show();
    QCOMPARE(checkedTexts(modes, kModes), QStringList{"办公模式"});
}

void ConfigWindowTest::opensBesideTheMainWindow_data() {
    QTest::addColumn<QPoint>("anchorAt");
    QTest::addColumn<bool>("onTheRight");
    QTest::newRow("room on the right") << QPoint(100, 100) << true;
    QTest::newRow("at the right edge") << QPoint(1500, 100) << false;
}

// Never over the main window, always on the screen.
void ConfigWindowTest::opensBesideTheMainWindow() {
    QFETCH(QPoint, anchorAt);
    QFETCH(bool, onTheRight);
    build();
    window_->hide();
    QWidget anchor(nullptr, Qt::FramelessWindowHint);
    anchor.setGeometry(QRect(anchorAt, QSize(362, 535)));
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));

    window_->showBeside(&anchor);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    const QRect placed = window_->frameGeometry();
    QVERIFY2(!placed.intersects(anchor.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y())));
    QCOMPARE(placed.left() > anchor.frameGeometry().left(), onTheRight);
    QVERIFY(anchor.screen()->availableGeometry().contains(placed));
}

void ConfigWindowTest::escapeCloses() {
    build();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QVERIFY(!window_->isVisible());
}

QTEST_MAIN(ConfigWindowTest)
#include "ConfigWindowTest.moc"
