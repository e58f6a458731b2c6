#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "platform/Pasteboard.h"
#include "platform/wayland/DataControlDevice.h"

struct wl_proxy;

namespace murmel {

class WaylandConnection;
class PipeReader;
class PipeWriter;

// A selection of the seat (the clipboard, or the primary selection) through
// the compositor's data-control protocol, on Murmel's own Wayland connection:
// no focused window or input serial is needed, unlike the toolkit's clipboard.
// Another client's contents are read through pipes from the event loop, each
// format as the owner writes it; our own contents are written the same way to
// whoever asks. Main thread.
class WaylandPasteboard final : public Pasteboard {
public:
    // The format that tells clipboard managers to keep an entry out of their
    // history, and its value.
    static constexpr const char* kManagerHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char* kManagerHintValue = "secret";

    // The limits of a snapshot, and how long a reader of our contents may take
    // nothing before we give up on it (tests make them small).
    struct Limits {
        std::chrono::milliseconds readLimit{2000};
        std::size_t maxBytes = 64u << 20;
        std::chrono::milliseconds stallLimit{30000};
    };

    // True when the compositor lets a client see and set `selection` this way.
    static bool isAvailable(const WaylandConnection& connection,
                            WaylandSelection selection = WaylandSelection::clipboard);

    // Needs isAvailable. Reads the connection from the Qt loop (startReading).
    explicit WaylandPasteboard(std::shared_ptr<WaylandConnection> connection,
                               WaylandSelection selection = WaylandSelection::clipboard);
    ~WaylandPasteboard() override;
    WaylandPasteboard(const WaylandPasteboard&) = delete;
    WaylandPasteboard& operator=(const WaylandPasteboard&) = delete;

    void snapshot(std::function<void(SnapshotResult)> done) override;
    void writeText(std::string_view text, ClipboardText use) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    std::uint64_t changeCount() const override { return changeCount_; }
    std::uint64_t servedCount() const override { return servedCount_; }

    Limits limits;

private:
    struct OwnSource {
        wl_proxy* proxy = nullptr;
        std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> formats;
    };
    class Read;

    void offerFormat(wl_proxy* offer, const std::string& mimeType);
    void selectionChanged(WaylandSelection selection, wl_proxy* offer);
    void send(wl_proxy* source, const std::string& mimeType, int fd);
    void cancelled(wl_proxy* source);
    void setContents(const std::vector<PasteboardFormat>& formats);
    void writeConfirmed();
    void readFinished(Read* read);
    void writerFinished(PipeWriter* writer);
    void destroyOffer(wl_proxy* offer);

    std::shared_ptr<WaylandConnection> connection_;
    WaylandSelection selection_;
    std::unique_ptr<DataControlDevice> device_;
    QObject context_;  // scope of deferred work

    // Offers announced and not yet destroyed, with their formats in order.
    std::map<wl_proxy*, std::vector<std::string>> offers_;
    wl_proxy* current_ = nullptr;  // another client's contents, or the echo of ours
    // Our sources that may still be asked for data; the last one is the
    // contents we set last.
    std::list<OwnSource> sources_;
    bool ownsSelection_ = false;

    std::list<std::unique_ptr<Read>> reads_;
    std::list<std::unique_ptr<PipeWriter>> writers_;

    std::uint64_t changeCount_ = 0;
    std::uint64_t servedCount_ = 0;
    // Our own writes the compositor has not confirmed yet: selection events
    // until then are the echo of our write or older than it.
    int unconfirmedWrites_ = 0;
    bool replacedWhileUnconfirmed_ = false;
};

}  // namespace murmel
