#include "platform/sphinxtrain/SphinxVoiceTrainer.h"

#include <QMetaObject>
#include <fstream>
#include <map>
#include <sstream>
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

constexpr int kSteps = 5;

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// "-name value" lines of a model's feat.params.
std::map<std::string, std::string> featureParameters(const fs::path& file) {
    std::map<std::string, std::string> parameters;
    std::ifstream in(file);
    std::string name;
    std::string value;
    while (in >> name >> value) {
        parameters[name] = value;
    }
    return parameters;
}

bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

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
    if (!wave.problem.empty() || !decoder.startUtterance()) {
        return std::nullopt;
    }
    decoder.process(wave.samples.data(), wave.samples.size());
    std::vector<std::string> words;
    for (const auto& word : decoder.endUtterance()) {
        words.push_back(word.text);
    }
    decoder.reset();
    return words;
}

}  // namespace

std::string SphinxTrainTools::missing() const {
    for (const auto& tool : {featureExtractor, statistics, mapAdaptation}) {
        std::error_code error;
        if (!fs::is_regular_file(tool, error)) {
            return tool.string();
        }
    }
    return {};
}

SphinxVoiceTrainer::SphinxVoiceTrainer(SphinxTrainTools tools) : tools_(std::move(tools)) {}

SphinxVoiceTrainer::~SphinxVoiceTrainer() {
    if (stop_) {
        *stop_ = true;
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    if (process_ != nullptr) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

void SphinxVoiceTrainer::start(VoiceTrainingJob job) {
    if (running_) {
        return;
    }
    job_ = std::move(job);
    job_.model.voice.clear();
    running_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    verdict_ = {};
    verdictOfWorker_.reset();
    work_ = std::make_unique<QTemporaryDir>();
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
    if (process_ != nullptr) {
        process_->disconnect(this);
        process_->kill();
        process_->deleteLater();
        process_ = nullptr;
    }
    // A worker still running ends on its own, and its result is dropped.
    finish({Outcome::cancelled, {}, {}});
}

void SphinxVoiceTrainer::begin(Step step) {
    step_ = step;
    const fs::path work = work_->path().toStdString();
    const fs::path am = job_.model.acousticModel;
    const auto report = [this](int number, const char* what) {
        if (onProgress) {
            onProgress(number, kSteps, what);
        }
    };
    switch (step) {
        case Step::prepare: {
            report(1, "Preparing the recordings");
            const auto split = TrainingSplit::of(job_.recordings.size());
            heldBack_ = split.heldBack;
            auto job = job_;
            runInBackground([work, am, job, split]() -> std::string {
                for (const char* folder : {"audio", "feat", "acc", "out", "staging"}) {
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
                for (const std::size_t index : split.adaptation) {
                    const std::string id = idOf(index);
                    std::error_code error;
                    fs::copy_file(job.recordings[index].audio, work / "audio" / (id + ".wav"),
                                  fs::copy_options::overwrite_existing, error);
                    if (error) {
                        return "cannot copy " + job.recordings[index].audio.string();
                    }
                    control += id + "\n";
                    std::string words;
                    for (const auto& word : wordsOf(job.recordings[index].text)) {
                        words += word + " ";
                    }
                    transcript += "<s> " + words + "</s> (" + id + ")\n";
                }
                if (!writeText(work / "adapt.fileids", control) ||
                    !writeText(work / "adapt.transcription", transcript)) {
                    return "cannot write the training lists";
                }
                if (!SphinxModelFiles::writeTextModelDefinition(am / "mdef", work / "mdef.txt")) {
                    return "cannot read the model definition " + (am / "mdef").string();
                }
                const auto bytes = SphinxModelFiles::readFile(am / "sendump");
                const auto weights =
                    bytes ? SphinxModelFiles::readCompressed(*bytes) : std::nullopt;
                if (!weights) {
                    return "cannot read the mixture weights " + (am / "sendump").string();
                }
                if (!writeText(work / "mixture_weights", SphinxModelFiles::arrayFileOf(*weights))) {
                    return "cannot write the mixture weights";
                }
                return {};
            });
            return;
        }
        case Step::features:
            report(2, "Measuring your voice");
            runTool(tools_.featureExtractor, argumentsFor(step));
            return;
        case Step::statistics:
            report(3, "Aligning the sentences");
            runTool(tools_.statistics, argumentsFor(step));
            return;
        case Step::adaptation:
            report(4, "Adapting the model");
            runTool(tools_.mapAdaptation, argumentsFor(step));
            return;
        case Step::validation: {
            report(5, "Comparing with the standard model");
            auto job = job_;
            auto held = heldBack_;
            auto verdict = std::make_shared<AdaptationVerdict>();
            verdictOfWorker_ = verdict;
            auto stop = stop_;
            runInBackground([work, am, job, held, verdict, stop]() -> std::string {
                const fs::path staging = work / "staging";
                const auto mixture = SphinxModelFiles::readFile(work / "out" / "mixture_weights");
                const auto weights =
                    mixture ? SphinxModelFiles::readMixtureWeights(*mixture) : std::nullopt;
                if (!weights ||
                    !writeText(staging / "sendump", SphinxModelFiles::compressed(*weights))) {
                    return "the adapted mixture weights cannot be converted";
                }
                for (const char* part : {"means", "variances", "transition_matrices"}) {
                    std::error_code error;
                    fs::copy_file(work / "out" / part, staging / part,
                                  fs::copy_options::overwrite_existing, error);
                    if (error) {
                        return std::string("cannot copy the adapted ") + part;
                    }
                }
                if (!SphinxVoice::fits(staging, am)) {
                    return "the adapted model is damaged";
                }
                SphinxModel adaptedModel = job.model;
                adaptedModel.voice = staging;
                auto standard = SphinxDecoder::load(job.model);
                auto adapted = SphinxDecoder::load(adaptedModel);
                if (!standard || !adapted) {
                    return "the speech model does not load";
                }
                AdaptationVerdict counted;
                for (const std::size_t index : held) {
                    if (*stop) {
                        return "cancelled";
                    }
                    const auto& recording = job.recordings[index];
                    const auto read = wordsOf(recording.text);
                    const auto before = recognise(*standard, recording.audio);
                    const auto after = recognise(*adapted, recording.audio);
                    if (!before || !after) {
                        return "cannot recognise " + recording.audio.string();
                    }
                    counted.words += static_cast<int>(read.size());
                    counted.standardErrors += wordErrors(read, *before);
                    counted.adaptedErrors += wordErrors(read, *after);
                }
                *verdict = counted;
                if (counted.keepsAdapted()) {
                    if (const int error = SphinxVoice::install(staging, job.voice); error != 0) {
                        return "cannot keep the voice in " + job.voice.string() + ": " +
                               std::generic_category().message(error);
                    }
                }
                return {};
            });
            return;
        }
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

QStringList SphinxVoiceTrainer::argumentsFor(Step step) const {
    const fs::path work = work_->path().toStdString();
    const fs::path am = job_.model.acousticModel;
    auto parameters = featureParameters(am / "feat.params");
    const auto parameter = [&parameters](const std::string& name, const std::string& fallback) {
        const auto found = parameters.find(name);
        return q(found != parameters.end() ? found->second : fallback);
    };
    const QString tying = parameter("-model", "ptm") == "ptm" ? ".ptm." : ".semi.";
    switch (step) {
        case Step::features:
            return {"-argfile",  q(am / "feat.params"),
                    "-samprate", "16000",
                    "-c",        q(work / "adapt.fileids"),
                    "-di",       q(work / "audio"),
                    "-do",       q(work / "feat"),
                    "-ei",       "wav",
                    "-eo",       "mfc",
                    "-mswav",    "yes"};
        case Step::statistics:
            return {"-moddeffn", q(work / "mdef.txt"),
                    "-ts2cbfn",  tying,
                    "-feat",     parameter("-feat", "1s_c_d_dd"),
                    "-svspec",   parameter("-svspec", "0-12/13-25/26-38"),
                    "-cmn",      parameter("-cmn", "current") == "none" ? "none" : "current",
                    "-agc",      parameter("-agc", "none"),
                    "-varnorm",  parameter("-varnorm", "no"),
                    "-meanfn",   q(am / "means"),
                    "-varfn",    q(am / "variances"),
                    "-tmatfn",   q(am / "transition_matrices"),
                    "-mixwfn",   q(work / "mixture_weights"),
                    "-dictfn",   q(job_.model.dictionary),
                    "-fdictfn",  q(am / "noisedict"),
                    "-ctlfn",    q(work / "adapt.fileids"),
                    "-lsnfn",    q(work / "adapt.transcription"),
                    "-cepdir",   q(work / "feat"),
                    "-accumdir", q(work / "acc")};
        case Step::adaptation:
            return {"-moddeffn",  q(work / "mdef.txt"),
                    "-ts2cbfn",   tying,
                    "-meanfn",    q(am / "means"),
                    "-varfn",     q(am / "variances"),
                    "-mixwfn",    q(work / "mixture_weights"),
                    "-tmatfn",    q(am / "transition_matrices"),
                    "-accumdir",  q(work / "acc"),
                    "-mapmeanfn", q(work / "out" / "means"),
                    "-mapvarfn",  q(work / "out" / "variances"),
                    "-mapmixwfn", q(work / "out" / "mixture_weights"),
                    "-maptmatfn", q(work / "out" / "transition_matrices")};
        default:
            return {};
    }
}

std::string SphinxVoiceTrainer::checkOutputsOf(Step step) const {
    const fs::path work = work_->path().toStdString();
    std::vector<fs::path> arrays;
    if (step == Step::features) {
        const auto split = TrainingSplit::of(job_.recordings.size());
        for (const std::size_t index : split.adaptation) {
            std::error_code error;
            const fs::path features = work / "feat" / (idOf(index) + ".mfc");
            if (fs::file_size(features, error) == 0 || error) {
                return "no features for " + job_.recordings[index].audio.string();
            }
        }
        return {};
    }
    if (step == Step::statistics) {
        // The counts files hold several arrays each: only there and not empty.
        for (const char* counts : {"gauden_counts", "mixw_counts", "tmat_counts"}) {
            std::error_code error;
            if (fs::file_size(work / "acc" / counts, error) == 0 || error) {
                return std::string("the training tools left no ") + counts;
            }
        }
        return {};
    }
    arrays = {work / "out" / "means", work / "out" / "variances", work / "out" / "mixture_weights",
              work / "out" / "transition_matrices"};
    for (const auto& file : arrays) {
        const auto bytes = SphinxModelFiles::readFile(file);
        if (!bytes || !SphinxModelFiles::readArrayFile(*bytes)) {
            return "the training tools left no usable " + file.filename().string();
        }
    }
    return {};
}

void SphinxVoiceTrainer::runTool(const fs::path& program, const QStringList& arguments) {
    process_ = new QProcess(this);
    process_->setWorkingDirectory(work_->path());
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Their chatter is only of use when a tool fails: the end of it is logged.
    connect(process_, &QProcess::readyRead, this, [this] {
        static constexpr qsizetype kKept = 2000;
        const QByteArray more = process_->readAll();
        QByteArray kept = process_->property("tail").toByteArray() + more;
        process_->setProperty("tail", kept.right(kKept));
    });
    connect(process_, &QProcess::finished, this, &SphinxVoiceTrainer::toolFinished);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            toolFinished(-1, QProcess::CrashExit);
        }
    });
    process_->start(q(program), arguments);
}

void SphinxVoiceTrainer::toolFinished(int exitCode, QProcess::ExitStatus status) {
    if (process_ == nullptr) {
        return;
    }
    const std::string program = process_->program().toStdString();
    const std::string tail = process_->property("tail").toByteArray().toStdString();
    process_->disconnect(this);
    process_->deleteLater();
    process_ = nullptr;
    if (status != QProcess::NormalExit || exitCode != 0) {
        Log::error("Voice training: " + program + " failed (" + std::to_string(exitCode) +
                   "): " + tail);
        finish({Outcome::failed, {}, program + " failed"});
        return;
    }
    if (const auto problem = checkOutputsOf(step_); !problem.empty()) {
        Log::error("Voice training: " + problem + ": " + tail);
        finish({Outcome::failed, {}, problem});
        return;
    }
    begin(static_cast<Step>(static_cast<int>(step_) + 1));
}

void SphinxVoiceTrainer::runInBackground(std::function<std::string()> work) {
    if (worker_.joinable()) {
        worker_.join();
    }
    worker_ = std::thread([this, work = std::move(work), stop = stop_] {
        std::string problem = work();
        QMetaObject::invokeMethod(
            this,
            [this, problem = std::move(problem), stop] {
                if (*stop) {
                    return;
                }
                if (!problem.empty()) {
                    Log::error("Voice training: " + problem);
                    finish({Outcome::failed, {}, problem});
                    return;
                }
                begin(static_cast<Step>(static_cast<int>(step_) + 1));
            },
            Qt::QueuedConnection);
    });
}

void SphinxVoiceTrainer::finish(Result result) {
    if (!running_) {
        return;
    }
    running_ = false;
    step_ = Step::done;
    if (onFinished) {
        onFinished(result);
    }
}

}  // namespace murmel
