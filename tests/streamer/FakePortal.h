// A stand-in for the desktop portal's ScreenCast interface on the session
// bus (a private one that activates nothing, so no real portal can answer
// instead: tests/support/with-session-bus), scripted per test: what it
// offers, how each request ends, and what Start hands back. It records the
// options it was sent. Its name is released when it goes.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakePortal {
public:
    // Silent: the request stays open, as a dialog the user never answers.
    enum class Answer { Success, Cancel, Fail, RefuseCall, Silent };

    struct Script {
        bool ownsName = true;       // false: no portal on the bus at all
        bool hasScreenCast = true;  // false: the portal lacks the interface
        uint32_t version = 4;
        uint32_t sourceTypes = 1 | 2;
        uint32_t cursorModes = 1 | 2 | 4;
        std::map<std::string, Answer> answers;  // per method; Success if absent
        std::string restoreToken;               // what Start returns; empty: none
        uint32_t node = 42;
        int streamWidth = 640;  // the stream's size that Start gives
        int streamHeight = 360;
        // Gives the descriptor OpenPipeWireRemote hands out (the caller's
        // then); unset: one that leads nowhere.
        std::function<int()> pipeWireRemote;
    };

    // What one request carried.
    struct Call {
        std::string method;
        std::map<std::string, std::string> options;  // printed with their types ("uint32 1")
    };

    // Connects to DBUS_SESSION_BUS_ADDRESS and takes the portal's name.
    FakePortal();
    ~FakePortal();

    // Takes effect for the next calls.
    void setScript(const Script& script);
    std::vector<Call> calls() const;
    // Handle tokens that are not valid object-path elements.
    std::vector<std::string> badTokens() const;
    // Broadcasts Session.Closed for the last session.
    void closeSession();
    // Answers the request left open by a Silent answer, as a user who
    // finally answers the dialog; false when none is open.
    bool answerOpenRequest(Answer answer);
    // Waits until the bus has given it the portal's name: at once, or once
    // the owner that it queued behind has gone; false after limit.
    bool waitForName(std::chrono::milliseconds limit) const;

private:
    static void onMethod(GDBusConnection*, const char* sender, const char* path, const char* interface,
                         const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static void onNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                   GError**, gpointer self);
    void handle(const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void answerRequest(const char* sender, const std::string& method, Answer answer, GVariant* options,
                       GDBusMethodInvocation* invocation);
    void respond(const std::string& path, const std::string& method, const std::string& sender, Answer answer);
    GVariant* results(const std::string& method, const char* sender);
    void publish();
    void runOnBus(std::function<void()> work);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    GDBusConnection* connection_ = nullptr;
    unsigned registration_ = 0;
    unsigned nameWatch_ = 0;

    mutable std::mutex mutex_;
    Script script_;
    std::vector<Call> calls_;
    std::vector<std::string> badTokens_;
    bool ownsName_ = false;
    mutable std::condition_variable nameChanged_;
    std::string session_;
    unsigned sessionCount_ = 0;
    struct OpenRequest {
        std::string path, method, sender;
    } openRequest_;
};
