// ads_test.cpp -- rewarded videos paying into the wallet through the local advertising services, every way a
// video can fail, the interstitial of room creation and joining, and the non-personalised choice.
#include <gtest/gtest.h>

#include "economy_world.h"
#include "game/economy/ads_managers.h"
#include "game/lobby/lobby_create_room.h"
#include "game/lobby/lobby_manager.h"

namespace economy_test {
namespace {

using kit::ads::AdKind;
using kit::ads::ShowCompletion;

// Plays the menu as a player would, clicking, letting time pass and reading the labels, the wallet
// and the saved balance. A click on the video button makes RewardedVideoAds ask the local
// advertising service for a load; the loaded video is shown, and its outcome pays or fails and
// fills the message box. The service's lists of requests and shown adverts reveal repeats that the
// screen would hide. Open stands for a start of the game, so objects are looked up and service
// settings made again after it.
class AdsWorld : public EconomyWorld {
protected:
    static constexpr const char* Title = "MenuCanvas/MessageBox/Title";
    static constexpr const char* Text = "MenuCanvas/MessageBox/Description";
    static constexpr const char* Video = "MenuCanvas/MainMenu/WatchVideo";

    // The main menu is switched on by hand so that the video button can be clicked, and one frame
    // lets that take effect.
    void OpenMenu(std::int32_t dollars) {
        Open(Balances(dollars, 0));
        m_world->FindByPath("MenuCanvas/MainMenu")->SetActive(true);
        Frames(1);
    }
    game::RewardedVideoAds& Rewarded() const {
        return *m_world->FindByPath("MenuCanvas/Economy")->GetComponent<game::RewardedVideoAds>();
    }
    // The interstitial's load at start lands in the same list, so only the rewarded kind is
    // counted.
    std::size_t RewardedRequests() const {
        std::size_t n = 0;
        for (const auto& r : Ads().requests) {
            n += r.kind == AdKind::Rewarded ? 1 : 0;
        }
        return n;
    }
};

TEST_F(AdsWorld, CompletedVideoPaysOnceCountsUpStoresAndThanks) {
    OpenMenu(100);
    ASSERT_TRUE(Click(Video));
    ASSERT_TRUE(Click(Video));  // pressed twice: still one video
    EXPECT_TRUE(Shown("MenuCanvas/Loading"));
    Seconds(0.3f);
    ASSERT_TRUE(Ads().Showing());
    EXPECT_TRUE(Click(Video)) << "the button still answers";
    Seconds(1.1f);
    ASSERT_TRUE(Click("AdPlaceholder/Backdrop/Close"));
    Frames(2);
    // The start balance of 100 plus the 50 for one video. The wallet and the stored value must
    // agree, or a restart would lose the reward.
    EXPECT_EQ(Money().Dollars(), 150);
    EXPECT_EQ(SavedInt(game::DollarsKey), 150);
    EXPECT_EQ(TextAt(Title), "SUCCESS");
    EXPECT_EQ(TextAt(Text), "You earned 50$\nThanks for watching video!");
    EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    // The money is paid at once while the label is still climbing towards 150; it gets there
    // within the 3.1 s that follow.
    EXPECT_LT(std::stoi(TextAt(MainDollars)), 150) << "the labels count up";
    Seconds(3.1f);
    EXPECT_EQ(TextAt(MainDollars), "150");
    // The button was pressed three times, twice before the video and once during it, but only one
    // request went out.
    EXPECT_EQ(RewardedRequests(), 1u);
    EXPECT_EQ(Ads().shown.size(), 1u);
    EXPECT_FALSE(Rewarded().videoPlaying);
}

TEST_F(AdsWorld, EveryUnfinishedVideoReportsAnErrorAndPaysNothing) {
    struct Case {
        const char* name;
        std::function<void(kit::ads::LocalAdsSettings&)> set;
        const char* text;
    };
    // The cases stop the video at different stages: the first two after it is shown, the next two
    // at loading and the last at showing. Each has its own text, so the stages cannot be confused.
    const Case cases[] = {
        {"skipped", [](auto& s) { s.forcedOutcome = ShowCompletion::Skipped; },
         "The ad was skipped before reaching the end."},
        {"not shown to the end", [](auto& s) { s.forcedOutcome = ShowCompletion::Failed; },
         "The ad failed to be shown."},
        {"no fill", [](auto& s) { s.noFill = true; }, "No fill"},
        {"load fails", [](auto& s) { s.failLoads = true; }, "Advert could not be loaded"},
        {"show fails", [](auto& s) { s.failShows = true; }, "Advert could not be shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenMenu(100);
        // The fault is set after the menu opens and before the click, so this case's request is
        // the one that meets it.
        c.set(Ads().settings);
        ASSERT_TRUE(Click(Video));
        // Nobody presses anything on the panel; two seconds are enough for the load, the show and
        // the forced outcome.
        Seconds(2.0f);
        EXPECT_FALSE(Ads().Showing());
        EXPECT_EQ(TextAt(Title), "ERROR");
        EXPECT_EQ(TextAt(Text), c.text);
        EXPECT_EQ(Money().Dollars(), 100);
        EXPECT_EQ(SavedInt(game::DollarsKey), 100);
        // If the flag stayed set after a failure, the button would go on ignoring the player.
        EXPECT_FALSE(Rewarded().videoPlaying) << "a new request may follow";
        EXPECT_FALSE(Shown("MenuCanvas/Loading"));
    }
}

TEST_F(AdsWorld, PlayerSkippingOnThePanelGetsTheSkipText) {
    OpenMenu(0);
    ASSERT_TRUE(Click(Video));
    Seconds(0.3f);
    // Skipped without the further 1.1 s that the other tests wait before they press Close.
    ASSERT_TRUE(Click("AdPlaceholder/Backdrop/Skip"));
    Frames(2);
    EXPECT_EQ(TextAt(Text), game::SkippedText);
    EXPECT_EQ(Money().Dollars(), 0);
}

TEST_F(AdsWorld, VideoLoadedWithoutARequestOfOursIsNotShown) {
    OpenMenu(0);
    // Someone else's load of the same placement, and a load of another one.
    Ads().Load(game::RewardedPlacement, {});
    // Both loads go straight to the service and not through RewardedVideoAds, so it has no request
    // of its own waiting when they finish.
    Ads().Load("other", {});
    Seconds(0.5f);
    EXPECT_FALSE(Ads().Showing());
    EXPECT_TRUE(Ads().shown.empty());
    // Ours is shown and pays once.
    ASSERT_TRUE(Click(Video));
    Seconds(0.1f);
    ASSERT_TRUE(Ads().Showing());
    Seconds(1.1f);
    ASSERT_TRUE(Click("AdPlaceholder/Backdrop/Close"));
    Frames(2);
    // Exactly one reward on a start balance of 0: the two foreign loads added nothing.
    EXPECT_EQ(Money().Dollars(), 50);
}

TEST_F(AdsWorld, ServiceReportingEverythingTwiceStillShowsAndPaysOnce) {
    OpenMenu(100);
    Ads().settings.repeatCallbacks = true;
    ASSERT_TRUE(Click(Video));
    Seconds(0.3f);
    ASSERT_TRUE(Ads().Showing());
    Seconds(1.1f);
    ASSERT_TRUE(Click("AdPlaceholder/Backdrop/Close"));
    // A longer wait than the usual two frames gives the repeated outcome time to arrive. Paid
    // twice, the balance would be 200.
    Seconds(0.2f);
    EXPECT_EQ(Money().Dollars(), 150);
    EXPECT_EQ(Ads().shown.size(), 1u) << "the second load report shows nothing";
    EXPECT_EQ(TextAt(Title), "SUCCESS") << "the repeated outcome is not reported as a failure either";
}

TEST_F(AdsWorld, NonPersonalisedChoiceIsStoredAndGoesIntoEveryRequest) {
    Open();
    auto* toggle =
        m_world->FindByPath("MenuCanvas/SettingsPanel/ShowNpa")->GetComponent<engine::ui::Toggle>();
    EXPECT_TRUE(toggle->IsOn()) << "personalised unless the player said no";
    // The interstitial's request goes out with the first frame, so the list is read only after it.
    Frames(1);
    ASSERT_FALSE(Ads().requests.empty()) << "the interstitial loads at start";
    EXPECT_FALSE(Ads().requests.back().nonPersonalised);

    Show("MenuCanvas/SettingsPanel");
    ASSERT_TRUE(engine::ui::SetTogglePath(*m_world, "MenuCanvas/SettingsPanel/ShowNpa", false));
    // The toggle and the key are opposites: switching the toggle off stores 1. The default of 0 in
    // this read means that a 1 can only come from the stored value.
    EXPECT_EQ(m_world->GetPrefs().GetInt(game::ShowNpaKey, 0), 1);
    Rewarded().WatchVideo();
    EXPECT_EQ(Ads().requests.back().kind, AdKind::Rewarded);
    EXPECT_TRUE(Ads().requests.back().nonPersonalised);

    Open();  // a restart reads the choice back, and the interstitial's request carries it
    EXPECT_FALSE(
        m_world->FindByPath("MenuCanvas/SettingsPanel/ShowNpa")->GetComponent<engine::ui::Toggle>()->IsOn());
    Frames(1);
    ASSERT_FALSE(Ads().requests.empty());
    EXPECT_EQ(Ads().requests.back().kind, AdKind::Interstitial);
    EXPECT_TRUE(Ads().requests.back().nonPersonalised);

    Show("MenuCanvas/SettingsPanel");
    ASSERT_TRUE(engine::ui::SetTogglePath(*m_world, "MenuCanvas/SettingsPanel/ShowNpa", true));
    // Switching back on removes the key instead of storing 0, so a missing key is what stands for
    // personalised adverts.
    EXPECT_FALSE(m_world->GetPrefs().HasKey(game::ShowNpaKey));
}

TEST_F(AdsWorld, InterstitialAskedBeforeItLoadedShowsOnceWhenItLoads) {
    // The delay is set while the world is being opened, so it already holds for the load that
    // begins at start.
    Open([](engine::World& w) { kit::ads::GetLocalAds(w).settings.loadDelaySeconds = 1.0f; });
    Frames(1);
    auto* lobby = m_world->FindObjectOfType<game::LobbyManager>(true);
    auto* create = m_world->FindObjectOfType<game::LobbyCreateRoom>(true);
    ASSERT_TRUE(lobby && lobby->requestInterstitial);
    ASSERT_TRUE(create && create->requestInterstitial);
    create->requestInterstitial();  // creating a room before the advert is there
    auto* ads = game::InterstitialAds::Instance(*m_world);
    ASSERT_NE(ads, nullptr);
    // The request is remembered in showAd until the advert arrives, after the 1 s delay, and is
    // cleared when it is shown.
    EXPECT_TRUE(ads->showAd);
    EXPECT_FALSE(Ads().Showing());
    Seconds(1.1f);
    EXPECT_TRUE(Ads().Showing());
    EXPECT_FALSE(ads->showAd) << "cleared once shown";
    // An entry in the shown list is the kind, a colon and the advert's id.
    EXPECT_EQ(Ads().shown, std::vector<std::string>{"interstitial:" + ads->adUnitId});
    Seconds(3.1f);
    ASSERT_TRUE(Click("AdPlaceholder/Backdrop/Close"));
    Frames(2);
    lobby->requestInterstitial();  // this object's one advert is used up
    Seconds(2.0f);
    EXPECT_EQ(Ads().shown.size(), 1u);
}

TEST_F(AdsWorld, InterstitialAlreadyLoadedShowsAtOnceOnJoining) {
    Open();
    Seconds(0.5f);
    auto* lobby = m_world->FindObjectOfType<game::LobbyManager>(true);
    lobby->requestInterstitial();
    // No time passes between the request and this check, so the advert must have been shown within
    // the call itself.
    EXPECT_EQ(Ads().shown.size(), 1u);
    // A flag left set here would let a later load show an advert that nobody asked for.
    EXPECT_FALSE(game::InterstitialAds::Instance(*m_world)->showAd);
}

}  // namespace
}  // namespace economy_test
