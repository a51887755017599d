"""A plug-in for rtmp_app_server.py that shows its hooks: it logs its set-up,
each connect, each message it is offered (and takes none), answers the
method "_checkbw" with the number of connections it was told of, and logs
each close."""

import rtmp_app_server  # the running server's own module, for its helpers

state = {"connections": 0}


def setup(server):
    server.log("plugin: set up, codec %s" % ("found" if rtmp_app_server.decode_values else "missing"))


def on_connect(session):
    with session.server.lock:
        state["connections"] += 1
    session.log("plugin: connect %d" % state["connections"])


def on_message(session, message):
    session.log("plugin: offered type %d" % message.type)
    return False


def on_command(session, name, transaction, args):
    if name == "_checkbw":
        return True, float(state["connections"])
    return None


def on_close(session):
    session.log("plugin: closed")
