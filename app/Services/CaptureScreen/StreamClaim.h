#pragma once

#include <cstdint>
#include <optional>

// Who holds a capture service's one video step, from its claim to its end.
//
// The rule: a step claims the free service and gets a token of its own; only
// the holder of the current token may start a stream, write frames or end the
// step. A stop, a cancel, a failed start or a stream that dies frees the
// service, and a token once freed is never valid again (tokens are never
// reused), so a late start, a late sample or a late end carrying an older
// token does nothing.
//
// Not thread-safe: the service's lock guards it.
class StreamClaim {
public:
    using Token = std::uint64_t;

    // A new token when the service is free; none while a step holds it.
    std::optional<Token> claim() {
        if (held_) {
            return std::nullopt;
        }
        held_ = ++last_;
        return held_;
    }

    bool isHeld() const { return held_.has_value(); }
    // The token that holds the service now; none while it is free.
    std::optional<Token> holder() const { return held_; }
    bool holds(Token token) const { return held_ == token; }

    // Frees the service when `token` holds it (any holder when none is
    // given); true when it was freed by this call.
    bool release(std::optional<Token> token = std::nullopt) {
        if (!held_ || (token && *held_ != *token)) {
            return false;
        }
        held_.reset();
        return true;
    }

private:
    std::optional<Token> held_;
    Token last_ = 0;
};
