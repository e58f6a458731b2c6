/*
 * Puts two data-control protocols behind one interface by writing the logic once, in a template,
 * and giving it each protocol's types and calls through a small traits struct. create() picks the
 * protocol from the globals the compositor announced. Events enter through static listener
 * functions, which recover the object from the user data pointer and forward to the std::function
 * members of the base class. Where a handler is unset and the event brings something to release,
 * the listener releases it itself. Requests go the other way, with generic proxies cast back to
 * the protocol's own types.
 */
#include "platform/wayland/DataControlDevice.h"

#include <unistd.h>

#include <wayland-client.h>
#include "ext-data-control-v1-client-protocol.h"
#include "platform/wayland/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace murmel {
namespace {

// The standard protocol's names for the four objects and their requests.
struct ExtProtocol {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;

    static Device* getDevice(Manager* m, wl_seat* s) {
        return ext_data_control_manager_v1_get_data_device(m, s);
    }
    static Source* createSource(Manager* m) {
        return ext_data_control_manager_v1_create_data_source(m);
    }
    static void destroyDevice(Device* d) { ext_data_control_device_v1_destroy(d); }
    static void setSelection(Device* d, Source* s) {
        ext_data_control_device_v1_set_selection(d, s);
    }
    static void setPrimarySelection(Device* d, Source* s) {
        ext_data_control_device_v1_set_primary_selection(d, s);
    }
    // The addListener overloads differ in the proxy type, so the template can use one name for
    // devices, sources and offers.
    static void addListener(Device* d, const DeviceListener* l, void* data) {
        ext_data_control_device_v1_add_listener(d, l, data);
    }
    static void offer(Source* s, const char* mimeType) {
        ext_data_control_source_v1_offer(s, mimeType);
    }
    static void destroySource(Source* s) { ext_data_control_source_v1_destroy(s); }
    static void addListener(Source* s, const SourceListener* l, void* data) {
        ext_data_control_source_v1_add_listener(s, l, data);
    }
    static void receive(Offer* o, const char* mimeType, int fd) {
        ext_data_control_offer_v1_receive(o, mimeType, fd);
    }
    static void destroyOffer(Offer* o) { ext_data_control_offer_v1_destroy(o); }
    static void addListener(Offer* o, const OfferListener* l, void* data) {
        ext_data_control_offer_v1_add_listener(o, l, data);
    }
};

// The same for the wlr protocol (the primary selection since its version 2).
struct WlrProtocol {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;

    static Device* getDevice(Manager* m, wl_seat* s) {
        return zwlr_data_control_manager_v1_get_data_device(m, s);
    }
    static Source* createSource(Manager* m) {
        return zwlr_data_control_manager_v1_create_data_source(m);
    }
    static void destroyDevice(Device* d) { zwlr_data_control_device_v1_destroy(d); }
    static void setSelection(Device* d, Source* s) {
        zwlr_data_control_device_v1_set_selection(d, s);
    }
    static void setPrimarySelection(Device* d, Source* s) {
        zwlr_data_control_device_v1_set_primary_selection(d, s);
    }
    static void addListener(Device* d, const DeviceListener* l, void* data) {
        zwlr_data_control_device_v1_add_listener(d, l, data);
    }
    static void offer(Source* s, const char* mimeType) {
        zwlr_data_control_source_v1_offer(s, mimeType);
    }
    static void destroySource(Source* s) { zwlr_data_control_source_v1_destroy(s); }
    static void addListener(Source* s, const SourceListener* l, void* data) {
        zwlr_data_control_source_v1_add_listener(s, l, data);
    }
    static void receive(Offer* o, const char* mimeType, int fd) {
        zwlr_data_control_offer_v1_receive(o, mimeType, fd);
    }
    static void destroyOffer(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }
    static void addListener(Offer* o, const OfferListener* l, void* data) {
        zwlr_data_control_offer_v1_add_listener(o, l, data);
    }
};

// P supplies the protocol. Offers and sources cross the interface as wl_proxy pointers and are
// cast back here, so a proxy must go back to the device it came from: one made under the other
// protocol would be sent the wrong requests.
template <typename P>
class DeviceOf final : public DataControlDevice {
public:
    // The manager is borrowed: it is kept for createSource and not destroyed here, so it must
    // outlive that use.
    DeviceOf(typename P::Manager* manager, wl_seat* seat, bool hasPrimary)
        : manager_(manager), device_(P::getDevice(manager, seat)), hasPrimary_(hasPrimary) {
        // Static because libwayland keeps the pointer rather than a copy of the table. The entries
        // are matched by position, so their order must follow the protocol's events.
        static const typename P::DeviceListener listener = {
            &DeviceOf::dataOffer, &DeviceOf::selection, &DeviceOf::finished,
            &DeviceOf::primarySelection};
        P::addListener(device_, &listener, this);
    }

    ~DeviceOf() override {
        // The device is already gone if the compositor sent finished.
        if (device_ != nullptr) {
            P::destroyDevice(device_);
        }
    }

    bool hasPrimarySelection() const override { return hasPrimary_; }

    void receive(wl_proxy* offer, const std::string& mimeType, int fd) override {
        P::receive(reinterpret_cast<typename P::Offer*>(offer), mimeType.c_str(), fd);
    }

    void destroyOffer(wl_proxy* offer) override {
        P::destroyOffer(reinterpret_cast<typename P::Offer*>(offer));
    }

    // The caller owns the returned source and releases it with destroySource. The user data is
    // this object, so it must still exist while events for the source can be dispatched.
    wl_proxy* createSource(const std::vector<std::string>& mimeTypes) override {
        static const typename P::SourceListener listener = {&DeviceOf::send, &DeviceOf::cancelled};
        typename P::Source* source = P::createSource(manager_);
        P::addListener(source, &listener, this);
        // The formats are announced before the source is handed out, because the protocol forbids
        // adding any once the source has been set as a selection.
        for (const auto& mimeType : mimeTypes) {
            P::offer(source, mimeType.c_str());
        }
        return reinterpret_cast<wl_proxy*>(source);
    }

    void destroySource(wl_proxy* source) override {
        P::destroySource(reinterpret_cast<typename P::Source*>(source));
    }

    void setSelection(WaylandSelection which, wl_proxy* source) override {
        // After finished there is no device to ask, so the request is dropped; the source stays
        // the caller's to destroy.
        if (device_ == nullptr) {
            return;
        }
        auto* typed = reinterpret_cast<typename P::Source*>(source);
        if (which == WaylandSelection::clipboard) {
            // A null source stays null through the cast, which clears the selection.
            P::setSelection(device_, typed);
        } else if (hasPrimary_) {
            // Without primary support the request is dropped silently; sending it to a version 1
            // device would be a protocol error that ends the whole connection.
            P::setPrimarySelection(device_, typed);
        }
    }

private:
    static DeviceOf* self(void* data) { return static_cast<DeviceOf*>(data); }

    // A new offer is introduced here before its formats and before the selection event that names
    // its role. The listener must be attached at once, or the format events that follow directly
    // would be lost.
    static void dataOffer(void* data, typename P::Device*, typename P::Offer* offer) {
        static const typename P::OfferListener listener = {&DeviceOf::offerFormat};
        P::addListener(offer, &listener, data);
    }
    // Called once per format, while it is not yet known which selection the offer belongs to; the
    // receiver has to collect formats by offer.
    static void offerFormat(void* data, typename P::Offer* offer, const char* mimeType) {
        if (self(data)->onOfferFormat) {
            self(data)->onOfferFormat(reinterpret_cast<wl_proxy*>(offer), mimeType);
        }
    }
    static void selection(void* data, typename P::Device*, typename P::Offer* offer) {
        self(data)->announce(WaylandSelection::clipboard, offer);
    }
    static void primarySelection(void* data, typename P::Device*, typename P::Offer* offer) {
        self(data)->announce(WaylandSelection::primary, offer);
    }
    // Shared end of both selection events. With no handler nobody else would take ownership of the
    // offer, so it is destroyed here; a null offer means an empty selection and leaves nothing to
    // destroy.
    void announce(WaylandSelection which, typename P::Offer* offer) {
        if (onSelection) {
            onSelection(which, reinterpret_cast<wl_proxy*>(offer));
        } else if (offer != nullptr) {
            P::destroyOffer(offer);
        }
    }
    static void finished(void* data, typename P::Device*) {
        auto* me = self(data);
        // The device is destroyed and cleared before onFinished runs, so a setSelection from the
        // handler does nothing and the destructor does not destroy it again.
        P::destroyDevice(me->device_);
        me->device_ = nullptr;
        if (me->onFinished) {
            me->onFinished();
        }
    }
    static void send(void* data, typename P::Source* source, const char* mimeType, int fd) {
        if (self(data)->onSend) {
            self(data)->onSend(reinterpret_cast<wl_proxy*>(source), mimeType, fd);
        } else {
            // The descriptor belongs to this process once the event is delivered. Closing it
            // avoids a leak and lets the requester see the end of the data instead of waiting.
            close(fd);
        }
    }
    static void cancelled(void* data, typename P::Source* source) {
        if (self(data)->onCancelled) {
            self(data)->onCancelled(reinterpret_cast<wl_proxy*>(source));
        } else {
            // A cancelled source has no further use, so without a handler it is released here.
            P::destroySource(source);
        }
    }

    typename P::Manager* manager_;
    typename P::Device* device_;
    bool hasPrimary_;
};

}  // namespace

// The seat comes first because both protocols create their device for a seat. If both managers
// were announced, the standard one wins.
std::unique_ptr<DataControlDevice> DataControlDevice::create(const WaylandGlobals& globals) {
    if (globals.seat == nullptr) {
        return nullptr;
    }
    if (globals.extDataControl != nullptr) {
        // The standard protocol has the primary selection from its first version, hence the plain
        // true.
        return std::make_unique<DeviceOf<ExtProtocol>>(globals.extDataControl, globals.seat, true);
    }
    if (globals.wlrDataControl != nullptr) {
        // The version compared is the one actually bound: 1 gives a clipboard-only device, 2 gives
        // both selections.
        return std::make_unique<DeviceOf<WlrProtocol>>(
            globals.wlrDataControl, globals.seat,
            globals.wlrDataControlVersion >=
                ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION);
    }
    return nullptr;
}

}  // namespace murmel
