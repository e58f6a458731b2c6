#pragma once

#include <filesystem>
#include <string>

namespace murmel {

// Replaces `file` by `text` so that the file holds either the old or the new
// text whatever happens (its folder is made when missing): written to a
// temporary file beside it, flushed to disk, renamed over it. Returns 0 or
// the error number.
int writeFileAtomically(const std::filesystem::path& file, const std::string& text);

}  // namespace murmel
