#pragma once

// The writer of "multipart/form-data" bodies: the boundary, the part header
// fields, the part rules and the framing, produced lazily as the transport
// reads the body.

#include "Services/API/generated/Runtime.h"

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace OpenAPIRuntime {

// The fixed 18-character start of every boundary.
inline constexpr std::string_view kBoundaryPrefix = "QuorvaneFormBound_";

// The prefix followed by 20 digits drawn uniformly at random.
std::string randomBoundary();

// A part as it goes on the wire: its header fields (which carry its name
// and file name) and its body.
struct RawPart {
    platform::HttpHeaderFields headerFields;
    HTTPBody body;
    friend bool operator==(const RawPart& a, const RawPart& b) {
        return a.headerFields == b.headerFields && a.body == b.body;
    }
};

// "form-data", then "; filename=..." when there is a file name, then
// "; name=...", the values quoted and not escaped.
std::string contentDisposition(const std::string& name, const std::optional<std::string>& filename);

// The raw part of a declared part, its fields set in the order Content-Type,
// Content-Length, Content-Disposition.
RawPart encodePart(const std::string& name, const std::string& contentType, HTTPBody body,
                   const std::optional<std::string>& filename);

// The part name from a raw part's Content-Disposition, if any.
std::optional<std::string> partName(const RawPart& part);

struct MultipartPartRules {
    bool undeclaredPartsAllowed = true;
    std::set<std::string> requiredExactlyOnce;
    std::set<std::string> requiredAtLeastOnce;
    std::set<std::string> allowedAtMostOnce;
};

// Thrown while the body is read when its parts break the rules, or when a
// body chunk would come before any part's header fields.
class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A multipart body of unknown length. Each read starts over with the same
// boundary and the same parts, so it yields the same bytes every time.
class MultipartBody : public platform::HttpBody {
public:
    MultipartBody(std::string boundary, MultipartPartRules rules, std::vector<RawPart> parts);

    std::optional<std::uint64_t> length() const override { return std::nullopt; }
    std::unique_ptr<platform::HttpBodyReader> open() const override;

    const std::string& boundary() const { return boundary_; }

private:
    std::string boundary_;
    MultipartPartRules rules_;
    std::vector<RawPart> parts_;
};

} // namespace OpenAPIRuntime
