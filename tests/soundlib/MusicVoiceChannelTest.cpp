// A song's voices and the library's channels: what a song takes stays the
// song's. An effect's handle from before the take never reaches the song's
// notes, a play that names a song's channel is refused, and a song's search
// for a voice cannot take a channel that a play on the owner's thread has
// just found idle.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "MusicItTest.h"
#include "MusicModTest.h"
#include "MusicS3mTest.h"
#include "MusicXmTest.h"
#include "core/snd_channel.h"
#include "core/snd_software.h"
#include "core/snd_state.h"

namespace {

using musictest::LoadImage;

// One song per format, each with a looped note on its channel 0 at row 0,
// so its voice path (taking a voice, starting the note) runs at once.
struct FormatSong {
    const char* format;
    std::function<sndtest::Bytes()> build;
};

std::vector<FormatSong> Songs() {
    return {
        {"MOD",
         [] {
             musictest::ModWriter w;
             w.samples[0].length = 2000;
             w.samples[0].loop_length = 2000;
             w.cell(0, 0, 0) = {428, 1, 0, 0};
             return w.Build();
         }},
        {"S3M",
         [] {
             musictest::S3mWriter w;
             w.looped = true;
             w.cell(0, 0, 0) = {0x50, 1, -1, 0, 0};
             return w.Build();
         }},
        {"XM",
         [] {
             musictest::XmWriter w;
             w.instruments[0].samples[0].loop = 1;
             w.instruments[0].samples[0].loop_length = 1000;
             w.cell(0, 0, 0) = {49, 1, 0, 0, 0};
             return w.Build();
         }},
        {"IT",
         [] {
             musictest::ItWriter w;
             w.flags = 1 | 8;  // stereo, linear slides, sample mode
             musictest::ItSampleSpec s = musictest::ItWriter::Ramp(2000, 40);
             s.loop = true;
             s.loop_end = 2000;
             w.samples.push_back(s);
             w.cell(0, 0, 0) = {60, 1, -1, 0, 0};
             w.cell(0, 63, 0) = musictest::ItCell();
             return w.Build();
         }},
    };
}

// The library on the output that mixes a block per SND_Update, with the
// eight channels of the reported sequence and a short one-shot effect.
class MusicVoiceChannel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
        ASSERT_TRUE(SND_Init(44100, 8, 0)) << SND_GetError();
        blip = SND_Sample_Alloc(SND_FREE, 200, SND_16BITS | SND_MONO | SND_LOOP_OFF, 44100, 255, 128, 128);
        ASSERT_NE(nullptr, blip);
        void *p1, *p2;
        unsigned int l1, l2;
        ASSERT_TRUE(SND_Sample_Lock(blip, 0, 400, &p1, &p2, &l1, &l2));
        for (int i = 0; i < 200; i++) static_cast<int16_t*>(p1)[i] = static_cast<int16_t>(i * 100 - 10000);
        SND_Sample_Unlock(blip, p1, p2, l1, l2);
    }
    void TearDown() override {
        if (song) MUSIC_FreeSong(song);
        SND_Sample_Free(blip);
        SND_Close();
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
    MUSIC_MODULE* Play(const sndtest::Bytes& image) {
        if (song) MUSIC_FreeSong(song);
        song = LoadImage(image);
        EXPECT_NE(nullptr, song) << SND_GetError();
        if (song) {
            EXPECT_TRUE(MUSIC_PlaySong(song));
        }
        return song;
    }
    SND_SAMPLE* blip = nullptr;
    MUSIC_MODULE* song = nullptr;
};

// An effect ends; a song takes its channel for a voice. The effect's handle
// is dead from then on, whatever the song plays there, and every call made
// with it fails with error 14 and leaves the song's note as it was.
TEST_F(MusicVoiceChannel, AHandleFromBeforeTheSongTookTheChannelIsDead) {
    for (const FormatSong& f : Songs()) {
        SCOPED_TRACE(f.format);
        // The effect goes where the song's search will look first.
        snd_state->range_software.cursor = snd_state->range_software.first;
        const int h = SND_PlaySound(SND_FREE, blip);
        ASSERT_GE(h, 0);
        SND_Update();
        SND_Update();
        ASSERT_FALSE(SND_IsPlaying(h)) << "the effect should have ended";
        MUSIC_MODULE* m = Play(f.build());
        ASSERT_NE(nullptr, m);
        for (int i = 0; i < 5; i++) SND_Update();
        const int index = h & 0xFFF;
        ASSERT_EQ(index, MUSIC_GetRealChannel(m, 0)) << "the song should hold the effect's channel";
        SND_CHANNEL* ch = &snd_state->channels[index];
        SND_SAMPLE* note = ch->current_sample.load();
        ASSERT_NE(nullptr, note) << "the song's note should play there";
        const int volume = ch->volume, frequency = ch->frequency;

        EXPECT_FALSE(SND_IsPlaying(h));
        EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
        EXPECT_FALSE(SND_SetVolume(h, 0));
        EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
        EXPECT_FALSE(SND_SetFrequency(h, 1000));
        EXPECT_FALSE(SND_SetPaused(h, 1));
        EXPECT_FALSE(SND_StopSound(h));
        EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
        EXPECT_EQ(note, ch->current_sample.load());
        EXPECT_EQ(volume, ch->volume);
        EXPECT_EQ(frequency, ch->frequency);
        EXPECT_FALSE(ch->flags & SND_CHANNEL_PAUSED);
        // The song still owns its note: the bare index reaches it.
        EXPECT_TRUE(SND_IsPlaying(index));

        MUSIC_FreeSong(song);
        song = nullptr;
        EXPECT_FALSE(SND_IsPlaying(h));
    }
}

// A play that names a channel a song's voice holds is refused with the error
// of a channel that cannot take the sound; the song keeps the channel and
// its note. Once the song lets the channel go, the same play succeeds.
TEST_F(MusicVoiceChannel, APlayOnASongsChannelIsRefused) {
    for (const FormatSong& f : Songs()) {
        SCOPED_TRACE(f.format);
        MUSIC_MODULE* m = Play(f.build());
        ASSERT_NE(nullptr, m);
        for (int i = 0; i < 3; i++) SND_Update();
        const int index = MUSIC_GetRealChannel(m, 0);
        ASSERT_GE(index, 0);
        SND_CHANNEL* ch = &snd_state->channels[index];
        SND_SAMPLE* note = ch->current_sample.load();
        ASSERT_NE(nullptr, note);

        EXPECT_EQ(-1, SND_PlaySound(index, blip));
        EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
        EXPECT_EQ(-1, SND_PlaySoundEx(index, blip, nullptr, 1));
        EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
        EXPECT_EQ(note, ch->current_sample.load());
        for (const SND_LINK* l = snd_state->dsp_sfx->channels.next; l != &snd_state->dsp_sfx->channels; l = l->next)
            ASSERT_NE(&ch->link, l) << "the song's channel joined the effect list";
        // Between two notes the voice keeps its channel: a stop there clears
        // the sample, not the song's hold.
        SND_StopSound(index);
        EXPECT_EQ(-1, SND_PlaySound(index, blip));
        // A free play passes the song's channels by.
        const int free = SND_PlaySound(SND_FREE, blip);
        EXPECT_GE(free, 0);
        EXPECT_NE(index, free & 0xFFF);

        ASSERT_TRUE(MUSIC_StopSong(m));
        const int again = SND_PlaySound(index, blip);
        EXPECT_EQ(index, again & 0xFFF);
        EXPECT_EQ(blip, ch->current_sample.load());
        SND_StopSound(SND_ALL);
    }
}

// The free search of a play and a song's search for a voice hold the same
// region: a play that starts while the mixer's side is inside it waits, and
// then sees the channel the song took. Here the owner thread stands in for
// the mixer: it holds the region, lets a play on another thread reach it,
// takes a voice and only then lets go.
TEST_F(MusicVoiceChannel, APlayAndASongsVoiceSearchNeverTakeOneChannel) {
    MUSIC_MODULE* m = LoadImage(Songs()[0].build());
    ASSERT_NE(nullptr, m);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        std::atomic<int> played{-2};
        // Both searches would start at the same channel.
        snd_state->range_software.cursor = snd_state->range_software.first;
        snd_mixer_lock();
        std::thread player([&] { played = SND_PlaySound(SND_FREE, blip); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        MUSIC_VCHANNEL* v = music_get_voice(m, 0);
        snd_mixer_unlock();
        player.join();
        ASSERT_NE(nullptr, v);
        ASSERT_GE(played.load(), 0);
        EXPECT_NE(v->channel, played.load() & 0xFFF) << "the play and the song took one channel";
        EXPECT_EQ(nullptr, snd_state->channels[v->channel].current_sample.load());
        music_release_voice(m, v);
        SND_StopSound(SND_ALL);
    }
    MUSIC_FreeSong(m);
}

}  // namespace
