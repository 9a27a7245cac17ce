// Moments of the show: reading them, their retraces, and times written back.
#include "start/show_time.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

// A number of seconds, 0 or more, that is the whole of `text` (digits with
// at most one point; no sign, no exponent).
bool ReadSeconds(const std::string& text, double& out) {
  // The checks leave only digits and at most one point, so strtod reads the whole string; "5." and
  // ".5" pass, a lone "." does not.
  if (text.empty() || text.size() > 16 || text == ".") return false;
  if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
  if (text.find('.') != text.rfind('.')) return false;
  out = std::strtod(text.c_str(), nullptr);
  return true;
}

// One to six digits, so that atoi on the same text cannot overflow an int.
bool Digits(const std::string& text) {
  return !text.empty() && text.size() <= 6 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// `out` is written only on success; an empty string returned means it was.
std::string ReadMoment(const std::string& text, const Show& show, Moment& out) {
  // Names are tried before numbers and times, and a show without names skips the loop.
  for (int s = 1; s <= show.step_count && show.step_names; ++s)
    if (text == show.step_names[s - 1]) {
      out = Moment{s, 0};
      return "";
    }
  // Text beginning with "step" is never tried as a time: a missing, zero or too large number gets
  // the range message.
  if (text.rfind("step", 0) == 0 && show.step_count > 0) {
    const std::string n = text.substr(4);
    const int s = Digits(n) ? std::atoi(n.c_str()) : 0;
    if (s < 1 || s > show.step_count)
      return "the show has steps step1 to step" + std::to_string(show.step_count);
    out = Moment{s, 0};
    return "";
  }
  double seconds = 0;
  const size_t colon = text.find(':');
  bool ok = false;
  if (colon == std::string::npos) {
    ok = ReadSeconds(text, seconds);
  } else {
    // M:SS with optional decimals: the seconds below 60, two digits.
    const std::string m = text.substr(0, colon), s = text.substr(colon + 1);
    double sec = 0;
    // The length is tested before s[2] is looked at. "1:02.5" gives 1 * 60 + 2.5 = 62.5; "1:5" and
    // "1:60" are refused.
    if (Digits(m) && s.size() >= 2 && Digits(s.substr(0, 2)) && (s.size() == 2 || s[2] == '.') &&
        ReadSeconds(s, sec) && sec < 60) {
      seconds = std::atoi(m.c_str()) * 60.0 + sec;
      ok = true;
    }
  }
  const std::string what =
      show.step_count > 0 ? "not a time (seconds, or M:SS.s) or a step (a name or step1 to step" +
                                std::to_string(show.step_count) + ")"
                          : "not a time (seconds, or M:SS.s)";
  // The limit also catches long minute counts: "16666:40" is exactly 1e6 seconds and is refused.
  if (!ok || !(seconds < 1e6)) return what;
  // Rounded to whole microseconds before scaling, so 62.5 becomes 62500000 of them.
  out = Moment{0, machine::VTime(std::llround(seconds * 1e6)) * machine::kPsPerUs};
  return "";
}

uint64_t MomentRetrace(const Moment& m, const Timeline& timeline) {
  // A time needs nothing from `timeline`; only a step is looked up in it.
  if (m.step == 0) return RetraceAt(m.time);
  for (const StepStart& s : timeline.steps)
    if (s.step == m.step) return s.retrace;
  return timeline.end_retrace;
}

std::string FormatShowTime(machine::VTime t, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 6) decimals = 6;
  // Microseconds in the last place shown: 2 decimals give 10000, 6 give 1.
  uint64_t unit = 1;
  for (int i = 0; i < 6 - decimals; ++i) unit *= 10;
  // Rounded to the places shown, then split.
  const uint64_t us = (t / machine::kPsPerUs + unit / 2) / unit * unit;
  // Splitting after the rounding lets it carry: 59.996 s at 2 decimals becomes 60000000 us and
  // prints as 1:00.00.
  const uint64_t whole = us / 1000000;
  char text[48];
  if (decimals == 0)
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%0*" PRIu64, whole / 60, whole % 60,
                  decimals, (us % 1000000) / unit);
  return text;
}

std::string StepTable(const Timeline& timeline) {
  std::string out = "step  start    retrace  name\n";
  char line[96];
  for (const StepStart& s : timeline.steps) {
    std::snprintf(line, sizeof line, "%4d  %-7s  %7" PRIu64 "  %s\n", s.step,
                  FormatShowTime(RetraceTime(s.retrace)).c_str(), s.retrace, s.name.c_str());
    out += line;
  }
  // The time is the program's own end, which can fall before the retrace printed beside it.
  std::snprintf(line, sizeof line, "the show ends at %s (retrace %" PRIu64 ")\n",
                FormatShowTime(timeline.end).c_str(), timeline.end_retrace);
  return out + line;
}

}  // namespace host
