// damaged_saved_map_test.cpp -- a saved map with damaged entries opens as a room with the rest of its
// objects, and the player reads in the room log that part of it could not be restored.
#include <gtest/gtest.h>

#include "game/building/saved_map_store.h"
#include "game/startup/protected_store.h"
#include "kits/anticheat/protected_prefs.h"
#include "tests/game/room/room_world.h"

namespace game::test {
namespace {

TEST(DamagedSavedMap, TheRestLoadsAndThePlayerIsTold) {
    auto world = MakeMapWorld("builder");
    auto& store = GetProtectedPrefs(*world);
    store.SetString("SAVEDMAPS", "Harbour/");
    store.SetString("LoadMap", "Harbour");
    // Entry 1 names no item, entry 2 has a position that is no number; entries 0 and 3 are whole.
    store.SetString("OBJIDHarbour", "0/1/2/3/");
    store.SetString("OBJITEMHarbour", "0/999/0/1/");
    store.SetString("OBJCATHarbour", "5/5/5/5/");
    store.SetString("OBJPOSHarbour", "1/0/1|2/0/2|x/y/z|4/0/4|");
    store.SetString("OBJROTHarbour", "0/0/0/1|0/0/0/1|0/0/0/1|0/0/0/1|");
    store.Save();

    net::NetworkClient& net = net::GetNetwork(*world);
    net.SetOfflineMode(true);
    ASSERT_TRUE(net.CreateRoom("solo"));
    ASSERT_TRUE(net::testing::StepUntil([&] { world->Step(Frame); }, [&] { return net.InRoom(); }, 100));
    ASSERT_TRUE(world->Scenes().LoadScene(1));
    world->StepFrames(3, Frame);

    const auto lines = LogOf(*world).Lines();
    const auto told = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Harbour") != std::string::npos;
    });
    ASSERT_NE(told, lines.end()) << "the player was not told";
    EXPECT_EQ(*told,
              "[Server]: <color=#FF4040>The saved map \"Harbour\" was damaged: 2 parts of it could not be "
              "restored. The rest is being placed.</color>");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), *told), 1);
    // The whole entries are still placed; the damaged ones are not, and nothing else is touched.
    EXPECT_TRUE(net::testing::StepUntil([&] { world->Step(Frame); },
                                        [&] {
                                            std::size_t props = 0;
                                            for (net::NetworkView* v : net.Views()) {
                                                props += v->ResourceName().rfind("Props/", 0) == 0 ? 1 : 0;
                                            }
                                            return props == 2;
                                        },
                                        300));
    EXPECT_EQ(store.GetString("OBJIDHarbour"), "0/1/2/3/");
}

}  // namespace
}  // namespace game::test
