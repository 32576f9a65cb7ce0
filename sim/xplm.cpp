// The 17 functions of the simulator's XPLM library, as the stand-in exports
// them. Each forwards to the live Simulator; with none alive (a plug-in's
// static constructor, a test between two Simulators) reads give 0 or null
// and every other call does nothing.
#include "host/xplm.h"

#include "simulator.h"
#include "simulator_impl.h"

namespace {

sim::Simulator::Impl *live() {
    sim::Simulator *simulator = sim::Simulator::current();
    return simulator != nullptr ? &simulator->impl() : nullptr;
}

} // namespace

XPLMDataRef XPLMFindDataRef(const char *inDataRefName) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->findDataRef(inDataRefName) : nullptr;
}

int XPLMGetDatai(XPLMDataRef inDataRef) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->getDatai(inDataRef) : 0;
}

void XPLMSetDatai(XPLMDataRef inDataRef, int inValue) {
    if (sim::Simulator::Impl *m = live())
        m->setDatai(inDataRef, inValue);
}

float XPLMGetDataf(XPLMDataRef inDataRef) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->getDataf(inDataRef) : 0.0f;
}

void XPLMSetDataf(XPLMDataRef inDataRef, float inValue) {
    if (sim::Simulator::Impl *m = live())
        m->setDataf(inDataRef, inValue);
}

int XPLMRegisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                             int inWantsBefore, void *inRefcon) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->registerDrawCallback(inCallback, inPhase, inWantsBefore, inRefcon)
                        : 0;
}

int XPLMUnregisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                               int inWantsBefore, void *inRefcon) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->unregisterDrawCallback(inCallback, inPhase, inWantsBefore, inRefcon)
                        : 0;
}

int XPLMRegisterKeySniffer(XPLMKeySniffer_f inCallback, int inBeforeWindows, void *inRefcon) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->registerKeySniffer(inCallback, inBeforeWindows, inRefcon) : 0;
}

XPLMWindowID XPLMCreateWindow(int inLeft, int inTop, int inRight, int inBottom, int inIsVisible,
                              XPLMDrawWindow_f inDrawCallback, XPLMHandleKey_f inKeyCallback,
                              XPLMHandleMouseClick_f inMouseCallback, void *inRefcon) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->createWindow(inLeft, inTop, inRight, inBottom, inIsVisible,
                                          inDrawCallback, inKeyCallback, inMouseCallback,
                                          inRefcon)
                        : nullptr;
}

void XPLMDestroyWindow(XPLMWindowID inWindowID) {
    if (sim::Simulator::Impl *m = live())
        m->destroyWindow(inWindowID);
}

void XPLMSetWindowIsVisible(XPLMWindowID inWindowID, int inIsVisible) {
    if (sim::Simulator::Impl *m = live())
        m->setWindowIsVisible(inWindowID, inIsVisible);
}

void XPLMGetWindowGeometry(XPLMWindowID inWindowID, int *outLeft, int *outTop, int *outRight,
                           int *outBottom) {
    if (sim::Simulator::Impl *m = live())
        m->getWindowGeometry(inWindowID, outLeft, outTop, outRight, outBottom);
}

void XPLMDrawTranslucentDarkBox(int inLeft, int inTop, int inRight, int inBottom) {
    if (sim::Simulator::Impl *m = live())
        m->drawTranslucentDarkBox(inLeft, inTop, inRight, inBottom);
}

void XPLMDrawString(float *inColorRGB, int inXOffset, int inYOffset, char *inChar,
                    int *inWordWrapWidth, XPLMFontID inFontID) {
    if (sim::Simulator::Impl *m = live())
        m->drawString(inColorRGB, inXOffset, inYOffset, inChar, inWordWrapWidth, inFontID);
}

XPLMMenuID XPLMFindPluginsMenu(void) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->findPluginsMenu() : nullptr;
}

XPLMMenuID XPLMCreateMenu(const char *inName, XPLMMenuID inParentMenu, int inParentItem,
                          XPLMMenuHandler_f inHandler, void *inMenuRef) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->createMenu(inName, inParentMenu, inParentItem, inHandler, inMenuRef)
                        : nullptr;
}

int XPLMAppendMenuItem(XPLMMenuID inMenu, const char *inItemName, void *inItemRef,
                       int inForceEnglish) {
    sim::Simulator::Impl *m = live();
    return m != nullptr ? m->appendMenuItem(inMenu, inItemName, inItemRef, inForceEnglish) : -1;
}
