// Our definitions of the simulator's 17 functions, in front of the
// stand-in's (see watch.h), and the state of the watch.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/xplm.h"
#include "watch.h"

namespace watch::detail {

Counts counts{};
// Raised by the constructor of Inside, so it holds how often each kind of work was entered. A call
// from the plug-in to one of the 17 functions counts as one entry under Host.
Counts entries{};
namespace {
// The innermost open Inside scope. It is one plain variable for the whole process, not one per
// thread, so scopes are expected to open and close on a single thread.
Where gWhere = Where::Outside;
// Changed only through arm(); reset() clears the counts but leaves this as it is.
bool gArmed = false;
} // namespace

Where current()
{
    return gWhere;
}

bool armed()
{
    return gArmed;
}

} // namespace watch::detail

namespace watch {

const char *nameOf(Where where)
{
    // Has no default branch, so a compiler that warns about unhandled enumerators points here when
    // Where gains a value. The "?" below is reached only by a number outside the enumeration.
    switch (where) {
    case Where::Outside:
        return "outside the plug-in";
    case Where::Tick:
        return "the plug-in's frame tick";
    case Where::Window:
        return "a window draw callback";
    case Where::KeySniffer:
        return "the key sniffer";
    case Where::WindowKey:
        return "a window key callback";
    case Where::Mouse:
        return "a window mouse callback";
    case Where::Menu:
        return "the menu handler";
    case Where::Host:
        return "the stand-in, called by the plug-in";
    }
    return "?";
}

// Remembers the mark in force and puts its own in its place. Scopes nest: a frame tick that draws
// a string goes Outside, Tick, Host, Tick, Outside, and adds one entry to Tick and one to Host.
Inside::Inside(Where where) : saved_(detail::gWhere)
{
    detail::gWhere = where;
    ++detail::entries[static_cast<int>(where)];
}

Inside::~Inside()
{
    // Back to the saved mark, not to Outside, or the rest of a callback would be filed wrongly
    // after its first call to the host. Being a destructor, it also runs when an exception leaves
    // the scope.
    detail::gWhere = saved_;
}

void arm(bool armed)
{
    detail::gArmed = armed;
}

// Returned by value, so a caller can keep one result and compare it with a later one.
Counts allocations()
{
    return detail::counts;
}

Counts entries()
{
    return detail::entries;
}

} // namespace watch

namespace {

using watch::Inside;
using watch::Where;

// --- the stand-in's definitions, behind ours ----------------------------------

template <class F> F next(const char *name)
{
    // RTLD_NEXT finds the definition that comes after this one in the loader's search order.
    // Calling the function by its plain name would reach our own definition again and recurse
    // without end.
    void *address = dlsym(RTLD_NEXT, name);
    if (address == nullptr)
        throw std::runtime_error(std::string("no ") + name +
                                 " behind the test's own: is navtrak_xplm linked?");
    F function;
    static_assert(sizeof function == sizeof address);
    // Copies the bytes because C++ does not guarantee a cast from an object pointer to a function
    // pointer; the assertion above makes sure that both have the same size.
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// One pointer for each of the 17 functions, typed from its declaration in the header so that a
// changed signature carries over. A further function needs a member here, a lookup in
// resolveHost() and a definition at the end of the file.
struct Host {
    decltype(&XPLMFindDataRef) findDataRef;
    decltype(&XPLMGetDatai) getDatai;
    decltype(&XPLMSetDatai) setDatai;
    decltype(&XPLMGetDataf) getDataf;
    decltype(&XPLMSetDataf) setDataf;
    decltype(&XPLMRegisterDrawCallback) registerDrawCallback;
    decltype(&XPLMUnregisterDrawCallback) unregisterDrawCallback;
    decltype(&XPLMRegisterKeySniffer) registerKeySniffer;
    decltype(&XPLMCreateWindow) createWindow;
    decltype(&XPLMDestroyWindow) destroyWindow;
    decltype(&XPLMSetWindowIsVisible) setWindowIsVisible;
    decltype(&XPLMGetWindowGeometry) getWindowGeometry;
    decltype(&XPLMDrawTranslucentDarkBox) drawTranslucentDarkBox;
    decltype(&XPLMDrawString) drawString;
    decltype(&XPLMFindPluginsMenu) findPluginsMenu;
    decltype(&XPLMCreateMenu) createMenu;
    decltype(&XPLMAppendMenuItem) appendMenuItem;
};

Host gHost{};
bool gResolved = false;

// The only way from the 17 functions to the pointers, so resolveHost() has to run before the
// plug-in makes its first call.
const Host &host()
{
    if (!gResolved)
        std::abort(); // resolveHost() was not called first: a fault of the test itself
    return gHost;
}

// Marks the call as the stand-in's own work.
struct InHost : Inside {
    InHost() : Inside(Where::Host) {}
};

// --- the plug-in's callbacks, wrapped ------------------------------------------

// A few slots per kind of callback: each slot is one wrapper function that
// calls the callback stored in it, marked as the plug-in's work of that kind.
constexpr int kSlots = 4;

template <class F> struct Slots {
    // Null marks a free slot. Slots fill from index 0 and are given back only all together, by
    // reset(): neither unregistering a callback nor destroying a window frees one.
    F callbacks[kSlots] = {};
};

Slots<XPLMDrawCallback_f> gDraw;
Slots<XPLMKeySniffer_f> gSniffer;
Slots<XPLMDrawWindow_f> gWindowDraw;
Slots<XPLMHandleKey_f> gWindowKey;
Slots<XPLMHandleMouseClick_f> gMouse;
Slots<XPLMMenuHandler_f> gMenu;

template <int I> int drawWrapper(XPLMDrawingPhase phase, int before, void *refcon)
{
    // Callbacks from XPLMRegisterDrawCallback are filed as the frame tick; the drawing of windows
    // has its own mark in windowDrawWrapper.
    Inside inside(Where::Tick);
    return gDraw.callbacks[I](phase, before, refcon);
}
template <int I> int snifferWrapper(char c, XPLMKeyFlags flags, char key, void *refcon)
{
    Inside inside(Where::KeySniffer);
    return gSniffer.callbacks[I](c, flags, key, refcon);
}
template <int I> void windowDrawWrapper(XPLMWindowID window, void *refcon)
{
    Inside inside(Where::Window);
    gWindowDraw.callbacks[I](window, refcon);
}
template <int I>
void windowKeyWrapper(XPLMWindowID window, char c, XPLMKeyFlags flags, char key, void *refcon,
                      int losing)
{
    Inside inside(Where::WindowKey);
    gWindowKey.callbacks[I](window, c, flags, key, refcon, losing);
}
template <int I> int mouseWrapper(XPLMWindowID window, int x, int y, XPLMMouseStatus s, void *refcon)
{
    Inside inside(Where::Mouse);
    return gMouse.callbacks[I](window, x, y, s, refcon);
}
template <int I> void menuWrapper(void *menuRef, void *itemRef)
{
    Inside inside(Where::Menu);
    gMenu.callbacks[I](menuRef, itemRef);
}

// Entry i must be the wrapper for slot i, since wrap() stores a callback at i and hands out
// wrappers[i]. Raising kSlots means extending these six tables as well: entries left out would be
// null, and the compiler would accept them.
constexpr XPLMDrawCallback_f kDrawWrappers[kSlots] = {drawWrapper<0>, drawWrapper<1>,
                                                      drawWrapper<2>, drawWrapper<3>};
constexpr XPLMKeySniffer_f kSnifferWrappers[kSlots] = {snifferWrapper<0>, snifferWrapper<1>,
                                                       snifferWrapper<2>, snifferWrapper<3>};
constexpr XPLMDrawWindow_f kWindowDrawWrappers[kSlots] = {
    windowDrawWrapper<0>, windowDrawWrapper<1>, windowDrawWrapper<2>, windowDrawWrapper<3>};
constexpr XPLMHandleKey_f kWindowKeyWrappers[kSlots] = {windowKeyWrapper<0>, windowKeyWrapper<1>,
                                                        windowKeyWrapper<2>, windowKeyWrapper<3>};
constexpr XPLMHandleMouseClick_f kMouseWrappers[kSlots] = {mouseWrapper<0>, mouseWrapper<1>,
                                                           mouseWrapper<2>, mouseWrapper<3>};
constexpr XPLMMenuHandler_f kMenuWrappers[kSlots] = {menuWrapper<0>, menuWrapper<1>,
                                                     menuWrapper<2>, menuWrapper<3>};

// Set by wrap() when it runs out of slots, and cleared only by reset().
bool gUnwrapped = false;

// The wrapper of `callback`, taking a free slot for a callback not seen
// before. Null stays null. With every slot taken the callback is handed on
// unwrapped (what it does would be filed as outside the plug-in), and
// watch::allWrapped() says so.
template <class F> F wrap(Slots<F> &slots, const F (&wrappers)[kSlots], F callback)
{
    // Has to come first: null also marks a free slot, so the search below would match it and hand
    // out a wrapper with nothing to call.
    if (callback == nullptr)
        return nullptr;
    // A callback seen before gets its old wrapper back, so several windows that share one draw
    // function use one slot between them and are told apart by their refcon.
    for (int i = 0; i < kSlots; ++i)
        if (slots.callbacks[i] == callback)
            return wrappers[i];
    for (int i = 0; i < kSlots; ++i)
        if (slots.callbacks[i] == nullptr) {
            slots.callbacks[i] = callback;
            return wrappers[i];
        }
    gUnwrapped = true;
    return callback;
}

// The wrapper already handed out for `callback`, or the callback itself.
template <class F> F wrapped(const Slots<F> &slots, const F (&wrappers)[kSlots], F callback)
{
    // Takes no slot, unlike wrap(). A callback that was never wrapped, or was handed on bare when
    // the slots ran out, is returned as it is, which is the pointer the host was given.
    for (int i = 0; i < kSlots; ++i)
        if (callback != nullptr && slots.callbacks[i] == callback)
            return wrappers[i];
    return callback;
}

} // namespace

namespace watch {

bool allWrapped()
{
    return !gUnwrapped;
}

// Empties the slots as well as the counts, so call it only when the host no longer holds a wrapper
// from before: drawWrapper<0>, if still registered, would then call a null pointer. The resolved
// functions, the current mark and the armed flag stay as they are.
void reset()
{
    detail::counts = {};
    detail::entries = {};
    gUnwrapped = false;
    gDraw = {};
    gSniffer = {};
    gWindowDraw = {};
    gWindowKey = {};
    gMouse = {};
    gMenu = {};
}

// Runs its lookups once; later calls return at once. The compiler cannot compare the quoted name
// with the member it fills, so the two must be kept matching by hand.
void resolveHost()
{
    if (gResolved)
        return;
    gHost.findDataRef = next<decltype(gHost.findDataRef)>("XPLMFindDataRef");
    gHost.getDatai = next<decltype(gHost.getDatai)>("XPLMGetDatai");
    gHost.setDatai = next<decltype(gHost.setDatai)>("XPLMSetDatai");
    gHost.getDataf = next<decltype(gHost.getDataf)>("XPLMGetDataf");
    gHost.setDataf = next<decltype(gHost.setDataf)>("XPLMSetDataf");
    gHost.registerDrawCallback =
        next<decltype(gHost.registerDrawCallback)>("XPLMRegisterDrawCallback");
    gHost.unregisterDrawCallback =
        next<decltype(gHost.unregisterDrawCallback)>("XPLMUnregisterDrawCallback");
    gHost.registerKeySniffer = next<decltype(gHost.registerKeySniffer)>("XPLMRegisterKeySniffer");
    gHost.createWindow = next<decltype(gHost.createWindow)>("XPLMCreateWindow");
    gHost.destroyWindow = next<decltype(gHost.destroyWindow)>("XPLMDestroyWindow");
    gHost.setWindowIsVisible = next<decltype(gHost.setWindowIsVisible)>("XPLMSetWindowIsVisible");
    gHost.getWindowGeometry = next<decltype(gHost.getWindowGeometry)>("XPLMGetWindowGeometry");
    gHost.drawTranslucentDarkBox =
        next<decltype(gHost.drawTranslucentDarkBox)>("XPLMDrawTranslucentDarkBox");
    gHost.drawString = next<decltype(gHost.drawString)>("XPLMDrawString");
    gHost.findPluginsMenu = next<decltype(gHost.findPluginsMenu)>("XPLMFindPluginsMenu");
    gHost.createMenu = next<decltype(gHost.createMenu)>("XPLMCreateMenu");
    gHost.appendMenuItem = next<decltype(gHost.appendMenuItem)>("XPLMAppendMenuItem");
    // Set last, so that if a lookup throws, host() still refuses to work and a later call starts
    // again from the first name.
    gResolved = true;
}

// Gives the process's running totals of write calls and bytes, so what a stretch of code wrote is
// the difference between two results. Empty when the file cannot be opened or read, or when one of
// the two fields is missing.
std::optional<Writes> writes()
{
    // Read without allocating: the watch must not disturb what it counts.
    static const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[1024];
    // Reads from offset 0 each time, so the descriptor opened by the first call serves the later
    // ones without a seek. One byte of the buffer is kept back for the terminator that strstr and
    // strtoull need.
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0)
        return std::nullopt;
    text[length] = '\0';
    auto field = [&](const char *name, std::uint64_t &value) {
        const char *at = std::strstr(text, name);
        if (at == nullptr)
            return false;
        // Starts right after the name; strtoull skips the blank and stops at the end of the line,
        // so "syscw: 12" gives 12.
        value = std::strtoull(at + std::strlen(name), nullptr, 10);
        return true;
    };
    Writes w;
    if (!field("syscw:", w.calls) || !field("wchar:", w.bytes))
        return std::nullopt;
    return w;
}

} // namespace watch

// --- the 17 functions ------------------------------------------------------------

extern "C" {

XPLMDataRef XPLMFindDataRef(const char *inDataRefName)
{
    InHost in;
    return host().findDataRef(inDataRefName);
}

int XPLMGetDatai(XPLMDataRef inDataRef)
{
    InHost in;
    return host().getDatai(inDataRef);
}

void XPLMSetDatai(XPLMDataRef inDataRef, int inValue)
{
    InHost in;
    host().setDatai(inDataRef, inValue);
}

float XPLMGetDataf(XPLMDataRef inDataRef)
{
    InHost in;
    return host().getDataf(inDataRef);
}

void XPLMSetDataf(XPLMDataRef inDataRef, float inValue)
{
    InHost in;
    host().setDataf(inDataRef, inValue);
}

int XPLMRegisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                             int inWantsBefore, void *inRefcon)
{
    InHost in;
    // The host stores the wrapper, not the plug-in's function, and calls it later with the mark
    // for a tick.
    return host().registerDrawCallback(wrap(gDraw, kDrawWrappers, inCallback), inPhase,
                                       inWantsBefore, inRefcon);
}

int XPLMUnregisterDrawCallback(XPLMDrawCallback_f inCallback, XPLMDrawingPhase inPhase,
                               int inWantsBefore, void *inRefcon)
{
    InHost in;
    // Must name the same pointer that was registered, so the wrapper is looked up again. The slot
    // stays taken, and registering this callback once more finds it there.
    return host().unregisterDrawCallback(wrapped(gDraw, kDrawWrappers, inCallback), inPhase,
                                         inWantsBefore, inRefcon);
}

int XPLMRegisterKeySniffer(XPLMKeySniffer_f inCallback, int inBeforeWindows, void *inRefcon)
{
    InHost in;
    return host().registerKeySniffer(wrap(gSniffer, kSnifferWrappers, inCallback),
                                     inBeforeWindows, inRefcon);
}

XPLMWindowID XPLMCreateWindow(int inLeft, int inTop, int inRight, int inBottom, int inIsVisible,
                              XPLMDrawWindow_f inDrawCallback, XPLMHandleKey_f inKeyCallback,
                              XPLMHandleMouseClick_f inMouseCallback, void *inRefcon)
{
    InHost in;
    // Each of the three callbacks goes into the table of its own kind, so one window takes at most
    // one slot in each. A null callback reaches the host as null.
    return host().createWindow(inLeft, inTop, inRight, inBottom, inIsVisible,
                               wrap(gWindowDraw, kWindowDrawWrappers, inDrawCallback),
                               wrap(gWindowKey, kWindowKeyWrappers, inKeyCallback),
                               wrap(gMouse, kMouseWrappers, inMouseCallback), inRefcon);
}

void XPLMDestroyWindow(XPLMWindowID inWindowID)
{
    InHost in;
    host().destroyWindow(inWindowID);
}

void XPLMSetWindowIsVisible(XPLMWindowID inWindowID, int inIsVisible)
{
    InHost in;
    host().setWindowIsVisible(inWindowID, inIsVisible);
}

void XPLMGetWindowGeometry(XPLMWindowID inWindowID, int *outLeft, int *outTop, int *outRight,
                           int *outBottom)
{
    InHost in;
    host().getWindowGeometry(inWindowID, outLeft, outTop, outRight, outBottom);
}

void XPLMDrawTranslucentDarkBox(int inLeft, int inTop, int inRight, int inBottom)
{
    InHost in;
    host().drawTranslucentDarkBox(inLeft, inTop, inRight, inBottom);
}

void XPLMDrawString(float *inColorRGB, int inXOffset, int inYOffset, char *inChar,
                    int *inWordWrapWidth, XPLMFontID inFontID)
{
    InHost in;
    host().drawString(inColorRGB, inXOffset, inYOffset, inChar, inWordWrapWidth, inFontID);
}

XPLMMenuID XPLMFindPluginsMenu(void)
{
    InHost in;
    return host().findPluginsMenu();
}

XPLMMenuID XPLMCreateMenu(const char *inName, XPLMMenuID inParentMenu, int inParentItem,
                          XPLMMenuHandler_f inHandler, void *inMenuRef)
{
    InHost in;
    // Only the handler is replaced; inMenuRef goes through unchanged and comes back to the plug-in
    // as the wrapper's first argument.
    return host().createMenu(inName, inParentMenu, inParentItem,
                             wrap(gMenu, kMenuWrappers, inHandler), inMenuRef);
}

int XPLMAppendMenuItem(XPLMMenuID inMenu, const char *inItemName, void *inItemRef,
                       int inForceEnglish)
{
    InHost in;
    return host().appendMenuItem(inMenu, inItemName, inItemRef, inForceEnglish);
}

} // extern "C"
