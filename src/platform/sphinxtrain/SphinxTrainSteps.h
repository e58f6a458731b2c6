#pragma once

#include <QStringList>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace murmel {

// The files of one training: the standard model it starts from, the
// pronunciation dictionary, and its own folder, where the lists, features,
// statistics and the models it makes are kept.
struct SphinxTrainFiles {
    std::filesystem::path acousticModel;
    std::filesystem::path dictionary;
    std::filesystem::path work;

    std::filesystem::path modelDefinition() const { return work / "mdef.txt"; }
    std::filesystem::path mixtureWeights() const { return work / "mixture_weights"; }
    std::filesystem::path fileIds() const { return work / "adapt.fileids"; }
    std::filesystem::path transcription() const { return work / "adapt.transcription"; }
    std::filesystem::path audio() const { return work / "audio"; }
    std::filesystem::path features() const { return work / "feat"; }
};

// One adaptation of the means, variances, mixture weights and transition
// matrices: the means it starts from (the standard ones or transformed ones),
// the statistics gathered with them, and the folder of the adapted parts.
struct SphinxTrainAdaptation {
    std::filesystem::path means;
    std::filesystem::path statistics;
    std::filesystem::path out;
};

// The arguments of each tool of a training (each path one argument; the
// tools are run without a shell) and the checks of what each leaves behind:
// a check returns what is wrong, empty when the output is usable.
namespace SphinxTrainSteps {

// The "-name value" lines of a model's feat.params.
using FeatureParameters = std::map<std::string, std::string>;
FeatureParameters featureParameters(const std::filesystem::path& file);

// sphinx_fe: the features of the recordings listed, with the model's own
// parameters.
QStringList featureArguments(const SphinxTrainFiles& files);
// bw: the statistics of the recordings against a model with `means`.
QStringList statisticsArguments(const SphinxTrainFiles& files, const FeatureParameters& parameters,
                                const std::filesystem::path& means,
                                const std::filesystem::path& statistics);
// map_adapt: the adapted parts in `adaptation.out`.
QStringList mapArguments(const SphinxTrainFiles& files, const FeatureParameters& parameters,
                         const SphinxTrainAdaptation& adaptation);
// mllr_solve: one transform of all the standard means (a single class),
// estimated from the statistics gathered with them.
QStringList mllrSolveArguments(const SphinxTrainFiles& files,
                               const std::filesystem::path& statistics,
                               const std::filesystem::path& transform);
// mllr_transform: the standard means with the transform applied.
QStringList mllrTransformArguments(const SphinxTrainFiles& files,
                                   const std::filesystem::path& transform,
                                   const std::filesystem::path& means);

// The first recording id without a features file; empty when all have one.
std::string withoutFeatures(const SphinxTrainFiles& files, const std::vector<std::string>& ids);
// The counts files of bw, there and not empty.
std::string statisticsProblem(const std::filesystem::path& statistics);
// The four adapted parts, each a whole array file.
std::string adaptedPartsProblem(const std::filesystem::path& out);
// A transform as mllr_solve writes it (classes, streams, and for each a
// square matrix, a shift and a variance scale, all finite numbers), with one
// block per feature stream of the standard means.
std::string transformProblem(const std::filesystem::path& transform,
                             const std::filesystem::path& standardMeans);
// Means shaped like the standard ones, every value finite.
std::string meansProblem(const std::filesystem::path& means,
                         const std::filesystem::path& standardMeans);

}  // namespace SphinxTrainSteps
}  // namespace murmel
