#pragma once
// Keeps a listing of the sound server's cards, sources, sinks and default
// source current without anyone waiting for it: subscribes to the server's
// events and lists everything again on libpulse's thread, once per burst of
// events. Also sends the layer's changes to sources without waiting for the
// answer, numbered so that a listing tells whether it already reflects them.
#include "audio/PulseDeviceList.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class PulseConnection;

class PulseServerWatch {
public:
    // Events closer together than this give one listing.
    static constexpr std::chrono::milliseconds kCoalesce{40};

    // Called on the main loop thread, with its lock held, for every complete
    // listing. serial: the listing was asked for after every request whose
    // number (from send*) is below it. Must not block.
    using ListingHandler = std::function<void(const ServerSnapshot &, std::uint64_t serial)>;
    // Called on the main loop thread, lock held, when the connection is lost.
    using LostHandler = std::function<void()>;

    PulseServerWatch(std::shared_ptr<PulseConnection> connection, ListingHandler onListing,
                     LostHandler onLost);
    ~PulseServerWatch();
    PulseServerWatch(const PulseServerWatch &) = delete;
    PulseServerWatch &operator=(const PulseServerWatch &) = delete;

    // Subscribes to the server's events and waits (bounded) for the first
    // listing. false when it did not come.
    bool start();
    // Asks for a listing now and waits (bounded) until it has been handled.
    bool sync();
    // After it returns no handler runs any more. Never on the main loop thread.
    void stop();

    // Send without waiting; the number of the request, 0 when not sent. A
    // refused request brings a new listing.
    std::uint64_t sendSourceVolume(const std::string &source, int channels, float level);
    std::uint64_t sendSourcePort(const std::string &source, const std::string &port);

private:
    struct Listing;

    static void onEvent(pa_context *, pa_subscription_event_type_t type, std::uint32_t,
                        void *userdata);
    static void onTimer(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                        void *userdata);
    static void onSent(pa_context *, int success, void *userdata);
    static void onServer(pa_context *, const pa_server_info *info, void *userdata);
    static void onCard(pa_context *, const pa_card_info *info, int eol, void *userdata);
    static void onSource(pa_context *, const pa_source_info *info, int eol, void *userdata);
    static void onSink(pa_context *, const pa_sink_info *info, int eol, void *userdata);

    // All below run with the main loop lock held.
    void listSoon();
    void listNow();
    void partDone(bool ok);
    std::uint64_t track(pa_operation *operation);
    bool waitForListing(std::uint64_t serial);

    std::shared_ptr<PulseConnection> connection_;
    ListingHandler onListing_;
    LostHandler onLost_;

    // Under the main loop lock.
    bool stopped_ = false;
    std::unique_ptr<Listing> listing_;   // the one in flight
    bool listAgain_ = false;             // events came while it was in flight
    pa_time_event *timer_ = nullptr;     // the coalescing delay
    std::uint64_t serial_ = 0;           // last number given out
    std::uint64_t finished_ = 0;         // serial of the last listing ended
    std::uint64_t handled_ = 0;          // serial of the last listing handed on
    std::vector<pa_operation *> sent_;   // requests not answered yet (referenced)
};

} // namespace audio
