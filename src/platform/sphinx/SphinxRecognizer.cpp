#include "platform/sphinx/SphinxRecognizer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "log/Log.h"
#include "platform/sphinx/CepstralMeanStore.h"
#include "platform/sphinx/SphinxRecognitionTask.h"
#include "platform/sphinx/SphinxRequest.h"
#include "platform/sphinx/StreamingTranscriber.h"
#include "platform/sphinx/Wakeup.h"

namespace murmel {
namespace {

// How much audio the worker takes from a ring at once (a quarter second):
// partial results follow the speech closely and the hypothesis is read
// rarely enough to cost nothing.
constexpr std::size_t kChunkSamples = 4096;

// The worker also looks around this often without being woken, so a post it
// cannot get (a request of another recogniser) costs at most this much.
constexpr std::chrono::milliseconds kPollInterval{20};

std::int16_t toSample(float value) {
    const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace

class SphinxRecognizer::Worker : public std::enable_shared_from_this<Worker> {
public:
    enum class State { loading, ready, failed };

    Worker(SphinxModel model, SphinxRecognizerOptions options)
        : model_(std::move(model)),
          options_(std::move(options)),
          wakeup_(std::make_shared<Wakeup>()),
          floatChunk_(kChunkSamples),
          sampleChunk_(kChunkSamples) {}

    void start() {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    const SphinxModel& model() const { return model_; }
    const std::shared_ptr<Wakeup>& wakeup() const { return wakeup_; }
    State state() const { return state_.load(std::memory_order_acquire); }

    void enqueue(std::shared_ptr<SphinxTaskState> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        wakeup_->post();
    }

    // The recogniser is gone: finish what is queued, then end.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wakeup_->post();
    }

private:
    void run() {
        decoder_ = loadDecoder();
        if (decoder_) {
            restoreAdaptation();
            transcriber_.emplace(*decoder_, options_.segments);
            state_.store(State::ready, std::memory_order_release);
        } else {
            state_.store(State::failed, std::memory_order_release);
            Log::error("could not load the speech model for " + model_.identifier);
        }
        while (auto task = nextTask()) {
            recognise(*task);
            keepAdaptation();
        }
    }

    std::unique_ptr<SphinxDecoder> loadDecoder() {
        if (options_.modelCheck && options_.modelCheck->check(model_, options_.decoder) ==
                                       SphinxModelCheck::Verdict::broken) {
            return nullptr;
        }
        return SphinxDecoder::load(model_, options_.decoder);
    }

    void restoreAdaptation() {
        if (!store_) {
            return;
        }
        const std::size_t size = decoder_->cepstralMean().size();
        if (auto mean = store_->load(size); mean && decoder_->setCepstralMean(*mean)) {
            savedMean_ = std::move(*mean);
        }
    }

    // After a recognition, between utterances: the final result is out, and
    // the next recognition's audio waits in its ring meanwhile.
    void keepAdaptation() {
        if (!store_ || !decoder_) {
            return;
        }
        auto mean = decoder_->cepstralMean();
        if (mean.empty() || mean == savedMean_) {
            return;
        }
        if (store_->save(mean)) {
            savedMean_ = std::move(mean);
        }
    }

    std::shared_ptr<SphinxTaskState> nextTask() {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (!queue_.empty()) {
                    auto task = std::move(queue_.front());
                    queue_.pop_front();
                    return task;
                }
                if (released_) {
                    return nullptr;
                }
            }
            wakeup_->wait();
        }
    }

    void recognise(SphinxTaskState& task) {
        if (task.isCancelled()) {
            return;
        }
        if (!transcriber_) {
            task.deliver(std::nullopt,
                         "the speech model for " + model_.identifier + " could not be loaded");
            return;
        }
        if (!task.request()) {
            task.deliver(std::nullopt, "the request does not belong to this recogniser");
            return;
        }
        SampleRing& ring = task.request()->samples();
        transcriber_->begin();
        while (true) {
            if (task.isCancelled()) {
                transcriber_->abandon();
                return;
            }
            // Read the end mark before the samples: everything appended before
            // it is then in the ring.
            const bool ended = task.request()->audioEnded();
            const std::size_t count = ring.read(floatChunk_.data(), floatChunk_.size());
            if (count > 0) {
                std::transform(floatChunk_.begin(), floatChunk_.begin() + count,
                               sampleChunk_.begin(), toSample);
                // However much was waiting, the transcriber cuts the same
                // frames at the same places.
                if (transcriber_->feed(sampleChunk_.data(), count)) {
                    task.deliver(RecognitionResult{transcriber_->transcript(), false},
                                 std::nullopt);
                }
                continue;
            }
            if (ended) {
                const std::string& text = transcriber_->finish();
                task.deliver(RecognitionResult{text, true}, std::nullopt);
                return;
            }
            wakeup_->waitFor(kPollInterval);
        }
    }

    const SphinxModel model_;
    const SphinxRecognizerOptions options_;
    const std::shared_ptr<Wakeup> wakeup_;
    std::atomic<State> state_{State::loading};

    std::mutex mutex_;
    std::deque<std::shared_ptr<SphinxTaskState>> queue_;
    bool released_ = false;

    // Worker thread only.
    std::optional<CepstralMeanStore> store_ =
        options_.stateFolder.empty() ? std::nullopt
                                     : std::optional<CepstralMeanStore>(
                                           std::in_place, options_.stateFolder, model_.identifier);
    std::vector<float> savedMean_;
    std::unique_ptr<SphinxDecoder> decoder_;
    std::optional<StreamingTranscriber> transcriber_;
    std::vector<float> floatChunk_;
    std::vector<std::int16_t> sampleChunk_;
};

SphinxRecognizer::SphinxRecognizer(SphinxModel model, SphinxRecognizerOptions options)
    : worker_(std::make_shared<Worker>(std::move(model), std::move(options))) {
    worker_->start();
}

SphinxRecognizer::~SphinxRecognizer() {
    worker_->release();
}

bool SphinxRecognizer::isAvailable() const {
    return worker_->state() != Worker::State::failed;
}

bool SphinxRecognizer::hasLoaded() const {
    return worker_->state() != Worker::State::loading;
}

std::string SphinxRecognizer::localeIdentifier() const {
    return worker_->model().identifier;
}

std::shared_ptr<RecognitionRequest> SphinxRecognizer::makeRequest() {
    return std::make_shared<SphinxRequest>(worker_->wakeup());
}

std::unique_ptr<RecognitionTask> SphinxRecognizer::startTask(
    std::shared_ptr<RecognitionRequest> request, ResultHandler onResult) {
    auto state = std::make_shared<SphinxTaskState>(
        std::dynamic_pointer_cast<SphinxRequest>(std::move(request)), std::move(onResult));
    worker_->enqueue(state);
    return std::make_unique<SphinxRecognitionTask>(state, worker_->wakeup());
}

}  // namespace murmel
