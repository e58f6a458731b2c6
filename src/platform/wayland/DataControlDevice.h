#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_proxy;

namespace murmel {

struct WaylandGlobals;

// Which selection of the seat.
enum class WaylandSelection {
    clipboard,  // what Ctrl+C / Ctrl+V use
    primary,    // what was last selected (middle-click paste)
};

// The seat's selections as a privileged client sees them: one device of
// whichever data-control protocol the compositor offers (the standard one
// first, else the wlr one). Both protocols have the same shape, so the rest of
// the code speaks to this one interface. Offers and sources are the protocol's
// objects, passed around as their proxies. Main thread.
class DataControlDevice {
public:
    virtual ~DataControlDevice() = default;

    // The device of the first seat; none when the compositor offers neither
    // protocol, or no seat.
    static std::unique_ptr<DataControlDevice> create(const WaylandGlobals& globals);

    // True when the compositor lets this device see and set the primary
    // selection too.
    virtual bool hasPrimarySelection() const = 0;

    // Asks the owner of `offer` to write its data in `mimeType` to `fd` (which
    // this call does not take over: the request carries a copy).
    virtual void receive(wl_proxy* offer, const std::string& mimeType, int fd) = 0;
    virtual void destroyOffer(wl_proxy* offer) = 0;

    // A new source offering `mimeTypes`, in this order.
    virtual wl_proxy* createSource(const std::vector<std::string>& mimeTypes) = 0;
    virtual void destroySource(wl_proxy* source) = 0;
    // Makes `source` (null: nothing) the contents of `selection`.
    virtual void setSelection(WaylandSelection selection, wl_proxy* source) = 0;

    // A new offer announces one of its formats.
    std::function<void(wl_proxy* offer, const std::string& mimeType)> onOfferFormat;
    // `selection` now holds `offer` (null: it is empty). The offer is the
    // receiver's to destroy.
    std::function<void(WaylandSelection selection, wl_proxy* offer)> onSelection;
    // Someone asks for the data of `source` in `mimeType`, to be written to
    // `fd`, which the receiver takes over.
    std::function<void(wl_proxy* source, const std::string& mimeType, int fd)> onSend;
    // `source` is no longer any selection's contents; the receiver destroys it.
    std::function<void(wl_proxy* source)> onCancelled;
    // The compositor took the device away: it reports nothing more.
    std::function<void()> onFinished;
};

}  // namespace murmel
