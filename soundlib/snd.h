// The sound library's public interface: every SND_ call, type and constant
// that the library exports. Calls report success as 1/0, a handle (-1 on
// failure) or a pointer (null on failure) and leave the reason in the error
// word that SND_GetError returns. Only calls made on the thread that called
// SND_Init clear that word, so a code left by a library thread survives until
// the owner's next call.
#ifndef SND_H
#define SND_H

#include <cstdint>

// ---- opaque records ---------------------------------------------------------
struct SND_SAMPLE;
struct SND_STREAM;
struct SND_DSPUNIT;
struct SND_SYNCPOINT;

// A channel index in bits 0-11 with a generation in bits 12-30. -1 asks for any
// free channel, -3 names every channel, -1000 the primary channel.
typedef int SND_CHANNEL_HANDLE;

constexpr int SND_FREE = -1;        // play calls: any free channel; samples: first free slot
constexpr int SND_UNMANAGED = -2;   // samples: kept outside the sample table
constexpr int SND_ALL = -3;         // setters and stop: every channel
constexpr int SND_PRIMARY = -1000;  // the channel that plays the output ring

// ---- error codes (SND_GetError) ---------------------------------------------
enum {
    SND_ERR_NONE = 0,              // no error
    SND_ERR_BUSY = 1,              // not allowed after SND_Init; call SND_Close first
    SND_ERR_UNINITIALIZED = 2,     // SND_Init not called or failed
    SND_ERR_INIT = 3,              // the output device failed to initialise
    SND_ERR_ALLOCATED = 4,         // the output device is already in use
    SND_ERR_PLAY = 5,              // playing the sound failed
    SND_ERR_OUTPUT_FORMAT = 6,     // the device lacks 16-bit stereo output
    SND_ERR_COOPERATIVELEVEL = 7,  // setting the cooperative level failed
    SND_ERR_CREATEBUFFER = 8,      // creating a hardware buffer failed
    SND_ERR_FILE_NOTFOUND = 9,     // file not found
    SND_ERR_FILE_FORMAT = 10,      // file format not recognised
    SND_ERR_FILE_BAD = 11,         // a read came short or the data are bad
    SND_ERR_MEMORY = 12,           // not enough memory
    SND_ERR_VERSION = 13,          // this version of the file format is not supported
    SND_ERR_INVALID_PARAM = 14,    // an invalid argument was passed
    SND_ERR_NO_EFFECTS = 15,       // environment-effect command without that support
    SND_ERR_CHANNEL_ALLOC = 16,    // no channel could be allocated
    SND_ERR_RECORD = 17,           // recording is not supported on this device
    SND_ERR_MEDIAPLAYER = 18       // a required media-player codec is missing
};

// ---- the mode word of samples, streams and songs ------------------------------
constexpr unsigned int SND_LOOP_OFF = 0x00000001;
constexpr unsigned int SND_LOOP_NORMAL = 0x00000002;
constexpr unsigned int SND_LOOP_BIDI = 0x00000004;
constexpr unsigned int SND_8BITS = 0x00000008;
constexpr unsigned int SND_16BITS = 0x00000010;
constexpr unsigned int SND_MONO = 0x00000020;
constexpr unsigned int SND_STEREO = 0x00000040;
constexpr unsigned int SND_UNSIGNED = 0x00000080;
constexpr unsigned int SND_SIGNED = 0x00000100;
constexpr unsigned int SND_DELTA = 0x00000200;         // delta-encoded source data
constexpr unsigned int SND_IT214 = 0x00000400;         // IT 2.14 compressed source data
constexpr unsigned int SND_IT215 = 0x00000800;         // IT 2.15 compressed source data
constexpr unsigned int SND_HW3D = 0x00001000;          // hardware 3D sample
constexpr unsigned int SND_2D = 0x00002000;            // no 3D processing
constexpr unsigned int SND_RINGBUFFER = 0x00004000;    // streams and the primary buffer
constexpr unsigned int SND_LOADMEMORY = 0x00008000;    // the name is a memory image
constexpr unsigned int SND_LOADRAW = 0x00010000;       // headerless data in the caller's format
constexpr unsigned int SND_MPEGACCURATE = 0x00020000;  // exact MPEG length and seeking
constexpr unsigned int SND_FORCEMONO = 0x00040000;     // mix stereo down to mono
constexpr unsigned int SND_HW2D = 0x00080000;          // hardware 2D sample
constexpr unsigned int SND_ENABLEFX = 0x00100000;      // hardware effects
constexpr unsigned int SND_IMAADPCM = 0x00400000;      // IMA ADPCM, 36-byte blocks of 64 frames
constexpr unsigned int SND_VAG = 0x00800000;           // ADPCM of 28 frames in 16 bytes
constexpr unsigned int SND_NONBLOCKING = 0x01000000;   // open on the loader thread
constexpr unsigned int SND_GCADPCM = 0x02000000;       // ADPCM of 14 frames in 8 bytes
constexpr unsigned int SND_MULTICHANNEL = 0x04000000;  // planes given by the channel count
constexpr unsigned int SND_NOTAGS = 0x40000000;        // streams: do not scan for tags
constexpr unsigned int SND_URL = 0x80000000;           // set on streams opened from a URL
// 16-bit signed mono: the mode the game loads its effects and music with (304).
constexpr unsigned int SND_NORMAL = SND_16BITS | SND_SIGNED | SND_MONO;

// ---- output types (SND_SetOutput) ---------------------------------------------
constexpr int SND_OUTPUT_DEFAULT = -1;       // the audio device driver
constexpr int SND_OUTPUT_NOSOUND = 0;        // any type but 10 plays nothing
constexpr int SND_OUTPUT_SOUNDMANAGER = 10;  // the audio device driver
constexpr int SND_OUTPUT_MANUAL = 13;        // no sound; each SND_Update mixes one block

// ---- mixer types (SND_SetMixer accepts 0, 4, 8 and 9) ---------------------------
enum {
    SND_MIXER_AUTODETECT = 0,
    SND_MIXER_BLENDMODE = 1,
    SND_MIXER_MMXP5 = 2,
    SND_MIXER_MMXP6 = 3,
    SND_MIXER_QUALITY_AUTODETECT = 4,
    SND_MIXER_QUALITY_FPU = 5,
    SND_MIXER_QUALITY_MMXP5 = 6,
    SND_MIXER_QUALITY_MMXP6 = 7,
    SND_MIXER_MONO = 8,
    SND_MIXER_QUALITY_MONO = 9,
    SND_MIXER_C = 10,
    SND_MIXER_QUALITY_C = 11,
    SND_MIXER_QUALITY_C_CUBIC = 12,
    SND_MIXER_QUALITY_C_SPLINE = 13
};

// ---- SND_Init flags ---------------------------------------------------------------
constexpr unsigned int SND_INIT_OUTPUT_FX = 0x4;          // primary buffer gets hardware effects
constexpr unsigned int SND_INIT_LEVEL_METERING = 0x8;     // per-channel levels each block
constexpr unsigned int SND_INIT_SPECTRUM_CURRENT = 0x80;  // spectrum of the block being mixed
constexpr unsigned int SND_INIT_MANUAL_STREAMS = 0x200;   // SND_Update advances the streams

// ---- tag types (SND_Stream_GetTagField) ---------------------------------------------
enum { SND_TAG_VORBISCOMMENT = 0, SND_TAG_ID3V1 = 1, SND_TAG_ID3V2 = 2, SND_TAG_SHOUTCAST = 3, SND_TAG_ICECAST = 4 };

// ---- callbacks --------------------------------------------------------------------
// A DSP unit receives the block's own buffer, the current buffer, the length
// in frames and its parameter, and returns the buffer the next unit receives.
typedef void* (*SND_DSPCALLBACK)(void* original, void* current, int length, void* param);
// Stream callbacks: fill (stream, buffer, bytes, user data) returns non-zero
// while data continue; end and open callbacks get (stream, 0, 0, user data);
// sync callbacks get (stream, point name, point offset, user data).
typedef int (*SND_STREAMCALLBACK)(SND_STREAM* stream, void* buffer, int length, void* userdata);
// Internet streams: station metadata (name, value) and the raw data received.
typedef int (*SND_METADATACALLBACK)(char* name, char* value, void* userdata);
typedef int (*SND_DATACALLBACK)(void* data, int length, void* userdata, int left);
// The caller's own file access (installed all five or none).
typedef void* (*SND_OPENCALLBACK)(const char* name);
typedef void (*SND_CLOSECALLBACK)(void* handle);
typedef int (*SND_READCALLBACK)(void* buffer, int size, void* handle);
typedef int (*SND_SEEKCALLBACK)(void* handle, int offset, signed char whence);
typedef int (*SND_TELLCALLBACK)(void* handle);
// The caller's own memory.
typedef void* (*SND_ALLOCCALLBACK)(unsigned int size);
typedef void* (*SND_REALLOCCALLBACK)(void* block, unsigned int size);
typedef void (*SND_FREECALLBACK)(void* block);

// ---- library: start, stop, state, errors ----------------------------------------------
int SND_SetOutput(int outputtype);
int SND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags);
void SND_Close(void);
void SND_Update(void);
float SND_GetVersion(void);
int SND_GetError(void);
int SND_GetMaxChannels(void);
int SND_GetChannelsPlaying(void);
int SND_SetMixer(int mixer);
int SND_GetMixer(void);
int SND_SetBufferSize(int ms);
int SND_SetMinHardwareChannels(int count);
int SND_SetMaxHardwareChannels(int count);
int SND_SetPanSeparation(float separation);
int SND_SetSFXMasterVolume(int volume);
int SND_GetSFXMasterVolume(void);
int SND_GetOutputRate(void);
float SND_GetCPUUsage(void);
// The selected output driver: one driver, whose name is fetched once.
int SND_GetNumDrivers(void);
const char* SND_GetDriverName(int id);
int SND_SetDriver(int id);
int SND_GetDriver(void);
int SND_GetDriverCaps(int id, unsigned int* caps);
constexpr unsigned int SND_CAPS_HARDWARE_3D = 0x1;  // SND_GetDriverCaps
constexpr unsigned int SND_CAPS_HARDWARE_2D = 0x2;
int SND_Record_GetNumDrivers(void);
const char* SND_Record_GetDriverName(int id);
// Memory and file sources, chosen before SND_Init.
int SND_SetMemorySystem(void* pool, int poollen, SND_ALLOCCALLBACK useralloc, SND_REALLOCCALLBACK userrealloc,
                        SND_FREECALLBACK userfree);
void SND_GetMemoryStats(unsigned int* currentalloced, unsigned int* maxalloced);
int SND_File_SetCallbacks(SND_OPENCALLBACK useropen, SND_CLOSECALLBACK userclose, SND_READCALLBACK userread,
                          SND_SEEKCALLBACK userseek, SND_TELLCALLBACK usertell);

// ---- channels --------------------------------------------------------------------------
SND_CHANNEL_HANDLE SND_PlaySound(int channel, SND_SAMPLE* sample);
SND_CHANNEL_HANDLE SND_PlaySoundEx(int channel, SND_SAMPLE* sample, SND_DSPUNIT* dsp, int startpaused);
int SND_StopSound(int channel);
int SND_IsPlaying(int channel);
int SND_SetVolume(int channel, int volume);
int SND_SetVolumeAbsolute(int channel, int volume);
int SND_SetPan(int channel, int pan);
int SND_SetPanDirect(int channel, int pan);
int SND_SetFrequency(int channel, int frequency);
int SND_GetFrequency(int channel);
int SND_SetPaused(int channel, int paused);
int SND_GetPaused(int channel);
int SND_GetMute(int channel);
int SND_SetReserved(int channel, int reserved);
int SND_SetDriverFlag(int channel, int on);
int SND_SetLoopMode(int channel, unsigned int loopmode);
int SND_SetCurrentPosition(int channel, unsigned int frame);
unsigned int SND_GetCurrentPosition(int channel);
SND_SAMPLE* SND_GetCurrentSample(int channel);
int SND_GetCurrentLevels(int channel, float* left, float* right);
int SND_3D_SetAttributes(int channel, const float* position, const float* velocity);
int SND_3D_SetMinMaxDistance(int channel, float mindistance, float maxdistance);
int SND_3D_GetMinMaxDistance(int channel, float* mindistance, float* maxdistance);
int SND_GetSubChannelCount(int channel);
int SND_GetSubChannel(int channel, int index);
int SND_EnableEffect(int channel, unsigned int type);
int SND_DisableEffects(int channel);
int SND_SetEffectParams(int effectid, unsigned int type, const float* params, int count);

// ---- samples -------------------------------------------------------------------------------
SND_SAMPLE* SND_Sample_Load(int index, const char* name_or_data, unsigned int mode, int offset, int length);
SND_SAMPLE* SND_Sample_Alloc(int index, int length, unsigned int mode, int deffreq, int defvol, int defpan, int defpri);
void SND_Sample_Free(SND_SAMPLE* sample);
int SND_Sample_Lock(SND_SAMPLE* sample, int offset, int length, void** ptr1, void** ptr2, unsigned int* len1,
                    unsigned int* len2);
int SND_Sample_Unlock(SND_SAMPLE* sample, void* ptr1, void* ptr2, unsigned int len1, unsigned int len2);
int SND_Sample_Upload(SND_SAMPLE* sample, void* srcdata, unsigned int mode);
int SND_Sample_SetLoopPoints(SND_SAMPLE* sample, int loopstart, int loopend);
int SND_Sample_SetMode(SND_SAMPLE* sample, unsigned int mode);
int SND_Sample_SetMinMaxDistance(SND_SAMPLE* sample, float mindistance, float maxdistance);
int SND_Sample_GetMinMaxDistance(SND_SAMPLE* sample, float* mindistance, float* maxdistance);
int SND_Sample_SetDefaults(SND_SAMPLE* sample, int deffreq, int defvol, int defpan, int defpri, int varfreq, int varvol,
                           int varpan);
int SND_Sample_GetDefaults(SND_SAMPLE* sample, int* deffreq, int* defvol, int* defpan, int* defpri, int* varfreq,
                           int* varvol, int* varpan);

// ---- DSP units ------------------------------------------------------------------------------
SND_DSPUNIT* SND_DSP_Create(SND_DSPCALLBACK callback, int priority, void* param);
void SND_DSP_Free(SND_DSPUNIT* unit);
void SND_DSP_SetPriority(SND_DSPUNIT* unit, int priority);
void SND_DSP_SetActive(SND_DSPUNIT* unit, int active);
int SND_DSP_GetActive(SND_DSPUNIT* unit);
SND_DSPUNIT* SND_DSP_GetClearUnit(void);
SND_DSPUNIT* SND_DSP_GetSFXUnit(void);
SND_DSPUNIT* SND_DSP_GetMusicUnit(void);
SND_DSPUNIT* SND_DSP_GetClipAndCopyUnit(void);
SND_DSPUNIT* SND_DSP_GetFFTUnit(void);
int SND_DSP_GetBufferLength(void);
int SND_DSP_GetBufferLengthTotal(void);
float* SND_DSP_GetSpectrum(void);

// ---- output settings and recording -----------------------------------------------------------
constexpr int SND_OUTPUT_SETTINGS_BYTES = 120;
int SND_SetOutputSettings(void* settings);
int SND_GetOutputSettings(void* settings);
int SND_Record_SetDriver(int index);
int SND_Record_StartSample(SND_SAMPLE* sample, int loop);
int SND_Record_GetPosition(void);
int SND_Record_Stop(void);

// ---- streams ------------------------------------------------------------------------------------
SND_STREAM* SND_Stream_Open(const char* name_or_data, unsigned int mode, int offset, int length);
SND_STREAM* SND_Stream_Create(SND_STREAMCALLBACK callback, int length, unsigned int mode, int samplerate,
                              void* userdata);
SND_CHANNEL_HANDLE SND_Stream_Play(int channel, SND_STREAM* stream);
SND_CHANNEL_HANDLE SND_Stream_PlayEx(int channel, SND_STREAM* stream, SND_DSPUNIT* dsp, int startpaused);
int SND_Stream_Stop(SND_STREAM* stream);
int SND_Stream_Close(SND_STREAM* stream);
int SND_Stream_SetMode(SND_STREAM* stream, unsigned int mode);
unsigned int SND_Stream_GetMode(SND_STREAM* stream);
int SND_Stream_SetBufferSize(int ms);
int SND_Stream_GetOpenState(SND_STREAM* stream);
SND_SAMPLE* SND_Stream_GetSample(SND_STREAM* stream);
int SND_Stream_GetLength(SND_STREAM* stream);
int SND_Stream_GetLengthMs(SND_STREAM* stream);
SND_DSPUNIT* SND_Stream_CreateDSP(SND_STREAM* stream, SND_DSPCALLBACK callback, int priority, void* param);
int SND_Stream_SetEndCallback(SND_STREAM* stream, SND_STREAMCALLBACK callback, void* userdata);
// Positioning, loops, sync points and sub-streams.
int SND_Stream_SetPosition(SND_STREAM* stream, unsigned int position);
unsigned int SND_Stream_GetPosition(SND_STREAM* stream);
int SND_Stream_SetTime(SND_STREAM* stream, int ms);
int SND_Stream_GetTime(SND_STREAM* stream);
int SND_Stream_SetPCMPosition(SND_STREAM* stream, unsigned int position);
int SND_Stream_SetLoopPoints(SND_STREAM* stream, unsigned int loopstartpcm, unsigned int loopendpcm);
int SND_Stream_SetLoopCount(SND_STREAM* stream, int count);
int SND_Stream_SetSyncCallback(SND_STREAM* stream, SND_STREAMCALLBACK callback, void* userdata);
SND_SYNCPOINT* SND_Stream_AddSyncPoint(SND_STREAM* stream, unsigned int pcmoffset, const char* name);
int SND_Stream_DeleteSyncPoint(SND_SYNCPOINT* point);
int SND_Stream_GetNumSyncPoints(SND_STREAM* stream);
SND_SYNCPOINT* SND_Stream_GetSyncPoint(SND_STREAM* stream, int index);
const char* SND_Stream_GetSyncPointInfo(SND_SYNCPOINT* point, unsigned int* pcmoffset);
int SND_Stream_GetNumSubStreams(SND_STREAM* stream);
int SND_Stream_SetSubStream(SND_STREAM* stream, int index);
int SND_Stream_SetSubStreamSentence(SND_STREAM* stream, const int* sentencelist, int numitems);
// Tags.
int SND_Stream_GetNumTagFields(SND_STREAM* stream, int* num);
int SND_Stream_GetTagField(SND_STREAM* stream, int index, int* type, char** name, void** value, int* length);
int SND_Stream_FindTagField(SND_STREAM* stream, int type, const char* name, void** value, int* length);
// Internet streams.
int SND_Stream_Net_SetProxy(const char* proxy);
int SND_Stream_Net_SetBufferProperties(int buffersize, int prebuffer_percent, int rebuffer_percent);
int SND_Stream_Net_GetBufferProperties(int* buffersize, int* prebuffer_percent, int* rebuffer_percent);
int SND_Stream_Net_SetTimeout(int ms);
int SND_Stream_Net_SetDataCallback(SND_DATACALLBACK callback, void* userdata);
const char* SND_Stream_Net_GetLastServerStatus(void);
int SND_Stream_Net_GetStatus(SND_STREAM* stream, int* status, int* bufferpercentused, int* bitrate,
                             unsigned int* flags);
int SND_Stream_Net_SetMetadataCallback(SND_STREAM* stream, SND_METADATACALLBACK callback, void* userdata);

// ---- audio CD tracks (the drive letter is ignored) ------------------------------------------------
int SND_CD_CountTracks(char drive);
int SND_CD_Play(char drive, int track);
int SND_CD_SetPlayMode(char drive, int mode);
int SND_CD_Stop(char drive);
int SND_CD_SetPaused(char drive, int paused);
int SND_CD_GetPaused(char drive);
int SND_CD_SetVolume(char drive, int volume);
int SND_CD_GetVolume(char drive);
int SND_CD_SetTrackTime(char drive, unsigned int ms);
int SND_CD_GetTrackTime(char drive);
int SND_CD_GetTrack(char drive);

// ---- tracker songs (MOD, S3M, XM, IT) ------------------------------------------------------------
struct MUSIC_MODULE;
// Row, order, Zxx and instrument callbacks: (song, parameter).
typedef void (*MUSIC_CALLBACKFN)(MUSIC_MODULE* mod, unsigned char parameter);
MUSIC_MODULE* MUSIC_LoadSong(const char* name);
MUSIC_MODULE* MUSIC_LoadSongEx(const char* name_or_data, int offset, int length, unsigned int mode,
                               const int* samplelist, int samplelistnum);
int MUSIC_GetOpenState(MUSIC_MODULE* mod);
int MUSIC_FreeSong(MUSIC_MODULE* mod);
int MUSIC_PlaySong(MUSIC_MODULE* mod);
int MUSIC_StopSong(MUSIC_MODULE* mod);
void MUSIC_StopAllSongs(void);
int MUSIC_SetZxxCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback);
int MUSIC_SetRowCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback, int rowstep);
int MUSIC_SetOrderCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback, int orderstep);
int MUSIC_SetInstCallback(MUSIC_MODULE* mod, MUSIC_CALLBACKFN callback, int instrument);
int MUSIC_SetSample(MUSIC_MODULE* mod, int sampno, SND_SAMPLE* sample);
int MUSIC_SetUserData(MUSIC_MODULE* mod, int userdata);
int MUSIC_GetUserData(MUSIC_MODULE* mod);
int MUSIC_OptimizeChannels(MUSIC_MODULE* mod, int maxchannels, int minvolume);
int MUSIC_SetOrder(MUSIC_MODULE* mod, int order);
int MUSIC_SetMasterVolume(MUSIC_MODULE* mod, int volume);
int MUSIC_SetMasterSpeed(MUSIC_MODULE* mod, float speed);
int MUSIC_SetPanSeparation(MUSIC_MODULE* mod, float pansep);
int MUSIC_SetLooping(MUSIC_MODULE* mod, int looping);
int MUSIC_SetPaused(MUSIC_MODULE* mod, int pause);
int MUSIC_GetPaused(MUSIC_MODULE* mod);
const char* MUSIC_GetName(MUSIC_MODULE* mod);
int MUSIC_GetType(MUSIC_MODULE* mod);
int MUSIC_IsFinished(MUSIC_MODULE* mod);
int MUSIC_IsPlaying(MUSIC_MODULE* mod);
int MUSIC_GetNumOrders(MUSIC_MODULE* mod);
int MUSIC_GetNumPatterns(MUSIC_MODULE* mod);
int MUSIC_GetNumInstruments(MUSIC_MODULE* mod);
int MUSIC_GetNumSamples(MUSIC_MODULE* mod);
int MUSIC_GetNumChannels(MUSIC_MODULE* mod);
SND_SAMPLE* MUSIC_GetSample(MUSIC_MODULE* mod, int sampno);
int MUSIC_GetPatternLength(MUSIC_MODULE* mod, int orderno);
int MUSIC_GetMasterVolume(MUSIC_MODULE* mod);
int MUSIC_GetGlobalVolume(MUSIC_MODULE* mod);
int MUSIC_GetSpeed(MUSIC_MODULE* mod);
int MUSIC_GetBPM(MUSIC_MODULE* mod);
int MUSIC_GetPattern(MUSIC_MODULE* mod);
int MUSIC_GetOrder(MUSIC_MODULE* mod);
int MUSIC_GetRow(MUSIC_MODULE* mod);
int MUSIC_GetTime(MUSIC_MODULE* mod);
int MUSIC_GetRealChannel(MUSIC_MODULE* mod, int modchannel);

#endif
