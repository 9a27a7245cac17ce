// Option rows (setup_options.h) as CLI11 options, for the native programs:
// a value that a row's reader refuses is CLI11's validation error, with the
// row's one-line reason.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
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

}  // namespace host
