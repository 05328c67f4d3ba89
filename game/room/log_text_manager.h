// log_text_manager.h -- the room's message log: a short, self-clearing stack of rich-text lines, shown on
// this client only or sent to every client through one RPC.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/core/handle.h"
#include "engine/ui/widgets.h"
#include "game/core/network_helper.h"

namespace game {

class PlayersRules;
class PlayersList;

class LogTextManager : public NetworkHelper {
public:
    /// Longest line, in UTF-16 units, a receiver shows from anyone but the master client: the sender's own
    /// cut and system flag are its say, not the receiver's.
    static constexpr std::size_t ReceivedLineLimit = 256;
    /// Longest line accepted from the network at all, in bytes, before it is looked at.
    static constexpr std::size_t MaxLineBytes = 4096;

    /// Parent of the visible lines, oldest first.
    engine::Ref<engine::ui::RectTransform> notificationsRect;
    /// Builds one line under the given parent and returns its text.
    std::function<engine::ui::Text&(engine::Object& parent)> lineTemplate;
    int messageCountLimit = 7;
    /// Longest message part of a non-system line, in UTF-16 units.
    int messageSizeLimit = 64;
    /// Seconds a line stays.
    int destroyTime = 3;
    engine::Ref<PlayersRules> playersRules;
    engine::Ref<PlayersList> playersList;

    /// local: this client only; otherwise sent to everyone (this client included). system: never cut.
    void DisplayMessage(const std::string& message, const std::string& tag, const std::string& startTag,
                        const std::string& closeTag, bool local, bool system);
    void DisplayMessageRPC(const std::string& received, const net::MessageInfo& info);

    /// The lines shown now and not already on their way out, oldest first.
    std::vector<std::string> Lines() const;

protected:
    void OnCreate() override;

private:
    void ShowLine(const std::string& line);
};

}  // namespace game
