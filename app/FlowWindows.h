#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

// The windows one flow opened (countdowns, screenshot overlays): they close
// only when that flow ends them, and go with their owner.
class FlowWindows {
public:
    FlowWindows() = default;
    ~FlowWindows();
    FlowWindows(const FlowWindows&) = delete;
    FlowWindows& operator=(const FlowWindows&) = delete;

    void add(QWidget* window) { windows_.push_back(window); }
    bool contains(const QWidget* window) const;
    const std::vector<QPointer<QWidget>>& list() const { return windows_; }
    // Closes them all on the next turn of the main queue, so a view whose
    // own action asked for it is not destroyed while that runs.
    void closeLater();

private:
    std::vector<QPointer<QWidget>> windows_;
};
