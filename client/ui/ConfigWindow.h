// The configuration window: mirror mode, capture mode, audio source and, with
// more than one screen, the screen to capture. Each choice goes to the engine
// at once; the window only keeps the ticks in its lists.
#pragma once

#include "GraphicsWindow.h"

class ConfigLableButton;
class ConfigList;
class StewardIntf;

class ConfigWindow : public GraphicsWindow {
    Q_OBJECT

public:
    // mirrorMode is the mode the engine is in (1 office, 2 video,
    // 3 performance); its entry gets the initial tick.
    ConfigWindow(StewardIntf* engine, int mirrorMode, QWidget* parent);

private slots:
    void onModeTabSelected(bool checked);
    void onVideoTabSelected(bool checked);
    void onAudioTabSelected(bool checked);
    void onScreenTabSelected(bool checked);
    void modeSelected(int index);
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
    void fillAudioList();
    void fillScreenList();
    void showTab(Tab tab, bool alreadyCurrent);
    static QStringList monitorNames(int screens);

    StewardIntf* engine_;
    ConfigLableButton* tabs_[TabCount] = {};
    ConfigList* lists_[TabCount] = {};
};
