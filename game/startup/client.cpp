// client.cpp -- the account state that survives scene loads.
#include "game/startup/client.h"

namespace game {

// The id, ticket and avatar are stored as one group: once "a1" is held, a call with "b2" changes
// nothing, the avatar included.
void Client::SetAuthData(const std::string& id, const std::string& ticket,
                         const std::optional<std::string>& avatar) {
    if (!AccountID.empty() || !SessionTicket.empty()) {
        return;
    }
    AccountID = id;
    SessionTicket = ticket;
    AvatarURL = avatar;
}

void Client::SetName(const std::string& name) {
    Nickname = name;
}

Client* Client::Instance(engine::World& world) {
    return world.ClassState<ClassWide>().instance.Get();
}

// Kept in the world's class state, not in the instance, so the flag can be set and read even with
// no Client present. The reference lets the menu reset it in place.
std::int32_t& Client::kicked(engine::World& world) {
    return world.ClassState<ClassWide>().kicked;
}

void Client::OnCreate() {
    auto& state = GetWorld().ClassState<ClassWide>();
    if (state.instance && state.instance.Get() != this) {
        GetWorld().Destroy(GetObject());
        return;
    }
    state.instance = engine::Ref<Client>(this);
    GetObject().MarkPersistent();
}

void Client::OnDestroy() {
    auto& state = GetWorld().ClassState<ClassWide>();
    // A duplicate that OnCreate destroyed was not registered; without this test its end would
    // unregister the surviving instance.
    if (state.instance.Get() == this) {
        state.instance.Reset();
    }
}

Client& EnsureClient(engine::World& world) {
    if (Client* client = Client::Instance(world)) {
        return *client;
    }
    return world.CreateObject("Client").AddComponent<Client>();
}

}  // namespace game
