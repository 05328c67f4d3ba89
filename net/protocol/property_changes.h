// property_changes.h -- how a table of property changes applies: a null value removes its key, any other
// value sets it. The one rule for every copy of a room's or player's properties.
#pragma once

#include "net/protocol/value.h"

namespace net {

inline void ApplyPropertyChanges(TextTable& table, const TextTable& changes) {
    for (const auto& e : changes.entries) {
        if (e.value.IsNull()) {
            table.Erase(e.key);
        } else {
            table.Set(e.key, e.value);
        }
    }
}

}  // namespace net
