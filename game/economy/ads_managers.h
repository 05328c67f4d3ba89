// ads_managers.h -- the game's side of the adverts: the rewarded video that pays into the wallet, and the
// interstitial shown when a room is created or joined, with the player's non-personalised choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/singleton_component.h"
#include "engine/ui/selectable.h"
#include "kits/ads/ads.h"
#include "kits/anticheat/protected_value.h"

namespace game {

class Message;
class MoneyManager;

/// Plain preference: 1 when the player switched personalised adverts off; absent otherwise.
inline constexpr const char* ShowNpaKey = "show_npa";
inline constexpr const char* RewardedPlacement = "rewardedVideo";
inline constexpr const char* SkippedText = "The ad was skipped before reaching the end.";
inline constexpr const char* NotShownText = "The ad failed to be shown.";

/// The request flag from the player's choice; every advert request carries it.
kit::ads::AdRequest PlayerAdRequest(engine::World& world);
/// "You earned {reward}$\nThanks for watching video!"
std::string RewardText(std::int32_t reward);

class RewardedVideoAds : public engine::Component {
public:
    engine::Ref<MoneyManager> moneyManager;
    anticheat::ProtectedInt videoAdReward{50};
    engine::ObjectRef loading;
    engine::Ref<Message> message;
    float videoAdTimeout = 10.0f;
    std::string _gameId = "kestrune-rewarded";
    std::string _adUnitId = RewardedPlacement;
    float timeTemp = 0.0f;
    bool videoPlaying = false;

    /// Requests and shows one rewarded video, unless one is already under way.
    void WatchVideo();

protected:
    void OnCreate() override;

private:
    void OnLoaded(const std::string& placement);
    void OnFailed(const std::string& placement, const std::string& text);
    void OnFinished(const std::string& placement, kit::ads::ShowCompletion completion);
    void End(const std::string& title, const std::string& text);

    /// A request of _adUnitId waits for its load; only that load is shown.
    bool m_awaitingLoad = false;
    /// The video this object asked for is on screen; only its outcome counts, once.
    bool m_awaitingOutcome = false;
};

class InterstitialAds : public engine::SingletonComponent<InterstitialAds> {
public:
    engine::Ref<engine::ui::Toggle> npaToggle;
    bool showAd = false;
    std::unique_ptr<kit::ads::Interstitial> interstitial;
    std::string adUnitId = "kestrune-interstitial";

    /// Shows the world's interstitial now, or as soon as it has loaded.
    static void ShowAdvertisement(engine::World& world);
    /// Stores the toggle's state.
    void SetShowNPA();
    void OnIntersitialLoaded();

protected:
    void OnStart() override;

private:
    void CreateAndLoad();
};

}  // namespace game
