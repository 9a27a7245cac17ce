// A media file written by libavformat through the host's output file
// (output/file.h): unnamed until complete, or in place to a stream. It owns
// the muxer and its streams and turns libav's failures into one line of our
// own (HostError: the file's own write errors, or kExitEncoder quoting the
// last message libav logged). The video recorder's encoders write their
// packets here; it knows nothing of what they encode.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <exception>
#include <string>

#include "output/file.h"

namespace host {

// libav logs nothing to the terminal once this has run: its messages are
// kept for LibavFailure.
void KeepLibavLog();

// A HostError for libav's error `err` while `doing` something with `path`:
// a write failure (a full disk) as the file's error, anything else as
// kExitEncoder with `detail`, or the last message libav logged, or the
// error's own text.
[[noreturn]] void LibavFailure(const std::string& path, int err, const std::string& doing,
                               std::string detail = "");

// Standard error held in a temporary file while a library that may print
// to it directly (libx264 checking its settings) runs.
class HeldStderr {
 public:
  HeldStderr();
  ~HeldStderr();
  // What was printed, its first line.
  std::string Release();

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
};

class MediaFile {
 public:
  MediaFile() = default;
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Opens `path` (a FIFO waits here for its reader) and the muxer `format`
  // ("mp4", "webm", "gif") on it. Throws HostError.
  void Open(const std::string& path, const char* format);
  // A stream for an encoder opened with `enc` (its time base and
  // parameters). Encoders that want global headers must be told before
  // they open: GlobalHeader().
  AVStream* AddStream(const AVCodecContext* enc);
  bool GlobalHeader() const;
  // Writes the header with the muxer's options (movflags and the like).
  void Start(AVDictionary** options);
  // Writes an encoded packet of `st`, from the encoder's time base.
  void Write(AVPacket* pkt, AVStream* st, AVRational from);
  // Sets an option of the muxer's own (for the trailer: a GIF's last delay).
  void SetMuxerOption(const char* name, const std::string& value);
  // Completes the file: the trailer, and its name appears.
  void Finish();
  // Removes what was written (not a stream's).
  void Abort();
  [[noreturn]] void Fail(int err, const std::string& doing, std::string detail = "");

  const std::string& path() const { return path_; }
  bool streaming() const { return out_.streaming(); }
  bool seekable() const { return out_.seekable(); }
  // The file was given its own name for the muxer to open again (MP4's
  // faststart reads back what it wrote).
  bool readable() const { return readable_; }

 private:
  friend struct MediaFileIo;  // libavformat's write and seek callbacks
  void Release();

  std::string path_;
  OutputFile out_;
  AVFormatContext* fmt_ = nullptr;
  bool readable_ = false;
  // What went wrong inside the muxer's writes (a HostError of the file, or
  // HostStop), rethrown in place of libavformat's error code.
  std::exception_ptr io_failure_;
};

}  // namespace host
