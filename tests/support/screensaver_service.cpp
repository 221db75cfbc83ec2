// screensaver_service: a desktop session's screensaver service for the
// end-to-end tests: owns org.freedesktop.ScreenSaver on the session bus and
// writes one line to standard output for each call it answers,
//   Inhibit APPLICATION COOKIE
//   UnInhibit COOKIE
// and "ready" once it owns the name. It runs until killed.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

const char* const introspection = R"xml(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg type="s" name="application_name" direction="in"/>
      <arg type="s" name="reason_for_inhibit" direction="in"/>
      <arg type="u" name="cookie" direction="out"/>
    </method>
    <method name="UnInhibit">
      <arg type="u" name="cookie" direction="in"/>
    </method>
  </interface>
</node>)xml";

guint32 nextCookie = 1;

void onCall(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/, const gchar* /*interface*/,
            const gchar* method, GVariant* arguments, GDBusMethodInvocation* invocation, gpointer /*data*/) {
    if (g_strcmp0(method, "Inhibit") == 0) {
        const gchar* application = nullptr;
        const gchar* reason = nullptr;
        g_variant_get(arguments, "(&s&s)", &application, &reason);
        const guint32 cookie = nextCookie++;
        std::printf("Inhibit %s %u\n", application, cookie);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else {
        guint32 cookie = 0;
        g_variant_get(arguments, "(u)", &cookie);
        std::printf("UnInhibit %u\n", cookie);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    std::fflush(stdout);
}

const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {nullptr}};

void onBus(GDBusConnection* bus, const gchar* /*name*/, gpointer data) {
    auto* const node = static_cast<GDBusNodeInfo*>(data);
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    }
}

void onName(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer /*data*/) {
    std::printf("ready\n");
    std::fflush(stdout);
}

void onNameLost(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer /*data*/) {
    std::fprintf(stderr, "screensaver_service: cannot own org.freedesktop.ScreenSaver\n");
    std::exit(1);
}

}  // namespace

int main() {
    GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_NONE, onBus, onName,
                   onNameLost, node, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
