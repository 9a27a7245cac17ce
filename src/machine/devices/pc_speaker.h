// The PC speaker: timer channel 2's output gated by port 61h, heard as the
// average of its level over each output sample.
#pragma once

namespace machine {

// Power-on: adds the speaker to the audio bus (after AudioReset and PitReset).
void PcSpeakerReset();

}  // namespace machine
