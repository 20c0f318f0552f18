/*
 * Implements the runtime's helpers: bodies, accept-list text, redacted header descriptions,
 * media-type parsing, query percent-encoding, server URL parsing and joining, and the client
 * error's message. The URL checks rest on validURLPart, which scans one component against the
 * unreserved and sub-delimiter characters plus a per-component set of extras. validAuthority
 * splits the authority into userinfo, host and port before checking each. requestURL builds its
 * result as text and parses it again, so every URL it returns has passed ServerURL::parse.
 */
#include "Services/API/generated/Runtime.h"

#include "platform/Text/UTF8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace OpenAPIRuntime {
namespace {

// Character classes of URLs are ASCII whatever the process locale says.
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlnum(unsigned char c) { return isAsciiDigit(c) || isAsciiAlpha(c); }
bool isAsciiHexDigit(unsigned char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only A–Z change, by adding 32 to reach a–z; bytes at or above 0x80 pass through, so UTF-8 text
// is left intact.
std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
    return out;
}

// Strips only space, tab, CR and LF, from both ends.
std::string_view trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isUnreserved(unsigned char c) {
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
    return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// Characters that may stand in a URL part, with "%XX" escapes checked.
bool validURLPart(std::string_view text, std::string_view extra) {
    // A '%' must be followed by two hex digits, which are then skipped; "%4G" fails, and so does a
    // trailing "%4".
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || !isAsciiHexDigit(static_cast<unsigned char>(text[i + 1])) ||
                !isAsciiHexDigit(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            i += 2;
            continue;
        }
        // Any other byte, including a space or any byte at or above 0x80, makes the whole part
        // invalid.
        if (isUnreserved(c) || isSubDelimiter(c) || extra.find(static_cast<char>(c)) != std::string_view::npos) {
            continue;
        }
        return false;
    }
    return true;
}

bool validAuthority(std::string_view authority) {
    // The last '@' splits off the userinfo, which may also contain ':'. For "u:p@host:8080" the
    // userinfo is "u:p" and "host:8080" remains.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!validURLPart(authority.substr(0, at), ":")) {
            return false;
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host such as "[::1]:443" keeps its brackets in host. After ']' only nothing, or
    // ':' and a port, may follow; inside the brackets ':' and '.' are allowed.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            port = rest.substr(1);
        }
        if (!validURLPart(host.substr(1, host.size() - 2), ":.")) {
            return false;
        }
    } else {
        // Without brackets the last ':' separates the port, so "host:8080" gives host "host" and
        // port "8080"; the host must not be empty.
        if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty() || !validURLPart(host, "")) {
            return false;
        }
    }
    // The port may be empty, as in "host:", but may hold only ASCII digits.
    return std::all_of(port.begin(), port.end(), [](unsigned char c) { return isAsciiDigit(c); });
}

} // namespace

HTTPBody makeBody(platform::SharedData bytes) {
    // Wraps the bytes in a new shared object, so each call yields a body that is distinct by
    // identity.
    return std::make_shared<const platform::SharedData>(std::move(bytes));
}

HTTPBody makeBody(std::string_view text) {
    // The text's bytes go into Data before being wrapped.
    return makeBody(platform::Data(text.begin(), text.end()));
}

AcceptableContentType AcceptableContentType::fromText(const std::string& text) {
    // Compared after lowercasing, so "Application/JSON" gives json; other keeps the original
    // spelling.
    if (lowercased(text) == "application/json") {
        return json();
    }
    return other(text);
}

std::string AcceptHeaderEntry::text() const {
    std::string out = contentType.text();
    // Quality 1000 adds no parameter. Any other value is printed with three decimals, so 500 gives
    // "; q=0.500" and 0 gives "; q=0.000".
    if (quality != 1000) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "; q=%0.3f", quality / 1000.0);
        out += buffer;
    }
    return out;
}

std::vector<AcceptHeaderEntry> defaultAcceptList() {
    std::vector<AcceptHeaderEntry> entries;
    for (auto& type : AcceptableContentType::allCases()) {
        entries.push_back({type, 1000});
    }
    return entries;
}

std::string acceptHeaderValue(const std::vector<AcceptHeaderEntry>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // No separator goes before the first entry, and an empty list gives an empty string.
        out += (i ? ", " : "") + entries[i].text();
    }
    return out;
}

bool isSecretHeaderField(std::string_view name) {
    std::string lower = lowercased(name);
    // The match ignores letter case, and every field whose name starts with "proxy-", such as
    // Proxy-Authorization, counts as secret.
    return lower == "set-cookie" || lower == "cookie" || lower == "authorization" || lower == "www-authenticate" ||
           lower.starts_with("proxy-");
}

std::string describeHeaderFields(const platform::HttpHeaderFields& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& [name, value] = fields[i];
        out += (i ? ", " : "") + name + ": " + (isSecretHeaderField(name) ? std::string("<redacted>") : value);
    }
    return out;
}

std::string UndocumentedPayload::description() const {
    std::string out = "UndocumentedPayload(headerFields: [" + describeHeaderFields(headerFields) + "], body: ";
    // Only the byte count is printed, never the bytes; a null body prints "nil".
    out += body ? "HTTPBody(length: " + std::to_string(body->size()) + ")" : std::string("nil");
    return out + ")";
}

std::optional<MediaType> MediaType::parse(std::string_view text) {
    // Splits on every ';' and trims each piece. There is always at least one piece, so front()
    // below always exists.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        auto semicolon = text.find(';', start);
        pieces.push_back(trimmed(text.substr(start, semicolon == std::string_view::npos ? std::string_view::npos
                                                                                        : semicolon - start)));
        if (semicolon == std::string_view::npos) {
            break;
        }
        start = semicolon + 1;
    }
    std::string_view full = pieces.front();
    auto slash = full.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // Type and subtype are trimmed separately, so "text / plain" still parses.
    MediaType media{std::string(trimmed(full.substr(0, slash))), std::string(trimmed(full.substr(slash + 1))), {}};
    auto token = [](const std::string& part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) {
            return isAsciiAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                          std::string_view::npos;
        });
    };
    if (!token(media.type) || !token(media.subtype)) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // Parameters stay as trimmed text and are not split into name and value; a trailing ';'
        // adds an empty parameter.
        media.parameters.emplace_back(pieces[i]);
    }
    return media;
}

bool acceptsAsJSON(const std::optional<std::string>& contentType) {
    // With no Content-Type field at all, the body is read as JSON.
    if (!contentType) {
        return true;
    }
    auto media = MediaType::parse(*contentType);
    if (!media || media->type == "*" || media->subtype == "*") {
        return true;
    }
    return lowercased(media->type) == "application" && lowercased(media->subtype) == "json";
}

std::string percentEncodeQueryComponent(std::string_view text) {
    // Repaired first, so the loop below only ever sees valid UTF-8.
    std::string valid = platform::repairedUTF8(text);
    std::string out;
    out.reserve(valid.size());
    for (unsigned char c : valid) {
        if (c < 0x80 && isUnreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else {
            char escaped[4];
            // Each byte of a multi-byte character is escaped on its own in upper-case hex; "a b/c"
            // becomes "a%20b%2Fc".
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string formQuery(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Names and values are encoded alike, and '&' and '=' inside them become %26 and %3D, so
        // they cannot split an item.
        out += (i ? "&" : "") + percentEncodeQueryComponent(items[i].first) + "=" +
               percentEncodeQueryComponent(items[i].second);
    }
    return out;
}

std::optional<ServerURL> ServerURL::parse(std::string_view text) {
    auto schemeEnd = text.find("://");
    // "://" is required, with at least one scheme character before it.
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return std::nullopt;
    }
    ServerURL url;
    url.scheme = lowercased(text.substr(0, schemeEnd));
    // The scheme must start with a letter and may hold only letters, digits, '+', '-' and '.'.
    if (!isAsciiAlpha(static_cast<unsigned char>(url.scheme.front())) ||
        !std::all_of(url.scheme.begin(), url.scheme.end(), [](unsigned char c) {
            return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.';
        })) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(schemeEnd + 3);
    // A fragment is checked and then dropped; it never reaches the parsed parts.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!validURLPart(rest.substr(hash + 1), ":@/?")) {
            return std::nullopt;
        }
        rest = rest.substr(0, hash);
    }
    auto pathStart = rest.find_first_of("/?");
    url.authority = std::string(rest.substr(0, pathStart));
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    auto question = rest.find('?');
    url.path = std::string(rest.substr(0, question));
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
    }
    // Authority, path and query are each checked with their own extras: the path allows ':', '@'
    // and '/', and the query allows '?' as well.
    if (!validAuthority(url.authority) || !validURLPart(url.path, ":@/") || !validURLPart(url.query, ":@/?")) {
        return std::nullopt;
    }
    return url;
}

std::string ServerURL::text() const {
    // "?" is written only when the query is non-empty, so a URL ending in a bare "?" comes back
    // without it.
    return scheme + "://" + authority + path + (query.empty() ? "" : "?" + query);
}

std::optional<std::string> requestURL(const ServerURL& server, std::string_view pathAndQuery) {
    auto question = pathAndQuery.find('?');
    ServerURL joined = server;
    // Plain concatenation: server path "/api" with "/users?x=1" gives path "/api/users" and query
    // "x=1", and the server's own query is dropped.
    joined.path = server.path + std::string(pathAndQuery.substr(0, question));
    joined.query = question == std::string_view::npos ? "" : std::string(pathAndQuery.substr(question + 1));
    std::string text = joined.text();
    // Parsing the joined text again rejects any join that does not form a valid URL, for example a
    // request path that contains a space.
    if (!ServerURL::parse(text)) {
        return std::nullopt;
    }
    return text;
}

namespace {

std::string describeError(ClientRuntimeError::Cause, const std::string& causeDescription,
                          const ClientRuntimeError::Context& context, std::exception_ptr underlying) {
    // The message follows a fixed order: cause description, underlying error, operation and
    // request line, server URL, then the status and redacted header fields when there is an
    // answer.
    std::string out = "Client error - cause description: '" + causeDescription + "'";
    if (underlying) {
        try {
            // Rethrowing is how what() is reached through an exception_ptr; anything not derived
            // from std::exception is reported as unknown.
            std::rethrow_exception(underlying);
        } catch (const std::exception& error) {
            out += ", underlying error: " + std::string(error.what());
        } catch (...) {
            out += ", underlying error: unknown";
        }
    }
    out += ", operationID: " + context.operationID + ", request: " + context.method + " " + context.path +
           ", baseURL: " + context.serverURL;
    if (context.responseStatus) {
        out += ", response: " + std::to_string(*context.responseStatus) + " [" +
               describeHeaderFields(context.responseHeaderFields) + "]";
    }
    return out;
}

} // namespace

// The base message is composed before causeDescription and context are moved into the members,
// because the base class is initialised before any member.
ClientRuntimeError::ClientRuntimeError(Cause cause, std::string causeDescription, Context context,
                                       std::exception_ptr underlying)
    : std::runtime_error(describeError(cause, causeDescription, context, underlying)),
      cause_(cause),
      causeDescription_(std::move(causeDescription)),
      context_(std::move(context)),
      underlying_(underlying) {}

} // namespace OpenAPIRuntime
