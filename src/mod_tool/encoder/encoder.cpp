// The tool's encoder module (hazeloop-mod-encode.so): FLAC, Ogg Vorbis, Ogg
// Opus and MP3 through libavcodec, libswresample and libavformat, written
// to the tool's output file (output/file.h) through libavformat's I/O
// callbacks, so that the file appears only when complete. It takes the
// output library from the program that loads it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "mod_tool/sound_file.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/file.h"

namespace modtool {

namespace {

std::string AvText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

struct Codec {
  const char* encoder;
  const char* muxer;
};

Codec CodecOf(SoundKind kind) {
  switch (kind) {
    case SoundKind::kFlac:
      return {"flac", "flac"};
    case SoundKind::kVorbis:
      return {"libvorbis", "ogg"};
    case SoundKind::kOpus:
      return {"libopus", "ogg"};
    case SoundKind::kMp3:
      return {"libmp3lame", "mp3"};
    default:
      break;
  }
  return {"", ""};
}

// The rate the encoder takes nearest above `rate` (or its highest).
int EncoderRate(const AVCodec* codec, int rate) {
  if (!codec->supported_samplerates) return rate;
  int best = 0, highest = 0;
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    highest = std::max(highest, *r);
    if (*r == rate) return rate;
    if (*r > rate && (best == 0 || *r < best)) best = *r;
  }
  return best ? best : highest;
}

AVSampleFormat EncoderFormat(const AVCodec* codec) {
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return codec->sample_fmts[0];
}

class AvEncoder : public Encoder {
 public:
  explicit AvEncoder(const EncoderSettings& s) : path_(s.path) {
    const Codec names = CodecOf(s.kind);
    const AVCodec* codec = avcodec_find_encoder_by_name(names.encoder);
    if (!codec)
      throw host::HostError(
          host::kExitEncoder,
          "-o " + path_ + ": this system's libavcodec has no " + names.encoder + " encoder");
    enc_ = avcodec_alloc_context3(codec);
    av_channel_layout_default(&enc_->ch_layout, s.channels);
    enc_->sample_rate = EncoderRate(codec, int(s.rate));
    enc_->sample_fmt = EncoderFormat(codec);
    enc_->time_base = AVRational{1, enc_->sample_rate};
    if (s.kind == SoundKind::kMp3) enc_->bit_rate = 192000;
    if (s.kind == SoundKind::kOpus) enc_->bit_rate = 128000;
    if (s.kind == SoundKind::kVorbis) {
      enc_->flags |= AV_CODEC_FLAG_QSCALE;
      enc_->global_quality = 5 * FF_QP2LAMBDA;
    }

    out_.Open(path_);
    if (avformat_alloc_output_context2(&fmt_, nullptr, names.muxer, nullptr) < 0)
      Fail(AVERROR(ENOMEM), "opening the muxer");
    if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(enc_, codec, nullptr);
    if (err < 0) Fail(err, "opening the encoder");

    constexpr int kIoBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    fmt_->pb = avio_alloc_context(buffer, kIoBuffer, 1, this, nullptr, &AvEncoder::WritePacket,
                                  out_.seekable() ? &AvEncoder::SeekTo : nullptr);
    if (!out_.seekable()) fmt_->pb->seekable = 0;
    stream_ = avformat_new_stream(fmt_, nullptr);
    avcodec_parameters_from_context(stream_->codecpar, enc_);
    stream_->time_base = enc_->time_base;
    err = avformat_write_header(fmt_, nullptr);
    if (err < 0) Fail(err, "writing the header");

    AVChannelLayout in_layout;
    av_channel_layout_default(&in_layout, s.channels);
    err = swr_alloc_set_opts2(&swr_, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate,
                              &in_layout, AV_SAMPLE_FMT_S16, int(s.rate), 0, nullptr);
    if (err >= 0) err = swr_init(swr_);
    if (err < 0) Fail(err, "setting up the conversion");
    frame_size_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc_->frame_size <= 0
                      ? 4096
                      : enc_->frame_size;
    fifo_ = av_audio_fifo_alloc(enc_->sample_fmt, s.channels, frame_size_ * 2);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    channels_ = s.channels;
  }

  ~AvEncoder() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    if (fifo_) av_audio_fifo_free(fifo_);
    swr_free(&swr_);
    if (fmt_) {
      if (fmt_->pb) {
        av_freep(&fmt_->pb->buffer);
        avio_context_free(&fmt_->pb);
      }
      avformat_free_context(fmt_);
    }
    avcodec_free_context(&enc_);
  }

  void Write(const int16_t* samples, size_t frames) override {
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    Convert(&in, int(frames));
    Drain(false);
  }

  void Finish() override {
    Convert(nullptr, 0);  // what the resampler holds
    Drain(true);
    Send(nullptr);
    const int err = av_write_trailer(fmt_);
    Rethrow();
    if (err < 0) Fail(err, "completing the file");
    avio_flush(fmt_->pb);
    Rethrow();
    out_.Commit();
  }

 private:
  void Convert(const uint8_t** in, int frames) {
    const int room = swr_get_out_samples(swr_, frames);
    if (room <= 0) return;
    uint8_t** planes = nullptr;
    int err =
        av_samples_alloc_array_and_samples(&planes, nullptr, channels_, room, enc_->sample_fmt, 0);
    if (err < 0) Fail(err, "converting the sound");
    const int got = swr_convert(swr_, planes, room, in, frames);
    if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), got);
    av_freep(&planes[0]);
    av_freep(&planes);
    if (got < 0) Fail(got, "converting the sound");
  }

  // Frames of the encoder's size out of the FIFO (the last one shorter).
  void Drain(bool all) {
    while (av_audio_fifo_size(fifo_) >= frame_size_ || (all && av_audio_fifo_size(fifo_) > 0)) {
      const int n = std::min(frame_size_, av_audio_fifo_size(fifo_));
      av_frame_unref(frame_);
      frame_->nb_samples = n;
      frame_->format = enc_->sample_fmt;
      frame_->sample_rate = enc_->sample_rate;
      av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout);
      int err = av_frame_get_buffer(frame_, 0);
      if (err < 0) Fail(err, "encoding");
      av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n);
      frame_->pts = pts_;
      pts_ += n;
      Send(frame_);
    }
  }

  void Send(AVFrame* frame) {
    int err = avcodec_send_frame(enc_, frame);
    if (err < 0) Fail(err, "encoding");
    while ((err = avcodec_receive_packet(enc_, packet_)) >= 0) {
      packet_->stream_index = stream_->index;
      av_packet_rescale_ts(packet_, enc_->time_base, stream_->time_base);
      err = av_interleaved_write_frame(fmt_, packet_);
      Rethrow();
      if (err < 0) Fail(err, "writing");
    }
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) Fail(err, "encoding");
  }

  [[noreturn]] void Fail(int err, const std::string& doing) {
    Rethrow();
    throw host::HostError(host::kExitEncoder,
                          "-o " + path_ + ": " + doing + " failed (" + AvText(err) + ")");
  }
  void Rethrow() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  static int WritePacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<AvEncoder*>(opaque);
    try {
      self->out_.Write(buf, size_t(size));
    } catch (...) {
      self->failure_ = std::current_exception();
      return AVERROR(EIO);
    }
    return size;
  }
  static int64_t SeekTo(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AvEncoder*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return int64_t(self->out_.size());
    int64_t to = whence == SEEK_SET   ? offset
                 : whence == SEEK_CUR ? int64_t(self->out_.position()) + offset
                 : whence == SEEK_END ? int64_t(self->out_.size()) + offset
                                      : -1;
    if (to < 0) return AVERROR(EINVAL);
    try {
      self->out_.Seek(uint64_t(to));
    } catch (...) {
      self->failure_ = std::current_exception();
      return AVERROR(EIO);
    }
    return to;
  }

  std::string path_;
  host::OutputFile out_;
  AVCodecContext* enc_ = nullptr;
  AVFormatContext* fmt_ = nullptr;
  AVStream* stream_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int frame_size_ = 4096;
  int channels_ = 2;
  int64_t pts_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

}  // namespace modtool

extern "C" modtool::Encoder* HazeloopModOpenEncoder(const modtool::EncoderSettings* settings) {
  av_log_set_level(AV_LOG_ERROR);
  return new modtool::AvEncoder(*settings);
}
