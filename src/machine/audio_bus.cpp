// The audio bus: the sources of the sound devices, a libsoxr resampler for
// each channel of each (quality HQ, linear phase, so that the output stays
// aligned to the virtual clock), the mix at 48 kHz and its delivery to the
// host at every tick. Depends on the clock (its tick is an event) and the
// host sink.
#include "machine/audio_bus.h"

#include <soxr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "machine/clock.h"
#include "machine/host_cpus.h"
#include "machine/sink.h"

namespace machine {

struct AudioSource {
  std::string name;
  AudioRenderFn render = nullptr;
  void* ctx = nullptr;
  AudioRate rate;
  VTime origin = 0;     // start of the current segment
  uint64_t frames = 0;  // frames written in the segment
  // One mono resampler a channel: the same samples as one stereo resampler,
  // a fifth cheaper (each channel's filter stays in the cache), and the two
  // channels can go to two threads.
  std::array<soxr_t, 2> soxr{};
  uint64_t out_pos = 0;  // output frame where its next output lands
  bool rendering = false;
  bool passed_over = false;    // frames written without a resampler, out_pos not yet moved on
  std::vector<float> pending;  // batches: input not yet handed to the resampler
  uint32_t in_flight = 0;      // batches: blocks with the resamplers' threads
  bool Resampling() const { return soxr[0] != nullptr; }
  void DeleteResampler() {
    for (soxr_t& r : soxr) {
      if (r) soxr_delete(r);
      r = nullptr;
    }
  }
  // A source still open at program exit releases its resampler here.
  ~AudioSource() { DeleteResampler(); }
};

namespace {

// A block of a source's input on its way through the resamplers' threads,
// and what came out of it.
struct ResampleJob {
  AudioSource* source = nullptr;
  std::vector<float> in;                  // stereo frames
  std::array<std::vector<float>, 2> out;  // each channel's
  uint64_t tick = 0;                      // the bus's tick it was handed over in
  int channels_left = 2;                  // under the worker's lock
};

std::vector<std::unique_ptr<AudioSource>> gSources;
// The mix: stereo frames from output frame gOut on, from gMix[gMixHead] on
// (what lies before the head has been handed out; it is dropped now and
// then, not at every tick, so that the rest is not moved each time).
std::vector<float> gMix;
size_t gMixHead = 0;
std::vector<int16_t> gPcm;
uint64_t gOut = 0;  // frames handed to the host or passed over
EventHandle gTick;
uint64_t gTickCount = 0;
// What the sink takes, as read at the last tick: the first output frame it
// takes, and the time up to which no resampler needs to run.
uint64_t gFirstTaken = 0;
VTime gResampleFrom = 0;

constexpr VTime kTick = VTime(kAudioTickMs) * kPsPerMs;

bool IsDirect(AudioRate r) {
  return uint64_t(r.num) == uint64_t(r.den) * kSinkAudioRate;
}

// Output frames that are due by time t: those whose time k / 48000 s lies
// before t.
uint64_t OutputDue(VTime t) {
  if (t == 0) return 0;
  return uint64_t((u128(t - 1) * kSinkAudioRate) / kPsPerSecond) + 1;
}

uint64_t OutputIndexAt(VTime t) {
  return uint64_t((u128(t) * kSinkAudioRate + kPsPerSecond / 2) / kPsPerSecond);
}

// The mix's frames from output frame pos (not before gOut) on, `frames` of
// them, zeros where nothing has been added yet.
float* MixFrames(uint64_t pos, size_t frames) {
  const size_t at = gMixHead + size_t(pos - gOut) * 2;
  if (gMix.size() < at + 2 * frames) gMix.resize(at + 2 * frames, 0.0f);
  return gMix.data() + at;
}

// The mix's first n frames handed out or passed over.
void ConsumeMix(uint64_t n) {
  gOut += n;
  gMixHead += size_t(std::min<uint64_t>(gMix.size() - gMixHead, 2 * n));
  if (gMixHead == gMix.size()) {
    gMix.clear();
    gMixHead = 0;
  } else if (gMixHead >= gMix.size() / 2) {
    gMix.erase(gMix.begin(), gMix.begin() + std::ptrdiff_t(gMixHead));
    gMixHead = 0;
  }
}

// The frames of output frame pos on that are not handed out yet: how many
// to skip of `frames`.
size_t MixSkip(uint64_t pos, size_t frames) {
  return pos < gOut ? size_t(std::min<uint64_t>(gOut - pos, frames)) : 0;
}

// Adds stereo frames into the mix at output frame pos; what lies before the
// frames already handed out is dropped.
void MixAt(uint64_t pos, const float* stereo, size_t frames) {
  const size_t skip = MixSkip(pos, frames);
  if (skip == frames) return;
  float* dst = MixFrames(pos + skip, frames - skip);
  stereo += 2 * skip;
  for (size_t i = 0; i < 2 * (frames - skip); ++i) dst[i] += stereo[i];
}

void StartResampler(AudioSource& s) {
  soxr_error_t err = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  // Small transform blocks: the same filter, with the output trailing the
  // input by about 5 to 20 ms instead of 40 to 80 ms.
  soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  rt.log2_min_dft_size = 8;
  rt.log2_large_dft_size = 10;
  for (soxr_t& r : s.soxr) {
    r = soxr_create(s.rate.hz(), kSinkAudioRate, 1, &err, &io, &q, &rt);
    if (err || !r) MachineFault("audio: cannot create the resampler for " + s.name);
  }
  s.passed_over = false;
  s.out_pos = OutputIndexAt(AudioFrameTime(&s, s.frames));
}

// Feeds channel `ch` of the stereo frames (nullptr: the end of the stream)
// through its resampler, appending what comes out to out.
void RunChannel(AudioSource& s, int ch, const float* stereo, size_t frames,
                std::vector<float>& out) {
  const bool drain = stereo == nullptr;
  thread_local std::vector<float> mono;
  size_t at = out.size();
  do {
    const size_t chunk = drain ? 0 : std::min<size_t>(frames, 4096);
    if (!drain) {
      mono.resize(chunk);
      for (size_t i = 0; i < chunk; ++i) mono[i] = stereo[2 * i + ch];
    }
    const size_t room = size_t(double(chunk) * double(kSinkAudioRate) / s.rate.hz()) + 256;
    if (out.size() < at + room) out.resize(at + room);
    size_t used = 0, made = 0;
    soxr_process(s.soxr[ch], drain ? nullptr : mono.data(), chunk, &used, out.data() + at, room,
                 &made);
    at += made;
    if (drain) {
      if (made == 0) break;
      continue;
    }
    stereo += 2 * used;
    frames -= used;
  } while (frames > 0 || drain);
  out.resize(at);
}

// Mixes the two channels' resampled frames in at the source's output frame.
void MixChannels(AudioSource& s, const std::vector<float>& left, const std::vector<float>& right) {
  // The two resamplers have had the same input, so they give the same count.
  if (left.size() != right.size())
    MachineFault("audio: the two channels' resamplers of " + s.name + " gave different lengths");
  const size_t frames = left.size();
  const size_t skip = MixSkip(s.out_pos, frames);
  if (skip < frames) {
    float* dst = MixFrames(s.out_pos + skip, frames - skip);
    for (size_t i = skip; i < frames; ++i, dst += 2) {
      dst[0] += left[i];
      dst[1] += right[i];
    }
  }
  s.out_pos += frames;
}

// Feeds frames (nullptr: the end of the stream) and mixes what comes out.
void Resample(AudioSource& s, const float* stereo, size_t frames) {
  static std::array<std::vector<float>, 2> out;
  for (int ch = 0; ch < 2; ++ch) {
    out[ch].clear();
    RunChannel(s, ch, stereo, frames, out[ch]);
  }
  MixChannels(s, out[0], out[1]);
}

// ---- Batches: large blocks, on threads of their own -------------------------

// Input frames of a block, and how many of the bus's ticks a block may stay
// with the resamplers' threads: the program's thread goes on meanwhile, and
// takes the block's output at a tick that does not depend on the threads'
// pace, so that the sink is handed the same sound at the same moments.
constexpr size_t kBlockFrames = 4096;
constexpr uint64_t kPipelineTicks = kSinkBatchDelay / kTick;
static_assert(kPipelineTicks * kTick == kSinkBatchDelay);

// Whether the sink takes its sound in batches, as read at the last tick.
bool gBatch = false;

// The resamplers' threads beside the program's: none where the process may
// use one processor, one for both channels where it may use two, one for
// each channel where it may use three or more.
unsigned ResampleThreads() {
  static const unsigned n = std::min(HostCpusUsable() - 1, 2u);
  return n;
}

// The resamplers' threads: each takes the blocks in order, and of each block
// the channels that are its own (thread i takes channel c where c modulo the
// number of threads is i).
class ResampleWorker {
 public:
  ~ResampleWorker() { Stop(); }

  void Hand(ResampleJob* job) {
    if (lane_count_ == 0) {
      lane_count_ = ResampleThreads();
      for (unsigned i = 0; i < lane_count_; ++i)
        lanes_[i].thread = std::thread([this, i] { Work(i); });
    }
    std::lock_guard lock(m_);
    for (unsigned i = 0; i < lane_count_; ++i) {
      lanes_[i].todo.push_back(job);
      lanes_[i].queued.fetch_add(1, std::memory_order_release);
    }
    work_.notify_all();
  }
  void Wait(ResampleJob* job) {
    std::unique_lock lock(m_);
    done_.wait(lock, [job] { return job->channels_left == 0; });
  }
  void Stop() {
    if (lane_count_ == 0) return;
    {
      std::lock_guard lock(m_);
      stop_ = true;
      work_.notify_all();
    }
    for (unsigned i = 0; i < lane_count_; ++i) {
      lanes_[i].thread.join();
      lanes_[i].todo.clear();
      lanes_[i].queued = 0;
    }
    lane_count_ = 0;
    stop_ = false;
  }

 private:
  struct Lane {
    std::thread thread;
    std::deque<ResampleJob*> todo;
    std::atomic<uint32_t> queued{0};  // todo's length, read without the lock
  };

  // Blocks come every few tens of microseconds while the program runs fast,
  // and each wake-up of a sleeping thread costs the program's thread a
  // system call: where the last block came that soon, a lane waits a moment
  // for the next before it sleeps.
  static constexpr std::chrono::microseconds kAwait{100};
  void AwaitBriefly(const Lane& lane) {
    const auto until = std::chrono::steady_clock::now() + kAwait;
    while (lane.queued.load(std::memory_order_acquire) == 0) {
      for (int i = 0; i < 64; ++i) {
#if defined(__SSE2__)
        _mm_pause();
#endif
      }
      if (std::chrono::steady_clock::now() >= until) return;
    }
  }

  void Work(unsigned lane) {
    const unsigned lanes = lane_count_;
    Lane& me = lanes_[lane];
    std::chrono::steady_clock::time_point finished{};  // the last block's end
    bool soon = false;                                 // the last block came within kAwait
    for (;;) {
      if (soon) AwaitBriefly(me);
      ResampleJob* job;
      {
        std::unique_lock lock(m_);
        work_.wait(lock, [&] { return stop_ || !me.todo.empty(); });
        if (stop_) return;
        job = me.todo.front();
        me.todo.pop_front();
        me.queued.fetch_sub(1, std::memory_order_relaxed);
      }
      soon = std::chrono::steady_clock::now() - finished < kAwait;
      // A channel's resampler is this thread's alone while the block is.
      int handled = 0;
      for (unsigned ch = lane; ch < 2; ch += lanes, ++handled)
        RunChannel(*job->source, int(ch), job->in.data(), job->in.size() / 2, job->out[ch]);
      finished = std::chrono::steady_clock::now();
      std::lock_guard lock(m_);
      job->channels_left -= handled;
      if (job->channels_left == 0) done_.notify_all();
    }
  }

  std::array<Lane, 2> lanes_;
  unsigned lane_count_ = 0;  // set before the threads start
  std::mutex m_;
  std::condition_variable work_, done_;
  bool stop_ = false;
};

// The blocks handed over, in order (declared before the threads, which are
// stopped before they go).
std::deque<std::unique_ptr<ResampleJob>> gJobs;
ResampleWorker gWorker;

// Takes the output of the blocks handed over before tick `until` (all of
// them: ~0), waiting for those not yet done.
void Collect(uint64_t until) {
  while (!gJobs.empty() && gJobs.front()->tick < until) {
    ResampleJob& job = *gJobs.front();
    gWorker.Wait(&job);
    MixChannels(*job.source, job.out[0], job.out[1]);
    --job.source->in_flight;
    gJobs.pop_front();
  }
}

// Hands the source's waiting input to the resampler: to its thread, or here.
void HandOver(AudioSource& s) {
  if (s.pending.empty()) return;
  if (ResampleThreads() > 0) {
    auto job = std::make_unique<ResampleJob>();
    job->source = &s;
    job->in.swap(s.pending);
    job->tick = gTickCount;
    ++s.in_flight;
    gWorker.Hand(job.get());
    gJobs.push_back(std::move(job));
  } else {
    Resample(s, s.pending.data(), s.pending.size() / 2);
  }
  s.pending.clear();
}

// Everything of the source through its resampler, so that this thread may
// use it: the blocks with the thread collected, the waiting input fed.
void Settle(AudioSource& s) {
  if (s.in_flight > 0) Collect(~uint64_t(0));
  if (!s.pending.empty()) {
    Resample(s, s.pending.data(), s.pending.size() / 2);
    s.pending.clear();
  }
}

void EndResampler(AudioSource& s) {
  Settle(s);
  if (!s.Resampling()) return;
  Resample(s, nullptr, 0);
  s.DeleteResampler();
}

// Reads what the sink takes now.
void ReadTakes() {
  const SinkTakes takes = CurrentSink().Takes();
  const VTime from = takes.sound_from;
  if (gBatch && !takes.batch)
    for (auto& s : gSources) Settle(*s);
  gBatch = takes.batch;
  gFirstTaken = SinkFirstAudioFrame(from);
  gResampleFrom = from > kSinkSoundLead ? from - kSinkSoundLead : 0;
}

// Frames written to a source while no resampler needs to run: counted, and
// the resampler (if one runs) given up, to start afresh when it is needed.
void PassOver(AudioSource& s, size_t frames) {
  if (s.in_flight > 0) Collect(~uint64_t(0));
  s.pending.clear();
  s.DeleteResampler();
  s.passed_over = true;
  s.frames += frames;
}

// The input frames between two that fall exactly on an output frame; 0 where
// that is more than a second.
uint64_t RestartPeriod(const AudioSource& s) {
  const uint64_t p =
      s.rate.num / std::gcd(uint64_t(s.rate.num), uint64_t(kSinkAudioRate) * s.rate.den);
  return u128(p) * s.rate.den > s.rate.num ? 0 : p;
}

// Where a resampler given up starts again: the first frame from the next one
// written that falls on an output frame (or that frame itself, where none do
// within a second).
uint64_t AlignedRestart(const AudioSource& s) {
  const uint64_t p = RestartPeriod(s);
  return p ? (s.frames + p - 1) / p * p : s.frames;
}

void Render(AudioSource& s, VTime t) {
  if (s.rendering) return;
  s.rendering = true;
  s.render(s.ctx, t);
  s.rendering = false;
}

// The mix as 16-bit samples: the nearest, ties to even, clipped.
void ToPcm(const float* mix, int16_t* pcm, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Eight at a time, clipped as floats before the conversion (a NaN becomes
  // -32768, as the plain form's lrint makes it); the same samples as below
  // for any mix under 2^48 times the full scale.
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  for (; i + 8 <= n; i += 8) {
    __m128 a = _mm_mul_ps(_mm_loadu_ps(mix + i), scale);
    __m128 b = _mm_mul_ps(_mm_loadu_ps(mix + i + 4), scale);
    a = _mm_min_ps(_mm_max_ps(a, lo), hi);  // max(NaN, lo) is lo
    b = _mm_min_ps(_mm_max_ps(b, lo), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + i),
                     _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
  }
#endif
  for (; i < n; ++i) {
    long v = std::lrint(double(mix[i]) * 32768.0);
    pcm[i] = int16_t(std::clamp(v, -32768L, 32767L));
  }
}

void Emit(uint64_t limit) {
  if (limit <= gOut) return;
  if (gOut < gFirstTaken) {
    ConsumeMix(std::min(limit, gFirstTaken) - gOut);  // frames the sink does not take
    if (limit <= gOut) return;
  }
  size_t n = size_t(limit - gOut);
  gPcm.resize(2 * n);
  ToPcm(MixFrames(gOut, n), gPcm.data(), 2 * n);
  ConsumeMix(n);
  CurrentSink().OnAudio(gPcm.data(), n);
}

void OnTick(void*) {
  AudioUpdate(false);
  ++gTickCount;
  gTick = ScheduleAt(VTime(gTickCount + 1) * kTick, OnTick, nullptr);
}

void FreeSources() {
  // The blocks still with the resamplers' threads are dropped with their
  // sources.
  for (auto& job : gJobs) gWorker.Wait(job.get());
  gJobs.clear();
  gSources.clear();  // each source releases its resampler
}

}  // namespace

AudioSource* AudioAddSource(std::string_view name, AudioRenderFn render, void* ctx,
                            AudioRate rate) {
  auto s = std::make_unique<AudioSource>();
  s->name = std::string(name);
  s->render = render;
  s->ctx = ctx;
  s->rate = rate;
  s->origin = Now();
  s->out_pos = OutputIndexAt(s->origin);
  gSources.push_back(std::move(s));
  return gSources.back().get();
}

void AudioSetRate(AudioSource* s, AudioRate rate) {
  if (rate == s->rate) return;
  Render(*s, Now());
  EndResampler(*s);
  s->rate = rate;
  s->origin = Now();
  s->frames = 0;
  s->out_pos = OutputIndexAt(s->origin);
  s->passed_over = false;
}

AudioRate AudioSourceRate(const AudioSource* s) {
  return s->rate;
}

size_t AudioFramesDue(const AudioSource* s, VTime t) {
  if (t <= s->origin) return 0;
  // Frame n begins at origin + ceil(n * den / num seconds); it is due when
  // that lies before t.
  u128 d = t - s->origin - 1;
  uint64_t due = uint64_t(d * s->rate.num / (u128(s->rate.den) * kPsPerSecond)) + 1;
  return due > s->frames ? size_t(due - s->frames) : 0;
}

uint64_t AudioFramesWritten(const AudioSource* s) {
  return s->frames;
}

VTime AudioFrameTime(const AudioSource* s, uint64_t n) {
  u128 num = u128(n) * s->rate.den * kPsPerSecond;
  return s->origin + VTime((num + s->rate.num - 1) / s->rate.num);
}

void AudioWrite(AudioSource* s, const float* stereo, size_t frames) {
  if (frames == 0) return;
  if (IsDirect(s->rate)) {
    if (s->frames == 0) s->out_pos = OutputIndexAt(s->origin);
    if (s->out_pos + frames > gFirstTaken) MixAt(s->out_pos, stereo, frames);
    s->out_pos += frames;
  } else if (Now() <= gResampleFrom) {
    // These frames all lie before the resamplers' restart for the sink.
    PassOver(*s, frames);
    return;
  } else {
    if (!s->Resampling() && s->passed_over) {
      // The resampler starts again at an input frame that falls on an output
      // frame, so that its output lies where a resampler running since the
      // segment's start puts it.
      const uint64_t n0 = AlignedRestart(*s);
      if (n0 >= s->frames + frames) {
        PassOver(*s, frames);
        return;
      }
      const size_t skip = size_t(n0 - s->frames);
      PassOver(*s, skip);
      stereo += 2 * skip;
      frames -= skip;
      if (frames == 0) return;
      StartResampler(*s);
      if (n0 % RestartPeriod(*s) == 0)
        s->out_pos = OutputIndexAt(s->origin) +
                     uint64_t(u128(n0) * kSinkAudioRate * s->rate.den / s->rate.num);
    } else if (!s->Resampling()) {
      StartResampler(*s);
    }
    if (gBatch) {
      s->pending.insert(s->pending.end(), stereo, stereo + 2 * frames);
      if (s->pending.size() >= 2 * kBlockFrames) HandOver(*s);
    } else {
      Resample(*s, stereo, frames);
    }
  }
  s->frames += frames;
}

VTime AudioUntakenUntil() {
  return gResampleFrom;
}

void AudioPassOver(AudioSource* s, size_t frames) {
  if (frames == 0) return;
  if (IsDirect(s->rate)) {
    if (s->frames == 0) s->out_pos = OutputIndexAt(s->origin);
    s->out_pos += frames;
    s->frames += frames;
  } else {
    PassOver(*s, frames);
  }
}

void AudioWriteSilence(AudioSource* s, size_t frames) {
  if (IsDirect(s->rate)) {
    // Adding zeros leaves the mix as it is (it holds no negative zero).
    AudioPassOver(s, frames);
    return;
  }
  static const std::vector<float> zeros(2 * 1024, 0.0f);
  while (frames > 0) {
    size_t n = std::min<size_t>(frames, 1024);
    AudioWrite(s, zeros.data(), n);
    frames -= n;
  }
}

void AudioUpdate(bool final) {
  const VTime now = Now();
  for (auto& s : gSources) Render(*s, now);
  if (!final && gTickCount >= kPipelineTicks) Collect(gTickCount - kPipelineTicks + 1);
  // A source passed over goes on from where its frames have reached.
  for (auto& s : gSources)
    if (s->passed_over && !s->Resampling())
      s->out_pos = OutputIndexAt(AudioFrameTime(s.get(), s->frames));
  const uint64_t due = OutputDue(now);
  if (final) {
    for (auto& s : gSources) EndResampler(*s);
    Emit(due);
    return;
  }
  uint64_t limit = due;
  for (auto& s : gSources) limit = std::min(limit, s->out_pos);
  Emit(limit);
  ReadTakes();
}

uint64_t AudioFramesOut() {
  return gOut;
}

void AudioReset() {
  FreeSources();
  gMix.clear();
  gMixHead = 0;
  gOut = 0;
  gTickCount = 0;
  ReadTakes();
  gTick = ScheduleAt(kTick, OnTick, nullptr);
}

}  // namespace machine
