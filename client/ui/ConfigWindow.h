// The configuration window: mirror mode, capture mode, audio source and, with
// more than one screen or where one window can be shared alone, the screen or
// window to capture. It is given the devices once,
// when built; each choice leaves as a signal at once, for the mirroring flow
// to hand to the engine in turn with its other requests. The window only
// keeps the ticks in its lists.
#pragma once

#include "GraphicsWindow.h"
#include "MirrorMode.h"
#include "WindowPicker.h"

#include <QStringList>

#include <functional>

class ConfigLabelButton;
class ConfigList;

class ConfigWindow : public GraphicsWindow {
    Q_OBJECT

public:
    // The engine's audio devices (ids 0 on) and screens. mirrorMode is the
    // mode the engine is in; its entry gets the initial tick, as do the
    // default playback device and screen 0.
    ConfigWindow(const QStringList& audioDevices, int screenCount, int mirrorMode, QWidget* parent);

    // What the lists tick.
    struct Choices {
        int mirrorMode = kMirrorModeVideo;  // one the window offers
        bool changeDriven = false;          // capture mode 2
        int audioDevice = -3;               // -4 none, -3..-1 the defaults, then the devices
        int screen = 0;
    };
    // Whether the mode list offers this mirror mode (General it does not).
    static bool offers(int mirrorMode);
    // Ticks these choices (a restored set), emitting nothing.
    void showChoices(const Choices& choices);
    // What each mirror mode sends, shown beside it: details[0] for office,
    // [1] video, [2] performance; an empty or missing one shows nothing.
    void showModeDetails(const QStringList& details);

    // The screens' names as the display server knows them ("DP-1"), in the
    // engine's order, shown beside their numbers; a missing one shows none.
    void showScreenNames(const QStringList& names);

    // Offers "a window…" after the screens. choice is the media library's
    // StreamerWindowChoice: with kWindowsListed the entry opens a picker of
    // what listWindows gives at that moment; with kWindowsByDesktop the
    // desktop's own dialog picks when mirroring starts. kWindowsNone offers
    // nothing.
    void offerWindows(int choice, std::function<QVector<WindowPicker::Entry>()> listWindows);
    // The shared window is gone: the tick goes back to the screen shared
    // before, which is chosen again (screenChosen).
    void returnToScreen();

    // Shows, raises and activates the window next to anchor (the main
    // window): on its right where the screen has room, else on its left,
    // always inside the screen's free area.
    void showBeside(const QWidget* anchor);

signals:
    // The engine's mirror mode: office, video or performance.
    void mirrorModeChosen(int mode);
    // The media library's capture mode: true captures only on change.
    void captureModeChosen(bool changeDriven);
    // The engine's audio source id (-4 none .. -1, then the devices).
    void audioDeviceChosen(int id);
    void screenChosen(int index);
    // A window instead of a screen: its id, or 0 for the one the desktop's
    // dialog will offer.
    void windowChosen(quint32 id);

protected:
    // Escape closes the window, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void onModeTabSelected(bool checked);
    void onVideoTabSelected(bool checked);
    void onAudioTabSelected(bool checked);
    void onScreenTabSelected(bool checked);
    void modeSelected(int row);
    void videoSelected(int index);
    void audioSelected(int index);
    void screenSelected(int index);

private:
    enum Tab { ModeTab, VideoTab, AudioTab, ScreenTab, TabCount };

    void buildDecoration();
    void buildLists(QGraphicsItem* panel);
    void buildTabs();
    void fillModeList(int mirrorMode);
    void fillVideoList();
    void fillAudioList(const QStringList& devices);
    void fillScreenList(int screens);
    void showTab(Tab tab, bool alreadyCurrent);
    void pickWindow();
    void shareWindow(quint32 id, const QString& shown);

    ConfigLabelButton* tabs_[TabCount] = {};
    ConfigList* lists_[TabCount] = {};
    int screenCount_ = 0;
    int windowChoice_ = 0;  // kWindowsNone
    std::function<QVector<WindowPicker::Entry>()> listWindows_;
    int windowRow_ = -1;       // the window entry's row in the screen list, -1 for none
    int sharedScreenRow_ = 0;  // the screen shared last, or before the window
    bool windowShared_ = false;
};
