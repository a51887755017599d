"""The listening half the TLS test peers share, over python's ssl module."""
import socket
import ssl
import sys


def accept_one(port, cert, key):
    """A server context for CERT and KEY, the listener on 127.0.0.1:PORT
    (kept open by the caller until it ends) and the one connection taken,
    after saying "listening" on the error output."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    sys.stderr.write("listening\n")
    sys.stderr.flush()
    raw, _ = listener.accept()
    return context, listener, raw
