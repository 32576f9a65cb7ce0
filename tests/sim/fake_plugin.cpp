// A tiny plug-in for the stand-in simulator's own tests, loaded like the real
// one: its XPLM symbols stay undefined and bind to navtrak_xplm at dlopen.
//
// At start it registers a draw callback on phases 5 (legacy 3-D) and 35
// (first 2-D), a key sniffer, a window and a "FAKE" menu with two items.
// What it does is visible to the test through data references and drawing:
// - frame tick: reads "sim/time/paused", writes the phase into
//   "sim/cockpit/autopilot/autopilot_mode";
// - key sniffer: writes the character into "sim/cockpit/radios/transponder_code"
//   and eats 'x' (returns 0), lets every other key through;
// - window: draws a dark box over its geometry and "fake" at (left + 3, top - 12);
//   its mouse callback writes the status into
//   "sim/cockpit/radios/transponder_mode" and consumes the click;
// - menu handler: writes item reference + 100 * menu reference into
//   "sim/time/local_date_days";
// - disable and stop each write into "sim/weather/cloud_type[0]" (1 and 2);
// - message 1 makes the next stop tidy (window destroyed, callbacks
//   unregistered); otherwise stop leaves everything behind.
// The description reports how many starts this copy of the module has seen,
// to show that a reload starts from zeroed state.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/xplm.h"

namespace {

int gStarts = 0;
int gTidy = 0;
XPLMDataRef gPaused = nullptr;    ///< sim/time/paused
XPLMDataRef gAutopilot = nullptr; ///< sim/cockpit/autopilot/autopilot_mode
XPLMDataRef gCode = nullptr;      ///< sim/cockpit/radios/transponder_code
XPLMDataRef gMode = nullptr;      ///< sim/cockpit/radios/transponder_mode
XPLMDataRef gDate = nullptr;      ///< sim/time/local_date_days
XPLMDataRef gCloud = nullptr;     ///< sim/weather/cloud_type[0]
XPLMWindowID gWindow = nullptr;

int Tick(XPLMDrawingPhase phase, int, void *) {
    XPLMGetDatai(gPaused);
    XPLMSetDatai(gAutopilot, phase);
    return 1;
}

int Sniff(char character, XPLMKeyFlags, char, void *) {
    XPLMSetDatai(gCode, character);
    return character == 'x' ? 0 : 1;
}

void DrawWindow(XPLMWindowID window, void *) {
    int left = 0, top = 0, right = 0, bottom = 0;
    XPLMGetWindowGeometry(window, &left, &top, &right, &bottom);
    XPLMDrawTranslucentDarkBox(left, top, right, bottom);
    float cyan[3] = {0.6f, 0.9f, 0.9f};
    char text[] = "fake";
    XPLMDrawString(cyan, left + 3, top - 12, text, nullptr, xplmFont_Basic);
}

void HandleKey(XPLMWindowID, char, XPLMKeyFlags, char, void *, int) {}

int HandleMouse(XPLMWindowID, int, int, XPLMMouseStatus status, void *) {
    XPLMSetDatai(gMode, status);
    return 1;
}

void MenuHandler(void *menuRef, void *itemRef) {
    const auto menu = static_cast<int>(reinterpret_cast<std::intptr_t>(menuRef));
    const auto item = static_cast<int>(reinterpret_cast<std::intptr_t>(itemRef));
    XPLMSetDatai(gDate, item + 100 * menu);
}

} // namespace

NAVTRAK_EXPORT int XPluginStart(char *name, char *signature, char *description) {
    ++gStarts;
    std::strcpy(name, "FakePlugin");
    std::strcpy(signature, "navtrak.tests.fake");
    std::snprintf(description, 256, "starts=%d", gStarts);

    gPaused = XPLMFindDataRef("sim/time/paused");
    gAutopilot = XPLMFindDataRef("sim/cockpit/autopilot/autopilot_mode");
    gCode = XPLMFindDataRef("sim/cockpit/radios/transponder_code");
    gMode = XPLMFindDataRef("sim/cockpit/radios/transponder_mode");
    gDate = XPLMFindDataRef("sim/time/local_date_days");
    gCloud = XPLMFindDataRef("sim/weather/cloud_type[0]");

    XPLMRegisterDrawCallback(Tick, xplm_Phase_FirstCockpit, 0, nullptr);
    XPLMRegisterDrawCallback(Tick, xplm_Phase_Terrain, 0, nullptr);
    XPLMRegisterKeySniffer(Sniff, 1, nullptr);
    gWindow = XPLMCreateWindow(10, 30, 90, 2, 1, DrawWindow, HandleKey, HandleMouse, nullptr);

    const int item = XPLMAppendMenuItem(XPLMFindPluginsMenu(), "FAKE", nullptr, 1);
    XPLMMenuID menu = XPLMCreateMenu("fake", XPLMFindPluginsMenu(), item, MenuHandler,
                                     reinterpret_cast<void *>(std::intptr_t{7}));
    XPLMAppendMenuItem(menu, "Un", reinterpret_cast<void *>(std::intptr_t{1}), 1);
    XPLMAppendMenuItem(menu, "Deux", reinterpret_cast<void *>(std::intptr_t{2}), 1);
    return 1;
}

NAVTRAK_EXPORT void XPluginStop(void) {
    XPLMSetDatai(gCloud, 2);
    if (gTidy != 0) {
        XPLMDestroyWindow(gWindow);
        XPLMUnregisterDrawCallback(Tick, xplm_Phase_FirstCockpit, 0, nullptr);
        XPLMUnregisterDrawCallback(Tick, xplm_Phase_Terrain, 0, nullptr);
    }
}

NAVTRAK_EXPORT int XPluginEnable(void) { return 1; }

NAVTRAK_EXPORT void XPluginDisable(void) { XPLMSetDatai(gCloud, 1); }

#if !defined(FAKE_PLUGIN_WITHOUT_RECEIVE)
NAVTRAK_EXPORT void XPluginReceiveMessage(int, int message, void *) {
    if (message == 1)
        gTidy = 1;
}
#endif
