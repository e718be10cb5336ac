// The software mixer: the DSP unit chain, the accumulator ring and the mixer
// thread, and the operations of software channels.
#ifndef SND_SOFTWARE_H
#define SND_SOFTWARE_H

#include "snd.h"

struct SND_CHANNEL;

// Chooses the mixer row and the block and buffer sizes, allocates the ring,
// the mixer's region and the built-in DSP units (SND_Init).
int snd_software_init(void);
// Starts the mixer thread when the output driver wants one.
int snd_software_start(void);
// Stops the thread and frees what snd_software_init made (SND_Close).
void snd_software_close(void);
// Installs the software operations on a software channel.
void snd_software_install_channel_ops(SND_CHANNEL* channel);
// Recomputes a channel's 3D volume, pan and Doppler; with `apply` the channel's
// frequency, volume and pan operations are called with the new values.
void snd_software_update_3d(SND_CHANNEL* channel, int apply);
// Runs the DSP chain once for `frames` frames at `offset` in the ring.
void snd_dsp_run(int offset, int frames);

#endif
