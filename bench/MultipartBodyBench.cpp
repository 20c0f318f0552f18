// How fast a video step's multipart body streams through the transport's
// 16,384-byte upload buffer; the video bytes are shared with the body, never copied into it.
#include "Services/API/generated/Multipart.h"

#include <benchmark/benchmark.h>

namespace {

void BM_VideoStepBodyThroughUploadBuffer(benchmark::State& state) {
    using namespace OpenAPIRuntime;
    auto video = makeBody(platform::Data(static_cast<std::size_t>(state.range(0)) << 20, 0x5A));
    MultipartBody body(randomBoundary(), {},
                       {encodePart("userId", "text/plain", makeBody(std::string_view("u1")), std::nullopt),
                        encodePart("file", "video/mp4", video, "someVideo.mp4"),
                        encodePart("stepNumber", "text/plain", makeBody(std::string_view("3")), std::nullopt)});
    std::vector<std::uint8_t> buffer(16384);
    std::size_t total = 0;
    for (auto _ : state) {
        auto reader = body.open();
        total = 0;
        while (std::size_t count = reader->read(buffer.data(), buffer.size())) {
            total += count;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(total));
}
BENCHMARK(BM_VideoStepBodyThroughUploadBuffer)->Arg(8)->Arg(64);

} // namespace

BENCHMARK_MAIN();
