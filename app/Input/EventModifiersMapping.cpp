#include "Input/EventModifiersMapping.h"

#include <array>
#include <utility>

platform::EventModifiers eventModifiers(const platform::Event& event) {
    using platform::EventModifiers;
    namespace Flags = platform::ModifierFlags;
    static constexpr std::array<std::pair<std::uint64_t, EventModifiers::Member>, 6> table{{
        {Flags::shift, EventModifiers::shift},
        {Flags::control, EventModifiers::control},
        {Flags::option, EventModifiers::option},
        {Flags::command, EventModifiers::command},
        {Flags::capsLock, EventModifiers::capsLock},
        {Flags::numericPad, EventModifiers::numericPad},
    }};
    EventModifiers result;
    for (const auto& [flag, member] : table) {
        if (event.modifierFlags & flag) {
            result.insert(member);
        }
    }
    return result;
}
