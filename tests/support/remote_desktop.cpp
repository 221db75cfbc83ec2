// remote_desktop: drives mutter's input through its RemoteDesktop D-Bus
// interface (org.gnome.Mutter.RemoteDesktop) on the session bus, for the
// end-to-end tests: one session, kept by this one connection for the whole
// run, then the steps of the command line in order:
//   key CODE      press and release the evdev key CODE
//   press CODE    press the evdev key CODE (released at `release CODE`)
//   release CODE
//   move DX DY    move the pointer by (DX, DY)
//   click         press and release the left button where the pointer is
//   wait MS       pause
// Exits 0 when every step was taken, 1 with a message otherwise.
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr const char* service = "org.gnome.Mutter.RemoteDesktop";
constexpr int leftButton = 0x110;  // BTN_LEFT

// Calls `method` of `interface` at `path`; false, with the error said, when
// it failed. The reply, if asked for, is handed back.
bool call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* arguments,
          GVariant** reply = nullptr) {
    GError* error = nullptr;
    GVariant* result = g_dbus_connection_call_sync(bus, service, path, interface, method, arguments, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (result == nullptr) {
        std::fprintf(stderr, "remote_desktop: %s: %s\n", method, error->message);
        g_error_free(error);
        return false;
    }
    if (reply != nullptr) {
        *reply = result;
    } else {
        g_variant_unref(result);
    }
    return true;
}

bool key(GDBusConnection* bus, const char* session, int code, bool pressed) {
    return call(bus, session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
                g_variant_new("(ub)", static_cast<guint32>(code), pressed ? TRUE : FALSE));
}

bool button(GDBusConnection* bus, const char* session, bool pressed) {
    return call(bus, session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton",
                g_variant_new("(ib)", leftButton, pressed ? TRUE : FALSE));
}

}  // namespace

int main(int argc, char** argv) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "remote_desktop: no session bus: %s\n", error->message);
        return 1;
    }
    GVariant* reply = nullptr;
    if (!call(bus, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr,
              &reply)) {
        return 1;
    }
    const gchar* created = nullptr;
    g_variant_get(reply, "(&o)", &created);
    const std::string session = created;
    g_variant_unref(reply);
    if (!call(bus, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr)) {
        return 1;
    }
    bool ok = true;
    for (int i = 1; ok && i < argc; ++i) {
        const std::string step = argv[i];
        const bool hasArgument = step != "click";
        if (step == "move" && i + 2 < argc) {
            const double dx = std::atof(argv[++i]);
            const double dy = std::atof(argv[++i]);
            ok = call(bus, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerMotionRelative",
                      g_variant_new("(dd)", dx, dy));
            continue;
        }
        if (hasArgument && i + 1 >= argc) {
            std::fprintf(stderr, "remote_desktop: %s needs a number\n", step.c_str());
            ok = false;
            break;
        }
        const int value = hasArgument ? std::atoi(argv[++i]) : 0;
        if (step == "key") {
            ok = key(bus, session.c_str(), value, true) && key(bus, session.c_str(), value, false);
        } else if (step == "press" || step == "release") {
            ok = key(bus, session.c_str(), value, step == "press");
        } else if (step == "click") {
            ok = button(bus, session.c_str(), true) && button(bus, session.c_str(), false);
        } else if (step == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(value));
        } else {
            std::fprintf(stderr, "remote_desktop: unknown step %s\n", step.c_str());
            ok = false;
        }
    }
    call(bus, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr);
    g_object_unref(bus);
    return ok ? 0 : 1;
}
