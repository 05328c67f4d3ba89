// client.h -- the signed-in account's data for the whole run, and the kick flag carried back to the menu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/world.h"

namespace game {

/// One per world: the first instance marks its object persistent and becomes Instance; any later one
/// destroys its own object when it is created.
class Client : public engine::Component {
public:
    std::string AccountID;
    std::string SessionTicket;
    /// The account's display name at the backend; none or empty until the player has chosen one.
    std::optional<std::string> Nickname;
    std::optional<std::string> AvatarURL;

    /// Stored only while AccountID and SessionTicket are both empty: a second sign-in keeps the first values.
    void SetAuthData(const std::string& id, const std::string& ticket,
                     const std::optional<std::string>& avatar);
    void SetName(const std::string& name);
    bool HasNickname() const { return Nickname.has_value() && !Nickname->empty(); }

    static Client* Instance(engine::World& world);
    /// 0 none, 1 kicked from the last room by its owner, 2 kicked by the anti-cheat reaction.
    static std::int32_t& kicked(engine::World& world);

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    struct ClassWide {
        engine::Ref<Client> instance;
        std::int32_t kicked = 0;
    };
};

/// The world's Client, creating its persistent object "Client" when there is none.
Client& EnsureClient(engine::World& world);

}  // namespace game
