/*
 * Reads and writes movies with FFmpeg, exchanging pictures with the caller as packed ARGB, four
 * bytes a pixel. MovieReader::Open prepares the decoder; NextFrame feeds it packets until a
 * picture comes out and scales that to the size given to Open. MovieWriter::Create sets up an
 * MPEG-4 encoder and writes the file's header, AddFrame encodes, and Finish must come last to
 * flush the encoder and write the trailer. Each class keeps its FFmpeg objects in a State whose
 * destructor frees them, so Open and Create can fail at any step.
 */
#include "platform/Movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's own chatter about damaged streams would flood the console; our
// callers print one clear message of their own.
void QuietLibraries() {
    // A static's initializer runs once, however many movies are opened.
    static const bool once = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)once;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------

struct MovieReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    int width = 0, height = 0;
    // Stays at 25 when the file names no usable rate.
    double rate = 25;
    bool draining = false;  // the file is read to its end; the decoder gives what it still holds
    // Pictures given since the start or the last Rewind; it times those without a usable stamp.
    long framesGiven = 0;

    // These calls accept null members, so a State that Open filled only in part is released the
    // same way.
    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

MovieReader::MovieReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
MovieReader::~MovieReader() = default;

std::unique_ptr<MovieReader> MovieReader::Open(const char* path, int width, int height, std::string* why) {
    QuietLibraries();
    auto fail = [why](const std::string& reason) -> std::unique_ptr<MovieReader> {
        if (why) *why = reason;
        return nullptr;
    };
    if (!path || width < 1 || height < 1) return fail("no movie named");
    auto s = std::make_unique<State>();
    s->width = width;
    s->height = height;
    int r = avformat_open_input(&s->format, path, nullptr, nullptr);
    if (r < 0) return fail(AvError(r));
    r = avformat_find_stream_info(s->format, nullptr);
    if (r < 0) return fail(AvError(r));
    const AVCodec* decoder = nullptr;
    // The two -1 mean no particular stream is wanted and none is related; the decoder for the
    // chosen stream comes back as well.
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder) return fail("it holds no video we can decode");
    AVStream* stream = s->format->streams[s->stream];
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, stream->codecpar) < 0) return fail("out of memory");
    s->codec->thread_count = 1;
    r = avcodec_open2(s->codec, decoder, nullptr);
    if (r < 0) return fail(AvError(r));
    if (s->codec->width < 1 || s->codec->height < 1) return fail("its pictures have no size");
    // The average rate is preferred, with FFmpeg's guessed base rate as the substitute. A rate of
    // 30000/1001 gives about 29.97.
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) s->rate = av_q2d(rate);
    s->picture = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->picture || !s->packet) return fail("out of memory");
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(s)));
}

double MovieReader::FrameRate() const { return state_->rate; }

// Asks the decoder for a picture first and reads another packet only when it wants more input. The
// frame buffer must hold width * height * 4 bytes of the size given to Open. False at the end, on
// a decoder error or when the tries run out.
bool MovieReader::NextFrame(unsigned char* frame, double* seconds) {
    State& s = *state_;
    // A damaged file can hand out packets that never make a picture: give up
    // after a bounded number rather than spin.
    for (int tries = 0; tries < 4096; tries++) {
        const int got = avcodec_receive_frame(s.codec, s.picture);
        if (got == 0) {
            AVFrame* p = s.picture;
            if (p->width < 1 || p->height < 1) {
                av_frame_unref(p);
                continue;
            }
            // The same scaler is reused until a picture's size or format changes, even in
            // mid-stream; then a new one replaces it.
            s.scaler = sws_getCachedContext(s.scaler, p->width, p->height, AVPixelFormat(p->format), s.width, s.height,
                                            AV_PIX_FMT_ARGB, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!s.scaler) return false;
            uint8_t* planes[4] = {frame, nullptr, nullptr, nullptr};
            // Rows are packed without padding: 320 pixels take 1280 bytes.
            int strides[4] = {s.width * 4, 0, 0, 0};
            sws_scale(s.scaler, p->data, p->linesize, 0, p->height, planes, strides);
            const AVStream* stream = s.format->streams[s.stream];
            const int64_t stamp = p->best_effort_timestamp;
            // Time counts from the stream's own start. With a start of 512, a stamp of 13312 and a
            // time base of 1/12800, the picture is at (13312 - 512) / 12800 = 1 second.
            double at = stamp != AV_NOPTS_VALUE
                            ? double(stamp - (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0)) *
                                  av_q2d(stream->time_base)
                            : double(s.framesGiven) / s.rate;
            // A stamp before the start gives way to the count: after 50 pictures at 25 a second, 2
            // seconds.
            if (!std::isfinite(at) || at < 0) at = double(s.framesGiven) / s.rate;
            if (seconds) *seconds = at;
            s.framesGiven++;
            av_frame_unref(p);
            return true;
        }
        if (got != AVERROR(EAGAIN) || s.draining) return false;  // the end, or a decoder that broke down
        const int read = av_read_frame(s.format, s.packet);
        if (read < 0) {
            s.draining = true;
            // The null packet tells the decoder that no input follows, so it hands out the
            // pictures it still holds and then reports the end.
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (s.packet->stream_index == s.stream) avcodec_send_packet(s.codec, s.packet);  // a bad packet is skipped
        // Each packet read must be released, those of sound and other streams too.
        av_packet_unref(s.packet);
    }
    return false;
}

// Goes back to the key frame at or before the stream's start. The counters are reset even when the
// seek fails and false is returned.
bool MovieReader::Rewind() {
    State& s = *state_;
    const int r = av_seek_frame(
        s.format, s.stream,
        s.format->streams[s.stream]->start_time != AV_NOPTS_VALUE ? s.format->streams[s.stream]->start_time : 0,
        AVSEEK_FLAG_BACKWARD);
    // Drops pictures held from the old position and ends draining; without it a decoder that had
    // reached the end would keep reporting the end.
    avcodec_flush_buffers(s.codec);
    s.draining = false;
    s.framesGiven = 0;
    return r >= 0;
}

// ---- writing ----------------------------------------------------------------------------

struct MovieWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int width = 0, height = 0;
    // The next picture's time stamp in units of 1/fps, so it is simply the picture's number.
    int64_t next = 0;
    bool finished = false;

    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&codec);
        if (format) {
            // Finish has already closed the file and cleared pb; this is for a writer that never
            // got that far.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Moves every packet the encoder has ready into the file.
    bool Drain() {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            // Both are normal ends: the encoder wants another picture, or it has been flushed
            // completely.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // The muxer may have chosen its own time base when the header was written. From 1/25
            // to 1/12800, stamp 1 becomes 512.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data, so the loop does not release it.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

MovieWriter::MovieWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
MovieWriter::~MovieWriter() = default;

std::unique_ptr<MovieWriter> MovieWriter::Create(const char* path, int width, int height, int fps, std::string* why) {
    QuietLibraries();
    auto fail = [why](const std::string& reason) -> std::unique_ptr<MovieWriter> {
        if (why) *why = reason;
        return nullptr;
    };
    // The low bit of width | height is set when either is odd. 4:2:0 colour has one sample for
    // each 2 by 2 pixels, so both must be even.
    if (!path || width < 2 || height < 2 || (width | height) & 1 || fps < 1) return fail("bad movie size or rate");
    auto s = std::make_unique<State>();
    s->width = width;
    s->height = height;
    if (avformat_alloc_output_context2(&s->format, nullptr, "mp4", path) < 0 || !s->format) return fail("no mp4 muxer");
    // No library version or time stamp in the file: the same pictures give
    // the same bytes.
    s->format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) return fail("no MPEG-4 encoder");
    s->codec = avcodec_alloc_context3(encoder);
    if (!s->codec) return fail("out of memory");
    s->codec->width = width;
    s->codec->height = height;
    s->codec->time_base = AVRational{1, fps};
    s->codec->framerate = AVRational{fps, 1};
    s->codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One key frame at least every second, so that seeking has near points to land on.
    s->codec->gop_size = fps;
    // Without B-frames the packets leave the encoder in the order the pictures are shown.
    s->codec->max_b_frames = 0;
    s->codec->thread_count = 1;
    // A fixed quantiser: small files whose quality does not hunt a bit rate.
    s->codec->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    // global_quality counts in lambda units; this stands for quantiser 5.
    s->codec->global_quality = FF_QP2LAMBDA * 5;
    // MP4 keeps the codec's header in the file header, not among the pictures. The encoder must
    // know before it is opened.
    if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(s->codec, encoder, nullptr);
    if (r < 0) return fail(AvError(r));
    s->stream = avformat_new_stream(s->format, nullptr);
    // Copied after avcodec_open2, which fills in the codec header the muxer needs.
    if (!s->stream || avcodec_parameters_from_context(s->stream->codecpar, s->codec) < 0) return fail("out of memory");
    s->stream->time_base = s->codec->time_base;
    s->stream->avg_frame_rate = s->codec->framerate;
    s->picture = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->picture || !s->packet) return fail("out of memory");
    s->picture->format = AV_PIX_FMT_YUV420P;
    s->picture->width = width;
    s->picture->height = height;
    // Format and size must be set first, as they decide how much is allocated.
    if (av_frame_get_buffer(s->picture, 0) < 0) return fail("out of memory");
    s->scaler = sws_getContext(width, height, AV_PIX_FMT_ARGB, width, height, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!s->scaler) return fail("no colour converter");
    // Opened only after everything else is ready, so a missing encoder or converter does not empty
    // an existing file.
    r = avio_open(&s->format->pb, path, AVIO_FLAG_WRITE);
    if (r < 0) return fail(AvError(r));
    r = avformat_write_header(s->format, nullptr);
    if (r < 0) return fail(AvError(r));
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(s)));
}

bool MovieWriter::AddFrame(const unsigned char* frame) {
    State& s = *state_;
    // The encoder may still hold the previous picture's buffer; this gives us a separate one in
    // that case, so the drawing below does not change it.
    if (s.finished || !frame || av_frame_make_writable(s.picture) < 0) return false;
    const uint8_t* planes[4] = {frame, nullptr, nullptr, nullptr};
    const int strides[4] = {s.width * 4, 0, 0, 0};
    sws_scale(s.scaler, planes, strides, 0, s.height, s.picture->data, s.picture->linesize);
    s.picture->pts = s.next++;
    return avcodec_send_frame(s.codec, s.picture) >= 0 && s.Drain();
}

// Flushes the encoder, writes the trailer and closes the file, in that order. AddFrame refuses
// pictures afterwards.
bool MovieWriter::Finish() {
    State& s = *state_;
    if (s.finished) return true;
    s.finished = true;
    // A null picture ends the input, and Drain then collects the remaining packets. Each step has
    // its own result so that a failure here does not skip the trailer or the closing.
    const bool drained = avcodec_send_frame(s.codec, nullptr) >= 0 && s.Drain();
    const bool trailer = av_write_trailer(s.format) >= 0;
    const bool closed = avio_closep(&s.format->pb) >= 0;
    return drained && trailer && closed;
}
