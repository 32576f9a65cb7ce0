// The plug-in shell's menu and window state. Outside the menu handler
// gMenuItem and gMenuItem3 are equal and gMenuItem2 is their opposite:
// 0/1/0 while no session is started, 1/0/1 during a session.
#pragma once

#include "host/xplm.h"

extern int gMenuItem;         ///< 1 during a session: the start item is ignored
extern int gMenuItem2;        ///< 1 outside a session: the quit item is ignored
extern int gMenuItem3;        ///< 1 during a session: the About item is ignored
extern int PluginSubMenuItem; ///< index of "NAVTRAK" in the simulator's plug-ins menu
extern XPLMMenuID PluginMenu; ///< the plug-in's sub-menu
extern XPLMWindowID gauSujet; ///< the About window, from load to stop
extern XPLMWindowID gWindow;  ///< the status window, from load to stop

// Menu handler of the plug-in's sub-menu: item reference 1 start, 3 About,
// 2 quit; anything else does nothing.
void InstructionsMenuHandler(void *inMenuRef, void *inItemRef);
