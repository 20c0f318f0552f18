#include "BenchHarness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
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
    std::sort(samples.begin(), samples.end());
    std::size_t middle = samples.size() / 2;
    spread.median = samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
    spread.min = samples.front();
    spread.max = samples.back();
    return spread;
}

std::string formatSpread(const Spread& spread, const char* unit, int decimals) {
    char text[160];
    std::snprintf(text, sizeof text, "%.*f%s%s (%.*f-%.*f, n=%d)", decimals, spread.median, *unit ? " " : "", unit,
                  decimals, spread.min, decimals, spread.max, spread.n);
    return text;
}

PairedSamples alternatePairs(int pairs, const std::function<double()>& ours, const std::function<double()>& reference) {
    PairedSamples samples;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0;
        double b = 0;
        if (pair % 2 == 0) {
            a = ours();
            b = reference();
        } else {
            b = reference();
            a = ours();
        }
        samples.ours.push_back(a);
        samples.reference.push_back(b);
        samples.ratios.push_back(b != 0 ? a / b : 0);
    }
    return samples;
}

namespace {

double seconds(const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

pid_t spawn(const std::vector<std::string>& argv, const cpu_set_t& cpus, const std::string& stderrFile) {
    if (argv.empty()) {
        return -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::sched_setaffinity(0, sizeof cpus, &cpus);
        int out = ::open("/dev/null", O_WRONLY);
        int err = ::open(stderrFile.empty() ? "/dev/null" : stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) {
            _exit(126);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const auto& argument : argv) {
            args.push_back(const_cast<char*>(argument.c_str()));
        }
        args.push_back(nullptr);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

} // namespace

ChildRun runChild(const std::vector<std::string>& argv, const cpu_set_t& cpus, const std::string& stderrFile) {
    ChildRun run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(argv, cpus, stderrFile);
    if (pid < 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitStatus = status;
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakRssKb = usage.ru_maxrss;
    return run;
}

int startChild(const std::vector<std::string>& argv, const cpu_set_t& cpus) {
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

namespace {

long statusField(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return 0;
}

} // namespace

long selfPeakRssKb() {
    return statusField("VmHWM");
}

long selfRssKb() {
    return statusField("VmRSS");
}

void resetPeakRss() {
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
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (!directory.empty() && ::access((directory + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace bench
