// Small helpers the benchmarks share: CPUs from the process's affinity,
// alternating runs of ours and a reference, median and spread, and the
// cost of a child process measured as a whole run.
#pragma once

#include <sched.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// CPUs this process may run on, in ascending order.
std::vector<int> allowedCpus();

// The first `count` CPUs this process may run on (fewer when fewer are
// allowed), and the allowed ones left after them.
cpu_set_t pickCpus(int count);
cpu_set_t cpusAfter(int count);
int cpuCount(const cpu_set_t& set);
std::string describeCpus(const cpu_set_t& set);

// Holds the calling thread (and the threads it starts later) to the set.
bool pinSelf(const cpu_set_t& set);

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
    int n = 0;
};

Spread summarize(std::vector<double> samples);
// "12.3 ms (11.9-13.0, n=5)"
std::string formatSpread(const Spread& spread, const char* unit, int decimals = 1);

struct PairedSamples {
    std::vector<double> ours;
    std::vector<double> reference;
    // ours / reference, pair by pair.
    std::vector<double> ratios;
};

// Runs ours and the reference `pairs` times each, alternating which goes
// first from one pair to the next, so a slow phase of the machine weighs on
// both. Each function returns its sample (time, bytes, ...).
PairedSamples alternatePairs(int pairs, const std::function<double()>& ours, const std::function<double()>& reference);

struct ChildRun {
    int exitStatus = -1;  // as from waitpid, -1 if it could not start
    double cpuSeconds = 0;  // user + system, the child and its children
    double wallSeconds = 0;
    long peakRssKb = 0;  // the child's own high-water mark, read while it runs
};

// Starts argv[0] from PATH held to `cpus`, standard error to `stderrFile`
// (/dev/null when empty), standard output to /dev/null, and waits for it.
ChildRun runChild(const std::vector<std::string>& argv, const cpu_set_t& cpus, const std::string& stderrFile = {});

// Starts a child without waiting (for moving content or load); returns its pid.
int startChild(const std::vector<std::string>& argv, const cpu_set_t& cpus);
void stopChild(int pid);

double processCpuSeconds();
long selfPeakRssKb();
long selfRssKb();
// Another process's resident size and the anonymous part of it (kB, 0 when
// it cannot be read).
long processRssKb(int pid);
long processAnonRssKb(int pid);
// Starts a new peak: VmHWM falls back to the current resident size.
void resetPeakRss();
// The first three figures of /proc/loadavg.
std::string loadAverage();
bool commandExists(const std::string& name);
// This program's own path (to start itself as a child), or empty.
std::string selfPath();

// Command-line options: whether `name` is given, the text that follows it
// (empty when it is not given), the number that follows it (else `fallback`).
bool flag(int argc, char** argv, const char* name);
std::string textOption(int argc, char** argv, const char* name);
int intOption(int argc, char** argv, const char* name, int fallback);

} // namespace bench
