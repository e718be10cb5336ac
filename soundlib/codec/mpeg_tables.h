// The standard tables of MPEG audio Layer III: the Huffman code books and
// the scale-factor bands of the nine sample rates.
#ifndef SND_MPEG_TABLES_H
#define SND_MPEG_TABLES_H

#include <cstdint>

struct MpegCodeBook {
    const uint16_t* codes;  // code value, right-aligned
    const uint8_t* lengths;
    int size;  // values per axis (the book has size x size codes)
};

// By book number 0..24 (books 0, 4, 14 and 17..23 are empty: 0 codes).
extern const MpegCodeBook mpeg_code_books[25];
// The count1 books: A (quadruples vwxy, 16 codes) and B.
extern const MpegCodeBook mpeg_count1_books[2];
// Band edges in spectral lines by sample-rate index: 23 long, 14 short.
extern const short mpeg_long_bands[9][23];
extern const short mpeg_short_bands[9][14];

#endif
