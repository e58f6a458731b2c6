#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace murmel::SphinxVoice {

// The parts of an acoustic model that adapting to a speaker changes; a voice
// folder holds these and nothing else, and they are layered over the standard
// model's when it loads.
inline constexpr std::array<const char*, 4> kParts{"means", "variances", "transition_matrices",
                                                   "sendump"};

// Whether `voice` holds every part, whole, and shaped like the parts of
// `acousticModel`. A damaged folder is only logged (and then not used).
bool fits(const std::filesystem::path& voice, const std::filesystem::path& acousticModel);

// Makes the parts in `staging` the voice at `voice`, all at once: a reader
// finds the old voice or the new one, never a mixture. The parts are copied
// into a new folder beside `voice` (made when missing), flushed to disk, and
// the folder renamed into place. Returns 0 or the error number.
int install(const std::filesystem::path& staging, const std::filesystem::path& voice);

// Forgets the voice (the standard model is used again). Returns 0 or the
// error number; 0 also when there was none.
int remove(const std::filesystem::path& voice);

}  // namespace murmel::SphinxVoice
