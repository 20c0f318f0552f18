/*
 * Builds a JSON report line for each error and appends it to an owner-only file under a lock. When
 * an endpoint is set, the line is also posted over HTTPS from the reporter's own serial queue. The
 * lock also guards a capped count of waiting posts. A shared closing flag lets the destructor skip
 * queued posts and abort the one in flight.
 */
#include "platform/Reporter/FileReporter.h"

#include "platform/Console/Console.h"
#include "platform/Dispatch/SerialQueue.h"
#include "platform/TempDir/TempDir.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Reports beyond this many waiting posts are written to the file only.
constexpr int kMaxPendingPosts = 64;

// Two 64-bit draws, each padded to 16 hex digits, give a 32-digit id; the counter mixed into the
// seed separates calls whose device values repeat.
std::string newEventId() {
    static std::atomic<unsigned long long> counter{0};
    std::random_device device;
    std::mt19937_64 random(device() ^ counter.fetch_add(1));
    std::ostringstream out;
    out << std::hex;
    for (int i = 0; i < 2; ++i) {
        out.width(16);
        out.fill('0');
        out << random();
    }
    return out.str();
}

// Accepts and drops the whole response body; returning less would make libcurl fail the transfer.
size_t discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A nonzero return from the progress callback makes libcurl abort the transfer in progress.
int abortWhenClosing(void* closing, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(closing)->load() ? 1 : 0;
}

} // namespace

FileReporter::FileReporter(std::filesystem::path file, ReporterOptions options, std::string caFile)
    : file_(std::move(file)), options_(std::move(options)), caFile_(std::move(caFile)),
      sender_(std::make_unique<SerialQueue>("reporter")) {}

FileReporter::~FileReporter() {
    // The flag is set before the queue is reset, so queued posts return at once and a running
    // transfer aborts at its next progress call.
    closing_->store(true);
    sender_.reset();
}

std::filesystem::path FileReporter::defaultFile() {
    std::filesystem::path base;
    // XDG_STATE_HOME is used only when it is an absolute path; an empty or relative value falls
    // through to HOME.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "state";
    } else {
        // No home: keep reports in the user's private temporary directory.
        return TempDir::forUser().path() / "reports.jsonl";
    }
    return base / "quorvane" / "reports.jsonl";
}

std::string FileReporter::captureError(const ErrorObject& error,
                                       const std::function<void(ReportScope&)>& configureScope) noexcept {
    try {
        ReportScope scope;
        if (configureScope) {
            configureScope(scope);
        }
        auto eventId = newEventId();
        nlohmann::json report = {
            {"event_id", eventId},
            {"timestamp", std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()},
            {"error", {{"domain", error.domain}, {"code", error.code}, {"description", error.description},
                       {"userInfo", error.userInfo}}},
            {"extra", scope.extras()},
        };
        std::string line = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        {
            std::lock_guard lock(mutex_);
            std::error_code ignored;
            // Owner-only permissions are set only on a directory this call created; an existing
            // directory is left as it is.
            if (std::filesystem::create_directories(file_.parent_path(), ignored)) {
                std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all, ignored);
            }
            // Opens the file owner-only and append-only without following a symlink; if the open
            // fails, the file write is skipped and the report is still posted.
            int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                std::string whole = line + "\n";
                ssize_t written = ::write(fd, whole.data(), whole.size());
                (void)written;
                ::close(fd);
            }
            if (options_.debug) {
                printLine("report " + line);
            }
            // With no endpoint, or with 64 posts already waiting, the report stays in the file
            // only but still returns its id.
            if (options_.endpoint.empty() || pendingPosts_ >= kMaxPendingPosts) {
                return eventId;
            }
            ++pendingPosts_;
        }
        // The line is copied into the task, which outlives this call; the count drops under the
        // same lock after the post is tried.
        sender_->async([this, line] {
            post(line);
            std::lock_guard lock(mutex_);
            --pendingPosts_;
        });
        return eventId;
    } catch (...) {
        return {};
    }
}

void FileReporter::post(const std::string& body) {
    if (closing_->load()) {
        return;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        return;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // The empty Expect header stops libcurl from sending 100-continue and waiting for the server
    // before the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, options_.endpoint.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    // Progress reporting must be on for the abort callback to run at all.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenClosing);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, closing_.get());
    curl_easy_perform(curl);  // a failed post is not noticed
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

void FileReporter::flush() {
    sender_->sync([] {});
}

} // namespace platform
