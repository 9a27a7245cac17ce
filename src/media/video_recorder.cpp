// The video recorder: the encoders of each kind (H.264 and AAC in MP4, VP9
// and Opus in WebM, GIF), the pictures made for them from the retraces (4:3
// YUV scaled sharply, or the picture's own palette indices:
// encoder_pictures.h), the sound cut into the encoder's frames, and the
// output pictures' times. The muxer and the file are media_file.h's, the
// encoders' thread encode_thread.h's.
#include "media/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "machine/host_cpus.h"
#include "media/encode_thread.h"
#include "media/encoder_pictures.h"
#include "media/media_file.h"
#include "output/exit_codes.h"
#include "start/screen.h"

namespace host {

namespace {

constexpr int kVideo = 0, kAudio = 1;
constexpr int kAacFrame = 1024;
// GIF's delays are in hundredths of a second.
constexpr AVRational kCentiseconds{1, 100};

const char* MuxerOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::kWebm:
      return "webm";
    case RecordKind::kGif:
      return "gif";
    default:
      return "mp4";
  }
}

}  // namespace

struct VideoRecorder::Encoder {
  VideoSettings s;
  MediaFile file;
  EncodeThread thread;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;  // none for a GIF
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  AVPacket* pkt = nullptr;  // the encoders' thread's
  int width = 0, height = 0;
  Screen screen;
  YuvPictures yuv;

  // Where the recording starts in the show: its first retrace and the
  // show's 48 kHz frame of its first sound.
  uint64_t first_retrace = 0;
  uint64_t audio_start = 0;
  int64_t next_out = 0;       // the next output picture
  int64_t last_shown = -1;    // a GIF's last picture written
  int64_t end_hold_cs = -1;   // a GIF's last delay, where the end screen holds it
  std::vector<int16_t> fifo;  // sound not yet encoded
  int64_t audio_pts = 0;      // frames of sound sent to the encoder
  uint64_t audio_in = 0;      // frames of sound received

  ~Encoder() { Release(); }

  bool gif() const { return s.kind == RecordKind::kGif; }

  [[noreturn]] void Fail(int err, const std::string& doing, std::string detail = "") {
    file.Fail(err, doing, std::move(detail));
  }

  void Release() {
    thread.Join(true);
    av_packet_free(&pkt);
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
  }

  // --- Opening, by kind ---

  void Open() {
    // Before the encoders start threads of their own: a FIFO waits here for
    // its reader, and a stop signal reaches this thread.
    file.Open(s.path, MuxerOf(s.kind));
    pkt = av_packet_alloc();
    if (gif()) return;  // its encoder takes the first picture's size
    width = 320 * s.scale;
    height = 240 * s.scale;
    if (s.kind == RecordKind::kWebm) {
      OpenVp9();
      OpenSound(AV_CODEC_ID_OPUS, "libopus", "Opus");
    } else {
      OpenH264();
      OpenSound(AV_CODEC_ID_AAC, nullptr, "AAC");
    }
    Start();
  }

  AVCodecContext* NewVideoEncoder(const AVCodec* codec) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->time_base = gif() ? kCentiseconds : AVRational{s.fps.den, s.fps.num};
    c->framerate = AVRational{s.fps.num, s.fps.den};
    c->sample_aspect_ratio = AVRational{1, 1};
    if (file.GlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return c;
  }

  // Limited-range BT.709, chroma at the centre of its pixels (U and V are
  // box averages of their 2x2 pixels).
  void Bt709(AVCodecContext* c) {
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->chroma_sample_location = AVCHROMA_LOC_CENTER;
    const bool full = c->pix_fmt == AV_PIX_FMT_YUV444P;
    yuv.SetSize(width, height, full ? width : width / 2, full ? height : height / 2);
  }

  void OpenH264() {
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!h264)
      throw HostError(kExitEncoder, "cannot record " + s.path + ": no H.264 encoder in libavcodec");
    venc = NewVideoEncoder(h264);
    venc->pix_fmt = s.full_chroma ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    Bt709(venc);
    av_opt_set(venc->priv_data, "preset", s.preset.c_str(), 0);
    av_opt_set(venc->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
    HeldStderr held;
    const int err = avcodec_open2(venc, h264, nullptr);
    const std::string said = held.Release();
    if (err < 0)
      Fail(err,
           "the H.264 encoder refused its settings (preset " + s.preset + ", crf " +
               std::to_string(s.crf) + ")",
           said);
  }

  void OpenVp9() {
    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!vp9)
      throw HostError(kExitEncoder, "cannot record " + s.path + ": no VP9 encoder in libavcodec");
    venc = NewVideoEncoder(vp9);
    venc->pix_fmt = AV_PIX_FMT_YUV420P;
    Bt709(venc);
    // Constant quality (no bit rate), at libvpx's quickest that keeps it.
    venc->bit_rate = 0;
    venc->thread_count = int(std::clamp(machine::HostCpusUsable(), 1u, 8u));
    av_opt_set(venc->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
    av_opt_set(venc->priv_data, "deadline", "realtime", 0);
    av_opt_set(venc->priv_data, "cpu-used", "8", 0);
    av_opt_set(venc->priv_data, "row-mt", "1", 0);
    const int err = avcodec_open2(venc, vp9, nullptr);
    if (err < 0)
      Fail(err, "the VP9 encoder refused its settings (crf " + std::to_string(s.crf) + ")");
  }

  void OpenGif(int w, int h) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!codec)
      throw HostError(kExitEncoder, "cannot record " + s.path + ": no GIF encoder in libavcodec");
    width = w;
    height = h;
    venc = NewVideoEncoder(codec);
    venc->pix_fmt = AV_PIX_FMT_PAL8;
    // Every frame whole: the encoder's cropping to what changed compares
    // palette indices, which mean other colours once the palette changes.
    av_opt_set(venc->priv_data, "gifflags", "0", 0);
    // Each frame's palette with it: the global one would be written before
    // the first frame's palette is known.
    av_opt_set(venc->priv_data, "global_palette", "0", 0);
    // Mode 13h's pixels are 1.2 times taller than wide (a viewer that reads
    // GIF's aspect byte shows 4:3).
    if (w == 320) venc->sample_aspect_ratio = AVRational{5, 6};
    const int err = avcodec_open2(venc, codec, nullptr);
    if (err < 0) Fail(err, "the GIF encoder refused its settings");
    Start();
  }

  void OpenSound(AVCodecID id, const char* name, const char* what) {
    const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
    if (!codec) codec = avcodec_find_encoder(id);
    if (!codec)
      throw HostError(kExitEncoder,
                      "cannot record " + s.path + ": no " + what + " encoder in libavcodec");
    aenc = avcodec_alloc_context3(codec);
    // The encoder's own first format of those we fill: planar floats (AAC)
    // or interleaved 16-bit samples (Opus).
    aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16) {
        aenc->sample_fmt = *f;
        break;
      }
    aenc->sample_rate = int(machine::kSinkAudioRate);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&aenc->ch_layout, &stereo);
    aenc->bit_rate = s.audio_bitrate;
    aenc->time_base = AVRational{1, int(machine::kSinkAudioRate)};
    if (file.GlobalHeader()) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int err = avcodec_open2(aenc, codec, nullptr);
    if (err < 0) Fail(err, std::string("the ") + what + " encoder refused its settings");
  }

  // The streams and the header, then the encoders' thread.
  void Start() {
    vst = file.AddStream(venc);
    if (aenc) ast = file.AddStream(aenc);
    AVDictionary* opts = nullptr;
    if (s.kind == RecordKind::kMp4) {
      // A stream that cannot seek takes fragments, each with its own index;
      // a file of our own has its index moved to the front; standard output
      // sent to a file keeps it at the end.
      if (!file.seekable())
        av_dict_set(&opts, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
      else if (file.readable())
        av_dict_set(&opts, "movflags", "+faststart", 0);
    }
    file.Start(&opts);
    av_dict_free(&opts);
    thread.Start(
        aenc ? 2 : 1, [this](int stream, AVFrame* f) { Send(stream, f); },
        [this](int stream) { return stream == kVideo ? NewPicture() : NewSound(); });
  }

  AVFrame* NewPicture() {
    AVFrame* f = av_frame_alloc();
    f->format = venc->pix_fmt;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
  }

  AVFrame* NewSound() {
    AVFrame* f = av_frame_alloc();
    f->format = aenc->sample_fmt;
    f->sample_rate = aenc->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &aenc->ch_layout);
    f->nb_samples = aenc->frame_size ? aenc->frame_size : kAacFrame;
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
  }

  AVFrame* Take(int stream) {
    AVFrame* f = thread.Take(stream);
    if (!f) Fail(AVERROR(ENOMEM), stream == kVideo ? "no picture buffer" : "no sound buffer");
    return f;
  }

  // On the encoders' thread: a frame to its encoder, its packets to the file.
  void Send(int stream, AVFrame* frame) {
    AVCodecContext* enc = stream == kVideo ? venc : aenc;
    AVStream* st = stream == kVideo ? vst : ast;
    int err = avcodec_send_frame(enc, frame);
    if (err < 0) Fail(err, "encoding failed");
    for (;;) {
      err = avcodec_receive_packet(enc, pkt);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) Fail(err, "encoding failed");
      file.Write(pkt, st, enc->time_base);
    }
  }

  // --- Pictures ---

  // The source picture that output picture j shows, from the recording's
  // first retrace: the retrace whose frame period [k, k + 1) x T holds
  // j / fps, with T = 1796 / 125875 s.
  int64_t SourceOf(int64_t j) const {
    return int64_t(machine::u128(j) * uint64_t(s.fps.den) * uint64_t(kDisplayRate.num) /
                   (machine::u128(s.fps.num) * uint64_t(kDisplayRate.den)));
  }

  // When output picture j starts, in GIF's hundredths of a second, rounded:
  // each picture's delay is the difference of two of these, so the
  // rounding is carried and the total stays true.
  int64_t Centiseconds(int64_t j) const {
    return int64_t((machine::u128(j) * 100 * uint64_t(s.fps.den) + uint64_t(s.fps.num) / 2) /
                   uint64_t(s.fps.num));
  }

  void Picture(const machine::Frame& f) {
    const int64_t k = int64_t(f.index - first_retrace);
    if (SourceOf(next_out) > k) return;
    ScreenFromFrame(f, screen);
    if (gif() && !venc) OpenGif(screen.width, screen.height);
    if (!gif()) yuv.TakePalette(screen);
    while (SourceOf(next_out) <= k) {
      const int64_t j = next_out++;
      // A GIF picture whose time rounds to the next one's is never seen.
      if (gif() && Centiseconds(j + 1) == Centiseconds(j)) continue;
      AVFrame* frame = Take(kVideo);
      if (gif())
        FillPalettePicture(screen, width, height, frame);
      else
        yuv.Fill(screen, frame);
      frame->pts = gif() ? Centiseconds(j) : j;
      last_shown = j;
      thread.Push(kVideo, frame);
    }
  }

  // --- Sound ---

  void EncodeAudio(size_t frames) {
    AVFrame* aframe = Take(kAudio);
    const size_t room = size_t(aframe->nb_samples);
    const bool small_last = aenc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    // An encoder that takes no short last frame gets it padded with silence.
    const size_t n = small_last || frames == room ? frames : room;
    aframe->nb_samples = int(n);
    if (aenc->sample_fmt == AV_SAMPLE_FMT_S16) {
      auto* out = reinterpret_cast<int16_t*>(aframe->data[0]);
      std::copy(fifo.begin(), fifo.begin() + std::ptrdiff_t(frames * 2), out);
      std::fill(out + frames * 2, out + n * 2, int16_t(0));
    } else {
      float* l = reinterpret_cast<float*>(aframe->data[0]);
      float* r = reinterpret_cast<float*>(aframe->data[1]);
      for (size_t i = 0; i < n; ++i) {
        l[i] = i < frames ? float(fifo[i * 2]) / 32768.0f : 0.0f;
        r[i] = i < frames ? float(fifo[i * 2 + 1]) / 32768.0f : 0.0f;
      }
    }
    fifo.erase(fifo.begin(), fifo.begin() + std::ptrdiff_t(frames * 2));
    aframe->pts = audio_pts;
    audio_pts += int64_t(n);
    thread.Push(kAudio, aframe);
  }

  size_t Chunk() const { return size_t(aenc->frame_size ? aenc->frame_size : kAacFrame); }

  void Sound(const int16_t* stereo, size_t frames) {
    if (!aenc) return;
    fifo.insert(fifo.end(), stereo, stereo + frames * 2);
    audio_in += frames;
    while (fifo.size() / 2 >= Chunk()) EncodeAudio(Chunk());
  }

  // --- The end ---

  void Close(machine::VTime end) {
    if (gif() && !venc) Fail(AVERROR(EINVAL), "no picture to record");
    if (aenc) {
      const uint64_t end_frame = AudioFramesAt(end);
      const uint64_t total = end_frame > audio_start ? end_frame - audio_start : 0;
      if (audio_in < total) fifo.resize(fifo.size() + size_t(total - audio_in) * 2, 0);
      if (audio_in > total) {
        size_t extra = size_t(audio_in - total) * 2;
        fifo.resize(fifo.size() > extra ? fifo.size() - extra : 0);
      }
      while (fifo.size() / 2 >= Chunk()) EncodeAudio(Chunk());
      if (!fifo.empty()) EncodeAudio(fifo.size() / 2);
      thread.Push(kAudio, nullptr);
    }
    thread.Push(kVideo, nullptr);
    thread.Join(false);
    thread.Rethrow();
    if (gif() && last_shown >= 0) {
      // The last picture's delay, which no next picture gives: until the
      // next output picture, or the end screen's hold.
      const int64_t delay =
          end_hold_cs >= 0 ? end_hold_cs : Centiseconds(next_out) - Centiseconds(last_shown);
      file.SetMuxerOption("final_delay", std::to_string(delay));
    }
    file.Finish();
  }
};

VideoRecorder::VideoRecorder(const VideoSettings& settings) : enc_(std::make_unique<Encoder>()) {
  enc_->s = settings;
  KeepLibavLog();
  try {
    enc_->Open();
  } catch (...) {
    Abort();
    throw;
  }
}

VideoRecorder::~VideoRecorder() {
  Abort();
}

machine::SinkTakes VideoRecorder::Takes() const {
  if (enc_->gif()) return machine::SinkTakes{machine::SinkTakes::kNeverTime, 0};
  return machine::kTakeEverythingInBatches;
}

void VideoRecorder::Live(uint64_t retrace, uint64_t audio_frame) {
  enc_->first_retrace = retrace;
  enc_->audio_start = audio_frame;
}

void VideoRecorder::Frame(const machine::Frame& f, SongPosition) {
  ThrowPending();
  enc_->thread.Rethrow();
  enc_->Picture(f);
}

void VideoRecorder::Audio(const int16_t* stereo, size_t frames) {
  Guard([&] { enc_->Sound(stereo, frames); });
}

void VideoRecorder::EndScreen(const machine::Frame& f, SongPosition pos) {
  const uint64_t hold = uint64_t(std::lround(kEndScreenSeconds * kDisplayRate.hz()));
  // With DOS's prompt under the program's last line.
  FrameCopy shown;
  if (enc_->gif()) {
    // One picture, held for the seconds the video holds it, the cursor on.
    shown.CopyFrom(f);
    AddDosPrompt(shown, true);
    Frame(shown.View(), pos);
    enc_->end_hold_cs = std::lround(kEndScreenSeconds * 100);
    return;
  }
  // The screen through the retraces of the next few seconds, as the
  // display would go on showing it, the cursor blinking. A picture stands
  // for the retraces up to its own, so each stretch of the blink is handed
  // over at its last retrace.
  for (uint64_t from = 0; from < hold; from += kCursorBlinkRetraces) {
    shown.CopyFrom(f);
    AddDosPrompt(shown, CursorOnAt(from));
    machine::Frame last = shown.View();
    last.index = f.index + std::min(from + kCursorBlinkRetraces, hold) - 1;
    Frame(last, pos);
  }
}

void VideoRecorder::Finish(machine::VTime end) {
  ThrowPending();
  enc_->Close(end);
  enc_->Release();
}

void VideoRecorder::Abort() {
  enc_->Release();
  enc_->file.Abort();
}

bool VideoRecorder::streaming() const {
  return enc_->file.streaming();
}

uint64_t VideoRecorder::frames_written() const {
  return uint64_t(enc_->next_out);
}
int VideoRecorder::width() const {
  return enc_->width;
}
int VideoRecorder::height() const {
  return enc_->height;
}

}  // namespace host
