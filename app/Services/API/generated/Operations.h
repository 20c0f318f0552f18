/*
 * Each operation's namespace is built from the shared templates below instead of bespoke types.
 * JSON request bodies are plain structs whose encoded() yields an ordered JSON object. Multipart
 * bodies are vectors of MultipartFormPart, whose Parts trait (the *Parts structs) maps each case
 * to its wire name and content type. A part becomes a RawPart through encoded(), and rules()
 * supplies the at-most-once limits that go with those raw parts into a MultipartBody. Every Output
 * is a variant over its documented answers plus Undocumented, read through accessors that return
 * null for any other case.
 */
#pragma once

// The typed requests and answers of the service's nine operations. Each
// operation's namespace holds its Input (what is sent), its Output (one case
// per documented status, then `undocumented`) and its AcceptableContentType.

#include "Services/API/generated/Components.h"
#include "Services/API/generated/Multipart.h"
#include "Services/API/generated/Runtime.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Operations {

// A documented answer: its body holds the decoded JSON value.
template <typename JSONValue>
struct JSONAnswer {
    // Nested in its own Body so a documented answer is reached as answer.body.json, the same shape
    // the request bodies below use.
    struct Body {
        JSONValue json;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Body body;
    friend bool operator==(const JSONAnswer&, const JSONAnswer&) = default;
};

// Every operation's header fields: only its accept list.
struct AcceptHeaders {
    // One entry per AcceptableContentType case at quality 1000; with json as the only case, this
    // is a single "application/json" entry.
    std::vector<OpenAPIRuntime::AcceptHeaderEntry> accept = OpenAPIRuntime::defaultAcceptList();
    friend bool operator==(const AcceptHeaders&, const AcceptHeaders&) = default;
};

// One part of a multipart body: a declared case carrying its payload's body
// and optional file name, or `undocumented` carrying a raw part. `Parts`
// names the cases and gives each its part name and content type.
template <typename Parts>
struct MultipartFormPart {
    using Case = typename Parts::Case;

    // Which part this is; Case::undocumented means the whole part travels in raw, and encoded()
    // then ignores body and filename.
    Case kind;
    // Shared rather than owned outright; because HTTPBody compares by identity, two parts with
    // equal bytes in different body objects compare unequal.
    OpenAPIRuntime::HTTPBody body;
    // Written into Content-Disposition as "; filename=..." only when set.
    std::optional<std::string> filename;
    // Set only by undocumented(); parts built through part() leave it empty.
    std::optional<OpenAPIRuntime::RawPart> raw;

    // Builds a declared part with raw left empty, so only declared cases belong here.
    static MultipartFormPart part(Case kind, OpenAPIRuntime::HTTPBody body, std::optional<std::string> filename = {}) {
        return MultipartFormPart{kind, std::move(body), std::move(filename), std::nullopt};
    }
    // The body pointer is null and filename empty; encoded() hands the raw part back unchanged.
    static MultipartFormPart undocumented(OpenAPIRuntime::RawPart raw) {
        return MultipartFormPart{Case::undocumented, nullptr, std::nullopt, std::move(raw)};
    }

    // For a declared case the header fields are rebuilt on every call from the Parts trait. For
    // example, Case::file with filename "a.png" gets a Content-Disposition of form-data;
    // filename="a.png"; name= followed by whatever Parts::name gives for file.
    OpenAPIRuntime::RawPart encoded() const {
        if (kind == Case::undocumented) {
            // An undocumented part with no raw value falls back to a RawPart with no header fields
            // and a null body.
            return raw.value_or(OpenAPIRuntime::RawPart{});
        }
        return OpenAPIRuntime::encodePart(std::string(Parts::name(kind)), std::string(Parts::contentType(kind)), body,
                                          filename);
    }

    // Every declared part at most once, none required, other names allowed.
    static OpenAPIRuntime::MultipartPartRules rules() {
        // undeclaredPartsAllowed keeps its default of true, and both required sets stay empty.
        OpenAPIRuntime::MultipartPartRules rules;
        // Case::undocumented appears in no declared array, so it never gets a limit.
        for (auto kind : Parts::declared) {
            rules.allowedAtMostOnce.insert(std::string(Parts::name(kind)));
        }
        return rules;
    }

    // Defaulted, so it compares kind, the body pointer, filename and raw member by member.
    friend bool operator==(const MultipartFormPart&, const MultipartFormPart&) = default;
};

// The output of an operation with documented cases `Documented...`.
template <typename... Documented>
struct OutputOf {
    // Documented cases come first in their listed order and Undocumented comes last. std::get_if
    // needs each type to occur exactly once in the variant, so every documented type must be
    // distinct.
    std::variant<Documented..., OpenAPIRuntime::Undocumented> value;

    template <typename Case>
    const Case* as() const {
        // Null when the variant holds any other case. The pointer is only valid while this output
        // lives and its value is not reassigned.
        return std::get_if<Case>(&value);
    }
    const OpenAPIRuntime::Undocumented* undocumented() const { return as<OpenAPIRuntime::Undocumented>(); }
    friend bool operator==(const OutputOf&, const OutputOf&) = default;
};

namespace startSession {
// The operation's identifier as text; each of the nine operations here has a different one.
inline constexpr std::string_view id = "startSession";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        struct jsonPayload {
            // One enumerator per payload member, in the same order as the members.
            enum class CodingKeys { domainName, domainURL, userId, workspaceId, shared, demoSource };
            std::string domainName;
            std::string domainURL;
            std::string userId;
            std::string workspaceId;
            // Defaults to false; the string members default to empty.
            bool shared = false;
            std::string demoSource;
            // Returns nlohmann::ordered_json, which keeps keys in the order they are inserted.
            nlohmann::ordered_json encoded() const;
            friend bool operator==(const jsonPayload&, const jsonPayload&) = default;
        };
        jsonPayload json;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Headers headers;
    Body body;
    friend bool operator==(const Input&, const Input&) = default;
};
// Created is the only documented case; any other status lands in Undocumented.
struct Output : OutputOf<JSONAnswer<Components::Schemas::DemoResponse>> {
    using Created = JSONAnswer<Components::Schemas::DemoResponse>;
    const Created* created() const { return as<Created>(); }
};
} // namespace startSession

// The multipart trait for imageStep. Case lists every part with undocumented last, and declared
// repeats all cases except undocumented, in the same order.
struct ImageStepParts {
    enum class Case {
        file, demoId, workspaceId, userId, stepNumber, applyZoom, mouseX, mouseY, elementHTML, elementContent, width,
        height, undocumented
    };
    static constexpr Case declared[] = {Case::file, Case::demoId, Case::workspaceId, Case::userId, Case::stepNumber,
                                        Case::applyZoom, Case::mouseX, Case::mouseY, Case::elementHTML,
                                        Case::elementContent, Case::width, Case::height};
    // name and contentType feed encodePart for declared cases; encoded() never asks them about
    // Case::undocumented.
    static std::string_view name(Case kind);
    static std::string_view contentType(Case kind);
};

namespace imageStep {
inline constexpr std::string_view id = "imageStep";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        using multipartFormPayload = MultipartFormPart<ImageStepParts>;
        // Parts are kept in vector order. Giving a declared case twice breaks the at-most-once
        // limit that rules() sets.
        std::vector<multipartFormPayload> multipartForm;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Headers headers;
    Body body;
    friend bool operator==(const Input&, const Input&) = default;
};
struct Output : OutputOf<JSONAnswer<Components::Schemas::APIResponse>> {
    using Ok = JSONAnswer<Components::Schemas::APIResponse>;
    const Ok* ok() const { return as<Ok>(); }
};
} // namespace imageStep

// Laid out like ImageStepParts, with seven declared parts for videoStep.
struct VideoStepParts {
    enum class Case { file, demoId, workspaceId, userId, stepNumber, innerWidth, innerHeight, undocumented };
    static constexpr Case declared[] = {Case::file, Case::demoId, Case::workspaceId, Case::userId,
                                        Case::stepNumber, Case::innerWidth, Case::innerHeight};
    static std::string_view name(Case kind);
    static std::string_view contentType(Case kind);
};

namespace videoStep {
inline constexpr std::string_view id = "videoStep";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        using multipartFormPayload = MultipartFormPart<VideoStepParts>;
        std::vector<multipartFormPayload> multipartForm;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Headers headers;
    Body body;
    friend bool operator==(const Input&, const Input&) = default;
};
struct Output : OutputOf<JSONAnswer<Components::Schemas::APIResponse>> {
    using Ok = JSONAnswer<Components::Schemas::APIResponse>;
    const Ok* ok() const { return as<Ok>(); }
};
} // namespace videoStep

namespace stopRecording {
inline constexpr std::string_view id = "stopRecording";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        struct jsonPayload {
            enum class CodingKeys { demoId, workspaceId, stepNumber };
            // Every member is optional, unlike in startSession's payload.
            std::optional<std::string> demoId;
            std::optional<std::string> workspaceId;
            // Held as a double, so the step number is carried as a JSON number.
            std::optional<double> stepNumber;
            nlohmann::ordered_json encoded() const;
            friend bool operator==(const jsonPayload&, const jsonPayload&) = default;
        };
        jsonPayload json;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Headers headers;
    Body body;
    friend bool operator==(const Input&, const Input&) = default;
};
struct Output : OutputOf<JSONAnswer<Components::Schemas::APIResponse>> {
    using Ok = JSONAnswer<Components::Schemas::APIResponse>;
    const Ok* ok() const { return as<Ok>(); }
};
} // namespace stopRecording

namespace cancelRecording {
inline constexpr std::string_view id = "cancelRecording";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        struct jsonPayload {
            enum class CodingKeys { demoId, workspaceId };
            std::optional<std::string> demoId;
            std::optional<std::string> workspaceId;
            nlohmann::ordered_json encoded() const;
            friend bool operator==(const jsonPayload&, const jsonPayload&) = default;
        };
        jsonPayload json;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Headers headers;
    Body body;
    friend bool operator==(const Input&, const Input&) = default;
};
struct Output : OutputOf<JSONAnswer<Components::Schemas::APIResponse>> {
    using Ok = JSONAnswer<Components::Schemas::APIResponse>;
    const Ok* ok() const { return as<Ok>(); }
};
} // namespace cancelRecording

namespace getSettings {
inline constexpr std::string_view id = "getSettings";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    // Both values are required strings, carried in the URL's query rather than in a body.
    struct Query {
        std::string userId;
        std::string workspaceId;
        friend bool operator==(const Query&, const Query&) = default;
    };
    using Headers = AcceptHeaders;
    Query query;
    Headers headers;
    friend bool operator==(const Input&, const Input&) = default;
};
struct Output : OutputOf<JSONAnswer<Components::Schemas::SettingsResponse>> {
    using Ok = JSONAnswer<Components::Schemas::SettingsResponse>;
    const Ok* ok() const { return as<Ok>(); }
};
} // namespace getSettings

// The multipart trait for uploadScreenshot, with four declared parts.
struct UploadScreenshotParts {
    enum class Case { file, workspaceId, userId, destinationType, undocumented };
    static constexpr Case declared[] = {Case::file, Case::workspaceId, Case::userId, Case::destinationType};
    static std::string_view name(Case kind);
    static std::string_view contentType(Case kind);
};

namespace uploadScreenshot {
inline constexpr std::string_view id = "uploadScreenshot";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        using multipartFormPayload = MultipartFormPart<UploadScreenshotParts>;
        std::vector<multipartFormPayload> multipartForm;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Headers headers;
    Body body;
    friend bool operator==(const Input&, const Input&) = default;
};
struct Output : OutputOf<JSONAnswer<Components::Schemas::ScreenshotResponse>> {
    using Ok = JSONAnswer<Components::Schemas::ScreenshotResponse>;
    const Ok* ok() const { return as<Ok>(); }
};
} // namespace uploadScreenshot

namespace createChallenge {
inline constexpr std::string_view id = "createChallenge";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
// createChallenge sends no body, only its accept list.
struct Input {
    using Headers = AcceptHeaders;
    Headers headers;
    friend bool operator==(const Input&, const Input&) = default;
};
struct Output : OutputOf<JSONAnswer<Components::Schemas::CodeChallengeResponse>> {
    using Ok = JSONAnswer<Components::Schemas::CodeChallengeResponse>;
    const Ok* ok() const { return as<Ok>(); }
};
} // namespace createChallenge

namespace authCheck {
inline constexpr std::string_view id = "authCheck";
using AcceptableContentType = OpenAPIRuntime::AcceptableContentType;
struct Input {
    using Headers = AcceptHeaders;
    struct Body {
        // The body reuses a shared component schema instead of a payload declared here.
        Components::Schemas::AuthStatusPayload json;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Headers headers;
    Body body;
    friend bool operator==(const Input&, const Input&) = default;
};
// A second documented answer whose JSON carries only an optional error text.
struct BadRequest {
    struct Body {
        struct jsonPayload {
            enum class CodingKeys { error };
            std::optional<std::string> error;
            // Decodes rather than encodes, because this payload appears only in answers; the
            // coding path starts empty, at the root of the body.
            static jsonPayload decode(const nlohmann::json& value, const platform::CodingPath& path = {});
            friend bool operator==(const jsonPayload&, const jsonPayload&) = default;
        };
        jsonPayload json;
        friend bool operator==(const Body&, const Body&) = default;
    };
    Body body;
    friend bool operator==(const BadRequest&, const BadRequest&) = default;
};
// Two documented cases, so the variant holds Ok, BadRequest or Undocumented.
struct Output : OutputOf<JSONAnswer<Components::Schemas::ProfileResponse>, authCheck::BadRequest> {
    using Ok = JSONAnswer<Components::Schemas::ProfileResponse>;
    using BadRequest = authCheck::BadRequest;
    const Ok* ok() const { return as<Ok>(); }
    const BadRequest* badRequest() const { return as<BadRequest>(); }
};
} // namespace authCheck

} // namespace Operations
