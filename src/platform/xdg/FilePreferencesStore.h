#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/PreferencesStore.h"

namespace murmel {

// The per-user preferences store kept in one JSON object in a file:
//   text -> "string", boolean -> true/false,
//   date -> {"date":"2025-03-14T09:26:53Z"} (UTC, fractional seconds when any),
//   data -> {"data":"<base64>"}.
// The file is read once, when the store is made; every change rewrites it whole
// and atomically (temporary file in the same folder, flushed to disk, renamed
// over the old one), creating the folder when missing. A settings file that is
// a symbolic link stays one: the file it leads to is replaced, in its folder.
// A file that is not a JSON object, is larger than 1 MiB or is nested more than
// 32 levels deep is renamed to "settings.json.corrupt-<UTC time>" (beside the
// file a link leads to) and the store starts empty; if it cannot be moved
// aside, changes stay in memory so that it is never overwritten. A member of
// any other shape reads as absent and is kept as it is when the file is
// rewritten; so does a date the clock cannot hold (with nanosecond ticks,
// before 1677-09-21T00:12:43.145224192Z or after 2262-04-11T23:47:16.854775807Z).
// Callable from any thread.
class FilePreferencesStore final : public PreferencesStore {
public:
    explicit FilePreferencesStore(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Murmel/settings.json, ~/.config/Murmel/settings.json when
    // XDG_CONFIG_HOME is unset or not absolute. Empty arguments stand for unset
    // variables.
    static std::filesystem::path defaultPath(const std::string& xdgConfigHome,
                                             const std::string& home);

    std::optional<PreferenceValue> value(const std::string& key) const override;
    void setValue(const std::string& key, PreferenceValue value) override;
    void removeValue(const std::string& key) override;

    const std::filesystem::path& path() const { return file_; }

private:
    void load();
    void save();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    bool writable_ = true;
};

}  // namespace murmel
