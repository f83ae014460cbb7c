/*
 * Makes temporary folders and handles whole text files; filled_in reads its template through
 * data_file and read_file, so a missing one throws.
 */
#include "files.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test {

namespace fs = std::filesystem;

std::string make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "countdown-test-XXXXXX").string();
    // Overwrites the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    return pattern;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // Flushes before the check, so a full disk is noticed here; the destructor would hide it.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path)
{
    const std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string data_file(const std::string& name)
{
    return std::string(COUNTDOWN_TEST_DATA_DIR) + "/" + name;
}

std::string filled_in(const std::string& name, const Placeholders& values)
{
    std::string text = read_file(data_file(name));
    // In order: a later pair also replaces its placeholder inside earlier values.
    for (const auto& [placeholder, value] : values) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), value);
            // Steps past the value, which would loop for ever if it held its own placeholder.
            at += value.size();
        }
    }
    return text;
}

} // namespace test
