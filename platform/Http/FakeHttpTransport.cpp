/*
 * Answers HTTP requests from scripts instead of a network. send records each request under its
 * URL's path and picks an answer in order: the handler first, then that path's queue of one-shot
 * answers, then its standing answer. When none applies, it throws cannotConnect. One mutex guards
 * the scripts and the record, so scripting, sending and reading the record may run on different
 * threads.
 */
#include "platform/Http/FakeHttpTransport.h"

namespace platform {

FakeHttpTransport::Answer FakeHttpTransport::Answer::json(int statusCode, std::string body) {
    return Answer{statusCode, {{"Content-Type", "application/json"}}, std::move(body), std::nullopt};
}

FakeHttpTransport::Answer FakeHttpTransport::Answer::status(int statusCode, std::string body,
                                                            HttpHeaderFields headerFields) {
    return Answer{statusCode, std::move(headerFields), std::move(body), std::nullopt};
}

FakeHttpTransport::Answer FakeHttpTransport::Answer::error(HttpTransportError::Kind kind,
                                                           const std::string& description) {
    Answer answer;
    answer.failure = HttpTransportError(kind, description);
    return answer;
}

void FakeHttpTransport::answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    standing_.insert_or_assign(path, std::move(answer));
}

void FakeHttpTransport::enqueue(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    queued_[path].push_back(std::move(answer));
}

void FakeHttpTransport::setHandler(std::function<std::optional<Answer>(const SentRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<FakeHttpTransport::SentRequest> FakeHttpTransport::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Filters a copy taken under the lock, so the lock is not held while filtering, and the moves
// touch only that copy.
std::vector<FakeHttpTransport::SentRequest> FakeHttpTransport::requests(const std::string& path) const {
    std::vector<SentRequest> matching;
    for (auto& request : requests()) {
        if (request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

void FakeHttpTransport::clear() {
    std::lock_guard lock(mutex_);
    standing_.clear();
    queued_.clear();
    handler_ = nullptr;
    requests_.clear();
}

std::pair<std::string, std::string> FakeHttpTransport::pathAndQuery(const std::string& url) {
    std::string rest = url;
    if (auto scheme = rest.find("://"); scheme != std::string::npos) {
        rest = rest.substr(scheme + 3);
        auto slash = rest.find_first_of("/?#");
        rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    if (auto hash = rest.find('#'); hash != std::string::npos) {
        rest.resize(hash);
    }
    auto question = rest.find('?');
    if (question == std::string::npos) {
        return {rest.empty() ? "/" : rest, ""};
    }
    std::string path = rest.substr(0, question);
    return {path.empty() ? "/" : path, rest.substr(question + 1)};
}

// The body is read whole before an answer is chosen, so a body that fails is still recorded and
// surfaces as bodyFailed.
HttpResponse FakeHttpTransport::send(const HttpRequest& request) {
    SentRequest sent;
    sent.method = request.method;
    sent.url = request.url;
    std::tie(sent.path, sent.query) = pathAndQuery(request.url);
    sent.headerFields = request.headerFields;
    sent.idleTimeout = request.idleTimeout;
    if (request.body) {
        sent.hasBody = true;
        sent.declaredLength = request.body->length();
        try {
            Data bytes = readWholeBody(*request.body);
            sent.body.assign(bytes.begin(), bytes.end());
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            requests_.push_back(sent);
            throw HttpTransportError(HttpTransportError::Kind::bodyFailed, error.what());
        }
    }

    std::function<std::optional<Answer>(const SentRequest&)> handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(sent);
        handler = handler_;
    }
    // The handler is copied out and called without the lock, so it may itself call answer, enqueue
    // or requests; a nullopt from it falls through to the scripts.
    std::optional<Answer> answer;
    if (handler) {
        answer = handler(sent);
    }
    if (!answer) {
        std::lock_guard lock(mutex_);
        if (auto queue = queued_.find(sent.path); queue != queued_.end() && !queue->second.empty()) {
            answer = std::move(queue->second.front());
            queue->second.pop_front();
        } else if (auto standing = standing_.find(sent.path); standing != standing_.end()) {
            // Standing answers are copied and stay for later calls; queued ones are moved out and
            // used once.
            answer = standing->second;
        }
    }
    if (!answer) {
        throw HttpTransportError(HttpTransportError::Kind::cannotConnect, "no answer scripted for " + sent.path);
    }
    // A scripted failure is thrown as given, after the request has already been recorded.
    if (answer->failure) {
        throw *answer->failure;
    }
    return HttpResponse{answer->statusCode, answer->headerFields, Data(answer->body.begin(), answer->body.end())};
}

} // namespace platform
