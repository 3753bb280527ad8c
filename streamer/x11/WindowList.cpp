/*
 * Builds the list of shareable windows by sending X requests in bulk and collecting the replies
 * afterwards, since xcb hands out a cookie at once and blocks only when the reply is fetched.
 * read() interns the atoms, gets the window ids from the window manager's list or else from the
 * root's children, and passes them in groups through ask() and then take(). Where the ids came
 * from travels along as managed, because take() filters harder when no window manager vouched for
 * them.
 */
#include "x11/WindowList.h"

#include "Utf8Text.h"
#include "x11/WindowIcon.h"
#include "x11/XConnection.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>

namespace streamer {
namespace {

// xcb replies are malloc'ed blocks that the caller must release with free. The pointer is null
// when the request failed, so replies are tested before use.
template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// Bounds on what other programs' properties may make us read.
constexpr uint32_t kMostWindows = 1024;
// Divided by 4 where it is asked for, because GetProperty counts lengths in 32-bit units: 1024
// bytes are 256 units.
constexpr uint32_t kMostTitleBytes = 1024;
constexpr uint32_t kMostTypes = 32;
constexpr size_t kWindowsAsked = 16;

// The order must match kAtomNames, as both are indexed by the same number. kAtoms stays last,
// since it gives the arrays their size.
enum Atom { kClientList, kNetName, kUtf8String, kNetIcon, kWindowType, kTypeDock, kTypeDesktop, kWmState, kAtoms };
constexpr std::array<const char*, kAtoms> kAtomNames = {"_NET_CLIENT_LIST",
                                                        "_NET_WM_NAME",
                                                        "UTF8_STRING",
                                                        "_NET_WM_ICON",
                                                        "_NET_WM_WINDOW_TYPE",
                                                        "_NET_WM_WINDOW_TYPE_DOCK",
                                                        "_NET_WM_WINDOW_TYPE_DESKTOP",
                                                        "WM_STATE"};

using Atoms = std::array<xcb_atom_t, kAtoms>;

// All requests go out before the first reply is awaited, so the names cost about one round trip
// together instead of one each.
Atoms internAtoms(xcb_connection_t* connection) {
    std::array<xcb_intern_atom_cookie_t, kAtoms> cookies;
    for (size_t i = 0; i < kAtoms; ++i)
        cookies[i] =
            xcb_intern_atom(connection, 0, uint16_t(std::char_traits<char>::length(kAtomNames[i])), kAtomNames[i]);
    Atoms atoms{};
    for (size_t i = 0; i < kAtoms; ++i) {
        XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        // A failed request leaves XCB_ATOM_NONE in its slot, which managedWindows() checks before
        // asking for the client list.
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

// A property of at most words 32-bit units, of any type.
xcb_get_property_cookie_t askProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t atom,
                                      uint32_t words) {
    // The first 0 leaves the property in place after reading and the second starts at its
    // beginning. A property the window lacks still gets a reply, with type none, format 0 and no
    // data.
    return xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
}

using Property = XReply<xcb_get_property_reply_t>;

// Waits for the reply. With no place given for an error, a failure, such as a window destroyed
// since it was listed, shows only as a null Property.
Property takeProperty(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    return Property(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
}

// The property's 32-bit values; none when it is of another format.
const uint32_t* wordsOf(const Property& property, size_t& count) {
    count = 0;
    if (!property || property->format != 32)
        return nullptr;
    // The value length is in bytes, so 12 bytes make 3 words. The pointer returned leads into the
    // reply, so the Property must outlive its use.
    count = size_t(xcb_get_property_value_length(property.get())) / 4;
    return static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
}

std::string textOf(const Property& property) {
    if (!property || property->format != 8)
        return {};
    // The length is passed explicitly because property data carries no terminating null.
    return std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                       size_t(xcb_get_property_value_length(property.get())));
}

// WM_NAME of type STRING is Latin-1.
std::string latin1ToUtf8(const std::string& text) {
    std::string utf8;
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            // Latin-1 codes equal the Unicode code points, so those from 0x80 up need exactly two
            // bytes: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::string titleOf(const Property& netName, const Property& wmName, const Atoms& atoms) {
    // The newer name counts only when it is typed as UTF-8 and is not empty; otherwise WM_NAME
    // decides. A WM_NAME of a type other than STRING is passed on without conversion.
    if (netName && netName->type == atoms[kUtf8String]) {
        std::string title = textOf(netName);
        if (!title.empty())
            return title;
    }
    std::string title = textOf(wmName);
    return wmName && wmName->type == XCB_ATOM_STRING ? latin1ToUtf8(title) : title;
}

// A window may name several types, so one match anywhere among them is enough. Without the
// property count is 0 and the window is kept.
bool isDockOrDesktop(const Property& types, const Atoms& atoms) {
    size_t count = 0;
    const uint32_t* words = wordsOf(types, count);
    for (size_t i = 0; i < count; ++i)
        if (words[i] == atoms[kTypeDock] || words[i] == atoms[kTypeDesktop])
            return true;
    return false;
}

// The windows' properties, asked for all at once and then taken in order.
struct Asked {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t netName, wmName, icon, types, wmState;
};

// The values fill Asked by position, so their order must follow its fields. Each cookie made here
// has to be redeemed in take().
Asked ask(xcb_connection_t* connection, xcb_window_t window, const Atoms& atoms) {
    return {window,
            xcb_get_window_attributes(connection, window),
            askProperty(connection, window, atoms[kNetName], kMostTitleBytes / 4),
            askProperty(connection, window, XCB_ATOM_WM_NAME, kMostTitleBytes / 4),
            askProperty(connection, window, atoms[kNetIcon], uint32_t(WindowIcon::kMostWords)),
            askProperty(connection, window, atoms[kWindowType], kMostTypes),
            askProperty(connection, window, atoms[kWmState], 2)};
}

// The window's entry; false to leave it out. Every reply is taken, so that
// none is left waiting on the connection.
bool take(xcb_connection_t* connection, const Asked& asked, const Atoms& atoms, bool managed, _WindowInfo& info) {
    XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, asked.attributes, nullptr), &std::free);
    Property netName = takeProperty(connection, asked.netName), wmName = takeProperty(connection, asked.wmName),
             icon = takeProperty(connection, asked.icon), types = takeProperty(connection, asked.types),
             wmState = takeProperty(connection, asked.wmState);
    // Attributes are null when the window has gone since it was listed. An InputOnly window has no
    // pixels to share.
    if (!attributes || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || isDockOrDesktop(types, atoms))
        return false;
    std::string title = titleOf(netName, wmName, atoms);
    // Windows from the window manager's list skip these tests, which would drop the minimised ones
    // because they are not viewable.
    if (!managed) {
        bool shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
        // Only the presence of WM_STATE matters here, not its value: a missing property replies
        // with type none.
        bool stated = wmState && wmState->type != XCB_ATOM_NONE;
        if (!shown || (!stated && title.empty()))
            return false;
    }
    info.id = asked.window;
    // info is reused from window to window, so id, title and icon must all be set again before
    // returning true.
    Utf8Text::copyToField(info.title, title);
    size_t count = 0;
    const uint32_t* words = wordsOf(icon, count);
    WindowIcon::pick(words, count, info);
    return true;
}

// The window manager's list, in its order; false without one.
bool managedWindows(xcb_connection_t* connection, xcb_window_t root, const Atoms& atoms,
                    std::vector<xcb_window_t>& windows) {
    if (atoms[kClientList] == XCB_ATOM_NONE)
        return false;
    Property list = takeProperty(connection, askProperty(connection, root, atoms[kClientList], kMostWindows));
    // A missing property has type none and makes read() fall back to the root's children. A list
    // that is present but empty returns true, so there is no fallback then.
    if (!list || list->type != XCB_ATOM_WINDOW)
        return false;
    size_t count = 0;
    const uint32_t* words = wordsOf(list, count);
    windows.assign(words, words + count);
    return true;
}

std::vector<xcb_window_t> rootChildren(xcb_connection_t* connection, xcb_window_t root) {
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr),
                                        &std::free);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The children lie inside the tree reply, so they are copied into the vector before the reply
    // is freed on return.
    int count = std::min<int>(xcb_query_tree_children_length(tree.get()), int(kMostWindows));
    return std::vector<xcb_window_t>(children, children + count);
}

}  // namespace

std::vector<_WindowInfo> WindowList::read(const XConnection& x) {
    if (!x.valid())
        return {};
    xcb_connection_t* connection = x.get();
    Atoms atoms = internAtoms(connection);
    std::vector<xcb_window_t> windows;
    bool managed = managedWindows(connection, x.root(), atoms, windows);
    if (!managed)
        windows = rootChildren(connection, x.root());
    std::vector<_WindowInfo> list;
    _WindowInfo info{};
    // A few windows' replies at a time: each may hold a large icon.
    for (size_t first = 0; first < windows.size(); first += kWindowsAsked) {
        std::vector<Asked> asked;
        // The last group may be short: 40 windows go in groups of 16, 16 and 8.
        for (size_t i = first; i < std::min(windows.size(), first + kWindowsAsked); ++i)
            asked.push_back(ask(connection, windows[i], atoms));
        // Starts only when the whole group has been asked, so waiting for the first reply lets the
        // others arrive meanwhile. push_back copies info, which the next window then overwrites.
        for (const Asked& one : asked)
            if (take(connection, one, atoms, managed, info))
                list.push_back(info);
    }
    return list;
}

}  // namespace streamer
