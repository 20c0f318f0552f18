#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

// How many steps of this process are still on their way to the service:
// waiting in line for their turn, numbered and having their picture or clip
// made, waiting for the demo, in an upload or waiting to be tried again; and
// how many demos still wait for their stop to reach the service. Read at
// quit, so that steps that never arrived and demos left open do not
// disappear silently. Besides, while the app waits to quit until every demo
// is through, what a demo gives up is kept: the home screen's notice of it
// would go with the quit unseen, so the quit counts it. Created on first
// use, never released; any thread.
class UnsentSteps {
public:
    static UnsentSteps& shared();

    void add(int steps = 1) { count_.fetch_add(steps); }
    void remove(int steps = 1) { count_.fetch_sub(steps); }
    int count() const { return count_.load(); }
    // Demos on the service whose stop has not gone through yet.
    int stopsNotSent() const { return stops_.load(); }

    // On from the start of a wait to quit until the wait is withdrawn;
    // switching it either way forgets what was kept.
    void keepGivenUp(bool keep) {
        keeping_ = keep;
        keptSteps_ = 0;
        keptStops_ = 0;
    }
    // A demo's delivery ended with so many steps, and its stop or not,
    // given up.
    void givenUp(int steps, bool stop) {
        if (keeping_) {
            keptSteps_.fetch_add(steps);
            keptStops_.fetch_add(stop ? 1 : 0);
        }
    }
    // What a quit now leaves unsent: what is on its way and what was kept.
    int stepsAtQuit() const { return count() + keptSteps_.load(); }
    int stopsAtQuit() const { return stopsNotSent() + keptStops_.load(); }

    // Counts one step while it lives: a step on its way that nothing else
    // counts yet (a click made, its screenshot not yet back).
    class Mark {
    public:
        Mark() { shared().add(); }
        ~Mark() { shared().remove(); }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
    };

    // Counts one demo's stop while it lives: from the demo's creation until
    // its stop has been answered or given up, or the demo is discarded.
    class StopMark {
    public:
        StopMark() { shared().stops_.fetch_add(1); }
        ~StopMark() { shared().stops_.fetch_sub(1); }
        StopMark(const StopMark&) = delete;
        StopMark& operator=(const StopMark&) = delete;
    };

    // What is reported when the app quits with steps unsent or demos not
    // stopped.
    class NotSentError : public std::runtime_error {
    public:
        explicit NotSentError(int count, int stops = 0) : std::runtime_error(describe(count, stops)) {}

    private:
        static std::string describe(int count, int stops) {
            std::string steps = std::to_string(count) + (count == 1 ? " step was" : " steps were") + " not sent";
            if (stops > 0) {
                steps += " and " + std::to_string(stops) + (stops == 1 ? " demo was" : " demos were") + " not stopped";
            }
            return steps + " before quitting";
        }
    };

private:
    std::atomic<int> count_{0};
    std::atomic<int> stops_{0};
    std::atomic<bool> keeping_{false};
    std::atomic<int> keptSteps_{0};
    std::atomic<int> keptStops_{0};
};
