// ads_managers.cpp -- rewarded videos and interstitials over the advertising services.
#include "game/economy/ads_managers.h"

#include "engine/core/world.h"
#include "game/core/message.h"
#include "game/economy/money_manager.h"
#include "kits/ads/local_ads.h"

namespace game {

// Runs two advert flows over the world's advert services: a rewarded video that pays dollars, and
// an interstitial. For the video, WatchVideo starts a load, OnLoaded turns it into a show, and
// OnFailed or OnFinished closes it through End. Two flags record which step is awaited, so
// callbacks nobody here waits for are dropped. The interstitial is created once its service has
// initialised, and showAd carries a request over until a load completes. Both flows take their
// request from PlayerAdRequest, which reads the preference that SetShowNPA writes.
kit::ads::AdRequest PlayerAdRequest(engine::World& world) {
    kit::ads::AdRequest request;
    request.nonPersonalised = world.GetPrefs().GetInt(ShowNpaKey, 0) == 1;
    return request;
}

std::string RewardText(std::int32_t reward) {
    return "You earned " + std::to_string(reward) + "$\nThanks for watching video!";
}

void RewardedVideoAds::OnCreate() {
    // The handlers hold a Ref rather than this, so a callback that arrives after the component is
    // gone finds null and does nothing.
    const engine::Ref<RewardedVideoAds> self(*this);
    kit::ads::RewardedListener listener;
    listener.loaded = [self](const std::string& placement) {
        if (RewardedVideoAds* ads = self.Get()) {
            ads->OnLoaded(placement);
        }
    };
    listener.loadFailed = [self](const std::string& placement, const std::string& text) {
        if (RewardedVideoAds* ads = self.Get()) {
            ads->OnFailed(placement, text);
        }
    };
    // A failed show is handled like a failed load, which is why OnFailed accepts either waiting
    // flag. The copy has to come after loadFailed is assigned.
    listener.showFailed = listener.loadFailed;
    listener.showCompleted = [self](const std::string& placement, kit::ads::ShowCompletion completion) {
        if (RewardedVideoAds* ads = self.Get()) {
            ads->OnFinished(placement, completion);
        }
    };
    kit::ads::Rewarded(GetWorld()).Initialize(_gameId, false, std::move(listener));
}

void RewardedVideoAds::WatchVideo() {
    // videoPlaying stays true from the click until End, so further clicks during the load or the
    // show are ignored.
    if (videoPlaying) {
        return;
    }
    timeTemp = static_cast<float>(GetWorld().GetTime().TimeSinceStart());
    videoPlaying = true;
    // The flag and the loading overlay are set before Load, so a callback raised inside that call
    // would already be accepted, and End could undo both.
    m_awaitingLoad = true;
    if (engine::Object* l = loading.Get()) {
        l->SetActive(true);
    }
    kit::ads::Rewarded(GetWorld()).Load(_adUnitId, PlayerAdRequest(GetWorld()));
}

void RewardedVideoAds::OnLoaded(const std::string& placement) {
    if (!m_awaitingLoad || placement != _adUnitId) {
        return;  // nobody here asked for it
    }
    m_awaitingLoad = false;
    // Switched before Show, so an outcome reported from within Show still counts.
    m_awaitingOutcome = true;
    kit::ads::Rewarded(GetWorld()).Show(placement);
}

void RewardedVideoAds::OnFailed(const std::string& placement, const std::string& text) {
    // End clears both flags, so a second failure report for the same video is dropped here.
    if (!(m_awaitingLoad || m_awaitingOutcome) || placement != _adUnitId) {
        return;
    }
    End("ERROR", text);
}

void RewardedVideoAds::OnFinished(const std::string& placement, kit::ads::ShowCompletion completion) {
    if (!m_awaitingOutcome || placement != _adUnitId) {
        return;
    }
    switch (completion) {
        case kit::ads::ShowCompletion::Skipped:
            End("ERROR", SkippedText);
            break;
        case kit::ads::ShowCompletion::Failed:
            End("ERROR", NotShownText);
            break;
        case kit::ads::ShowCompletion::Completed: {
            const std::int32_t reward = videoAdReward.Get();
            // Cleared before paying: whatever the grant causes, this video pays once.
            m_awaitingOutcome = false;
            if (MoneyManager* money = moneyManager.Get()) {
                money->GiveDollars(reward);
            }
            End("SUCCESS", RewardText(reward));
            break;
        }
    }
}

// Common exit for every outcome. videoPlaying is released only after the message is raised, so a
// new video cannot start from inside ShowMessage.
void RewardedVideoAds::End(const std::string& title, const std::string& text) {
    m_awaitingLoad = false;
    m_awaitingOutcome = false;
    if (Message* box = message.Get()) {
        box->ShowMessage(title, text);
    }
    videoPlaying = false;
    if (engine::Object* l = loading.Get()) {
        l->SetActive(false);
    }
}

void InterstitialAds::OnStart() {
    if (engine::ui::Toggle* toggle = npaToggle.Get()) {
        // The stored key means "off", so its absence ticks the toggle. Setting it without
        // notifying keeps OnValueChanged from writing the preference straight back through
        // SetShowNPA.
        toggle->SetIsOnWithoutNotify(!GetWorld().GetPrefs().HasKey(ShowNpaKey));
    }
    const engine::Ref<InterstitialAds> self(*this);
    kit::ads::Interstitials(GetWorld()).Initialize([self] {
        if (InterstitialAds* ads = self.Get()) {
            ads->CreateAndLoad();
        }
    });
}

void InterstitialAds::CreateAndLoad() {
    if (interstitial) {
        return;  // one per object
    }
    interstitial = kit::ads::Interstitials(GetWorld()).Create(adUnitId);
    const engine::Ref<InterstitialAds> self(*this);
    // Set before Load, so a load that finishes at once is not missed.
    interstitial->onLoaded = [self] {
        if (InterstitialAds* ads = self.Get()) {
            ads->OnIntersitialLoaded();
        }
    };
    interstitial->Load(PlayerAdRequest(GetWorld()));
}

// If the advert is loaded and opens, showAd ends false. If it is not created, not loaded or
// refuses to open, showAd ends true and OnIntersitialLoaded tries again.
void InterstitialAds::ShowAdvertisement(engine::World& world) {
    InterstitialAds* instance = Instance(world);
    if (instance == nullptr) {
        return;
    }
    // Cleared only once an advert is really on screen; one that could not open yet waits for its load.
    instance->showAd =
        !(instance->interstitial && instance->interstitial->IsLoaded() && instance->interstitial->Show());
}

void InterstitialAds::OnIntersitialLoaded() {
    // A load without a pending request shows nothing and leaves the advert for a later
    // ShowAdvertisement.
    if (showAd && interstitial && interstitial->IsLoaded() && interstitial->Show()) {
        showAd = false;
    }
}

void InterstitialAds::SetShowNPA() {
    engine::ui::Toggle* toggle = npaToggle.Get();
    if (toggle == nullptr) {
        return;
    }
    auto& prefs = GetWorld().GetPrefs();
    if (toggle->IsOn()) {
        prefs.DeleteKey(ShowNpaKey);
    } else {
        prefs.SetInt(ShowNpaKey, 1);
    }
    prefs.Save();
}

}  // namespace game
