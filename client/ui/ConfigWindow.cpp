/*
 * Builds a fixed-size window of four tabs, each with its own list, and turns clicked rows into
 * signals carrying a mode, a capture choice, an audio id, a screen index or a window id. One Tab
 * value indexes both a tab and its list. The screen list can end in an extra row for sharing a
 * window; windowRow_, windowShared_ and sharedScreenRow_ track it, so the tick can return to the
 * screen chosen last. showChoices sets the ticks from outside without emitting anything.
 */
#include "ConfigWindow.h"

#include <QGraphicsScene>
#include <QScreen>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsWidget>
#include <QKeyEvent>
#include <QPalette>

#include <iterator>

#include "ConfigCloseButton.h"
#include "ConfigLabel.h"
#include "ConfigLabelButton.h"
#include "ConfigList.h"
#include "GraphicsStyle.h"
#include "StreamerIntf.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// The four fixed audio entries stand for the ids -4..-1; enumerated devices
// follow from id 0.
constexpr int kFixedAudioEntries = 4;

// The mirror modes the mode list offers, in its order.
const struct {
    MirrorMode mode;
    const char* text;
} kOfferedModes[] = {
    {kMirrorModeOffice, QT_TRANSLATE_NOOP("ConfigWindow", "办公模式")},
    {kMirrorModeVideo, QT_TRANSLATE_NOOP("ConfigWindow", "影音模式")},
    {kMirrorModePerformance, QT_TRANSLATE_NOOP("ConfigWindow", "性能模式")},
};
constexpr int kOfferedModeCount = int(std::size(kOfferedModes));

// The list row of a mode, -1 for one the list does not offer.
int modeRow(int mode) {
    for (int row = 0; row < kOfferedModeCount; ++row) {
        if (kOfferedModes[row].mode == mode)
            return row;
    }
    return -1;
}

}  // namespace

bool ConfigWindow::offers(int mirrorMode) { return modeRow(mirrorMode) >= 0; }

ConfigWindow::ConfigWindow(const QStringList& audioDevices, int screenCount, int mirrorMode, QWidget* parent)
    : GraphicsWindow(new QGraphicsScene(0, 0, kWidth, kHeight), parent) {
    setWindowTitle(tr("设置"));
    setFixedSize(kWidth, kHeight);
    scene()->setBackgroundBrush(QColor(238, 242, 251));
    buildDecoration();

    auto* panel = new QGraphicsWidget;
    panel->resize(571, 527);
    panel->setPos(230, 73);
    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::Window, Qt::white);
    panel->setPalette(palette);
    // A QGraphicsWidget fills itself with its Window brush only when this is set.
    panel->setAutoFillBackground(true);
    scene()->addItem(panel);

    // Lists and tabs must exist before the fill methods run: those add rows to lists_, and
    // fillScreenList may hide a tab.
    buildLists(panel);
    buildTabs();
    fillModeList(mirrorMode);
    fillVideoList();
    fillAudioList(audioDevices);
    fillScreenList(screenCount);
}

void ConfigWindow::buildDecoration() {
    scene()->addPixmap(GraphicsStyle::pixmap(QStringLiteral(":/windows/grayconfig.png")))->setPos(36, 25);

    auto* title = scene()->addSimpleText(tr("配 置"));
    title->setBrush(GraphicsStyle::instance().rowTextColor);
    title->setFont(GraphicsStyle::yaHei(15, 63));
    title->setPos(70, 25);

    auto* close = new ConfigCloseButton(GraphicsStyle::instance().greyColor, nullptr);
    close->setPos(750, 21);
    scene()->addItem(close);
    connect(close, SIGNAL(clicked(bool)), this, SLOT(close()));
}

void ConfigWindow::buildLists(QGraphicsItem* panel) {
    // In the order of the Tab values, because the loop index picks both the list and its slot.
    const char* handlers[TabCount] = {SLOT(modeSelected(int)), SLOT(videoSelected(int)), SLOT(audioSelected(int)),
                                      SLOT(screenSelected(int))};
    for (int tab = 0; tab < TabCount; ++tab) {
        lists_[tab] = new ConfigList(panel);
        lists_[tab]->setPos(0, 0);
        connect(lists_[tab], SIGNAL(selected(int)), this, handlers[tab]);
        // The lists lie on top of one another in the panel, so only the open tab's may be visible.
        lists_[tab]->setVisible(tab == ModeTab);
    }
}

void ConfigWindow::buildTabs() {
    const struct {
        QString text;
        const char* slot;
    } tabs[TabCount] = {
        {tr("投屏模式"), SLOT(onModeTabSelected(bool))},
        {tr("截屏设置"), SLOT(onVideoTabSelected(bool))},
        {tr("音频设备"), SLOT(onAudioTabSelected(bool))},
        {tr("切换分屏"), SLOT(onScreenTabSelected(bool))},
    };
    for (int tab = 0; tab < TabCount; ++tab) {
        tabs_[tab] = new ConfigLabelButton(tabs[tab].text, nullptr);
        // Each tab is 53 high, so they stack without gaps from the panel's top: 73, 126, 179, 232.
        tabs_[tab]->setPos(0, 73 + 53 * tab);
        scene()->addItem(tabs_[tab]);
        connect(tabs_[tab], SIGNAL(clicked(bool)), this, tabs[tab].slot);
    }
    tabs_[ModeTab]->setChecked(true);
}

void ConfigWindow::fillModeList(int mirrorMode) {
    ConfigList* list = lists_[ModeTab];
    for (const auto& offered : kOfferedModes)
        list->addItem(tr(offered.text));
    // A mode the list does not offer gives row -1, which matches no entry and leaves the list
    // without a tick.
    list->select(modeRow(mirrorMode));
}

void ConfigWindow::fillVideoList() {
    ConfigList* list = lists_[VideoTab];
    list->addItem(tr("模式1（固定帧率）"));
    list->addItem(tr("模式2（画面变化时截屏）"));
    list->select(0);
}

// Named by what a user hears in them: the default playback device's
// monitor is the sound this computer plays; the media library lists the
// sinks' monitors before the microphones.
void ConfigWindow::fillAudioList(const QStringList& devices) {
    ConfigList* list = lists_[AudioTab];
    list->addItem(tr("无"));
    list->addItem(tr("这台电脑的声音（默认播放设备）"));
    list->addItem(tr("默认麦克风（默认录制设备）"));
    list->addItem(tr("默认通信设备"));
    // Row 1 is id -3, this computer's sound. The devices added next start at row 4, which is id 0.
    list->select(1);
    for (const QString& device : devices)
        list->addItem(device);
}

void ConfigWindow::fillScreenList(int screens) {
    screenCount_ = screens;
    if (screens < 2) {
        // The list stays empty here, which is how offerWindows knows that it has to add the
        // screen's row itself.
        tabs_[ScreenTab]->hide();
        return;
    }
    ConfigList* list = lists_[ScreenTab];
    for (int i = 0; i < screens; ++i)
        list->addItem(tr("显示器") + QLatin1Char(' ') + QString::number(i));
    list->select(0);
}

// With one screen the list is built here: the screen beside the window.
void ConfigWindow::offerWindows(int choice, std::function<QVector<WindowPicker::Entry>()> listWindows) {
    // A windowRow_ of 0 or more means the row is already there, so a second offer changes nothing.
    if (choice == kWindowsNone || windowRow_ >= 0 || screenCount_ < 1)
        return;
    windowChoice_ = choice;
    listWindows_ = std::move(listWindows);
    ConfigList* list = lists_[ScreenTab];
    if (list->count() == 0) {
        list->addItem(tr("显示器") + QLatin1Char(' ') + QString::number(0));
        list->select(0);
    }
    // Read before the row is appended, so it is the new row's index: 2 after two screens, 1 after
    // one.
    windowRow_ = list->count();
    list->addItem(tr("一个窗口…"));
    tabs_[ScreenTab]->show();
}

void ConfigWindow::returnToScreen() {
    if (!windowShared_)
        return;
    // windowShared_ is set only after a click on the window row, so windowRow_ is valid and entry
    // is not null here.
    windowShared_ = false;
    lists_[ScreenTab]->entry(windowRow_)->setDetail(QString());
    lists_[ScreenTab]->select(sharedScreenRow_);
    // select emits nothing, so the change back to the screen has to be announced here.
    emit screenChosen(sharedScreenRow_);
}

void ConfigWindow::showChoices(const Choices& choices) {
    lists_[ModeTab]->select(modeRow(choices.mirrorMode));
    lists_[VideoTab]->select(choices.changeDriven ? 1 : 0);
    // Turns an id back into its row: -4 becomes row 0, and the first enumerated device, id 0,
    // becomes row 4.
    lists_[AudioTab]->select(choices.audioDevice + kFixedAudioEntries);
    lists_[ScreenTab]->select(choices.screen);
    // Remembered so that returnToScreen or a cancelled picker can put the tick back on this
    // screen.
    sharedScreenRow_ = choices.screen;
}

void ConfigWindow::showModeDetails(const QStringList& details) {
    const ConfigList* modes = lists_[ModeTab];
    // value gives an empty string past the end of details, so rows without one have their detail
    // cleared.
    for (int i = 0; i < modes->count(); ++i)
        modes->entry(i)->setDetail(details.value(i));
}

void ConfigWindow::showScreenNames(const QStringList& names) {
    const ConfigList* screens = lists_[ScreenTab];
    for (int i = 0; i < screens->count(); ++i)
        screens->entry(i)->setDetail(names.value(i));
}

void ConfigWindow::showBeside(const QWidget* anchor) {
    const QRect beside = anchor->frameGeometry();
    const QScreen* screen = anchor->screen();
    const QRect room = screen ? screen->availableGeometry() : beside;
    QRect placed(QPoint(beside.right() + 1, beside.top()), frameGeometry().size());
    // The right side is preferred. With a screen ending at 1919, an anchor spanning 1000 to 1499
    // and a frame 800 wide, the window would reach 2299, so it moves to the left side and spans
    // 200 to 999.
    if (placed.right() > room.right())
        placed.moveRight(beside.left() - 1);
    // Keeps the window on the screen if neither side has room. qMax stops the upper bound from
    // falling below the lower one when the window is larger than the screen; the left and top
    // edges then stay visible.
    placed.moveLeft(qBound(room.left(), placed.left(), qMax(room.left(), room.right() - placed.width() + 1)));
    placed.moveTop(qBound(room.top(), placed.top(), qMax(room.top(), room.bottom() - placed.height() + 1)));
    move(placed.topLeft());
    show();
    raise();
    activateWindow();
}

void ConfigWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        GraphicsWindow::keyPressEvent(event);
}

void ConfigWindow::showTab(Tab shown, bool alreadyCurrent) {
    // The flag is the checked state that the tab's clicked signal delivered; true counts as
    // already open.
    if (alreadyCurrent)
        return;
    for (int tab = 0; tab < TabCount; ++tab) {
        tabs_[tab]->setChecked((tab == shown));
        lists_[tab]->setVisible(tab == shown);
    }
}

void ConfigWindow::onModeTabSelected(bool checked) { showTab(ModeTab, checked); }
void ConfigWindow::onVideoTabSelected(bool checked) { showTab(VideoTab, checked); }
void ConfigWindow::onAudioTabSelected(bool checked) { showTab(AudioTab, checked); }
void ConfigWindow::onScreenTabSelected(bool checked) { showTab(ScreenTab, checked); }

void ConfigWindow::modeSelected(int row) {
    if (row >= 0 && row < kOfferedModeCount)
        emit mirrorModeChosen(kOfferedModes[row].mode);
}

// Row 0 is the fixed frame rate and row 1 capture on change, the same mapping as in showChoices.
void ConfigWindow::videoSelected(int index) { emit captureModeChosen(index != 0); }

void ConfigWindow::audioSelected(int index) { emit audioDeviceChosen(index - kFixedAudioEntries); }

void ConfigWindow::screenSelected(int index) {
    // A click on the window row shares nothing yet: pickWindow decides, and sharedScreenRow_ keeps
    // the last screen in case the user cancels.
    if (index == windowRow_) {
        pickWindow();
        return;
    }
    // Choosing a screen ends the sharing of a window, so the window's title must leave its row.
    if (windowShared_) {
        windowShared_ = false;
        lists_[ScreenTab]->entry(windowRow_)->setDetail(QString());
    }
    sharedScreenRow_ = index;
    emit screenChosen(index);
}

// The tick stays on the window entry only once a window is chosen.
void ConfigWindow::pickWindow() {
    // No picker here: the row's text says the choice is made in the desktop's dialog when
    // mirroring starts, and id 0 is sent in place of a window's id.
    if (windowChoice_ == kWindowsByDesktop) {
        shareWindow(0, tr("开始投屏时在桌面的对话框中选择"));
        return;
    }
    // The windows are listed anew for each picker. The test is needed because calling an empty
    // std::function throws.
    auto* picker = new WindowPicker(listWindows_ ? listWindows_() : QVector<WindowPicker::Entry>{}, this);
    connect(picker, &WindowPicker::windowChosen, this,
            [this](const WindowPicker::Entry& window) { shareWindow(window.id, window.title); });
    // The click has already ticked the window row. On cancel the tick stays there if a window is
    // still shared, and otherwise returns to the last screen.
    connect(picker, &QDialog::rejected, this,
            [this] { lists_[ScreenTab]->select(windowShared_ ? windowRow_ : sharedScreenRow_); });
    // open returns at once, so the choice or the cancel arrives later through the connections
    // above.
    picker->open();
}

void ConfigWindow::shareWindow(quint32 id, const QString& shown) {
    // Set before the signal, so that a slot calling returnToScreen finds the window shared and can
    // undo it.
    windowShared_ = true;
    lists_[ScreenTab]->select(windowRow_);
    lists_[ScreenTab]->entry(windowRow_)->setDetail(shown);
    emit windowChosen(id);
}
