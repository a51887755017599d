/*
 * Keeps one lazily made D-Bus connection for the process, with a private main context in which its
 * signals wait until pumpSensorBus() runs them. Calls and property reads go through sensorBus(),
 * which connects on first use and remembers a failure. Changing the address drops the connection
 * and raises the generation, by which users of the bus notice that their claims and subscriptions
 * are gone. The state is shared and unlocked.
 */
#include "platform/dbus/SensorBus.h"

#include <gio/gio.h>


namespace qz::platform {

namespace {

struct Bus {
  std::string address;  ///< "" the system bus.
  GDBusConnection* connection = nullptr;
  // Set before connecting, so a failure is remembered and later calls return null at once instead
  // of trying again.
  bool tried = false;
  bool messageBus = false;
  GMainContext* context = nullptr;
  int generation = 0;
};

Bus& bus() {
  static Bus b;
  return b;
}

}  // namespace

GMainContext* sensorBusContext() {
  Bus& b = bus();
  // Made once and kept across address changes, so the context pushed around a piece of work is the
  // same one popped after it.
  if (!b.context) b.context = g_main_context_new();
  return b.context;
}

GDBusConnection* sensorBus() {
  Bus& b = bus();
  if (b.connection || b.tried) return b.connection;
  b.tried = true;
  if (b.address == "none") return nullptr;
  // Made with our context as the thread's default, so its signals and
  // replies are dispatched there and only when we pump it.
  g_main_context_push_thread_default(sensorBusContext());
  GError* error = nullptr;
  if (b.address.empty()) {
    gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (system) {
      // A connection of its own rather than GIO's shared one, so setSensorBusAddress() can close
      // it without affecting other users of the system bus.
      b.connection = g_dbus_connection_new_for_address_sync(
          system,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(system);
      b.messageBus = b.connection != nullptr;
    }
  } else {
    b.connection = g_dbus_connection_new_for_address_sync(b.address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
                                                          nullptr, nullptr, &error);
    b.messageBus = false;
  }
  if (error) g_error_free(error);
  // With this off, a bus that goes away does not make GIO end the process.
  if (b.connection) g_dbus_connection_set_exit_on_close(b.connection, FALSE);
  g_main_context_pop_thread_default(sensorBusContext());
  return b.connection;
}

int sensorBusGeneration() { return bus().generation; }

// Connects first if need be, as messageBus is settled only by the attempt.
bool sensorBusIsMessageBus() { return sensorBus() && bus().messageBus; }

void pumpSensorBus() {
  Bus& b = bus();
  if (!b.context) return;
  while (g_main_context_iteration(b.context, FALSE)) {
  }
}

void setSensorBusAddress(const std::string& address) {
  Bus& b = bus();
  if (b.connection) {
    g_dbus_connection_close_sync(b.connection, nullptr, nullptr);
    g_object_unref(b.connection);
  }
  b.connection = nullptr;
  b.tried = false;
  b.address = address;
  // Raised before the pump below, so callbacks still queued from the old connection already see
  // the new generation. The new address is not connected to until the next sensorBus().
  ++b.generation;
  pumpSensorBus();
}

GVariant* callSensorBus(const char* service, const char* object, const char* interface, const char* method,
                        GVariant* args, int timeoutMs, std::string* errorName) {
  GDBusConnection* c = sensorBus();
  if (!c) {
    // A GDBus call consumes floating arguments; sinking and releasing them here gives the same
    // ownership without a bus, so callers never free args.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    if (errorName) *errorName = "no bus";
    return nullptr;
  }
  GError* error = nullptr;
  // The caller owns the reply. A peer connection has no bus names, hence the null destination, and
  // NO_AUTO_START makes a service that is not running an error rather than launching it.
  GVariant* reply = g_dbus_connection_call_sync(c, sensorBusIsMessageBus() ? service : nullptr, object, interface,
                                                method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs,
                                                nullptr, &error);
  if (error) {
    if (errorName) {
      // Only errors sent by the other side carry a D-Bus name; for local ones, such as a timeout,
      // the message is given instead.
      gchar* name = g_dbus_error_get_remote_error(error);
      *errorName = name ? name : error->message;
      g_free(name);
    }
    g_error_free(error);
  }
  return reply;
}

GVariant* readSensorBusProperty(const char* service, const char* object, const char* interface, const char* name) {
  GVariant* reply = callSensorBus(service, object, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, name), 1000);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Get wraps the value in a variant; unpacking yields a reference of its own, which outlives the
  // reply and is the caller's to release.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace qz::platform
