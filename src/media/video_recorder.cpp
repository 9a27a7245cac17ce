// MP4 through libavformat: H.264 (libx264) video from the scaled pictures,
// AAC audio from the 48 kHz sound, written through the host's output file
// (output_file.h): unnamed until complete, with its index at the front
// (movflags +faststart); to a stream that cannot seek, fragmented MP4
// (movflags +frag_keyframe+empty_moov+default_base_moof), which a reader can
// play as it comes.
#include "media/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "output/exit_codes.h"
#include "output/file.h"
#include "output/stop_signals.h"
#include "start/screen.h"

namespace host {

namespace {

std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

bool IsWriteFailure(int err) {
  return err == AVERROR(ENOSPC) || err == AVERROR(EFBIG) || err == AVERROR(EIO) ||
         err == AVERROR(EDQUOT);
}

constexpr int kAacFrame = 1024;

// libav's messages are kept, not printed: a failure is reported in one line
// of our own, which quotes the last of them.
std::mutex gLogMutex;
std::string gLastLog;

void KeepLog(void* avcl, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 0;
  av_log_format_line(avcl, level, fmt, args, line, sizeof line, &prefix);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '.')) s.pop_back();
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLastLog = s;
}

std::string LastLog() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLastLog;
}

// Standard error held in a temporary file while a library that may print
// to it directly (libx264 checking its settings) runs.
class HeldStderr {
 public:
  HeldStderr() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    if (file_ && saved_ >= 0) dup2(fileno(file_), 2);
  }
  // What was printed, its first line.
  std::string Release() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    std::string first;
    if (file_) {
      std::rewind(file_);
      char line[512];
      if (std::fgets(line, sizeof line, file_)) first = line;
      std::fclose(file_);
      file_ = nullptr;
    }
    while (!first.empty() && (first.back() == '\n' || first.back() == '.')) first.pop_back();
    return first;
  }
  ~HeldStderr() { Release(); }

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
};

// libavformat's write callback takes const bytes from version 61 on.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using PacketBytes = const uint8_t*;
#else
using PacketBytes = uint8_t*;
#endif

constexpr int kIoBufferBytes = 64 * 1024;

}  // namespace

struct VideoRecorder::Encoder {
  VideoSettings s;
  OutputFile out;
  // What went wrong inside the muxer's writes (a HostError of the file, or
  // HostStop), rethrown in place of libavformat's error code.
  std::exception_ptr io_failure;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  AVPacket* pkt = nullptr;
  int width = 0, height = 0;
  int chroma_w = 0, chroma_h = 0;
  Screen screen;
  SharpScaler luma, chroma;
  uint8_t y_of[256], u_of[256], v_of[256];  // the palette in BT.709
  int64_t next_out = 0;                     // the next output picture
  std::vector<int16_t> fifo;                // sound not yet encoded
  int64_t audio_pts = 0;                    // frames of sound sent to the encoder
  uint64_t audio_in = 0;                    // frames of sound received

  // The encoder's own thread takes the pictures and the sound in order,
  // encodes and writes them, so that the program's thread only draws. A
  // frame of nullptr asks the stream's encoder for what it holds back.
  struct Job {
    AVFrame* frame;
    bool video;
  };
  static constexpr size_t kMaxJobs = 8;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  std::vector<AVFrame*> free_video, free_audio;
  bool stopping = false;
  std::exception_ptr failure;

  ~Encoder() { Release(); }

  void Work() {
    BlockStopSignalsInThisThread();
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !jobs.empty() || stopping; });
        if (jobs.empty()) return;
        job = jobs.front();
        jobs.pop_front();
      }
      changed.notify_all();
      bool failed;
      {
        std::lock_guard<std::mutex> lock(mutex);
        failed = bool(failure);
      }
      if (!failed) {
        try {
          Send(job.video ? venc : aenc, job.video ? vst : ast, job.frame);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          failure = std::current_exception();
        }
      }
      if (job.frame) {
        std::lock_guard<std::mutex> lock(mutex);
        (job.video ? free_video : free_audio).push_back(job.frame);
      }
      changed.notify_all();
    }
  }

  void Rethrow() {
    std::lock_guard<std::mutex> lock(mutex);
    if (failure) std::rethrow_exception(failure);
  }

  // A frame to fill, once the queue has room (throws the encoder's error).
  AVFrame* Take(bool video) {
    AVFrame* f = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return jobs.size() < kMaxJobs || failure; });
      if (failure) std::rethrow_exception(failure);
      std::vector<AVFrame*>& pool = video ? free_video : free_audio;
      if (!pool.empty()) {
        f = pool.back();
        pool.pop_back();
      }
    }
    if (!f) f = video ? NewPicture() : NewSound();
    // The encoder may still hold the buffers of a frame it was given.
    if (av_frame_make_writable(f) < 0) Fail(AVERROR(ENOMEM), "no buffer");
    return f;
  }

  void Push(AVFrame* f, bool video) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(Job{f, video});
    }
    changed.notify_all();
  }

  // Stops the thread after the jobs queued so far (all of them, or none
  // with `drop`).
  void Join(bool drop) {
    if (!worker.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (drop) {
        for (Job& j : jobs)
          if (j.frame) (j.video ? free_video : free_audio).push_back(j.frame);
        jobs.clear();
      }
      stopping = true;
    }
    changed.notify_all();
    worker.join();
  }

  AVFrame* NewPicture() {
    AVFrame* f = av_frame_alloc();
    f->format = venc->pix_fmt;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) {
      av_frame_free(&f);
      Fail(AVERROR(ENOMEM), "no picture buffer");
    }
    return f;
  }

  AVFrame* NewSound() {
    AVFrame* f = av_frame_alloc();
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = aenc->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &aenc->ch_layout);
    f->nb_samples = aenc->frame_size ? aenc->frame_size : kAacFrame;
    if (av_frame_get_buffer(f, 0) < 0) {
      av_frame_free(&f);
      Fail(AVERROR(ENOMEM), "no sound buffer");
    }
    return f;
  }

  void Release() {
    Join(true);
    for (AVFrame* f : free_video) av_frame_free(&f);
    for (AVFrame* f : free_audio) av_frame_free(&f);
    free_video.clear();
    free_audio.clear();
    av_packet_free(&pkt);
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    if (fmt) {
      if (fmt->pb) {
        av_freep(&fmt->pb->buffer);
        avio_context_free(&fmt->pb);
      }
      avformat_free_context(fmt);
      fmt = nullptr;
    }
  }

  static int WritePacket(void* opaque, PacketBytes bytes, int size) {
    auto* e = static_cast<Encoder*>(opaque);
    try {
      // libavformat buffers already; and faststart reads back what it flushed.
      e->out.Write(bytes, size_t(size));
      e->out.Flush();
      return size;
    } catch (...) {
      e->io_failure = std::current_exception();
      return AVERROR(EIO);
    }
  }

  static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* e = static_cast<Encoder*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return int64_t(e->out.size());
    const int64_t to = whence == SEEK_SET   ? offset
                       : whence == SEEK_CUR ? int64_t(e->out.position()) + offset
                       : whence == SEEK_END ? int64_t(e->out.size()) + offset
                                            : -1;
    if (to < 0) return AVERROR(EINVAL);
    try {
      e->out.Seek(uint64_t(to));
      return to;
    } catch (...) {
      e->io_failure = std::current_exception();
      return AVERROR(EIO);
    }
  }

  [[noreturn]] void Fail(int err, const std::string& doing, std::string detail = "") {
    if (io_failure) std::rethrow_exception(io_failure);
    if (IsWriteFailure(err)) throw FileError("write", s.path, AVUNERROR(err));
    if (detail.empty()) detail = LastLog();
    if (detail.empty()) detail = AvError(err);
    throw HostError(kExitEncoder, "cannot record " + s.path + ": " + doing + ": " + detail);
  }

  void Open() {
    width = 320 * s.scale;
    height = 240 * s.scale;
    // Before the encoders start threads of their own: a FIFO waits here for
    // its reader, and a stop signal reaches this thread.
    out.Open(s.path);
    // The muxer's name for the file, which faststart opens again to read.
    const std::string readable = out.ReadableName();
    int err = avformat_alloc_output_context2(&fmt, nullptr, "mp4",
                                             readable.empty() ? s.path.c_str() : readable.c_str());
    if (err < 0 || !fmt) Fail(err, "no MP4 muxer");

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!h264)
      throw HostError(kExitEncoder, "cannot record " + s.path + ": no H.264 encoder in libavcodec");
    venc = avcodec_alloc_context3(h264);
    venc->width = width;
    venc->height = height;
    venc->time_base = AVRational{s.fps.den, s.fps.num};
    venc->framerate = AVRational{s.fps.num, s.fps.den};
    venc->pix_fmt = s.full_chroma ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    venc->color_range = AVCOL_RANGE_MPEG;
    venc->colorspace = AVCOL_SPC_BT709;
    venc->color_primaries = AVCOL_PRI_BT709;
    venc->color_trc = AVCOL_TRC_BT709;
    // U and V are box averages of their 2x2 pixels: sited at the centre.
    venc->chroma_sample_location = AVCHROMA_LOC_CENTER;
    venc->sample_aspect_ratio = AVRational{1, 1};
    av_opt_set(venc->priv_data, "preset", s.preset.c_str(), 0);
    av_opt_set(venc->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    HeldStderr held;
    err = avcodec_open2(venc, h264, nullptr);
    std::string said = held.Release();
    if (err < 0)
      Fail(err,
           "the H.264 encoder refused its settings (preset " + s.preset + ", crf " +
               std::to_string(s.crf) + ")",
           said);

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
      throw HostError(kExitEncoder, "cannot record " + s.path + ": no AAC encoder in libavcodec");
    aenc = avcodec_alloc_context3(aac);
    aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    aenc->sample_rate = int(machine::kSinkAudioRate);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&aenc->ch_layout, &stereo);
    aenc->bit_rate = s.audio_bitrate;
    aenc->time_base = AVRational{1, int(machine::kSinkAudioRate)};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    err = avcodec_open2(aenc, aac, nullptr);
    if (err < 0) Fail(err, "the AAC encoder refused its settings");

    vst = avformat_new_stream(fmt, nullptr);
    ast = avformat_new_stream(fmt, nullptr);
    if (!vst || !ast) Fail(AVERROR(ENOMEM), "no streams");
    avcodec_parameters_from_context(vst->codecpar, venc);
    avcodec_parameters_from_context(ast->codecpar, aenc);
    vst->time_base = venc->time_base;
    vst->avg_frame_rate = venc->framerate;
    ast->time_base = aenc->time_base;

    auto* io_buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    fmt->pb = io_buffer ? avio_alloc_context(io_buffer, kIoBufferBytes, 1, this, nullptr,
                                             &WritePacket, out.seekable() ? &SeekPacket : nullptr)
                        : nullptr;
    if (!fmt->pb) {
      av_free(io_buffer);
      Fail(AVERROR(ENOMEM), "no output buffer");
    }
    fmt->pb->seekable = out.seekable() ? AVIO_SEEKABLE_NORMAL : 0;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* opts = nullptr;
    // A stream that cannot seek takes fragments, each with its own index; a
    // file of our own has its index moved to the front; standard output
    // sent to a file keeps it at the end.
    if (!out.seekable())
      av_dict_set(&opts, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    else if (!readable.empty())
      av_dict_set(&opts, "movflags", "+faststart", 0);
    err = avformat_write_header(fmt, &opts);
    av_dict_free(&opts);
    if (err < 0) Fail(err, "cannot start the MP4 file");

    pkt = av_packet_alloc();
    worker = std::thread([this] { Work(); });
    chroma_w = s.full_chroma ? width : width / 2;
    chroma_h = s.full_chroma ? height : height / 2;
  }

  // The palette as BT.709 Y, U and V of limited range, rounded.
  void PaletteToYuv() {
    for (int i = 0; i < 256; ++i) {
      double r = screen.rgb[i * 3], g = screen.rgb[i * 3 + 1], b = screen.rgb[i * 3 + 2];
      double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      y_of[i] = uint8_t(std::lround(16 + y * 219.0 / 255.0));
      u_of[i] = uint8_t(std::lround(128 + (b - y) / 1.8556 * 224.0 / 255.0));
      v_of[i] = uint8_t(std::lround(128 + (r - y) / 1.5748 * 224.0 / 255.0));
    }
  }

  void Drain(AVCodecContext* enc, AVStream* st) {
    for (;;) {
      int err = avcodec_receive_packet(enc, pkt);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) Fail(err, "encoding failed");
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      err = av_interleaved_write_frame(fmt, pkt);
      if (err < 0) Fail(err, "writing failed");
    }
  }

  void Send(AVCodecContext* enc, AVStream* st, AVFrame* frame) {
    int err = avcodec_send_frame(enc, frame);
    if (err < 0) Fail(err, "encoding failed");
    Drain(enc, st);
  }

  // The source picture that output picture j shows: the retrace whose frame
  // period [k, k + 1) x T holds j / fps, with T = 1 / kDisplayRate.
  int64_t SourceOf(int64_t j) const {
    return int64_t(machine::u128(j) * uint64_t(s.fps.den) * uint64_t(kDisplayRate.num) /
                   (machine::u128(s.fps.num) * uint64_t(kDisplayRate.den)));
  }

  void Picture(const machine::Frame& f) {
    int64_t k = int64_t(f.index);
    if (SourceOf(next_out) > k) return;
    ScreenFromFrame(f, screen);
    PaletteToYuv();
    while (SourceOf(next_out) <= k) {
      AVFrame* vframe = Take(true);
      // Y at full size; U and V scaled straight to their own size, which
      // is their 2x2 box average in 4:2:0.
      const uint8_t* idx = screen.pixels.data();
      luma.Scale(idx, screen.width, screen.height, y_of, 1, width, height, vframe->data[0],
                 size_t(vframe->linesize[0]));
      chroma.Scale(idx, screen.width, screen.height, u_of, 1, chroma_w, chroma_h, vframe->data[1],
                   size_t(vframe->linesize[1]));
      chroma.Scale(idx, screen.width, screen.height, v_of, 1, chroma_w, chroma_h, vframe->data[2],
                   size_t(vframe->linesize[2]));
      vframe->pts = next_out++;
      Push(vframe, true);
    }
  }

  void EncodeAudio(size_t frames) {
    AVFrame* aframe = Take(false);
    aframe->nb_samples = int(frames);
    float* l = reinterpret_cast<float*>(aframe->data[0]);
    float* r = reinterpret_cast<float*>(aframe->data[1]);
    for (size_t i = 0; i < frames; ++i) {
      l[i] = float(fifo[i * 2]) / 32768.0f;
      r[i] = float(fifo[i * 2 + 1]) / 32768.0f;
    }
    fifo.erase(fifo.begin(), fifo.begin() + std::ptrdiff_t(frames * 2));
    aframe->pts = audio_pts;
    audio_pts += int64_t(frames);
    Push(aframe, false);
  }

  void Sound(const int16_t* stereo, size_t frames) {
    fifo.insert(fifo.end(), stereo, stereo + frames * 2);
    audio_in += frames;
    size_t chunk = size_t(aenc->frame_size ? aenc->frame_size : kAacFrame);
    while (fifo.size() / 2 >= chunk) EncodeAudio(chunk);
  }

  void Close(machine::VTime end) {
    uint64_t total = AudioFramesAt(end);
    if (audio_in < total) fifo.resize(fifo.size() + size_t(total - audio_in) * 2, 0);
    if (audio_in > total) {
      size_t extra = size_t(audio_in - total) * 2;
      fifo.resize(fifo.size() > extra ? fifo.size() - extra : 0);
    }
    size_t chunk = size_t(aenc->frame_size ? aenc->frame_size : kAacFrame);
    while (fifo.size() / 2 >= chunk) EncodeAudio(chunk);
    if (!fifo.empty()) EncodeAudio(fifo.size() / 2);
    Push(nullptr, false);
    Push(nullptr, true);
    Join(false);
    Rethrow();
    int err = av_write_trailer(fmt);
    if (err < 0) Fail(err, "cannot complete the MP4 file");
    avio_flush(fmt->pb);
    if (fmt->pb->error < 0) Fail(fmt->pb->error, "writing failed");
    out.Commit();
  }
};

VideoRecorder::VideoRecorder(const VideoSettings& settings) : enc_(std::make_unique<Encoder>()) {
  enc_->s = settings;
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(KeepLog);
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

void VideoRecorder::Frame(const machine::Frame& f, SongPosition) {
  ThrowPending();
  enc_->Rethrow();
  enc_->Picture(f);
}

void VideoRecorder::Audio(const int16_t* stereo, size_t frames) {
  Guard([&] { enc_->Sound(stereo, frames); });
}

void VideoRecorder::EndScreen(const machine::Frame& f, SongPosition pos) {
  // The screen through the retraces of the next few seconds, as the
  // display would go on showing it, with DOS's prompt and its blinking
  // cursor. A picture stands for the retraces up to its own, so each
  // stretch of the blink is handed over at its last retrace.
  const uint64_t retraces = uint64_t(std::lround(kEndScreenSeconds * kDisplayRate.hz()));
  FrameCopy shown;
  for (uint64_t from = 0; from < retraces; from += kCursorBlinkRetraces) {
    shown.CopyFrom(f);
    AddDosPrompt(shown, CursorOnAt(from));
    machine::Frame last = shown.View();
    last.index = f.index + std::min(from + kCursorBlinkRetraces, retraces) - 1;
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
  enc_->out.Abort();
}

bool VideoRecorder::streaming() const {
  return enc_->out.streaming();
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
