// Inside of the stand-in simulator, shared by simulator.cpp (the C++ API and
// the frame loop) and xplm.cpp (the 17 C functions the plug-in calls). Not
// for tests: they see simulator.h only.
//
// Every handle given to the plug-in is the address of an object owned here;
// a handle is only ever compared with those addresses before it is used, so
// a stale or foreign handle is recognised without being dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/xplm.h"
#include "simulator.h"

namespace sim {

class Simulator::Impl {
public:
    explicit Impl(Backend backend);

    // --- the 17 services, as called by the plug-in -----------------------
    XPLMDataRef findDataRef(const char *name);
    int getDatai(XPLMDataRef handle);
    void setDatai(XPLMDataRef handle, int value);
    float getDataf(XPLMDataRef handle);
    void setDataf(XPLMDataRef handle, float value);

    int registerDrawCallback(XPLMDrawCallback_f callback, int phase, int before, void *refcon);
    int unregisterDrawCallback(XPLMDrawCallback_f callback, int phase, int before, void *refcon);
    int registerKeySniffer(XPLMKeySniffer_f callback, int beforeWindows, void *refcon);

    XPLMWindowID createWindow(int left, int top, int right, int bottom, int visible,
                              XPLMDrawWindow_f draw, XPLMHandleKey_f key,
                              XPLMHandleMouseClick_f mouse, void *refcon);
    void destroyWindow(XPLMWindowID handle);
    void setWindowIsVisible(XPLMWindowID handle, int visible);
    void getWindowGeometry(XPLMWindowID handle, int *left, int *top, int *right, int *bottom);

    void drawTranslucentDarkBox(int left, int top, int right, int bottom);
    void drawString(const float *rgb, int x, int y, const char *text, const int *wordWrap,
                    int font);

    XPLMMenuID findPluginsMenu();
    XPLMMenuID createMenu(const char *title, XPLMMenuID parent, int parentItem,
                          XPLMMenuHandler_f handler, void *menuRef);
    int appendMenuItem(XPLMMenuID menu, const char *text, void *itemRef, int forceEnglish);

    // --- state ---------------------------------------------------------------
    struct DataRef {
        std::string name;
        DataType type;
        int intValue = 0;
        float floatValue = 0.0f;
    };

    struct DrawCallback {
        XPLMDrawCallback_f callback;
        int phase;
        int before; // 0 or 1
        void *refcon;
        std::uint64_t serial; // registration order, never reused
    };

    struct KeySniffer {
        XPLMKeySniffer_f callback;
        int beforeWindows;
        void *refcon;
    };

    // The window handle is the address of this object; it lives as long as
    // the Impl, so a destroyed window's handle never designates a new one.
    struct Window {
        int id;
        int left, top, right, bottom;
        bool visible;
        bool alive;
        XPLMDrawWindow_f draw;
        XPLMHandleKey_f key;
        XPLMHandleMouseClick_f mouse;
        void *refcon;
    };

    // The menu handle is the address of this object. index is the menu's
    // place in menus; a removed menu keeps its slot with alive false.
    struct MenuSlot {
        int index;
        bool alive;
        XPLMMenuHandler_f handler;
    };

    DataRef *refFromHandle(XPLMDataRef handle);
    DataRef *refByName(std::string_view name);
    const DataRef *refByName(std::string_view name) const;
    Window *windowFromHandle(XPLMWindowID handle); // alive windows only
    int menuFromHandle(XPLMMenuID handle) const;   // index in menus, or -1
    bool backendCalls(int phase) const;
    bool drawCallbackRegistered(std::uint64_t serial) const;

    // Appends to the record being filled, reusing the string buffers of an
    // earlier record so that a frame in steady state allocates nothing.
    void recordData(DataAccess::Op op, std::string_view name, bool known, double value);
    DrawOp &recordDraw(DrawOp::Kind kind);
    // Empties a record that is no longer visible, keeping its capacity and
    // handing its strings to the pool.
    void recycle(FrameRecord &record);

    // Ends the plug-in's presence after XPluginStop: removes what it left.
    void removeLeftovers();

    // Every call into the plug-in goes through here, so that the observer
    // sees it begin and end (also when it throws).
    template <class Call> decltype(auto) intoPlugin(PluginCall kind, Call &&call) {
        struct Leave {
            Observer *watching;
            PluginCall kind;
            ~Leave() {
                if (watching != nullptr)
                    watching->leavePlugin(kind);
            }
        } leave{observer, kind};
        if (leave.watching != nullptr)
            leave.watching->enterPlugin(kind);
        return call();
    }
    // The frame's draw callbacks of one phase, or of every phase.
    void runDrawCallbacks(std::optional<int> onlyPhase);

    Backend backend;
    Observer *observer = nullptr;

    std::vector<DataRef> data; // sized once: handles point into it
    bool forgetAllData = false;

    std::vector<DrawCallback> drawCallbacks;  // registration order
    std::vector<DrawCallback> frameCallbacks; // the frame's sorted copy
    std::uint64_t nextSerial = 0;
    std::vector<KeySniffer> keySniffers;
    std::vector<KeySniffer> keyScratch;
    std::vector<std::unique_ptr<Window>> windows; // creation order
    std::vector<MenuInfo> menus;                  // [0]: the plug-ins menu
    std::vector<MenuSlot *> menuSlotOf;           // parallel to menus
    std::vector<std::unique_ptr<MenuSlot>> menuSlots;

    FrameRecord filling; // what the plug-in does until the next frame ends
    FrameRecord last;    // the record of the last frame run
    std::uint64_t frames = 0;
    std::vector<std::string> spareStrings;

    // The loaded plug-in.
    using StartFn = int (*)(char *, char *, char *);
    using StopFn = void (*)();
    using EnableFn = int (*)();
    using DisableFn = void (*)();
    using ReceiveFn = void (*)(int, int, void *);
    void *library = nullptr;
    std::string libraryPath;
    StartFn start = nullptr;
    StopFn stop = nullptr;
    EnableFn enable = nullptr;
    DisableFn disable = nullptr;
    ReceiveFn receive = nullptr;
    bool enabled = false;
    Identity identity;
    Leftovers leftovers;
};

} // namespace sim
