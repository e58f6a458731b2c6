#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace murmel {

// The file that `path` stands for once every symbolic link on it is followed
// (a relative link counts from the folder holding it); `path` itself when it
// is no link, and also when nothing exists there. None, with the error number
// in `error`, when a link cannot be read or links lead on too long (a loop).
std::optional<std::filesystem::path> followLinks(const std::filesystem::path& path, int& error);

// Replaces `file` by `text` so that the file holds either the old or the new
// text whatever happens (its folder is made when missing): written to a
// temporary file beside it, flushed to disk, renamed over it. When `file` is a
// symbolic link (or a chain of them), the file it leads to is replaced that
// way, in that file's folder, and the link stays as it is. Returns 0 or the
// error number.
int writeFileAtomically(const std::filesystem::path& file, const std::string& text);

}  // namespace murmel
