/*
 * Supplies the sentences a user reads aloud, looks up and removes kept voices, and turns finished
 * recordings into an adapted voice. An adaptation is built from a model, the recordings and the
 * target folder under the voices folder; its constructor writes the recordings to disk and queues
 * the training on the run loop. Progress and the result travel back from the trainer through
 * callbacks that the caller sets on the returned object. One flag guards the result, so that
 * preparation, training and cancellation together report it at most once.
 */
#include "platform/sphinxtrain/SphinxVoiceTraining.h"

#include <QTimer>
#include <fstream>
#include <memory>
#include <system_error>

#include "BuildInfo.h"
#include "platform/AudioCapture.h"
#include "platform/sphinx/SphinxModelFiles.h"
#include "platform/sphinx/SphinxVoice.h"
#include "voice/TrainingText.h"
#include "voice/WaveAudio.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

using Outcome = VoiceAdaptationResult::Outcome;

// `failed` leaves the switch and shares the final return with any value outside the enumerators,
// so an unexpected outcome counts as a failure.
Outcome outcomeOf(SphinxVoiceTrainer::Outcome outcome) {
    switch (outcome) {
        case SphinxVoiceTrainer::Outcome::adaptedKept:
            return Outcome::adaptedKept;
        case SphinxVoiceTrainer::Outcome::standardKept:
            return Outcome::standardKept;
        case SphinxVoiceTrainer::Outcome::cancelled:
            return Outcome::cancelled;
        case SphinxVoiceTrainer::Outcome::failed:
            break;
    }
    return Outcome::failed;
}

// One adaptation: the recordings written as WAVE files into a folder of its
// own, then the trainer's steps. The trainer starts from the run loop, so
// that its first report reaches the callbacks set after `adapt` returned.
class SphinxVoiceAdaptation final : public VoiceAdaptation {
public:
    SphinxVoiceAdaptation(std::optional<SphinxModel> model, fs::path voice,
                          std::vector<VoiceRecording> recordings, SphinxTrainTools tools)
        : trainer_(std::move(tools)) {
        // The outer `onProgress` is read when the trainer reports, not here, so a callback set
        // after construction is still used and one left unset is skipped.
        trainer_.onProgress = [this](int step, int steps, const std::string& what) {
            if (onProgress) {
                onProgress(step, steps, what);
            }
        };
        trainer_.onFinished = [this](const SphinxVoiceTrainer::Result& result) {
            report({outcomeOf(result.outcome), result.verdict, result.problem});
        };
        VoiceTrainingJob job;
        // `prepare` runs only when there is a model. An empty string means that `job` now holds
        // the recordings and their folder.
        std::string problem = model ? prepare(recordings, job) : "no speech model is installed";
        if (!problem.empty()) {
            // The trainer is the timer's context object: if the adaptation is destroyed first, Qt
            // drops the pending call and `this` is not used afterwards.
            QTimer::singleShot(0, &trainer_, [this, problem] {
                report({Outcome::failed, {}, problem});
            });
            return;
        }
        job.model = std::move(*model);
        job.voice = std::move(voice);
        QTimer::singleShot(0, &trainer_, [this, job = std::move(job)]() mutable {
            // A cancel that came before the run loop got here has already reported, so the
            // training must not start any more.
            if (!finished_) {
                trainer_.start(std::move(job));
            }
        });
    }

    ~SphinxVoiceAdaptation() override {
        finished_ = true;  // the trainer's last report goes nowhere
        trainer_.cancel();
    }

    void cancel() override {
        if (trainer_.isRunning()) {
            trainer_.cancel();  // reports `cancelled`
        } else {
            // Either the queued start has not run yet, and the flag set by this report stops it,
            // or the training has ended and `report` ignores the call.
            report({Outcome::cancelled, {}, {}});
        }
    }

private:
    std::string prepare(const std::vector<VoiceRecording>& recordings, VoiceTrainingJob& job) {
        if (!audio_->isValid()) {
            return "no temporary folder for the recordings";
        }
        job.recordingsHolder = audio_;
        const fs::path folder = audio_->path().toStdString();
        for (std::size_t index = 0; index < recordings.size(); ++index) {
            WaveAudio wave;
            wave.sampleRate = static_cast<int>(kCaptureSampleRate);
            wave.channels = 1;
            wave.samples = recordings[index].samples;
            // File names count from 1: the recording at index 0 becomes s1.wav.
            const fs::path file = folder / ("s" + std::to_string(index + 1) + ".wav");
            std::ofstream out(file, std::ios::binary);
            out << wave.bytes();
            out.close();
            // Checked after `close`, which flushes the buffer: this one test covers a failed open,
            // a failed write and a disk that fills up at the end.
            if (!out) {
                return "cannot write " + file.string();
            }
            job.recordings.push_back({file, recordings[index].text});
        }
        return {};
    }

    void report(const VoiceAdaptationResult& result) {
        if (finished_) {
            return;
        }
        // Set before the callback runs, so that a `cancel` called from inside it reports nothing
        // more.
        finished_ = true;
        if (onFinished) {
            onFinished(result);
        }
    }

    // Shared with the training's work, which reads from it, and may end
    // after this adaptation and its trainer.
    std::shared_ptr<QTemporaryDir> audio_ = std::make_shared<QTemporaryDir>();
    SphinxVoiceTrainer trainer_;
    bool finished_ = false;
};

}  // namespace

SphinxVoiceTraining::SphinxVoiceTraining(SphinxModelLocations locations,
                                         std::vector<fs::path> sentenceFolders,
                                         std::size_t sentenceLimit, SphinxTrainTools tools)
    : locations_(std::move(locations)),
      sentenceFolders_(std::move(sentenceFolders)),
      sentenceLimit_(sentenceLimit),
      tools_(std::move(tools)) {}

// The order matters: `sentences` takes the first folder with a readable list, so an installed list
// hides the one in the source tree.
std::vector<fs::path> SphinxVoiceTraining::shippedSentenceFolders() {
    return {build::installedTrainingDir, build::sourceTrainingDir};
}

std::vector<std::string> SphinxVoiceTraining::sentences(const std::string& language) const {
    // The identifier names a file: only the shapes of the language list.
    if (language.empty() || language.find_first_of("/.") != std::string::npos) {
        return {};
    }
    for (const auto& folder : sentenceFolders_) {
        // A folder without a readable file is passed over. The first file that can be read
        // decides, even if it yields no sentences.
        if (const auto text = SphinxModelFiles::readFile(folder / (language + ".txt"))) {
            auto list = sentencesOf(*text);
            // With a limit of 5, a list of 20 is cut to its first 5 sentences and a list of 3
            // stays whole.
            if (sentenceLimit_ > 0 && list.size() > sentenceLimit_) {
                list.resize(sentenceLimit_);
            }
            return list;
        }
    }
    return {};
}

// An empty language would make the path the voices folder itself, which may well exist. The
// overload with an error code does not throw for a path that cannot be examined; that counts as no
// voice.
bool SphinxVoiceTraining::hasVoice(const std::string& language) const {
    std::error_code error;
    return !locations_.voices.empty() && !language.empty() &&
           fs::is_directory(locations_.voices / language, error);
}

// Returns the error text, empty on success. An empty language must stop here, or the path handed
// to `remove` would be the folder of all voices.
std::string SphinxVoiceTraining::forgetVoice(const std::string& language) {
    if (locations_.voices.empty() || language.empty()) {
        return {};
    }
    if (const int error = SphinxVoice::remove(locations_.voices / language); error != 0) {
        return std::generic_category().message(error);
    }
    return {};
}

std::unique_ptr<VoiceAdaptation> SphinxVoiceTraining::adapt(
    const std::string& language, std::vector<VoiceRecording> recordings) {
    auto model = SphinxModels::find(language, locations_);
    if (model) {
        model->voice.clear();  // adapted from the standard model, not from the voice
    }
    // A missing model is passed on as it is: the caller still gets an object, and the failure
    // arrives through its `onFinished`. The tools are copied, so later adaptations can use them
    // again.
    return std::make_unique<SphinxVoiceAdaptation>(std::move(model), locations_.voices / language,
                                                   std::move(recordings), tools_);
}

}  // namespace murmel
