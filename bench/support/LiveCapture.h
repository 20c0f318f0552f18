#pragma once

#include "platform/Dispatch/Dispatch.h"
#include "platform/Dispatch/QtMainQueue.h"
#include "platform/Dispatch/TaskPool.h"
#include "platform/ScreenCapture/X11ScreenCapture.h"

#include <iostream>
#include <memory>

namespace bench {

// Sets a bench up as the app runs: the Qt main queue and the task pool as
// its dispatch, and the X display's screen capture as the shared one. Null,
// having said why, when the display cannot be reached. Needs the
// QCoreApplication made first.
inline std::shared_ptr<platform::X11ScreenCapture> installLiveCapture() {
    platform::Dispatch::install({std::make_shared<platform::QtMainQueue>(), std::make_shared<platform::TaskPool>()});
    auto capture = platform::X11ScreenCapture::connect();
    if (!capture) {
        std::cerr << "cannot connect to the display\n";
        return nullptr;
    }
    platform::ScreenCapture::install(capture);
    return capture;
}

} // namespace bench
