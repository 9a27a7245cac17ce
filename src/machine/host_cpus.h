// The processors of the real machine that this process may run on, for the
// threads that the machine and the host start beside the program's own (the
// audio bus's resampler, the frame recorder's workers). Nothing of the
// virtual PC depends on it: it decides only how the same work is shared.
#pragma once

namespace machine {

// The processors in the process's affinity mask (sched_getaffinity; under
// taskset -c 11-14, four), at least 1; 1 where threads are not available.
unsigned HostCpusUsable();

}  // namespace machine
