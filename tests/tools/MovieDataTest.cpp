// The generated course movies: one per course card, each decodes through the
// game's movie reader into the card's 128 by 512 picture, plays a few
// seconds, moves, and shows a real picture (never the empty frame the game
// waits past).
#include "DataFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/Movie.h"

using namespace datatest;

TEST(MovieData, EveryCourseHasAMovieThatPlaysOnItsCard) {
    for (int course = 1; course <= 5; ++course) {
        const std::string path = (dataDir() / "video" / (std::to_string(course) + ".mp4")).string();
        std::string why;
        auto movie = MovieReader::Open(path.c_str(), 128, 512, &why);
        ASSERT_TRUE(movie) << path << ": " << why;
        EXPECT_GE(movie->FrameRate(), 10);
        std::vector<unsigned char> first(128 * 512 * 4), frame(first.size());
        int pictures = 0;
        double at = 0, last = 0;
        long changed = 0;
        while (movie->NextFrame(frame.data(), &at)) {
            if (pictures == 0) {
                first = frame;
            } else {
                EXPECT_GT(at, last) << path << " picture " << pictures;
            }
            last = at;
            pictures++;
        }
        for (size_t i = 1; i < frame.size(); i += 4) changed += std::abs(int(frame[i]) - int(first[i])) > 30;
        EXPECT_GE(last, 2.0) << path << " plays a few seconds";
        EXPECT_LE(last, 10.0) << path;
        EXPECT_GT(changed, 128 * 512 / 10) << path << ": the last picture differs from the first";
        // The first picture is not blank: several colours, and the test pixel
        // the game checks is set.
        std::set<int> colours;
        for (size_t i = 0; i < first.size(); i += 4 * 97)
            colours.insert(first[i + 1] / 32 * 64 + first[i + 2] / 32 * 8 + first[i + 3] / 32);
        EXPECT_GE(colours.size(), 4u) << path;
        EXPECT_EQ(first[8192 * 4], 255) << path;
        // Small enough to ship with the demo set.
        EXPECT_LT(readFile(path).size(), 400u * 1024u) << path;
    }
}
