// The desktop portal's ScreenCast dialogue over D-Bus (GDBus): reads what the
// portal offers, creates a session, selects one monitor (or, when asked, one
// monitor or window) with the pointer as metadata where offered, starts it (the desktop may ask the user) and opens
// the PipeWire remote the picture comes through. One private bus connection
// carries every call and subscription; its signals are dispatched on a main
// context of our own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace streamer {

class PortalScreenCast {
public:
    // The stream Start gave, with its place in the compositor's layout when
    // the portal tells it.
    struct Stream {
        uint32_t node = 0;
        bool placed = false;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    PortalScreenCast();
    // Closes the session and the connection.
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    // Connects to the session bus and reads the portal's version and offers;
    // false, with the cause, when there is no portal that casts a monitor.
    bool connect(std::string& cause);
    // Whether the portal's dialog can offer single windows (after connect).
    bool offersWindows() const { return (sourceTypes_ & kSourceWindow) != 0; }
    // From the next start, lets the desktop's dialog offer windows besides
    // monitors; such a share is kept restorable only while this program
    // runs. Off by default.
    void includeWindows(bool include) { includeWindows_ = include; }
    // The dialogue up to a running stream; restoreToken may be empty. False,
    // with the cause (the user cancelled, the portal failed, no answer).
    bool start(const std::string& restoreToken, std::string& cause);
    // A new descriptor for the PipeWire remote, owned by the caller; -1 on
    // failure, with the cause.
    int openPipeWireRemote(std::string& cause);
    // From then on watches the session on a thread of its own; onClosed runs
    // there once if the desktop closes the session.
    void watch(std::function<void()> onClosed);

    uint32_t version() const { return version_; }
    const Stream& stream() const { return stream_; }
    // The token Start returned for the next time; empty when it gave none.
    const std::string& restoreToken() const { return newRestoreToken_; }

private:
    static constexpr uint32_t kSourceMonitor = 1;
    static constexpr uint32_t kSourceWindow = 2;
    static constexpr uint32_t kCursorEmbedded = 2;
    static constexpr uint32_t kCursorMetadata = 4;

    bool createSession(std::string& cause);
    bool selectSources(const std::string& restoreToken, std::string& cause);
    bool startSession(std::string& cause);
    // Calls a method that answers through a Request object and waits up to
    // timeoutMs for its Response; results is set on success (caller unrefs).
    bool request(const char* method, GVariant* parameters, const std::string& token, int timeoutMs, GVariant** results,
                 std::string& cause);
    std::string requestPath(const std::string& token) const;
    std::string newToken();
    void subscribeClosed();
    static void onSessionClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                void* self);
    void closeSession();

    GDBusConnection* connection_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* watchLoop_ = nullptr;
    std::thread watcher_;
    std::function<void()> onClosed_;
    std::atomic<bool> closed_{false};
    unsigned closedSubscription_ = 0;

    std::string senderPart_;
    uint32_t version_ = 0;
    uint32_t sourceTypes_ = 0;
    uint32_t cursorMode_ = 0;
    bool includeWindows_ = false;
    std::string session_;
    Stream stream_;
    std::string newRestoreToken_;
    unsigned tokenCount_ = 0;
};

}  // namespace streamer
