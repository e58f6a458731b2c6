// Speed, latency, memory and accuracy of the PocketSphinx recogniser with the
// Debian English model, on sentences spoken by flite (needs flite) and on the
// LibriVox recordings of the pocketsphinx-testdata package.
//
//   SphinxBenchmark [--flat-pass yes|no] [--best-path yes|no] [--speed N]
//                   [--maximum SECONDS] [--look-behind SECONDS]
//                   [--voices slt,awb] [--pause SECONDS] [--skip-long]
//
// Prints: model load time; the batch decoder's word error rate on the same
// sentences (PocketSphinx's default configuration, one utterance per
// sentence, the reference accuracy); for inputs of a few seconds, 60 s and
// 240 s fed in 1024-frame buffers: the decoding real-time factor, the time
// from the end of audio to the final result, the growth of peak memory and
// the word error rate beside the batch decoder's on the same sentences; and
// for the LibriVox recordings, alone and joined without pauses, the word
// error rate beside pocketsphinx_continuous's on the same files, also for
// the first dictation of a run with and without a kept cepstral mean.

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/platform/SphinxTestAudio.h"
#include "platform/AudioCapture.h"
#include "platform/speech/StreamingRequest.h"
#include "platform/sphinx/SphinxModel.h"
#include "platform/sphinx/SphinxRecognizer.h"
#include "platform/xdg/XdgFolders.h"

using namespace murmel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// kB of a line of /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return 0;
}

void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Sentence {
    std::string text;
    std::vector<float> original;  // as flite wrote it, with its quiet edges
    std::vector<float> samples;   // edges trimmed, for joining sentences
};

std::vector<float> trimmed(const std::vector<float>& samples) {
    auto loud = [](float x) { return std::abs(x) > 0.006f; };
    auto first = std::find_if(samples.begin(), samples.end(), loud);
    auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>();
}

// flite's sentences, cached between runs.
std::vector<Sentence> corpus(const std::vector<std::string>& voices) {
    const auto texts = sphinxtest::readLines(sphinxtest::sentencesFile());
    const fs::path cache = fs::temp_directory_path() / "murmel-sphinx-benchmark";
    fs::create_directories(cache);
    std::vector<Sentence> sentences;
    for (const auto& voice : voices) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const fs::path file = cache / (voice + "-" + std::to_string(i) + ".wav");
            if (!fs::exists(file)) {
                std::ofstream(cache / "text.txt") << texts[i] << "\n";
                const std::string command = "flite -voice " + voice + " -f '" +
                                            (cache / "text.txt").string() + "' -o '" +
                                            file.string() + "'";
                if (std::system(command.c_str()) != 0) {
                    std::fprintf(stderr, "flite failed\n");
                    std::exit(1);
                }
            }
            auto original = sphinxtest::readWave(file);
            auto samples = trimmed(original);
            sentences.push_back({texts[i], std::move(original), std::move(samples)});
        }
    }
    return sentences;
}

struct Input {
    std::vector<float> samples;
    std::string reference;
    std::vector<std::size_t> sentences;  // which ones, in order
    double seconds() const { return samples.size() / 16000.0; }
};

// Sentences from `first` on, with `pause` seconds of room noise before each,
// until `seconds` of audio (or the sentences) run out. Each sentence comes
// as flite wrote it, with its own quiet edges, or trimmed for speech that
// runs on.
Input concatenate(const std::vector<Sentence>& sentences, std::size_t first, double seconds,
                  double pause, bool trim = false) {
    Input input;
    std::mt19937 random(11);
    for (std::size_t i = first; i < sentences.size() && input.seconds() < seconds; ++i) {
        sphinxtest::appendNoise(input.samples, pause, random);
        const auto& samples = trim ? sentences[i].samples : sentences[i].original;
        input.samples.insert(input.samples.end(), samples.begin(), samples.end());
        input.reference += sentences[i].text + " ";
        input.sentences.push_back(i);
    }
    return input;
}

std::vector<std::int16_t> toInt16(const std::vector<float>& samples) {
    std::vector<std::int16_t> result(samples.size());
    std::transform(samples.begin(), samples.end(), result.begin(),
                   [](float x) { return std::int16_t(std::clamp(x, -1.0f, 1.0f) * 32767); });
    return result;
}

// PocketSphinx's batch decoding with its default configuration, as
// pocketsphinx_batch does it: each recording one utterance, decoded whole.
class BatchDecoder {
public:
    explicit BatchDecoder(const SphinxModel& model) {
        err_set_logfp(nullptr);
        config_ =
            cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
                        model.languageModel.c_str(), "-dict", model.dictionary.c_str(), nullptr);
        decoder_ = ps_init(config_);
    }
    ~BatchDecoder() {
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }
    std::string decode(const std::vector<float>& samples) {
        const auto data = toInt16(samples);
        ps_start_utt(decoder_);
        ps_process_raw(decoder_, data.data(), data.size(), FALSE, TRUE);
        ps_end_utt(decoder_);
        const char* hypothesis = ps_get_hyp(decoder_, nullptr);
        return hypothesis ? hypothesis : "";
    }

private:
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

// The batch decoder's text for every sentence recording.
std::vector<std::string> batchReference(BatchDecoder& batch,
                                        const std::vector<Sentence>& sentences) {
    const auto start = Clock::now();
    std::vector<std::string> texts;
    std::size_t errors = 0, words = 0;
    double audio = 0;
    for (const auto& sentence : sentences) {
        texts.push_back(batch.decode(sentence.original));
        const auto reference = sphinxtest::words(sentence.text);
        errors += sphinxtest::wordErrors(reference, sphinxtest::words(texts.back()));
        words += reference.size();
        audio += sentence.original.size() / 16000.0;
    }
    std::printf(
        "batch reference (default config, each sentence's recording one utterance): "
        "%zu sentences, %.0f s, WER %.1f%% (%zu/%zu), %.1f s\n",
        sentences.size(), audio, 100.0 * errors / words, errors, words, secondsSince(start));
    return texts;
}

// The batch decoder's word error rate on the sentences of an input.
double batchRate(const std::vector<std::string>& batchTexts, const std::vector<Sentence>& sentences,
                 const Input& input) {
    std::string text;
    for (std::size_t i : input.sentences) {
        text += batchTexts[i] + " ";
    }
    return sphinxtest::wordErrorRate(input.reference, text);
}

void batchWhole(BatchDecoder& batch, const char* name, const Input& input) {
    const auto start = Clock::now();
    const double rate = sphinxtest::wordErrorRate(input.reference, batch.decode(input.samples));
    std::printf("%-34s %6.1f s audio  batch, whole recording one utterance: WER %5.1f%%, %.1f s\n",
                name, input.seconds(), rate * 100, secondsSince(start));
    std::fflush(stdout);
}

struct Outcome {
    double latency = 0;       // end of audio → final result, seconds
    double realTime = 0;      // CPU seconds per second of audio
    double peakGrowthMb = 0;  // peak resident memory above the start
    double wordErrorRate = 0;
    double batchWordErrorRate = 0;  // the batch decoder on the same sentences
    std::size_t partials = 0;
    std::string text;
};

// Streams `input` into a recognition at `speed` times real time.
Outcome stream(SphinxRecognizer& recognizer, const Input& input, double speed) {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<std::string> finalText;
    Clock::time_point finalAt;
    std::size_t partials = 0;

    resetPeakMemory();
    const long startRss = statusKb("VmRSS");
    const double startCpu = cpuSeconds();
    auto request = recognizer.makeRequest();
    auto task = recognizer.startTask(
        request, [&](std::optional<RecognitionResult> result, std::optional<std::string>) {
            std::lock_guard lock(mutex);
            if (result && result->isFinal) {
                finalAt = Clock::now();
                finalText = result->text;
                finished.notify_all();
            } else if (result) {
                ++partials;
            }
        });
    const auto bufferTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kCaptureBufferFrames / 16000.0 / speed));
    auto next = Clock::now();
    for (std::size_t offset = 0; offset < input.samples.size(); offset += kCaptureBufferFrames) {
        request->append(input.samples.data() + offset,
                        std::min(kCaptureBufferFrames, input.samples.size() - offset));
        next += bufferTime;
        std::this_thread::sleep_until(next);
    }
    // Fed faster than real time, the worker may lag behind; a microphone
    // never runs ahead like that, so the end is timed once the worker has
    // taken all audio in (the piece it decodes at that moment still counts).
    auto& ring = std::dynamic_pointer_cast<StreamingRequest>(request)->samples();
    while (ring.available() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto endedAt = Clock::now();
    request->endAudio();
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return finalText.has_value(); });
    Outcome outcome;
    outcome.latency = std::chrono::duration<double>(finalAt - endedAt).count();
    outcome.realTime = input.samples.empty() ? 0 : (cpuSeconds() - startCpu) / input.seconds();
    outcome.peakGrowthMb = (statusKb("VmHWM") - startRss) / 1024.0;
    outcome.wordErrorRate = sphinxtest::wordErrorRate(input.reference, *finalText);
    outcome.partials = partials;
    outcome.text = *finalText;
    return outcome;
}

void report(const char* name, const Input& input, const Outcome& outcome) {
    std::printf(
        "%-34s %6.1f s audio  RTF %.3f  end->final %4.0f ms  peak RSS +%5.1f MB  "
        "WER %5.1f%% (batch %5.1f%%)  partials %zu\n",
        name, input.seconds(), outcome.realTime, outcome.latency * 1000, outcome.peakGrowthMb,
        outcome.wordErrorRate * 100, outcome.batchWordErrorRate * 100, outcome.partials);
    std::fflush(stdout);
}

// The LibriVox recordings and their transcriptions.
std::vector<Input> librivox() {
    std::vector<Input> recordings;
    for (auto& recording : sphinxtest::librivoxRecordings()) {
        Input input;
        input.samples = std::move(recording.audio);
        input.reference = std::move(recording.reference);
        recordings.push_back(std::move(input));
    }
    return recordings;
}

void writeWave(const fs::path& file, const std::vector<float>& samples) {
    const auto data = toInt16(samples);
    const std::uint32_t bytes = data.size() * 2;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(data.data()), bytes);
}

// pocketsphinx_continuous's text for a 16 kHz mono WAVE file (its default
// configuration: it cuts the file at the pauses it hears, one line each).
std::string continuousTool(const fs::path& file) {
    const std::string command =
        "pocketsphinx_continuous -infile '" + file.string() + "' -logfn /dev/null 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return "";
    }
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        text += buffer;
        text += ' ';
    }
    pclose(pipe);
    return text;
}

struct Tally {
    std::size_t errors = 0;
    std::size_t words = 0;
    void add(const std::string& reference, const std::string& text) {
        const auto expected = sphinxtest::words(reference);
        errors += sphinxtest::wordErrors(expected, sphinxtest::words(text));
        words += expected.size();
    }
    double rate() const { return words ? 100.0 * errors / words : 0.0; }
};

// The warm recogniser on each LibriVox recording at real time and on all of
// them joined without pauses, beside pocketsphinx_continuous on the same files.
void librivoxCases(SphinxRecognizer& recognizer, const std::vector<Input>& recordings) {
    const fs::path file = fs::temp_directory_path() /
                          ("murmel-sphinx-benchmark-" + std::to_string(getpid()) + ".wav");
    Input joined;
    Tally streamed, tool;
    double worstLatency = 0;
    for (const auto& recording : recordings) {
        const Outcome outcome = stream(recognizer, recording, 1.0);
        streamed.add(recording.reference, outcome.text);
        worstLatency = std::max(worstLatency, outcome.latency);
        writeWave(file, recording.samples);
        tool.add(recording.reference, continuousTool(file));
        const auto speech = trimmed(recording.samples);
        joined.samples.insert(joined.samples.end(), speech.begin(), speech.end());
        joined.reference += recording.reference + " ";
    }
    std::printf(
        "LibriVox, each recording, real time (%zu words): WER %.1f%% "
        "(pocketsphinx_continuous %.1f%%), end->final at most %.0f ms\n",
        streamed.words, streamed.rate(), tool.rate(), worstLatency * 1000);
    Outcome outcome = stream(recognizer, joined, 1.0);
    writeWave(file, joined.samples);
    outcome.batchWordErrorRate = sphinxtest::wordErrorRate(joined.reference, continuousTool(file));
    fs::remove(file);
    report("LibriVox joined, no pauses", joined, outcome);
    std::printf("%-34s (batch = pocketsphinx_continuous on the same file)\n", "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    SphinxRecognizerOptions options;
    double speed = 2.0;
    double pause = 0.1;
    bool skipLong = false;
    std::vector<std::string> voices = {"slt", "awb"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--flat-pass") {
            options.decoder.flatPass = value == "yes";
            ++i;
        } else if (arg == "--best-path") {
            options.decoder.bestPath = value == "yes";
            ++i;
        } else if (arg == "--maximum") {
            options.segments.maximum = std::stod(value);
            ++i;
        } else if (arg == "--look-behind") {
            options.segments.lookBehind = std::stod(value);
            ++i;
        } else if (arg == "--speed") {
            speed = std::stod(value);
            ++i;
        } else if (arg == "--pause") {
            pause = std::stod(value);
            ++i;
        } else if (arg == "--voices") {
            voices.clear();
            std::stringstream list(value);
            for (std::string voice; std::getline(list, voice, ',');) {
                voices.push_back(voice);
            }
            ++i;
        } else if (arg == "--skip-long") {
            skipLong = true;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    const auto model = SphinxModels::find(
        "en-US", SphinxModelLocations::in(XdgFolders::fromEnvironment().speechModels()));
    if (!model) {
        std::fprintf(stderr, "the Debian en-US model is not installed\n");
        return 1;
    }
    std::printf(
        "flat pass %s, best path %s, segments: quiet search after %.1f s, at most %.1f s, "
        "look-behind %.2f s; fed at %.1fx real time, %.2f s of room noise between sentence "
        "recordings\n",
        options.decoder.flatPass ? "on" : "off", options.decoder.bestPath ? "on" : "off",
        options.segments.quietSearchAfter, options.segments.maximum, options.segments.lookBehind,
        speed, pause);
    const auto sentences = corpus(voices);
    BatchDecoder batch(*model);
    const auto batchTexts = batchReference(batch, sentences);
    auto measure = [&](SphinxRecognizer& recognizer, const Input& input, double pace) {
        Outcome outcome = stream(recognizer, input, pace);
        outcome.batchWordErrorRate = batchRate(batchTexts, sentences, input);
        return outcome;
    };

    const auto loadStart = Clock::now();
    SphinxRecognizer recognizer(*model, options);
    while (!recognizer.hasLoaded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("model load: %.0f ms (on the recogniser's worker)\n",
                secondsSince(loadStart) * 1000);

    // LibriVox: a human voice through a microphone. First the first dictation
    // of a run, once from the model's cepstral mean and once from the one a
    // previous run kept (here: after hearing the other recordings).
    const auto recordings = librivox();
    const fs::path state =
        fs::temp_directory_path() / ("murmel-sphinx-benchmark-state-" + std::to_string(getpid()));
    {
        Tally fresh, kept, tool;
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            fs::remove_all(state);
            SphinxRecognizerOptions keeping = options;
            keeping.stateFolder = state;
            {
                SphinxRecognizer previous(*model, keeping);
                for (std::size_t j = 0; j < recordings.size(); ++j) {
                    if (j != i) {
                        stream(previous, recordings[j], 8.0);
                    }
                }
                stream(previous, Input{}, 8.0);  // the estimate is written before this one
            }
            SphinxRecognizer afresh(*model, options);
            fresh.add(recordings[i].reference, stream(afresh, recordings[i], 8.0).text);
            SphinxRecognizer continuing(*model, keeping);
            kept.add(recordings[i].reference, stream(continuing, recordings[i], 8.0).text);
            const fs::path file = fs::temp_directory_path() /
                                  ("murmel-sphinx-benchmark-" + std::to_string(getpid()) + ".wav");
            writeWave(file, recordings[i].samples);
            tool.add(recordings[i].reference, continuousTool(file));
        }
        fs::remove_all(state);
        std::printf(
            "LibriVox, first dictation of a run (%zu words): WER %.1f%% from the model's cepstral "
            "mean, %.1f%% from a kept one; pocketsphinx_continuous %.1f%%\n",
            fresh.words, fresh.rate(), kept.rate(), tool.rate());
        std::fflush(stdout);
    }

    // Short dictations, fed at real time as a microphone does.
    for (std::size_t i = 0; i < 3; ++i) {
        const Input input = concatenate(sentences, i, 0.1, pause);
        report("one sentence, real time", input, measure(recognizer, input, 1.0));
    }
    // The worst case at the end: speech that runs on without a pause until
    // the end of audio, so the last utterance is as long as it gets.
    const Input runOn = concatenate(sentences, 3, 12.0, 0.02, true);
    report("run-on speech, ends mid-utterance", runOn, measure(recognizer, runOn, speed));
    if (skipLong) {
        librivoxCases(recognizer, recordings);
        return 0;
    }
    const Input minute = concatenate(sentences, 0, 60.0, pause);
    report("60 s", minute, measure(recognizer, minute, speed));
    batchWhole(batch, "60 s", minute);
    const Input fourMinutes = concatenate(sentences, 0, 240.0, pause);
    report("240 s", fourMinutes, measure(recognizer, fourMinutes, speed));
    const Input runOnMinute = concatenate(sentences, 0, 60.0, 0.02, true);
    report("60 s run-on speech (no pauses)", runOnMinute, measure(recognizer, runOnMinute, speed));
    batchWhole(batch, "60 s run-on speech (no pauses)", runOnMinute);
    librivoxCases(recognizer, recordings);
    return 0;
}
