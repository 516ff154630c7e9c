#include "hotkeys/DesktopKeys.h"

#include "hotkeys/HotKeys.h"

#include <xcb/xcb.h>
#include <cstdlib>
#include <memory>

namespace hotkeys {
namespace {

// XCB rather than Xlib: a connection that breaks reports an error instead
// of ending the process.
struct Disconnect {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// One connection of our own, opened on first use (the window may not be on
// X at all) and opened again after it broke.
xcb_connection_t *desktopConnection()
{
    static Connection connection;
    if (connection && xcb_connection_has_error(connection.get()))
        connection.reset();
    if (!connection) {
        Connection fresh(xcb_connect(nullptr, nullptr));
        if (!fresh || xcb_connection_has_error(fresh.get()))
            return nullptr;
        connection = std::move(fresh);
    }
    return connection.get();
}

} // namespace

int DesktopModifierMask()
{
    xcb_connection_t *c = desktopConnection();
    if (!c)
        return 0;
    const auto mapCookie = xcb_get_modifier_mapping(c);
    const auto keysCookie = xcb_query_keymap(c);
    ReplyPtr<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(c, mapCookie, nullptr),
                                                   &std::free);
    ReplyPtr<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(c, keysCookie, nullptr), &std::free);
    if (!map || !keys)
        return 0;
    // The keys of each modifier (Shift, Lock, Control, Mod1 = Alt, ...), and
    // whether any of them is down now.
    const int perModifier = map->keycodes_per_modifier;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
    auto down = [&](int modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code && (keys->keys[code / 8] & (1 << (code % 8))))
                return true;
        }
        return false;
    };
    int mask = 0;
    if (down(XCB_MAP_INDEX_CONTROL))
        mask |= kCtrl;
    if (down(XCB_MAP_INDEX_1))
        mask |= kAlt;
    if (down(XCB_MAP_INDEX_SHIFT))
        mask |= kShift;
    return mask;
}

} // namespace hotkeys
