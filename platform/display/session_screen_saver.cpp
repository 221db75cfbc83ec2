// The session's screensaver inhibit over D-Bus, on a private connection of
// the display thread's own, each call bounded by a short timeout. The
// connection is made at the first hold, not before: a program that never
// covers the screen never touches the bus.
#include "session_screen_saver.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>

namespace display {

namespace {

// Long enough for a busy session bus and its screensaver service; short
// enough that a double-click to full screen does not visibly stall.
constexpr int callTimeoutMs = 250;

const char* const service = "org.freedesktop.ScreenSaver";
const char* const objectPath = "/org/freedesktop/ScreenSaver";

struct SessionBus {
    DBusConnection* connection = nullptr;
    bool givenUp = false;  // the bus is not there, or failed once: asked nothing more
    bool holding = false;
    std::uint32_t cookie = 0;  // the service's name for the hold
};

SessionBus bus;

// Sends `message` (consumed) and waits for its answer within the timeout;
// null (and the bus given up) on any failure.
DBusMessage* call(DBusMessage* message) {
    if (message == nullptr) {
        bus.givenUp = true;
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* const reply =
        dbus_connection_send_with_reply_and_block(bus.connection, message, callTimeoutMs, &error);
    dbus_message_unref(message);
    if (reply == nullptr) {
        dbus_error_free(&error);
        bus.givenUp = true;
    }
    return reply;
}

// The private connection to the session bus, registered; false when there
// is none to be had.
bool connect() {
    if (bus.connection != nullptr) {
        return true;
    }
    const char* const address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Without an address libdbus would start a bus of its own through the X
    // display; the program makes no session.
    if (address == nullptr || address[0] == '\0') {
        bus.givenUp = true;
        return false;
    }
    DBusError error;
    dbus_error_init(&error);
    bus.connection = dbus_connection_open_private(address, &error);
    if (bus.connection == nullptr) {
        dbus_error_free(&error);
        bus.givenUp = true;
        return false;
    }
    // A bus that gets no answer of ours must not end the process.
    dbus_connection_set_exit_on_disconnect(bus.connection, FALSE);
    // The bus's Hello, by hand: dbus_bus_register would wait for its answer
    // for as long as libdbus's default (25 seconds).
    DBusMessage* const reply = call(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"));
    const char* name = nullptr;
    if (reply == nullptr || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
        closeSessionBus();
        bus.givenUp = true;
        return false;
    }
    dbus_bus_set_unique_name(bus.connection, name);
    dbus_message_unref(reply);
    return true;
}

}  // namespace

void inhibitScreenSaver(bool on, const std::string& program) {
    if (on == bus.holding || bus.givenUp || !connect()) {
        return;
    }
    if (on) {
        DBusMessage* const message = dbus_message_new_method_call(service, objectPath, service, "Inhibit");
        const char* const application = program.c_str();
        const char* const reason = "Playing full screen";
        if (message != nullptr) {
            dbus_message_append_args(message, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason,
                                     DBUS_TYPE_INVALID);
        }
        DBusMessage* const reply = call(message);
        dbus_uint32_t cookie = 0;
        if (reply != nullptr) {
            if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
                bus.cookie = cookie;
                bus.holding = true;
            }
            dbus_message_unref(reply);
        }
        return;
    }
    DBusMessage* const message = dbus_message_new_method_call(service, objectPath, service, "UnInhibit");
    const dbus_uint32_t cookie = bus.cookie;
    if (message != nullptr) {
        dbus_message_append_args(message, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    }
    bus.holding = false;
    if (DBusMessage* const reply = call(message)) {
        dbus_message_unref(reply);
    }
}

void closeSessionBus() {
    if (bus.connection != nullptr) {
        dbus_connection_close(bus.connection);
        dbus_connection_unref(bus.connection);
        bus.connection = nullptr;
    }
    bus.holding = false;
}

}  // namespace display
