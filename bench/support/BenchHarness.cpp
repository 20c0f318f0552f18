/*
 * Shared benchmark helpers: splitting the process's CPU affinity, reducing samples to a median and
 * range, alternating paired measurements, and measuring child processes. Children start through
 * posix_spawnp with standard input and output on /dev/null and SDL_AUDIODRIVER forced to dummy.
 * The requested CPU set is put on the calling thread only for the spawn, then restored. runChild
 * polls the child with wait4 every 10 ms, sampling VmHWM from its /proc status until it exits,
 * then takes CPU time from the rusage that wait4 fills. The /proc and argv readers return 0 or
 * empty when nothing matches.
 */
#include "BenchHarness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        // When the affinity cannot be read, CPU 0 alone is assumed, so the list is not empty.
        return {0};
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

cpu_set_t pickCpus(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    auto cpus = allowedCpus();
    // Takes the lower CPUs up to the smaller of count and the allowed number; with allowed {2,3,5}
    // and count 2 the set is {2,3}, and a count of 0 or less gives an empty set.
    for (int i = 0; i < count && i < static_cast<int>(cpus.size()); ++i) {
        CPU_SET(cpus[static_cast<std::size_t>(i)], &set);
    }
    return set;
}

cpu_set_t cpusAfter(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    auto cpus = allowedCpus();
    if (static_cast<int>(cpus.size()) <= count) {
        // Nothing left: share them all.
        for (int cpu : cpus) {
            CPU_SET(cpu, &set);
        }
        return set;
    }
    // With allowed {2,3,5}, count 2 leaves {5}; a count of 3 or more takes the branch above and
    // shares all three.
    for (std::size_t i = static_cast<std::size_t>(count); i < cpus.size(); ++i) {
        CPU_SET(cpus[i], &set);
    }
    return set;
}

int cpuCount(const cpu_set_t& set) {
    return CPU_COUNT(&set);
}

std::string describeCpus(const cpu_set_t& set) {
    std::string text;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            // The comma goes only between entries, giving text such as "0,2,3".
            text += (text.empty() ? "" : ",") + std::to_string(cpu);
        }
    }
    return text.empty() ? "none" : text;
}

bool pinSelf(const cpu_set_t& set) {
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

Spread summarize(std::vector<double> samples) {
    Spread spread;
    spread.n = static_cast<int>(samples.size());
    if (samples.empty()) {
        return spread;
    }
    // Sorts the function's own by-value copy.
    std::sort(samples.begin(), samples.end());
    std::size_t middle = samples.size() / 2;
    // An even count averages the two middle values, so {1,4,6,9} gives (4+6)/2 = 5; an odd count
    // takes the middle one, so {1,4,6} gives 4.
    spread.median = samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
    spread.min = samples.front();
    spread.max = samples.back();
    return spread;
}

std::string formatSpread(const Spread& spread, const char* unit, int decimals) {
    char text[160];
    // An empty unit also drops the separating space, giving "12.3 (11.9-13.0, n=5)"; text longer
    // than the buffer is cut off.
    std::snprintf(text, sizeof text, "%.*f%s%s (%.*f-%.*f, n=%d)", decimals, spread.median, *unit ? " " : "", unit,
                  decimals, spread.min, decimals, spread.max, spread.n);
    return text;
}

PairedSamples alternatePairs(int pairs, const std::function<double()>& ours, const std::function<double()>& reference) {
    PairedSamples samples;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0;
        double b = 0;
        // Even pairs run ours first and odd pairs run the reference first.
        if (pair % 2 == 0) {
            a = ours();
            b = reference();
        } else {
            b = reference();
            a = ours();
        }
        samples.ours.push_back(a);
        samples.reference.push_back(b);
        // A zero reference sample records a ratio of 0 instead of dividing by zero.
        samples.ratios.push_back(b != 0 ? a / b : 0);
    }
    return samples;
}

namespace {

double seconds(const timeval& value) {
    // tv_usec counts microseconds, so 2 s and 500000 µs give 2.5.
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

// posix_spawn, not fork: a forked child starts with the parent's resident
// pages counted as its own, which would inflate its peak memory figure. The
// child takes its CPU set from the calling thread, set around the spawn.
pid_t spawn(const std::vector<std::string>& argv, const cpu_set_t& cpus, const std::string& stderrFile) {
    if (argv.empty()) {
        return -1;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // An empty name sends standard error to /dev/null; otherwise the file is created or truncated,
    // readable and writable by the owner only.
    posix_spawn_file_actions_addopen(&files, 2, stderrFile.empty() ? "/dev/null" : stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& argument : argv) {
        args.push_back(const_cast<char*>(argument.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // Any inherited SDL_AUDIODRIVER entry is dropped, so the one appended below is the only
        // one.
        if (std::string_view(*entry).rfind("SDL_AUDIODRIVER=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    cpu_set_t saved;
    // If the current affinity cannot be read, the spawn set stays on the calling thread
    // afterwards.
    bool restore = ::sched_getaffinity(0, sizeof saved, &saved) == 0;
    ::sched_setaffinity(0, sizeof cpus, &cpus);
    pid_t pid = -1;
    // args[0] is looked up in PATH; a nonzero result means no child started, and -1 is returned.
    int failed = ::posix_spawnp(&pid, args[0], &files, nullptr, args.data(), envp.data());
    if (restore) {
        ::sched_setaffinity(0, sizeof saved, &saved);
    }
    posix_spawn_file_actions_destroy(&files);
    return failed == 0 ? pid : -1;
}

} // namespace

namespace {

long statusField(const std::string& file, const char* name) {
    std::ifstream status(file);
    std::string line;
    std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            // strtol skips the spaces after the colon and stops at " kB". A missing field or
            // unreadable file gives 0.
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return 0;
}

} // namespace

ChildRun runChild(const std::vector<std::string>& argv, const cpu_set_t& cpus, const std::string& stderrFile) {
    ChildRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(argv, cpus, stderrFile);
    if (pid < 0) {
        return run;
    }
    // The kernel's own figure (ru_maxrss) also counts the parent's peak at the
    // moment of the spawn, so the child's peak is read from its high-water
    // mark while it runs; only growth in its last few milliseconds is missed.
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    int exitStatus = 0;
    rusage usage{};
    for (;;) {
        // With WNOHANG the call returns 0 while the child still runs, so the loop samples memory
        // and sleeps 10 ms between checks.
        pid_t done = ::wait4(pid, &exitStatus, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (done < 0) {
            // On a wait error the run comes back with exitStatus still -1.
            return run;
        }
        // Keeps the largest VmHWM seen; a read that fails after the child has gone yields 0 and
        // cannot lower it.
        run.peakRssKb = std::max(run.peakRssKb, statusField(status, "VmHWM"));
        ::usleep(10000);
    }
    // Wall time includes the spawn and up to 10 ms of polling delay.
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitStatus = exitStatus;
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

int startChild(const std::vector<std::string>& argv, const cpu_set_t& cpus) {
    // With no file name, standard error goes to /dev/null.
    return spawn(argv, cpus, {});
}

void stopChild(int pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long selfPeakRssKb() {
    return statusField("/proc/self/status", "VmHWM");
}

long selfRssKb() {
    return statusField("/proc/self/status", "VmRSS");
}

long processRssKb(int pid) {
    return statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

long processAnonRssKb(int pid) {
    return statusField("/proc/" + std::to_string(pid) + "/status", "RssAnon");
}

void resetPeakRss() {
    // Writing 5 to clear_refs is the Linux request that resets the peak resident size to the
    // current one.
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

bool commandExists(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH, only /usr/bin and /bin are searched.
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // Empty PATH entries are skipped rather than read as the current directory.
        if (!directory.empty() && ::access((directory + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::string selfPath() {
    char path[4096];
    // readlink writes no terminator, so the returned length bounds the string; a failure gives
    // empty text.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == name) {
            return true;
        }
    }
    return false;
}

std::string textOption(int argc, char** argv, const char* name) {
    // A name given as the last argument has no value after it and counts as absent.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == name) {
            return argv[i + 1];
        }
    }
    return {};
}

int intOption(int argc, char** argv, const char* name, int fallback) {
    std::string text = textOption(argc, argv, name);
    // atoi yields 0 for non-numeric text, so "--n abc" gives 0, not the fallback.
    return text.empty() ? fallback : std::atoi(text.c_str());
}

} // namespace bench
