#pragma once
// The bus the sensor stand-ins reach the machine's sensor services on: the
// system bus, or an address a test gives (a peer connection to a server of
// its own). Replies and signals are handled on the thread that pumps it
// (the host's main thread, once a tick): nothing reaches a caller from
// another thread.

#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;

namespace qz::platform {

/// The connection, made on first use; null when there is no bus (no
/// daemon, a sandbox without one). Failed attempts are not retried until
/// the address changes.
GDBusConnection* sensorBus();
/// True when the connection is to a message bus (names and their owners
/// exist); false for a peer connection.
bool sensorBusIsMessageBus();
/// The context its replies and signals are dispatched in.
GMainContext* sensorBusContext();
/// Runs what has arrived, without waiting.
void pumpSensorBus();
/// Tests: connect to `address` instead of the system bus ("" the system
/// bus again; "none" no bus at all). Drops the current connection.
void setSensorBusAddress(const std::string& address);

/// Counts the address changes: state kept for one connection (a client
/// object, a claim) is stale once it moves on.
int sensorBusGeneration();

/// Calls `method` of `object` and waits at most `timeoutMs` for the reply
/// (pumping nothing else); null on any error, with the D-Bus error's name in
/// `errorName` when given.
GVariant* callSensorBus(const char* service, const char* object, const char* interface, const char* method,
                                GVariant* args, int timeoutMs, std::string* errorName = nullptr);
/// A property read through org.freedesktop.DBus.Properties.Get; null on error.
GVariant* readSensorBusProperty(const char* service, const char* object, const char* interface,
                                       const char* name);

}  // namespace qz::platform
