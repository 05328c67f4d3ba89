// local_ads_test.cpp -- the local advertising services: deferred callbacks, request records, every outcome
// of a load and a show, and the placeholder panel driven through its buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/ui/widgets.h"
#include "kits/ads/local_ads.h"
#include "tests/engine/core/test_world.h"

namespace {

using kit::ads::AdKind;
using kit::ads::AdRequest;
using kit::ads::ShowCompletion;

constexpr float Frame = 1.0f / 60.0f;

// The listener given to Initialize turns each rewarded callback into one line of text in events,
// so a test can compare a whole history, order included, with a list of strings. The service
// belongs to the world and answers as its frames are stepped; nothing arrives until a test steps
// them.
class LocalAdsTest : public ::testing::Test {
protected:
    LocalAdsTest() : world(engine::test::TestSettings("ads")), ads(kit::ads::GetLocalAds(world)) {
        kit::ads::RewardedListener l;
        l.loaded = [this](const std::string& p) { events.push_back("loaded:" + p); };
        l.loadFailed = [this](const std::string& p, const std::string& m) {
            events.push_back("loadFailed:" + p + ":" + m);
        };
        l.showFailed = [this](const std::string& p, const std::string& m) {
            events.push_back("showFailed:" + p + ":" + m);
        };
        l.showStarted = [this](const std::string& p) { events.push_back("started:" + p); };
        l.showCompleted = [this](const std::string& p, ShowCompletion c) {
            // Indexed by the enum's value, so the order of the names must follow the order of
            // ShowCompletion.
            const char* names[] = {"skipped", "completed", "failed"};
            events.push_back("completed:" + p + ":" + names[static_cast<int>(c)]);
        };
        ads.Initialize("game", false, std::move(l));
    }

    // Rounds down and adds a frame, so at least the asked time passes even when the division lands
    // just under a whole number: 0.3 seconds is about 18 frames and runs as 19 at most.
    void Seconds(float s) { world.StepFrames(static_cast<int>(s / Frame) + 1, Frame); }
    // Tests whether the panel exists, not whether it is visible. Closing therefore has to remove
    // the object; hiding it would still count as open.
    bool PanelOpen() const { return world.FindByPath(kit::ads::PlaceholderName) != nullptr; }
    std::string Countdown() const {
        return engine::ui::DescribeWidget(world.FindByPath("AdPlaceholder/Backdrop/Frame/Countdown")).text;
    }

    // Must stay above ads: members are initialised in the order of declaration, and the service is
    // fetched from this world.
    engine::World world;
    kit::ads::LocalAds& ads;
    std::vector<std::string> events;
};

TEST_F(LocalAdsTest, LoadAnswersInALaterFrameAfterTheDelayAndRecordsTheFlag) {
    // Half a second falls between the two waits below: about 0.3 seconds is too early and about
    // 0.6 is past it.
    ads.settings.loadDelaySeconds = 0.5f;
    ads.Load("rewardedVideo", AdRequest{true});
    ads.Load("rewardedVideo", AdRequest{false});  // in flight: recorded, not loaded twice
    EXPECT_TRUE(events.empty()) << "never called from inside Load";
    Seconds(0.3f);
    EXPECT_TRUE(events.empty());
    Seconds(0.3f);
    EXPECT_EQ(events, std::vector<std::string>{"loaded:rewardedVideo"});
    EXPECT_TRUE(ads.IsLoaded("rewardedVideo"));
    // Both calls leave a record with their own flag, in call order, although they led to a single
    // answer.
    ASSERT_EQ(ads.requests.size(), 2u);
    EXPECT_EQ(ads.requests[0].kind, AdKind::Rewarded);
    EXPECT_TRUE(ads.requests[0].nonPersonalised);
    EXPECT_FALSE(ads.requests[1].nonPersonalised);
}

TEST_F(LocalAdsTest, FailingLoadsAndShowsReportTheirMessages) {
    struct Case {
        const char* name;
        bool noFill, failLoads, failShows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no fill", true, false, false, {"loadFailed:p:No fill", "showFailed:p:Placement is not loaded"}},
        {"load fails",
         false,
         true,
         false,
         {"loadFailed:p:Advert could not be loaded", "showFailed:p:Placement is not loaded"}},
        {"show fails", false, false, true, {"loaded:p", "showFailed:p:Advert could not be shown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one service and one list, so the list is emptied to hold only this row's
        // callbacks.
        events.clear();
        ads.settings.noFill = c.noFill;
        ads.settings.failLoads = c.failLoads;
        ads.settings.failShows = c.failShows;
        ads.Load("p", {});
        Seconds(1.0f);
        // Shown even after a failed load: the show must then report its own failure, so every row
        // expects two events.
        ads.Show("p");
        Seconds(0.1f);
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(PanelOpen());
        // Only adverts that really opened are listed here; a failed show leaves no entry.
        EXPECT_TRUE(ads.shown.empty());
    }
}

// Follows one rewarded video through its whole life. Skip and Close take turns: Close cannot be
// clicked while the countdown runs, and Skip cannot once the reward is earned.
TEST_F(LocalAdsTest, PanelCountsDownThenCloseCompletesAndUsesTheAdvertUp) {
    ads.settings.videoSeconds = 2.0f;
    ads.Load("p", {});
    Seconds(1.0f);
    ads.Show("p");
    world.StepFrames(2, Frame);
    ASSERT_TRUE(PanelOpen());
    EXPECT_EQ(Countdown(), "Reward in 2 s");
    EXPECT_FALSE(engine::ui::ClickPath(world, "AdPlaceholder/Backdrop/Close")) << "no close before the end";
    // The reward is earned when the time is up, but the panel stays open until Close is pressed;
    // only then does the completion callback come.
    Seconds(2.1f);
    EXPECT_EQ(Countdown(), "Reward earned");
    EXPECT_FALSE(engine::ui::ClickPath(world, "AdPlaceholder/Backdrop/Skip")) << "nothing to skip any more";
    ASSERT_TRUE(engine::ui::ClickPath(world, "AdPlaceholder/Backdrop/Close"));
    world.StepFrames(2, Frame);
    EXPECT_FALSE(PanelOpen());
    EXPECT_EQ(events, (std::vector<std::string>{"loaded:p", "started:p", "completed:p:completed"}));
    EXPECT_EQ(ads.shown, std::vector<std::string>{"rewarded:p"});
    EXPECT_FALSE(ads.IsLoaded("p")) << "a shown video must be loaded again";
}

TEST_F(LocalAdsTest, SkipAndCloseSitInsideTheFrameClearOfItsTextsOnAnyScreen) {
    // Long enough that the countdown cannot finish while the layouts are measured.
    ads.settings.videoSeconds = 60.0f;
    ads.Load("p", {});
    Seconds(1.0f);
    ads.Show("p");
    world.StepFrames(2, Frame);
    ASSERT_TRUE(PanelOpen());
    // A missing object is reported and gives an empty rectangle, whose zero area then stops the
    // test at the ASSERT for the buttons.
    const auto rect = [this](const std::string& name) {
        const engine::Object* o = world.FindByPath("AdPlaceholder/Backdrop/" + name);
        EXPECT_NE(o, nullptr) << name;
        return o != nullptr ? engine::ui::CanvasRectOf(*o) : engine::ui::Rect{};
    };
    const auto area = [](const engine::ui::Rect& r) { return r.width * r.height; };
    struct Screen {
        int width, height;
    };
    // A common wide screen, a very flat one and an upright one. No frame is stepped after the size
    // changes, so the rectangles must be worked out from the current size when asked for.
    for (const Screen screen : {Screen{1280, 720}, Screen{1920, 600}, Screen{720, 1280}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        world.ClassState<engine::Screen>().width = screen.width;
        world.ClassState<engine::Screen>().height = screen.height;
        const engine::ui::Rect frame = rect("Frame");
        for (const char* button : {"Skip", "Close"}) {
            SCOPED_TRACE(button);
            const engine::ui::Rect b = rect(button);
            ASSERT_GT(area(b), 0.0f);
            // A button lies fully inside exactly when the overlap is as large as the button. A 100
            // by 40 button sticking out by 10 would share 3600 of its 4000 and fail; the tolerance
            // of 1 only absorbs rounding.
            EXPECT_NEAR(area(frame.Intersect(b)), area(b), 1.0f) << "the button lies outside its frame";
            for (const char* text : {"Frame/Title", "Frame/Note", "Frame/Countdown"}) {
                EXPECT_EQ(area(rect(text).Intersect(b)), 0.0f) << "over " << text;
            }
        }
        EXPECT_EQ(area(rect("Skip").Intersect(rect("Close"))), 0.0f);
    }
}

TEST_F(LocalAdsTest, SkipAndForcedOutcomesEndTheShowAsTheyShould) {
    struct Case {
        const char* name;
        std::optional<ShowCompletion> forced;
        bool pressSkip;
        const char* expected;
    };
    // An empty outcome leaves the ending to the player. A forced one ends the show without any
    // button being pressed.
    const Case cases[] = {
        {"player skips", std::nullopt, true, "completed:p:skipped"},
        {"forced skip", ShowCompletion::Skipped, false, "completed:p:skipped"},
        {"forced failure", ShowCompletion::Failed, false, "completed:p:failed"},
        {"forced completion", ShowCompletion::Completed, false, "completed:p:completed"},
    };
    ads.settings.videoSeconds = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        ads.settings.forcedOutcome = c.forced;
        ads.Load("p", {});
        Seconds(1.0f);
        ads.Show("p");
        world.StepFrames(1, Frame);
        if (c.pressSkip) {
            ASSERT_TRUE(engine::ui::ClickPath(world, "AdPlaceholder/Backdrop/Skip"));
        }
        // Runs past the one second video, so a show that was already skipped would be caught if
        // the end of the video reported it a second time.
        Seconds(1.5f);
        EXPECT_FALSE(PanelOpen());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), c.expected);
        // Being last is not enough; the outcome must also have been reported only once.
        EXPECT_EQ(std::count(events.begin(), events.end(), std::string(c.expected)), 1);
    }
}

// With the setting on, the loaded and completed callbacks arrive twice in a row, while started
// still comes once. The forced skip ends the show within the 0.2 seconds without a click.
TEST_F(LocalAdsTest, FaultySettingRepeatsEveryRewardedCallback) {
    ads.settings.repeatCallbacks = true;
    ads.settings.forcedOutcome = ShowCompletion::Skipped;
    ads.Load("p", {});
    Seconds(1.0f);
    ads.Show("p");
    Seconds(0.2f);
    EXPECT_EQ(events, (std::vector<std::string>{"loaded:p", "loaded:p", "started:p", "completed:p:skipped",
                                                "completed:p:skipped"}));
}

TEST_F(LocalAdsTest, OneAdvertAtATime) {
    ads.Load("a", {});
    ads.Load("b", {});
    Seconds(1.0f);
    ads.Show("a");
    world.StepFrames(1, Frame);
    // Placement b is loaded, so the refusal can only come from the video of a that is still open.
    ads.Show("b");
    world.StepFrames(2, Frame);
    EXPECT_EQ(events.back(), "showFailed:b:Another advert is showing");
    EXPECT_TRUE(ads.IsLoaded("b")) << "a refused show does not use the advert up";
    auto interstitial = ads.Create("unit");
    interstitial->Load({});
    Seconds(1.0f);
    ASSERT_TRUE(interstitial->IsLoaded());
    // An interstitial may load while a video is showing but not open over it. The refusal is
    // returned at once and the loaded advert is kept for later.
    EXPECT_FALSE(interstitial->Show()) << "not over a video";
    EXPECT_TRUE(interstitial->IsLoaded());
}

TEST_F(LocalAdsTest, InterstitialLoadsShowsClosesAndStaysSilentOnceDestroyed) {
    bool initialised = false;
    // This form takes a callback, and like the others it is answered from a later frame and not
    // from inside the call.
    ads.Initialize([&] { initialised = true; });
    EXPECT_FALSE(initialised);
    world.StepFrames(1, Frame);
    EXPECT_TRUE(initialised);

    ads.settings.interstitialSeconds = 1.0f;
    auto ad = ads.Create("unit");
    std::vector<std::string> seen;
    // The callbacks are set on the advert itself and do not go through the fixture's listener, so
    // they are collected in a list of their own.
    ad->onLoaded = [&] { seen.push_back("loaded"); };
    ad->onOpened = [&] { seen.push_back("opened"); };
    ad->onClosed = [&] { seen.push_back("closed"); };
    EXPECT_FALSE(ad->Show()) << "not loaded";
    ad->Load(AdRequest{true});
    EXPECT_FALSE(ad->IsLoaded());
    Seconds(1.0f);
    ASSERT_TRUE(ad->IsLoaded());
    EXPECT_TRUE(ad->Show());
    world.StepFrames(2, Frame);
    ASSERT_TRUE(PanelOpen());
    EXPECT_FALSE(world.FindByPath("AdPlaceholder/Backdrop/Skip")->ActiveSelf())
        << "interstitials have no skip";
    Seconds(1.1f);
    ASSERT_TRUE(engine::ui::ClickPath(world, "AdPlaceholder/Backdrop/Close"));
    world.StepFrames(2, Frame);
    EXPECT_EQ(seen, (std::vector<std::string>{"loaded", "opened", "closed"}));
    EXPECT_FALSE(ad->IsLoaded()) << "used up";
    // Only Load leaves a record; the early Show that was refused did not.
    ASSERT_EQ(ads.requests.size(), 1u);
    EXPECT_EQ(ads.requests[0].kind, AdKind::Interstitial);
    EXPECT_TRUE(ads.requests[0].nonPersonalised);

    // No fill answers through the failure callback and leaves nothing to show.
    ads.settings.noFill = true;
    auto empty = ads.Create("unit");
    std::string failure;
    empty->onFailedToLoad = [&](const std::string& m) { failure = m; };
    empty->Load({});
    Seconds(1.0f);
    EXPECT_EQ(failure, kit::ads::NoFillMessage);
    EXPECT_FALSE(empty->IsLoaded());
    EXPECT_FALSE(empty->Show());
    ads.settings.noFill = false;

    // A load answered after its advert is gone reaches nobody.
    auto gone = ads.Create("unit");
    bool called = false;
    gone->onLoaded = [&] { called = true; };
    gone->Load({});
    // Drops the advert while its load is still under way. The answer comes due during the
    // following second and must not reach the callback of an object that no longer exists.
    gone.reset();
    Seconds(1.0f);
    EXPECT_FALSE(called);
}

TEST_F(LocalAdsTest, PanelSurvivesASceneLoad) {
    // The scene builds nothing, so a panel found after the load can only be the one opened before
    // it.
    world.Scenes().Register(1, "Empty", [](engine::World&) {});
    ads.Load("p", {});
    Seconds(1.0f);
    ads.Show("p");
    world.StepFrames(1, Frame);
    world.Scenes().LoadScene(1);
    world.StepFrames(2, Frame);
    EXPECT_TRUE(PanelOpen());
}

}  // namespace
