// The five entry points the simulator's plug-in manager calls, and the
// plug-in's menu.
#include "host/plugin.h"

#include <cstdint>
#include <cstdio>

#include "display/about.h"
#include "display/status.h"
#include "host/session.h"
#include "recorder/tick.h"

int gMenuItem = 0;
int gMenuItem2 = 0;
int gMenuItem3 = 0;
int PluginSubMenuItem = 0;
XPLMMenuID PluginMenu = nullptr;
XPLMWindowID gauSujet = nullptr;
XPLMWindowID gWindow = nullptr;

namespace {

// Item references handed to the simulator with the menu items.
constexpr std::intptr_t kItemDemarrer = 1;
constexpr std::intptr_t kItemQuitter = 2;
constexpr std::intptr_t kItemAuSujet = 3;

void *reference(std::intptr_t valeur) { return reinterpret_cast<void *>(valeur); }

// The simulator's buffers hold 256 bytes; the texts are copied bounded and
// terminated.
void copieIdentite(char *tampon, const char *texte) {
    if (tampon != nullptr)
        std::snprintf(tampon, 256, "%s", texte);
}

} // namespace

void InstructionsMenuHandler(void *, void *inItemRef) {
    switch (reinterpret_cast<std::intptr_t>(inItemRef)) {
    case kItemDemarrer:
        if (gMenuItem == 0)
            sessionDemarrer();
        break;
    case kItemAuSujet:
        if (gMenuItem3 == 0) {
            XPLMSetWindowIsVisible(gWindow, 0);
            XPLMSetWindowIsVisible(gauSujet, 1);
        }
        break;
    case kItemQuitter:
        if (gMenuItem2 == 0)
            sessionQuitter();
        break;
    default: break;
    }
}

NAVTRAK_EXPORT int XPluginStart(char *outName, char *outSig, char *outDesc) {
    copieIdentite(outName, "NavTrak");
    copieIdentite(outSig, "NavTrak v5.0");
    // "crÈer": the È is the UTF-8 pair C3 88; the literal is split so that
    // the following 'e' is not read as part of the escape.
    copieIdentite(outDesc, "Un plugin pour cr\xC3\x88"
                           "er un fichier .KML de la nav");

    gMenuItem = 0;
    gMenuItem2 = 1;
    gMenuItem3 = 0;

    // Both windows are created visible and hidden at once.
    gauSujet = XPLMCreateWindow(10, 1000, 1200, 10, 1, MyauSujet, MyHandleKeyCallback,
                                MyHandleMouseClickCallback, nullptr);
    XPLMSetWindowIsVisible(gauSujet, 0);
    gWindow = XPLMCreateWindow(10, 30, 90, 2, 1, MyDrawWindowCallback, MyHandleKeyCallback,
                               MyHandleMouseClickCallback, nullptr);
    XPLMSetWindowIsVisible(gWindow, 0);

    XPLMMenuID menuPlugins = XPLMFindPluginsMenu();
    PluginSubMenuItem = XPLMAppendMenuItem(menuPlugins, "NAVTRAK", nullptr, 1);
    PluginMenu = XPLMCreateMenu("sais pas", menuPlugins, PluginSubMenuItem, InstructionsMenuHandler,
                                nullptr);
    XPLMAppendMenuItem(PluginMenu, "DEMARRER Navtrak", reference(kItemDemarrer), 1);
    XPLMAppendMenuItem(PluginMenu, "Au sujet de Navtrak", reference(kItemAuSujet), 1);
    XPLMAppendMenuItem(PluginMenu, "Quitter", reference(kItemQuitter), 1);
    return 1;
}

NAVTRAK_EXPORT int XPluginEnable(void) { return 1; }

NAVTRAK_EXPORT void XPluginDisable(void) { finirSiEnregistrement(); }

NAVTRAK_EXPORT void XPluginStop(void) {
    finirDocument();
    XPLMDestroyWindow(gauSujet);
    gauSujet = nullptr;
    XPLMDestroyWindow(gWindow);
    gWindow = nullptr;
    XPLMUnregisterDrawCallback(gofast, kTickPhase, 0, nullptr);
}

NAVTRAK_EXPORT void XPluginReceiveMessage(int, int, void *) {}
