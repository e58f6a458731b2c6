/*
 * Finds speech models on disk by file and folder names alone. A folder counts as a model only when
 * an acoustic model, a language model and a dictionary all turn up, and both the lookup of one
 * identifier and the list of installed ones rest on that same test. The lookup then adds the
 * speaker's voice folder when it fits the acoustic model that was chosen. Nothing is cached, so
 * each call reads the disk again, and a path that cannot be read counts as absent.
 */
#include "platform/sphinx/SphinxModel.h"

#include <algorithm>

#include <system_error>
#include "platform/sphinx/SphinxVoice.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEnglish = "en-US";

// Case matters, which is why `.lm.dmp` and `.lm.DMP` are listed separately below. The size test
// comes first because the subtraction would wrap for a text shorter than the suffix.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Entries of a folder in name order; empty when it cannot be read.
std::vector<fs::directory_entry> entriesOf(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // The error-code forms report failure without throwing; entries read before a failing step are
    // kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    // Directory order is unspecified. Sorting makes the searches below, which take the first
    // match, choose the same file every time.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The folder itself wins over its subfolders, then the first subfolder by name; nothing deeper is
// searched.
std::optional<fs::path> acousticModelIn(const fs::path& folder,
                                        const std::vector<fs::directory_entry>& entries) {
    if (isFile(folder / "mdef")) {
        return folder;
    }
    for (const auto& entry : entries) {
        if (isFolder(entry.path()) && isFile(entry.path() / "mdef")) {
            return entry.path();
        }
    }
    return std::nullopt;
}

// A word language model; a phone model (as shipped beside the Debian one)
// only when there is nothing else.
std::optional<fs::path> languageModelIn(const std::vector<fs::directory_entry>& entries) {
    std::optional<fs::path> phoneModel;
    // The suffix outranks the name: of `a.lm` and `b.lm.bin`, the second is taken.
    for (const char* suffix : {".lm.bin", ".lm.dmp", ".lm", ".lm.DMP"}) {
        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (!endsWith(name, suffix) || !isFile(entry.path())) {
                continue;
            }
            if (name.find("phone") == std::string::npos) {
                return entry.path();
            }
            // The search goes on after this, so a plain `.lm` still beats a phone model ending in
            // `.lm.bin`.
            if (!phoneModel) {
                phoneModel = entry.path();
            }
        }
    }
    return phoneModel;
}

std::optional<fs::path> dictionaryIn(const std::vector<fs::directory_entry>& entries) {
    for (const char* suffix : {".dict", ".dic"}) {
        for (const auto& entry : entries) {
            if (endsWith(entry.path().filename().string(), suffix) && isFile(entry.path())) {
                return entry.path();
            }
        }
    }
    return std::nullopt;
}

// An identifier names one folder inside the models folder and nothing else.
bool isFolderName(const std::string& identifier) {
    // The identifier gets joined to the models and voices folders. Refusing a leading dot rules
    // out `.` and `..`, and refusing a slash keeps an absolute path from replacing the folder it
    // is joined to.
    return !identifier.empty() && identifier.front() != '.' &&
           identifier.find('/') == std::string::npos && identifier.find('\0') == std::string::npos;
}

}  // namespace

SphinxModelLocations SphinxModelLocations::in(fs::path userModels, fs::path voices) {
    return {"/usr/share/pocketsphinx/model/en-us", std::move(userModels), std::move(voices)};
}

namespace SphinxModels {

std::optional<SphinxModel> inFolder(const std::string& identifier, const fs::path& folder) {
    // Joining to an empty path would look for `mdef` in the working directory.
    if (folder.empty()) {
        return std::nullopt;
    }
    const auto entries = entriesOf(folder);
    auto acoustic = acousticModelIn(folder, entries);
    auto language = languageModelIn(entries);
    auto dictionary = dictionaryIn(entries);
    if (!acoustic || !language || !dictionary) {
        return std::nullopt;
    }
    return SphinxModel{identifier, *acoustic, *language, *dictionary, {}};
}

namespace {

std::optional<SphinxModel> standardModel(const std::string& identifier,
                                         const SphinxModelLocations& locations) {
    // An incomplete system model is no failure: the search falls through to the user's own `en-US`
    // folder.
    if (identifier == kEnglish) {
        if (auto model = inFolder(identifier, locations.systemEnglish)) {
            return model;
        }
    }
    if (locations.userModels.empty()) {
        return std::nullopt;
    }
    return inFolder(identifier, locations.userModels / identifier);
}

}  // namespace

std::optional<SphinxModel> find(const std::string& identifier,
                                const SphinxModelLocations& locations) {
    if (!isFolderName(identifier)) {
        return std::nullopt;
    }
    auto model = standardModel(identifier, locations);
    // The voice is compared with the acoustic model actually chosen, which for `en-US` may be the
    // system's or the user's.
    if (model && !locations.voices.empty() && isFolder(locations.voices / identifier) &&
        SphinxVoice::fits(locations.voices / identifier, model->acousticModel)) {
        model->voice = locations.voices / identifier;
    }
    return model;
}

std::vector<std::string> installed(const SphinxModelLocations& locations) {
    std::vector<std::string> identifiers;
    if (inFolder(kEnglish, locations.systemEnglish)) {
        identifiers.push_back(kEnglish);
    }
    if (!locations.userModels.empty()) {
        for (const auto& entry : entriesOf(locations.userModels)) {
            const std::string name = entry.path().filename().string();
            if (isFolderName(name) && isFolder(entry.path()) && inFolder(name, entry.path())) {
                identifiers.push_back(name);
            }
        }
    }
    // `en-US` can come from both places and was added ahead of the others, so sorting is needed to
    // make duplicates neighbours, the only ones `unique` drops.
    std::sort(identifiers.begin(), identifiers.end());
    identifiers.erase(std::unique(identifiers.begin(), identifiers.end()), identifiers.end());
    return identifiers;
}

}  // namespace SphinxModels
}  // namespace murmel
