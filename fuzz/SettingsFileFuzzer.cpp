// The settings file as Murmel reads it at start (any bytes), every typed
// setting read from it, one change written back, and the file read again:
// what was readable before the write reads the same after it, and what Murmel
// wrote is never taken for an unreadable file.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzFolder.h"
#include "platform/xdg/FilePreferencesStore.h"
#include "settings/Settings.h"

namespace fs = std::filesystem;
using murmel::fuzz::require;

namespace {

std::size_t filesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

void readEverySetting(const murmel::Settings& settings) {
    (void)settings.language();
    (void)settings.corner();
    (void)settings.size();
    (void)settings.motion();
    (void)settings.color();
    (void)settings.customColor();
    (void)settings.orbColor();
    (void)settings.checksForUpdates();
    (void)settings.lastUpdateCheck();
    (void)settings.lastNotifiedVersion();
    (void)settings.playsSounds();
    (void)settings.automaticPunctuation();
    (void)settings.terminalApplications();
    (void)settings.trigger();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::size_t runs = 0;
    const fs::path config = murmel::fuzz::folder() / "config";
    fs::remove_all(config);
    fs::create_directories(config);
    if (++runs % 10000 == 0) {
        fs::remove(murmel::fuzz::folder() / "state" / "Murmel" / "Murmel.log");
    }
    const fs::path file = config / "settings.json";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    murmel::FilePreferencesStore store(file);
    murmel::Settings settings(store, murmel::LocaleEnvironment{"", "", "", "en_US.UTF-8"});
    readEverySetting(settings);

    settings.setPlaysSounds(!settings.playsSounds());
    if (!fs::exists(file)) {
        return 0;  // kept as it was: it could not be moved aside
    }
    const std::size_t files = filesIn(config);
    murmel::FilePreferencesStore reloaded(file);
    require(filesIn(config) == files, "the file Murmel wrote reads as unreadable");
    readEverySetting(murmel::Settings(reloaded, murmel::LocaleEnvironment{}));

    const auto members = nlohmann::json::parse(data, data + size, nullptr, false);
    if (members.is_object()) {
        for (const auto& [key, member] : members.items()) {
            require(reloaded.value(key) == store.value(key), "a value changed in the rewrite");
        }
    }
    return 0;
}
