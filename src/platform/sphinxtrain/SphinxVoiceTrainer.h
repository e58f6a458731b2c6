#pragma once

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/LifetimeToken.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinxtrain/SphinxTrainSteps.h"
#include "voice/AdaptationVerdict.h"

namespace murmel {

// One read sentence: its recording (16 kHz mono WAVE) and its text.
struct TrainingRecording {
    std::filesystem::path audio;
    std::string text;
};

// What one training adapts: the standard model of a language, the
// recordings (already checked), and where a voice that helps is kept.
struct VoiceTrainingJob {
    SphinxModel model;  // without a voice
    std::vector<TrainingRecording> recordings;
    std::filesystem::path voice;
    // Whatever holds the recordings' files (a temporary folder, say): kept
    // until no work of the training reads them any more, which may be after
    // the trainer is gone.
    std::shared_ptr<const void> recordingsHolder;
};

// The programs of Debian's sphinxtrain and sphinxbase-utils packages that
// adapting uses; fixed paths, never looked up.
struct SphinxTrainTools {
    std::filesystem::path featureExtractor = "/usr/bin/sphinx_fe";
    std::filesystem::path statistics = "/usr/lib/sphinxtrain/bw";
    std::filesystem::path mapAdaptation = "/usr/lib/sphinxtrain/map_adapt";
    std::filesystem::path mllrSolve = "/usr/lib/sphinxtrain/mllr_solve";
    std::filesystem::path mllrTransform = "/usr/lib/sphinxtrain/mllr_transform";

    // The first that is missing; empty when all are there.
    std::string missing() const;
};

// Adapts a speech model to a speaker in the background: features, statistics
// and MAP adaptation each in a child process (the tools of sphinxtrain, run
// without a shell, each path one argument, each output checked), then a
// second candidate: an MLLR transform of the means estimated from the same
// statistics, statistics again with the transformed means, and MAP adaptation
// from those. Conversions and the comparison on the held-back recordings run
// on a worker thread: the candidate with the fewest word errors (MAP alone
// when they tie) is kept, and only when it makes fewer than the standard
// model. When the MLLR steps fail, MAP alone is judged. The main thread never
// waits: a cancelled or abandoned worker ends on its own after its current
// decoding, keeping the files it reads until then (the application waits
// for it when it quits).
class SphinxVoiceTrainer final : public QObject {
public:
    enum class Outcome { adaptedKept, standardKept, failed, cancelled };
    struct Result {
        Outcome outcome = Outcome::failed;
        AdaptationVerdict verdict;
        std::string problem;  // for failed
    };

    explicit SphinxVoiceTrainer(SphinxTrainTools tools = {});
    ~SphinxVoiceTrainer() override;

    // Called as each step begins: its number (from 1) of `steps`, and what it does.
    std::function<void(int step, int steps, const std::string& what)> onProgress;
    // Called once per start, on the thread that started.
    std::function<void(const Result& result)> onFinished;

    // Starts adapting; not while a training runs.
    void start(VoiceTrainingJob job);
    // Stops the running step; onFinished reports `cancelled` before this
    // returns. A running tool is killed and not waited for.
    void cancel();
    bool isRunning() const { return running_; }

private:
    enum class Step {
        prepare,
        features,
        statistics,
        adaptation,
        mllrSolve,
        mllrTransform,
        mllrStatistics,
        mllrAdaptation,
        validation,
        done
    };
    void begin(Step step);
    void runTool(const std::filesystem::path& program, const QStringList& arguments);
    void toolFinished(int exitCode, QProcess::ExitStatus status);
    void runInBackground(std::function<std::string()> work);
    void finish(Result result);
    std::string checkOutputsOf(Step step) const;
    SphinxTrainFiles files() const;
    void logDuration(const std::string& what) const;

    SphinxTrainTools tools_;
    VoiceTrainingJob job_;
    // Shared with the worker, which may still read it after a cancel.
    std::shared_ptr<QTemporaryDir> work_;
    std::vector<std::size_t> heldBack_;
    QProcess* process_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
    Step step_ = Step::done;
    bool running_ = false;
    bool withMllr_ = true;  // false once an MLLR step failed
    std::chrono::steady_clock::time_point stepStarted_;
    AdaptationVerdict verdict_;
    std::shared_ptr<AdaptationVerdict> verdictOfWorker_;  // filled by the comparing worker
    LifetimeToken<SphinxVoiceTrainer> lifetime_{*this};
};

}  // namespace murmel
