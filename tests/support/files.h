// Files the tests make and read: temporary folders, and the servers' and
// ALSA's configurations, filled in from the templates in data/.  Each says
// what failed rather than giving an empty text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

// A new folder under the temporary directory, "countdown-test-XXXXXX".
std::string make_temp_dir();

// Both throw, naming the file, on failure.
void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// The path of data/NAME.
std::string data_file(const std::string& name);

using Placeholders = std::vector<std::pair<std::string_view, std::string>>;
// data/NAME with each placeholder ("@SOCKET@") replaced by its value.
std::string filled_in(const std::string& name, const Placeholders& values);

} // namespace test
