/*
 * Runs one adaptation as a chain of steps: start() enters the first, begin() launches each as a
 * child process or a background job, and the end of a job leads to the next step. Tools come back
 * through toolFinished(), which also checks their output files, and jobs through the callback in
 * runInBackground(). The steps hand data on as files in one temporary folder, so their order
 * matters. A failed MLLR step jumps ahead to the comparison, while other failures go to finish(),
 * which reports once per start. Each training has its own stop flag, folder and verdict, shared
 * with its worker, so that a cancelled worker cannot disturb a later training.
 */
#include "platform/sphinxtrain/SphinxVoiceTrainer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <fstream>
#include <system_error>

#include "log/Log.h"
#include "platform/sphinx/SphinxDecoder.h"
#include "platform/sphinx/SphinxModelFiles.h"
#include "platform/sphinx/SphinxVoice.h"
#include "voice/TrainingText.h"
#include "voice/WaveAudio.h"
#include "voice/WordErrors.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

// The steps from prepare to validation. begin() reports the enum value plus one, so prepare is 1
// of 9 and validation 9 of 9; `done` reports nothing. A step added to the enum must be counted
// here too.
constexpr int kSteps = 9;

// The adapted models judged: MAP from the standard means, and MAP from means
// an MLLR transform moved towards the speaker first. Each is made in its own
// folder of the training's.
constexpr const char* kMap = "MAP";
// Both names are also keys: the verdict names the chosen method, and the comparing worker finds
// its folder by that name, so the two must differ.
constexpr const char* kMllrMap = "MLLR+MAP";

// The stream is closed before it is tested, so that a failure to write the last buffered bytes
// counts as well. A file that could not be opened also gives false. Binary mode keeps the bytes as
// they are, which the weight files written through here need.
bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// At least three digits: 7 gives "u007", 42 gives "u042" and 1234 gives "u1234". The size is
// compared first because 3 minus a larger unsigned size would wrap to a huge count. The index is
// the one in the job's recordings, which lets checkOutputsOf() build the same ids again.
std::string idOf(std::size_t index) {
    std::string number = std::to_string(index);
    return "u" + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
}

// The words the model hears in a recording.
std::optional<std::vector<std::string>> recognise(SphinxDecoder& decoder, const fs::path& audio) {
    const auto bytes = SphinxModelFiles::readFile(audio);
    if (!bytes) {
        return std::nullopt;
    }
    const WaveAudio wave = WaveAudio::parse(*bytes);
    // No value means that the recording could not be judged; an empty list means that it was
    // decoded and no word was heard, which is a valid result.
    if (!wave.problem.empty() || !decoder.startUtterance()) {
        return std::nullopt;
    }
    decoder.process(wave.samples.data(), wave.samples.size());
    std::vector<std::string> words;
    for (const auto& word : decoder.endUtterance()) {
        words.push_back(word.text);
    }
    // The same decoder goes on to the next recording, so the words are copied out before it is
    // reset.
    decoder.reset();
    return words;
}

// The word errors of a model on the held-back recordings.
struct Counted {
    int errors = 0;
    int words = 0;
    // When this is not empty the counts are void: they are returned as 0 and must not be compared.
    std::string problem;
};

// Loads the model once and adds up over the held-back recordings: sentences of 6 and 8 words with
// 1 and 2 errors give 3 errors of 14 words. One recording that cannot be decoded voids the whole
// count, because models are only comparable when judged on the same sentences.
Counted countErrors(const SphinxModel& model, const std::vector<TrainingRecording>& recordings,
                    const std::vector<std::size_t>& heldBack, const std::atomic<bool>& stop) {
    auto decoder = SphinxDecoder::load(model);
    if (!decoder) {
        return {0, 0, "the speech model does not load"};
    }
    Counted counted;
    for (const std::size_t index : heldBack) {
        // Looked at between recordings, as a decoding under way is not interrupted. The text
        // "cancelled" reaches nobody: the callback in runInBackground() drops the result once this
        // flag is set.
        if (stop) {
            return {0, 0, "cancelled"};
        }
        const auto& recording = recordings[index];
        const auto read = wordsOf(recording.text);
        const auto heard = recognise(*decoder, recording.audio);
        if (!heard) {
            return {0, 0, "cannot recognise " + recording.audio.string()};
        }
        counted.words += static_cast<int>(read.size());
        counted.errors += wordErrors(read, *heard);
    }
    return counted;
}

// The adapted parts the tools left in `out` as a voice folder the engine
// reads (the mixture weights in its compressed form), in `out`/voice.
std::string stageVoice(const fs::path& out, const fs::path& acousticModel) {
    const fs::path staging = out / "voice";
    std::error_code error;
    fs::create_directories(staging, error);
    if (error) {
        return "cannot make " + staging.string();
    }
    // A weights file that is absent and one that cannot be parsed both end as no value, and so
    // give the same message below.
    const auto mixture = SphinxModelFiles::readFile(out / "mixture_weights");
    const auto weights = mixture ? SphinxModelFiles::readMixtureWeights(*mixture) : std::nullopt;
    if (!weights || !writeText(staging / "sendump", SphinxModelFiles::compressed(*weights))) {
        return "the adapted mixture weights cannot be converted";
    }
    // The mixture weights are not in this list because they were just written in converted form as
    // sendump.
    for (const char* part : {"means", "variances", "transition_matrices"}) {
        fs::copy_file(out / part, staging / part, fs::copy_options::overwrite_existing, error);
        if (error) {
            return std::string("cannot copy the adapted ") + part;
        }
    }
    // Checked last, once all four files are in the folder, and against the standard model the
    // parts were adapted from.
    if (!SphinxVoice::fits(staging, acousticModel)) {
        return "the adapted model is damaged";
    }
    return {};
}

// Ends a tool that is no longer wanted without waiting for it: the process
// is killed, and its QProcess, nobody's child from now on (the trainer may go
// first), deletes itself once the process has ended.
void abandon(QProcess* process, QObject* owner) {
    // Cut off first, so that the end caused by the kill does not reach toolFinished() for a
    // training that is already over.
    QObject::disconnect(process, nullptr, owner, nullptr);
    process->setParent(nullptr);
    // A process that is not running changes state no more, so the handler below would never delete
    // it.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // The process itself is the context of this connection, not the owner, so it still works after
    // the trainer is destroyed. It is made before the kill so that the change of state cannot be
    // missed.
    QObject::connect(process, &QProcess::stateChanged, process,
                     [process](QProcess::ProcessState state) {
                         if (state == QProcess::NotRunning) {
                             process->deleteLater();
                         }
                     });
    process->kill();
}

}  // namespace

// Tools are looked at in the order listed. With an error code the test does not throw: a path that
// cannot be examined counts as missing, and so does a folder.
std::string SphinxTrainTools::missing() const {
    for (const auto& tool :
         {featureExtractor, statistics, mapAdaptation, mllrSolve, mllrTransform}) {
        std::error_code error;
        if (!fs::is_regular_file(tool, error)) {
            return tool.string();
        }
    }
    return {};
}

SphinxVoiceTrainer::SphinxVoiceTrainer(SphinxTrainTools tools) : tools_(std::move(tools)) {}

SphinxVoiceTrainer::~SphinxVoiceTrainer() {
    // There is no flag when no training was ever started.
    if (stop_) {
        *stop_ = true;  // a worker still running ends after its current decoding
    }
    if (process_ != nullptr) {
        abandon(process_, this);
    }
}

// A call during a training is ignored, without a report through onFinished.
void SphinxVoiceTrainer::start(VoiceTrainingJob job) {
    if (running_) {
        return;
    }
    job_ = std::move(job);
    // The standard model is judged with this job's model as it is, so it must carry no voice; each
    // candidate gets its own voice on a copy.
    job_.model.voice.clear();
    // Set before the checks below, because finish() ignores a call when nothing is running and
    // their failures would go unreported.
    running_ = true;
    withMllr_ = true;
    // A new flag, not the old one set back to false: a worker of a cancelled training may still
    // hold the old one and must go on seeing it as true.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    verdict_ = {};
    verdictOfWorker_.reset();
    // The previous folder is let go here, but a worker still using it shares its ownership, so it
    // is removed only when that worker is done.
    work_ = std::make_shared<QTemporaryDir>();
    if (!work_->isValid()) {
        finish({Outcome::failed, {}, "no temporary folder for the training"});
        return;
    }
    if (const auto missing = tools_.missing(); !missing.empty()) {
        finish({Outcome::failed, {}, "the training tool " + missing + " is missing"});
        return;
    }
    begin(Step::prepare);
}

void SphinxVoiceTrainer::cancel() {
    if (!running_) {
        return;
    }
    *stop_ = true;
    // Without a process, the running step is a background job, and the flag alone ends it.
    if (process_ != nullptr) {
        abandon(process_, this);
        process_ = nullptr;
    }
    // A worker still running ends on its own, and its result is dropped.
    finish({Outcome::cancelled, {}, {}});
}

// Needs the folder made by start(), so it may only be called once that has succeeded.
SphinxTrainFiles SphinxVoiceTrainer::files() const {
    return {job_.model.acousticModel, job_.model.dictionary, work_->path().toStdString()};
}

// Launches the step and returns without waiting for it. step_ is set first because the code that
// handles the end of the step reads it to choose the checks and the step that follows.
void SphinxVoiceTrainer::begin(Step step) {
    step_ = step;
    stepStarted_ = std::chrono::steady_clock::now();
    const SphinxTrainFiles files = this->files();
    const fs::path& work = files.work;
    const fs::path am = job_.model.acousticModel;
    const auto parameters = SphinxTrainSteps::featureParameters(am / "feat.params");
    const auto report = [this, step](const char* what) {
        if (onProgress) {
            onProgress(static_cast<int>(step) + 1, kSteps, what);
        }
    };
    // The two adaptations use the same tools and differ only in these paths. The folder names are
    // repeated in the prepare step, which makes the folders, and in checkOutputsOf(), so a change
    // must be made in all three places.
    const SphinxTrainAdaptation map{am / "means", work / "acc", work / "map"};
    const SphinxTrainAdaptation mllrMap{work / "mllr" / "means", work / "acc-mllr",
                                        work / "mllr-map"};
    const fs::path transform = work / "mllr" / "transform";
    switch (step) {
        case Step::prepare: {
            report("Preparing the recordings");
            const auto split = TrainingSplit::of(job_.recordings.size());
            heldBack_ = split.heldBack;
            // The worker gets copies, since job_ may be replaced by a new start while a cancelled
            // worker still runs.
            auto job = job_;
            runInBackground([files, job, split]() -> std::string {
                const fs::path& work = files.work;
                // The tool steps write into these folders, so they are all made before the first
                // tool runs.
                for (const char* folder :
                     {"audio", "feat", "acc", "map", "mllr", "acc-mllr", "mllr-map"}) {
                    std::error_code error;
                    fs::create_directories(work / folder, error);
                    if (error) {
                        return "cannot make " + (work / folder).string();
                    }
                }
                // Copied under names of our own, so that nothing of the user's
                // file names reaches the tools' control files.
                std::string control;
                std::string transcript;
                // Only the adaptation share is listed. The held-back recordings stay out of the
                // training, or the comparison would favour the adapted models.
                for (const std::size_t index : split.adaptation) {
                    const std::string id = idOf(index);
                    std::error_code error;
                    fs::copy_file(job.recordings[index].audio, files.audio() / (id + ".wav"),
                                  fs::copy_options::overwrite_existing, error);
                    if (error) {
                        return "cannot copy " + job.recordings[index].audio.string();
                    }
                    control += id + "\n";
                    std::string words;
                    for (const auto& word : wordsOf(job.recordings[index].text)) {
                        words += word + " ";
                    }
                    // For the words "good" and "morning" of recording 4 this gives "<s> good
                    // morning </s> (u004)". Both lists grow in the same pass, so line n of each is
                    // about the same recording.
                    transcript += "<s> " + words + "</s> (" + id + ")\n";
                }
                if (!writeText(files.fileIds(), control) ||
                    !writeText(files.transcription(), transcript)) {
                    return "cannot write the training lists";
                }
                const fs::path& am = files.acousticModel;
                if (!SphinxModelFiles::writeTextModelDefinition(am / "mdef",
                                                                files.modelDefinition())) {
                    return "cannot read the model definition " + (am / "mdef").string();
                }
                // The weights are unpacked from the engine's compressed form into an array file
                // for the tools; stageVoice() goes the other way with the adapted ones.
                const auto bytes = SphinxModelFiles::readFile(am / "sendump");
                const auto weights =
                    bytes ? SphinxModelFiles::readCompressed(*bytes) : std::nullopt;
                if (!weights) {
                    return "cannot read the mixture weights " + (am / "sendump").string();
                }
                if (!writeText(files.mixtureWeights(), SphinxModelFiles::arrayFileOf(*weights))) {
                    return "cannot write the mixture weights";
                }
                return {};
            });
            return;
        }
        case Step::features:
            report("Measuring your voice");
            runTool(tools_.featureExtractor, SphinxTrainSteps::featureArguments(files));
            return;
        case Step::statistics:
            report("Aligning the sentences");
            runTool(tools_.statistics, SphinxTrainSteps::statisticsArguments(
                                           files, parameters, map.means, map.statistics));
            return;
        case Step::adaptation:
            report("Adapting the model");
            runTool(tools_.mapAdaptation, SphinxTrainSteps::mapArguments(files, parameters, map));
            return;
        // Works from the statistics gathered with the standard means, not from the MAP result. The
        // MAP model is complete by now, so a failure from here on still leaves one candidate.
        case Step::mllrSolve:
            report("Estimating how your voice differs");
            runTool(tools_.mllrSolve,
                    SphinxTrainSteps::mllrSolveArguments(files, map.statistics, transform));
            return;
        case Step::mllrTransform:
            report("Transforming the model");
            runTool(tools_.mllrTransform,
                    SphinxTrainSteps::mllrTransformArguments(files, transform, mllrMap.means));
            return;
        // The first statistics belong to the standard means, so they are gathered anew with the
        // transformed ones, into a folder of their own.
        case Step::mllrStatistics:
            report("Aligning the sentences with the transformed model");
            runTool(tools_.statistics, SphinxTrainSteps::statisticsArguments(
                                           files, parameters, mllrMap.means, mllrMap.statistics));
            return;
        case Step::mllrAdaptation:
            report("Adapting the transformed model");
            runTool(tools_.mapAdaptation,
                    SphinxTrainSteps::mapArguments(files, parameters, mllrMap));
            return;
        case Step::validation: {
            report("Comparing with the standard model");
            auto job = job_;
            auto held = heldBack_;
            // The worker fills this object and the main thread reads it only in the `done` step,
            // after the worker's result has arrived, so it needs no lock. A cancelled worker keeps
            // writing to its own object, not to that of a later training.
            auto verdict = std::make_shared<AdaptationVerdict>();
            verdictOfWorker_ = verdict;
            auto stop = stop_;
            std::vector<std::pair<std::string, fs::path>> made{{kMap, map.out}};
            // False after a failed MLLR step, when the second folder may be empty or half written.
            if (withMllr_) {
                made.emplace_back(kMllrMap, mllrMap.out);
            }
            runInBackground([am, job, held, made, verdict, stop]() -> std::string {
                std::vector<std::pair<std::string, fs::path>> staged;
                for (const auto& [method, out] : made) {
                    if (const auto problem = stageVoice(out, am); !problem.empty()) {
                        // MAP comes first in the list, so a problem with it finds nothing staged
                        // and fails the training. A problem with MLLR+MAP finds MAP staged and
                        // only drops that candidate.
                        if (staged.empty()) {
                            return problem;
                        }
                        Log::warning("Voice training: " + method + " left out: " + problem);
                        continue;
                    }
                    staged.emplace_back(method, out / "voice");
                }
                // One model loaded at a time, so that judging several costs
                // time but no more memory.
                const Counted standard = countErrors(job.model, job.recordings, held, *stop);
                if (!standard.problem.empty()) {
                    return standard.problem;
                }
                std::vector<AdaptationCandidate> candidates;
                for (const auto& [method, voice] : staged) {
                    SphinxModel adapted = job.model;
                    adapted.voice = voice;
                    const Counted counted = countErrors(adapted, job.recordings, held, *stop);
                    // Unlike a problem in staging, one in judging ends the whole comparison, even
                    // when another candidate has been counted.
                    if (!counted.problem.empty()) {
                        return counted.problem;
                    }
                    candidates.push_back({method, counted.errors});
                }
                *verdict = AdaptationVerdict::of(standard.errors, standard.words, candidates);
                Log::info("Voice training: " + verdict->counts());
                if (*stop) {
                    // Cancelled during the last decoding: the user was told
                    // that nothing changed, so nothing is installed.
                    return "cancelled";
                }
                if (verdict->keepsAdapted()) {
                    const std::string chosen = verdict->method();
                    // The verdict gives only a name, so the staged folder is looked up by it. When
                    // the standard model wins, this is skipped and nothing is installed.
                    for (const auto& [method, voice] : staged) {
                        if (method != chosen) {
                            continue;
                        }
                        // Installing returns 0 or an error number, which is turned into the
                        // system's message for the user.
                        if (const int error = SphinxVoice::install(voice, job.voice); error != 0) {
                            return "cannot keep the voice in " + job.voice.string() + ": " +
                                   std::generic_category().message(error);
                        }
                    }
                }
                return {};
            });
            return;
        }
        // Reached only after the comparison succeeded, so a voice that is reported as kept has
        // already been installed by the worker.
        case Step::done:
            if (verdictOfWorker_) {
                verdict_ = *verdictOfWorker_;
            }
            finish({verdict_.keepsAdapted() ? Outcome::adaptedKept : Outcome::standardKept,
                    verdict_,
                    {}});
            return;
    }
}

// A tool that exits with 0 may still have left unusable output, so its files are checked before
// the next step reads them. Returns the problem, or an empty text to go on.
std::string SphinxVoiceTrainer::checkOutputsOf(Step step) const {
    const SphinxTrainFiles files = this->files();
    const fs::path& work = files.work;
    const fs::path standardMeans = files.acousticModel / "means";
    switch (step) {
        case Step::features: {
            std::vector<std::string> ids;
            // Computed again instead of stored, which relies on the same number of recordings
            // giving the same split as in the prepare step.
            const auto split = TrainingSplit::of(job_.recordings.size());
            for (const std::size_t index : split.adaptation) {
                ids.push_back(idOf(index));
            }
            const std::string id = SphinxTrainSteps::withoutFeatures(files, ids);
            if (id.empty()) {
                return {};
            }
            // Turns the id back into the user's own file name for the message. Both lists run in
            // parallel: with recordings 0, 1 and 3 adapted, "u003" is at position 2, which leads
            // to recording 3.
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (ids[i] == id) {
                    return "no features for " + job_.recordings[split.adaptation[i]].audio.string();
                }
            }
            return "no features for " + id;
        }
        case Step::statistics:
            return SphinxTrainSteps::statisticsProblem(work / "acc");
        case Step::adaptation:
            return SphinxTrainSteps::adaptedPartsProblem(work / "map");
        case Step::mllrSolve:
            return SphinxTrainSteps::transformProblem(work / "mllr" / "transform", standardMeans);
        case Step::mllrTransform:
            return SphinxTrainSteps::meansProblem(work / "mllr" / "means", standardMeans);
        case Step::mllrStatistics:
            return SphinxTrainSteps::statisticsProblem(work / "acc-mllr");
        case Step::mllrAdaptation:
            return SphinxTrainSteps::adaptedPartsProblem(work / "mllr-map");
        // The background steps report their problems through their own return value.
        default:
            return {};
    }
}

void SphinxVoiceTrainer::runTool(const fs::path& program, const QStringList& arguments) {
    process_ = new QProcess(this);
    process_->setWorkingDirectory(work_->path());
    // Error output is joined to the normal output, so the tail that is logged holds both.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Their chatter is only of use when a tool fails: the end of it is logged.
    connect(process_, &QProcess::readyRead, this, [this] {
        static constexpr qsizetype kKept = 2000;
        const QByteArray more = process_->readAll();
        // Keeps the last 2000 bytes: 1500 kept and 800 new ones make 2300, of which the first 300
        // are dropped. The tail is stored on the process, so each tool starts with an empty one.
        QByteArray kept = process_->property("tail").toByteArray() + more;
        process_->setProperty("tail", kept.right(kKept));
    });
    connect(process_, &QProcess::finished, this, &SphinxVoiceTrainer::toolFinished);
    // A program that cannot be started sends no finished signal, so its failure is passed on here.
    // Other errors are left alone: a crash, for one, is followed by finished, and would be handled
    // twice.
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            toolFinished(-1, QProcess::CrashExit);
        }
    });
    process_->start(QString::fromStdString(program.string()), arguments);
}

void SphinxVoiceTrainer::toolFinished(int exitCode, QProcess::ExitStatus status) {
    // The end of a process is handled once; a later signal finds no process.
    if (process_ == nullptr) {
        return;
    }
    const std::string program = process_->program().toStdString();
    const std::string tail = process_->property("tail").toByteArray().toStdString();
    process_->disconnect(this);
    // Deleted later, not at once, because this method runs inside a signal of that very process.
    // Its name and output were copied above for the messages below.
    process_->deleteLater();
    process_ = nullptr;
    std::string problem;
    std::string logged;
    // After a crash the exit code has no meaning, so the status is tested as well. The code goes
    // only to the log, not into the problem shown to the user.
    if (status != QProcess::NormalExit || exitCode != 0) {
        problem = program + " failed";
        logged = problem + " (" + std::to_string(exitCode) + ")";
    } else {
        problem = logged = checkOutputsOf(step_);
    }
    // Depends on the four MLLR steps standing together in the enum, in this order.
    const bool mllr = step_ >= Step::mllrSolve && step_ <= Step::mllrAdaptation;
    if (!problem.empty() && mllr) {
        // The MAP adaptation is made already: it is judged alone.
        Log::warning("Voice training: " + logged + "; MAP alone is judged: " + tail);
        withMllr_ = false;
        begin(Step::validation);
        return;
    }
    if (!problem.empty()) {
        Log::error("Voice training: " + logged + ": " + tail);
        finish({Outcome::failed, {}, problem});
        return;
    }
    logDuration(fs::path(program).filename().string());
    // The order of the enum is the order of running: after features comes statistics.
    begin(static_cast<Step>(static_cast<int>(step_) + 1));
}

// Measures from the moment begin() was entered, so it must be called before the next begin() sets
// the time anew.
void SphinxVoiceTrainer::logDuration(const std::string& what) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - stepStarted_);
    Log::info("Voice training: " + what + " took " + std::to_string(elapsed.count()) + " ms");
}

// Runs `work` on a pool thread and takes an empty text as success. The task shares ownership of
// the temporary folder and the recordings' files, so neither is removed while it still reads them.
void SphinxVoiceTrainer::runInBackground(std::function<std::string()> work) {
    // Back on the main thread, while this trainer lives and the training was
    // not cancelled meanwhile.
    auto done =
        lifetime_.guard([stop = stop_](SphinxVoiceTrainer& self, const std::string& problem) {
            // This is the flag captured when the job was launched, not the member: after a cancel
            // and a new start the member is a different flag, and the old result would pass as one
            // of the new training.
            if (*stop) {
                return;
            }
            if (!problem.empty()) {
                Log::error("Voice training: " + problem);
                self.finish({Outcome::failed, {}, problem});
                return;
            }
            // Only prepare and validation run in the background, so two names are enough.
            self.logDuration(self.step_ == Step::prepare ? "preparing" : "judging");
            self.begin(static_cast<Step>(static_cast<int>(self.step_) + 1));
        });
    // The worker refers to no member: it holds the working folder and the
    // recordings itself, so that the trainer may go while it runs. Qt's
    // shared pool, which the application waits for when it quits.
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done),
                                          folder = work_, recordings = job_.recordingsHolder] {
        std::string problem = work();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            // Posted to the application object and not to the trainer, which may be gone by now;
            // the guard made above decides whether the call still reaches it.
            QMetaObject::invokeMethod(
                application, [done, problem = std::move(problem)] { done(problem); },
                Qt::QueuedConnection);
        }
    });
}

void SphinxVoiceTrainer::finish(Result result) {
    if (!running_) {
        return;
    }
    // Cleared before the callback, so that a handler of onFinished may start the next training
    // straight away. For that reason nothing of the state may be changed after the callback.
    running_ = false;
    step_ = Step::done;
    if (onFinished) {
        onFinished(result);
    }
}

}  // namespace murmel
