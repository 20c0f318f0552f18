#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

// How many steps of this process are still on their way to the service:
// numbered and having their picture made, waiting for the demo, in an upload
// or waiting to be tried again. Read at quit, so that steps that
// never arrived do not disappear silently. Created on first use, never
// released; any thread.
class UnsentSteps {
public:
    static UnsentSteps& shared();

    void add(int steps = 1) { count_.fetch_add(steps); }
    void remove(int steps = 1) { count_.fetch_sub(steps); }
    int count() const { return count_.load(); }

    // Counts one step while it lives: a step on its way that nothing else
    // counts yet (a click made, its screenshot not yet back).
    class Mark {
    public:
        Mark() { shared().add(); }
        ~Mark() { shared().remove(); }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
    };

    // What is reported when the app quits with steps unsent.
    class NotSentError : public std::runtime_error {
    public:
        explicit NotSentError(int count)
            : std::runtime_error(std::to_string(count) + (count == 1 ? " step was" : " steps were") +
                                 " not sent before quitting") {}
    };

private:
    std::atomic<int> count_{0};
};
