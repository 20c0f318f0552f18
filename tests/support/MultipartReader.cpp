/*
 * Parses multipart/form-data bodies for test checks. multipartBoundary takes the boundary from the
 * content type, readMultipart walks the body part by part and rejects the whole body on any
 * framing fault, and multipartFields combines the two into a map by field name. parameter pulls
 * quoted name and filename values out of a part's Content-Disposition.
 */
#include "support/MultipartReader.h"

#include <algorithm>
#include <cctype>

namespace testing_support {
namespace {

std::optional<std::string> parameter(const std::string& header, const std::string& name) {
    std::string key = name + "=\"";
    for (std::size_t at = header.find(key); at != std::string::npos; at = header.find(key, at + 1)) {
        // A match must start the header or follow a space or semicolon, so with `filename="a";
        // name="b"` the search for name= skips the hit inside filename and returns "b".
        if (at > 0 && header[at - 1] != ' ' && header[at - 1] != ';') {
            continue;
        }
        auto start = at + key.size();
        auto end = header.find('"', start);
        // Values end at the next quote; no escapes are read.
        if (end == std::string::npos) {
            return std::nullopt;
        }
        return header.substr(start, end - start);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> multipartBoundary(const std::string& contentType) {
    auto at = contentType.find("boundary=");
    if (!contentType.starts_with("multipart/form-data") || at == std::string::npos) {
        return std::nullopt;
    }
    // Everything after "boundary=" (9 characters): "multipart/form-data; boundary=XyZ" gives
    // "XyZ".
    return contentType.substr(at + 9);
}

std::optional<std::vector<MultipartPart>> readMultipart(const std::string& body, const std::string& boundary) {
    const std::string delimiter = "--" + boundary;
    if (!body.starts_with(delimiter + "\r\n")) {
        return std::nullopt;
    }
    std::vector<MultipartPart> parts;
    std::size_t at = delimiter.size() + 2;
    while (true) {
        auto headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos) {
            return std::nullopt;
        }
        MultipartPart part;
        std::size_t line = at;
        while (line < headersEnd) {
            auto lineEnd = body.find("\r\n", line);
            if (lineEnd == std::string::npos || lineEnd > headersEnd) {
                lineEnd = headersEnd;
            }
            std::string text = body.substr(line, lineEnd - line);
            auto colon = text.find(": ");
            // Each header line needs ": "; names are lower-cased and a repeated name overwrites.
            if (colon == std::string::npos) {
                return std::nullopt;
            }
            std::string name = text.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            part.headers[name] = text.substr(colon + 2);
            line = lineEnd + 2;
        }
        auto next = body.find("\r\n" + delimiter, headersEnd + 4);
        if (next == std::string::npos) {
            return std::nullopt;
        }
        part.body = body.substr(headersEnd + 4, next - headersEnd - 4);
        // operator[] adds an empty entry when the part has no such header, leaving name empty.
        const std::string& disposition = part.headers["content-disposition"];
        part.name = parameter(disposition, "name").value_or("");
        part.filename = parameter(disposition, "filename");
        parts.push_back(std::move(part));
        at = next + 2 + delimiter.size();
        if (body.compare(at, 2, "--") == 0) {
            // After a closing "--" the rest of the body must equal that exact tail, or nothing is
            // returned.
            return body.substr(at) == "--\r\n\r\n" ? std::optional(parts) : std::nullopt;
        }
        if (body.compare(at, 2, "\r\n") != 0) {
            return std::nullopt;
        }
        at += 2;
    }
}

std::map<std::string, MultipartPart> multipartFields(const std::string& body, const std::string& contentType) {
    std::map<std::string, MultipartPart> fields;
    auto boundary = multipartBoundary(contentType);
    if (!boundary) {
        return fields;
    }
    if (auto parts = readMultipart(body, *boundary)) {
        for (auto& part : *parts) {
            fields[part.name] = std::move(part);
        }
    }
    return fields;
}

} // namespace testing_support
