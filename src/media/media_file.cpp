// The muxer on the host's output file, and libav's failures in one line.
#include "media/media_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
}

#include "output/errors.h"
#include "output/exit_codes.h"

namespace host {

namespace {

std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// The errors that LibavFailure reports as the file's own. EIO is also what the callbacks below
// return when the output file throws.
bool IsWriteFailure(int err) {
  return err == AVERROR(ENOSPC) || err == AVERROR(EFBIG) || err == AVERROR(EIO) ||
         err == AVERROR(EDQUOT);
}

// libav's messages are kept, not printed: a failure is reported in one line
// of our own, which quotes the last of them.
std::mutex gLogMutex;
std::string gLastLog;

void KeepLog(void* avcl, int level, const char* fmt, va_list args) {
  // libav's levels grow as messages matter less, so this drops warnings and chatter.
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

constexpr int kIoBufferBytes = 64 * 1024;

// libavformat's write callback takes const bytes from version 61 on.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using PacketBytes = const uint8_t*;
#else
using PacketBytes = uint8_t*;
#endif

}  // namespace

// libavformat's callbacks: the bytes to the output file, and its seeks.
struct MediaFileIo {
  // An exception must not pass through libavformat's C code. It is kept in io_failure_ while
  // libavformat sees a plain EIO, and Fail rethrows it later.
  static int Write(void* opaque, PacketBytes bytes, int size) {
    auto* m = static_cast<MediaFile*>(opaque);
    try {
      // libavformat buffers already; and faststart reads back what it flushed.
      m->out_.Write(bytes, size_t(size));
      m->out_.Flush();
      return size;
    } catch (...) {
      m->io_failure_ = std::current_exception();
      return AVERROR(EIO);
    }
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<MediaFile*>(opaque);
    // AVSEEK_FORCE is a flag that may be set on top of whence and would spoil the comparisons
    // below.
    whence &= ~AVSEEK_FORCE;
    // A question about the size, not a move: the position stays where it is.
    if (whence == AVSEEK_SIZE) return int64_t(m->out_.size());
    // With 1000 bytes written, SEEK_END and -100 give 900. An unknown whence gives -1, which is
    // refused like any target before the start.
    const int64_t to = whence == SEEK_SET   ? offset
                       : whence == SEEK_CUR ? int64_t(m->out_.position()) + offset
                       : whence == SEEK_END ? int64_t(m->out_.size()) + offset
                                            : -1;
    if (to < 0) return AVERROR(EINVAL);
    try {
      m->out_.Seek(uint64_t(to));
      return to;
    } catch (...) {
      m->io_failure_ = std::current_exception();
      return AVERROR(EIO);
    }
  }
};

void KeepLibavLog() {
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(KeepLog);
}

void LibavFailure(const std::string& path, int err, const std::string& doing, std::string detail) {
  // AVUNERROR turns libav's negative code back into the errno that FileError takes.
  if (IsWriteFailure(err)) throw FileError("write", path, AVUNERROR(err));
  if (detail.empty()) detail = LastLog();
  if (detail.empty()) detail = AvError(err);
  throw HostError(kExitEncoder, "cannot record " + path + ": " + doing + ": " + detail);
}

HeldStderr::HeldStderr() {
  // Text already buffered belongs to the real standard error, so it goes out before descriptor 2
  // is switched.
  std::fflush(stderr);
  file_ = std::tmpfile();
  saved_ = dup(2);
  // If the temporary file or the saved descriptor is missing, standard error stays as it is and
  // Release returns an empty string.
  if (file_ && saved_ >= 0) dup2(fileno(file_), 2);
}

HeldStderr::~HeldStderr() {
  Release();
}

std::string HeldStderr::Release() {
  // Pushes what the library printed through stdio into the temporary file before descriptor 2 is
  // restored. A second call finds saved_ and file_ cleared and does nothing more.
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

MediaFile::~MediaFile() {
  Release();
}

void MediaFile::Fail(int err, const std::string& doing, std::string detail) {
  // The kept exception comes first, since it says more than the error code that libavformat passed
  // on.
  if (io_failure_) std::rethrow_exception(io_failure_);
  LibavFailure(path_, err, doing, std::move(detail));
}

void MediaFile::Open(const std::string& path, const char* format) {
  path_ = path;
  out_.Open(path);
  // The muxer's name for the file, which MP4's faststart opens again to read.
  const std::string readable = out_.ReadableName();
  readable_ = !readable.empty();
  int err = avformat_alloc_output_context2(&fmt_, nullptr, format,
                                           readable_ ? readable.c_str() : path.c_str());
  if (err < 0 || !fmt_) Fail(err, std::string("no ") + format + " muxer");
  auto* io_buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  // The context keeps this as its opaque pointer, so the object must stay at its address while the
  // muxer is open. Without a seek callback the muxer can only write forwards.
  fmt_->pb = io_buffer ? avio_alloc_context(io_buffer, kIoBufferBytes, 1, this, nullptr,
                                            &MediaFileIo::Write,
                                            out_.seekable() ? &MediaFileIo::Seek : nullptr)
                       : nullptr;
  // Either allocation may have failed. The buffer is still ours here, and av_free accepts null.
  if (!fmt_->pb) {
    av_free(io_buffer);
    Fail(AVERROR(ENOMEM), "no output buffer");
  }
  fmt_->pb->seekable = out_.seekable() ? AVIO_SEEKABLE_NORMAL : 0;
  // Tells libavformat that pb is the caller's, so Release has to free it.
  fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

bool MediaFile::GlobalHeader() const {
  return fmt_ && (fmt_->oformat->flags & AVFMT_GLOBALHEADER);
}

AVStream* MediaFile::AddStream(const AVCodecContext* enc) {
  AVStream* st = avformat_new_stream(fmt_, nullptr);
  if (!st) Fail(AVERROR(ENOMEM), "no stream");
  avcodec_parameters_from_context(st->codecpar, enc);
  // Only a wish: avformat_write_header may choose another time base, which is why Write rescales
  // each packet.
  st->time_base = enc->time_base;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) st->avg_frame_rate = enc->framerate;
  return st;
}

void MediaFile::Start(AVDictionary** options) {
  const int err = avformat_write_header(fmt_, options);
  if (err < 0) Fail(err, "cannot start the file");
}

void MediaFile::Write(AVPacket* pkt, AVStream* st, AVRational from) {
  // A timestamp of 3 at 1/60 becomes 768 in a stream whose time base is 1/15360.
  av_packet_rescale_ts(pkt, from, st->time_base);
  pkt->stream_index = st->index;
  const int err = av_interleaved_write_frame(fmt_, pkt);
  if (err < 0) Fail(err, "writing failed");
}

void MediaFile::SetMuxerOption(const char* name, const std::string& value) {
  if (fmt_ && fmt_->priv_data) av_opt_set(fmt_->priv_data, name, value.c_str(), 0);
}

void MediaFile::Finish() {
  int err = av_write_trailer(fmt_);
  if (err < 0) Fail(err, "cannot complete the file");
  // The trailer may still lie in the buffer. avio_flush returns nothing, so its failure shows only
  // in pb->error, and Commit must wait for that check.
  avio_flush(fmt_->pb);
  if (fmt_->pb->error < 0) Fail(fmt_->pb->error, "writing failed");
  out_.Commit();
  Release();
}

void MediaFile::Abort() {
  Release();
  out_.Abort();
}

// Frees the muxer without writing a trailer. Finish, Abort and the destructor may follow one
// another, as a null fmt_ ends the call at once.
void MediaFile::Release() {
  if (!fmt_) return;
  if (fmt_->pb) {
    // Freed through pb, because libavformat may have replaced the buffer that Open allocated, and
    // avio_context_free leaves it alone.
    av_freep(&fmt_->pb->buffer);
    avio_context_free(&fmt_->pb);
  }
  avformat_free_context(fmt_);
  fmt_ = nullptr;
}

}  // namespace host
