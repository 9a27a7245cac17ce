// Option rows (setup_options.h) as CLI11 options, for the native programs:
// a value that a row's reader refuses is CLI11's validation error, with the
// row's one-line reason. Beside them, what the native programs share of the
// command line: number options whose refusals say their range in words, and
// the line for an argument the parser did not expect ("did you mean").
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "start/setup_options.h"

namespace host {

inline void AddOptionRows(CLI::App& app, const std::vector<OptionRow>& rows) {
  for (const OptionRow& row : rows) {
    CLI::Option* option = nullptr;
    if (row.value_name.empty()) {
      option = app.add_flag_function(
          row.name, [read = row.read](std::int64_t) { read(""); }, row.help);
    } else {
      option = app.add_option_function<std::string>(
          row.name,
          [read = row.read, name = row.name](const std::string& value) {
            const std::string why = read(value);
            // CLI11 writes it as "NAME: MESSAGE".
            if (!why.empty()) throw CLI::ValidationError(name + " " + value, why);
          },
          row.help);
      option->type_name(row.value_name);
    }
    if (!row.group.empty()) option->group(row.group);
  }
}

// For an option that names an output: an empty name is refused, rather
// than taken for no output at all.
inline CLI::Validator NamesSomething() {
  return CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string("no name given") : std::string();
      },
      "", "");
}

// What a number option takes, and its refusal in words: "more than 0",
// "0 or more", "from 1 to 8", "at most 1000000000".
template <typename T>
struct NumberRange {
  T min;
  std::optional<T> max;  // none: no upper end
  bool above_min = false;

  static std::string Text(T v) {
    std::string t = std::to_string(v);
    if constexpr (std::is_floating_point_v<T>) {
      t.erase(t.find_last_not_of('0') + 1);
      if (t.back() == '.') t.pop_back();
    }
    return t;
  }
  // What `v` breaks, or empty when it keeps the range. A range closed at
  // both ends is named whole; otherwise the end that `v` passes.
  std::string Broken(T v) const {
    const bool low = above_min ? !(v > min) : v < min;
    const bool high = max && v > *max;
    if (!low && !high) return "";
    if (max && !above_min) return "from " + Text(min) + " to " + Text(*max);
    if (high) return "at most " + Text(*max);
    return above_min ? "more than " + Text(min) : Text(min) + " or more";
  }
};

// A number option that refuses what is not a number in `range` in one line
// that says what it takes: "--seconds must be more than 0".
template <typename T>
CLI::Option* AddNumberOption(CLI::App* app, const std::string& name, T& value,
                             const std::string& help, NumberRange<T> range) {
  return app->add_option_function<std::string>(
      name,
      [&value, range, flag = name.substr(name.rfind(',') + 1)](const std::string& text) {
        T v{};
        bool number = false;
        if constexpr (std::is_floating_point_v<T>) {
          size_t used = 0;
          try {
            v = T(std::stod(text, &used));
            number = used == text.size() && std::isfinite(v);
          } catch (const std::exception&) {
          }
        } else {
          long long n = 0;
          const char* end = text.data() + text.size();
          const auto [at, ec] = std::from_chars(text.data(), end, n);
          if (at == end &&
              (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::in_range<T>(n))))
            throw CLI::ValidationError(flag + " " + text + " is too large a number");
          number = ec == std::errc() && at == end;
          if (number) v = T(n);
        }
        if (!number)
          throw CLI::ValidationError(flag + " must be " +
                                     (std::is_floating_point_v<T> ? "a number" : "a whole number") +
                                     ", not '" + text + "'");
        const std::string broken = range.Broken(v);
        if (!broken.empty()) throw CLI::ValidationError(flag + " must be " + broken);
        value = v;
      },
      help);
}

// Letters to change, add or remove to make one name the other.
inline size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two letters swapped count as one slip.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], diagonal);
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Of `names`, the one `typed` most likely meant: within a slip or two (a
// third of its letters at most), or none.
inline std::string NearestName(const std::string& typed, const std::vector<std::string>& names) {
  std::string best;
  size_t best_distance = std::max<size_t>(1, (typed.size() + 1) / 3) + 1;
  for (const std::string& name : names) {
    const size_t d = EditDistance(typed, name);
    if (d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

// Every long option of `app`, as "--name".
inline std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

// The arguments that the parse of `app` and of its chosen subcommand left
// over, in the order given.
inline std::vector<std::string> Unexpected(const CLI::App& app) {
  std::vector<std::string> left = app.remaining();
  for (const CLI::App* sub : app.get_subcommands()) {
    std::vector<std::string> more = sub->remaining();
    left.insert(left.end(), more.begin(), more.end());
  }
  return left;
}

// The line for arguments that no option of `app` (or of its chosen
// subcommand) takes: the first that looks like an option, with the option
// it was likely meant to be, else the first; empty when the parser kept
// none (its own message is then the one to give). `positional` says what a word that is no option
// means here (for example a hint to the program that takes files).
template <typename Positional>
std::string UnexpectedArgumentLine(const CLI::App& app, Positional positional) {
  const std::vector<std::string> left = Unexpected(app);
  if (left.empty()) return "";
  for (const std::string& arg : left) {
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(0, arg.find('='));
    const CLI::App* where = &app;
    for (const CLI::App* sub : app.get_subcommands()) where = sub;
    std::vector<std::string> names = OptionNames(*where);
    if (where != &app) {
      std::vector<std::string> top = OptionNames(app);
      names.insert(names.end(), top.begin(), top.end());
    }
    const std::string near = NearestName(name, names);
    return "unknown option " + name + (near.empty() ? "" : "; did you mean " + near + "?");
  }
  return positional(left.front());
}

}  // namespace host
