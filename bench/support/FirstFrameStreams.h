#pragma once

#include "platform/ScreenCapture/CaptureStream.h"
#include "platform/ScreenCapture/X11CaptureStream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

namespace bench {

// Milliseconds from `from` to a steady time noted as nanoseconds since the
// clock's epoch (a Run's grabbedAt and writtenAt).
inline double msSince(std::chrono::steady_clock::time_point from, std::int64_t steadyNs) {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steadyNs)) - from)
        .count();
}

// The live X11 streams, noting when the first sample of the current run was
// grabbed (its presentation time) and when the step's handler had taken it
// (the frame is in the step's file).
class FirstFrameStreams : public platform::CaptureStreams {
public:
    struct Run {
        std::promise<void> written;
        std::atomic<bool> seen{false};
        std::atomic<std::int64_t> grabbedAt{0};  // steady time since epoch, ns
        std::atomic<std::int64_t> writtenAt{0};
    };

    std::shared_ptr<platform::CaptureStream> makeStream(const platform::CaptureSource& source,
                                                        const platform::StreamConfiguration& configuration,
                                                        platform::StreamStopHandler stopHandler) override {
        return std::make_shared<Noting>(inner_.makeStream(source, configuration, std::move(stopHandler)), current());
    }
    void grabOnce(const platform::CaptureSource& source, const platform::StreamConfiguration& configuration,
                  platform::FrameGrabCompletion completion) override {
        inner_.grabOnce(source, configuration, std::move(completion));
    }
    // Notes the first frame of the streams made from now on.
    std::shared_ptr<Run> begin() {
        std::lock_guard lock(mutex_);
        run_ = std::make_shared<Run>();
        return run_;
    }

private:
    std::shared_ptr<Run> current() {
        std::lock_guard lock(mutex_);
        return run_;
    }
    class Noting : public platform::CaptureStream {
    public:
        Noting(std::shared_ptr<platform::CaptureStream> inner, std::shared_ptr<Run> run)
            : inner_(std::move(inner)), run_(std::move(run)) {}
        void addStreamOutput(platform::StreamSampleHandler handler, std::shared_ptr<platform::Executor> queue) override {
            inner_->addStreamOutput(
                [run = run_, handler](platform::CaptureStream& stream, const platform::SampleBuffer& sample) {
                    handler(stream, sample);
                    if (run && sample.imageBuffer() && !run->seen.exchange(true)) {
                        run->grabbedAt = sample.presentationTimeStamp().count();
                        run->writtenAt = std::chrono::steady_clock::now().time_since_epoch().count();
                        run->written.set_value();
                    }
                },
                std::move(queue));
        }
        void startCapture(platform::StreamCompletion completion) override { inner_->startCapture(std::move(completion)); }
        void stopCapture(platform::StreamCompletion completion) override { inner_->stopCapture(std::move(completion)); }

    private:
        std::shared_ptr<platform::CaptureStream> inner_;
        std::shared_ptr<Run> run_;
    };

    platform::X11CaptureStreams inner_;
    std::mutex mutex_;
    std::shared_ptr<Run> run_;
};

} // namespace bench
