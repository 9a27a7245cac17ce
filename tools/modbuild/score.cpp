// Reads the score text into patterns and the order list. Tracks can be
// built from other tracks (a copy, a transposition, phrases placed at a
// row), edited row by row and given volume slides at their notes' ends; a
// pattern puts four tracks side by side.
// Every cell is checked against what the show's player does, so that the
// module sounds the same in it as in other trackers.
#include "score.h"

#include <cctype>
#include <map>
#include <optional>

#include "text.h"

namespace modbuild {

namespace {

struct Track {
  std::array<Cell, kRows> cells{};
};

struct Parser {
  const std::string& file;
  const std::vector<Sample>& samples;
  Score score;
  std::map<std::string, Track> tracks;
  std::map<std::string, int> patternNumbers;
  Track* current = nullptr;
  std::string currentName;

  const Sample* FindSample(const std::string& id) const {
    for (const Sample& s : samples) {
      if (s.id == id) return &s;
    }
    return nullptr;
  }

  const Track& FindTrack(const LineReader& in, const std::string& name) const {
    const auto it = tracks.find(name);
    if (it == tracks.end()) in.Fail("unknown track '" + name + "'");
    return it->second;
  }

  // "0", "0,8,16", "4-60/8" and lists of these.
  std::vector<int> Rows(const LineReader& in, const std::string& list) const {
    std::vector<int> rows;
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t comma = list.find(',', start);
      const std::string part =
          list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const std::size_t dash = part.find('-');
      if (dash == std::string::npos) {
        rows.push_back(in.Integer(part, 0, kRows - 1));
      } else {
        const std::size_t slash = part.find('/');
        const int from = in.Integer(part.substr(0, dash), 0, kRows - 1);
        const int to =
            in.Integer(part.substr(dash + 1, slash == std::string::npos ? std::string::npos
                                                                        : slash - dash - 1),
                       0, kRows - 1);
        const int step =
            slash == std::string::npos ? 1 : in.Integer(part.substr(slash + 1), 1, kRows);
        if (to < from) in.Fail("row range '" + part + "' runs backwards");
        for (int r = from; r <= to; r += step) rows.push_back(r);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return rows;
  }

  static bool IsEffectToken(const std::string& t) {
    if (t.size() != 3) return false;
    for (char c : t) {
      if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) return false;
    }
    return true;
  }

  Cell ParseCell(const LineReader& in, const std::vector<std::string>& t, std::size_t first) {
    Cell cell;
    bool haveNote = false, haveSample = false, haveEffect = false;
    for (std::size_t i = first; i < t.size(); ++i) {
      const std::string& token = t[i];
      if (token == "---" || NotePeriod(token) != 0) {
        if (haveNote || haveSample || haveEffect) in.Fail("a cell is: note, sample, effect");
        cell.period = NotePeriod(token);
        haveNote = true;
      } else if (token == "..") {
        if (haveSample || haveEffect) in.Fail("a cell is: note, sample, effect");
        haveSample = true;
      } else if (IsEffectToken(token)) {
        if (haveEffect) in.Fail("one effect per cell");
        const int value = std::stoi(token, nullptr, 16);
        cell.effect = value >> 8;
        cell.param = value & 0xFF;
        haveEffect = true;
      } else if (std::islower(static_cast<unsigned char>(token[0]))) {
        if (haveSample || haveEffect) in.Fail("a cell is: note, sample, effect");
        const Sample* sample = FindSample(token);
        if (sample == nullptr) in.Fail("unknown sample '" + token + "'");
        cell.sample = sample->slot;
        haveSample = true;
      } else {
        in.Fail("cannot read '" + token +
                "' (a note such as C-2 or C#2 in octaves 1 to 3, "
                "---, a sample id, .., or an effect such as A04)");
      }
    }
    CheckCell(in, cell);
    return cell;
  }

  // The effects the module may use, and how, so that the show's player and
  // other players agree on what they do.
  void CheckCell(const LineReader& in, const Cell& cell) const {
    const int x = cell.param >> 4, y = cell.param & 15;
    switch (cell.effect) {
      case 0x0:
        if (cell.param != 0) in.Fail("arpeggio is not played by the show's player");
        break;
      case 0x3:
        if (cell.param == 0) in.Fail("3xx needs a speed (the player keeps no memory for 300)");
        break;
      case 0x5:
        if (cell.period != 0) in.Fail("5xy with a note starts the note in the show's player");
        [[fallthrough]];
      case 0xA:
        if ((x != 0) == (y != 0)) in.Fail("a volume slide gives one speed: x0 up or 0y down");
        break;
      case 0x9: {
        if (cell.period == 0 || cell.sample == 0) in.Fail("9xx goes with a note and a sample");
        for (const Sample& s : samples) {
          if (s.slot == cell.sample && cell.param * 256 >= static_cast<int>(s.data.size())) {
            in.Fail("9xx starts past the end of '" + s.id + "'");
          }
        }
        if (cell.param == 0) in.Fail("900 repeats an earlier offset in other players");
        break;
      }
      case 0xC:
        if (cell.param > 64) in.Fail("a volume is 00 to 40 (hexadecimal)");
        break;
      case 0xD:
        if (cell.param != 0) in.Fail("only D00 is used: every pattern plays its 64 rows");
        break;
      case 0xE:
        // E8x is a pan setting in some players: only the show's own hard
        // panning is written (E80 left, E8F right). E90 retriggers nothing.
        if (cell.param != 0x80 && cell.param != 0x8F && cell.param != 0x90) {
          in.Fail("of the extended effects only E80, E8F and E90 are used");
        }
        break;
      case 0xF:
        if (cell.param == 0 || cell.param >= 32) in.Fail("Fxx sets the speed: 01 to 1F");
        break;
      default:
        in.Fail("effect " + std::string(1, "0123456789ABCDEF"[cell.effect]) +
                " is not used by this module");
    }
  }

  // A note starts where a cell has a period that no tone portamento
  // (3xx, 5xy) glides to; a note stops at the next note or at a C00.
  static bool StartsNote(const Cell& cell) {
    return cell.period != 0 && cell.effect != 0x3 && cell.effect != 0x5;
  }
  static bool StopsNote(const Cell& cell) {
    return StartsNote(cell) || (cell.effect == 0xC && cell.param == 0);
  }

  // The slide goes on the last row of the note that holds no effect of its
  // own (a glide on the last rows keeps its effect and plays softer); the
  // end of the pattern stops the last note too.
  static void Release(Track& track, const Cell& slide) {
    for (int r = 0; r < kRows; ++r) {
      if (!StartsNote(track.cells[r])) continue;
      int stop = r + 1;
      while (stop < kRows && !StopsNote(track.cells[stop])) ++stop;
      for (int last = stop - 1; last >= r; --last) {
        Cell& cell = track.cells[last];
        if (cell.effect != 0 || cell.param != 0) continue;
        cell.effect = slide.effect;
        cell.param = slide.param;
        break;
      }
    }
  }

  static void Transpose(const LineReader& in, Track& track, int semitones) {
    if (semitones == 0) return;
    for (Cell& cell : track.cells) {
      if (cell.period == 0) continue;
      int index = -1;
      for (int i = 0; i < 36; ++i) {
        if (PeriodOfIndex(i) == cell.period) index = i;
      }
      const int moved = index + semitones;
      if (moved < 0 || moved >= 36) in.Fail("transposition leaves octaves 1 to 3");
      cell.period = PeriodOfIndex(moved);
    }
  }

  int Semitones(const LineReader& in, const std::string& token) const {
    return in.Integer(token[0] == '+' ? token.substr(1) : token, -35, 35);
  }

  void Line(const SourceLine& line) {
    const LineReader in(file, line);
    const auto& t = line.tokens;
    const std::string& word = t[0];
    if (word == "title") {
      if (t.size() != 2 || t[1].size() > 20) in.Fail("expected: title \"at most 20 characters\"");
      score.title = t[1];
      current = nullptr;
    } else if (word == "track") {
      // track NAME [: BASE] [transpose N]
      if (t.size() < 2) in.Fail("expected: track NAME [: BASE] [transpose N]");
      if (tracks.count(t[1]) != 0) in.Fail("track '" + t[1] + "' defined twice");
      Track track;
      std::size_t i = 2;
      if (i < t.size() && t[i] == ":") {
        if (i + 1 >= t.size()) in.Fail("':' needs a base track");
        track = FindTrack(in, t[i + 1]);
        i += 2;
      }
      if (i + 1 < t.size() && t[i] == "transpose") {
        Transpose(in, track, Semitones(in, t[i + 1]));
        i += 2;
      }
      if (i != t.size()) in.Fail("unexpected '" + t[i] + "'");
      current = &tracks.emplace(t[1], track).first->second;
      currentName = t[1];
    } else if (word == "pattern") {
      if (t.size() != 2 + kChannels) in.Fail("expected: pattern NAME TRACK1 TRACK2 TRACK3 TRACK4");
      if (patternNumbers.count(t[1]) != 0) in.Fail("pattern '" + t[1] + "' defined twice");
      Pattern pattern;
      pattern.name = t[1];
      for (int ch = 0; ch < kChannels; ++ch) {
        const std::string& name = t[2 + static_cast<std::size_t>(ch)];
        if (name == "-") continue;
        const Track& track = FindTrack(in, name);
        for (int r = 0; r < kRows; ++r) pattern.rows[r][ch] = track.cells[r];
      }
      patternNumbers[t[1]] = static_cast<int>(score.patterns.size());
      score.patterns.push_back(pattern);
      current = nullptr;
    } else if (word == "order") {
      for (std::size_t i = 1; i < t.size(); ++i) {
        const auto it = patternNumbers.find(t[i]);
        if (it == patternNumbers.end()) in.Fail("unknown pattern '" + t[i] + "'");
        score.orders.push_back(it->second);
      }
      current = nullptr;
    } else if (current == nullptr) {
      in.Fail("'" + word + "' outside a track");
    } else if (word == "use") {
      // use TRACK [at ROW] [transpose N]
      if (t.size() < 2) in.Fail("expected: use TRACK [at ROW] [transpose N]");
      Track phrase = FindTrack(in, t[1]);
      int at = 0;
      std::size_t i = 2;
      if (i + 1 < t.size() && t[i] == "at") {
        at = in.Integer(t[i + 1], 0, kRows - 1);
        i += 2;
      }
      if (i + 1 < t.size() && t[i] == "transpose") {
        Transpose(in, phrase, Semitones(in, t[i + 1]));
        i += 2;
      }
      if (i != t.size()) in.Fail("unexpected '" + t[i] + "'");
      for (int r = 0; r < kRows; ++r) {
        if (phrase.cells[r].Empty()) continue;
        if (r + at >= kRows)
          in.Fail("'" + t[1] + "' runs past row 63 when placed at " + std::to_string(at));
        current->cells[r + at] = phrase.cells[r];
      }
    } else if (word == "release") {
      // release A0y: every note of the track slides down on its last row
      // before the next note, a C00 or the pattern's end, so that it does
      // not stop with a hard step from full volume.
      if (t.size() != 2) in.Fail("expected: release A0y");
      const Cell slide = ParseCell(in, t, 1);
      if (slide.effect != 0xA || slide.param == 0 || slide.param > 0x0F || slide.period != 0 ||
          slide.sample != 0) {
        in.Fail("release takes a downward volume slide, A01 to A0F");
      }
      Release(*current, slide);
    } else if (word == "level") {
      // level Cxx: every note of the track as it stands that holds no effect
      // of its own starts at volume xx rather than its sample's volume
      // (before release, which then finds those cells taken).
      if (t.size() != 2) in.Fail("expected: level Cxx");
      const Cell level = ParseCell(in, t, 1);
      if (level.effect != 0xC || level.period != 0 || level.sample != 0)
        in.Fail("level takes a volume, C00 to C40");
      for (Cell& cell : current->cells) {
        if (StartsNote(cell) && cell.effect == 0 && cell.param == 0) {
          cell.effect = level.effect;
          cell.param = level.param;
        }
      }
    } else if (word == "clear") {
      if (t.size() != 2) in.Fail("expected: clear ROWS");
      for (int r : Rows(in, t[1])) current->cells[r] = Cell{};
    } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      const Cell cell = ParseCell(in, t, 1);
      for (int r : Rows(in, word)) {
        if (cell.effect == 0xD && r != kRows - 1) in.Fail("D00 stands only on row 63");
        current->cells[r] = cell;
      }
    } else {
      in.Fail("unknown line '" + word + "'");
    }
  }
};

}  // namespace

Score ParseScore(const std::string& text, const std::string& file,
                 const std::vector<Sample>& samples) {
  Parser parser{file, samples, {}, {}, {}, nullptr, {}};
  for (const SourceLine& line : SplitLines(text, file)) parser.Line(line);
  if (parser.score.orders.empty()) throw SourceError(file, 1, "the score has no order list");
  return parser.score;
}

Score ReadScore(const std::string& path, const std::vector<Sample>& samples) {
  return ParseScore(ReadTextFile(path), path, samples);
}

}  // namespace modbuild
