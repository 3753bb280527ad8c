/*
 * Runs a GLib main loop on a thread of its own and answers bus calls there, while the test thread
 * steers it. Public calls that touch the bus hand a job to runOnBus and block until the loop has
 * run it. A client's call is recorded in handle and gets its scripted answer: an error, a
 * descriptor, or a request path whose Response signal goes out first, or is held back for Silent.
 * mutex_ guards the script, the records and the name and session state; jobs lock it themselves,
 * so it must not be held while waiting for one.
 */
#include "FakePortal.h"

#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <regex>
#include <stdexcept>

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The order of the interfaces matters, since publish picks them by index: 0 is ScreenCast, 1 is
// Settings. Settings keeps an object at the path when a script leaves ScreenCast out.
constexpr const char* kScreenCastXml = R"(<node>
 <interface name="org.freedesktop.portal.ScreenCast">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="o" direction="out"/></method>
  <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="o" direction="out"/></method>
  <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="h" direction="out"/></method>
  <property name="version" type="u" access="read"/>
  <property name="AvailableSourceTypes" type="u" access="read"/>
  <property name="AvailableCursorModes" type="u" access="read"/>
 </interface>
 <interface name="org.freedesktop.portal.Settings">
  <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
 </interface>
</node>)";

// Drops the leading colon of a unique bus name and replaces its dots, which an object path cannot
// hold: ":1.42" gives "1_42".
std::string senderPart(const char* sender) {
    std::string part = sender + 1;
    for (char& c : part)
        if (c == '.')
            c = '_';
    return part;
}

bool validElement(const std::string& token) { return std::regex_match(token, std::regex("[A-Za-z0-9_]+")); }

// "&s" only borrows the text inside options, so it is copied out on return. A missing key and a
// value that is not a string both give "".
std::string optionString(GVariant* options, const char* key) {
    const char* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

}  // namespace

FakePortal::FakePortal() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus)
        throw std::runtime_error("no session bus to stand on");
    std::string address = bus;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::mutex readyMutex;
    std::condition_variable readyChanged;
    bool ready = false;
    thread_ = std::thread([&, address] {
        // GDBus delivers signals and method calls to the context that was the thread's default
        // when they were subscribed or registered. Without this push they would go to the global
        // default context, which nothing here runs.
        g_main_context_push_thread_default(context_);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Subscribed before publish first asks for the name, so no change of owner is missed.
        if (connection_)
            nameWatch_ = g_dbus_connection_signal_subscribe(connection_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                            "NameOwnerChanged", "/org/freedesktop/DBus", kPortalName,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, &FakePortal::onNameOwnerChanged,
                                                            this, nullptr);
        {
            // Notified under the lock: the waiter's locals die once it returns.
            std::lock_guard<std::mutex> lock(readyMutex);
            ready = true;
            readyChanged.notify_all();
        }
        if (connection_)
            g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    std::unique_lock<std::mutex> lock(readyMutex);
    readyChanged.wait(lock, [&] { return ready; });
    if (!connection_)
        throw std::runtime_error("cannot reach the private bus");
    // The loop may not be running yet; the job then waits in context_ until it is. On return the
    // name has been asked for, but another owner may still hold it.
    publish();
}

// The bus work comes first, as runOnBus needs a running loop and would wait for ever after the
// quit. The thread is joined before the objects it uses are released. Closing the connection makes
// the bus drop the name.
FakePortal::~FakePortal() {
    runOnBus([this] {
        if (registration_)
            g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_signal_unsubscribe(connection_, nameWatch_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    });
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void FakePortal::setScript(const Script& script) {
    {
        // The lock ends before publish, whose job locks mutex_ on the loop thread while this one
        // waits: holding it would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        script_ = script;
    }
    publish();
}

std::vector<FakePortal::Call> FakePortal::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> FakePortal::badTokens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return badTokens_;
}

void FakePortal::closeSession() {
    runOnBus([this] {
        std::string session;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            session = session_;
        }
        g_dbus_connection_emit_signal(connection_, nullptr, session.c_str(), "org.freedesktop.portal.Session", "Closed",
                                      g_variant_new("(a{sv})", nullptr), nullptr);
        // Emitting only queues the signal; the flush has it written out before closeSession
        // returns.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    });
}

// (Re)exports the portal object and takes or drops the name as scripted.
void FakePortal::publish() {
    runOnBus([this] {
        Script script;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            script = script_;
        }
        // The old registration goes first, as a path cannot hold the same interface twice and the
        // script may now want the other one.
        if (registration_)
            g_dbus_connection_unregister_object(connection_, registration_);
        registration_ = 0;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kScreenCastXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakePortal::onMethod, &FakePortal::onGetProperty, nullptr, {}};
        GDBusInterfaceInfo* interface = node->interfaces[script.hasScreenCast ? 0 : 1];
        registration_ =
            g_dbus_connection_register_object(connection_, kPortalPath, interface, &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // The name is asked for once the object is in place, so a client that sees the name appear
        // finds the object there.
        const char* method = script.ownsName ? "RequestName" : "ReleaseName";
        GVariant* parameters =
            script.ownsName ? g_variant_new("(su)", kPortalName, 0u) : g_variant_new("(s)", kPortalName);
        // Blocking the loop thread does not hold up the reply, which GDBus reads on a worker
        // thread of its own.
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!reply)
            return;
        // RequestName: 1 the primary owner now, 4 already; 2 queued, which
        // NameOwnerChanged ends.
        uint32_t result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // An answer of 4 brings no NameOwnerChanged, as the owner stays the same, so the flag is
        // set here. After ReleaseName, clearing it is left to that signal.
        if (script.ownsName && (result == 1 || result == 4)) {
            std::lock_guard<std::mutex> lock(mutex_);
            ownsName_ = true;
            nameChanged_.notify_all();
        }
    });
}

void FakePortal::onNameOwnerChanged(GDBusConnection* connection, const char*, const char*, const char*, const char*,
                                    GVariant* parameters, gpointer self) {
    // The arguments are name, old owner and new owner. The last is empty when nobody owns the
    // name, which matches no unique name and so clears ownsName_.
    const char* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
    auto* portal = static_cast<FakePortal*>(self);
    std::lock_guard<std::mutex> lock(portal->mutex_);
    portal->ownsName_ = std::string(newOwner) == g_dbus_connection_get_unique_name(connection);
    portal->nameChanged_.notify_all();
}

bool FakePortal::waitForName(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return nameChanged_.wait_for(lock, limit, [this] { return ownsName_; });
}

// The job, its lock and its flag live on this stack frame, and work may refer to the caller's
// locals: that holds only because this waits for done. Called on the loop thread itself,
// g_main_context_invoke runs the job at once and the wait finds done already set.
void FakePortal::runOnBus(std::function<void()> work) {
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    struct Job {
        std::function<void()> work;
        std::function<void()> finish;
    } job{std::move(work), [&] {
              std::lock_guard<std::mutex> lock(doneMutex);
              done = true;
              doneChanged.notify_all();
          }};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            j->work();
            j->finish();
            // Makes the job run once; a second run would find its stack frame gone.
            return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock<std::mutex> lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

GVariant* FakePortal::onGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                    GError**, gpointer self) {
    auto* portal = static_cast<FakePortal*>(self);
    std::lock_guard<std::mutex> lock(portal->mutex_);
    std::string name = property;
    uint32_t value = name == "version"                ? portal->script_.version
                     : name == "AvailableSourceTypes" ? portal->script_.sourceTypes
                                                      : portal->script_.cursorModes;
    return g_variant_new_uint32(value);
}

void FakePortal::onMethod(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakePortal*>(self)->handle(sender, method, parameters, invocation);
}

void FakePortal::handle(const char* sender, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation) {
    std::string name = method;
    // Each ScreenCast method takes its options last: Start has three arguments, so child 2 is
    // read. The child is a new reference, released at the end.
    GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    Call call{name, {}};
    GVariantIter iter;
    const char* key;
    GVariant* value;
    g_variant_iter_init(&iter, options);
    // g_variant_iter_loop releases value itself at each turn, so only the printed text is freed
    // here.
    while (g_variant_iter_loop(&iter, "{&sv}", &key, &value)) {
        gchar* printed = g_variant_print(value, TRUE);
        call.options[key] = printed;
        g_free(printed);
    }
    Answer answer;
    {
        // Held only for the record and the lookup: answerRequest and results lock mutex_ again,
        // and one thread cannot take a std::mutex twice.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        auto it = script_.answers.find(name);
        answer = it == script_.answers.end() ? Answer::Success : it->second;
    }
    // Tested before the method's name, so a script can refuse OpenPipeWireRemote too. Cancel, Fail
    // and Silent do not affect that method, which has no request to end.
    if (answer == Answer::RefuseCall) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                   "scripted refusal");
    } else if (name == "OpenPipeWireRemote") {
        std::function<int()> remote;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            remote = script_.pipeWireRemote;
        }
        int fd = remote ? remote() : -1;
        if (!remote) {
            // One end of a pair whose other end is gone: PipeWire fails on it at once.
            int pair[2];
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
            close(pair[1]);
            fd = pair[0];
        }
        if (fd < 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                       "no PipeWire to hand out");
        } else {
            // The list takes over the descriptor and closes it with its last reference; the reply
            // holds a reference of its own. The 0 in "(h)" is an index into the list, not a
            // descriptor.
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
            g_object_unref(fds);
        }
    } else {
        answerRequest(sender, name, answer, options, invocation);
    }
    g_variant_unref(options);
}

// Like the real portal, but harsher: the Response goes out before the call's
// own reply, so only a caller already subscribed sees it.
void FakePortal::answerRequest(const char* sender, const std::string& method, Answer answer, GVariant* options,
                               GDBusMethodInvocation* invocation) {
    std::string token = optionString(options, "handle_token");
    std::string sessionToken = optionString(options, "session_handle_token");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!validElement(token))
            badTokens_.push_back(token);
        if (method == "CreateSession" && !validElement(sessionToken))
            badTokens_.push_back(sessionToken);
    }
    // A client can work this path out before it calls, and so subscribe in time: sender ":1.42"
    // with token "t7" gives a path ending in "/request/1_42/t7".
    std::string path = std::string(kPortalPath) + "/request/" + senderPart(sender) + "/" + token;
    if (answer == Answer::Silent) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The call still returns its path; only the Response is held back. There is room for one
        // open request, so a second Silent answer replaces the first.
        openRequest_ = {path, method, sender};
    } else {
        respond(path, method, sender, answer);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
}

void FakePortal::respond(const std::string& path, const std::string& method, const std::string& sender, Answer answer) {
    // Success sends 0, Cancel 1 and Fail 2. Only 0 calls results, so a cancelled CreateSession
    // makes no session and uses up no number. As results locks mutex_, respond must be called
    // without it.
    uint32_t code = answer == Answer::Success ? 0 : answer == Answer::Cancel ? 1 : 2;
    GVariant* body = code == 0 ? results(method, sender.c_str()) : g_variant_new("a{sv}", nullptr);
    g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, body), nullptr);
}

bool FakePortal::answerOpenRequest(Answer answer) {
    bool answered = false;
    runOnBus([&] {
        OpenRequest request;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The swap takes the request and leaves an empty one under a single lock, so it is
            // answered at most once. An empty path means none was open.
            std::swap(request, openRequest_);
        }
        answered = !request.path.empty();
        if (answered) {
            respond(request.path, request.method, request.sender, answer);
            g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
        }
    });
    return answered;
}

GVariant* FakePortal::results(const std::string& method, const char* sender) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    std::lock_guard<std::mutex> lock(mutex_);
    if (method == "CreateSession") {
        // The count sets sessions of one client apart: the first handle ends in "/s1", the next in
        // "/s2". Only the latest is kept, for closeSession.
        session_ = std::string(kPortalPath) + "/session/" + senderPart(sender) + "/s" + std::to_string(++sessionCount_);
        g_variant_builder_add(&builder, "{sv}", "session_handle", g_variant_new_string(session_.c_str()));
    } else if (method == "Start") {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "position", g_variant_new("(ii)", 0, 0));
        g_variant_builder_add(&properties, "{sv}", "size",
                              g_variant_new("(ii)", script_.streamWidth, script_.streamHeight));
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        // The "a{sv}" in this format takes the builder itself and ends it, so properties needs no
        // g_variant_builder_end of its own.
        g_variant_builder_add(&streams, "(ua{sv})", script_.node, &properties);
        g_variant_builder_add(&builder, "{sv}", "streams", g_variant_builder_end(&streams));
        if (!script_.restoreToken.empty())
            g_variant_builder_add(&builder, "{sv}", "restore_token",
                                  g_variant_new_string(script_.restoreToken.c_str()));
    }
    return g_variant_builder_end(&builder);
}
