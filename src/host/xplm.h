// The simulator's plug-in interface, as Navtrak uses it: the 17 functions of
// the simulator's XPLM library, the callback types we hand over, and the
// export macro of our five entry points. Written by us from the published C types; nothing
// here comes from the simulator's own headers.
//
// Declared here, in the host layer, and nowhere else: the other subsystems
// include this header and call the 17 operations as plain functions, and the
// stand-in simulator implements them from the same declarations.
#pragma once

#if defined(_WIN32)
#define NAVTRAK_EXPORT extern "C" __declspec(dllexport)
#define XPLM_IMPORT __declspec(dllimport)
#else
#define NAVTRAK_EXPORT extern "C" __attribute__((visibility("default")))
#define XPLM_IMPORT
#endif

// The stand-in simulator builds its own XPLM library from these declarations.
#if defined(NAVTRAK_BUILDING_XPLM)
#undef XPLM_IMPORT
#if defined(_WIN32)
#define XPLM_IMPORT __declspec(dllexport)
#else
#define XPLM_IMPORT __attribute__((visibility("default")))
#endif
#endif

extern "C" {

typedef void *XPLMDataRef;
typedef void *XPLMWindowID;
typedef void *XPLMMenuID;
typedef int XPLMDrawingPhase;
typedef int XPLMKeyFlags;
typedef int XPLMMouseStatus;
typedef int XPLMFontID;

enum : int {
    xplm_Phase_Terrain = 5,       // legacy 3-D phase, never called by today's back ends
    xplm_Phase_FirstCockpit = 35, // first 2-D phase, called every frame
};

enum : int {
    xplm_ShiftFlag = 1,
    xplm_OptionAltFlag = 2,
    xplm_ControlFlag = 4,
    xplm_DownFlag = 8,
    xplm_UpFlag = 16,
};

enum : int {
    xplm_MouseDown = 1,
    xplm_MouseDrag = 2,
    xplm_MouseUp = 3,
};

enum : int { xplmFont_Basic = 0 };

typedef int (*XPLMDrawCallback_f)(XPLMDrawingPhase inPhase, int inIsBefore, void *inRefcon);
typedef int (*XPLMKeySniffer_f)(char inChar, XPLMKeyFlags inFlags, char inVirtualKey,
                                void *inRefcon);
typedef void (*XPLMDrawWindow_f)(XPLMWindowID inWindowID, void *inRefcon);
typedef void (*XPLMHandleKey_f)(XPLMWindowID inWindowID, char inKey, XPLMKeyFlags inFlags,
                                char inVirtualKey, void *inRefcon, int losingFocus);
typedef int (*XPLMHandleMouseClick_f)(XPLMWindowID inWindowID, int x, int y,
                                      XPLMMouseStatus inMouse, void *inRefcon);
typedef void (*XPLMMenuHandler_f)(void *inMenuRef, void *inItemRef);

XPLM_IMPORT XPLMDataRef XPLMFindDataRef(const char *inDataRefName);
XPLM_IMPORT int XPLMGetDatai(XPLMDataRef inDataRef);
XPLM_IMPORT void XPLMSetDatai(XPLMDataRef inDataRef, int inValue);
XPLM_IMPORT float XPLMGetDataf(XPLMDataRef inDataRef);
XPLM_IMPORT void XPLMSetDataf(XPLMDataRef inDataRef, float inValue);

XPLM_IMPORT int XPLMRegisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                                         int inWantsBefore, void *inRefcon);
XPLM_IMPORT int XPLMUnregisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                                           int inWantsBefore, void *inRefcon);
XPLM_IMPORT int XPLMRegisterKeySniffer(XPLMKeySniffer_f inCallback, int inBeforeWindows,
                                       void *inRefcon);

XPLM_IMPORT XPLMWindowID XPLMCreateWindow(int inLeft, int inTop, int inRight, int inBottom,
                                          int inIsVisible, XPLMDrawWindow_f inDrawCallback,
                                          XPLMHandleKey_f inKeyCallback,
                                          XPLMHandleMouseClick_f inMouseCallback, void *inRefcon);
XPLM_IMPORT void XPLMDestroyWindow(XPLMWindowID inWindowID);
XPLM_IMPORT void XPLMSetWindowIsVisible(XPLMWindowID inWindowID, int inIsVisible);
XPLM_IMPORT void XPLMGetWindowGeometry(XPLMWindowID inWindowID, int *outLeft, int *outTop,
                                       int *outRight, int *outBottom);

XPLM_IMPORT void XPLMDrawTranslucentDarkBox(int inLeft, int inTop, int inRight, int inBottom);
XPLM_IMPORT void XPLMDrawString(float *inColorRGB, int inXOffset, int inYOffset, char *inChar,
                                int *inWordWrapWidth, XPLMFontID inFontID);

XPLM_IMPORT XPLMMenuID XPLMFindPluginsMenu(void);
XPLM_IMPORT XPLMMenuID XPLMCreateMenu(const char *inName, XPLMMenuID inParentMenu, int inParentItem,
                                      XPLMMenuHandler_f inHandler, void *inMenuRef);
XPLM_IMPORT int XPLMAppendMenuItem(XPLMMenuID inMenu, const char *inItemName, void *inItemRef,
                                   int inForceEnglish);

} // extern "C"
