// The whole show on every reference set-up, run afresh (every run loads the
// program anew, in this process) and held against
// tests/references/show.txt: per second of virtual time the pictures, the
// sound, the song positions and the frame count; then the totals, the
// console text and the exit code. A difference names the set-up, the first
// second that differs and what differs there, and how to look at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framehash/reference_setups.h"
#include "references/reference_support.h"

namespace {

using host::web::ReferenceSetup;
using references::Words;

constexpr const char* kFile = "show.txt";

// The words of a per-second line: LABEL SECOND frames N FIRST-LAST picture
// DIGEST sound DIGEST song FROM-TO DIGEST.
struct SecondField {
  const char* what;
  int first, last;  // word indices
};
const SecondField kSecondFields[] = {
    {"the frame count", 3, 4},
    {"the picture", 6, 6},
    {"the sound", 8, 8},
    {"the song positions", 10, 11},
};
constexpr size_t kSecondWords = 12;

// The words of the end line: LABEL end frames N sound N run DIGEST exit CODE
// console "TEXT".
struct EndField {
  const char* what;
  int index;
};
const EndField kEndFields[] = {
    {"the total frame count", 3},
    {"the total of sound frames", 5},
    {"the exit code", 9},
};
constexpr size_t kEndWords = 11;

std::string Console(const std::string& line) {
  const size_t at = line.find(" console ");
  return at == std::string::npos ? "" : line.substr(at + 9);
}

// What differs between two lines of one second; empty when nothing does.
std::vector<const char*> SecondDifferences(const std::vector<std::string>& a,
                                           const std::vector<std::string>& b) {
  std::vector<const char*> what;
  if (a.size() != kSecondWords || b.size() != kSecondWords) return {"the line's form"};
  for (const SecondField& f : kSecondFields)
    for (int i = f.first; i <= f.last; ++i)
      if (a[size_t(i)] != b[size_t(i)]) {
        what.push_back(f.what);
        break;
      }
  return what;
}

std::string Join(const std::vector<const char*>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

// The lines of a run of the set-up: the program is loaded afresh for it.
std::string FreshRun(const ReferenceSetup& setup) {
  std::string lines;
  host::web::RunReferenceSetup(setup, [&lines](const std::string& l) { lines = l; });
  return lines;
}

struct Run {
  std::vector<std::string> lines;                 // one per second
  std::vector<std::vector<std::string>> seconds;  // their words
  std::string end;                                // the end line
};

Run Parse(const std::vector<std::string>& lines) {
  Run run;
  for (const std::string& l : lines) {
    std::vector<std::string> w = Words(l);
    if (w.size() > 1 && w[1] == "end") {
      run.end = l;
    } else {
      run.lines.push_back(l);
      run.seconds.push_back(std::move(w));
    }
  }
  return run;
}

// How to see second `s` of the set-up with the program, from its line.
std::string HowToLook(const ReferenceSetup& setup, size_t s, const std::vector<std::string>& w) {
  std::string frames;
  long last_frame = 0;
  if (w.size() == kSecondWords && w[4] != "-") {
    const size_t dash = w[4].find('-');
    last_frame = std::atol(w[4].substr(dash + 1).c_str());
    char names[96];
    std::snprintf(names, sizeof names, "frame-%06ld.png to frame-%06ld.png",
                  std::atol(w[4].substr(0, dash).c_str()), last_frame);
    frames = std::string(names) + " (frames " + w[4] + " in frames.csv) and ";
  }
  return "  to look at it: hazeloop " + std::string(setup.options) +
         " --record-frames DIR --max-seconds " + std::to_string(s + 1) + " writes " + frames +
         "audio.wav, whose second " + std::to_string(s) + " starts at sample frame " +
         std::to_string(s * 48000) + "; hazeloop-framehash --setup " + setup.label +
         " prints these lines, and hazeloop-framehash " + setup.options + " --frames " +
         std::to_string(last_frame + 1) + " one digest per frame up to there\n";
}

// The whole comparison as one message; empty when the run is the reference.
std::string Compare(const ReferenceSetup& setup, const Run& ref, const Run& now) {
  std::string first;  // the first second that differs, in detail
  size_t first_second = 0, last_second = 0;
  std::vector<std::string> first_words;
  int differing = 0;
  std::vector<int> per_field(std::size(kSecondFields), 0);
  const size_t n = std::max(ref.seconds.size(), now.seconds.size());
  for (size_t s = 0; s < n; ++s) {
    std::string detail;
    if (s >= ref.seconds.size()) {
      detail = "the run goes on past the reference's last second (" +
               std::to_string(ref.seconds.size() - 1) + ")";
    } else if (s >= now.seconds.size()) {
      detail = "the run ends before it (in second " + std::to_string(now.seconds.size() - 1) + ")";
    } else {
      const std::vector<const char*> what = SecondDifferences(ref.seconds[s], now.seconds[s]);
      if (what.empty()) continue;
      for (size_t f = 0; f < std::size(kSecondFields); ++f)
        if (std::find(what.begin(), what.end(), kSecondFields[f].what) != what.end())
          ++per_field[f];
      detail = Join(what) + " differ" + (what.size() == 1 ? "s" : "");
    }
    ++differing;
    last_second = s;
    if (!first.empty()) continue;
    first_second = s;
    first_words = s < ref.seconds.size() ? ref.seconds[s] : now.seconds[s];
    first = "  first in second " + std::to_string(s) + ": " + detail + "\n";
  }
  std::string message;
  if (!first.empty()) {
    message += first;
    for (const Run* r : {&ref, &now})
      if (first_second < r->lines.size())
        message += std::string(r == &ref ? "    reference: " : "    now:       ") +
                   r->lines[first_second] + "\n";
    std::string counts;
    for (size_t f = 0; f < std::size(kSecondFields); ++f)
      if (per_field[f] != 0)
        counts += std::string(counts.empty() ? "" : ", ") + kSecondFields[f].what + " in " +
                  std::to_string(per_field[f]);
    message += "  " + std::to_string(differing) + " of " + std::to_string(n) +
               " seconds differ, from second " + std::to_string(first_second) + " to " +
               std::to_string(last_second) + (counts.empty() ? "" : " (" + counts + ")") + "\n";
  }
  const std::vector<std::string> a = Words(ref.end), b = Words(now.end);
  if (a.size() < kEndWords || b.size() < kEndWords) {
    if (ref.end != now.end)
      message += "  the end line differs:\n    reference: " + ref.end +
                 "\n    now:       " + now.end + "\n";
  } else {
    for (const EndField& f : kEndFields)
      if (a[size_t(f.index)] != b[size_t(f.index)])
        message += "  " + std::string(f.what) + " differs: " + a[size_t(f.index)] +
                   " in the reference, " + b[size_t(f.index)] + " now\n";
    if (Console(ref.end) != Console(now.end))
      message +=
          "  the console text (the farewell line) differs:\n    reference: " + Console(ref.end) +
          "\n    now:       " + Console(now.end) + "\n";
  }
  if (message.empty() && ref.end != now.end)
    message += "  the run's digest differs:\n    reference: " + ref.end +
               "\n    now:       " + now.end + "\n";
  if (message.empty()) return "";
  return std::string(setup.label) + " (" + setup.options + "): the show's output differs from " +
         "tests/references/" + kFile + "\n" + message +
         HowToLook(setup, first.empty() ? 0 : first_second, first_words) +
         "  if the change is meant, scripts/update-references.sh rewrites the references\n";
}

class ShowReference : public ::testing::Test {
 public:
  explicit ShowReference(const ReferenceSetup& setup) : setup_(setup) {}

  void TestBody() override {
    const std::string prefix = std::string(setup_.label) + " ";
    bool found = false;
    const std::vector<std::string> ref =
        references::ReadLines(references::ReferencePath(kFile), prefix, found);
    ASSERT_TRUE(found) << references::ReferencePath(kFile) << " cannot be read";
    ASSERT_FALSE(ref.empty()) << kFile << " has no lines for " << setup_.label
                              << "; scripts/update-references.sh writes them";
    const std::string fresh = FreshRun(setup_);
    ASSERT_EQ(fresh.find(" error "), std::string::npos) << fresh;
    const std::string message =
        Compare(setup_, Parse(ref), Parse(references::LinesWith(fresh, prefix)));
    EXPECT_TRUE(message.empty()) << message;
  }

 private:
  const ReferenceSetup& setup_;
};

// One test per set-up, named after it: ShowReference.sb16, ShowReference.step_9.
const bool kRegistered = [] {
  for (int i = 0; i < host::web::kReferenceSetupCount; ++i) {
    const ReferenceSetup& setup = host::web::kReferenceSetups[i];
    ::testing::RegisterTest("ShowReference", setup.label, nullptr, nullptr, __FILE__, __LINE__,
                            [&setup]() -> ::testing::Test* { return new ShowReference(setup); });
  }
  return true;
}();

}  // namespace
