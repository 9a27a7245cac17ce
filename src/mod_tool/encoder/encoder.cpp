// The tool's encoder module (hazeloop-mod-encode.so): FLAC, Ogg Vorbis, Ogg
// Opus and MP3 through libavcodec and libswresample, muxed by the
// recorders' media file (media/media_file.h, built in here too), which
// writes through the output library, so that the file appears only when
// complete. It takes the output library from the program that loads it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <string>

#include "media/media_file.h"
#include "mod_tool/sound_file.h"
#include "output/errors.h"
#include "output/exit_codes.h"

namespace modtool {

namespace {

// Encoders are looked up by libavcodec's own name, so only that implementation serves a kind;
// another encoder of the same format does not take its place.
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
  // Without a list the encoder states no limits, so the rate stays as it is.
  if (!codec->supported_samplerates) return rate;
  int best = 0, highest = 0;
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    highest = std::max(highest, *r);
    if (*r == rate) return rate;
    // With a list of 48000, 24000 and 16000, a rate of 44100 gives 48000, while 96000 finds
    // nothing above it and gets the highest, 48000.
    if (*r > rate && (best == 0 || *r < best)) best = *r;
  }
  return best ? best : highest;
}

// 16-bit interleaved is what Write is given, so it is preferred; otherwise the encoder's first
// format is taken and the resampler converts to it.
AVSampleFormat EncoderFormat(const AVCodec* codec) {
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return codec->sample_fmts[0];
}

class AvEncoder : public Encoder {
 public:
  explicit AvEncoder(const EncoderSettings& s) : path_(s.path) {
    // The destructor does not run for an object whose constructor threw, so what Open had
    // allocated is freed here.
    try {
      Open(s);
    } catch (...) {
      Free();
      throw;
    }
  }
  ~AvEncoder() override { Free(); }

  void Write(const int16_t* samples, size_t frames) override {
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    Convert(&in, int(frames));
    Drain(false);
  }

  void Finish() override {
    // The order matters: the resampler's rest goes into the FIFO, the FIFO's rest goes out as a
    // short frame, and the null frame then makes the encoder give up the packets it holds before
    // the file is finished.
    Convert(nullptr, 0);  // what the resampler holds
    Drain(true);
    Send(nullptr);
    file_.Finish();
  }

 private:
  void Open(const EncoderSettings& s) {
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
    // One unit is one frame of sound at the encoder's rate, so pts_ can simply count frames.
    enc_->time_base = AVRational{1, enc_->sample_rate};
    if (s.kind == SoundKind::kMp3) enc_->bit_rate = 192000;
    if (s.kind == SoundKind::kOpus) enc_->bit_rate = 128000;
    if (s.kind == SoundKind::kVorbis) {
      enc_->flags |= AV_CODEC_FLAG_QSCALE;
      enc_->global_quality = 5 * FF_QP2LAMBDA;
    }

    // The muxer comes first because its wish for a global header must be in the flags before
    // avcodec_open2; the stream is added from the opened encoder.
    file_.Open(path_, names.muxer);
    if (file_.GlobalHeader()) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(enc_, codec, nullptr);
    if (err < 0) file_.Fail(err, "cannot open the encoder");
    stream_ = file_.AddStream(enc_);
    file_.Start(nullptr);

    AVChannelLayout in_layout;
    av_channel_layout_default(&in_layout, s.channels);
    err = swr_alloc_set_opts2(&swr_, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate,
                              &in_layout, AV_SAMPLE_FMT_S16, int(s.rate), 0, nullptr);
    if (err >= 0) err = swr_init(swr_);
    if (err < 0) file_.Fail(err, "cannot convert the sound");
    // Encoders with a fixed size tell it only once opened. The others get 4096 frames at a time.
    frame_size_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc_->frame_size <= 0
                      ? 4096
                      : enc_->frame_size;
    fifo_ = av_audio_fifo_alloc(enc_->sample_fmt, s.channels, frame_size_ * 2);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    channels_ = s.channels;
  }

  // Also works after an Open that stopped halfway, as the pointers start null. av_audio_fifo_free
  // takes the pointer by value, hence the check and the reset.
  void Free() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    swr_free(&swr_);
    avcodec_free_context(&enc_);
  }

  void Convert(const uint8_t** in, int frames) {
    // An upper bound that counts what the resampler still holds, so a flush with 0 new frames gets
    // room too.
    const int room = swr_get_out_samples(swr_, frames);
    if (room <= 0) return;
    uint8_t** planes = nullptr;
    int err =
        av_samples_alloc_array_and_samples(&planes, nullptr, channels_, room, enc_->sample_fmt, 0);
    if (err < 0) file_.Fail(err, "cannot convert the sound");
    const int got = swr_convert(swr_, planes, room, in, frames);
    if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), got);
    // The planes share one block, which planes[0] points to; the array of pointers is a second
    // allocation. Both go before the error check.
    av_freep(&planes[0]);
    av_freep(&planes);
    if (got < 0) file_.Fail(got, "cannot convert the sound");
  }

  // Frames of the encoder's size out of the FIFO (the last one shorter).
  void Drain(bool all) {
    // With a frame size of 1152 and 3000 frames waiting, two frames go out and 696 stay for the
    // next Write, or go out as the short last frame when all is set.
    while (av_audio_fifo_size(fifo_) >= frame_size_ || (all && av_audio_fifo_size(fifo_) > 0)) {
      const int n = std::min(frame_size_, av_audio_fifo_size(fifo_));
      // The encoder may still hold a reference to the last frame's buffer, so each frame gets a
      // new one.
      av_frame_unref(frame_);
      frame_->nb_samples = n;
      frame_->format = enc_->sample_fmt;
      frame_->sample_rate = enc_->sample_rate;
      av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout);
      int err = av_frame_get_buffer(frame_, 0);
      if (err < 0) file_.Fail(err, "cannot encode");
      av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n);
      frame_->pts = pts_;
      pts_ += n;
      Send(frame_);
    }
  }

  void Send(AVFrame* frame) {
    int err = avcodec_send_frame(enc_, frame);
    if (err < 0) file_.Fail(err, "cannot encode");
    // One frame may yield no packet or several. Taking them all leaves the encoder ready for the
    // next frame; EAGAIN means it wants more input, EOF that its flush is done.
    while ((err = avcodec_receive_packet(enc_, packet_)) >= 0)
      file_.Write(packet_, stream_, enc_->time_base);
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) file_.Fail(err, "cannot encode");
  }

  std::string path_;
  AVCodecContext* enc_ = nullptr;
  host::MediaFile file_;  // after the encoder: closed first
  AVStream* stream_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int frame_size_ = 4096;
  int channels_ = 2;
  int64_t pts_ = 0;
};

}  // namespace

}  // namespace modtool

extern "C" modtool::Encoder* HazeloopModOpenEncoder(const modtool::EncoderSettings* settings) {
  host::KeepLibavLog();
  // The caller owns the encoder. The settings are read only during this call, and a failure to
  // open leaves as an exception.
  return new modtool::AvEncoder(*settings);
}
