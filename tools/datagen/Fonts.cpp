// The TrueType font: copied from Debian's fonts-dejavu-core package (the one
// outside file the data set takes in; it is free and ships with the system).
#include "Common.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace datagen {

namespace {

const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

} // namespace

void addFontTasks(TaskList& tasks) {
    tasks.push_back({"font", [](const Output& out) {
                         std::string path;
                         if (const char* env = std::getenv("ZIBRO_FONT_FILE"))
                             path = env;
                         std::ifstream in;
                         if (!path.empty()) {
                             in.open(path, std::ios::binary);
                         } else {
                             for (const char* c : kFontCandidates) {
                                 in.open(c, std::ios::binary);
                                 if (in) {
                                     path = c;
                                     break;
                                 }
                                 in.clear();
                             }
                         }
                         if (!in)
                             throw std::runtime_error(
                                 "no TrueType font found (install fonts-dejavu-core or set "
                                 "ZIBRO_FONT_FILE)");
                         std::string bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
                         if (bytes.size() < 1024)
                             throw std::runtime_error("font file too small: " + path);
                         out.write("data/fonts/font.ttf", bytes);
                     }});
}

} // namespace datagen
