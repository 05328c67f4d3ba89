// event.h -- a list of handlers invoked in subscription order; safe to change while it is being raised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Id = std::uint32_t;

    Id Subscribe(Handler handler) {
        m_handlers.push_back({++m_nextId, std::make_shared<Handler>(std::move(handler))});
        return m_nextId;
    }
    void Unsubscribe(Id id) {
        for (auto& entry : m_handlers) {
            if (entry.id == id) {
                entry.id = 0;
            }
        }
        m_dirty = true;
    }
    void Clear() {
        for (auto& entry : m_handlers) {
            entry.id = 0;
        }
        m_dirty = true;
    }
    /// Handlers added while raising run from the next raise on; removed ones no longer run.
    void Invoke(Args... args) {
        ++m_depth;
        const std::size_t count = m_handlers.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (m_handlers[i].id != 0) {
                // Shared, not copied: the handler survives unsubscribing itself and keeps its own state.
                const std::shared_ptr<Handler> handler = m_handlers[i].handler;
                (*handler)(args...);
            }
        }
        if (--m_depth == 0 && m_dirty) {
            std::erase_if(m_handlers, [](const Entry& e) { return e.id == 0; });
            m_dirty = false;
        }
    }
    std::size_t Count() const {
        std::size_t n = 0;
        for (const auto& entry : m_handlers) {
            n += entry.id != 0;
        }
        return n;
    }

private:
    struct Entry {
        Id id;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Entry> m_handlers;
    Id m_nextId = 0;
    int m_depth = 0;
    bool m_dirty = false;
};

}  // namespace engine
