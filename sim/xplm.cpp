// The 17 functions of the simulator's XPLM library, as the stand-in exports
// them. Each forwards to the live Simulator; with none alive (a plug-in's
// static constructor, a test between two Simulators) reads give 0 or null
// and every other call does nothing. The live Simulator's observer sees
// each call begin and end.
#include "host/xplm.h"

#include "simulator.h"
#include "simulator_impl.h"

namespace {

using sim::Service;

// One call of the plug-in into the live Simulator: the observer, if any, is
// told as it begins and ends. Converts to the live Impl, or nullptr.
class Serving {
public:
    // The live Simulator and its observer are looked up once, here, and kept for the whole call,
    // so enter and leave go to the same observer even if the Simulator's observer field changes in
    // between. With no live Simulator both pointers stay null and nothing is reported. If
    // enterService throws, the object was never completed, so its destructor does not run and no
    // leave follows.
    explicit Serving(Service service) : service_(service) {
        if (sim::Simulator *simulator = sim::Simulator::current()) {
            live_ = &simulator->impl();
            observer_ = live_->observer;
            if (observer_ != nullptr)
                observer_->enterService(service_);
        }
    }
    // Runs when the guard goes out of scope, after the service has finished and its result has
    // been computed, and also when an exception unwinds through the call. The observer must
    // therefore outlive the call it was told about.
    ~Serving() {
        if (observer_ != nullptr)
            observer_->leaveService(service_);
    }
    // A copy would report a second leaveService for a single enterService.
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;
    // Unchecked: it yields null when no Simulator is live, so test the guard before using the
    // arrow.
    sim::Simulator::Impl *operator->() const { return live_; }
    // Tests for a live Simulator, not for an observer: a call without an observer is still served.
    explicit operator bool() const { return live_ != nullptr; }

private:
    Service service_;
    sim::Simulator::Impl *live_ = nullptr;
    // Null in two cases, no live Simulator or one without an observer; the destructor treats both
    // alike.
    sim::Observer *observer_ = nullptr;
};

} // namespace

XPLMDataRef XPLMFindDataRef(const char *inDataRefName) {
    // The guard needs a name. An unnamed temporary would be destroyed at the end of this
    // statement, and the observer would see the call end before the lookup began.
    Serving m(Service::FindDataRef);
    return m ? m->findDataRef(inDataRefName) : nullptr;
}

int XPLMGetDatai(XPLMDataRef inDataRef) {
    Serving m(Service::GetDatai);
    return m ? m->getDatai(inDataRef) : 0;
}

void XPLMSetDatai(XPLMDataRef inDataRef, int inValue) {
    // The guard lives as long as the if statement, so leave is reported after the write. The
    // separate condition after the semicolon is what skips the write when nothing is live.
    if (Serving m(Service::SetDatai); m)
        m->setDatai(inDataRef, inValue);
}

float XPLMGetDataf(XPLMDataRef inDataRef) {
    Serving m(Service::GetDataf);
    return m ? m->getDataf(inDataRef) : 0.0f;
}

void XPLMSetDataf(XPLMDataRef inDataRef, float inValue) {
    if (Serving m(Service::SetDataf); m)
        m->setDataf(inDataRef, inValue);
}

int XPLMRegisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                             int inWantsBefore, void *inRefcon) {
    Serving m(Service::RegisterDrawCallback);
    return m ? m->registerDrawCallback(inCallback, inPhase, inWantsBefore, inRefcon) : 0;
}

int XPLMUnregisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                               int inWantsBefore, void *inRefcon) {
    Serving m(Service::UnregisterDrawCallback);
    return m ? m->unregisterDrawCallback(inCallback, inPhase, inWantsBefore, inRefcon) : 0;
}

int XPLMRegisterKeySniffer(XPLMKeySniffer_f inCallback, int inBeforeWindows, void *inRefcon) {
    Serving m(Service::RegisterKeySniffer);
    return m ? m->registerKeySniffer(inCallback, inBeforeWindows, inRefcon) : 0;
}

XPLMWindowID XPLMCreateWindow(int inLeft, int inTop, int inRight, int inBottom, int inIsVisible,
                              XPLMDrawWindow_f inDrawCallback, XPLMHandleKey_f inKeyCallback,
                              XPLMHandleMouseClick_f inMouseCallback, void *inRefcon) {
    Serving m(Service::CreateWindow);
    return m ? m->createWindow(inLeft, inTop, inRight, inBottom, inIsVisible, inDrawCallback,
                               inKeyCallback, inMouseCallback, inRefcon)
             : nullptr;
}

void XPLMDestroyWindow(XPLMWindowID inWindowID) {
    if (Serving m(Service::DestroyWindow); m)
        m->destroyWindow(inWindowID);
}

void XPLMSetWindowIsVisible(XPLMWindowID inWindowID, int inIsVisible) {
    if (Serving m(Service::SetWindowIsVisible); m)
        m->setWindowIsVisible(inWindowID, inIsVisible);
}

void XPLMGetWindowGeometry(XPLMWindowID inWindowID, int *outLeft, int *outTop, int *outRight,
                           int *outBottom) {
    // With no live Simulator the four outputs are left unwritten, so a caller has to initialise
    // them first, as MyDrawWindowCallback does with zeros.
    if (Serving m(Service::GetWindowGeometry); m)
        m->getWindowGeometry(inWindowID, outLeft, outTop, outRight, outBottom);
}

void XPLMDrawTranslucentDarkBox(int inLeft, int inTop, int inRight, int inBottom) {
    if (Serving m(Service::DrawTranslucentDarkBox); m)
        m->drawTranslucentDarkBox(inLeft, inTop, inRight, inBottom);
}

void XPLMDrawString(float *inColorRGB, int inXOffset, int inYOffset, char *inChar,
                    int *inWordWrapWidth, XPLMFontID inFontID) {
    // The XPLM signature takes plain pointers, while the Impl receives colour, text and wrap width
    // as pointers to const. A null wrap width is passed on as it is.
    if (Serving m(Service::DrawString); m)
        m->drawString(inColorRGB, inXOffset, inYOffset, inChar, inWordWrapWidth, inFontID);
}

XPLMMenuID XPLMFindPluginsMenu(void) {
    Serving m(Service::FindPluginsMenu);
    return m ? m->findPluginsMenu() : nullptr;
}

XPLMMenuID XPLMCreateMenu(const char *inName, XPLMMenuID inParentMenu, int inParentItem,
                          XPLMMenuHandler_f inHandler, void *inMenuRef) {
    Serving m(Service::CreateMenu);
    return m ? m->createMenu(inName, inParentMenu, inParentItem, inHandler, inMenuRef) : nullptr;
}

int XPLMAppendMenuItem(XPLMMenuID inMenu, const char *inItemName, void *inItemRef,
                       int inForceEnglish) {
    Serving m(Service::AppendMenuItem);
    // The fallback is -1 because 0 is a possible item index. XPluginStart hands this result on to
    // XPLMCreateMenu as the parent item.
    return m ? m->appendMenuItem(inMenu, inItemName, inItemRef, inForceEnglish) : -1;
}
