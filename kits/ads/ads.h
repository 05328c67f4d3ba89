// ads.h -- the advertising services the game calls: rewarded videos by placement, and interstitials.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kit::ads {

/// How a shown rewarded video ended.
enum class ShowCompletion { Skipped, Completed, Failed };

/// What travels with every load request.
struct AdRequest {
    /// The player asked for adverts that are not chosen from what is known about him.
    bool nonPersonalised = false;
};

/// Callbacks of the rewarded-video service. Every one runs on the main thread, inside a later frame than the
/// call that caused it (never from inside Load or Show). Unset callbacks are skipped.
struct RewardedListener {
    std::function<void(const std::string& placement)> loaded;
    std::function<void(const std::string& placement, const std::string& message)> loadFailed;
    std::function<void(const std::string& placement, const std::string& message)> showFailed;
    std::function<void(const std::string& placement)> showStarted;
    std::function<void(const std::string& placement)> showClicked;
    std::function<void(const std::string& placement, ShowCompletion completion)> showCompleted;
};

class RewardedVideoService {
public:
    virtual ~RewardedVideoService() = default;
    /// The listener replaces any earlier one; initialisation results are not reported.
    virtual void Initialize(std::string gameId, bool testMode, RewardedListener listener) = 0;
    virtual void Load(const std::string& placement, const AdRequest& request) = 0;
    /// Shows a loaded placement; one that has not loaded fails through showFailed.
    virtual void Show(const std::string& placement) = 0;
    virtual bool IsLoaded(const std::string& placement) const = 0;
};

/// One interstitial advert of an ad unit. Its callbacks run on the main thread in a later frame, and never
/// after the object is destroyed.
class Interstitial {
public:
    virtual ~Interstitial() = default;
    std::function<void()> onLoaded;
    std::function<void(const std::string& message)> onFailedToLoad;
    std::function<void()> onOpened;
    std::function<void()> onClosed;

    virtual void Load(const AdRequest& request) = 0;
    virtual bool IsLoaded() const = 0;
    /// Shows it when loaded and nothing else is on screen; false (and nothing happens) otherwise. A shown
    /// advert is used up.
    virtual bool Show() = 0;
};

class InterstitialService {
public:
    virtual ~InterstitialService() = default;
    /// completed runs once the service is ready (main thread, a later frame).
    virtual void Initialize(std::function<void()> completed) = 0;
    virtual std::unique_ptr<Interstitial> Create(const std::string& adUnitId) = 0;
};

}  // namespace kit::ads
