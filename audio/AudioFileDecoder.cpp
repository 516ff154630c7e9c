// Decodes audio files with FFmpeg to interleaved 16-bit PCM. Opening decodes
// the first block only. The length is found by decoding the whole file once,
// in a session of its own, when it is first asked for; that pass also gives
// a table of where every decoded block starts: seeking lands near the target
// through the container and then decodes forward to the exact frame.
#include "audio/AudioFileDecoder.h"
#include "audio/FfmpegHandles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

namespace audio {

namespace {

constexpr int kMaxChannels = 2;
constexpr int kMaxPlanes = 64;
// Decoded ahead of a seek target and thrown away, so that decoders that
// build on earlier frames (MP3's bit reservoir, overlapping transforms)
// deliver the same samples as when the file is played from the start.
constexpr double kSeekPrerollSeconds = 1.0;
// Frames tried after a container seek before falling back to decoding from
// the start.
constexpr int kMaxFramesToMatch = 500;
// Limits for files from anywhere (a download, a shared folder): how much is
// read to recognise the format, and the longest audio that is decoded (a
// crafted file can claim or produce endless audio).
constexpr const char *kProbeBytes = "2000000";
constexpr const char *kAnalyzeMicroseconds = "10000000";
constexpr std::int64_t kMaxDecodedSeconds = 48 * 3600;
constexpr int kMaxRate = 768000;
constexpr int kMaxStreams = 64;

// One opened file: demuxer, decoder and the packet/frame being worked on.
struct DecodeSession {
    ff::InputFormat format;
    ff::CodecContext codec;
    ff::Packet packet{av_packet_alloc()};
    ff::Frame frame{av_frame_alloc()};
    int stream = -1;
    bool inputEnded = false;   // all packets sent, decoder being drained
    bool decoderEnded = false; // no more frames

    // 1: a frame is in `frame`; 0: end of the file. Packets that fail to
    // decode are skipped, as FFmpeg's own tools do.
    int nextFrame()
    {
        while (!decoderEnded) {
            av_frame_unref(frame.get());
            const int r = avcodec_receive_frame(codec.get(), frame.get());
            if (r == 0) {
                if (frame->nb_samples > 0)
                    return 1;
                continue;
            }
            if (r == AVERROR_EOF) {
                decoderEnded = true;
                break;
            }
            if (r != AVERROR(EAGAIN))
                continue; // a damaged frame: skip it
            if (inputEnded) {
                decoderEnded = true; // should not happen after a flush packet
                break;
            }
            // The decoder wants input.
            while (true) {
                av_packet_unref(packet.get());
                const int rr = av_read_frame(format.get(), packet.get());
                if (rr < 0) {
                    // End of file, or a read error, which ends the data too.
                    inputEnded = true;
                    avcodec_send_packet(codec.get(), nullptr);
                    break;
                }
                if (packet->stream_index != stream)
                    continue;
                const int sr = avcodec_send_packet(codec.get(), packet.get());
                if (sr == 0 || sr == AVERROR(EAGAIN))
                    break;
                // A packet the decoder rejects: skip it.
            }
        }
        return 0;
    }

    void restartDecoder()
    {
        avcodec_flush_buffers(codec.get());
        inputEnded = false;
        decoderEnded = false;
    }

    static std::unique_ptr<DecodeSession> open(const std::string &path)
    {
        auto s = std::make_unique<DecodeSession>();
        if (!s->packet || !s->frame)
            return nullptr;
        // A FIFO or a device would block or never end.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return nullptr;
        // Local files only: no network, no other protocol a file name or a
        // playlist inside the file could name ("file:" keeps a name such as
        // "http:x" a file name).
        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "probesize", kProbeBytes, 0);
        av_dict_set(&options, "formatprobesize", kProbeBytes, 0);
        av_dict_set(&options, "analyzeduration", kAnalyzeMicroseconds, 0);
        AVFormatContext *raw = avformat_alloc_context();
        if (!raw) {
            av_dict_free(&options);
            return nullptr;
        }
        raw->max_streams = kMaxStreams;
        const int opened = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0)
            return nullptr; // raw was freed
        s->format.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0)
            return nullptr;
        const AVCodec *decoder = nullptr;
        s->stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (s->stream < 0 || !decoder)
            return nullptr;
        for (unsigned i = 0; i < raw->nb_streams; ++i)
            if (int(i) != s->stream)
                raw->streams[i]->discard = AVDISCARD_ALL;
        s->codec.reset(avcodec_alloc_context3(decoder));
        if (!s->codec)
            return nullptr;
        if (avcodec_parameters_to_context(s->codec.get(), raw->streams[s->stream]->codecpar) < 0)
            return nullptr;
        s->codec->pkt_timebase = raw->streams[s->stream]->time_base;
        // Encoder delay and padding are trimmed here, from the table made
        // when the file was opened, so that a block is trimmed the same way
        // whether it was reached from the start or after a seek.
        s->codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        if (avcodec_open2(s->codec.get(), decoder, nullptr) < 0)
            return nullptr;
        if (s->codec->sample_rate <= 0 || s->codec->sample_rate > kMaxRate ||
            s->codec->ch_layout.nb_channels <= 0 || s->codec->ch_layout.nb_channels > kMaxPlanes)
            return nullptr;
        return s;
    }
};

// One decoded block: where its kept samples start in the file's sample
// sequence, how it is trimmed, and the container position and time stamp
// that identify it after a seek.
struct BlockStart {
    std::int64_t pts;
    std::int64_t pos;
    std::int64_t frame; // first kept sample
    int raw;            // samples the decoder delivers
    int front;          // trimmed from the front
    int keep;           // kept after that
    std::uint64_t fingerprint; // of the decoded samples, see fingerprint()
};

// A cheap identity of a decoded block: its length and samples from its
// start and end. Blocks decoded after a seek are recognised by it.
std::uint64_t fingerprint(const AVFrame &f)
{
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(f.format));
    const std::size_t bytes = std::size_t(f.nb_samples) *
                              av_get_bytes_per_sample(AVSampleFormat(f.format)) *
                              (planar ? 1 : f.ch_layout.nb_channels);
    std::uint64_t h = 1469598103934665603ull ^ std::uint64_t(f.nb_samples);
    auto mix = [&h](const std::uint8_t *p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    const std::uint8_t *data = f.extended_data[0];
    constexpr std::size_t kEdge = 512;
    if (bytes <= 2 * kEdge) {
        mix(data, bytes);
    } else {
        mix(data, kEdge);
        mix(data + bytes / 2, kEdge);
        mix(data + bytes - kEdge, kEdge);
    }
    return h;
}

// Trims decoded blocks the way FFmpeg's decoders do on their own: skip
// counts that may span several blocks, padding dropped from a block's end,
// blocks marked for discarding.
class BlockTrimmer {
public:
    void trim(const AVFrame &f, BlockStart &b)
    {
        std::uint32_t padding = 0;
        if (const AVFrameSideData *side = av_frame_get_side_data(&f, AV_FRAME_DATA_SKIP_SAMPLES);
            side && side->size >= 10) {
            const std::uint8_t *d = side->data;
            const auto skip = std::uint32_t(d[0] | d[1] << 8 | d[2] << 16 | std::uint32_t(d[3]) << 24);
            padding = std::uint32_t(d[4] | d[5] << 8 | d[6] << 16 | std::uint32_t(d[7]) << 24);
            // An all-zero record (carried over from the packet) changes nothing.
            if (skip != 0 || padding != 0)
                skip_ = skip;
        }
        b.raw = f.nb_samples;
        b.front = 0;
        b.keep = 0;
        if (f.flags & AV_FRAME_FLAG_DISCARD) {
            skip_ = std::max<std::int64_t>(0, skip_ - f.nb_samples);
            return;
        }
        if (skip_ >= f.nb_samples) {
            skip_ -= f.nb_samples;
            return;
        }
        b.front = int(skip_);
        skip_ = 0;
        const int left = f.nb_samples - b.front;
        b.keep = (padding > 0 && padding <= std::uint32_t(left)) ? left - int(padding) : left;
    }

private:
    std::int64_t skip_ = 0;
};

// Decoded blocks identified by one key (the byte position of their packet),
// usable when that key grows strictly through the file.
struct BlockKeys {
    std::vector<std::pair<std::int64_t, std::size_t>> keys; // key, index into blocks
    bool usable = false;

    void build(const std::vector<BlockStart> &blocks, std::int64_t BlockStart::*member,
               std::int64_t invalid)
    {
        keys.clear();
        usable = true;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::int64_t key = blocks[i].*member;
            if (key == invalid || key < 0) {
                usable = false; // blocks that cannot be recognised
                break;
            }
            if (!keys.empty() && key <= keys.back().first) {
                usable = false;
                break;
            }
            keys.emplace_back(key, i);
        }
        if (!usable)
            keys.clear();
    }

    // Index into blocks of the block with this key, or -1.
    std::int64_t find(std::int64_t key) const
    {
        auto it = std::lower_bound(keys.begin(), keys.end(), key,
                                   [](const auto &e, std::int64_t k) { return e.first < k; });
        if (it == keys.end() || it->first != key)
            return -1;
        return std::int64_t(it->second);
    }
};

class FfmpegFileDecoder final : public AudioFileDecoder {
public:
    static std::unique_ptr<AudioFileDecoder> create(const std::string &path)
    {
        std::unique_ptr<FfmpegFileDecoder> d(new FfmpegFileDecoder(path));
        if (!d->restartFromBeginning())
            return nullptr;
        d->rate_ = d->session_->codec->sample_rate;
        d->channels_ = std::min(kMaxChannels, d->session_->codec->ch_layout.nb_channels);
        // Nothing decodable: not an audio file. The block stays pending for
        // the first read.
        if (d->decodeIntoPending() != 1)
            return nullptr;
        return d;
    }

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::int64_t positionFrame() const override { return position_; }

    std::int64_t knownTotalFrames() const override
    {
        return measured_.load(std::memory_order_acquire) ? total_ : -1;
    }

    void cancelMeasuring() override { cancelled_ = true; }

    std::int64_t totalFrames() override
    {
        if (measured_.load(std::memory_order_acquire))
            return total_;
        std::lock_guard<std::mutex> lock(measureMutex_);
        if (measured_.load(std::memory_order_acquire))
            return total_;
        // A session of its own: the reading one goes on meanwhile. Count what
        // the decoder really delivers: containers' durations are estimates
        // for VBR MP3 and others, and encoder delay and padding are trimmed
        // by the decoder.
        auto counting = DecodeSession::open(path_);
        if (!counting)
            return -1;
        std::vector<BlockStart> blocks;
        std::int64_t total = 0;
        BlockTrimmer trimmer;
        const std::int64_t maxFrames = std::int64_t(rate_) * kMaxDecodedSeconds;
        while (counting->nextFrame() == 1) {
            if (cancelled_.load(std::memory_order_relaxed))
                return -1;
            if (total > maxFrames || blocks.size() > std::size_t(maxFrames / 64)) {
                cancelled_ = true; // longer than any recording: not measured, now or later
                return -1;
            }
            const AVFrame *f = counting->frame.get();
            BlockStart block{f->pts, f->pkt_pos, total, 0, 0, 0, fingerprint(*f)};
            trimmer.trim(*f, block);
            blocks.push_back(block);
            total += block.keep;
        }
        if (cancelled_)
            return -1;
        // Published once; the reading thread only looks at it after measured_.
        blocks_ = std::move(blocks);
        total_ = total;
        byPosition_.build(blocks_, &BlockStart::pos, -1);
        measured_.store(true, std::memory_order_release);
        return total_;
    }

    std::int64_t read(std::int16_t *out, std::int64_t maxFrames) override
    {
        if (!session_ || maxFrames <= 0)
            return session_ ? 0 : -1;
        std::int64_t done = 0;
        while (done < maxFrames) {
            if (pendingOffset_ < pendingFrames_) {
                const std::int64_t n = std::min(maxFrames - done, pendingFrames_ - pendingOffset_);
                std::memcpy(out + done * channels_, pending_.data() + pendingOffset_ * channels_,
                            std::size_t(n * channels_) * sizeof(std::int16_t));
                pendingOffset_ += n;
                position_ += n;
                done += n;
                continue;
            }
            const int r = decodeIntoPending();
            if (r < 0)
                return done > 0 ? done : -1;
            if (r == 0)
                break;
        }
        return done;
    }

    bool seekFrame(std::int64_t frame) override
    {
        std::int64_t target = std::max<std::int64_t>(0, frame);
        if (session_ && target >= position_ && target - position_ <= rate_) {
            // Close ahead: decoding forward is cheaper than a seek (and stops
            // at the end, where a clamped target would).
            return skip(target - position_);
        }
        if (target == 0)
            return restartFromBeginning();
        const std::int64_t total = totalFrames();
        if (total < 0)
            return false;
        target = std::min(target, total);
        if (seekThroughContainer(target))
            return true;
        return restartFromBeginning() && skip(target);
    }

private:
    explicit FfmpegFileDecoder(std::string path) : path_(std::move(path)) {}

    bool restartFromBeginning()
    {
        // Opening anew gives exactly the state the length was counted in.
        session_ = DecodeSession::open(path_);
        resampler_.reset();
        pendingFrames_ = pendingOffset_ = 0;
        position_ = 0;
        nextBlock_ = 0;
        trimmer_ = BlockTrimmer();
        return session_ != nullptr;
    }

    bool seekThroughContainer(std::int64_t target)
    {
        if (!session_)
            return false;
        const std::int64_t anchor = target - std::int64_t(kSeekPrerollSeconds * rate_);
        if (anchor <= 0 || blocks_.empty())
            return false;
        // The last block that starts at or before the anchor.
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), anchor,
                                   [](std::int64_t f, const BlockStart &b) { return f < b.frame; });
        if (it == blocks_.begin())
            return false;
        const BlockStart &from = *(it - 1);

        AVFormatContext *fmt = session_->format.get();
        // Where the byte position identifies a block (MP3, WAV), seek to it
        // and recognise blocks by it. Otherwise (Ogg, ASF: several blocks
        // share a position, and their time stamps after a seek can be off
        // by a few blocks) seek by time a little earlier and recognise the
        // blocks by their decoded samples.
        const bool usePosition =
            byPosition_.usable && !(fmt->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
            av_seek_frame(fmt, session_->stream, from.pos, AVSEEK_FLAG_BYTE) >= 0;
        if (!usePosition) {
            const BlockStart &early = blockAtOrBefore(from.frame - rate_);
            if (early.pts == AV_NOPTS_VALUE ||
                av_seek_frame(fmt, session_->stream, early.pts, AVSEEK_FLAG_BACKWARD) < 0)
                return failedSeek();
            if (byFingerprint_.empty())
                for (std::size_t i = 0; i < blocks_.size(); ++i)
                    byFingerprint_.emplace(blocks_[i].fingerprint, i);
        }
        session_->restartDecoder();
        resampler_.reset();
        pendingFrames_ = pendingOffset_ = 0;

        constexpr int kRun = 4; // blocks in a row that must match
        std::uint64_t recent[kRun] = {};
        int seen = 0;
        for (int tries = 0; tries < kMaxFramesToMatch; ++tries) {
            if (session_->nextFrame() != 1)
                return failedSeek();
            const AVFrame *f = session_->frame.get();
            std::int64_t index = -1;
            if (usePosition) {
                index = byPosition_.find(f->pkt_pos);
            } else {
                std::move(recent + 1, recent + kRun, recent);
                recent[kRun - 1] = fingerprint(*f);
                if (++seen >= kRun)
                    index = uniqueRun(recent, kRun);
            }
            if (index < 0)
                continue;
            const BlockStart &block = blocks_[std::size_t(index)];
            if (block.frame > target || block.raw != f->nb_samples)
                return failedSeek(); // landed past the target, or not what we know
            nextBlock_ = std::size_t(index);
            if (!convertBlock(*f))
                return failedSeek();
            position_ = block.frame;
            return skip(target - position_);
        }
        return failedSeek();
    }

    const BlockStart &blockAtOrBefore(std::int64_t frame) const
    {
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), frame,
                                   [](std::int64_t f, const BlockStart &b) { return f < b.frame; });
        return it == blocks_.begin() ? blocks_.front() : *(it - 1);
    }

    // The table entry whose block and the blocks before it have these
    // fingerprints (oldest first), when exactly one entry does; else -1.
    std::int64_t uniqueRun(const std::uint64_t *run, int count) const
    {
        std::int64_t found = -1;
        const auto range = byFingerprint_.equal_range(run[count - 1]);
        for (auto it = range.first; it != range.second; ++it) {
            const std::size_t last = it->second;
            if (last + 1 < std::size_t(count))
                continue;
            bool all = true;
            for (int k = 0; k < count - 1 && all; ++k)
                all = blocks_[last - std::size_t(count - 1 - k)].fingerprint == run[k];
            if (!all)
                continue;
            if (found >= 0)
                return -1; // ambiguous, e.g. digital silence
            found = std::int64_t(last);
        }
        return found;
    }

    bool failedSeek()
    {
        // The session is in an unknown place; the caller starts anew.
        session_.reset();
        return false;
    }

    // Frames of the pending block and then of further blocks are passed over.
    bool skip(std::int64_t frames)
    {
        while (frames > 0) {
            if (pendingOffset_ < pendingFrames_) {
                const std::int64_t n = std::min(frames, pendingFrames_ - pendingOffset_);
                pendingOffset_ += n;
                position_ += n;
                frames -= n;
                continue;
            }
            const int r = decodeIntoPending();
            if (r <= 0)
                return r == 0; // the end: positioned at the end
        }
        return true;
    }

    // 1: a block is pending; 0: end of file; -1: conversion failed.
    int decodeIntoPending()
    {
        if (!session_)
            return -1;
        while (true) {
            if (session_->nextFrame() != 1)
                return 0;
            if (!convertBlock(*session_->frame))
                return -1;
            if (pendingFrames_ > 0)
                return 1;
        }
    }

    // Converts the kept part of the next block: trimmed by the table once the
    // file has been measured, before that as it comes (read from the start,
    // the blocks are the ones the table will hold).
    bool convertBlock(const AVFrame &f)
    {
        int front = 0, keep = 0;
        if (measured_.load(std::memory_order_acquire)) {
            // Blocks past the table's end are dropped: the file ends where it
            // ended when it was counted (after a seek, some demuxers deliver
            // trailing packets that are otherwise trimmed away).
            if (nextBlock_ < blocks_.size()) {
                front = blocks_[nextBlock_].front;
                keep = blocks_[nextBlock_].keep;
                if (blocks_[nextBlock_].raw != f.nb_samples)
                    keep = std::max(0, std::min(keep, f.nb_samples - front));
            }
        } else {
            BlockStart block{};
            trimmer_.trim(f, block);
            front = block.front;
            keep = block.keep;
        }
        ++nextBlock_;
        pendingFrames_ = pendingOffset_ = 0;
        if (keep <= 0)
            return true;
        return convertFrame(f, front, keep);
    }

    bool convertFrame(const AVFrame &f, int front, int keep)
    {
        if (!resampler_ || f.format != inFormat_ || f.sample_rate != inRate_ ||
            av_channel_layout_compare(&f.ch_layout, &inLayout_) != 0) {
            if (!setUpResampler(f))
                return false;
        }
        const int capacity = swr_get_out_samples(resampler_.get(), keep);
        if (capacity < 0)
            return false;
        if (pending_.size() < std::size_t(capacity) * channels_)
            pending_.resize(std::size_t(capacity) * channels_);
        // Input pointers moved past the trimmed front.
        const auto format = AVSampleFormat(f.format);
        const bool planar = av_sample_fmt_is_planar(format);
        const int planes = planar ? f.ch_layout.nb_channels : 1;
        if (planes > kMaxPlanes)
            return false;
        const int step = av_get_bytes_per_sample(format) * (planar ? 1 : f.ch_layout.nb_channels);
        const std::uint8_t *in[kMaxPlanes];
        for (int p = 0; p < planes; ++p)
            in[p] = f.extended_data[p] + std::size_t(front) * step;
        auto *out = reinterpret_cast<std::uint8_t *>(pending_.data());
        const int got = swr_convert(resampler_.get(), &out, capacity, in, keep);
        if (got < 0)
            return false;
        pendingFrames_ = got;
        pendingOffset_ = 0;
        return true;
    }

    bool setUpResampler(const AVFrame &f)
    {
        AVChannelLayout in{};
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f.ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, f.ch_layout.nb_channels > 0
                                               ? f.ch_layout.nb_channels
                                               : session_->codec->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &f.ch_layout) < 0)
            return false;
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels_);
        SwrContext *raw = nullptr;
        const int r = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, rate_, &in,
                                          AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
        ff::Resampler swr(raw);
        av_channel_layout_uninit(&out);
        av_channel_layout_uninit(&inLayout_);
        inLayout_ = in; // takes over in's allocation, if any
        if (r < 0 || swr_init(swr.get()) < 0) {
            resampler_.reset();
            return false;
        }
        resampler_ = std::move(swr);
        inFormat_ = f.format;
        inRate_ = f.sample_rate;
        return true;
    }

public:
    ~FfmpegFileDecoder() override { av_channel_layout_uninit(&inLayout_); }

private:
    const std::string path_;
    int rate_ = 0;
    int channels_ = 0;

    // The measured length and block table: written once under measureMutex_
    // before measured_ is set, read-only after that.
    std::mutex measureMutex_;
    std::atomic<bool> measured_{false};
    std::atomic<bool> cancelled_{false};
    std::int64_t total_ = 0;
    std::vector<BlockStart> blocks_;
    BlockKeys byPosition_;
    // Trims the blocks read from the start before the table exists.
    BlockTrimmer trimmer_;
    // Table entries by fingerprint, made at the first seek that needs it.
    std::unordered_multimap<std::uint64_t, std::size_t> byFingerprint_;

    std::unique_ptr<DecodeSession> session_;
    ff::Resampler resampler_;
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};

    std::vector<std::int16_t> pending_; // converted samples of the current block
    std::int64_t pendingFrames_ = 0;
    std::int64_t pendingOffset_ = 0;    // frames of it already read
    std::int64_t position_ = 0;
    std::size_t nextBlock_ = 0;         // table entry of the next decoded block
};

} // namespace

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const std::string &path)
{
    ff::quietLogs();
    return FfmpegFileDecoder::create(path);
}

} // namespace audio

