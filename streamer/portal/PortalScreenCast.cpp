/*
 * Talks to the desktop's screen-cast portal over a D-Bus connection of its own, from the first
 * property query to the PipeWire descriptor. The calls go in order: connect, start,
 * openPipeWireRemote, then watch. Inside start, request turns a portal method and its later
 * Response signal into one blocking call by iterating context_ on the caller's thread. After watch
 * a separate thread iterates that same context, so that a Closed signal still gets noticed. The
 * session handle, the restore token and the stream's node are kept in members between the steps,
 * and the destructor undoes it all in reverse.
 */
#include "portal/PortalScreenCast.h"

#include "StreamerTrace.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>

namespace streamer {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";

// Restore tokens and persist_mode came with version 4 of the interface.
constexpr uint32_t kRestoreVersion = 4;
constexpr uint32_t kPersistWhileRunning = 1;
constexpr uint32_t kPersistUntilRevoked = 2;

// A call's own answer; the portal may need to be started by the bus first.
constexpr int kCallTimeoutMs = 10000;
// CreateSession and OpenPipeWireRemote need no user.
constexpr int kQuickRequestTimeoutMs = 10000;
// The desktop may show a dialog: the user gets a minute.
constexpr int kDialogTimeoutMs = 60000;
constexpr int kCloseTimeoutMs = 2000;

// Response codes are 0 for success and 1 for the user's cancel; request reports other codes as a
// failure of the portal.
constexpr uint32_t kResponseCancelled = 1;

// unique_ptr skips its deleter for null, so a failed call's null reply can be wrapped as it is.
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The error's text; frees the error.
std::string takeError(GError*& error) {
    // A null error is allowed: openPipeWireRemote gets there when the reply came without a
    // descriptor list. Clearing also sets the caller's pointer back to null, as GLib requires
    // before the same variable goes into another call.
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Portals without a ScreenCast backend answer GetAll with one of these.
bool missingInterface(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY);
}

// The lookup leaves value alone when the property is absent or not of type u, so both cases read
// as 0.
uint32_t uintProperty(GVariant* properties, const char* name) {
    guint32 value = 0;
    g_variant_lookup(properties, name, "u", &value);
    return value;
}

// What a Request's Response delivers to the waiting caller.
struct Response {
    bool arrived = false;
    uint32_t code = 0;
    // An owned reference, set together with arrived; request either hands it to its caller or
    // frees it.
    GVariant* results = nullptr;
};

void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                gpointer data) {
    auto* response = static_cast<Response*>(data);
    // Only the first answer counts: a second would overwrite results and leak the reference
    // already held.
    if (response->arrived)
        return;
    response->arrived = true;
    g_variant_get(parameters, "(u@a{sv})", &response->code, &response->results);
}

gboolean wakeUp(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    // The timer fires once. waitForResponse holds its own reference, so it can still destroy and
    // unref the source afterwards.
    return G_SOURCE_REMOVE;
}

// Runs the context until the response arrives or the time is up.
bool waitForResponse(GMainContext* context, const Response& response, int timeoutMs) {
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(timeoutMs);
    g_source_set_callback(timer, &wakeUp, &timedOut, nullptr);
    g_source_attach(timer, context);
    // Each iteration blocks until some source is ready, and the timer guarantees that one will be.
    // The flags are plain bools because both callbacks run inside this iteration, on this thread.
    while (!response.arrived && !timedOut)
        g_main_context_iteration(context, TRUE);
    // The timer points at timedOut on this stack frame, so it must be gone from the context before
    // returning.
    g_source_destroy(timer);
    g_source_unref(timer);
    return response.arrived;
}

// Null when the property is absent or of another type; callers treat both as not given.
Variant streamProperty(GVariant* properties, const char* name, const char* type) {
    return Variant(g_variant_lookup_value(properties, name, G_VARIANT_TYPE(type)));
}

}  // namespace

// A private context means that signals are dispatched only where this class iterates it, with no
// need for a main loop elsewhere in the process.
PortalScreenCast::PortalScreenCast() : context_(g_main_context_new()) {}

PortalScreenCast::~PortalScreenCast() {
    // The watcher is joined first, so that nothing else iterates the context or runs onClosed_
    // during the steps below. closeSession comes next, as it still needs the connection.
    if (watchLoop_) {
        g_main_loop_quit(watchLoop_);
        watcher_.join();
        g_main_loop_unref(watchLoop_);
    }
    closeSession();
    if (closedSubscription_)
        g_dbus_connection_signal_unsubscribe(connection_, closedSubscription_);
    if (connection_) {
        // Closing outright is possible because connect made this connection for this object alone,
        // not the one g_bus_get shares across the process.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // Pending dispatches of the subscriptions still refer to the context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
}

bool PortalScreenCast::connect(std::string& cause) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        cause = "no D-Bus session bus: " + takeError(error);
        return false;
    }
    // The message-bus flag makes GLib say Hello to the bus, which assigns the unique name read
    // below.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection_) {
        cause = "cannot connect to the D-Bus session bus: " + takeError(error);
        return false;
    }
    // Request paths carry the unique name without its colon, dots made underscores.
    std::string unique = g_dbus_connection_get_unique_name(connection_) + 1;
    // For example, the unique name ":1.42" ends up as "1_42".
    for (char& c : unique)
        if (c == '.')
            c = '_';
    senderPart_ = unique;

    Variant reply(g_dbus_connection_call_sync(connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                                              "GetAll", g_variant_new("(s)", kScreenCast), G_VARIANT_TYPE("(a{sv})"),
                                              G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    if (!reply) {
        // Classified before takeError, which frees the error.
        bool missing = missingInterface(error);
        std::string text = takeError(error);
        cause = missing ? "the desktop portal has no ScreenCast interface" : "no desktop portal: " + text;
        return false;
    }
    Variant properties(g_variant_get_child_value(reply.get(), 0));
    version_ = uintProperty(properties.get(), "version");
    uint32_t sources = uintProperty(properties.get(), "AvailableSourceTypes");
    uint32_t cursors = uintProperty(properties.get(), "AvailableCursorModes");
    // 0 is what uintProperty gives for a missing version, so a reply without the interface's
    // properties ends here.
    if (version_ == 0) {
        cause = "the desktop portal has no ScreenCast interface";
        return false;
    }
    // Required for a window share too, since selectSources asks for monitors in either case.
    if (!(sources & kSourceMonitor)) {
        cause = "the desktop portal cannot cast a monitor";
        return false;
    }
    sourceTypes_ = sources;
    // Metadata is preferred, then a cursor drawn into the picture. 0 means that neither is
    // offered, and selectSources then leaves the option out.
    cursorMode_ = (cursors & kCursorMetadata) ? kCursorMetadata : (cursors & kCursorEmbedded) ? kCursorEmbedded : 0;
    trace(kTraceInfo, "portal", "ScreenCast version %u, source types %u, cursor modes %u", version_, sources, cursors);
    return true;
}

bool PortalScreenCast::start(const std::string& restoreToken, std::string& cause) {
    // GDBus delivers a signal to the context that was the thread's default at the time of
    // subscribing. Without this push the Response would go to the global context, and
    // waitForResponse would run into its timeout.
    g_main_context_push_thread_default(context_);
    bool started = createSession(cause) && selectSources(restoreToken, cause) && startSession(cause);
    g_main_context_pop_thread_default(context_);
    // Closed may be dispatched during one of the waits above, before there is a callback to tell;
    // closed_ is then its only mark, so even a completed dialogue counts as failed.
    if (started && closed_) {
        cause = "the desktop closed the screen-cast session";
        return false;
    }
    return started;
}

bool PortalScreenCast::createSession(std::string& cause) {
    std::string token = newToken();
    // Two tokens, because the request and the session each get an object path of their own.
    std::string sessionToken = newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
    GVariant* results = nullptr;
    if (!request("CreateSession", g_variant_new("(a{sv})", &options), token, kQuickRequestTimeoutMs, &results, cause))
        return false;
    Variant owned(results);
    const char* session = nullptr;
    // The handle is accepted as a plain string or as an object path, as a lookup with the wrong
    // type simply fails. The pointer found leads into results, so it is copied to session_ while
    // owned is alive.
    if (!g_variant_lookup(results, "session_handle", "&s", &session) &&
        !g_variant_lookup(results, "session_handle", "&o", &session)) {
        cause = "the portal created a session without a handle";
        return false;
    }
    session_ = session;
    trace(kTraceDebug, "portal", "session %s", session);
    subscribeClosed();
    return true;
}

bool PortalScreenCast::selectSources(const std::string& restoreToken, std::string& cause) {
    std::string token = newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // When windows are wanted but not offered, this falls back to a monitor-only share, with that
    // kind's persistence.
    const bool windows = includeWindows_ && offersWindows();
    const uint32_t types = windows ? kSourceMonitor | kSourceWindow : kSourceMonitor;
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(types));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (cursorMode_)
        g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(cursorMode_));
    if (version_ >= kRestoreVersion) {
        // A window may be gone by the next run, or another of the same name
        // may stand in for it: a window share is not kept across runs.
        const uint32_t persist = windows ? kPersistWhileRunning : kPersistUntilRevoked;
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(persist));
        if (!restoreToken.empty())
            g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restoreToken.c_str()));
    }
    GVariant* results = nullptr;
    if (!request("SelectSources", g_variant_new("(oa{sv})", session_.c_str(), &options), token, kDialogTimeoutMs,
                 &results, cause))
        return false;
    // Nothing in this answer is needed, but request passed on the reference.
    g_variant_unref(results);
    return true;
}

bool PortalScreenCast::startSession(std::string& cause) {
    std::string token = newToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariant* results = nullptr;
    if (!request("Start", g_variant_new("(osa{sv})", session_.c_str(), "", &options), token, kDialogTimeoutMs, &results,
                 cause))
        return false;
    Variant owned(results);
    const char* restore = nullptr;
    // No token in the answer leaves an empty string, which PortalFrameSource takes as a reason to
    // forget the stored one.
    newRestoreToken_ = g_variant_lookup(results, "restore_token", "&s", &restore) && restore ? restore : "";
    Variant streams(g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})")));
    if (!streams || g_variant_n_children(streams.get()) == 0) {
        cause = "the portal started a session without a stream";
        return false;
    }
    Variant properties;
    GVariant* rawProperties = nullptr;
    // Only the first stream is read, as selectSources asked for a single source. The @ format
    // yields a new reference, which properties takes over.
    g_variant_get_child(streams.get(), 0, "(u@a{sv})", &stream_.node, &rawProperties);
    properties.reset(rawProperties);
    // The position is optional. Without it placed is not set, and PortalFrameSource::castOutput
    // falls back to the monitor that was asked for.
    if (Variant position = streamProperty(properties.get(), "position", "(ii)")) {
        g_variant_get(position.get(), "(ii)", &stream_.x, &stream_.y);
        stream_.placed = true;
    }
    if (Variant size = streamProperty(properties.get(), "size", "(ii)"))
        g_variant_get(size.get(), "(ii)", &stream_.width, &stream_.height);
    trace(kTraceInfo, "portal", "casting PipeWire node %u%s", stream_.node,
          newRestoreToken_.empty() ? "" : ", restorable");
    return true;
}

// Sends one portal method and waits for its Response. The token must be the handle_token inside
// parameters, since the path listened on is built from it. On success the caller owns *results; on
// failure it is left untouched and cause is set. Must run while context_ is the thread's default.
bool PortalScreenCast::request(const char* method, GVariant* parameters, const std::string& token, int timeoutMs,
                               GVariant** results, std::string& cause) {
    // Subscribed before the call, at the path the portal will use, so a quick
    // Response cannot slip by; with a match rule, as portals broadcast it.
    Response response;
    std::string path = requestPath(token);
    unsigned subscription =
        g_dbus_connection_signal_subscribe(connection_, kPortalName, kRequest, "Response", path.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, &response, nullptr);
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(connection_, kPortalName, kPortalPath, kScreenCast, method, parameters,
                                              G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                              &error));
    if (!reply) {
        // Each way out unsubscribes, because the subscription holds a pointer to response on this
        // stack frame.
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
        cause = std::string("the portal refused ") + method + ": " + takeError(error);
        return false;
    }
    const char* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    if (path != handle) {
        // A portal older than the predictable paths: follow the one it gave.
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
        path = handle;
        subscription =
            g_dbus_connection_signal_subscribe(connection_, kPortalName, kRequest, "Response", path.c_str(), nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, &response, nullptr);
    }
    // A Response that came during the call has been waiting in the context, and is dispatched by
    // the first iterations here.
    bool answered = waitForResponse(context_, response, timeoutMs);
    g_dbus_connection_signal_unsubscribe(connection_, subscription);
    if (!answered) {
        // Tells the portal to drop the request, so that a dialog nobody waits for need not stay
        // up. No callback is given, so the reply is not awaited.
        g_dbus_connection_call(connection_, kPortalName, path.c_str(), kRequest, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, kCloseTimeoutMs, nullptr, nullptr, nullptr);
        cause =
            std::string("the portal did not answer ") + method + " within " + std::to_string(timeoutMs / 1000) + " s";
        return false;
    }
    // The results of a failed request are freed here, so callers have nothing to release on false.
    if (response.code != 0) {
        if (response.results)
            g_variant_unref(response.results);
        cause = response.code == kResponseCancelled ? "the user cancelled the screen-cast dialog"
                                                    : std::string("the portal failed ") + method;
        return false;
    }
    *results = response.results;
    return true;
}

// Unlike the steps in start, this method answers directly, without a Request object, so it neither
// needs a token nor iterates the context. The caller owns the descriptor returned; -1 means
// failure.
int PortalScreenCast::openPipeWireRemote(std::string& cause) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
        connection_, kPortalName, kPortalPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session_.c_str(), &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &fds, nullptr, &error));
    if (!reply) {
        cause = "the portal refused OpenPipeWireRemote: " + takeError(error);
        return -1;
    }
    // The reply's h value is an index into the descriptor list sent along, not a descriptor
    // itself.
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    // The list hands out a duplicate, which stays open after the list is released.
    int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds)
        g_object_unref(fds);
    if (fd < 0)
        cause = "the portal gave no PipeWire descriptor: " + takeError(error);
    return fd;
}

// Call once, after start has succeeded. onClosed runs on the watcher thread, so it must not
// destroy this object, whose destructor joins that thread.
void PortalScreenCast::watch(std::function<void()> onClosed) {
    // Set before the thread starts, so a Closed that queued up since start finds the callback in
    // place.
    onClosed_ = std::move(onClosed);
    watchLoop_ = g_main_loop_new(context_, FALSE);
    watcher_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(watchLoop_);
        g_main_context_pop_thread_default(context_);
    });
}

std::string PortalScreenCast::requestPath(const std::string& token) const {
    // With sender part "1_42" and token "tavi4711_1" this gives
    // "/org/freedesktop/portal/desktop/request/1_42/tavi4711_1".
    return std::string(kPortalPath) + "/request/" + senderPart_ + "/" + token;
}

// Tokens become object-path elements: letters, digits and underscores only.
std::string PortalScreenCast::newToken() {
    // The counter rises with each call, so process 4711 gets "tavi4711_1", then "tavi4711_2", and
    // no two requests of this object share a path.
    return "tavi" + std::to_string(getpid()) + "_" + std::to_string(++tokenCount_);
}

// Runs within start, while context_ is the thread's default, so Closed reaches both the dialogue's
// waits and the later watcher. It registers a bare this, which is why the destructor unsubscribes.
void PortalScreenCast::subscribeClosed() {
    // The portal broadcasts Closed: a real match rule is needed to receive it.
    closedSubscription_ =
        g_dbus_connection_signal_subscribe(connection_, kPortalName, kSession, "Closed", session_.c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &PortalScreenCast::onSessionClosed, this, nullptr);
}

// Runs on whichever thread iterates context_. Setting closed_ also keeps closeSession from closing
// a session that is already gone; the exchange limits the callback to one call.
void PortalScreenCast::onSessionClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                       void* self) {
    auto* cast = static_cast<PortalScreenCast*>(self);
    trace(kTraceWarning, "portal", "the desktop closed the screen-cast session");
    // Before watch() the dialogue's own waits see it.
    if (!cast->closed_.exchange(true) && cast->onClosed_)
        cast->onClosed_();
}

void PortalScreenCast::closeSession() {
    if (session_.empty() || closed_)
        return;
    // Waits for the reply, but for no more than kCloseTimeoutMs, as the destructor is held up
    // meanwhile. A failure is ignored, since teardown goes on either way.
    Variant reply(g_dbus_connection_call_sync(connection_, kPortalName, session_.c_str(), kSession, "Close", nullptr,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, kCloseTimeoutMs, nullptr, nullptr));
}

}  // namespace streamer
