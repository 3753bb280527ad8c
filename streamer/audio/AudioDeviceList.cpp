/*
 * Asks the PulseAudio server once for its sources and blocks until it has answered, failed or run
 * out of time. read() lets a SourceQuery drive a private main loop on the calling thread: the
 * context becoming ready sends the request, each source is added to the list by a callback, and
 * the end marker sets done_. The loop ends on done_ or on a text in failure_.
 */
#include "audio/AudioDeviceList.h"

#include "StreamerTrace.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace streamer {
namespace {

// One query, for a single run(). The callbacks hold a plain pointer to it and write to the
// caller's list, but run only inside run() on the same thread, so no lock is needed.
class SourceQuery {
public:
    explicit SourceQuery(AudioDeviceList& list) : list_(list) {}

    // True only if the server sent the whole list. A connect that fails at once skips the loop but
    // shares the clean-up.
    bool run(int timeoutMs) {
        pa_mainloop* loop = pa_mainloop_new();
        pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Streamer device list");
        pa_context_set_state_callback(context, &SourceQuery::onState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            failure_ = pa_strerror(pa_context_errno(context));
        else
            iterate(loop, timeoutMs);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
        return done_;
    }

    const std::string& failure() const { return failure_; }

private:
    void iterate(pa_mainloop* loop, int timeoutMs) {
        // One deadline for the whole query, so that a stream of small events cannot prolong it.
        // With a limit of 500 ms and 120 ms gone, the next poll may sleep 380000 microseconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done_ && failure_.empty()) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                failure_ = "no answer in time";
                return;
            }
            // The three steps of pa_mainloop_iterate() done singly, because only prepare accepts a
            // time limit.
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0) {
                failure_ = "main loop failed";
                return;
            }
        }
    }

    static void onState(pa_context* context, void* self) {
        auto* query = static_cast<SourceQuery*>(self);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                // Gives up only this side's handle; the request itself goes on and reports to
                // onSource.
                pa_operation_unref(pa_context_get_source_info_list(context, &SourceQuery::onSource, self));
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: query->failure_ = pa_strerror(pa_context_errno(context)); break;
            default: break;
        }
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* query = static_cast<SourceQuery*>(self);
        // The call that ends the list carries no source, so eol is tested before info is touched.
        if (eol) {
            query->done_ = true;
            return;
        }
        // The strings belong to the library and last only for this call, hence the copies. A
        // source that monitors no sink has PA_INVALID_INDEX here.
        query->list_.sources.push_back({info->name, info->description ? info->description : info->name,
                                        info->monitor_of_sink != PA_INVALID_INDEX});
        const char* roles = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_INTENDED_ROLES);
        // The property can list several roles, so the text is searched, not compared. The first
        // source that matches is kept.
        if (roles && std::strstr(roles, "phone") && query->list_.communicationSource.empty())
            query->list_.communicationSource = info->name;
    }

    AudioDeviceList& list_;
    bool done_ = false;
    std::string failure_;
};

}  // namespace

AudioDeviceList AudioDeviceList::read(int timeoutMs) {
    AudioDeviceList list;
    SourceQuery query(list);
    if (!query.run(timeoutMs)) {
        trace(kTraceWarning, "audio", "no sound server: %s", query.failure().c_str());
        // A fresh list, so that sources received before a timeout are not passed on as a complete
        // answer.
        return AudioDeviceList{};
    }
    list.serverFound = true;
    // The sound this computer plays first, the microphones after it: the
    // order in which they are offered (and numbered).
    std::stable_partition(list.sources.begin(), list.sources.end(),
                          [](const AudioSource& source) { return source.monitor; });
    trace(kTraceInfo, "audio", "%zu audio sources", list.sources.size());
    return list;
}

}  // namespace streamer
