/*
 * Owns one selection of the seat, for reading and writing. Device events keep offers_ and current_
 * in step with what another client offers, and snapshot() turns the current offer into a Read with
 * one pipe per format. Writes go through setContents(), which publishes a source; send() then
 * starts a PipeWriter for a reader that asks, and cancelled() notes that a source was replaced.
 * While unconfirmedWrites_ is above zero, selection events do not raise changeCount_. Finished
 * reads and writers are removed by a zero timer on context_, not inside their own callbacks.
 */
#include "platform/wayland/WaylandPasteboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "platform/wayland/PipeReader.h"
#include "platform/wayland/PipeWriter.h"
#include "platform/wayland/WaylandConnection.h"

namespace murmel {
namespace {

// The names plain text goes by: MIME types first, then the X selection
// targets that XWayland clients ask for.
constexpr const char* kTextFormats[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                        "TEXT", "STRING"};

}  // namespace

// One snapshot in progress: every format of one offer read at once, each
// through its own pipe, until all are read or the time is up.
class WaylandPasteboard::Read {
public:
    // The counter in used_ goes to each reader together with maxBytes_, so the limit is for the
    // snapshot as a whole, not for one format.
    Read(const Limits& limits, std::function<void(SnapshotResult)> done)
        : used_(std::make_shared<std::size_t>(0)),
          maxBytes_(limits.maxBytes),
          done_(std::move(done)) {
        timer_.setSingleShot(true);
        timer_.setInterval(limits.readLimit);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { finish(true); });
    }

    // Asks for `mimeType` through a new pipe; false when no pipe could be made.
    bool add(DataControlDevice& device, wl_proxy* offer, const std::string& mimeType) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        device.receive(offer, mimeType, fds[1]);
        // While this end stays open our own process counts as a writer, and the reader would see
        // no end of data when the owner closes its copy.
        close(fds[1]);  // the request carries its own copy
        auto& format = formats_.emplace_back();
        format.mimeType = mimeType;
        format.reader = std::make_unique<PipeReader>(fds[0], used_, maxBytes_);
        format.reader->onFinished = [this, &format](PipeReader::Outcome outcome) {
            format.outcome = outcome;
            if (outcome == PipeReader::Outcome::tooLarge) {
                partial_ = true;
            }
            if (std::all_of(formats_.begin(), formats_.end(),
                            [](const Format& each) { return each.reader->finished(); })) {
                // This runs inside a callback of a reader that finish() destroys, so the call
                // waits for the loop.
                QTimer::singleShot(0, &timer_, [this] { finish(false); });
            }
        };
        return true;
    }

    void start() {
        if (formats_.empty()) {
            QTimer::singleShot(0, &timer_, [this] { finish(false); });
        } else {
            timer_.start();
        }
    }

    std::function<void()> onFinished;

private:
    struct Format {
        std::string mimeType;
        std::unique_ptr<PipeReader> reader;
        PipeReader::Outcome outcome = PipeReader::Outcome::failed;
    };

    // The timeout and the zero timer can both be due; the first call wins. A format that is
    // unfinished or over the limit is left out: of three formats with one too large, the other two
    // are delivered with the status partial.
    void finish(bool timedOut) {
        if (finished_) {
            return;
        }
        finished_ = true;
        timer_.stop();
        SnapshotResult result;
        result.status = timedOut || partial_ ? SnapshotStatus::partial : SnapshotStatus::complete;
        for (auto& format : formats_) {
            // An owner that cannot produce a format closes the pipe at once:
            // an empty format, kept as it came.
            if (format.reader->finished() && format.outcome == PipeReader::Outcome::done) {
                result.snapshot.formats.push_back({format.mimeType, format.reader->bytes()});
            }
        }
        formats_.clear();
        auto done = std::move(done_);
        done(std::move(result));
        if (onFinished) {
            onFinished();
        }
    }

    std::shared_ptr<std::size_t> used_;
    std::size_t maxBytes_;
    std::function<void(SnapshotResult)> done_;
    std::list<Format> formats_;  // stable addresses for the callbacks
    QTimer timer_;
    bool partial_ = false;
    bool finished_ = false;
};

// The ext protocol is enough for either selection. With only wlr at version 1, the clipboard is
// available and the primary selection is not.
bool WaylandPasteboard::isAvailable(const WaylandConnection& connection,
                                    WaylandSelection selection) {
    const auto& globals = connection.globals();
    if (globals.seat == nullptr) {
        return false;
    }
    if (globals.extDataControl != nullptr) {
        return true;
    }
    if (globals.wlrDataControl == nullptr) {
        return false;
    }
    // The wlr protocol has the primary selection from its version 2 on.
    return selection == WaylandSelection::clipboard || globals.wlrDataControlVersion >= 2;
}

WaylandPasteboard::WaylandPasteboard(std::shared_ptr<WaylandConnection> connection,
                                     WaylandSelection selection)
    : connection_(std::move(connection)),
      selection_(selection),
      device_(DataControlDevice::create(connection_->globals())) {
    if (!device_) {
        return;
    }
    device_->onOfferFormat = [this](wl_proxy* offer, const std::string& mimeType) {
        offerFormat(offer, mimeType);
    };
    device_->onSelection = [this](WaylandSelection which, wl_proxy* offer) {
        selectionChanged(which, offer);
    };
    device_->onSend = [this](wl_proxy* source, const std::string& mimeType, int fd) {
        send(source, mimeType, fd);
    };
    device_->onCancelled = [this](wl_proxy* source) { cancelled(source); };
    device_->onFinished = [this] {
        // Nothing more comes from the device: forget what it reported.
        for (auto& [offer, formats] : offers_) {
            device_->destroyOffer(offer);
        }
        offers_.clear();
        current_ = nullptr;
        for (auto& source : sources_) {
            device_->destroySource(source.proxy);
        }
        sources_.clear();
        ownsSelection_ = false;
        // The device is in the middle of this callback, so it is deleted from the loop. From then
        // on setContents() returns early and snapshot() finds nothing to read.
        QTimer::singleShot(0, &context_, [this] { device_.reset(); });
    };
    connection_->flush();
}

// Reads still running are dropped without their done being called. Offers and sources go before
// the device, which is needed to destroy them.
WaylandPasteboard::~WaylandPasteboard() {
    reads_.clear();
    writers_.clear();
    if (device_) {
        for (auto& [offer, formats] : offers_) {
            device_->destroyOffer(offer);
        }
        for (auto& source : sources_) {
            device_->destroySource(source.proxy);
        }
        device_.reset();
    }
    connection_->flush();
}

void WaylandPasteboard::offerFormat(wl_proxy* offer, const std::string& mimeType) {
    offers_[offer].push_back(mimeType);
}

void WaylandPasteboard::destroyOffer(wl_proxy* offer) {
    if (offer == nullptr) {
        return;
    }
    device_->destroyOffer(offer);
    offers_.erase(offer);
}

void WaylandPasteboard::selectionChanged(WaylandSelection which, wl_proxy* offer) {
    if (which != selection_) {
        destroyOffer(offer);  // the other selection's: another pasteboard's business
        return;
    }
    // The same offer may be announced again; destroying it then would leave current_ pointing at a
    // dead proxy.
    if (current_ != offer) {
        destroyOffer(current_);
    }
    current_ = offer;
    if (offer != nullptr) {
        offers_.try_emplace(offer);  // an offer with no format at all
    }
    // Until the compositor confirmed our last write, a selection event is its
    // echo or older than it: the contents are ours.
    if (unconfirmedWrites_ == 0) {
        ++changeCount_;
    }
}

// Owns fd from here: it is closed when the source or format is unknown and otherwise goes to the
// writer. The bytes are passed as a shared pointer, so a transfer does not depend on its source
// staying in sources_.
void WaylandPasteboard::send(wl_proxy* source, const std::string& mimeType, int fd) {
    auto own = std::find_if(sources_.begin(), sources_.end(),
                            [source](const OwnSource& each) { return each.proxy == source; });
    if (own == sources_.end()) {
        close(fd);
        return;
    }
    auto format = std::find_if(own->formats.begin(), own->formats.end(),
                               [&mimeType](const auto& each) { return each.first == mimeType; });
    if (format == own->formats.end()) {
        close(fd);
        return;
    }
    auto& writer =
        writers_.emplace_back(std::make_unique<PipeWriter>(fd, format->second, limits.stallLimit));
    writer->onFinished = [this, raw = writer.get()](bool) { writerFinished(raw); };
    if (mimeType == kManagerHintFormat) {
        return;  // a clipboard manager deciding whether to keep the contents
    }
    ++servedCount_;
    if (onServed) {
        onServed();
    }
}

void WaylandPasteboard::writerFinished(PipeWriter* writer) {
    QTimer::singleShot(0, &context_, [this, writer] {
        writers_.remove_if([writer](const auto& each) { return each.get() == writer; });
    });
}

void WaylandPasteboard::cancelled(wl_proxy* source) {
    auto own = std::find_if(sources_.begin(), sources_.end(),
                            [source](const OwnSource& each) { return each.proxy == source; });
    // The last source holds the contents set last. After writes A and B the list is [A, B]: a
    // cancel of A just erases it, while a cancel of B means the selection is lost. This must be
    // worked out before erase() invalidates `own`.
    const bool wasCurrent = own != sources_.end() && std::next(own) == sources_.end();
    if (own != sources_.end()) {
        sources_.erase(own);
    }
    device_->destroySource(source);
    if (wasCurrent && ownsSelection_) {
        // Another client set the selection.
        ownsSelection_ = false;
        if (unconfirmedWrites_ > 0) {
            replacedWhileUnconfirmed_ = true;
        }
    }
}

// Our own contents are answered at once, with done called before this returns; another client's
// arrive later through the loop. Callers have to cope with both.
void WaylandPasteboard::snapshot(std::function<void(SnapshotResult)> done) {
    if (ownsSelection_ && !sources_.empty()) {
        SnapshotResult result;
        for (const auto& [mimeType, bytes] : sources_.back().formats) {
            result.snapshot.formats.push_back({mimeType, *bytes});
        }
        done(std::move(result));
        return;
    }
    auto& read = *reads_.emplace_back(std::make_unique<Read>(limits, std::move(done)));
    if (device_ && current_ != nullptr) {
        for (const auto& mimeType : offers_[current_]) {
            read.add(*device_, current_, mimeType);
        }
        connection_->flush();
    }
    read.onFinished = [this, raw = &read] { readFinished(raw); };
    read.start();
}

// The Read is still inside finish() when it calls this, so it is deleted from the loop; context_
// drops the removal if the pasteboard goes first.
void WaylandPasteboard::readFinished(Read* read) {
    QTimer::singleShot(0, &context_, [this, read] {
        reads_.remove_if([read](const auto& each) { return each.get() == read; });
    });
}

void WaylandPasteboard::writeText(std::string_view text, ClipboardText use) {
    std::vector<PasteboardFormat> formats;
    for (const char* name : kTextFormats) {
        formats.push_back({name, std::string(text)});
    }
    if (use == ClipboardText::temporary) {
        formats.push_back({kManagerHintFormat, kManagerHintValue});
    }
    setContents(formats);
}

void WaylandPasteboard::restore(const PasteboardSnapshot& snapshot) {
    setContents(snapshot.formats);
}

// State changes before the compositor answers, so snapshot() sees the new contents at once. The
// change is counted here, and the echo does not count it again. An empty list clears the selection
// by setting a null source.
void WaylandPasteboard::setContents(const std::vector<PasteboardFormat>& formats) {
    if (!device_) {
        return;
    }
    OwnSource own;
    std::vector<std::string> names;
    for (const auto& format : formats) {
        if (std::find(names.begin(), names.end(), format.mimeType) != names.end()) {
            continue;  // the first of two formats with one name answers for both
        }
        names.push_back(format.mimeType);
        own.formats.emplace_back(format.mimeType,
                                 std::make_shared<const std::string>(format.bytes));
    }
    wl_proxy* source = nullptr;
    if (!names.empty()) {
        source = device_->createSource(names);
        own.proxy = source;
        // Older sources stay listed until cancelled, as readers may still ask for them. The newest
        // must be last: cancelled() and snapshot() rely on it.
        sources_.push_back(std::move(own));
    } else {
        // Empty from now on, whatever the echo of this write brings.
        destroyOffer(current_);
        current_ = nullptr;
    }
    ownsSelection_ = source != nullptr;
    device_->setSelection(selection_, source);
    ++changeCount_;
    ++unconfirmedWrites_;
    // The shared connection can outlive this object, so the callback checks the QPointer before it
    // touches `this`.
    connection_->sync([alive = QPointer<QObject>(&context_), this] {
        if (alive) {
            writeConfirmed();
        }
    });
    connection_->flush();
}

// With two writes in flight the counter goes 2, 1, 0, and selection events count again from 0 on.
// A replacement noted in between is added now: a single write that raised changeCount_ from 5 to 6
// then ends at 7.
void WaylandPasteboard::writeConfirmed() {
    if (--unconfirmedWrites_ == 0 && replacedWhileUnconfirmed_) {
        replacedWhileUnconfirmed_ = false;
        ++changeCount_;
    }
}

}  // namespace murmel
