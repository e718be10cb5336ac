// The sanitizer build's leak check sees what our Ogg glue leaves open: what
// libvorbisfile allocates for a decoder is ours to free, and only the fuzz
// target whose seed makes libvorbisfile leak by itself suppresses its leaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SndTestSupport.h"
#include "codec/format_codecs.h"
#include "system/system_file.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZIBRO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIBRO_LEAK_CHECKED 1
#endif
#endif

#ifdef ZIBRO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#ifdef ZIBRO_LEAK_CHECKED
// The decoder's only pointer is kept scrambled, so that the leak check finds
// no way to it.
constexpr uintptr_t kScramble = 0x5A5A5A5A5A5A5A5Aull;

// Opens the Ogg image through the glue, as a stream open does; the decoder
// is returned scrambled. Out of line, so that no plain copy of the pointer is
// left in the caller's frame.
__attribute__((noinline)) uintptr_t OpenScrambled(SND_FILE* file) {
    SND_STREAM_FORMAT format{};
    if (!snd_ogg_open(file, 0, nullptr, &format)) return 0;
    const uintptr_t scrambled = reinterpret_cast<uintptr_t>(format.codec) ^ kScramble;
    format.codec = nullptr;
    return scrambled;
}

// Overwrites the stack below the caller, where the open's frames were.
__attribute__((noinline)) void ClearStack() {
    volatile unsigned char area[64 * 1024];
    for (size_t i = 0; i < sizeof(area); i++) area[i] = 0;
}

// In a child: opens an Ogg, loses the decoder, runs the leak check, then
// closes the decoder. Exits 3 when the check reported leaks.
void LeakAnOpenOgg(const sndtest::Bytes& ogg) {
    SND_FILE* file = snd_file_open(ogg.data(), SND_FILE_MEMORY, static_cast<int>(ogg.size()));
    if (!file) std::_Exit(1);
    const uintptr_t scrambled = OpenScrambled(file);
    if (!scrambled) std::_Exit(2);
    ClearStack();
    const int leaked = __lsan_do_recoverable_leak_check();
    snd_ogg_close(reinterpret_cast<void*>(scrambled ^ kScramble));
    snd_file_close(file);
    std::_Exit(leaked ? 3 : 0);
}
#endif

// An Ogg decoder left open is reported, with what libvorbisfile allocated
// for it among the leaks.
TEST(SndLeakCheck, AnOggDecoderLeftOpenIsReported) {
#ifndef ZIBRO_LEAK_CHECKED
    GTEST_SKIP() << "only the AddressSanitizer build checks for leaks";
#else
    std::vector<int16_t> pcm(2 * 4000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>((i * 311) % 20000 - 10000);
    const sndtest::Bytes ogg = sndtest::EncodeOgg(pcm, 2, 22050);
    ASSERT_FALSE(ogg.empty());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A frame of libvorbisfile in a leak's stack (the list of suppressions
    // used names the library too, so the name alone is not enough).
    EXPECT_EXIT(LeakAnOpenOgg(ogg), ::testing::ExitedWithCode(3), "#[0-9]+ 0x[0-9a-f]+ [^\n]*libvorbisfile\\.so");
#endif
}

}  // namespace
