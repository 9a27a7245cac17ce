// Tokenising and number parsing for the module sources; the Amiga period
// table of the three octaves that the score may use.
#include "text.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace modbuild {

namespace {

// ProTracker periods, fine-tune 0, C-1 to B-3.
constexpr std::array<int, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// Same order as the columns of kPeriods, so note index = octave row * 12 + position here. Each
// name is two characters wide, which leaves the third character of a note for the octave digit.
constexpr std::array<const char*, 12> kNoteNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                    "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

// Scans each line character by character. Quotes only switch splitting off and do not end a word,
// so a"b c"d becomes the single token ab cd.
std::vector<SourceLine> SplitLines(const std::string& text, const std::string& file) {
  std::vector<SourceLine> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    // getline removes only the '\n'; with CRLF text the '\r' would otherwise stick to the last
    // token.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    SourceLine line;
    line.number = number;
    line.indented = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
    std::string token;
    bool inToken = false;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (quoted) {
        if (c == '"') {
          quoted = false;
        } else {
          token += c;
        }
        continue;
      }
      if (c == '#' && !inToken) break;  // a comment starts a word; C#2 is a note
      if (c == '"') {
        quoted = true;
        // Set at the opening quote, so that "" still yields a token, an empty one.
        inToken = true;
        continue;
      }
      if (c == ' ' || c == '\t') {
        if (inToken) line.tokens.push_back(token);
        token.clear();
        inToken = false;
        continue;
      }
      token += c;
      inToken = true;
    }
    // Quotes cannot span lines, because the scan state starts afresh on each one.
    if (quoted) throw SourceError(file, number, "unterminated quote");
    if (inToken) line.tokens.push_back(token);
    // Blank and comment-only lines are dropped but were counted, so the stored numbers still match
    // the file.
    if (!line.tokens.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string ReadTextFile(const std::string& path) {
  // Binary mode passes line endings through unchanged; SplitLines deals with the '\r'.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void LineReader::Fail(const std::string& message) const {
  throw SourceError(file_, line_.number, message);
}

int LineReader::Integer(const std::string& token, int low, int high) const {
  char* end = nullptr;
  const long value = std::strtol(token.c_str(), &end, 10);
  // For an empty token, end already points at the terminator, hence the separate test. Trailing
  // characters such as the "x" in "12x" are rejected.
  if (token.empty() || *end != '\0') Fail("expected a whole number, got '" + token + "'");
  // Compared as long, before the cast to int could change the value.
  if (value < low || value > high) {
    Fail("'" + token + "' is outside " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int>(value);
}

double LineReader::Number(const std::string& token) const {
  char* end = nullptr;
  const double value = std::strtod(token.c_str(), &end);
  if (token.empty() || *end != '\0') Fail("expected a number, got '" + token + "'");
  return value;
}

double LineReader::Seconds(const std::string& token) const {
  // Must come before the plain "s" test, since "30ms" also ends in 's' and would leave "30m". Here
  // it gives 30 / 1000 = 0.03.
  if (token.size() > 2 && token.compare(token.size() - 2, 2, "ms") == 0) {
    return Number(token.substr(0, token.size() - 2)) / 1000.0;
  }
  if (token.size() > 1 && token.back() == 's') return Number(token.substr(0, token.size() - 1));
  Fail("expected a time such as 30ms or 0.5s, got '" + token + "'");
}

int NoteIndex(std::string_view note) {
  if (note.size() != 3) return -1;
  const int octave = note[2] - '0';
  if (octave < 1 || octave > 3) return -1;
  for (int i = 0; i < 12; ++i) {
    // "C#2" has octave 2 and i = 1, giving 12 + 1 = 13, whose period is 404.
    if (note.substr(0, 2) == kNoteNames[i]) return (octave - 1) * 12 + i;
  }
  return -1;
}

int NotePeriod(std::string_view note) {
  const int index = NoteIndex(note);
  return index < 0 ? 0 : kPeriods[index];
}

int PeriodOfIndex(int index) {
  // A negative index wraps to a huge size_t, so at() throws std::out_of_range for it as well as
  // for 36 and up.
  return kPeriods.at(static_cast<std::size_t>(index));
}

std::string NoteName(int period) {
  for (int i = 0; i < 36; ++i) {
    // Exact matches only. 404 is found at i = 13: 13 % 12 = 1 gives "C#" and 13 / 12 = 1 gives
    // '2'.
    if (kPeriods[i] == period) return std::string(kNoteNames[i % 12]) + char('1' + i / 12);
  }
  return "???";
}

}  // namespace modbuild
