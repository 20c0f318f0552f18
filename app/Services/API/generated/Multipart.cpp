/*
 * Builds multipart/form-data bodies whose bytes are produced on demand instead of assembled in
 * memory. encodePart turns a name, content type and byte source into a RawPart with three header
 * lines; MultipartBody keeps the boundary, rules and parts, and each open() creates a
 * MultipartReader that steps a state machine from the opening delimiter through each part to the
 * closing one. Part-name rules are enforced during reading, so a violation is a MultipartError
 * thrown out of read() after earlier bytes may already have gone out.
 */
#include "Services/API/generated/Multipart.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <random>

namespace OpenAPIRuntime {
namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Produces the body's bytes: the opening delimiter, then per part its header
// lines and its bytes, then the closing delimiter.
class MultipartReader : public platform::HttpBodyReader {
public:
    // Only references to the body's boundary, rules and parts are kept, so the MultipartBody must
    // outlive every reader it opens.
    MultipartReader(const std::string& boundary, const MultipartPartRules& rules, const std::vector<RawPart>& parts)
        : boundary_(boundary), rules_(rules), parts_(parts) {}

    std::size_t read(std::uint8_t* buffer, std::size_t size) override {
        std::size_t written = 0;
        // Each pass drains queued frame text, copies part bytes, or queues the next frame; a
        // result below size therefore means the body has ended, and after that every call returns
        // 0.
        while (written < size) {
            if (pendingAt_ < pending_.size()) {
                std::size_t count = std::min(size - written, pending_.size() - pendingAt_);
                std::memcpy(buffer + written, pending_.data() + pendingAt_, count);
                pendingAt_ += count;
                written += count;
                continue;
            }
            if (state_ == State::inBody && bodyAt_ < bodySize()) {
                // Straight from the part's own bytes (memory or file) into
                // the transport's buffer: a body never holds a copy of them.
                std::size_t count = parts_[partIndex_].body->read(bodyAt_, buffer + written, size - written);
                // Without this, a byte source shorter than its declared size would make the loop
                // spin forever.
                if (count == 0) {
                    throw std::runtime_error("a part's bytes ended before its length");
                }
                bodyAt_ += count;
                written += count;
                continue;
            }
            if (!nextFrame()) {
                break;
            }
        }
        return written;
    }

private:
    enum class State { initial, started, inHeaders, inBody, finished };

    std::size_t bodySize() const {
        const auto& body = parts_[partIndex_].body;
        return body ? body->size() : 0;
    }

    void emit(std::string text) {
        pending_ = std::move(text);
        pendingAt_ = 0;
    }

    // Queues the bytes of the next frame; false when the body has ended.
    bool nextFrame() {
        switch (state_) {
        case State::initial:
            emit("--" + boundary_);
            state_ = State::started;
            return true;
        case State::finished:
            return false;
        default:
            break;
        }
        // The first part after the opening delimiter is index 0; later calls advance past the part
        // just finished. With no parts, finish runs at once and boundary B gives the body
        // --B\r\n--B--\r\n\r\n.
        std::size_t next = state_ == State::started ? 0 : partIndex_ + 1;
        if (next >= parts_.size()) {
            finish();
            return true;
        }
        partIndex_ = next;
        bodyAt_ = 0;
        // Checked as each part's headers are framed, so an undeclared or repeated part throws
        // before any of its bytes are produced.
        checkRules(parts_[partIndex_]);
        std::string text;
        // Only parts after the first get this delimiter, which also ends the preceding part's
        // bytes.
        if (state_ == State::inHeaders || state_ == State::inBody) {
            text += "\r\n--" + boundary_;
        }
        text += "\r\n";
        std::vector<std::pair<std::string, std::string>> lines;
        for (const auto& [name, value] : parts_[partIndex_].headerFields) {
            lines.emplace_back(lowercased(name), value);
        }
        // The stable sort keeps repeated names in their given order; encodePart's Content-Type,
        // Content-Length, Content-Disposition come out as content-disposition, content-length,
        // content-type.
        std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [name, value] : lines) {
            text += name + ": " + value + "\r\n";
        }
        text += "\r\n";
        emit(std::move(text));
        // The part's bytes follow the header lines; an empty body writes none.
        state_ = State::inBody;
        return true;
    }

    void checkRules(const RawPart& part) {
        auto name = partName(part);
        // A part with no name is neither counted nor checked against any rule.
        if (!name) {
            return;
        }
        // operator[] inserts a zero count for a new name, so the first occurrence passes and the
        // second throws.
        if (rules_.allowedAtMostOnce.contains(*name) && seen_[*name] > 0) {
            throw MultipartError("the part \"" + *name + "\" may occur only once");
        }
        if (!rules_.undeclaredPartsAllowed && !rules_.allowedAtMostOnce.contains(*name) &&
            !rules_.requiredExactlyOnce.contains(*name) && !rules_.requiredAtLeastOnce.contains(*name)) {
            throw MultipartError("the part \"" + *name + "\" is not declared");
        }
        ++seen_[*name];
    }

    void finish() {
        for (const auto& name : rules_.requiredExactlyOnce) {
            // Counts are complete only after every part has been framed, so a missing required
            // part or a second copy of an exactly-once part is reported here, after all part bytes
            // have been sent.
            if (seen_[name] != 1) {
                throw MultipartError("the part \"" + name + "\" must occur exactly once");
            }
        }
        for (const auto& name : rules_.requiredAtLeastOnce) {
            if (seen_[name] < 1) {
                throw MultipartError("the part \"" + name + "\" must occur");
            }
        }
        // With boundary B and one part holding xy, the body ends …xy\r\n--B--\r\n\r\n.
        emit("\r\n--" + boundary_ + "--\r\n\r\n");
        state_ = State::finished;
    }

    const std::string& boundary_;
    const MultipartPartRules& rules_;
    const std::vector<RawPart>& parts_;
    State state_ = State::initial;
    std::string pending_;
    std::size_t pendingAt_ = 0;
    std::size_t partIndex_ = 0;
    std::size_t bodyAt_ = 0;
    std::map<std::string, int> seen_;
};

} // namespace

std::string randomBoundary() {
    // Part texts can come from other applications' windows: draw every digit
    // from the system's random source so no body can predict its boundary.
    std::random_device source;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string boundary(kBoundaryPrefix);
    for (int i = 0; i < 20; ++i) {
        boundary += static_cast<char>('0' + digit(source));
    }
    return boundary;
}

std::string contentDisposition(const std::string& name, const std::optional<std::string>& filename) {
    std::string value = "form-data";
    // filename precedes name, e.g. form-data; filename="a.png"; name="file", which partName must
    // tell apart.
    if (filename) {
        value += "; filename=\"" + *filename + "\"";
    }
    value += "; name=\"" + name + "\"";
    return value;
}

RawPart encodePart(const std::string& name, const std::string& contentType, HTTPBody body,
                   const std::optional<std::string>& filename) {
    RawPart part;
    part.headerFields.emplace_back("Content-Type", contentType);
    // The length is the byte source's size at encoding time, 0 for a part without a body.
    part.headerFields.emplace_back("Content-Length", std::to_string(body ? body->size() : 0));
    part.headerFields.emplace_back("Content-Disposition", contentDisposition(name, filename));
    part.body = std::move(body);
    return part;
}

std::optional<std::string> partName(const RawPart& part) {
    auto disposition = platform::headerValue(part.headerFields, "Content-Disposition");
    if (!disposition) {
        return std::nullopt;
    }
    // The parameter "name" (not "filename"), quoted or bare.
    std::string_view text = *disposition;
    std::size_t at = 0;
    // In form-data; filename="a.png"; name="file" the first match sits inside filename after an
    // 'e' and is skipped; the second follows a space and yields file.
    while ((at = text.find("name=", at)) != std::string_view::npos) {
        bool standsAlone = at == 0 || text[at - 1] == ';' || text[at - 1] == ' ';
        at += 5;
        if (!standsAlone) {
            continue;
        }
        if (at < text.size() && text[at] == '"') {
            auto close = text.find('"', at + 1);
            return std::string(text.substr(at + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                   : close - at - 1));
        }
        auto end = text.find(';', at);
        // A bare value runs to the next ';' or the end, so name=file; x=1 yields file.
        return std::string(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    }
    return std::nullopt;
}

MultipartBody::MultipartBody(std::string boundary, MultipartPartRules rules, std::vector<RawPart> parts)
    : boundary_(std::move(boundary)), rules_(std::move(rules)), parts_(std::move(parts)) {}

std::unique_ptr<platform::HttpBodyReader> MultipartBody::open() const {
    // Each call starts a fresh pass from the opening delimiter with empty counts, so one body can
    // be read more than once.
    return std::make_unique<MultipartReader>(boundary_, rules_, parts_);
}

} // namespace OpenAPIRuntime
