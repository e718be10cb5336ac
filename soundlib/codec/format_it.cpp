// IT 2.14 / 2.15 sample decompression.
//
// Each block starts with its compressed byte count (u16) and decodes at most
// 0x8000 (8-bit) or 0x4000 (16-bit) values. Values are read least significant
// bit first with a width that starts at 9 (17) bits; reserved values change
// the width: at widths 1-6 the value 1 << (width - 1) followed by 3 (4) bits,
// at widths 7-8 (7-16) eight (sixteen) values just below the top of the range,
// at width 9 (17) any value with its top bit set. Values narrower than the
// sample are sign-extended and summed once (2.14) or twice (2.15).
//
// The reader never reads past its block or the source, and each call has its
// own state, so decompressions on several threads do not meet.
#include "codec/format_it.h"

#include <cstdint>
#include <cstring>

namespace {

class BitReader {
public:
    BitReader(const unsigned char* data, size_t bytes) : data_(data), bits_(bytes * 8) {}

    bool read(int count, uint32_t* value) {
        if (pos_ + static_cast<size_t>(count) > bits_) return false;
        uint32_t v = 0;
        for (int i = 0; i < count; i++, pos_++) v |= static_cast<uint32_t>((data_[pos_ >> 3] >> (pos_ & 7)) & 1) << i;
        *value = v;
        return true;
    }

private:
    const unsigned char* data_;
    size_t bits_;
    size_t pos_ = 0;
};

template <typename T, int kBits>
int decompress(const void* src, size_t srcbytes, void* dst, int frames, int it215) {
    constexpr int kTopWidth = kBits + 1;  // 9 or 17
    constexpr int kEscapeBits = kBits == 8 ? 3 : 4;
    constexpr uint32_t kRange = kBits == 8 ? 0xFFu : 0xFFFFu;
    constexpr uint32_t kBorderSpan = kBits == 8 ? 8u : 16u;
    constexpr int kBlockFrames = kBits == 8 ? 0x8000 : 0x4000;
    T* out = static_cast<T*>(dst);
    if (frames <= 0) return 0;
    std::memset(out, 0, static_cast<size_t>(frames) * sizeof(T));
    if (!src) return -1;
    const unsigned char* s = static_cast<const unsigned char*>(src);
    size_t left = srcbytes;
    int done = 0;
    while (done < frames) {
        if (left < 2) return -1;
        const size_t block = static_cast<size_t>(s[0] | (s[1] << 8));
        s += 2;
        left -= 2;
        if (block > left) return -1;
        BitReader bits(s, block);
        const int count = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        int width = kTopWidth;
        int32_t d1 = 0, d2 = 0;
        for (int i = 0; i < count;) {
            uint32_t v;
            if (!bits.read(width, &v)) return -1;
            if (width < 7) {
                if (v == 1u << (width - 1)) {
                    uint32_t x;
                    if (!bits.read(kEscapeBits, &x)) return -1;
                    const int w = static_cast<int>(x) + 1;
                    width = w < width ? w : w + 1;
                    continue;
                }
            } else if (width < kTopWidth) {
                const uint32_t border = (kRange >> (kTopWidth - width)) - kBorderSpan / 2;
                if (v > border && v <= border + kBorderSpan) {
                    const int w = static_cast<int>(v - border);
                    width = w < width ? w : w + 1;
                    continue;
                }
            } else {
                if (v & (1u << kBits)) {
                    width = static_cast<int>((v + 1) & 0xFF);
                    if (width < 1 || width > kTopWidth) return -1;
                    continue;
                }
            }
            int32_t value;
            if (width < kBits) {
                const int shift = 32 - width;
                value = static_cast<int32_t>(v << shift) >> shift;
            } else {
                value = static_cast<T>(v & kRange);
            }
            d1 = static_cast<T>(d1 + value);
            d2 = static_cast<T>(d2 + d1);
            out[done + i] = static_cast<T>(it215 ? d2 : d1);
            i++;
        }
        s += block;
        left -= block;
        done += count;
    }
    return static_cast<int>(srcbytes - left);
}

}  // namespace

int snd_it_decompress8(const void* src, size_t srcbytes, void* dst, int frames, int it215) {
    return decompress<int8_t, 8>(src, srcbytes, dst, frames, it215);
}

int snd_it_decompress16(const void* src, size_t srcbytes, void* dst, int frames, int it215) {
    return decompress<int16_t, 16>(src, srcbytes, dst, frames, it215);
}
