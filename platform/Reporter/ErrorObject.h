#pragma once

#include <exception>
#include <map>
#include <stdexcept>
#include <string>

namespace platform {

// The reporter's form of an error: a domain, a code and a description.
struct ErrorObject {
    std::string domain;
    long code = 0;
    std::string description;
    std::map<std::string, std::string> userInfo;
};

// An error that already is the reporter's error object (the platform's own
// failures: system calls, libraries); it is reported unchanged.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(ErrorObject object)
        : std::runtime_error(object.description), object_(std::move(object)) {}
    const ErrorObject& object() const { return object_; }

private:
    ErrorObject object_;
};

// An error of the app's own enumerations: its domain is its type's name and
// its code the case's position, as the standard conversion gives them.
class CaseError : public std::exception {
public:
    virtual std::string domain() const = 0;
    virtual long code() const = 0;
};

// The standard conversion of any error into the reporter's error object.
ErrorObject toErrorObject(const std::exception& error);

} // namespace platform
