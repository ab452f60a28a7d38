// What a sealed file's metadata says about it: the name it is shown under and its MIME
// type, both taken from the source path; and the one rule that turns a name someone else
// chose into a file name that is safe to create or to propose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vova::client {

// The type for the text after the last "." (the whole text when it has none), by a fixed
// table of common extensions, ASCII letters compared case-insensitively. Pass a file name:
// a dot in a folder name would count.
std::optional<std::string> mime_for_path(std::string_view name);

// The path's last component as UTF-8 (ill-formed bytes become U+FFFD), or "file" when the
// path ends without a file name (a root, "..").
std::string display_file_name(const std::filesystem::path& path);

// A bare file name for a name that came from a peer or a page: well-formed UTF-8
// (ill-formed bytes become U+FFFD), every "/", ":", "\", NUL and other control character
// and every direction control or invisible character (so that "invoice<RLO>fdp.exe" cannot
// pass for a PDF) replaced by "_", "file" put in front of an empty name or one that starts
// with "." (no hidden files, no "." or ".."), and at most 255 bytes, cut on a character
// boundary. Applying it twice changes nothing more.
std::string safe_file_name(std::string_view name);

// A folder as the user typed it, with every leading and trailing "/" removed.
std::string without_outer_slashes(std::string_view folder);

}  // namespace vova::client
