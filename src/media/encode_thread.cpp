// The encoders' thread and its queue of frames.
#include "media/encode_thread.h"

#include "output/stop_signals.h"

namespace host {

EncodeThread::~EncodeThread() {
  Join(true);
}

void EncodeThread::Start(int streams, Send send, Make make) {
  send_ = std::move(send);
  make_ = std::move(make);
  free_.assign(size_t(streams), {});
  stopping_ = false;
  // Started last, because Work reads send_ and the pools from its own thread.
  worker_ = std::thread([this] { Work(); });
}

void EncodeThread::Work() {
  BlockStopSignalsInThisThread();
  for (;;) {
    Job job;
    bool failed;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
      // Only an empty queue ends the thread, so frames queued before Join(false) are still sent
      // after stopping_ is set.
      if (jobs_.empty()) return;
      job = jobs_.front();
      jobs_.pop_front();
      failed = bool(failure_);
    }
    changed_.notify_all();
    if (!failed) {
      try {
        send_(job.stream, job.frame);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
      }
    }
    // After a failure a frame skips send_ but still returns to its pool, where Join frees it;
    // nullptr has nothing to return.
    if (job.frame) {
      std::lock_guard<std::mutex> lock(mutex_);
      free_[size_t(job.stream)].push_back(job.frame);
    }
    changed_.notify_all();
  }
}

void EncodeThread::Rethrow() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

AVFrame* EncodeThread::Take(int stream) {
  AVFrame* f = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.size() < kMaxJobs || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    std::vector<AVFrame*>& pool = free_[size_t(stream)];
    if (!pool.empty()) {
      f = pool.back();
      pool.pop_back();
    }
  }
  // The pool was empty. make_ runs outside the lock, so the worker can go on meanwhile.
  if (!f) f = make_(stream);
  // The encoder may still hold the buffers of a frame it was given.
  if (f && av_frame_make_writable(f) < 0) av_frame_free(&f);
  return f;
}

void EncodeThread::Push(int stream, AVFrame* frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(Job{stream, frame});
  }
  changed_.notify_all();
}

void EncodeThread::Join(bool drop) {
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (drop) {
        for (Job& j : jobs_)
          if (j.frame) free_[size_t(j.stream)].push_back(j.frame);
        jobs_.clear();
      }
      // Set under the lock, so the worker cannot miss it between testing its condition and going
      // to sleep.
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  // The worker has ended, so the pools need no lock. They are left empty, which makes a second
  // Join, such as the destructor's, harmless.
  for (std::vector<AVFrame*>& pool : free_) {
    for (AVFrame* f : pool) av_frame_free(&f);
    pool.clear();
  }
}

}  // namespace host
