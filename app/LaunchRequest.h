#pragma once

#include <optional>
#include <string>
#include <vector>

// What a start of the app asks for, read from its arguments (the program
// name left out): addresses to open ("quorvane:..." from the desktop's scheme
// handler), one of the desktop entry's actions ("--action=settings"), or
// neither, which reopens the running app.
struct LaunchRequest {
    // The desktop entry's actions, each the key of the tray menu row it runs.
    struct Action {
        static constexpr const char* startRecording = "context.session.start";
        static constexpr const char* settings = "context.settings";
        static constexpr const char* logout = "context.logout";
    };

    std::vector<std::string> urls;
    std::optional<std::string> action;  // a row key of Action; none for an unknown name
    std::vector<std::string> ignored;   // arguments that are neither

    bool isReopen() const { return urls.empty() && !action && ignored.empty(); }

    static LaunchRequest parse(const std::vector<std::string>& arguments);
};
