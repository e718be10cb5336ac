// The sound library of a fuzz target: started once, on the output and with
// the channel count the target asks for, and closed when the process ends.
#ifndef SND_FUZZ_LIBRARY_H
#define SND_FUZZ_LIBRARY_H

#include "snd.h"

struct SndFuzzLibrary {
    SndFuzzLibrary(int output, int channels) {
        SND_SetOutput(output);
        SND_Init(44100, channels, 0);
    }
    ~SndFuzzLibrary() { SND_Close(); }
    SndFuzzLibrary(const SndFuzzLibrary&) = delete;
    SndFuzzLibrary& operator=(const SndFuzzLibrary&) = delete;
};

#endif
