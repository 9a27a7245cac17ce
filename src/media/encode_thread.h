// The encoders' own thread: the recorder fills frames (pictures and sound)
// on the program's thread and queues them; the thread sends each to its
// stream's encoder, which writes what it makes, in order. The queue is
// short, so the program's thread waits when the encoders fall behind; the
// frames come back to a pool of their stream for filling again. A failure
// on the thread drops what is queued and is rethrown on the program's
// thread at its next Take or Rethrow.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class EncodeThread {
 public:
  // Sends a frame to stream `stream`'s encoder and writes what it makes;
  // nullptr asks the encoder for what it holds back. Runs on the thread.
  using Send = std::function<void(int stream, AVFrame* frame)>;
  // A new frame for stream `stream` to fill (on the program's thread), or
  // nullptr.
  using Make = std::function<AVFrame*(int stream)>;

  EncodeThread() = default;
  ~EncodeThread();  // what is queued is dropped
  EncodeThread(const EncodeThread&) = delete;
  EncodeThread& operator=(const EncodeThread&) = delete;

  void Start(int streams, Send send, Make make);
  // A frame of `stream` to fill, writable, once the queue has room
  // (nullptr: no memory for one); throws the thread's failure.
  AVFrame* Take(int stream);
  // Queues a frame of `stream` (nullptr: the encoder's end).
  void Push(int stream, AVFrame* frame);
  // Stops the thread after the frames queued so far (all of them, or none
  // with `drop`), and frees the pools.
  void Join(bool drop);
  void Rethrow();

 private:
  struct Job {
    int stream;
    AVFrame* frame;
  };
  static constexpr size_t kMaxJobs = 8;
  void Work();

  Send send_;
  Make make_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::vector<std::vector<AVFrame*>> free_;  // per stream
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace host
