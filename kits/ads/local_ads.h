// local_ads.h -- the advertising services without any network: adverts "load" after a delay and show as a
// full-screen placeholder panel with a countdown, a skip and a close button. Settings drive every outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "kits/ads/ads.h"

namespace engine {
class World;
namespace ui {
class Button;
class Text;
}  // namespace ui
}  // namespace engine

namespace kit::ads {

struct LocalAdsSettings {
    /// Seconds (real time) from Initialize to its completion, and from a load request to its answer.
    float initDelaySeconds = 0.0f;
    float loadDelaySeconds = 0.5f;
    /// Every load answers "no fill".
    bool noFill = false;
    /// Every load fails with loadFailMessage.
    bool failLoads = false;
    std::string loadFailMessage = "Advert could not be loaded";
    /// Every show of a loaded advert fails with showFailMessage instead of opening the panel.
    bool failShows = false;
    std::string showFailMessage = "Advert could not be shown";
    /// Decided without the player: Completed closes the panel when its countdown ends, Skipped and Failed
    /// end it in its first frame. Empty waits for the player's buttons.
    std::optional<ShowCompletion> forcedOutcome;
    /// A faulty service: every rewarded callback comes a second time, a frame later.
    bool repeatCallbacks = false;
    /// Countdown of a rewarded video until it counts as watched, and of an interstitial until it may close.
    float videoSeconds = 5.0f;
    float interstitialSeconds = 3.0f;
};

inline constexpr const char* NoFillMessage = "No fill";
inline constexpr const char* NotLoadedMessage = "Placement is not loaded";
inline constexpr const char* BusyMessage = "Another advert is showing";
/// The placeholder's root object (one at a time, kept across scene loads until it closes).
inline constexpr const char* PlaceholderName = "AdPlaceholder";

enum class AdKind { Rewarded, Interstitial };

/// One load request as the service received it.
struct RequestRecord {
    AdKind kind = AdKind::Rewarded;
    std::string placement;
    bool nonPersonalised = false;
};

/// Both services in one per-world object. Main thread only; callbacks are queued and run at the end of a
/// frame once their time has come.
class LocalAds final : public RewardedVideoService, public InterstitialService {
public:
    explicit LocalAds(engine::World& world);

    LocalAdsSettings settings;
    /// Every load request, in order.
    std::vector<RequestRecord> requests;
    /// Every advert that opened its panel, in order ("rewarded:<placement>", "interstitial:<unit>").
    std::vector<std::string> shown;

    void Initialize(std::string gameId, bool testMode, RewardedListener listener) override;
    void Load(const std::string& placement, const AdRequest& request) override;
    void Show(const std::string& placement) override;
    bool IsLoaded(const std::string& placement) const override;

    void Initialize(std::function<void()> completed) override;
    std::unique_ptr<Interstitial> Create(const std::string& adUnitId) override;

    /// Runs the callbacks whose time has come; the world's end-of-frame hook calls it.
    void Pump();
    /// The placeholder panel is open.
    bool Showing() const;

private:
    friend class LocalInterstitial;
    void Later(float seconds, std::function<void()> fn);
    /// Runs a listener call (twice with repeatCallbacks).
    void Tell(const std::function<void()>& call);
    /// Opens the panel; done runs (queued) with the outcome.
    void OpenPanel(AdKind kind, const std::string& title, float seconds,
                   std::function<void(ShowCompletion)> done);

    engine::World& m_world;
    RewardedListener m_listener;
    std::set<std::string> m_loaded;
    std::set<std::string> m_loading;
    engine::ObjectRef m_panel;
    struct Pending {
        double due = 0.0;
        std::uint64_t order = 0;
        std::function<void()> fn;
    };
    std::vector<Pending> m_pending;
    std::uint64_t m_nextOrder = 0;
};

/// The world's local advertising services, created on first use.
LocalAds& GetLocalAds(engine::World& world);
/// The services the game calls, both from GetLocalAds.
RewardedVideoService& Rewarded(engine::World& world);
InterstitialService& Interstitials(engine::World& world);

/// The placeholder panel's controller: counts down in real time, shows the close button when done.
class AdPlaceholder : public engine::Component {
public:
    AdKind kind = AdKind::Rewarded;
    float seconds = 5.0f;
    std::optional<ShowCompletion> forced;
    engine::Ref<engine::ui::Text> countdown;
    engine::Ref<engine::ui::Button> skipButton;
    engine::Ref<engine::ui::Button> closeButton;
    std::function<void(ShowCompletion)> done;

    void Skip();
    void Close();
    float Remaining() const { return m_remaining; }

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    void Finish(ShowCompletion completion);
    void ShowCountdown();
    float m_remaining = 0.0f;
    bool m_finished = false;
};

}  // namespace kit::ads
