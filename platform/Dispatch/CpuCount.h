#pragma once

namespace platform {

// How many CPUs this process may run on: its CPU affinity, not the machine's
// core count, so a process pinned to one core starts no extra workers. At
// least 1, also when the affinity cannot be read.
unsigned availableCpuCount();

} // namespace platform
