"""Reference answers of python3-cryptography (and Python's own pow) for the
peer-to-peer library's crypto tests. One request a line on the input file,
one answer a line on stdout, in hex:
  aes KEY IV PLAIN       -> AES-CBC ciphertext (no padding; key size by length)
  aesdec KEY IV CIPHER   -> AES-CBC plain text
  sha DATA               -> SHA-256
  hmac KEY DATA          -> HMAC-SHA256
  expmod A E N           -> A^E mod N, minimal big-endian ("" for 0)
  dh P G X Y             -> the shared secret Y^X mod P by the DH exchange,
                            minimal big-endian
An empty hex field is written as "-".
"""
import sys

from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.asymmetric import dh
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def unhex(field):
    return b"" if field == "-" else bytes.fromhex(field)


def minimal(value):
    if value == 0:
        return ""
    return value.to_bytes((value.bit_length() + 7) // 8, "big").hex()


def answer(words):
    kind = words[0]
    if kind == "aes":
        e = Cipher(algorithms.AES(unhex(words[1])), modes.CBC(unhex(words[2]))).encryptor()
        return (e.update(unhex(words[3])) + e.finalize()).hex()
    if kind == "aesdec":
        d = Cipher(algorithms.AES(unhex(words[1])), modes.CBC(unhex(words[2]))).decryptor()
        return (d.update(unhex(words[3])) + d.finalize()).hex()
    if kind == "sha":
        h = hashes.Hash(hashes.SHA256())
        h.update(unhex(words[1]))
        return h.finalize().hex()
    if kind == "hmac":
        m = hmac.HMAC(unhex(words[1]), hashes.SHA256())
        m.update(unhex(words[2]))
        return m.finalize().hex()
    if kind == "expmod":
        a, e, n = (int.from_bytes(unhex(w), "big") for w in words[1:4])
        return minimal(pow(a, e, n))
    if kind == "dh":
        p, g, x, y = (int.from_bytes(unhex(w), "big") for w in words[1:5])
        params = dh.DHParameterNumbers(p, g)
        mine = dh.DHPrivateNumbers(x, dh.DHPublicNumbers(pow(g, x, p), params)).private_key()
        theirs = dh.DHPublicNumbers(y, params).public_key()
        return minimal(int.from_bytes(mine.exchange(theirs), "big"))
    raise SystemExit("unknown request " + kind)


for line in open(sys.argv[1]):
    words = line.split()
    if words:
        print(answer(words) or "-")
