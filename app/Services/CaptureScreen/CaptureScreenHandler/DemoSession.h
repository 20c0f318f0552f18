#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The running demo on the service, as the start answer named it. A session
// is its demo: two sessions with the same demoId are the same session.
struct DemoSession {
    std::string userId;
    std::string demoId;
    std::string workspaceId;

    const std::string& id() const { return demoId; }
    friend bool operator==(const DemoSession& a, const DemoSession& b) { return a.demoId == b.demoId; }
};

template <>
struct std::hash<DemoSession> {
    std::size_t operator()(const DemoSession& session) const noexcept {
        return std::hash<std::string>{}(session.demoId);
    }
};
