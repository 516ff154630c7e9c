/*
 * Keeps a listing of the server current and sends source changes without waiting. start installs
 * the lost and event callbacks and subscribes. Events and refused sends go through listSoon, which
 * either marks that a listing in flight must be repeated or arms a short timer so that a burst of
 * events gives one listing. listNow sends four queries, and partDone ends the listing when the
 * last answers, hands the snapshot on and wakes waiters. Listings and sent requests draw numbers
 * from the one serial_ counter, so a listing numbered above a request was asked for after it. All
 * state is touched with the main loop lock held, and stop cancels everything that could call back.
 */
#include "audio/PulseServerWatch.h"

#include "audio/PulseConnection.h"
#include "audio/PulseLock.h"
#include "audio/PulseVolume.h"

#include <algorithm>

namespace audio {

namespace {

std::string text(const char *s)
{
    // libpulse may hand null strings, which become empty here.
    return s ? std::string(s) : std::string();
}

} // namespace

// One listing: four requests answered on the main loop thread.
struct PulseServerWatch::Listing {
    // pending counts the requests whose final callback has not come yet; ok turns false if any of
    // them failed or was never sent.
    std::uint64_t serial = 0;
    ServerSnapshot snapshot;
    int pending = 0;
    bool ok = true;
    OperationRef requests[4];
};

PulseServerWatch::PulseServerWatch(std::shared_ptr<PulseConnection> connection,
                                   ListingHandler onListing, LostHandler onLost)
    : connection_(std::move(connection)), onListing_(std::move(onListing)),
      onLost_(std::move(onLost))
{
}

PulseServerWatch::~PulseServerWatch()
{
    stop();
}

bool PulseServerWatch::start()
{
    MainloopLock lock(connection_->mainloop());
    if (stopped_ || !connection_->ready())
        return false;
    pa_context *c = connection_->context();
    // The handler captures this; stop clears it again before the object goes away.
    connection_->setLostHandler([this] {
        if (onLost_)
            onLost_();
    });
    pa_context_set_subscribe_callback(c, onEvent, this);
    // Sent before the first listing, so nothing that changes after it is missed.
    OperationRef subscribe(pa_context_subscribe(
        c,
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                               PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr));
    // Only whether the subscribe request was sent is checked; its reply is not awaited and the
    // reference is dropped at the end of the scope.
    if (!subscribe)
        return false;
    // The wait number is taken before listNow, which takes the next one, so the listing's serial
    // is larger. For example, serial_ 5 gives a wait number of 6 and a listing of 7, and finished_
    // at 7 ends the wait.
    const std::uint64_t serial = ++serial_;
    listNow();
    return waitForListing(serial);
}

bool PulseServerWatch::sync()
{
    MainloopLock lock(connection_->mainloop());
    if (stopped_ || !connection_->ready())
        return false;
    const std::uint64_t serial = ++serial_;
    // A listing already in flight may have been asked for before this call, so listAgain_ makes
    // partDone start another one. That one goes through listSoon's delay, and the wait lasts until
    // a listing numbered above ours ends.
    if (listing_) {
        listAgain_ = true; // the next one is asked for after this point
    } else {
        // A pending delay is dropped so that the listing goes out at once and onTimer cannot start
        // a second one.
        if (timer_) {
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection_->mainloop());
            api->time_free(timer_);
            timer_ = nullptr;
        }
        listNow();
    }
    return waitForListing(serial);
}

bool PulseServerWatch::waitForListing(std::uint64_t serial)
{
    // The wait ends on stop, on a finished listing with a large enough number, or when waitUntil
    // gives up. Only a listing that succeeded raises handled_, so a failed one returns false.
    connection_->waitUntil([&] { return stopped_ || finished_ >= serial; });
    return handled_ >= serial;
}

void PulseServerWatch::stop()
{
    MainloopLock lock(connection_->mainloop());
    if (stopped_)
        return;
    stopped_ = true;
    // The event callback is removed first so that no event can arm a timer or start a listing
    // after this point.
    if (pa_context *c = connection_->context())
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
    connection_->setLostHandler(nullptr);
    if (timer_) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection_->mainloop());
        api->time_free(timer_);
        timer_ = nullptr;
    }
    // Cancelled operations call nothing more, so nothing refers to this object.
    if (listing_)
        for (OperationRef &request : listing_->requests)
            if (request)
                pa_operation_cancel(request.get());
    listing_.reset();
    // Each entry holds a reference taken by track; running ones are cancelled so that onSent never
    // runs with this, and every reference is released.
    for (pa_operation *operation : sent_) {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    sent_.clear();
    // Wakes any caller blocked in waitForListing so it sees stopped_ and returns.
    connection_->signal();
}

// --- Requests ---------------------------------------------------------------

std::uint64_t PulseServerWatch::track(pa_operation *operation)
{
    // 0 means libpulse did not send the request. Finished operations are pruned only here and in
    // stop, so sent_ holds the running requests plus those answered since the last send.
    if (!operation)
        return 0;
    // Forget the ones answered meanwhile.
    sent_.erase(std::remove_if(sent_.begin(), sent_.end(),
                               [](pa_operation *o) {
                                   if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
                                       return false;
                                   pa_operation_unref(o);
                                   return true;
                               }),
                sent_.end());
    sent_.push_back(operation);
    // The request number comes from the counter that listings use, so any listing asked for later
    // is numbered above it.
    return ++serial_;
}

std::uint64_t PulseServerWatch::sendSourceVolume(const std::string &source, int channels,
                                                 float level)
{
    // Checked before taking the lock; a channel count libpulse cannot hold means nothing is sent.
    if (channels < 1 || channels > int(PA_CHANNELS_MAX))
        return 0;
    MainloopLock lock(connection_->mainloop());
    if (stopped_ || !connection_->ready())
        return 0;
    pa_cvolume volume;
    // Every channel gets the same volume, for example 0.5 becomes half of PA_VOLUME_NORM on each.
    pa_cvolume_set(&volume, unsigned(channels), levelToVolume(level));
    return track(pa_context_set_source_volume_by_name(connection_->context(), source.c_str(),
                                                      &volume, onSent, this));
}

std::uint64_t PulseServerWatch::sendSourcePort(const std::string &source, const std::string &port)
{
    MainloopLock lock(connection_->mainloop());
    if (stopped_ || !connection_->ready())
        return 0;
    return track(pa_context_set_source_port_by_name(connection_->context(), source.c_str(),
                                                    port.c_str(), onSent, this));
}

void PulseServerWatch::onSent(pa_context *, int success, void *userdata)
{
    // Refused (the source went away, say): a listing puts the truth back.
    if (!success)
        static_cast<PulseServerWatch *>(userdata)->listSoon();
}

// --- Listings -------------------------------------------------------------

void PulseServerWatch::onEvent(pa_context *, pa_subscription_event_type_t, std::uint32_t,
                               void *userdata)
{
    // The event type and index are ignored; any change leads to a full listing.
    static_cast<PulseServerWatch *>(userdata)->listSoon();
}

void PulseServerWatch::listSoon()
{
    if (stopped_)
        return;
    // While a listing is in flight, only a note is left; partDone starts the next one when the
    // current listing ends.
    if (listing_) {
        listAgain_ = true;
        return;
    }
    if (timer_)
        return; // already waiting for the burst to end
    struct timeval when;
    pa_gettimeofday(&when);
    // The deadline is kCoalesce after now. Events arriving before it find timer_ set and add
    // nothing.
    pa_timeval_add(&when, pa_usec_t(kCoalesce.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(connection_->mainloop());
    timer_ = api->time_new(api, &when, onTimer, this);
    // When no timer can be created, the listing goes out at once without the delay.
    if (!timer_)
        listNow();
}

void PulseServerWatch::onTimer(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                               void *userdata)
{
    auto *self = static_cast<PulseServerWatch *>(userdata);
    // The time event fires once and is freed here. timer_ is cleared before listNow so that later
    // events can arm a new one.
    api->time_free(event);
    self->timer_ = nullptr;
    self->listNow();
}

void PulseServerWatch::listNow()
{
    pa_context *c = connection_->context();
    // Returns without starting a listing, so listing_ stays empty and neither finished_ nor
    // handled_ moves.
    if (stopped_ || !c || !connection_->ready())
        return;
    listing_ = std::make_unique<Listing>();
    // The number is taken when the queries go out, so every request sent before this point has a
    // smaller one.
    listing_->serial = ++serial_;
    // All four go out at once; the last answer completes the listing.
    listing_->requests[0].reset(pa_context_get_server_info(c, onServer, this));
    listing_->requests[1].reset(pa_context_get_card_info_list(c, onCard, this));
    listing_->requests[2].reset(pa_context_get_source_info_list(c, onSource, this));
    listing_->requests[3].reset(pa_context_get_sink_info_list(c, onSink, this));
    for (const OperationRef &request : listing_->requests) {
        if (request)
            ++listing_->pending;
        else
            listing_->ok = false;
    }
    // When nothing could be sent, one pending part is faked so that partDone ends the listing at
    // once as failed. This still advances finished_, so waiters stop waiting.
    if (listing_->pending == 0) {
        listing_->pending = 1;
        partDone(false);
    }
}

void PulseServerWatch::partDone(bool ok)
{
    // Runs once per query's final callback; only the last of them gets past the pending count.
    Listing &listing = *listing_;
    listing.ok = listing.ok && ok;
    if (--listing.pending > 0)
        return;
    // libpulse keeps its own reference while it calls back, so the requests
    // may be released here.
    std::unique_ptr<Listing> done = std::move(listing_);
    // finished_ advances for every ending listing, but handled_ only for one that succeeded and
    // was handed to onListing_.
    finished_ = done->serial;
    if (done->ok) {
        handled_ = done->serial;
        if (onListing_)
            onListing_(done->snapshot, done->serial);
    }
    connection_->signal();
    // The repeat goes through listSoon, so it waits for the coalescing delay like any event.
    if (listAgain_) {
        listAgain_ = false;
        listSoon();
    }
}

void PulseServerWatch::onServer(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *self = static_cast<PulseServerWatch *>(userdata);
    if (info)
        self->listing_->snapshot.defaultSource = text(info->default_source_name);
    // A failed server-info query yields a null info pointer, which spoils the listing.
    self->partDone(info != nullptr);
}

void PulseServerWatch::onCard(pa_context *, const pa_card_info *info, int eol, void *userdata)
{
    auto *self = static_cast<PulseServerWatch *>(userdata);
    // List callbacks come once per item with eol 0, then once with eol positive at the end or
    // negative on error.
    if (eol == 0 && info) {
        ServerCard card;
        card.index = info->index;
        card.name = text(info->name);
        card.description = text(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION));
        card.driver = text(info->driver);
        self->listing_->snapshot.cards.push_back(std::move(card));
        return;
    }
    // Some servers have no cards to list: that does not spoil the listing.
    self->partDone(true);
}

void PulseServerWatch::onSource(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    auto *self = static_cast<PulseServerWatch *>(userdata);
    if (eol == 0 && info) {
        ServerSource source;
        source.index = info->index;
        source.name = text(info->name);
        source.description = text(info->description);
        source.driver = text(info->driver);
        // kNoIndex has the same value as PA_INVALID_INDEX, which libpulse reports when there is no
        // card or no sink being monitored.
        source.card = info->card;
        source.monitorOfSink = info->monitor_of_sink;
        for (std::uint32_t p = 0; p < info->n_ports; ++p)
            source.ports.push_back({text(info->ports[p]->name), text(info->ports[p]->description)});
        if (info->active_port)
            source.activePort = text(info->active_port->name);
        // The stored level is the channel average, clamped to 0..1.
        source.volume = volumeToLevel(info->volume);
        source.channels = info->channel_map.channels;
        self->listing_->snapshot.sources.push_back(std::move(source));
        return;
    }
    // A negative eol marks an error, so the listing is not handed on.
    self->partDone(eol > 0);
}

void PulseServerWatch::onSink(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *self = static_cast<PulseServerWatch *>(userdata);
    if (eol == 0 && info) {
        ServerSink sink;
        sink.index = info->index;
        sink.name = text(info->name);
        sink.description = text(info->description);
        sink.driver = text(info->driver);
        sink.card = info->card;
        sink.monitorSource = text(info->monitor_source_name);
        self->listing_->snapshot.sinks.push_back(std::move(sink));
        return;
    }
    // As for sources, only a normal end of the list keeps the listing good.
    self->partDone(eol > 0);
}

} // namespace audio
