// The stand-in simulator: our own implementation of the simulator services
// that Navtrak uses, with a frame loop that loads the built Navtrak.xpl the
// way the simulator does and a C++ API that tests and navtrak-fly use to
// script frames.
//
// The 17 C functions of host/xplm.h are exported by this same library and
// forward to the one live Simulator; that pointer is the only global the C
// interface forces on us. At most one Simulator exists at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Which drawing phases the frame loop calls. Modern: today's simulator, the
// legacy 3-D phases (0 to 30) are never called. Legacy: every phase is.
enum class Backend { Modern, Legacy };

enum class DataType { Int, Float };

// One call of the plug-in into the data-reference API, in call order.
struct DataAccess {
    enum class Op { Find, GetInt, GetFloat, SetInt, SetFloat };
    Op op;
    std::string name; // the name looked up, or the name behind the handle; "" for a null handle
    bool known;       // the name or handle designates a data reference of the store
    double value;     // value read or written; 0 for Find
};

// One drawing call of the plug-in, in call order.
struct DrawOp {
    enum class Kind { DarkBox, String };
    Kind kind;
    int left = 0, top = 0, right = 0, bottom = 0; // DarkBox
    float rgb[3] = {0, 0, 0};                     // String
    int x = 0, y = 0;                             // String
    std::string text;                             // String, the bytes up to the NUL
    bool wordWrap = false;                        // String: a word-wrap width was passed
    int font = 0;                                 // String
};

// What happened since the previous frame: the events delivered before this
// frame, the frame itself, and everything the plug-in did meanwhile.
struct FrameRecord {
    std::uint64_t index = 0;       // 0 for the first frame run
    std::vector<DataAccess> data;  // every look-up, read and write, in order
    std::vector<DrawOp> draws;     // every dark box and string, in order
    std::vector<int> phasesCalled; // drawing phase of every draw callback called, in order
};

// What the stand-in is calling in the plug-in, for an Observer.
enum class PluginCall {
    EntryPoint,   // XPluginStart, Enable, Disable, Stop, ReceiveMessage
    DrawCallback, // a registered draw callback (the frame tick)
    WindowDraw,   // a window's draw callback
    KeySniffer,   // a registered key sniffer
    MouseClick,   // a window's mouse callback
    MenuHandler,  // a menu's handler
};

// The 17 services of the simulator's library, for an Observer.
enum class Service {
    FindDataRef,
    GetDatai,
    SetDatai,
    GetDataf,
    SetDataf,
    RegisterDrawCallback,
    UnregisterDrawCallback,
    RegisterKeySniffer,
    CreateWindow,
    DestroyWindow,
    SetWindowIsVisible,
    GetWindowGeometry,
    DrawTranslucentDarkBox,
    DrawString,
    FindPluginsMenu,
    CreateMenu,
    AppendMenuItem,
};

// A hook in the stand-in: told of every call into the plug-in and of every
// call the plug-in makes back, as they begin and end, and of every data
// access and drawing call as the stand-in records it. The calls nest: the
// plug-in's frame tick (enterPlugin) reads a data reference (enterService,
// dataAccessed, leaveService) and returns (leavePlugin). Everything runs on
// the caller's thread, inside the call; an observer that allocates makes the
// stand-in allocate. The default of each is to do nothing.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void enterPlugin(PluginCall) {}
    virtual void leavePlugin(PluginCall) {}
    virtual void enterService(Service) {}
    virtual void leaveService(Service) {}
    virtual void dataAccessed(const DataAccess &) {}
    virtual void drew(const DrawOp &) {}
};

struct DrawRegistration {
    int phase;
    int before;
    void *refcon;
};

struct WindowInfo {
    int id; // creation order, from 0
    int left, top, right, bottom;
    bool visible;
    bool alive; // false once destroyed
};

struct MenuItemInfo {
    std::string text;
    void *itemRef;
    int forceEnglish;
    int subMenu; // index in menus() of a sub-menu attached to this item, or -1
};

struct MenuInfo {
    std::string title; // "Plugins" for the plug-ins menu (index 0)
    int parentMenu;    // -1 for the plug-ins menu
    int parentItem;
    void *menuRef;
    bool hasHandler;
    std::vector<MenuItemInfo> items;
};

// Where the simulator's own behaviour is not known, the stand-in takes the
// harsher choice for the plug-in, or the simpler one:
// - a data reference read with the other type's accessor gives 0 and a write
//   with it is ignored (both recorded); handles that are not ours (null,
//   foreign, stale) read 0 and write nothing, and are recorded with name ""
//   and known false; after forgetAllData() a look-up is recorded with the
//   name asked for and known false;
// - registering the same draw callback (callback, phase, before, reference)
//   again keeps the one registration and returns 1; a null callback is not
//   registered (returns 0); before-flags are taken as 0 or 1; every key
//   sniffer registration is called, duplicates included;
// - a draw callback unregistered during a frame is not called after that,
//   one registered during a frame is first called in the next frame;
// - callbacks keep being called while the plug-in is disabled;
// - keys go to the key sniffers only: no window has the keyboard focus;
// - a window call on a destroyed or foreign handle is ignored
//   (GetWindowGeometry leaves its outputs untouched);
// - XPLMCreateMenu with a null parent makes a top-level menu (parentMenu -1);
//   with a parent item that does not exist it makes nothing and returns
//   null; XPLMAppendMenuItem on a menu that is not ours returns -1;
// - a plug-in whose XPluginStart returns 0 is unloaded at once, without
//   XPluginStop, and load() fails; one whose XPluginEnable returns 0 stays
//   loaded and disabled.
class Simulator {
public:
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 1024;

    explicit Simulator(Backend backend = Backend::Modern);
    ~Simulator(); // stops and unloads a plug-in still loaded
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // The live instance the C functions forward to, or nullptr.
    static Simulator *current();

    Backend backend() const;

    // --- plug-in lifecycle -------------------------------------------------
    // dlopen (LoadLibrary on Windows) the .xpl, resolve the five entry
    // points, call XPluginStart with three 256-byte buffers, then
    // XPluginEnable. On failure returns false and says why in *error.
    // (Also fails, naming the file, if a plug-in is already loaded, or if
    // the library is still mapped from an earlier load, so that its module
    // state would not start from zero.)
    bool load(const std::string &xplPath, std::string *error = nullptr);
    bool loaded() const;
    bool enabled() const;
    void enable();  // XPluginEnable, if loaded and disabled
    void disable(); // XPluginDisable, if loaded and enabled
    // XPluginDisable (if enabled), XPluginStop, then remove every callback,
    // window and menu the plug-in left behind and unload the library.
    void stop();
    void sendMessage(int sender, int message, void *param);

    // What XPluginStart wrote into its buffers: the bytes up to the first NUL,
    // and whether a NUL was found within the 256 bytes.
    struct Identity {
        std::string name, signature, description;
        bool terminated = false;
    };
    const Identity &identity() const;

    // What stop() found still registered or alive after XPluginStop and took
    // away itself, so that nothing calls into the unloaded library: draw
    // callbacks, key sniffers, windows not destroyed (they stay in windows()
    // with alive false), items of the plug-ins menu and sub-menus. All zero
    // until the first stop; the plug-in has no call to remove a sniffer or a
    // menu, so those are normally left behind.
    struct Leftovers {
        int drawCallbacks = 0;
        int keySniffers = 0;
        int windows = 0;
        int pluginsMenuItems = 0; // items appended to the plug-ins menu
        int subMenus = 0;         // menus the plug-in created
    };
    const Leftovers &leftAtStop() const;

    // --- data references ---------------------------------------------------
    // The store holds every name Navtrak uses, with its type, all zero at
    // construction. Setting or reading a name not in the store is a
    // programming error of the caller (throws std::invalid_argument).
    bool hasData(std::string_view name) const;
    std::optional<DataType> dataType(std::string_view name) const;
    void setFloat(std::string_view name, float value);
    void setInt(std::string_view name, int value);
    float getFloat(std::string_view name) const;
    int getInt(std::string_view name) const;
    // Fault injection: from now on every look-up returns a null handle.
    void forgetAllData();
    // Every name in the store, in a stable order.
    std::vector<std::string> dataNames() const;

    // --- input events, delivered between frames -----------------------------
    // A key event through every registered key sniffer, in registration
    // order; returns true if it reached the simulator (no sniffer ate it).
    bool key(char character, int flags, char virtualKey);
    // Choose `item` in the sub-menu attached to the plug-ins menu item
    // `pluginsItem`; calls that menu's handler with (menuRef, itemRef).
    // Returns false if there is no such item.
    // (Also false, calling nothing, if that sub-menu has no handler. The
    // first item with the text is taken.)
    bool chooseMenu(std::string_view pluginsItem, std::string_view item);
    // A mouse event at screen (x, y) goes to the top visible window under the
    // point (the last created); returns true if that window consumed it.
    bool click(int x, int y, int mouseStatus);

    // --- frames ---------------------------------------------------------------
    // Run one frame: every draw callback of every phase the back end calls,
    // in phase order (before-callbacks ahead of after-callbacks within a
    // phase), then the draw callbacks of the visible windows in creation order.
    const FrameRecord &runFrame();
    // A frame in parts. runPhase calls the draw callbacks of one drawing
    // phase as runFrame does (none if the back end does not call that
    // phase), adding what they do to the record of the frame under way;
    // runWindows draws the visible windows and ends the frame, as runFrame
    // ends. runFrame is every phase, then runWindows.
    void runPhase(int phase);
    const FrameRecord &runWindows();
    const FrameRecord &lastFrame() const;
    std::uint64_t frameCount() const;

    // --- the hook ----------------------------------------------------------------
    // Installs `observer` (not owned; nullptr for none) in place of the one
    // before; it must outlive its installation.
    void setObserver(Observer *observer);
    Observer *observer() const;

    // --- what the plug-in left with the simulator -----------------------------
    std::vector<DrawRegistration> drawCallbacks() const;
    int keySnifferCount() const;
    std::vector<WindowInfo> windows() const;
    const std::vector<MenuInfo> &menus() const;

    // Used by the C functions of the XPLM library; not for tests.
    class Impl;
    Impl &impl();

private:
    Impl *impl_;
};

} // namespace sim
