#pragma once

namespace platform {

// Which thread writes an observable value (or sends on a channel).
enum class WrittenOn {
    ownersThread,  // the owner's one thread, whichever that is
    mainThread,    // the main thread: every write checks it (assertMain)
};

} // namespace platform
