// Line-oriented reading of the module's text sources (sample recipes and
// score): comments, quoted strings, tokens, numbers with units, note names
// and the error type that carries file and line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace modbuild {

// An error in a source file, reported as "file:line: message".
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& message)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + message) {}
};

struct SourceLine {
  int number = 0;                   // 1-based line number
  bool indented = false;            // the line starts with white space
  std::vector<std::string> tokens;  // white-space separated, quotes removed
};

// Splits a file's text into non-empty lines of tokens; a word that begins
// with '#' starts a comment (so "C#2" stays a note).
std::vector<SourceLine> SplitLines(const std::string& text, const std::string& file);

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Parsing helpers; each throws SourceError on bad input.
class LineReader {
 public:
  LineReader(const std::string& file, const SourceLine& line) : file_(file), line_(line) {}
  [[noreturn]] void Fail(const std::string& message) const;
  int Integer(const std::string& token, int low, int high) const;
  double Number(const std::string& token) const;
  // A time: "30ms", "0.2s"; returns seconds.
  double Seconds(const std::string& token) const;
  const std::string& file() const { return file_; }
  int number() const { return line_.number; }

 private:
  const std::string& file_;
  const SourceLine& line_;
};

// Amiga period of a note name "C-1" .. "B-3" (sharps as "C#2"); 0 if the
// token is not a note name in that range.
int NotePeriod(std::string_view note);
// Note index 0 (C-1) .. 35 (B-3) of a note name, or -1.
int NoteIndex(std::string_view note);
// The period of note index 0..35.
int PeriodOfIndex(int index);
// The note name of a period of the table, or "???".
std::string NoteName(int period);

}  // namespace modbuild
