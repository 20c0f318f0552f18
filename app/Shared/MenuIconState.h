#pragma once

#include <optional>
#include <string>
#include <variant>

// What the status icon shows: a recording being prepared, running or paused
// with its step count, or no recording.
class MenuIconState {
public:
    struct LoadingSession {
        int step;
        bool operator==(const LoadingSession&) const = default;
    };
    struct Recording {
        int step;
        bool operator==(const Recording&) const = default;
    };
    struct Pause {
        int step;
        bool operator==(const Pause&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Value = std::variant<LoadingSession, Recording, Pause, Idle>;

    static MenuIconState loadingSession(int step) { return MenuIconState(LoadingSession{step}); }
    static MenuIconState recording(int step) { return MenuIconState(Recording{step}); }
    static MenuIconState pause(int step) { return MenuIconState(Pause{step}); }
    static MenuIconState idle() { return MenuIconState(Idle{}); }

    const Value& value() const { return value_; }
    // The step count; nothing for idle, which carries none.
    std::optional<int> step() const;
    // "loadingSession(3)", "recording(1)", "pause(2)", "idle".
    std::string description() const;

    bool operator==(const MenuIconState&) const = default;

private:
    explicit MenuIconState(Value value) : value_(value) {}
    Value value_;
};
