#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Reads a multipart/form-data body back into its parts (for checking what an
// upload sent). Strict: any framing fault gives nothing.
struct MultipartPart {
    std::map<std::string, std::string> headers;  // lower-case names
    std::string name;
    std::optional<std::string> filename;
    std::string body;
};

// The boundary from a "multipart/form-data; boundary=..." content type.
std::optional<std::string> multipartBoundary(const std::string& contentType);

std::optional<std::vector<MultipartPart>> readMultipart(const std::string& body, const std::string& boundary);

// The parts by name (last one wins); empty when the body does not read.
std::map<std::string, MultipartPart> multipartFields(const std::string& body, const std::string& contentType);

} // namespace testing_support
