/*
 * Keeps the list of windows a flow opened, deletes the ones still alive on destruction, and closes
 * them later on the main queue.
 */
#include "FlowWindows.h"

#include "platform/Dispatch/Dispatch.h"

#include <algorithm>
#include <utility>

FlowWindows::~FlowWindows() {
    for (const auto& window : windows_) {
        delete window.data();
    }
}

bool FlowWindows::contains(const QWidget* window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void FlowWindows::closeLater() {
    // The list empties at once, so windows added afterwards are kept, not closed.
    auto closing = std::exchange(windows_, {});
    platform::Dispatch::main().async([closing] {
        for (const auto& window : closing) {
            if (window) {
                window->hide();
                window->deleteLater();
            }
        }
    });
}
