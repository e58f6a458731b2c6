#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/VoiceTraining.h"

namespace murmel {

// Voice training for tests: the test gives the sentences of each language and
// which voices are kept, and plays the running adaptation's part (its
// progress and its end). A kept adapted model adds the voice; forgetting
// removes it (or fails when the test says so).
class FakeVoiceTraining final : public VoiceTraining {
public:
    class Adaptation final : public VoiceAdaptation {
    public:
        Adaptation(FakeVoiceTraining& owner, std::string language)
            : owner_(owner), language_(std::move(language)) {}
        ~Adaptation() override {
            if (owner_.running_ == this) {
                owner_.running_ = nullptr;
                ++owner_.dropped_;
            }
        }
        void cancel() override {
            ++owner_.cancels_;
            finish({VoiceAdaptationResult::Outcome::cancelled, {}, {}});
        }
        void progress(int step, int steps, const std::string& what) {
            if (onProgress) {
                onProgress(step, steps, what);
            }
        }
        void finish(const VoiceAdaptationResult& result) {
            if (owner_.running_ != this) {
                return;
            }
            owner_.running_ = nullptr;
            if (result.outcome == VoiceAdaptationResult::Outcome::adaptedKept) {
                owner_.voices_.insert(language_);
            }
            if (onFinished) {
                onFinished(result);
            }
        }

    private:
        FakeVoiceTraining& owner_;
        std::string language_;
    };

    std::vector<std::string> sentences(const std::string& language) const override {
        auto found = sentences_.find(language);
        return found != sentences_.end() ? found->second : std::vector<std::string>{};
    }
    bool hasVoice(const std::string& language) const override {
        return voices_.count(language) > 0;
    }
    std::string forgetVoice(const std::string& language) override {
        ++forgets_;
        if (!forgetProblem_.empty()) {
            return forgetProblem_;
        }
        voices_.erase(language);
        return {};
    }
    std::unique_ptr<VoiceAdaptation> adapt(const std::string& language,
                                           std::vector<VoiceRecording> recordings) override {
        given_ = std::move(recordings);
        auto adaptation = std::make_unique<Adaptation>(*this, language);
        running_ = adaptation.get();
        return adaptation;
    }

    // Test control.
    void setSentences(const std::string& language, std::vector<std::string> sentences) {
        sentences_[language] = std::move(sentences);
    }
    void addVoice(const std::string& language) { voices_.insert(language); }
    void failForgetting(std::string problem) { forgetProblem_ = std::move(problem); }
    // The adaptation running now (none before a start and after its end).
    Adaptation* running() const { return running_; }
    // The recordings of the latest start.
    const std::vector<VoiceRecording>& given() const { return given_; }
    int cancels() const { return cancels_; }
    // Adaptations dropped while they ran.
    int dropped() const { return dropped_; }
    int forgets() const { return forgets_; }

private:
    std::map<std::string, std::vector<std::string>> sentences_;
    std::set<std::string> voices_;
    std::string forgetProblem_;
    Adaptation* running_ = nullptr;
    std::vector<VoiceRecording> given_;
    int cancels_ = 0;
    int dropped_ = 0;
    int forgets_ = 0;
};

}  // namespace murmel
