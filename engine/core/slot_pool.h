// slot_pool.h -- generation-checked slots: the pool behind object and component handles.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

/// Slots hold items of type T through Holder (a raw pointer or an owning pointer). A freed slot is reused,
/// and its generation changes so that handles to the old item read as none. Generation 0 never names a slot.
template <class T, class Holder = T*>
class SlotPool {
public:
    struct Key {
        std::uint32_t index = 0;
        std::uint32_t generation = 0;
    };

    /// Places the item in a free slot (or a new one).
    Key Insert(Holder item) {
        std::uint32_t index;
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = static_cast<std::uint32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[index];
        slot.item = std::move(item);
        return Key{index, slot.generation};
    }

    /// The item in the slot if the generation still matches, else null.
    T* Get(std::uint32_t index, std::uint32_t generation) const {
        if (index >= m_slots.size() || generation == 0) {
            return nullptr;
        }
        const Slot& slot = m_slots[index];
        return slot.generation == generation ? Address(slot.item) : nullptr;
    }

    /// Empties the slot and returns what it held; handles to it read as none from now on.
    Holder Release(std::uint32_t index) {
        Slot& slot = m_slots[index];
        Holder item = std::exchange(slot.item, Holder{});
        if (++slot.generation == 0) {
            slot.generation = 1;
        }
        m_free.push_back(index);
        return item;
    }

    /// Slots in use.
    std::size_t Size() const { return m_slots.size() - m_free.size(); }

private:
    struct Slot {
        Holder item{};
        std::uint32_t generation = 1;
    };
    static T* Address(const Holder& item) {
        if constexpr (std::is_pointer_v<Holder>) {
            return item;
        } else {
            return item.get();
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free;
};

}  // namespace engine
