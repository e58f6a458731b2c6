/*
 * Keeps preference values in a map behind one mutex, which each method holds for its whole body,
 * so threads can share a store.
 */
#pragma once

#include <map>
#include <mutex>

#include "platform/PreferencesStore.h"

namespace murmel {

// A preferences store that lives in memory only: isolated settings for tests.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<PreferenceValue> value(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) {
            return std::nullopt;
        }
        // Returned as a copy, so the result stays valid when the key is later changed or removed.
        return it->second;
    }
    void setValue(const std::string& key, PreferenceValue value) override {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
    }
    void removeValue(const std::string& key) override {
        std::lock_guard lock(mutex_);
        // Erasing an absent key does nothing.
        values_.erase(key);
    }

    // Test control.
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }
    bool contains(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return values_.count(key) > 0;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::map<std::string, PreferenceValue> values_;
};

}  // namespace murmel
