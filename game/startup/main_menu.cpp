// main_menu.cpp -- main menu behaviour.
#include "game/startup/main_menu.h"

#include <fmt/format.h>

#include "engine/audio/audio_mixer.h"
#include "engine/input/input.h"
#include "game/core/confirm_dialog_ui.h"
#include "game/core/message.h"
#include "game/startup/client.h"
#include "game/startup/localization.h"
#include "game/startup/open_url.h"
#include "game/startup/protected_store.h"
#include "game/startup/startup_settings.h"
#include "net/client/network_client.h"

namespace game {

// Runs the main menu from the moment it starts until the player leaves the game. Starting adapts
// the community links to the language, shows a pending kick notice and may hand over to the lobby
// panel at once. Leaving chains one or two dialogs whose callbacks all end in Quit, which saves
// both preference stores before stopping the world. Widgets are reached through references that
// are tested before use, so an unassigned one is skipped.
void MainMenu::OnStart() {
    engine::World& world = GetWorld();
    if (UsesTranslation(world.Language())) {
        if (auto* fb = fbButon.Get()) {
            fb->SetActive(false);
        }
        if (auto* vk = vkButon.Get()) {
            vk->SetActive(true);
        }
        if (auto* forum = forumText.Get()) {
            forum->SetText("Наше сообщество");
        }
    }
    if (auto* mixer = engine::AudioMixer::Of(world)) {
        mixer->SetPaused(false);
    }
    if (auto* label = versionText.Get()) {
        label->SetText(world.App().version);
    }
    std::int32_t& kicked = Client::kicked(world);
    if (kicked == 1 || kicked == 2) {
        const char* text = kicked == 1 ? "You were kicked from the server by owner"
                                       : "You were kicked from the server by anti-cheat";
        // This writes through the reference into the per-world value, so the notice appears once
        // and the next start of the menu finds nothing pending.
        kicked = 0;
        if (auto* box = message.Get()) {
            box->ShowInfo(text);
        }
    }
    GetProtectedPrefs(world).DeleteKey("LoadMap");
    // Back from an online room (left, kicked) the connection still holds: the player returns to the lobby he
    // came from, with any kick notice above it. A room left offline, or a connection that ended, comes back
    // here.
    const net::NetworkClient& network = net::GetNetwork(world);
    if (network.IsConnected() && !network.OfflineMode() && !network.InRoom()) {
        // The result can be ignored: if the panel is not found, ShowPanel returns before hiding
        // anything and the main menu stays visible.
        ShowPanel("LobbyPanel");
    }
}

void BackKey::OnFrame() {
    if (MainMenu* menu = mainMenu.Get();
        menu && engine::GetInput(GetWorld()).GetKeyDown(engine::Key::Escape)) {
        menu->Exit();
    }
}

void MainMenu::Exit() {
    ConfirmDialogUI* dialog = ConfirmDialogUI::Instance(GetWorld());
    if (!dialog) {
        Quit();
        return;
    }
    // The dialog may be answered after this menu is destroyed, so the callbacks hold a reference
    // they can test instead of a raw this.
    engine::Ref<MainMenu> self(this);
    dialog->SetTitle("CONFIRM EXIT")
        .SetMessage("Do you want to quit the game?")
        .OnPositiveButtonClicked([self] {
            if (!self) {
                return;
            }
            engine::World& world = self->GetWorld();
            // Presence of the key counts, not its value: "Rate" stores 1 and "No, thanks" stores
            // 0, and either one skips the question at the next exit.
            if (world.GetPrefs().HasKey("Rated")) {
                self->Quit();
                return;
            }
            ConfirmDialogUI* rate = ConfirmDialogUI::Instance(world);
            if (!rate) {
                self->Quit();
                return;
            }
            const std::string product = world.App().productName;
            rate->SetTitle(fmt::format("Rate {0}!", product))
                .SetMessage(fmt::format(
                    "If you enjoy playing {0}, please take a moment to rate it. Thanks for your support!",
                    product))
                .SetPositiveButtonText("Rate")
                .SetNegativeButtonText("No, thanks")
                .OnPositiveButtonClicked([self] {
                    if (!self) {
                        return;
                    }
                    OpenAddress(self->GetWorld(), StorePageAddress(self->GetWorld()));
                    // Must be set before Quit, which is where the preferences are saved.
                    self->GetWorld().GetPrefs().SetInt("Rated", 1);
                    self->Quit();
                })
                .OnNegativeButtonClicked([self] {
                    if (!self) {
                        return;
                    }
                    self->GetWorld().GetPrefs().SetInt("Rated", 0);
                    self->Quit();
                })
                .Show();
        })
        .Show();
}

void MainMenu::Quit() {
    GetWorld().GetPrefs().Save();
    GetProtectedPrefs(GetWorld()).Save();
    GetWorld().Quit();
}

void MainMenu::PreLoadScene(int buildIndex) {
    StartRoutine(LoadAfterDelay(buildIndex));
}

engine::Routine MainMenu::LoadAfterDelay(int buildIndex) {
    // The index is a by-value parameter, so the suspended routine keeps its own copy through the
    // wait.
    co_await engine::WaitSeconds(1.0);
    LoadScene(buildIndex);
}

void MainMenu::LoadScene(int buildIndex) {
    if (!GetWorld().Scenes().LoadScene(buildIndex)) {
        GetWorld().GetLog().Warning("No scene with build index {}", buildIndex);
    }
}

bool MainMenu::ShowPanel(const std::string& name) {
    // Panels are siblings of the menu, not its children, so the search starts at the root of the
    // tree.
    engine::Transform* root = &GetTransform().Root();
    engine::Transform* panel = root->Find(name);
    if (!panel) {
        GetWorld().GetLog().Info("Menu panel {} is not there yet", name);
        return false;
    }
    panel->GetObject().SetActive(true);
    GetObject().SetActive(false);
    return true;
}

}  // namespace game
