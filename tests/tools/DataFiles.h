// Helpers shared by the data-set tests: where the generated set lives and
// plain file access.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace datatest {

// Roots the tests in the data folder under ZIBRO_BUILD_DIR and loads files whole, so that callers
// compare or parse bytes in memory. The effect list supplies names only; callers join them to a
// path below the root.
inline std::filesystem::path dataDir() { return std::filesystem::path(ZIBRO_BUILD_DIR) / "data"; }

inline std::string readFile(const std::filesystem::path& p) {
    // Binary mode keeps every byte as stored. A file that can't be opened gives an empty string,
    // not an error, so callers have to test for emptiness.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The 43 effects in bank order (effect id = index).
inline const std::vector<std::string>& effectNames() {
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid between tests.
    static const std::vector<std::string> names = {
        "collid.wav",    "wosh.wav",     "poc.wav",      "glass.wav",     "wood.wav",     "sand.wav",     "water.wav",
        "kwic.wav",      "claclac.wav",  "collid2.wav",  "strike1.wav",   "strike2.wav",  "but1.wav",     "but2.wav",
        "but3.wav",      "parrot.wav",   "stone.wav",    "hole_good.wav", "hole_ok.wav",  "hole_bad.wav", "speak1.wav",
        "beachball.wav", "tamtam.wav",   "torch.wav",    "photo.wav",     "star.wav",     "pop.wav",      "exit.wav",
        "metal.wav",     "boing.wav",    "fan.wav",      "plane1.wav",    "plane2.wav",   "canon.wav",    "bumper.wav",
        "captain1.ogg",  "captain2.ogg", "captain3.ogg", "captain4.ogg",  "captain5.ogg", "captain6.ogg", "dive.wav",
        "ghost.wav"};
    return names;
}

}  // namespace datatest
