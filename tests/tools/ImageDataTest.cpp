// Every image decodes through SDL_image (the texture loader's decoder), and
// the images with a required shape have it.
#include "DataFiles.h"

#include <SDL/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace datatest;
namespace fs = std::filesystem;

namespace {

struct Surface {
    SDL_Surface* s = nullptr;
    explicit Surface(const fs::path& p) : s(IMG_Load(p.string().c_str())) {}
    ~Surface() {
        if (s)
            SDL_FreeSurface(s);
    }
    uint8_t alphaAt(int x, int y) const {
        SDL_LockSurface(s);
        const uint8_t* px = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
        Uint32 v = 0;
        std::memcpy(&v, px, s->format->BytesPerPixel);
        Uint8 r, g, b, a;
        SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
        SDL_UnlockSurface(s);
        return a;
    }
};

} // namespace

TEST(ImageData, EveryImageDecodes) {
    int count = 0;
    for (const char* folder : {"textures", "interface", "shadows"})
        for (const auto& e : fs::recursive_directory_iterator(dataDir() / folder)) {
            std::string ext = e.path().extension().string();
            if (ext != ".jpg" && ext != ".png" && ext != ".tga")
                continue;
            Surface img(e.path());
            EXPECT_NE(img.s, nullptr) << e.path() << ": " << IMG_GetError();
            if (img.s) {
                EXPECT_GE(img.s->format->BitsPerPixel, 24) << e.path();
                ++count;
            }
        }
    EXPECT_GT(count, 100);
}

TEST(ImageData, ShapedImages) {
    Surface frame(dataDir() / "interface" / "photofilter.png");
    ASSERT_NE(frame.s, nullptr);
    EXPECT_EQ(frame.s->format->BitsPerPixel, 32);
    EXPECT_EQ(frame.alphaAt(frame.s->w / 2, frame.s->h / 2), 0) << "the photo shows through the centre";
    EXPECT_EQ(frame.alphaAt(2, 2), 255) << "the frame itself is opaque";

    Surface flame(dataDir() / "textures" / "flame.jpg");
    ASSERT_NE(flame.s, nullptr);
    EXPECT_EQ(flame.s->w, 9 * flame.s->h) << "nine square frames side by side";

    for (int k = 1; k <= 6; ++k) {
        Surface ball(dataDir() / "textures" / ("ball" + std::to_string(k) + ".jpg"));
        EXPECT_NE(ball.s, nullptr) << "ball skin " << k;
    }
}
