/*
 * Converts one audio file in a single call through FFmpeg: packets are decoded, resampled to 8000
 * Hz mono 16-bit, written raw to the PCM file and handed to Encoder, which regroups them into
 * frames, encodes them and writes the packets to the output. At the end the decoder is flushed
 * first, then the encoder, and the trailer comes last, because each stage can still hold data for
 * the next. Smart pointers own the FFmpeg objects, so an early return releases them, though it can
 * leave partly written files behind.
 */
#include "messaging/audio/AudioConvert.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kRate = 8000;

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const
    {
        // The I/O context must be closed while the format context that points to it still exists.
        // AVFMT_NOFILE formats have none of their own to close, and one that was never opened is
        // null, which avio_closep accepts.
        if (c && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

// The encoder's half: fills frames of the encoder's size and writes every
// packet it gives back.
class Encoder {
public:
    Encoder(AVFormatContext* out, AVStream* stream, AVCodecContext* codec, int frameSize)
        : out(out), stream(stream), codec(codec), frameSize(frameSize)
    {}

    // Must succeed before Feed. av_frame_get_buffer sizes the buffer from the sample count, format
    // and channel layout, so these are set first.
    bool Init()
    {
        frame.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        if (!frame || !packet)
            return false;
        frame->nb_samples = frameSize;
        frame->format = codec->sample_fmt;
        frame->sample_rate = kRate;
        if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0)
            return false;
        return av_frame_get_buffer(frame.get(), 0) >= 0;
    }

    // Input of any length is cut to fit the frame. With frames of 160 samples and 100 already
    // filled, 400 new ones go in as 60, 160 and 160, and the last 20 wait for the next call.
    bool Feed(const int16_t* samples, int count)
    {
        while (count > 0) {
            // The encoder may still hold a reference to the buffer sent before. This then moves
            // the frame to a copy, so data[0] has to be fetched afterwards.
            if (av_frame_make_writable(frame.get()) < 0)
                return false;
            const int room = frameSize - filled;
            const int take = count < room ? count : room;
            auto* dst = reinterpret_cast<int16_t*>(frame->data[0]);
            std::copy(samples, samples + take, dst + filled);
            filled += take;
            samples += take;
            count -= take;
            if (filled == frameSize && !Encode(frame.get()))
                return false;
        }
        return true;
    }

    // Flushes the encoder; a partly filled frame is dropped.
    bool Finish() { return Encode(nullptr); }

private:
    // Sends one frame and takes out every packet that is ready, so that the next send is not
    // refused for a full queue. A null input starts the flush: packets then come until AVERROR_EOF
    // and the encoder takes no more frames, so Finish has to be the last call.
    bool Encode(AVFrame* input)
    {
        if (input) {
            // Timestamps count samples in the codec's 1/8000 time base, so frames of 160 get 0,
            // 160, 320. Clearing `filled` lets Feed start the next frame.
            input->pts = pts;
            pts += filled;
            filled = 0;
        }
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // Writing the header may have changed the stream's time base, so the codec's
            // timestamps are converted to it.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_write_frame(out, packet.get()) < 0)
                return false;
            // av_write_frame leaves the packet's reference with the caller.
            av_packet_unref(packet.get());
        }
    }

    AVFormatContext* out;
    AVStream* stream;
    AVCodecContext* codec;
    int frameSize;
    int filled = 0;
    int64_t pts = 0;
    std::unique_ptr<AVFrame, FrameCloser> frame;
    std::unique_ptr<AVPacket, PacketCloser> packet;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool lumoConvertAudio(const char* input, const char* output,
                                                                        const char* pcmPath)
{
    // Input: the first audio stream and its decoder.
    AVFormatContext* rawIn = nullptr;
    // On failure FFmpeg frees the context itself, so ownership is taken only after success.
    if (avformat_open_input(&rawIn, input, nullptr, nullptr) < 0)
        return false;
    std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return false;
    int audio = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = static_cast<int>(i);
            break;
        }
    }
    if (audio < 0)
        return false;
    const AVCodec* decoderCodec = avcodec_find_decoder(in->streams[audio]->codecpar->codec_id);
    if (!decoderCodec)
        return false;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(decoderCodec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), in->streams[audio]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), decoderCodec, nullptr) < 0)
        return false;

    // Output: the PCM file, and the format its name implies.
    std::unique_ptr<FILE, FileCloser> pcm(std::fopen(pcmPath, "wb"));
    // The open has already emptied an existing file; a failure before this point leaves it as it
    // was.
    if (!pcm)
        return false;
    AVFormatContext* rawOut = nullptr;
    if (avformat_alloc_output_context2(&rawOut, nullptr, nullptr, output) < 0 || !rawOut)
        return false;
    std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);
    const AVCodec* encoderCodec = avcodec_find_encoder(out->oformat->audio_codec);
    if (!encoderCodec)
        return false;
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    std::unique_ptr<AVCodecContext, CodecCloser> encoder(avcodec_alloc_context3(encoderCodec));
    if (!stream || !encoder)
        return false;
    // Feed writes packed 16-bit samples into data[0]. An encoder that does not take this format
    // fails to open, and the conversion with it.
    encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    encoder->sample_rate = kRate;
    av_channel_layout_default(&encoder->ch_layout, 1);
    encoder->time_base = AVRational{1, kRate};
    stream->time_base = encoder->time_base;
    // Such containers keep the codec's header apart from the packets; the encoder must know this
    // before it is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.get(), encoderCodec, nullptr) < 0 ||
        avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return false;
    if (!(out->oformat->flags & AVFMT_NOFILE) && avio_open2(&out->pb, output, AVIO_FLAG_WRITE, nullptr, nullptr) < 0)
        return false;
    if (avformat_write_header(out.get(), nullptr) < 0)
        return false;
    // Encoders that take any number of samples get frames of 2048.
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 2048;
    Encoder sink(out.get(), stream, encoder.get(), frameSize);
    if (!sink.Init())
        return false;

    std::unique_ptr<SwrContext, SwrCloser> resampler;
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame)
        return false;
    std::vector<int16_t> converted;
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);

    // Takes every frame the decoder has ready, since one packet may yield none or several. True
    // means it wants more input or has reached its end.
    auto drain = [&]() -> bool {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // Made from the first decoded frame, whose layout, sample format and rate describe the
            // source. A frame without a channel count is taken as mono.
            if (!resampler) {
                AVChannelLayout from;
                if (frame->ch_layout.nb_channels > 0)
                    av_channel_layout_copy(&from, &frame->ch_layout);
                else
                    av_channel_layout_default(&from, 1);
                SwrContext* swr = nullptr;
                const int made =
                    swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kRate, &from,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&from);
                resampler.reset(swr);
                if (made < 0 || swr_init(resampler.get()) < 0)
                    return false;
            }
            // An upper bound that includes samples the resampler still holds from earlier calls.
            // For 1024 samples at 44100 Hz about 186 come out; 16 more are kept spare.
            const int room = swr_get_out_samples(resampler.get(), frame->nb_samples);
            converted.resize(static_cast<size_t>(room > 0 ? room : 0) + 16);
            uint8_t* dst = reinterpret_cast<uint8_t*>(converted.data());
            // With one output channel, the vector's size is also the room in samples, and `count`
            // is the number of values to write.
            const int count = swr_convert(resampler.get(), &dst, static_cast<int>(converted.size()),
                                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
            if (count < 0)
                return false;
            std::fwrite(converted.data(), sizeof(int16_t), static_cast<size_t>(count), pcm.get());
            if (!sink.Feed(converted.data(), count))
                return false;
        }
    };

    while (av_read_frame(in.get(), packet.get()) >= 0) {
        const bool ours = packet->stream_index == audio;
        // Packets of other streams are passed over. Draining after each send keeps the decoder
        // ready for the next packet.
        const bool ok = !ours || (avcodec_send_packet(decoder.get(), packet.get()) >= 0 && drain());
        av_packet_unref(packet.get());
        if (!ok)
            return false;
    }
    // The null packet makes the decoder release its delayed frames. They must pass through Feed
    // before Finish ends the encoder.
    if (avcodec_send_packet(decoder.get(), nullptr) < 0 || !drain())
        return false;
    if (!sink.Finish())
        return false;
    return av_write_trailer(out.get()) >= 0;
}
