/*
 * Asks the X server over Qt's own connection for the pointer buttons, the pressed keys and, on
 * request, a window's position. query sends its requests together, then collects the replies and
 * fills the state; escapeKeycode tells it which bit of the key map to read. Without XCB support or
 * an X11 connection the result is empty.
 */
#include "workspace/x11pointerstate.h"

#include <QGuiApplication>
#include <QWindow>

#if defined(TESSARY_WITH_XCB) && QT_CONFIG(xcb)
#define TESSARY_HAVE_XCB 1
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#endif

#ifdef TESSARY_HAVE_XCB
namespace {

constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;

// XCB hands out replies allocated with malloc, so they must be released with free, not delete.
struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The key code that produces Escape in the server's current keyboard map,
// looked up once per connection; 0 when no key does.
xcb_keycode_t escapeKeycode(xcb_connection_t *connection)
{
    static xcb_connection_t *knownConnection = nullptr;
    static xcb_keycode_t known = 0;
    if (knownConnection == connection)
        return known;
    // Stored before the lookup, so that a failed lookup is remembered as 0 too and is not repeated
    // on every query.
    knownConnection = connection;
    known = 0;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // Both ends count: key codes 8 to 255 make 248, which still fits the request's 8-bit count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, quint8(count)), nullptr));
    if (!mapping)
        return known;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    // The symbols lie in one flat array, perCode for each key code. With 7 per code and a lowest
    // code of 8, a match at index 9 belongs to code 1 of the loop, which is key code 9.
    for (int code = 0; code < count && known == 0; ++code) {
        for (int i = 0; i < perCode; ++i) {
            if (syms[code * perCode + i] == kEscapeKeysym) {
                known = xcb_keycode_t(setup->min_keycode + code);
                break;
            }
        }
    }
    return known;
}

} // namespace
#endif

std::optional<X11PointerState> X11PointerState::query(QWindow *window)
{
#ifdef TESSARY_HAVE_XCB
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;

    // The requests all go out before the first reply is awaited, so that the query costs about one
    // round trip instead of three.
    const xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(connection, screen->root);
    const xcb_query_keymap_cookie_t keymapCookie = xcb_query_keymap(connection);
    const bool withWindow = window && window->handle();
    xcb_translate_coordinates_cookie_t positionCookie {};
    if (withWindow)
        positionCookie = xcb_translate_coordinates(connection, xcb_window_t(window->winId()), screen->root, 0, 0);
    Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(connection, pointerCookie, nullptr));
    Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(connection, keymapCookie, nullptr));
    Reply<xcb_translate_coordinates_reply_t> position(
        withWindow ? xcb_translate_coordinates_reply(connection, positionCookie, nullptr) : nullptr);
    // Only the pointer reply is required. Without the key map escapeHeld stays false, and without
    // a translated position windowPosition stays empty.
    if (!pointer)
        return std::nullopt;

    X11PointerState state;
    state.leftHeld = (pointer->mask & XCB_BUTTON_MASK_1) != 0;
    const xcb_keycode_t escape = escapeKeycode(connection);
    // The key map has one bit per key code: code 9 is bit 1 of byte 1, tested with mask 2.
    if (keymap && escape != 0)
        state.escapeHeld = (keymap->keys[escape / 8] & (1 << (escape % 8))) != 0;
    if (position)
        state.windowPosition = QPoint(position->dst_x, position->dst_y);
    return state;
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}
