/*
 * Plays each sound on a stream of its own, driven by callbacks on the loop's thread. A sound goes
 * from play to startPlayback, at once or by way of waiting_ when the connection is not ready; the
 * ready stream gets all its samples and is drained, and its end leads to finish. The context,
 * waiting_ and playbacks_ are shared between the callers and the loop, so they are touched only
 * with the loop's lock held or before its thread starts.
 */
#include "platform/pulse/PulseSoundPlayer.h"

#include <pulse/pulseaudio.h>

#include <cstdint>

#include "platform/pulse/SoundSamples.h"

namespace murmel {

PulseSoundPlayer::PulseSoundPlayer() {
    // Synthesise the sounds now rather than at the first `play`.
    soundSamples("Tink");
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return;
    }
    // Queued before the thread exists, so no lock is needed yet.
    connectStep_.schedule(mainloop_);
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        // A null loop turns play and the destructor into no-ops.
        mainloop_ = nullptr;
        return;
    }
}

PulseSoundPlayer::~PulseSoundPlayer() {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (context_ != nullptr) {
        // Ends every stream of the context; their callbacks release them.
        pa_context_disconnect(context_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // Stopping waits for the loop's thread, which needs the lock to finish, so it must be released
    // first.
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

void PulseSoundPlayer::connect() {
    if (context_ != nullptr) {
        // Without its callback the old context cannot clear waiting_, which may hold the very
        // sound that asked for this connection.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Murmel");
    if (context_ == nullptr) {
        return;
    }
    pa_context_set_state_callback(context_, contextStateChanged, this);
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void PulseSoundPlayer::play(const std::string& name) {
    // An unknown name gives null and is ignored. Only the pointer is passed on, which works
    // because soundSamples keeps its vectors for good.
    const std::vector<float>* samples = soundSamples(name);
    if (samples == nullptr || mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    // No context counts as a failed one, so the sound waits and a connection is asked for. If that
    // step is already due, asking again changes nothing.
    pa_context_state_t state =
        context_ != nullptr ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_READY) {
        startPlayback(name, samples);
    } else {
        // Played once the (new) connection is up; dropped if it fails.
        waiting_.emplace_back(name, samples);
        if (!PA_CONTEXT_IS_GOOD(state)) {
            connectStep_.schedule(mainloop_);
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

void PulseSoundPlayer::contextStateChanged(pa_context* context, void* self) {
    auto* player = static_cast<PulseSoundPlayer*>(self);
    pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Taken out of the member first, so that each waiting sound is started once, in the order
        // asked for.
        auto waiting = std::move(player->waiting_);
        player->waiting_.clear();
        for (const auto& [name, samples] : waiting) {
            player->startPlayback(name, samples);
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // Nothing reconnects from here; the next play does.
        player->waiting_.clear();
    }
}

void PulseSoundPlayer::startPlayback(const std::string& name, const std::vector<float>* samples) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kSoundSampleRate), 1};
    pa_stream* stream = pa_stream_new(context_, name.c_str(), &spec, nullptr);
    if (stream == nullptr) {
        return;
    }
    // The callbacks hold the address of this entry. A list keeps it valid while other playbacks
    // come and go, which a vector would not.
    Playback& playback = playbacks_.emplace_back(Playback{this, samples, stream});
    pa_stream_set_state_callback(stream, playbackStateChanged, &playback);
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0) {
        finish(&playback);
    }
}

void PulseSoundPlayer::playbackStateChanged(pa_stream* stream, void* userdata) {
    auto* playback = static_cast<Playback*>(userdata);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            // The byte count is four per sample: 1000 samples make 4000 bytes.
            const auto& samples = *playback->samples;
            // The library copies the samples; draining starts playback at once
            // and tells when the sound is over.
            pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0,
                            PA_SEEK_RELATIVE);
            if (pa_operation* drain = pa_stream_drain(stream, playbackDrained, playback)) {
                pa_operation_unref(drain);
            }
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            // Reached after the disconnect in playbackDrained as well as on failure, so the stream
            // is released in one place.
            playback->player->finish(playback);
            break;
        default:
            break;
    }
}

void PulseSoundPlayer::playbackDrained(pa_stream* stream, int success, void* userdata) {
    auto* playback = static_cast<Playback*>(userdata);
    if (success) {
        ++playback->player->played_;
    }
    pa_stream_disconnect(stream);  // terminates the stream, which finishes it
}

// Releases the stream and erases its entry; `playback` dangles afterwards. The callback goes
// first, so no late state change can reach the erased entry. Entries are matched by address, since
// two playbacks may share the same samples.
void PulseSoundPlayer::finish(Playback* playback) {
    pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
    pa_stream_unref(playback->stream);
    playbacks_.remove_if([playback](const Playback& entry) { return &entry == playback; });
}

}  // namespace murmel
