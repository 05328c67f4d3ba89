// log_text_manager.cpp -- cutting, sending, filtering and showing room log lines.
#include "game/room/log_text_manager.h"

#include <algorithm>

#include "engine/core/world.h"
#include "game/core/safe_name.h"
#include "game/room/players_list.h"
#include "game/room/players_rules.h"
#include "game/room/room_text.h"
#include "net/protocol/room_model.h"

namespace game {

// Builds room log lines, sends or shows them, and filters what arrives. DisplayMessage assembles a
// line and either passes it straight to ShowLine or sends it to everyone as an RPC;
// DisplayMessageRPC then decides, on each receiving client, whether the line gets through and how
// much of it. Both paths meet in ShowLine, which makes room, builds the text and starts its timer.
// The container's children are the record of what is shown, so Lines reads them back instead of a
// separate list.
void LogTextManager::OnCreate() {
    if (net::NetworkView* view = View()) {
        view->RegisterRpc("DisplayMessageRPC", *this, &LogTextManager::DisplayMessageRPC);
    }
}

void LogTextManager::DisplayMessage(const std::string& message, const std::string& tag,
                                    const std::string& startTag, const std::string& closeTag, bool local,
                                    bool system) {
    std::string text = message;
    // The limit applies to the message alone, before the tags are added, so a cut can't remove
    // closeTag. With 64, a 70-unit message keeps up to 64 units and gains "..."; a negative limit
    // turns the cut off.
    if (!system && messageSizeLimit >= 0 && Utf16Length(text) > static_cast<std::size_t>(messageSizeLimit)) {
        text = CutUtf16(text, static_cast<std::size_t>(messageSizeLimit)) + "...";
    }
    const std::string line = tag + startTag + text + closeTag;
    if (local) {
        ShowLine(line);
        return;
    }
    net::NetworkView* view = View();
    if (view == nullptr || !view->RPC("DisplayMessageRPC", net::RpcTargets::All, line)) {
        GetWorld().GetLog().Warning("DisplayMessage: the line could not be sent");
    }
}

void LogTextManager::DisplayMessageRPC(const std::string& received, const net::MessageInfo& info) {
    engine::Log& log = GetWorld().GetLog();
    const net::NetworkClient& network = Network();
    // A sender number of 0 never counts as the master, even if the master number were 0 too.
    const bool fromMaster = info.senderActor != 0 && info.senderActor == network.MasterActorNumber();
    // Checked first, and for the master too, so the text scan below runs on 4096 bytes at most.
    if (received.size() > MaxLineBytes) {
        log.Warning("DisplayMessageRPC from actor {} dropped: {} bytes", info.senderActor, received.size());
        return;
    }
    // Direction overrides, new lines and other invisible characters would let a line pass for another.
    const std::string line = VisibleText(received);
    if (fromMaster) {
        ShowLine(line);
        return;
    }
    if (info.sender == nullptr) {
        log.Warning("DisplayMessageRPC from actor {} dropped: not in the room", info.senderActor);
        return;
    }
    if (const PlayersList* list = playersList.Get();
        list != nullptr && list->IsChatMuted(info.sender->userId)) {
        log.Info("DisplayMessageRPC from actor {} dropped: muted here", info.senderActor);
        return;
    }
    if (const PlayersRules* rights = playersRules.Get()) {
        if (const Rules* r = rights->FindRules(info.senderActor); r != nullptr && !r->Chat) {
            log.Info("DisplayMessageRPC from actor {} dropped: no chat right", info.senderActor);
            return;
        }
    }
    // Here the whole line counts, tags included: 300 units come out as up to 256 plus "...".
    if (Utf16Length(line) > ReceivedLineLimit) {
        log.Info("DisplayMessageRPC from actor {} cut: \"{}\"", info.senderActor, net::EscapeForLog(line));
        ShowLine(CutUtf16(line, ReceivedLineLimit) + "...");
        return;
    }
    ShowLine(line);
}

void LogTextManager::ShowLine(const std::string& line) {
    engine::ui::RectTransform* rect = notificationsRect.Get();
    if (rect == nullptr || !lineTemplate) {
        GetWorld().GetLog().Warning("LogTextManager: no line container or template");
        return;
    }
    engine::World& world = GetWorld();
    // Lines already pushed out or timed out in this frame are still children until the frame ends: count
    // only the ones that stay, or one busy frame would push out more than it should.
    std::vector<engine::Object*> staying;
    for (engine::Transform* child : rect->GetTransform().Children()) {
        if (!child->GetObject().IsDestroyed()) {
            staying.push_back(&child->GetObject());
        }
    }
    // At least 1: with 0 the excess would be one more than the lines there are, and the loop would
    // index past the end.
    const std::size_t limit = static_cast<std::size_t>(std::max(messageCountLimit, 1));
    // Leaves one place for the new line: with a limit of 7, seven lines lose one and nine lose
    // three, taken from the front, where the oldest are.
    const std::size_t excess = staying.size() >= limit ? staying.size() - limit + 1 : 0;
    for (std::size_t i = 0; i < excess; ++i) {
        world.Destroy(*staying[i]);
    }
    engine::ui::Text& text = lineTemplate(rect->GetObject());
    text.SetText(line);
    world.Destroy(text.GetObject(), static_cast<float>(destroyTime));
}

std::vector<std::string> LogTextManager::Lines() const {
    std::vector<std::string> out;
    if (const engine::ui::RectTransform* rect = notificationsRect.Get()) {
        for (engine::Transform* child : rect->GetTransform().Children()) {
            if (child->GetObject().IsDestroyed()) {
                continue;
            }
            if (const auto* text = child->GetObject().GetComponent<engine::ui::Text>()) {
                out.push_back(text->GetText());
            }
        }
    }
    return out;
}

}  // namespace game
