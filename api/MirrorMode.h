// The mirror modes, named once for everyone who passes them on: the settings
// window offers office, video and performance; the user's choices file keeps
// the chosen number ("mirror/mode" in user_choices.ini); StewardIntf's
// setMirrorMode takes it and reads that mode's encoder settings from its
// section of TaviClient.ini. General, the file's first section, is no choice
// of the window's. Stored files hold these numbers: they never change.
//
// What the receiver is told is not this number but the engine's mode code
// for it (see Steward.cpp).
//
// Constants: any thread.
#pragma once

enum MirrorMode : int {
    kMirrorModeGeneral = 0,
    kMirrorModeOffice = 1,
    kMirrorModeVideo = 2,
    kMirrorModePerformance = 3,
};
