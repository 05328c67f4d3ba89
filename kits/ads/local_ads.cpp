// local_ads.cpp -- the local advertising services and their placeholder panel.
#include "kits/ads/local_ads.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/world.h"
#include "engine/ui/widgets.h"

namespace kit::ads {
namespace {

namespace ui = engine::ui;
using engine::Object;
using engine::Vec2;

// Simulates rewarded and interstitial adverts inside one world, answering load and show requests
// from a settings block instead of a network. Requests change the loaded and loading state at
// once, while their answers go through a time-ordered queue that the world's end-of-frame hook
// drains. A successful show builds a UI panel whose controller counts down and ends in one
// outcome, and that outcome travels back through the same queue to the listener or the
// interstitial. Both advert kinds share the queue, the settings and the single panel, so an open
// advert of one kind blocks the other. A placement or unit has to be loaded before it can be
// shown, and a show that opens the panel uses that load up.
constexpr engine::Color Backdrop{0.03f, 0.03f, 0.05f, 0.96f};
constexpr engine::Color Frame{0.16f, 0.12f, 0.30f, 1.0f};
constexpr engine::Color ButtonColour{0.85f, 0.55f, 0.15f, 1.0f};
constexpr engine::Color TextColour{0.97f, 0.97f, 0.97f, 1.0f};
// The frame, centred on the backdrop a little above the middle, and its buttons' row inside its bottom.
constexpr Vec2 FrameOffset{0.0f, 40.0f};
constexpr Vec2 FrameSize{720.0f, 360.0f};
constexpr Vec2 ButtonSize{220.0f, 56.0f};
constexpr float ButtonsAboveFrameBottom = 24.0f;

Object& Rect(Object& parent, const char* name, Vec2 anchor, Vec2 position, Vec2 size) {
    Object& o = parent.GetWorld().CreateObject(name, &parent.GetTransform());
    o.AddComponent<ui::RectTransform>().Place(anchor, position, size);
    return o;
}

ui::Text& Caption(Object& parent, const char* name, std::string text, Vec2 anchor, Vec2 position, Vec2 size,
                  float fontSize) {
    Object& o = Rect(parent, name, anchor, position, size);
    ui::Text& t = o.AddComponent<ui::Text>(std::move(text));
    t.SetFontSize(fontSize);
    t.SetAlignment(ui::TextAnchor::MiddleCenter);
    t.SetColor(TextColour);
    // Rich text is off so that a title or note appears literally, even if it contains markup
    // characters.
    t.SetRichText(false);
    t.SetRaycastTarget(false);
    return t;
}

/// A button on the backdrop, in the frame's button row; x from the frame's middle. The buttons stay the
/// backdrop's children (AdPlaceholder/Backdrop/Close), drawn after the frame and so over it.
ui::Button& PanelButton(Object& parent, const char* name, const char* label, float x) {
    // Works up from the frame's bottom edge to the button's centre, measured from the backdrop's
    // middle: 40 - 180 + 24 + 28 = -88. The frame's offset is part of the sum because the buttons
    // are not its children; moving or resizing the frame therefore carries the row along.
    const float y = FrameOffset.y - FrameSize.y * 0.5f + ButtonsAboveFrameBottom + ButtonSize.y * 0.5f;
    Object& o = Rect(parent, name, {0.5f, 0.5f}, {x, y}, ButtonSize);
    o.AddComponent<ui::Image>().SetColor(ButtonColour);
    ui::Button& b = o.AddComponent<ui::Button>();
    Object& text = o.GetWorld().CreateObject("Text", &o.GetTransform());
    text.AddComponent<ui::RectTransform>().Stretch();
    ui::Text& t = text.AddComponent<ui::Text>(label);
    t.SetFontSize(24.0f);
    t.SetAlignment(ui::TextAnchor::MiddleCenter);
    t.SetColor(TextColour);
    t.SetRaycastTarget(false);
    return b;
}

}  // namespace

/// The local interstitial: its state is reached by queued callbacks only while the object lives.
class LocalInterstitial final : public Interstitial {
public:
    // The interstitial holds the only lasting strong reference, and queued callbacks hold weak
    // ones. Destroying the interstitial expires them, so a successful lock also means that owner
    // still points to a live object.
    struct State {
        LocalInterstitial* owner = nullptr;
        bool loading = false;
        bool loaded = false;
    };

    LocalInterstitial(LocalAds& ads, std::string unit)
        : m_ads(ads), m_unit(std::move(unit)), m_state(std::make_shared<State>()) {
        m_state->owner = this;
    }

    void Load(const AdRequest& request) override {
        // Recorded before the early return, so a repeated request shows up in the log even though
        // it starts no second load and brings no second answer.
        m_ads.requests.push_back({AdKind::Interstitial, m_unit, request.nonPersonalised});
        if (m_state->loading || m_state->loaded) {
            return;
        }
        m_state->loading = true;
        const LocalAdsSettings& s = m_ads.settings;
        // The outcome and message are fixed when the request is made; changing the settings during
        // the delay affects later requests only. With both switches on, noFill decides the
        // message.
        const bool fails = s.noFill || s.failLoads;
        const std::string message = s.noFill ? NoFillMessage : s.loadFailMessage;
        m_ads.Later(s.loadDelaySeconds, [weak = std::weak_ptr<State>(m_state), fails, message] {
            const auto state = weak.lock();
            if (!state) {
                return;
            }
            // Both flags are updated before the handlers run, so onLoaded may call Show at once
            // and onFailedToLoad may start a new Load.
            state->loading = false;
            state->loaded = !fails;
            Interstitial& self = *state->owner;
            if (fails) {
                if (self.onFailedToLoad) {
                    self.onFailedToLoad(message);
                }
            } else if (self.onLoaded) {
                self.onLoaded();
            }
        });
    }

    bool IsLoaded() const override { return m_state->loaded; }

    bool Show() override {
        // A refusal leaves the loaded flag alone, so the same interstitial can be tried again
        // without another load.
        if (!m_state->loaded || m_ads.Showing() || m_ads.settings.failShows) {
            return false;
        }
        m_state->loaded = false;
        m_ads.shown.push_back("interstitial:" + m_unit);
        const std::weak_ptr<State> weak(m_state);
        // Queued before the panel exists, so it has an earlier place in the queue than the closing
        // callback and onOpened comes before onClosed.
        m_ads.Later(0.0f, [weak] {
            if (const auto state = weak.lock(); state && state->owner->onOpened) {
                state->owner->onOpened();
            }
        });
        m_ads.OpenPanel(AdKind::Interstitial, "Advertisement", m_ads.settings.interstitialSeconds,
                        [weak](ShowCompletion) {
                            if (const auto state = weak.lock(); state && state->owner->onClosed) {
                                state->owner->onClosed();
                            }
                        });
        return true;
    }

private:
    LocalAds& m_ads;
    std::string m_unit;
    std::shared_ptr<State> m_state;
};

LocalAds::LocalAds(engine::World& world) : m_world(world) {
    // Looks the service up at each frame's end instead of capturing this, so the hook does nothing
    // when the world has no such service registered.
    world.AddHook(engine::Phase::EndOfFrame, [&world] {
        if (LocalAds* ads = world.GetService<LocalAds>()) {
            ads->Pump();
        }
    });
}

void LocalAds::Later(float seconds, std::function<void()> fn) {
    const double now = m_world.GetTime().UnscaledTimeSinceStart();
    // Negative delays count as zero. The running order number separates callbacks that fall due at
    // the same moment, keeping them in the order they were queued.
    m_pending.push_back({now + std::max(0.0f, seconds), m_nextOrder++, std::move(fn)});
}

// The repeat goes straight to Later and not through Tell, otherwise each repeat would queue
// another one without end.
void LocalAds::Tell(const std::function<void()>& call) {
    call();
    if (settings.repeatCallbacks) {
        Later(0.0f, call);
    }
}

void LocalAds::Pump() {
    const double now = m_world.GetTime().UnscaledTimeSinceStart();
    // Callbacks may queue more; those wait for a later pump.
    std::vector<Pending> due;
    // Moves the due entries to the back and out of m_pending before any of them runs, because a
    // callback that calls Later appends to that vector. With now = 10.0 and entries due at 10.0,
    // 10.5 and 9.8, the 10.5 one stays and the others run as 9.8, then 10.0.
    auto split = std::stable_partition(m_pending.begin(), m_pending.end(),
                                       [now](const Pending& p) { return p.due > now; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(m_pending.end()));
    m_pending.erase(split, m_pending.end());
    std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (Pending& p : due) {
        p.fn();
    }
}

// Queued callbacks read m_listener when they run, so answers still pending go to the listener set
// here last. Neither the game id nor the test mode has any effect.
void LocalAds::Initialize(std::string /*gameId*/, bool /*testMode*/, RewardedListener listener) {
    m_listener = std::move(listener);
}

void LocalAds::Load(const std::string& placement, const AdRequest& request) {
    requests.push_back({AdKind::Rewarded, placement, request.nonPersonalised});
    // A load already under way answers for this request too, so the listener hears once for both.
    if (m_loading.count(placement) != 0) {
        return;
    }
    if (m_loaded.count(placement) != 0) {
        // An already loaded placement is announced again, but from the queue, so the listener is
        // not called from inside Load.
        Later(0.0f, [this, placement] {
            Tell([this, placement] {
                if (m_listener.loaded) {
                    m_listener.loaded(placement);
                }
            });
        });
        return;
    }
    m_loading.insert(placement);
    const bool fails = settings.noFill || settings.failLoads;
    const std::string message = settings.noFill ? NoFillMessage : settings.loadFailMessage;
    Later(settings.loadDelaySeconds, [this, placement, fails, message] {
        // Cleared before the listener hears the result, so a loadFailed handler can request the
        // same placement again and get a real new load.
        m_loading.erase(placement);
        if (fails) {
            Tell([this, placement, message] {
                if (m_listener.loadFailed) {
                    m_listener.loadFailed(placement, message);
                }
            });
            return;
        }
        m_loaded.insert(placement);
        Tell([this, placement] {
            if (m_listener.loaded) {
                m_listener.loaded(placement);
            }
        });
    });
}

bool LocalAds::IsLoaded(const std::string& placement) const {
    return m_loaded.count(placement) != 0;
}

void LocalAds::Show(const std::string& placement) {
    const auto fail = [this, placement](std::string message) {
        Later(0.0f, [this, placement, message] {
            Tell([this, placement, message] {
                if (m_listener.showFailed) {
                    m_listener.showFailed(placement, message);
                }
            });
        });
    };
    // The order of the checks decides what a refusal costs. Not loaded and busy come first and
    // leave the loaded set unchanged; a forced show failure comes after the erase, so that
    // placement must be loaded again.
    if (m_loaded.count(placement) == 0) {
        fail(NotLoadedMessage);
        return;
    }
    if (Showing()) {
        fail(BusyMessage);
        return;
    }
    m_loaded.erase(placement);
    if (settings.failShows) {
        fail(settings.showFailMessage);
        return;
    }
    shown.push_back("rewarded:" + placement);
    Later(0.0f, [this, placement] {
        if (m_listener.showStarted) {
            m_listener.showStarted(placement);
        }
    });
    OpenPanel(AdKind::Rewarded, "Rewarded video", settings.videoSeconds, [this, placement](ShowCompletion c) {
        Tell([this, placement, c] {
            if (m_listener.showCompleted) {
                m_listener.showCompleted(placement, c);
            }
        });
    });
}

void LocalAds::Initialize(std::function<void()> completed) {
    if (completed) {
        Later(settings.initDelaySeconds, std::move(completed));
    }
}

// The returned object keeps a reference to this service, which must therefore outlive its use.
std::unique_ptr<Interstitial> LocalAds::Create(const std::string& adUnitId) {
    return std::make_unique<LocalInterstitial>(*this, adUnitId);
}

// A root already marked destroyed counts as closed, even if the reference still resolves to it.
bool LocalAds::Showing() const {
    return m_panel.Get() != nullptr && !m_panel.Get()->IsDestroyed();
}

// Does not check for an open panel itself; callers test Showing first, since m_panel tracks just
// one root.
void LocalAds::OpenPanel(AdKind kind, const std::string& title, float seconds,
                         std::function<void(ShowCompletion)> done) {
    Object& root = m_world.CreateObject(PlaceholderName);
    root.MarkPersistent();
    root.AddComponent<ui::Canvas>().SetSortOrder(1000);
    Object& backdrop = m_world.CreateObject("Backdrop", &root.GetTransform());
    backdrop.AddComponent<ui::RectTransform>().Stretch();
    backdrop.AddComponent<ui::Image>().SetColor(Backdrop);
    Object& frame = Rect(backdrop, "Frame", {0.5f, 0.5f}, FrameOffset, FrameSize);
    frame.AddComponent<ui::Image>().SetColor(Frame);
    Caption(frame, "Title", title, {0.5f, 1.0f}, {0.0f, -40.0f}, {680.0f, 60.0f}, 40.0f);
    Caption(frame, "Note", "A placeholder advert of this game", {0.5f, 0.5f}, {0.0f, 10.0f}, {680.0f, 40.0f},
            22.0f);
    ui::Text& countdown =
        Caption(frame, "Countdown", "", {0.5f, 0.0f}, {0.0f, ButtonsAboveFrameBottom + ButtonSize.y + 16.0f},
                {680.0f, 50.0f}, 28.0f);
    ui::Button& skip = PanelButton(backdrop, "Skip", "Skip", -130.0f);
    ui::Button& close = PanelButton(backdrop, "Close", "Close", 130.0f);
    close.GetObject().SetActive(false);
    skip.GetObject().SetActive(kind == AdKind::Rewarded);

    auto& placeholder = root.AddComponent<AdPlaceholder>();
    placeholder.kind = kind;
    placeholder.seconds = seconds;
    // Copied when the panel opens, so a later change of the setting does not affect an advert
    // already on screen.
    placeholder.forced = settings.forcedOutcome;
    placeholder.countdown = countdown;
    placeholder.skipButton = skip;
    placeholder.closeButton = close;
    // Queues the outcome instead of delivering it from within the button click or frame update. By
    // the time done runs, Finish has destroyed the panel, so the handler can show another advert.
    placeholder.done = [this, done = std::move(done)](ShowCompletion c) {
        Later(0.0f, [done, c] { done(c); });
    };
    // The click handlers hold a reference that resolves to null once the controller is gone, not a
    // raw pointer to it.
    const engine::Ref<AdPlaceholder> ref(placeholder);
    skip.OnClick().Subscribe([ref] {
        if (AdPlaceholder* p = ref.Get()) {
            p->Skip();
        }
    });
    close.OnClick().Subscribe([ref] {
        if (AdPlaceholder* p = ref.Get()) {
            p->Close();
        }
    });
    m_panel = root;
}

void AdPlaceholder::OnStart() {
    m_remaining = std::max(0.0f, seconds);
    ShowCountdown();
}

void AdPlaceholder::OnFrame() {
    if (m_finished) {
        return;
    }
    if (forced == ShowCompletion::Skipped || forced == ShowCompletion::Failed) {
        // A forced Skipped or Failed bypasses the countdown checks in Skip and Close.
        Finish(*forced);
        return;
    }
    if (m_remaining > 0.0f) {
        m_remaining = std::max(0.0f, m_remaining - GetWorld().GetTime().UnscaledDeltaTime());
    }
    ShowCountdown();
    if (m_remaining <= 0.0f && forced == ShowCompletion::Completed) {
        Close();
    }
}

void AdPlaceholder::ShowCountdown() {
    const bool over = m_remaining <= 0.0f;
    if (ui::Text* t = countdown.Get()) {
        // Rounds up so the text does not show 0 s while time is left: 4.2 gives 5 and 0.3 gives 1.
        const int whole = static_cast<int>(std::ceil(m_remaining));
        if (kind == AdKind::Rewarded) {
            t->SetText(over ? "Reward earned" : "Reward in " + std::to_string(whole) + " s");
        } else {
            t->SetText(over ? "You may close the advert" : "Close in " + std::to_string(whole) + " s");
        }
    }
    if (ui::Button* c = closeButton.Get()) {
        c->GetObject().SetActive(over);
    }
    if (ui::Button* s = skipButton.Get()) {
        s->GetObject().SetActive(!over && kind == AdKind::Rewarded);
    }
}

void AdPlaceholder::Skip() {
    // Skip acts only while time remains and Close only once none does, so a rewarded video cannot
    // be both skipped and completed.
    if (m_remaining > 0.0f) {
        Finish(ShowCompletion::Skipped);
    }
}

void AdPlaceholder::Close() {
    if (m_remaining <= 0.0f) {
        Finish(ShowCompletion::Completed);
    }
}

void AdPlaceholder::Finish(ShowCompletion completion) {
    if (m_finished) {
        return;
    }
    // Set before done is called, so a second click or a nested call cannot report another outcome.
    m_finished = true;
    if (done) {
        done(completion);
    }
    GetWorld().Destroy(GetObject());
}

LocalAds& GetLocalAds(engine::World& world) {
    if (LocalAds* ads = world.GetService<LocalAds>()) {
        return *ads;
    }
    // Registering the new service is what lets the hook added in its constructor find it and run
    // the queue.
    return world.SetService(std::make_unique<LocalAds>(world));
}

RewardedVideoService& Rewarded(engine::World& world) {
    return GetLocalAds(world);
}

InterstitialService& Interstitials(engine::World& world) {
    return GetLocalAds(world);
}

}  // namespace kit::ads
