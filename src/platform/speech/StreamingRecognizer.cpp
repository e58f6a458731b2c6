/*
 * Runs a speech decoder on a background thread of its own, away from the callers. Starting a task
 * puts its shared state in the worker's queue and posts a wakeup; the worker takes tasks one at a
 * time, pulls each request's samples from its ring, feeds them to the transcriber and delivers
 * partial and final results from its own thread. Loading happens first on that same thread, so
 * tasks started early simply wait in the queue.
 */
#include "platform/speech/StreamingRecognizer.h"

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
#include "platform/speech/StreamingRequest.h"
#include "platform/speech/StreamingTask.h"
#include "platform/speech/StreamingTranscriber.h"
#include "platform/speech/Wakeup.h"

namespace murmel {
namespace {

// How much audio the worker takes from a ring at once (a quarter second):
// partial results follow the speech closely and the hypothesis is read
// rarely enough to cost nothing.
constexpr std::size_t kChunkSamples = 4096;

// The worker also looks around this often without being woken, so a post it
// cannot get (a request of another recogniser) costs at most this much.
constexpr std::chrono::milliseconds kPollInterval{20};

// Clamping first keeps loud input from overflowing 16 bits: 1.5 is treated as 1.0 and becomes
// 32767, and -1.0 becomes -32767.
std::int16_t toSample(float value) {
    const float scaled = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace

class StreamingRecognizer::Worker : public std::enable_shared_from_this<Worker> {
public:
    enum class State { loading, ready, failed };

    Worker(std::string identifier, DecoderLoader load, SegmentLimits segments)
        : identifier_(std::move(identifier)),
          load_(std::move(load)),
          segments_(segments),
          wakeup_(std::make_shared<Wakeup>()),
          floatChunk_(kChunkSamples),
          sampleChunk_(kChunkSamples) {}

    // The thread holds a shared pointer to the worker, which therefore lives until run returns,
    // even when the recogniser has gone. This cannot move into the constructor, as
    // shared_from_this needs an existing shared_ptr.
    void start() {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<Wakeup>& wakeup() const { return wakeup_; }
    State state() const { return state_.load(std::memory_order_acquire); }

    void enqueue(std::shared_ptr<StreamingTaskState> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        // Posted after the lock is released, so the woken worker does not run straight into it.
        wakeup_->post();
    }

    // Calls back on the worker's thread while the model is loading, otherwise at once on the
    // caller's.
    void whenLoaded(std::function<void(bool available)> onLoaded) {
        {
            std::lock_guard lock(mutex_);
            // Checked under the lock because run stores the new state before it takes the waiters
            // under the same lock. A callback is thus either added in time to be taken or sees the
            // finished state, and is not left behind.
            if (state() == State::loading) {
                loadWaiters_.push_back(std::move(onLoaded));
                return;
            }
        }
        onLoaded(state() == State::ready);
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
        decoder_ = load_ ? load_() : nullptr;
        // Frees whatever the loader captured, as it is not needed again.
        load_ = nullptr;
        if (decoder_) {
            // The transcriber refers to the decoder and is in place before the state says ready.
            transcriber_.emplace(*decoder_, segments_);
            state_.store(State::ready, std::memory_order_release);
        } else {
            state_.store(State::failed, std::memory_order_release);
            Log::error("could not load the speech model for " + identifier_);
        }
        std::vector<std::function<void(bool)>> waiters;
        {
            std::lock_guard lock(mutex_);
            waiters.swap(loadWaiters_);
        }
        // Called without the lock, so a waiter may call whenLoaded or start a task without a
        // deadlock.
        for (auto& waiter : waiters) {
            waiter(decoder_ != nullptr);
        }
        // Entered after a failed load as well, so that queued tasks get an error instead of no
        // answer.
        while (auto task = nextTask()) {
            recognise(*task);
            // Between utterances: the final result is out, and the next
            // recognition's audio waits in its ring meanwhile.
            if (decoder_) {
                decoder_->recognitionEnded();
            }
        }
    }

    std::shared_ptr<StreamingTaskState> nextTask() {
        while (true) {
            {
                std::lock_guard lock(mutex_);
                // The queue comes before the release flag, so tasks queued before the recogniser
                // went are still carried out.
                if (!queue_.empty()) {
                    auto task = std::move(queue_.front());
                    queue_.pop_front();
                    return task;
                }
                if (released_) {
                    return nullptr;
                }
            }
            // Requests and tasks share this wakeup, so waking does not mean that a task is there;
            // the loop looks again.
            wakeup_->wait();
        }
    }

    // Needs a loaded transcriber, which recognise checks before it gets here.
    RecognitionResult result(std::string text, bool isFinal) const {
        return RecognitionResult{std::move(text), isFinal, transcriber_->pieces()};
    }

    // Ends with one error or one final result, after any number of partial ones. A task found
    // cancelled ends without either.
    void recognise(StreamingTaskState& task) {
        if (task.isCancelled()) {
            return;
        }
        if (!transcriber_) {
            task.deliver(std::nullopt,
                         "the speech model for " + identifier_ + " could not be loaded");
            return;
        }
        if (!task.request()) {
            task.deliver(std::nullopt, "the request does not belong to this recogniser");
            return;
        }
        SampleRing& ring = task.request()->samples();
        transcriber_->begin();
        while (true) {
            // Checked on each round, so a cancellation takes effect after at most one chunk or one
            // wait.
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
                    task.deliver(result(transcriber_->transcript(), false), std::nullopt);
                }
                // Goes on without waiting while audio is there: a backlog of 10000 samples is
                // taken as 4096, 4096 and 1808.
                continue;
            }
            // Reached only with an empty ring, so the audio is fed completely before finish.
            if (ended) {
                std::string text = transcriber_->finish();
                task.deliver(result(std::move(text), true), std::nullopt);
                return;
            }
            wakeup_->waitFor(kPollInterval);
        }
    }

    const std::string identifier_;
    DecoderLoader load_;  // worker thread, until it has run
    const SegmentLimits segments_;
    const std::shared_ptr<Wakeup> wakeup_;
    // Atomic, so that the recogniser's queries can read it without the lock.
    std::atomic<State> state_{State::loading};

    // Guards the queue, the release flag and the load waiters, which callers and the worker both
    // touch.
    std::mutex mutex_;
    std::deque<std::shared_ptr<StreamingTaskState>> queue_;
    bool released_ = false;
    std::vector<std::function<void(bool available)>> loadWaiters_;

    // Worker thread only.
    std::unique_ptr<SpeechDecoder> decoder_;
    std::optional<StreamingTranscriber> transcriber_;
    std::vector<float> floatChunk_;
    std::vector<std::int16_t> sampleChunk_;
};

StreamingRecognizer::StreamingRecognizer(std::string identifier, DecoderLoader load,
                                         SegmentLimits segments)
    : worker_(std::make_shared<Worker>(std::move(identifier), std::move(load), segments)) {
    worker_->start();
}

// Does not wait for the worker, so results of queued tasks can still arrive after the recogniser
// is gone.
StreamingRecognizer::~StreamingRecognizer() {
    worker_->release();
}

// Also true while the model is loading, since a failure is not known until then; hasLoaded tells
// the two cases apart.
bool StreamingRecognizer::isAvailable() const {
    return worker_->state() != Worker::State::failed;
}

void StreamingRecognizer::whenLoaded(std::function<void(bool available)> onLoaded) {
    worker_->whenLoaded(std::move(onLoaded));
}

bool StreamingRecognizer::hasLoaded() const {
    return worker_->state() != Worker::State::loading;
}

std::string StreamingRecognizer::localeIdentifier() const {
    return worker_->identifier();
}

// The request gets this worker's wakeup, which ties it to the thread that will read its audio.
std::shared_ptr<RecognitionRequest> StreamingRecognizer::makeRequest() {
    return std::make_shared<StreamingRequest>(worker_->wakeup());
}

std::unique_ptr<RecognitionTask> StreamingRecognizer::startTask(
    std::shared_ptr<RecognitionRequest> request, ResultHandler onResult) {
    // The cast gives null for a request of another kind; recognise then answers with an error on
    // the worker's thread. Queue and returned task share this state.
    auto state = std::make_shared<StreamingTaskState>(
        std::dynamic_pointer_cast<StreamingRequest>(std::move(request)), std::move(onResult));
    worker_->enqueue(state);
    return std::make_unique<StreamingTask>(state, worker_->wakeup());
}

}  // namespace murmel
