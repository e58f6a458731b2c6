/*
 * Checks, installs and removes the folder of adapted parts that makes up a voice. Both changes
 * work through a temporary folder beside the voice and a rename, so the voice's own name leads to
 * a complete folder or to none. The slow work, copying and deleting, happens under the temporary
 * name.
 */
#include "platform/sphinx/SphinxVoice.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "log/Log.h"
#include "platform/sphinx/SphinxModelFiles.h"
#include "platform/xdg/AtomicFile.h"

namespace murmel::SphinxVoice {
namespace {

namespace fs = std::filesystem;

// Compressed weights are compared by their three dimensions, the other parts by their leading
// words and value count. A file its reader rejects gives none, so damage on either side also
// counts as a mismatch.
bool sameShape(const std::string& part, const std::string& adapted, const std::string& standard) {
    if (part == "sendump") {
        const auto a = SphinxModelFiles::readCompressed(adapted);
        const auto b = SphinxModelFiles::readCompressed(standard);
        return a && b && a->senones == b->senones && a->features == b->features &&
               a->components == b->components;
    }
    const auto a = SphinxModelFiles::readArrayFile(adapted);
    const auto b = SphinxModelFiles::readArrayFile(standard);
    return a && b && a->leadingWords == b->leadingWords && a->count == b->count;
}

// Flushes the folder's entries, that is, names created or renamed in it. Done as far as possible:
// a failure is not reported.
void syncFolder(const fs::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

int removeAll(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    return error.value();
}

}  // namespace

bool fits(const fs::path& voice, const fs::path& acousticModel) {
    for (const char* part : kParts) {
        const auto adapted = SphinxModelFiles::readFile(voice / part);
        const auto standard = SphinxModelFiles::readFile(acousticModel / part);
        if (!adapted || !standard || !sameShape(part, *adapted, *standard)) {
            Log::warning("The trained voice in " + voice.string() + " is damaged (" + part +
                         "); the standard model is used");
            return false;
        }
    }
    return true;
}

int install(const fs::path& staging, const fs::path& voice) {
    const fs::path parent = voice.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        return error.value();
    }
    // In the same parent, because a rename cannot cross file systems. A voice "en-US" gives
    // ".en-US.new-" and six characters that `mkdtemp` fills in.
    std::string pattern = (parent / ("." + voice.filename().string() + ".new-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return errno;
    }
    const fs::path fresh = pattern;
    for (const char* part : kParts) {
        const auto bytes = SphinxModelFiles::readFile(staging / part);
        // `readFile` gives no error number, so an unreadable part is reported as ENOENT.
        const int status = bytes ? writeFileAtomically(fresh / part, *bytes) : ENOENT;
        if (status != 0) {
            removeAll(fresh);
            return status;
        }
    }
    // Before the rename, so that the voice's name does not reach the disk ahead of the parts'
    // names.
    syncFolder(fresh);
    // With a voice there already, the two folders swap places in one step.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, voice.c_str(), RENAME_EXCHANGE) == 0) {
        syncFolder(parent);
        // After the swap `fresh` holds the old voice. The new one is already in place, so a
        // failure to delete is no error.
        removeAll(fresh);
        return 0;
    }
    // Reached on a first install, when there is nothing to swap with, and after any other failed
    // swap. A voice that has appeared in the meantime is not overwritten.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, voice.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved first, because the clean-up can change errno.
        const int status = errno;
        removeAll(fresh);
        return status;
    }
    syncFolder(parent);
    return 0;
}

int remove(const fs::path& voice) {
    // Renamed aside first, so that no half-removed voice is ever loaded.
    std::string pattern =
        (voice.parent_path() / ("." + voice.filename().string() + ".old-XXXXXX")).string();
    std::error_code error;
    if (!fs::exists(voice, error)) {
        return 0;
    }
    if (::mkdtemp(pattern.data()) == nullptr) {
        return errno;
    }
    // A folder may be renamed onto an empty one, which is what `mkdtemp` has just made.
    if (::rename(voice.c_str(), pattern.c_str()) != 0) {
        const int status = errno;
        removeAll(pattern);
        return status;
    }
    syncFolder(voice.parent_path());
    // The voice is already gone from its name; an error here means only that remains are left
    // under the temporary one.
    return removeAll(pattern);
}

}  // namespace murmel::SphinxVoice
