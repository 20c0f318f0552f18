#pragma once

// The generated client: one method per operation, each turning its typed
// Input into an HTTP request, sending it and turning the answer into its
// typed Output. Holds no state beyond what it was built with; every call
// blocks its thread until the answer has been read, so call it on a
// task-pool thread. Failures are OpenAPIRuntime::ClientRuntimeError.

#include "Services/API/generated/Operations.h"

#include "platform/Http/HttpTransport.h"

#include <chrono>
#include <functional>
#include <memory>

class Client {
public:
    // The coding configuration: only the multipart boundary can be chosen
    // (tests fix it; by default each body gets a new random one).
    struct Configuration {
        std::function<std::string()> makeBoundary = OpenAPIRuntime::randomBoundary;
    };

    // The transport and the idle time-out its requests carry.
    struct Transport {
        std::shared_ptr<platform::HttpTransport> http;
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    };

    Client(OpenAPIRuntime::ServerURL serverURL, Configuration configuration, Transport transport);

    Operations::startSession::Output startSession(const Operations::startSession::Input& input) const;
    Operations::imageStep::Output imageStep(const Operations::imageStep::Input& input) const;
    Operations::videoStep::Output videoStep(const Operations::videoStep::Input& input) const;
    Operations::stopRecording::Output stopRecording(const Operations::stopRecording::Input& input) const;
    Operations::cancelRecording::Output cancelRecording(const Operations::cancelRecording::Input& input) const;
    Operations::getSettings::Output getSettings(const Operations::getSettings::Input& input) const;
    Operations::uploadScreenshot::Output uploadScreenshot(const Operations::uploadScreenshot::Input& input) const;
    Operations::createChallenge::Output createChallenge(const Operations::createChallenge::Input& input) const;
    Operations::authCheck::Output authCheck(const Operations::authCheck::Input& input) const;

    // A request before it is joined to the server URL.
    struct Request {
        std::string method;
        std::string path;  // with its query
        platform::HttpHeaderFields headerFields;
        std::shared_ptr<const platform::HttpBody> body;
    };

private:
    template <typename Output>
    Output send(std::string_view operationID, const std::function<Request()>& serialize,
                const std::function<Output(const platform::HttpResponse&)>& deserialize) const;

    OpenAPIRuntime::ServerURL serverURL_;
    Configuration configuration_;
    Transport transport_;
};
