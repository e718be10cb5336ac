/*
 * Saves generated bytes under the output root and turns numbers into short decimal text.
 */
#include "Common.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace datagen {

namespace fs = std::filesystem;

void Output::write(const std::string& relPath, const std::string& bytes) const {
    fs::path path = fs::path(root_) / relPath;
    // The error code goes unread because the folder check below decides; a call without it would
    // throw instead.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Another task may have created the folder at the same moment.
    if (!fs::is_directory(path.parent_path()))
        throw std::runtime_error("cannot create folder " + path.parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("write failed: " + path.string());
}

void Output::write(const std::string& relPath, const std::vector<uint8_t>& bytes) const {
    write(relPath, std::string(bytes.begin(), bytes.end()));
}

std::string formatNumber(double v) {
    // Smaller magnitudes would print as zeros anyway, with a minus sign for negative ones.
    if (std::fabs(v) < 0.00005) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s(buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    // 3 prints as "3.0000" and loses its zeros, then its point; 100 keeps its own zeros because
    // the point stops the stripping.
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

}  // namespace datagen
