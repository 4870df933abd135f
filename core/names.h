// Identifiers, file-name-safe titles, entry names and kinds, and the time text.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// The 64 identifier characters; a byte maps to the one at its low 6 bits.
inline constexpr std::string_view kIdAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";

// Fills the buffer from a random source; false when the source failed.
using RandomSource = std::function<bool(std::span<unsigned char>)>;

// `n` identifier characters from the operating system's secure random source. Aborts the
// process with "OS random number source unavailable" when that source fails: no weaker
// identifier is ever made. n == 0 asks nothing of the source.
std::string random_id(std::size_t n);
std::string random_id(std::size_t n, const RandomSource& source);

// One identifier character per byte.
std::string map_bytes_to_id_alphabet(std::span<const unsigned char> bytes);

// The title trimmed of Unicode white space, the nine unsafe characters replaced by "_",
// "Untitled" when nothing is left.
std::string safe_file_name(std::string_view title);
// Replaces each of " * / : < > ? \ | with "_", one for one.
std::string replace_unsafe_file_name_chars(std::string_view text);

// The title of an imported entry: its last "/" part without ".table.json", ".form.json" or
// its last extension (a leading dot is no extension).
std::string title_from_entry_name(std::string_view entry);
// "note" (.md), "list" (.table.json) or "form" (.form.json), matched without regard to case;
// nothing for other entries.
std::optional<std::string> entry_kind_from_path(std::string_view entry);

// Whole seconds since 1970-01-01 UTC in decimal; "0" before that.
std::string unix_time_secs_string();
std::string unix_time_secs_string(std::chrono::system_clock::time_point now);

}  // namespace vorn
