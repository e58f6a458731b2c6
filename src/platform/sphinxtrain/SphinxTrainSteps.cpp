/*
 * Builds the command lines of the training tools and checks the files they leave. The steps are
 * joined by paths: features feed the statistics, and the statistics feed either the solving of a
 * voice transform, which is then applied to the standard means, or the adaptation that writes new
 * model parts. The checks return an empty string when nothing is wrong, otherwise the id or a
 * message for the first problem found.
 */
#include "platform/sphinxtrain/SphinxTrainSteps.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/sphinx/SphinxModelFiles.h"

namespace murmel::SphinxTrainSteps {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString parameter(const FeatureParameters& parameters, const std::string& name,
                  const std::string& fallback) {
    const auto found = parameters.find(name);
    return QString::fromStdString(found != parameters.end() ? found->second : fallback);
}

// The codebook tying the tools are told: phonetically tied unless the model
// says it is semi-continuous.
QString tying(const FeatureParameters& parameters) {
    // A model that does not name its type counts as "ptm"; any value other than "ptm" gives
    // ".semi.".
    return parameter(parameters, "-model", "ptm") == "ptm" ? ".ptm." : ".semi.";
}

// The vector length of each feature stream of a means file: its leading
// words are the codebooks, the streams, the densities, then one length per
// stream.
std::optional<std::vector<std::uint32_t>> streamLengths(const SphinxModelFiles::ArrayFile& file) {
    const auto& words = file.leadingWords;
    // The words 42, 3, 128, 13, 13, 13 pass: three streams, so 3 + 3 = 6 words, and the lengths
    // are 13, 13, 13. A file with no streams, or with more or fewer lengths than it announces, is
    // refused.
    if (words.size() < 3 || words[1] == 0 || words.size() != 3 + words[1]) {
        return std::nullopt;
    }
    return std::vector<std::uint32_t>(words.begin() + 3, words.end());
}

}  // namespace

FeatureParameters featureParameters(const fs::path& file) {
    FeatureParameters parameters;
    std::ifstream in(file);
    std::string name;
    std::string value;
    // Words are paired without regard to lines, so each name needs exactly one value. A repeated
    // name keeps its last value. A file that cannot be opened gives an empty map, and the callers'
    // fallbacks then apply.
    while (in >> name >> value) {
        parameters[name] = value;
    }
    return parameters;
}

QStringList featureArguments(const SphinxTrainFiles& files) {
    // The model's own parameter file is passed on, so the features are computed the way the model
    // expects. Each id is read as a "wav" and written as an "mfc" file, the name `withoutFeatures`
    // looks for.
    return {"-argfile",  q(files.acousticModel / "feat.params"),
            "-samprate", "16000",
            "-c",        q(files.fileIds()),
            "-di",       q(files.audio()),
            "-do",       q(files.features()),
            "-ei",       "wav",
            "-eo",       "mfc",
            "-mswav",    "yes"};
}

// The means are an argument of their own, so statistics can be gathered with the standard means or
// with transformed ones; the variances and transitions are always the standard model's.
// `statistics` is the folder that the solving and adapting steps read.
QStringList statisticsArguments(const SphinxTrainFiles& files, const FeatureParameters& parameters,
                                const fs::path& means, const fs::path& statistics) {
    const fs::path& am = files.acousticModel;
    return {"-moddeffn", q(files.modelDefinition()),
            "-ts2cbfn",  tying(parameters),
            "-feat",     parameter(parameters, "-feat", "1s_c_d_dd"),
            "-svspec",   parameter(parameters, "-svspec", "0-12/13-25/26-38"),
            "-cmn",      parameter(parameters, "-cmn", "current") == "none" ? "none" : "current",
            "-agc",      parameter(parameters, "-agc", "none"),
            "-varnorm",  parameter(parameters, "-varnorm", "no"),
            "-meanfn",   q(means),
            "-varfn",    q(am / "variances"),
            "-tmatfn",   q(am / "transition_matrices"),
            "-mixwfn",   q(files.mixtureWeights()),
            "-dictfn",   q(files.dictionary),
            "-fdictfn",  q(am / "noisedict"),
            "-ctlfn",    q(files.fileIds()),
            "-lsnfn",    q(files.transcription()),
            "-cepdir",   q(files.features()),
            "-accumdir", q(statistics)};
}

// The four outputs have the names `adaptedPartsProblem` checks. The weights come out as an array
// file, "mixture_weights", while a voice holds "sendump", so they have to be compressed before
// they can be installed.
QStringList mapArguments(const SphinxTrainFiles& files, const FeatureParameters& parameters,
                         const SphinxTrainAdaptation& adaptation) {
    const fs::path& am = files.acousticModel;
    return {"-moddeffn",  q(files.modelDefinition()),
            "-ts2cbfn",   tying(parameters),
            "-meanfn",    q(adaptation.means),
            "-varfn",     q(am / "variances"),
            "-mixwfn",    q(files.mixtureWeights()),
            "-tmatfn",    q(am / "transition_matrices"),
            "-accumdir",  q(adaptation.statistics),
            "-mapmeanfn", q(adaptation.out / "means"),
            "-mapvarfn",  q(adaptation.out / "variances"),
            "-mapmixwfn", q(adaptation.out / "mixture_weights"),
            "-maptmatfn", q(adaptation.out / "transition_matrices")};
}

// clang-format off
QStringList mllrSolveArguments(const SphinxTrainFiles& files, const fs::path& statistics,
                               const fs::path& transform) {
    // One class for all codebooks (the tool's default mapping).
    const fs::path& am = files.acousticModel;
    // The transform is solved against the standard means, the same ones `mllrTransformArguments`
    // applies it to.
    return {"-meanfn",    q(am / "means"),
            "-varfn",     q(am / "variances"),
            "-accumdir",  q(statistics),
            "-outmllrfn", q(transform)};
}

QStringList mllrTransformArguments(const SphinxTrainFiles& files, const fs::path& transform,
                                   const fs::path& means) {
    return {"-inmeanfn",  q(files.acousticModel / "means"),
            "-mllrmat",   q(transform),
            "-outmeanfn", q(means)};
}
// clang-format on

std::string withoutFeatures(const SphinxTrainFiles& files, const std::vector<std::string>& ids) {
    // Gives the first id whose feature file is missing or empty, or an empty string when each id
    // has one.
    for (const auto& id : ids) {
        std::error_code error;
        const fs::path features = files.features() / (id + ".mfc");
        // For a missing file the size is the largest possible value, not 0, so the error has to be
        // tested as well, and after the call that sets it.
        if (fs::file_size(features, error) == 0 || error) {
            return id;
        }
    }
    return {};
}

// Looks at the folder the tools were given as "-accumdir", whose counts the solving and adapting
// steps need.
std::string statisticsProblem(const fs::path& statistics) {
    // The counts files hold several arrays each: only there and not empty.
    for (const char* counts : {"gauden_counts", "mixw_counts", "tmat_counts"}) {
        std::error_code error;
        if (fs::file_size(statistics / counts, error) == 0 || error) {
            return std::string("the training tools left no ") + counts;
        }
    }
    return {};
}

// Each part is read whole, because `readArrayFile` compares sizes and checksum; a file cut short
// is therefore reported like a missing one.
std::string adaptedPartsProblem(const fs::path& out) {
    for (const char* part : {"means", "variances", "mixture_weights", "transition_matrices"}) {
        const auto bytes = SphinxModelFiles::readFile(out / part);
        if (!bytes || !SphinxModelFiles::readArrayFile(*bytes)) {
            return std::string("the training tools left no usable ") + part;
        }
    }
    return {};
}

// The transform is text: the number of classes and of streams, then for each class and stream a
// length and its numbers. The streams and lengths have to match those of the standard means, which
// are read first for that reason.
std::string transformProblem(const fs::path& transform, const fs::path& standardMeans) {
    const auto means = SphinxModelFiles::readFile(standardMeans);
    const auto meansFile = means ? SphinxModelFiles::readArrayFile(*means) : std::nullopt;
    const auto lengths = meansFile ? streamLengths(*meansFile) : std::nullopt;
    if (!lengths) {
        return "cannot read the means " + standardMeans.string();
    }
    std::ifstream in(transform);
    const std::string unusable = "the voice transform is unusable";
    long classes = 0;
    long streams = 0;
    // Also limits the loop below, so a damaged class count cannot make it run on.
    if (!(in >> classes >> streams) || classes < 1 || classes > 256 ||
        streams != static_cast<long>(lengths->size())) {
        return unusable;
    }
    for (long c = 0; c < classes; ++c) {
        for (const std::uint32_t expected : *lengths) {
            long length = 0;
            // Compared before it is used, so the count of numbers below rests on a length the
            // standard model has. A length of 13 gives 13 * 13 + 2 * 13 = 195 numbers.
            if (!(in >> length) || length != static_cast<long>(expected)) {
                return unusable;
            }
            // The matrix, the shift and the variance scale. A number the tool
            // could not compute is written as "nan" or "inf", which neither
            // reads as a number nor passes as finite.
            const long numbers = length * length + 2 * length;
            for (long i = 0; i < numbers; ++i) {
                double value = 0;
                if (!(in >> value) || !std::isfinite(value)) {
                    return unusable;
                }
            }
        }
    }
    std::string rest;
    // Anything after the last expected number means that the layout is not the one assumed, even
    // if all the numbers so far could be read.
    if (in >> rest) {
        return unusable;
    }
    return {};
}

// Compares the transformed means with the standard ones and then looks at every value, because a
// file can have the right shape and checksum and still hold numbers that are not finite.
std::string meansProblem(const fs::path& means, const fs::path& standardMeans) {
    const auto bytes = SphinxModelFiles::readFile(means);
    const auto file = bytes ? SphinxModelFiles::readArrayFile(*bytes) : std::nullopt;
    const auto standardBytes = SphinxModelFiles::readFile(standardMeans);
    const auto standard =
        standardBytes ? SphinxModelFiles::readArrayFile(*standardBytes) : std::nullopt;
    // Tested first, so that an unreadable standard model is reported as such and not blamed on the
    // transform.
    if (!standard) {
        return "cannot read the means " + standardMeans.string();
    }
    // With the same leading words and count, the file can take the place of the standard means
    // beside the model's other parts.
    if (!file || file->leadingWords != standard->leadingWords || file->count != standard->count) {
        return "the transformed means are unusable";
    }
    for (std::uint32_t i = 0; i < file->count; ++i) {
        float value = 0;
        // Copied out, since the data may start at an offset not aligned for a float. The index is
        // widened before it is multiplied by 4, which could overflow 32 bits; value 3 lies 12
        // bytes into the data.
        std::memcpy(&value, bytes->data() + file->dataOffset + std::size_t{i} * 4, 4);
        if (!std::isfinite(value)) {
            return "the transformed means are unusable";
        }
    }
    return {};
}

}  // namespace murmel::SphinxTrainSteps
