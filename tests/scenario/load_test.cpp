// Loading the plug-in: its identity, its two windows and its menu, as the
// simulator finds them after XPluginStart and XPluginEnable.
#include <gtest/gtest.h>

#include "harness.h"

namespace navtrak::test {
namespace {

TEST(Load, WritesTheIdentityTextsWithTheirTerminators) {
    Harness h;
    EXPECT_TRUE(h.sim().enabled()) << "XPluginEnable returns 1";
    const sim::Simulator::Identity &id = h.sim().identity();
    EXPECT_TRUE(id.terminated);
    EXPECT_EQ(id.name, "NavTrak");
    EXPECT_EQ(id.signature, "NavTrak v5.0");
    // "crÈer": the capital E with grave accent as the two UTF-8 bytes C3 88.
    const std::string description = "Un plugin pour cr\xC3\x88"
                                    "er un fichier .KML de la nav";
    EXPECT_EQ(description.size(), 47u);
    EXPECT_EQ(id.description, description);
}

TEST(Load, CreatesBothWindowsHiddenAtTheirGeometry) {
    Harness h;
    std::vector<sim::WindowInfo> windows = h.sim().windows();
    ASSERT_EQ(windows.size(), 2u);
    const sim::WindowInfo &about = windows[kAboutWindow];
    EXPECT_EQ(std::tie(about.left, about.top, about.right, about.bottom),
              std::make_tuple(10, 1000, 1200, 10));
    const sim::WindowInfo &status = windows[kStatusWindow];
    EXPECT_EQ(std::tie(status.left, status.top, status.right, status.bottom),
              std::make_tuple(10, 30, 90, 2));
    for (const sim::WindowInfo &w : windows) {
        EXPECT_TRUE(w.alive) << "window " << w.id;
        EXPECT_FALSE(w.visible) << "window " << w.id;
    }
    // Hidden windows draw nothing, and nothing else draws before a session.
    h.frames(3);
    EXPECT_TRUE(h.last().draws.empty());
    EXPECT_TRUE(h.last().data.empty());
    EXPECT_TRUE(h.sim().drawCallbacks().empty());
    EXPECT_EQ(h.sim().keySnifferCount(), 0);
}

TEST(Load, AddsTheNavtrakMenuWithItsThreeItems) {
    Harness h;
    const std::vector<sim::MenuInfo> &menus = h.sim().menus();
    ASSERT_GE(menus.size(), 2u);
    const sim::MenuInfo &plugins = menus[0];
    ASSERT_EQ(plugins.items.size(), 1u);
    const sim::MenuItemInfo &entry = plugins.items[0];
    EXPECT_EQ(entry.text, "NAVTRAK");
    EXPECT_EQ(entry.itemRef, nullptr);
    EXPECT_EQ(entry.forceEnglish, 1);
    ASSERT_GE(entry.subMenu, 1);
    ASSERT_LT(static_cast<std::size_t>(entry.subMenu), menus.size());

    const sim::MenuInfo &sub = menus[static_cast<std::size_t>(entry.subMenu)];
    EXPECT_EQ(sub.title, "sais pas");
    EXPECT_EQ(sub.parentMenu, 0);
    EXPECT_EQ(sub.parentItem, 0);
    EXPECT_EQ(sub.menuRef, nullptr);
    EXPECT_TRUE(sub.hasHandler);

    struct Item {
        const char *text;
        std::intptr_t ref;
    };
    const Item expected[] = {{"DEMARRER Navtrak", 1}, {"Au sujet de Navtrak", 3}, {"Quitter", 2}};
    ASSERT_EQ(sub.items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(sub.items[i].text, expected[i].text);
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(sub.items[i].itemRef), expected[i].ref);
        EXPECT_EQ(sub.items[i].forceEnglish, 1);
        EXPECT_EQ(sub.items[i].subMenu, -1);
    }
    EXPECT_EQ(menus.size(), 2u) << "one sub-menu only";
}

TEST(Load, IgnoresEveryMessage) {
    Harness h;
    int parameter = 0;
    for (int message : {0, 1, 101, 102, 0x7fffffff})
        h.sim().sendMessage(0, message, &parameter);
    h.sim().sendMessage(7, 8, nullptr);
    h.frames(2);
    EXPECT_TRUE(h.last().draws.empty());
    EXPECT_TRUE(h.last().data.empty());
    EXPECT_FALSE(h.hasDocument());
    EXPECT_TRUE(h.sim().drawCallbacks().empty());
}

TEST(Load, StopWithoutAnySessionDestroysBothWindowsAndLeavesNoTick) {
    Harness h;
    h.stop();
    EXPECT_FALSE(h.sim().loaded());
    for (const sim::WindowInfo &w : h.sim().windows())
        EXPECT_FALSE(w.alive) << "window " << w.id;
    const sim::Simulator::Leftovers &left = h.sim().leftAtStop();
    EXPECT_EQ(left.windows, 0) << "the plug-in destroys its own windows";
    EXPECT_EQ(left.drawCallbacks, 0);
    EXPECT_FALSE(h.hasDocument());
}

TEST(Load, LoadsAgainFromZeroAfterStop) {
    // A second load of the same file in one process starts from a state of
    // zeros, as the simulator's next run would: a close request left pending
    // by a mouse-down in the status window does not survive the reload.
    Harness h;
    ASSERT_TRUE(h.start());
    h.frame();
    EXPECT_TRUE(h.click(50, 15, 1));
    h.stop();
    ASSERT_NO_THROW(h.load());
    EXPECT_EQ(h.sim().identity().name, "NavTrak");
    ASSERT_TRUE(h.about());
    h.frames(2);
    EXPECT_TRUE(h.aboutVisible());
}

} // namespace
} // namespace navtrak::test
