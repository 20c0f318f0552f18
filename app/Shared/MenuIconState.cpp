/*
 * Reads the step count from whichever state the variant holds, and builds a text made of the
 * state's name followed by its step.
 */
#include "Shared/MenuIconState.h"

std::optional<int> MenuIconState::step() const {
    return std::visit(
        [](const auto& state) -> std::optional<int> {
            if constexpr (std::is_same_v<std::decay_t<decltype(state)>, Idle>) {
                return std::nullopt;
            } else {
                return state.step;
            }
        },
        value_);
}

std::string MenuIconState::description() const {
    // The names follow the order of the variant's alternatives, because value_.index() selects
    // them; a new alternative needs its name added here in the same position.
    static constexpr const char* names[] = {"loadingSession", "recording", "pause", "idle"};
    std::string name = names[value_.index()];
    if (auto count = step()) {
        return name + "(" + std::to_string(*count) + ")";
    }
    return name;
}
