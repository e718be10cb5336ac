// A song's voices and the library's channels: what a song takes stays the
// song's. An effect's handle from before the take never reaches the song's
// notes, a play or a setter that names a song's channel is refused, and a
// song's search for a voice cannot take a channel that a play on the owner's
// thread has just found idle.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "MusicItTest.h"
#include "MusicModTest.h"
#include "MusicS3mTest.h"
#include "MusicXmTest.h"
#include "core/snd_channel.h"
#include "core/snd_sample.h"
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
        // A stream's play says the same.
        SND_STREAM* stream = SND_Stream_Create([](SND_STREAM*, void*, int, void*) { return 1; }, 4096,
                                               SND_16BITS | SND_MONO | SND_SIGNED, 44100, nullptr);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(-1, SND_Stream_Play(index, stream));
        EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
        EXPECT_EQ(-1, SND_Stream_PlayEx(index, stream, nullptr, 1));
        EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
        SND_Stream_Close(stream);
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

// What a setter may have changed on a channel.
struct ChannelState {
    SND_SAMPLE* sample;
    int volume, effective_volume, frequency, pan;
    bool paused;
    unsigned int loop_mode, position;
    float min_distance, max_distance, x;

    static ChannelState Of(SND_CHANNEL* c) {
        return {c->current_sample.load(),
                c->volume,
                c->effective_volume,
                c->frequency,
                c->pan,
                (c->flags & SND_CHANNEL_PAUSED) != 0,
                c->mode.load() & 7u,
                c->ops.get_position(c),
                c->min_distance,
                c->max_distance,
                c->position3d[0]};
    }
    bool operator==(const ChannelState& o) const {
        return sample == o.sample && volume == o.volume && effective_volume == o.effective_volume &&
               frequency == o.frequency && pan == o.pan && paused == o.paused && loop_mode == o.loop_mode &&
               position == o.position && min_distance == o.min_distance && max_distance == o.max_distance && x == o.x;
    }
};

// A setter, and how its change shows on an effect's channel.
struct Setter {
    const char* name;
    std::function<int(int)> call;
    std::function<bool(SND_CHANNEL*)> shows;
};

std::vector<Setter> Setters() {
    static const float kFar[3] = {40.0f, 0.0f, 3.0f}, kStill[3] = {0, 0, 0};
    return {
        {"SND_SetVolume", [](int h) { return SND_SetVolume(h, 3); }, [](SND_CHANNEL* c) { return c->volume == 3; }},
        {"SND_SetVolumeAbsolute", [](int h) { return SND_SetVolumeAbsolute(h, 4); },
         [](SND_CHANNEL* c) { return c->volume == 4; }},
        {"SND_SetPan", [](int h) { return SND_SetPan(h, 0); }, [](SND_CHANNEL* c) { return c->pan == 0; }},
        {"SND_SetPanDirect", [](int h) { return SND_SetPanDirect(h, 255); },
         [](SND_CHANNEL* c) { return c->pan == 255; }},
        {"SND_SetFrequency", [](int h) { return SND_SetFrequency(h, 2000); },
         [](SND_CHANNEL* c) { return c->frequency == 2000; }},
        {"SND_SetPaused", [](int h) { return SND_SetPaused(h, 1); },
         [](SND_CHANNEL* c) { return (c->flags & SND_CHANNEL_PAUSED) != 0; }},
        {"SND_SetLoopMode", [](int h) { return SND_SetLoopMode(h, SND_LOOP_OFF); },
         [](SND_CHANNEL* c) { return (c->mode.load() & 7u) == SND_LOOP_OFF; }},
        {"SND_SetCurrentPosition", [](int h) { return SND_SetCurrentPosition(h, 5); },
         [](SND_CHANNEL* c) { return c->ops.get_position(c) == 5; }},
        {"SND_3D_SetAttributes", [](int h) { return SND_3D_SetAttributes(h, kFar, kStill); },
         [](SND_CHANNEL* c) { return c->position3d[0] == kFar[0]; }},
        {"SND_3D_SetMinMaxDistance", [](int h) { return SND_3D_SetMinMaxDistance(h, 2.0f, 3.0f); },
         [](SND_CHANNEL* c) { return c->min_distance == 2.0f && c->max_distance == 3.0f; }},
    };
}

// A song's voice holds a channel: every setter given its bare index is
// refused as a play there is (error 16), and a setter for every channel (-3)
// passes it by while it reaches an effect elsewhere; so does the master
// volume. Queries, the reserved mark and the stop still reach the channel,
// and once the song lets it go the setters work on it again.
TEST_F(MusicVoiceChannel, SettersSpareASongsChannel) {
    SND_SAMPLE* loop = SND_Sample_Alloc(SND_FREE, 4000, SND_16BITS | SND_MONO | SND_LOOP_NORMAL, 44100, 200, 128, 1);
    ASSERT_NE(nullptr, loop);
    for (const FormatSong& f : Songs()) {
        SCOPED_TRACE(f.format);
        MUSIC_MODULE* m = Play(f.build());
        ASSERT_NE(nullptr, m);
        for (int i = 0; i < 3; i++) SND_Update();
        const int index = MUSIC_GetRealChannel(m, 0);
        ASSERT_GE(index, 0);
        SND_CHANNEL* ch = &snd_state->channels[index];
        ASSERT_NE(nullptr, ch->current_sample.load());
        const ChannelState song_state = ChannelState::Of(ch);

        for (const Setter& s : Setters()) {
            SCOPED_TRACE(s.name);
            const int e = SND_PlaySound(SND_FREE, loop);
            ASSERT_GE(e, 0);
            ASSERT_NE(index, e & 0xFFF);
            SND_CHANNEL* effect = &snd_state->channels[e & 0xFFF];
            ASSERT_FALSE(s.shows(effect));

            EXPECT_EQ(0, s.call(index));
            EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
            EXPECT_TRUE(ChannelState::Of(ch) == song_state) << "the bare index reached the song's note";

            const int all = s.call(SND_ALL);
            // Channels with no sound have no position to set.
            if (std::string(s.name) != "SND_SetCurrentPosition") {
                EXPECT_EQ(1, all) << SND_GetError();
            }
            EXPECT_TRUE(s.shows(effect)) << "-3 missed the effect";
            EXPECT_TRUE(ChannelState::Of(ch) == song_state) << "-3 reached the song's note";
            SND_SetPaused(SND_ALL, 0);
            SND_StopSound(e);
        }

        const int e = SND_PlaySound(SND_FREE, loop);
        ASSERT_GE(e, 0);
        SND_CHANNEL* effect = &snd_state->channels[e & 0xFFF];
        ASSERT_TRUE(SND_SetSFXMasterVolume(100));
        EXPECT_EQ(100 * 200 / 255, effect->effective_volume);
        EXPECT_TRUE(ChannelState::Of(ch) == song_state) << "the master volume reached the song's note";
        ASSERT_TRUE(SND_SetSFXMasterVolume(255));
        EXPECT_EQ(200, effect->effective_volume);

        EXPECT_EQ(1, SND_IsPlaying(index));
        EXPECT_EQ(song_state.sample, SND_GetCurrentSample(index));
        EXPECT_EQ(song_state.frequency, SND_GetFrequency(index));
        EXPECT_EQ(0, SND_GetPaused(index));
        EXPECT_TRUE(SND_SetReserved(index, 1));
        EXPECT_TRUE(SND_SetReserved(index, 0));

        ASSERT_TRUE(MUSIC_StopSong(m));
        EXPECT_TRUE(SND_SetVolume(index, 7));
        EXPECT_EQ(7, ch->volume);
        MUSIC_FreeSong(song);
        song = nullptr;
        SND_StopSound(SND_ALL);
    }
    SND_Sample_Free(loop);
}

// ---- multichannel effects whose sub-channel goes to someone else ----------------------------------

// Who takes the channel a chain of an effect left: a song's voice (one song
// per format), or a later effect by a play that names the channel or by the
// free search.
enum class Taker { kSong, kNamedPlay, kFreePlay };

// When the planes end: all at once (the sample's end), the plane that is
// taken first while the rest play on, or the head first and the rest later.
enum class Ending { kTogether, kTakenFirst, kHeadFirst };

const char* Describe(Ending e) {
    return e == Ending::kTogether ? "together" : e == Ending::kTakenFirst ? "taken plane first" : "head first";
}

// A multichannel one-shot of `planes` planes plays; the plane on channel 0
// is taken by a song's voice or a later effect once it has ended. The head's
// handle then never reaches channel 0: every setter and the stop leave the
// new sound there as it was. A head still playing is still worked by its
// handle, and so are the planes before the taken one.
TEST_F(MusicVoiceChannel, AMultichannelEffectsHandleNeverReachesATakenPlane) {
    constexpr int kFrames = 20000;  // about 20 blocks
    const std::vector<FormatSong> songs = Songs();
    SND_SAMPLE* later = SND_Sample_Alloc(SND_FREE, 4000, SND_16BITS | SND_MONO | SND_LOOP_NORMAL, 44100, 255, 128, 1);
    ASSERT_NE(nullptr, later);
    int cases = 0;
    for (int planes = 2; planes <= 4; planes++) {
        SND_SAMPLE* multi = snd_sample_alloc_multi(SND_FREE, kFrames, SND_16BITS | SND_MULTICHANNEL | SND_LOOP_OFF,
                                                   44100, 255, 128, 128, planes);
        ASSERT_NE(nullptr, multi);
        for (int taken = 0; taken < planes; taken++)
            for (Ending ending : {Ending::kTogether, Ending::kTakenFirst, Ending::kHeadFirst})
                for (int t = 0; t < static_cast<int>(songs.size()) + 2; t++) {
                    const Taker taker = t < static_cast<int>(songs.size())    ? Taker::kSong
                                        : t == static_cast<int>(songs.size()) ? Taker::kNamedPlay
                                                                              : Taker::kFreePlay;
                    const char* who = taker == Taker::kSong        ? songs[t].format
                                      : taker == Taker::kNamedPlay ? "a play naming the channel"
                                                                   : "a free play";
                    SCOPED_TRACE(testing::Message() << planes << " planes, plane " << taken << " taken by " << who
                                                    << ", ending " << Describe(ending));
                    // The head lands where plane `taken` falls on channel 0, as
                    // after seven plays in the reported sequence.
                    snd_state->range_software.cursor = (8 - taken) % 8;
                    const int h = SND_PlaySound(SND_FREE, multi);
                    ASSERT_GE(h, 0) << SND_GetError();
                    ASSERT_EQ(planes, SND_GetSubChannelCount(h));
                    ASSERT_EQ(0, SND_GetSubChannel(h, taken));
                    const int head = h & 0xFFF;
                    std::vector<int> chain;
                    for (int k = 0; k < planes; k++) chain.push_back(SND_GetSubChannel(h, k));
                    auto near_end = [&](int index) {
                        SND_CHANNEL* c = &snd_state->channels[index];
                        c->ops.set_position(c, kFrames - 10);
                    };
                    if (ending == Ending::kTakenFirst) near_end(0);
                    if (ending == Ending::kHeadFirst) near_end(head);
                    auto any_playing = [&] {
                        for (int c : chain)
                            if (snd_state->channels[c].current_sample.load()) return true;
                        return false;
                    };
                    if (ending == Ending::kTakenFirst) {
                        SND_Update();
                        ASSERT_EQ(nullptr, snd_state->channels[0].current_sample.load());
                    } else {
                        for (int i = 0; i < 100 && any_playing(); i++) SND_Update();
                        ASSERT_FALSE(any_playing());
                    }
                    // The head still plays when a plane behind it ended first.
                    const bool head_plays = ending == Ending::kTakenFirst && taken > 0;
                    ASSERT_EQ(head_plays, snd_state->channels[head].current_sample.load() != nullptr);

                    int e = -1;
                    if (taker == Taker::kSong) {
                        MUSIC_MODULE* m = Play(songs[t].build());
                        ASSERT_NE(nullptr, m);
                        for (int i = 0; i < 3; i++) SND_Update();
                        ASSERT_EQ(0, MUSIC_GetRealChannel(m, 0)) << "the song should take channel 0";
                    } else {
                        if (taker == Taker::kFreePlay) snd_state->range_software.cursor = 0;
                        e = SND_PlaySound(taker == Taker::kNamedPlay ? 0 : SND_FREE, later);
                        ASSERT_GE(e, 0);
                        ASSERT_EQ(0, e & 0xFFF) << "the later effect should take channel 0";
                    }
                    SND_CHANNEL* ch0 = &snd_state->channels[0];
                    SND_SAMPLE* sound = ch0->current_sample.load();
                    ASSERT_NE(nullptr, sound);
                    const int volume = ch0->volume, frequency = ch0->frequency, pan = ch0->pan;

                    // Every call on the effect's handle: none reaches channel 0.
                    const int paused = SND_SetPaused(h, 1);
                    SND_SetFrequency(h, 2000);
                    SND_SetVolume(h, 3);
                    SND_SetPan(h, 0);
                    SND_SetLoopMode(h, SND_LOOP_OFF);
                    EXPECT_EQ(sound, ch0->current_sample.load());
                    EXPECT_FALSE(ch0->flags & SND_CHANNEL_PAUSED);
                    EXPECT_EQ(volume, ch0->volume);
                    EXPECT_EQ(frequency, ch0->frequency);
                    EXPECT_EQ(pan, ch0->pan);
                    if (taken == 0) {
                        // The head itself was taken: its handle is dead.
                        EXPECT_EQ(0, paused);
                        EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
                    } else if (head_plays) {
                        // The planes before the taken one are still the effect's.
                        EXPECT_EQ(1, paused);
                        EXPECT_EQ(1, SND_GetPaused(head));
                        for (int k = 0; k < taken; k++) EXPECT_EQ(chain[k], SND_GetSubChannel(h, k));
                        EXPECT_EQ(-1, SND_GetSubChannel(h, taken));
                    } else {
                        // The head ended and let its chain go.
                        EXPECT_EQ(1, SND_GetSubChannelCount(h));
                    }
                    SND_StopSound(h);
                    EXPECT_EQ(sound, ch0->current_sample.load());
                    if (head_plays) {
                        EXPECT_EQ(nullptr, snd_state->channels[head].current_sample.load());
                    }
                    for (int i = 0; i < 3; i++) SND_Update();
                    EXPECT_EQ(sound, ch0->current_sample.load()) << "the new sound was stopped";
                    EXPECT_FALSE(ch0->flags & SND_CHANNEL_PAUSED);
                    if (e >= 0) {
                        // The later effect's own handle works.
                        EXPECT_EQ(1, SND_SetPaused(e, 1));
                        EXPECT_EQ(1, SND_GetPaused(e));
                    }
                    if (song) {
                        MUSIC_FreeSong(song);
                        song = nullptr;
                    }
                    SND_StopSound(SND_ALL);
                    for (int c = 0; c < 8; c++) ASSERT_EQ(nullptr, snd_state->channels[c].next_subchannel.load());
                    cases++;
                }
        SND_Sample_Free(multi);
    }
    SND_Sample_Free(later);
    EXPECT_EQ(9 * 3 * 6, cases);
}

// A song's notes are no new owners: the channel's handles are retired once,
// when the song takes it, however many notes it plays there (one-shot notes
// on every row, each ending before the next; IT lets the voice go after each
// and takes it again). The
// generation stands still, so it never wraps round to an old handle; the
// effect's handle from before stays dead, and an effect elsewhere keeps its
// handle working.
TEST_F(MusicVoiceChannel, ASongsNotesDoNotUseUpTheChannelsGenerations) {
    std::vector<FormatSong> busy = {
        {"MOD",
         [] {
             musictest::ModWriter w;
             w.samples[0].length = 300;
             for (int r = 0; r < 64; r++) w.cell(0, r, 0) = {428, 1, r == 0 ? 0xF : 0, r == 0 ? 3 : 0};
             return w.Build();
         }},
        {"S3M",
         [] {
             musictest::S3mWriter w;
             w.speed = 3;
             w.sample_length = 300;
             for (int r = 0; r < 64; r++) w.cell(0, r, 0) = {0x50, 1, -1, 0, 0};
             return w.Build();
         }},
        {"XM",
         [] {
             musictest::XmWriter w;
             w.speed = 3;
             w.instruments[0].samples[0].frames = 300;
             for (int r = 0; r < 64; r++) w.cell(0, r, 0) = {49, 1, 0, 0, 0};
             return w.Build();
         }},
        {"IT",
         [] {
             musictest::ItWriter w;
             w.flags = 1 | 8;
             w.speed = 3;
             w.samples.push_back(musictest::ItWriter::Ramp(300, 40));
             for (int r = 0; r < 64; r++) w.cell(0, r, 0) = {60, 1, -1, 0, 0};
             return w.Build();
         }},
    };
    SND_SAMPLE* loop = SND_Sample_Alloc(SND_FREE, 4000, SND_16BITS | SND_MONO | SND_LOOP_NORMAL, 44100, 255, 128, 1);
    ASSERT_NE(nullptr, loop);
    for (const FormatSong& f : busy) {
        SCOPED_TRACE(f.format);
        snd_state->range_software.cursor = 0;
        const int old = SND_PlaySound(SND_FREE, blip);
        ASSERT_EQ(0, old & 0xFFF);
        const int other = SND_PlaySound(5, loop);
        ASSERT_EQ(5, other & 0xFFF);
        SND_Update();
        ASSERT_FALSE(SND_IsPlaying(old));
        MUSIC_MODULE* m = Play(f.build());
        ASSERT_NE(nullptr, m);
        MUSIC_SetLooping(m, 1);
        SND_Update();
        ASSERT_EQ(0, MUSIC_GetRealChannel(m, 0));
        SND_CHANNEL* ch = &snd_state->channels[0];
        const int generation = ch->generation.load();
        // Notes counted by their starts: the channel's sample comes back, or
        // its place goes back to the start.
        int starts = 0;
        unsigned int last_position = 0;
        bool was_playing = true;
        for (int i = 0; i < 600; i++) {
            SND_Update();
            const bool playing = ch->current_sample.load() != nullptr;
            if (playing && (!was_playing || ch->position < last_position)) starts++;
            was_playing = playing;
            last_position = ch->position;
            ASSERT_EQ(generation, ch->generation.load()) << "after " << starts << " notes";
        }
        EXPECT_GT(starts, 150);
        EXPECT_FALSE(SND_SetVolume(old, 0));
        EXPECT_EQ(SND_ERR_INVALID_PARAM, SND_GetError());
        EXPECT_TRUE(SND_SetVolume(other, 100));
        EXPECT_TRUE(SND_IsPlaying(other));
        MUSIC_FreeSong(song);
        song = nullptr;
        SND_StopSound(SND_ALL);
    }
    SND_Sample_Free(loop);
}

// A caller's reserved mark on a song's channel is the caller's: the song
// letting the channel go keeps it, and the free search then passes the
// channel by. A channel reserved before the song starts is never taken.
TEST_F(MusicVoiceChannel, ACallersReservedMarkOutlivesTheSong) {
    for (const FormatSong& f : Songs()) {
        SCOPED_TRACE(f.format);
        MUSIC_MODULE* m = Play(f.build());
        ASSERT_NE(nullptr, m);
        for (int i = 0; i < 3; i++) SND_Update();
        const int index = MUSIC_GetRealChannel(m, 0);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(SND_SetReserved(index, 1));
        ASSERT_TRUE(MUSIC_StopSong(m));
        EXPECT_TRUE(snd_state->channels[index].flags & SND_CHANNEL_RESERVED);
        for (int k = 0; k < 8; k++) {
            const int h = SND_PlaySound(SND_FREE, blip);
            EXPECT_NE(index, h & 0xFFF) << "the free search took a reserved channel";
        }
        SND_StopSound(SND_ALL);
        // Reserved before the song plays: the song takes another channel.
        ASSERT_TRUE(MUSIC_PlaySong(m));
        for (int i = 0; i < 3; i++) SND_Update();
        EXPECT_NE(index, MUSIC_GetRealChannel(m, 0));
        EXPECT_GE(MUSIC_GetRealChannel(m, 0), 0);
        ASSERT_TRUE(SND_SetReserved(index, 0));
        MUSIC_FreeSong(song);
        song = nullptr;
    }
}

// A playing stream whose channel was taken plays again on the same index;
// when a song's voice holds that index now, the play is refused with the
// error a play gives there.
TEST_F(MusicVoiceChannel, AStreamsReplayOnASongsChannelIsRefusedWith16) {
    for (const FormatSong& f : Songs()) {
        SCOPED_TRACE(f.format);
        SND_STREAM* stream = SND_Stream_Create([](SND_STREAM*, void*, int, void*) { return 1; }, 4096,
                                               SND_16BITS | SND_MONO | SND_SIGNED, 44100, nullptr);
        ASSERT_NE(nullptr, stream);
        snd_state->range_software.cursor = 0;
        const int h = SND_Stream_Play(SND_FREE, stream);
        ASSERT_GE(h, 0);
        const int index = h & 0xFFF;
        ASSERT_TRUE(SND_StopSound(h));
        MUSIC_MODULE* m = Play(f.build());
        ASSERT_NE(nullptr, m);
        for (int i = 0; i < 3; i++) SND_Update();
        ASSERT_EQ(index, MUSIC_GetRealChannel(m, 0));
        EXPECT_EQ(-1, SND_Stream_Play(SND_FREE, stream));
        EXPECT_EQ(SND_ERR_CHANNEL_ALLOC, SND_GetError());
        SND_Stream_Close(stream);
        MUSIC_FreeSong(song);
        song = nullptr;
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
