#pragma once

#include <filesystem>
#include <string>

// Small helpers for tests and benchmarks that drive the built app through a
// shell: whole files as text, shell quoting, a free loopback port.
namespace testing_support {

std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);
// The text as one single-quoted shell word.
std::string quoted(const std::string& text);
// A loopback port nobody listens on now, for the service tools/run starts.
int freePort();

} // namespace testing_support
