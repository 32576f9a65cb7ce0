// The stand-in simulator: the services behind the 17 C functions, the frame
// loop and the plug-in's lifecycle.
//
// The choices made where the simulator's own behaviour is unknown are listed
// with the class, in simulator.h.
#include "simulator.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "simulator_impl.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sim {

namespace {

// The one live Simulator, which the C functions forward to.
Simulator *gLive = nullptr;

// One line of the table from which the constructor fills the store. The type decides which getter
// and setter work on the entry.
struct StoreEntry {
    const char *name;
    DataType type;
};

// Every data reference the plug-in uses: the tick's eight, then the weather
// preset's twenty in the order it writes them.
constexpr StoreEntry kStore[] = {
    {"sim/time/timer_is_running_sec", DataType::Int},
    {"sim/time/timer_elapsed_time_sec", DataType::Float},
    {"sim/flightmodel/position/latitude", DataType::Float},
    {"sim/flightmodel/position/longitude", DataType::Float},
    {"sim/flightmodel/position/elevation", DataType::Float},
    {"sim/time/paused", DataType::Int},
    {"sim/graphics/view/view_is_external", DataType::Int},
    {"sim/cockpit/autopilot/autopilot_mode", DataType::Int},
    {"sim/time/zulu_time_sec", DataType::Float},
    {"sim/time/local_date_days", DataType::Int},
    {"sim/cockpit/radios/transponder_code", DataType::Int},
    {"sim/cockpit/radios/transponder_mode", DataType::Int},
    {"sim/weather/barometer_sealevel_inhg", DataType::Float},
    {"sim/weather/visibility_reported_m", DataType::Float},
    {"sim/weather/shear_direction_degt[0]", DataType::Float},
    {"sim/weather/shear_speed_kt[0]", DataType::Float},
    {"sim/weather/cloud_type[0]", DataType::Int},
    {"sim/weather/cloud_type[1]", DataType::Int},
    {"sim/weather/cloud_type[2]", DataType::Int},
    {"sim/weather/wind_altitude_msl_m[0]", DataType::Float},
    {"sim/weather/temperature_sealevel_c", DataType::Float},
    {"sim/weather/turbulence[0]", DataType::Float},
    {"sim/weather/rain_percent", DataType::Float},
    {"sim/weather/thunderstorm_percent", DataType::Float},
    {"sim/weather/wind_turbulence_percent", DataType::Float},
    {"sim/weather/wind_direction_degt[0]", DataType::Float},
    {"sim/weather/thermal_rate_ms", DataType::Float},
    {"sim/weather/wind_speed_kt[0]", DataType::Float},
};

// load() refuses a library that lacks one of these, so the function pointers it stores are not
// null.
constexpr const char *kEntryPoints[] = {"XPluginStart", "XPluginStop", "XPluginEnable",
                                        "XPluginDisable", "XPluginReceiveMessage"};

// --- the platform's loader ---------------------------------------------------

#if defined(_WIN32)
void *openLibrary(const std::string &path, std::string *why) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr)
        *why = "LoadLibrary failed with error " + std::to_string(GetLastError());
    // The handle travels as void* so that the code above this section is the same on both
    // platforms.
    return reinterpret_cast<void *>(module);
}

// Whether the library is still mapped from an earlier load.
bool stillResident(const std::string &) { return false; }

// The cast goes through a plain void (*)() because compilers may warn about converting FARPROC
// directly to an unrelated function type.
template <class F> F entryPoint(void *library, const char *name) {
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
}

void closeLibrary(void *library) { FreeLibrary(reinterpret_cast<HMODULE>(library)); }
#else
void *openLibrary(const std::string &path, std::string *why) {
    // RTLD_LOCAL: the plug-in's symbols stay its own; its undefined XPLM
    // symbols bind to this library, which the host process loaded globally.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null, and building a string from null would be undefined.
        const char *message = dlerror();
        *why = message != nullptr ? message : "dlopen failed";
    }
    return library;
}

// RTLD_NOLOAD loads nothing: it returns a handle only if the library is already in the process.
// That handle counts as a reference, so it is closed again, or the probe itself would keep the
// library mapped.
bool stillResident(const std::string &path) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr)
        return false;
    dlclose(library);
    return true;
}

// dlsym returns an object pointer, and C++ does not promise a cast from that to a function
// pointer. The bits are copied instead, after a check that the sizes agree. A missing symbol comes
// out as null.
template <class F> F entryPoint(void *library, const char *name) {
    void *address = dlsym(library, name);
    F function;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

void closeLibrary(void *library) { dlclose(library); }
#endif

// The bytes of a 256-byte buffer up to its first NUL, or all of them.
std::string bufferText(const char *buffer, bool &terminated) {
    const void *nul = std::memchr(buffer, 0, 256);
    if (nul == nullptr) {
        // The flag is only ever cleared here, so one flag can gather the result of several
        // buffers. The caller sets it to true first.
        terminated = false;
        return std::string(buffer, 256);
    }
    return std::string(buffer, static_cast<const char *>(nul));
}

// Used by the test-side accessors, where a wrong name is a mistake in the test. The plug-in's own
// calls get a null handle or 0 instead and are recorded.
[[noreturn]] void notInStore(std::string_view name) {
    throw std::invalid_argument("no data reference \"" + std::string(name) +
                                "\" in the stand-in simulator's store");
}

// `type` is the type the store holds, not the one the caller asked for.
[[noreturn]] void wrongType(std::string_view name, DataType type) {
    throw std::invalid_argument("data reference \"" + std::string(name) + "\" is of type " +
                                (type == DataType::Int ? "int" : "float"));
}

// Capacity of a string that holds its text inline: such strings are not
// worth keeping for reuse.
const std::size_t kInlineCapacity = std::string().capacity();

} // namespace

// --- Impl: state and bookkeeping ------------------------------------------------

Simulator::Impl::Impl(Backend backendChoice) : backend(backendChoice) {
    // The handles given to the plug-in are the addresses of these elements. Nothing may be added
    // to `data` after the constructor, since a reallocation would leave those handles dangling.
    data.reserve(std::size(kStore));
    for (const StoreEntry &entry : kStore)
        data.push_back(DataRef{entry.name, entry.type});
    // Menu 0 is the simulator's own Plugins menu. It has no parent and no handler, and it stays
    // when the plug-in's menus are removed.
    menus.push_back(MenuInfo{"Plugins", -1, -1, nullptr, false, {}});
    menuSlots.push_back(std::make_unique<MenuSlot>(MenuSlot{0, true, nullptr}));
    // menuSlotOf runs parallel to `menus`: entry i is the slot of menu i. A slot has its own
    // allocation, so its address can serve as the menu handle while `menus` grows and moves.
    menuSlotOf.push_back(menuSlots.back().get());
}

Simulator::Impl::DataRef *Simulator::Impl::refFromHandle(XPLMDataRef handle) {
    // Compare addresses as integers: a foreign pointer is never dereferenced.
    const auto address = reinterpret_cast<std::uintptr_t>(handle);
    const auto base = reinterpret_cast<std::uintptr_t>(data.data());
    if (handle == nullptr || address < base)
        return nullptr;
    const std::uintptr_t offset = address - base;
    // The address must fall exactly on the start of an element and inside the array. A pointer
    // into the middle of an entry leaves a remainder and is refused.
    if (offset % sizeof(DataRef) != 0 || offset / sizeof(DataRef) >= data.size())
        return nullptr;
    return &data[offset / sizeof(DataRef)];
}

Simulator::Impl::DataRef *Simulator::Impl::refByName(std::string_view name) {
    for (DataRef &ref : data)
        if (ref.name == name)
            return &ref;
    return nullptr;
}

// The cast is harmless because the other overload only searches, and the result is handed back as
// const.
const Simulator::Impl::DataRef *Simulator::Impl::refByName(std::string_view name) const {
    return const_cast<Impl *>(this)->refByName(name);
}

// Destroyed windows stay in the list, so a stale handle is still found and answered with null.
// Their memory is not reused either, so an old handle cannot match a newer window.
Simulator::Impl::Window *Simulator::Impl::windowFromHandle(XPLMWindowID handle) {
    if (handle == nullptr)
        return nullptr;
    for (const auto &window : windows)
        if (static_cast<void *>(window.get()) == handle)
            return window->alive ? window.get() : nullptr;
    return nullptr;
}

// Searches menuSlots rather than menuSlotOf, because the former also keeps the slots of removed
// menus. A handle from before a stop therefore gives -1 and not the index of a newer menu.
int Simulator::Impl::menuFromHandle(XPLMMenuID handle) const {
    if (handle == nullptr)
        return -1;
    for (const auto &slot : menuSlots)
        if (static_cast<void *>(slot.get()) == handle)
            return slot->alive ? slot->index : -1;
    return -1;
}

// Under a backend other than Legacy the phases 0 to 30, the old 3-D scene phases of XPLM, are not
// called. Phase 31 and the later cockpit and window phases still are.
bool Simulator::Impl::backendCalls(int phase) const {
    return backend == Backend::Legacy || phase < 0 || phase > 30;
}

// The serial tells a registration from a later one with the same arguments: a callback removed and
// registered again has a new serial and is not taken for the old one.
bool Simulator::Impl::drawCallbackRegistered(std::uint64_t serial) const {
    for (const DrawCallback &registration : drawCallbacks)
        if (registration.serial == serial)
            return true;
    return false;
}

// Adds one access to the frame being filled. A handle that is not in the store is recorded too,
// with known false and an empty name.
void Simulator::Impl::recordData(DataAccess::Op op, std::string_view name, bool known,
                                 double value) {
    DataAccess &access = filling.data.emplace_back();
    access.op = op;
    access.known = known;
    access.value = value;
    // A pooled buffer is taken only when there is a name to put in it; an empty name would waste a
    // large buffer on nothing.
    if (!name.empty() && !spareStrings.empty()) {
        access.name = std::move(spareStrings.back());
        spareStrings.pop_back();
    }
    access.name.assign(name.data(), name.size());
    // Called last, so the observer sees the finished entry.
    if (observer != nullptr)
        observer->dataAccessed(access);
}

// Returns the new entry for the caller to fill. Telling the observer is left to the caller,
// because the entry is still blank here.
DrawOp &Simulator::Impl::recordDraw(DrawOp::Kind kind) {
    DrawOp &op = filling.draws.emplace_back();
    op.kind = kind;
    return op;
}

// Empties a record for the next frame but keeps its memory. runWindows() calls it on the record
// from two frames ago, just after the swap.
void Simulator::Impl::recycle(FrameRecord &record) {
    // Names and texts go to one pool; every buffer only ever grows, so after
    // a few frames each is large enough for whatever it is given.
    for (DataAccess &access : record.data)
        if (access.name.capacity() > kInlineCapacity)
            spareStrings.push_back(std::move(access.name));
    // A text short enough to sit inside the string object has no heap buffer to save, so it is
    // simply cleared with the record.
    for (DrawOp &op : record.draws)
        if (op.text.capacity() > kInlineCapacity)
            spareStrings.push_back(std::move(op.text));
    record.data.clear();
    record.draws.clear();
    record.phasesCalled.clear();
}

// Counts what the plug-in still has registered and then wipes it. It must run before the library
// is closed, because the callbacks and handlers point into the library's code.
void Simulator::Impl::removeLeftovers() {
    leftovers = Leftovers{};
    leftovers.drawCallbacks = static_cast<int>(drawCallbacks.size());
    drawCallbacks.clear();
    leftovers.keySniffers = static_cast<int>(keySniffers.size());
    keySniffers.clear();
    for (const auto &window : windows) {
        if (window->alive)
            ++leftovers.windows;
        // Windows are marked dead, not erased, so their ids still equal their positions and
        // windows() can still list them.
        window->alive = false;
        window->draw = nullptr;
        window->key = nullptr;
        window->mouse = nullptr;
    }
    leftovers.pluginsMenuItems = static_cast<int>(menus[0].items.size());
    menus[0].items.clear();
    // Menu 0 is not the plug-in's, so it is not counted: three menus mean two left behind.
    leftovers.subMenus = static_cast<int>(menus.size()) - 1;
    // Starts at 1 to leave the Plugins menu's slot alive; findPluginsMenu() must still return a
    // working handle after a reload.
    for (std::size_t i = 1; i < menuSlotOf.size(); ++i) {
        menuSlotOf[i]->alive = false;
        menuSlotOf[i]->handler = nullptr;
    }
    menus.erase(menus.begin() + 1, menus.end());
    // Cut to the same length as `menus`, or the next createMenu() would pair its index with an old
    // slot.
    menuSlotOf.resize(1);
}

// --- Impl: the services the plug-in calls ------------------------------------------

namespace {
// Without a copy: the record reuses its own buffers.
std::string_view nameOf(const Simulator::Impl::DataRef *ref) {
    return ref != nullptr ? std::string_view(ref->name) : std::string_view();
}
} // namespace

// A null name is treated as an empty one. The failed lookup is recorded as well, with known false,
// so a test can see what was asked for.
XPLMDataRef Simulator::Impl::findDataRef(const char *name) {
    const std::string_view wanted = name != nullptr ? name : "";
    DataRef *ref = forgetAllData ? nullptr : refByName(wanted);
    recordData(DataAccess::Op::Find, wanted, ref != nullptr, 0.0);
    return ref;
}

// A reference of the wrong type reads as 0 without conversion. It is still recorded as known, with
// the 0 that was returned.
int Simulator::Impl::getDatai(XPLMDataRef handle) {
    DataRef *ref = refFromHandle(handle);
    const int value = ref != nullptr && ref->type == DataType::Int ? ref->intValue : 0;
    recordData(DataAccess::Op::GetInt, nameOf(ref), ref != nullptr, value);
    return value;
}

// A write to a float reference leaves the store unchanged, yet the record shows the attempted
// value. To learn what was really stored, read it with getInt().
void Simulator::Impl::setDatai(XPLMDataRef handle, int value) {
    DataRef *ref = refFromHandle(handle);
    if (ref != nullptr && ref->type == DataType::Int)
        ref->intValue = value;
    recordData(DataAccess::Op::SetInt, nameOf(ref), ref != nullptr, value);
}

float Simulator::Impl::getDataf(XPLMDataRef handle) {
    DataRef *ref = refFromHandle(handle);
    // Handles found before forgetAllData() still work here, since only the lookup by name tests
    // that flag.
    const float value = ref != nullptr && ref->type == DataType::Float ? ref->floatValue : 0.0f;
    recordData(DataAccess::Op::GetFloat, nameOf(ref), ref != nullptr, value);
    return value;
}

void Simulator::Impl::setDataf(XPLMDataRef handle, float value) {
    DataRef *ref = refFromHandle(handle);
    if (ref != nullptr && ref->type == DataType::Float)
        ref->floatValue = value;
    recordData(DataAccess::Op::SetFloat, nameOf(ref), ref != nullptr, value);
}

// Registering the same callback, phase, side and refcon again reports success without a second
// entry, so it still runs once a frame.
int Simulator::Impl::registerDrawCallback(XPLMDrawCallback_f callback, int phase, int before,
                                          void *refcon) {
    if (callback == nullptr)
        return 0;
    // Any nonzero value counts as before. Normalising it lets a registration made with 5 be found
    // again with 1, and it gives the sort in runDrawCallbacks just two values.
    const int isBefore = before != 0 ? 1 : 0;
    for (const DrawCallback &r : drawCallbacks)
        if (r.callback == callback && r.phase == phase && r.before == isBefore &&
            r.refcon == refcon)
            return 1;
    drawCallbacks.push_back(DrawCallback{callback, phase, isBefore, refcon, nextSerial++});
    return 1;
}

// The four arguments must match a registration exactly; otherwise nothing changes and 0 is
// returned. Erasing during a frame is allowed, because the frame loop runs over its own copy.
int Simulator::Impl::unregisterDrawCallback(XPLMDrawCallback_f callback, int phase, int before,
                                            void *refcon) {
    const int isBefore = before != 0 ? 1 : 0;
    for (auto it = drawCallbacks.begin(); it != drawCallbacks.end(); ++it)
        if (it->callback == callback && it->phase == phase && it->before == isBefore &&
            it->refcon == refcon) {
            drawCallbacks.erase(it);
            return 1;
        }
    return 0;
}

int Simulator::Impl::registerKeySniffer(XPLMKeySniffer_f callback, int beforeWindows,
                                        void *refcon) {
    if (callback == nullptr)
        return 0;
    // Duplicates are not filtered here, so a sniffer registered twice is called twice for a key
    // that it passes on.
    keySniffers.push_back(KeySniffer{callback, beforeWindows, refcon});
    return 1;
}

// The id is the window's position in the list, and entries are not erased, so it stays valid. Each
// window has its own allocation, which keeps the returned handle good when the list grows.
XPLMWindowID Simulator::Impl::createWindow(int left, int top, int right, int bottom, int visible,
                                           XPLMDrawWindow_f draw, XPLMHandleKey_f key,
                                           XPLMHandleMouseClick_f mouse, void *refcon) {
    windows.push_back(
        std::make_unique<Window>(Window{static_cast<int>(windows.size()), left, top, right, bottom,
                                        visible != 0, true, draw, key, mouse, refcon}));
    return windows.back().get();
}

// The window is only marked dead. A window may thus destroy itself from its own callback while
// click() or runWindows() still holds a reference to it. An unknown or dead handle is ignored.
void Simulator::Impl::destroyWindow(XPLMWindowID handle) {
    if (Window *window = windowFromHandle(handle)) {
        window->alive = false;
        window->draw = nullptr;
        window->key = nullptr;
        window->mouse = nullptr;
    }
}

void Simulator::Impl::setWindowIsVisible(XPLMWindowID handle, int visible) {
    if (Window *window = windowFromHandle(handle))
        window->visible = visible != 0;
}

void Simulator::Impl::getWindowGeometry(XPLMWindowID handle, int *left, int *top, int *right,
                                        int *bottom) {
    const Window *window = windowFromHandle(handle);
    // With an unknown or destroyed window the outputs keep whatever the caller had in them.
    if (window == nullptr)
        return;
    if (left != nullptr)
        *left = window->left;
    if (top != nullptr)
        *top = window->top;
    if (right != nullptr)
        *right = window->right;
    if (bottom != nullptr)
        *bottom = window->bottom;
}

// Coordinates are recorded as passed, without reordering or clipping, so a reversed box shows up
// as such in the record.
void Simulator::Impl::drawTranslucentDarkBox(int left, int top, int right, int bottom) {
    DrawOp &op = recordDraw(DrawOp::Kind::DarkBox);
    op.left = left;
    op.top = top;
    op.right = right;
    op.bottom = bottom;
    if (observer != nullptr)
        observer->drew(op);
}

void Simulator::Impl::drawString(const float *rgb, int x, int y, const char *text,
                                 const int *wordWrap, int font) {
    DrawOp &op = recordDraw(DrawOp::Kind::String);
    // Without a colour pointer the entry keeps its default colour. With one, three floats are
    // read.
    if (rgb != nullptr)
        std::copy(rgb, rgb + 3, op.rgb);
    op.x = x;
    op.y = y;
    if (text != nullptr && *text != '\0' && !spareStrings.empty()) {
        op.text = std::move(spareStrings.back());
        spareStrings.pop_back();
    }
    op.text.assign(text != nullptr ? text : "");
    // Just the presence of a wrap width is kept; the width itself is not recorded.
    op.wordWrap = wordWrap != nullptr;
    op.font = font;
    if (observer != nullptr)
        observer->drew(op);
}

// The handle of a menu is the address of its slot, here that of menu 0.
XPLMMenuID Simulator::Impl::findPluginsMenu() { return menuSlotOf[0]; }

// With a null parent the menu stands alone, with parent index -1. Otherwise it is attached to an
// existing item of the parent.
XPLMMenuID Simulator::Impl::createMenu(const char *title, XPLMMenuID parent, int parentItem,
                                       XPLMMenuHandler_f handler, void *menuRef) {
    int parentIndex = -1;
    if (parent != nullptr) {
        parentIndex = menuFromHandle(parent);
        if (parentIndex < 0 || parentItem < 0 ||
            parentItem >= static_cast<int>(menus[parentIndex].items.size()))
            return nullptr; // no such item to attach to: no menu is made
    }
    // Taken before the push, so it is the new menu's own index: with only the Plugins menu
    // present, the first new menu gets 1.
    const int index = static_cast<int>(menus.size());
    menus.push_back(MenuInfo{
        title != nullptr ? title : "", parentIndex, parentItem, menuRef, handler != nullptr, {}});
    menuSlots.push_back(std::make_unique<MenuSlot>(MenuSlot{index, true, handler}));
    menuSlotOf.push_back(menuSlots.back().get());
    // Links the item to its menu, which chooseMenu() follows. A second menu on the same item takes
    // over the link.
    if (parentIndex >= 0)
        menus[parentIndex].items[parentItem].subMenu = index;
    return menuSlots.back().get();
}

// Returns the item's position in its menu, 0 for the first, which is the number createMenu()
// expects as parentItem. An unknown menu gives -1.
int Simulator::Impl::appendMenuItem(XPLMMenuID menu, const char *text, void *itemRef,
                                    int forceEnglish) {
    const int index = menuFromHandle(menu);
    if (index < 0)
        return -1;
    std::vector<MenuItemInfo> &items = menus[index].items;
    items.push_back(MenuItemInfo{text != nullptr ? text : "", itemRef, forceEnglish, -1});
    return static_cast<int>(items.size()) - 1;
}

// --- Simulator ----------------------------------------------------------------------

Simulator::Simulator(Backend backend) {
    // The C functions have no object argument and find the simulator through gLive, so a second
    // one would take over the first one's calls.
    if (gLive != nullptr)
        throw std::logic_error("a stand-in Simulator already exists; only one may live at a time");
    impl_ = new Impl(backend);
    gLive = this;
}

// stop() comes first because the plug-in's last calls still need both gLive and impl_. Clearing
// gLive at the end lets another Simulator be made.
Simulator::~Simulator() {
    stop();
    delete impl_;
    gLive = nullptr;
}

Simulator *Simulator::current() { return gLive; }

Simulator::Impl &Simulator::impl() { return *impl_; }

Backend Simulator::backend() const { return impl_->backend; }

// Opens the library, checks its entry points, then calls XPluginStart and XPluginEnable. It
// returns false with a reason if the library cannot be used or the start returns 0.
bool Simulator::load(const std::string &xplPath, std::string *error) {
    Impl &m = *impl_;
    // Lets each failure be written as one return statement, and tolerates a null `error`.
    auto fail = [error](std::string message) {
        if (error != nullptr)
            *error = std::move(message);
        return false;
    };
    if (m.library != nullptr)
        return fail(xplPath + ": cannot load, " + m.libraryPath + " is still loaded");
    // A bare file name would be searched for along the library path.
    const std::string path =
        xplPath.find_first_of("/\\") == std::string::npos ? "./" + xplPath : xplPath;
    // Asked before opening, since afterwards the library would be resident in any case. A leftover
    // mapping would keep the plug-in's static variables from the earlier run.
    if (stillResident(path))
        return fail(xplPath + ": still mapped from an earlier load, so its state would not "
                              "start from zero (was it built with RTLD_NODELETE or unique "
                              "symbols?)");
    std::string why;
    void *library = openLibrary(path, &why);
    if (library == nullptr)
        return fail(xplPath + ": cannot load: " + why);

    // Gathers the names so that one message lists them together, for example "XPluginStop,
    // XPluginEnable".
    std::string missing;
    for (const char *name : kEntryPoints)
        if (entryPoint<void (*)()>(library, name) == nullptr)
            missing += missing.empty() ? name : std::string(", ") + name;
    if (!missing.empty()) {
        // No entry point has run yet, so there is nothing to stop or clean up.
        closeLibrary(library);
        return fail(xplPath + ": missing entry point " + missing);
    }
    m.library = library;
    m.libraryPath = xplPath;
    m.start = entryPoint<Impl::StartFn>(library, "XPluginStart");
    m.stop = entryPoint<Impl::StopFn>(library, "XPluginStop");
    m.enable = entryPoint<Impl::EnableFn>(library, "XPluginEnable");
    m.disable = entryPoint<Impl::DisableFn>(library, "XPluginDisable");
    m.receive = entryPoint<Impl::ReceiveFn>(library, "XPluginReceiveMessage");

    // XPluginStart writes its three strings into these buffers. They start zeroed, so one that the
    // plug-in leaves untouched reads as an empty text.
    char name[256] = {}, signature[256] = {}, description[256] = {};
    const int started =
        m.intoPlugin(PluginCall::EntryPoint, [&] { return m.start(name, signature, description); });
    m.identity = Identity{};
    // bufferText() can only clear the flag, so it must start out true. It ends up false if one or
    // more of the three texts fills its buffer without a NUL.
    m.identity.terminated = true;
    m.identity.name = bufferText(name, m.identity.terminated);
    m.identity.signature = bufferText(signature, m.identity.terminated);
    m.identity.description = bufferText(description, m.identity.terminated);
    if (started == 0) {
        // The simulator drops a plug-in whose start fails, without stopping it.
        m.removeLeftovers();
        closeLibrary(library);
        // The null library is what keeps enable(), disable(), stop() and sendMessage() from using
        // the function pointers stored above.
        m.library = nullptr;
        return fail(xplPath + ": XPluginStart returned 0");
    }
    // A plug-in whose enable returns 0 stays loaded but disabled, and load() still succeeds. The
    // caller can check enabled() and try enable() again.
    m.enabled = m.intoPlugin(PluginCall::EntryPoint, [&] { return m.enable(); }) != 0;
    return true;
}

bool Simulator::loaded() const { return impl_->library != nullptr; }

bool Simulator::enabled() const { return impl_->library != nullptr && impl_->enabled; }

// Does nothing when the plug-in is already enabled, so XPluginEnable is not called twice without a
// disable between.
void Simulator::enable() {
    Impl &m = *impl_;
    if (m.library != nullptr && !m.enabled)
        m.enabled = m.intoPlugin(PluginCall::EntryPoint, [&] { return m.enable(); }) != 0;
}

void Simulator::disable() {
    Impl &m = *impl_;
    if (m.library != nullptr && m.enabled) {
        // Cleared before the call, so enabled() already answers false while XPluginDisable runs.
        m.enabled = false;
        m.intoPlugin(PluginCall::EntryPoint, [&] { m.disable(); });
    }
}

// The order matters: disable first if enabled, then XPluginStop, then count and drop what is left,
// and only then unmap the code. Without a loaded plug-in it does nothing, so it may be called
// again or left to the destructor.
void Simulator::stop() {
    Impl &m = *impl_;
    if (m.library == nullptr)
        return;
    disable();
    m.intoPlugin(PluginCall::EntryPoint, [&] { m.stop(); });
    m.removeLeftovers();
    closeLibrary(m.library);
    m.library = nullptr;
    // These addresses lie in the library just closed.
    m.start = nullptr;
    m.stop = nullptr;
    m.enable = nullptr;
    m.disable = nullptr;
    m.receive = nullptr;
}

// The message is delivered even while the plug-in is disabled; being loaded is the only condition.
void Simulator::sendMessage(int sender, int message, void *param) {
    Impl &m = *impl_;
    if (m.library != nullptr)
        m.intoPlugin(PluginCall::EntryPoint, [&] { m.receive(sender, message, param); });
}

const Simulator::Identity &Simulator::identity() const { return impl_->identity; }

// The counts of the latest stop or failed start; each new one overwrites them.
const Simulator::Leftovers &Simulator::leftAtStop() const { return impl_->leftovers; }

// --- data references, from the test's side (not recorded) ---------------------------

bool Simulator::hasData(std::string_view name) const { return impl_->refByName(name) != nullptr; }

std::optional<DataType> Simulator::dataType(std::string_view name) const {
    const Impl::DataRef *ref = impl_->refByName(name);
    if (ref == nullptr)
        return std::nullopt;
    return ref->type;
}

// The type must match exactly: setFloat on "sim/time/paused" throws, because that reference is an
// int. A failed call changes nothing.
void Simulator::setFloat(std::string_view name, float value) {
    Impl::DataRef *ref = impl_->refByName(name);
    if (ref == nullptr)
        notInStore(name);
    if (ref->type != DataType::Float)
        wrongType(name, ref->type);
    ref->floatValue = value;
}

void Simulator::setInt(std::string_view name, int value) {
    Impl::DataRef *ref = impl_->refByName(name);
    if (ref == nullptr)
        notInStore(name);
    if (ref->type != DataType::Int)
        wrongType(name, ref->type);
    ref->intValue = value;
}

// Sees values written by the plug-in as well as those set by the test, since both go to the same
// store.
float Simulator::getFloat(std::string_view name) const {
    const Impl::DataRef *ref = impl_->refByName(name);
    if (ref == nullptr)
        notInStore(name);
    if (ref->type != DataType::Float)
        wrongType(name, ref->type);
    return ref->floatValue;
}

int Simulator::getInt(std::string_view name) const {
    const Impl::DataRef *ref = impl_->refByName(name);
    if (ref == nullptr)
        notInStore(name);
    if (ref->type != DataType::Int)
        wrongType(name, ref->type);
    return ref->intValue;
}

// From here on the plug-in's lookups by name fail. The values stay, and the test-side accessors
// still reach them.
void Simulator::forgetAllData() { impl_->forgetAllData = true; }

std::vector<std::string> Simulator::dataNames() const {
    std::vector<std::string> names;
    names.reserve(impl_->data.size());
    for (const Impl::DataRef &ref : impl_->data)
        names.push_back(ref.name);
    return names;
}

// --- input events ----------------------------------------------------------------------

bool Simulator::key(char character, int flags, char virtualKey) {
    Impl &m = *impl_;
    // A copy: a sniffer may register another one while it runs.
    m.keyScratch.assign(m.keySniffers.begin(), m.keySniffers.end());
    // Sniffers run in the order of registration. The first that returns 0 consumes the key: the
    // later ones do not see it and the result is false. True means that the key got past them, or
    // that there were none.
    for (const Impl::KeySniffer &sniffer : m.keyScratch)
        if (m.intoPlugin(PluginCall::KeySniffer, [&] {
                return sniffer.callback(character, flags, virtualKey, sniffer.refcon);
            }) == 0)
            return false;
    return true;
}

// Looks for an item of the Plugins menu by its text, follows it to its submenu and calls that
// menu's handler for the chosen item. True means that the handler was called.
bool Simulator::chooseMenu(std::string_view pluginsItem, std::string_view item) {
    Impl &m = *impl_;
    for (const MenuItemInfo &entry : m.menus[0].items) {
        if (entry.text != pluginsItem)
            continue;
        // The first item with a matching text decides. If it has no submenu, later items of the
        // same name are not tried.
        if (entry.subMenu < 0)
            return false;
        const MenuInfo &menu = m.menus[entry.subMenu];
        // The handler is kept in the slot, not in MenuInfo, which only notes whether there is one.
        XPLMMenuHandler_f handler = m.menuSlotOf[entry.subMenu]->handler;
        for (const MenuItemInfo &choice : menu.items) {
            if (choice.text != item)
                continue;
            if (handler == nullptr)
                return false;
            // Copies: the handler may append items and move the menus.
            void *menuRef = menu.menuRef;
            void *itemRef = choice.itemRef;
            m.intoPlugin(PluginCall::MenuHandler, [&] { handler(menuRef, itemRef); });
            return true;
        }
        return false;
    }
    return false;
}

// Goes from the newest window to the oldest, treating the newest as the one on top. The result is
// true if that window's mouse callback returned nonzero.
bool Simulator::click(int x, int y, int mouseStatus) {
    Impl &m = *impl_;
    for (auto it = m.windows.rbegin(); it != m.windows.rend(); ++it) {
        Impl::Window &w = **it;
        // The edges belong to the window, and y grows upwards: with bottom 100 and top 200, both y
        // = 100 and y = 200 hit.
        if (!w.alive || !w.visible || x < w.left || x > w.right || y < w.bottom || y > w.top)
            continue;
        // The topmost window under the point settles the matter. If it has no mouse callback or
        // does not take the click, the windows below are not asked.
        return w.mouse != nullptr && m.intoPlugin(PluginCall::MouseClick, [&] {
            return w.mouse(&w, x, y, mouseStatus, w.refcon);
        }) != 0;
    }
    return false;
}

// --- frames --------------------------------------------------------------------------------

void Simulator::Impl::runDrawCallbacks(std::optional<int> onlyPhase) {
    // A sorted copy: callbacks may (un)register while the frame runs.
    frameCallbacks.assign(drawCallbacks.begin(), drawCallbacks.end());
    // Lower phases first, within a phase the before callbacks ahead of the after ones, then the
    // order of registration. The serial as last key makes the order definite, since std::sort may
    // swap equal elements.
    std::sort(frameCallbacks.begin(), frameCallbacks.end(),
              [](const DrawCallback &a, const DrawCallback &b) {
                  if (a.phase != b.phase)
                      return a.phase < b.phase;
                  if (a.before != b.before)
                      return a.before > b.before;
                  return a.serial < b.serial;
              });
    for (const DrawCallback &r : frameCallbacks) {
        // The copy may hold a callback that an earlier one has just unregistered, so each is
        // looked up again by serial. One registered during the frame is not in the copy and waits
        // for the next run.
        if ((onlyPhase && r.phase != *onlyPhase) || !backendCalls(r.phase) ||
            !drawCallbackRegistered(r.serial))
            continue;
        filling.phasesCalled.push_back(r.phase);
        intoPlugin(PluginCall::DrawCallback,
                   [&] { return r.callback(r.phase, r.before, r.refcon); });
    }
}

// A whole frame: the draw callbacks of the phases the backend calls, then the windows, which also
// close the frame's record.
const FrameRecord &Simulator::runFrame() {
    impl_->runDrawCallbacks(std::nullopt);
    return runWindows();
}

// Runs one phase without ending the frame. Its accesses and draws gather in the open record until
// runWindows() closes it, so several phases can share a frame.
void Simulator::runPhase(int phase) { impl_->runDrawCallbacks(phase); }

const FrameRecord &Simulator::runWindows() {
    Impl &m = *impl_;
    // Windows made during the frame are first drawn in the next one.
    const std::size_t windowCount = m.windows.size();
    // Counts by index because a draw callback may create a window and so reallocate the list. The
    // reference to the window itself stays good, as each has its own allocation.
    for (std::size_t i = 0; i < windowCount; ++i) {
        Impl::Window &w = *m.windows[i];
        if (w.alive && w.visible && w.draw != nullptr)
            m.intoPlugin(PluginCall::WindowDraw, [&] { w.draw(&w, w.refcon); });
    }
    // Takes the count before it is raised, so the record's index is the number of frames finished
    // before it.
    m.filling.index = m.frames++;
    // The finished record becomes `last`, and the older one is emptied for the next frame. The
    // returned reference therefore shows new contents after the next frame; copy the record to
    // keep it.
    std::swap(m.filling, m.last);
    m.recycle(m.filling);
    return m.last;
}

const FrameRecord &Simulator::lastFrame() const { return impl_->last; }

std::uint64_t Simulator::frameCount() const { return impl_->frames; }

// --- what the plug-in left with the simulator ---------------------------------------------

std::vector<DrawRegistration> Simulator::drawCallbacks() const {
    std::vector<DrawRegistration> result;
    result.reserve(impl_->drawCallbacks.size());
    for (const Impl::DrawCallback &r : impl_->drawCallbacks)
        result.push_back(DrawRegistration{r.phase, r.before, r.refcon});
    return result;
}

int Simulator::keySnifferCount() const { return static_cast<int>(impl_->keySniffers.size()); }

// Destroyed windows are listed too, with alive false, so a test can tell a hidden window from one
// that is gone.
std::vector<WindowInfo> Simulator::windows() const {
    std::vector<WindowInfo> result;
    result.reserve(impl_->windows.size());
    for (const auto &w : impl_->windows)
        result.push_back(
            WindowInfo{w->id, w->left, w->top, w->right, w->bottom, w->visible, w->alive});
    return result;
}

// Refers to the live list, not a copy, so references to its elements may become invalid when the
// plug-in creates a menu or is stopped.
const std::vector<MenuInfo> &Simulator::menus() const { return impl_->menus; }

// Kept as a plain pointer, so the observer must live until it is replaced. Null turns the
// notifications off.
void Simulator::setObserver(Observer *observer) { impl_->observer = observer; }

Observer *Simulator::observer() const { return impl_->observer; }

} // namespace sim
