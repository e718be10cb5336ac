// Shared pieces of the demo-data generator: a seeded random generator, file
// output under the resources folder, number formatting and the task list that
// every module (holes, props, textures, sounds, music, text, fonts) adds to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datagen {

// Small, fast and fully deterministic generator (splitmix64). Every module
// seeds its own from a fixed number, so the output never depends on the
// order in which tasks run.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform whole number in [lo, hi].
    int integer(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
    bool chance(double p) { return uniform() < p; }

private:
    uint64_t state_;
};

// Where the generated files go: `root` is the game's resources folder, the
// files land in root/data/...
class Output {
public:
    explicit Output(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }
    // Writes `bytes` to root/relPath, creating folders as needed. Throws
    // std::runtime_error on failure.
    void write(const std::string& relPath, const std::string& bytes) const;
    void write(const std::string& relPath, const std::vector<uint8_t>& bytes) const;

private:
    std::string root_;
};

struct Task {
    std::string name;
    std::function<void(const Output&)> run;
};
using TaskList = std::vector<Task>;

// Each module appends its tasks; they may run in any order and in parallel,
// and must not share mutable state.
void addTextTasks(TaskList& tasks);
void addFontTasks(TaskList& tasks);
void addTextureTasks(TaskList& tasks);
void addSoundTasks(TaskList& tasks);
void addMusicTasks(TaskList& tasks);
void addPropTasks(TaskList& tasks);
void addHoleTasks(TaskList& tasks);
void addRenderImageTasks(TaskList& tasks);

// "%.4f" without trailing zeros and never "-0": the same value always prints
// the same way, so equal vertices dedupe and files compare byte for byte.
void addInterfaceTasks(TaskList& tasks);
void addMenuMeshTasks(TaskList& tasks);
void addMovieTasks(TaskList& tasks);

std::string formatNumber(double v);
// Text n of the text table ("-" for a text the table leaves blank).
std::string textTableLine(int n);
// The TrueType font the data set ships and draws its lettering with.
std::string fontPath();

constexpr double kPi = 3.14159265358979323846;

}  // namespace datagen
