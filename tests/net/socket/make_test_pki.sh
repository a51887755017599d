#!/bin/sh
# Makes the certificates of the secure socket tests in folder $1 with the
# openssl tool: a test CA, a second CA nobody trusts, and server keys and
# certificates for "localhost" and 127.0.0.1: valid, self-signed, for another
# name, expired, not yet valid, signed by the untrusted CA, and revoked (with
# the CA's revocation list). Dated ones go through `openssl ca`, which takes
# any start and end date.
set -eu
dir=$1
cd "$dir"
q() { "$@" >/dev/null 2>&1; }

q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/C=DE/O=Test CA Org/CN=Test Root CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
q openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 3650 \
  -subj "/CN=Untrusted Root CA" -addext "basicConstraints=critical,CA:TRUE"
q openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/C=DE/ST=Berlin/L=Berlin/O=Echo Works/OU=Sockets/CN=localhost"

printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > san.ext
printf 'subjectAltName=DNS:other.example\n' > other.ext

# Valid, from the test CA.
q openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 0x01AB -days 30 -extfile san.ext \
  -out valid.pem
# Self-signed, otherwise valid.
q openssl req -x509 -key server.key -out self.pem -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
# Another host name.
q openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 30 -extfile other.ext \
  -out wrongname.pem
# From a CA outside the trust store.
q openssl x509 -req -in server.csr -CA other-ca.pem -CAkey other-ca.key -set_serial 4 -days 30 -extfile san.ext \
  -out untrusted.pem

# The test CA as `openssl ca` wants it.
mkdir -p ca.db
: > ca.db/index.txt
echo 1000 > ca.db/serial
echo 1000 > ca.db/crlnumber
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = $dir/ca.db
database = \$dir/index.txt
serial = \$dir/serial
crlnumber = \$dir/crlnumber
new_certs_dir = \$dir
certificate = $dir/ca.pem
private_key = $dir/ca.key
default_md = sha256
default_crl_days = 30
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
[server]
subjectAltName = DNS:localhost,IP:127.0.0.1
CNF
sign() {  # out start end
  q openssl ca -batch -config ca.cnf -extensions server -in server.csr -out "$1" -startdate "$2" -enddate "$3" -notext
}
sign expired.pem 20200101000000Z 20210101000000Z
sign notyet.pem 20990101000000Z 20991231000000Z
sign revoked.pem 20200101000000Z 20991231000000Z
q openssl ca -batch -config ca.cnf -revoke revoked.pem
q openssl ca -batch -config ca.cnf -gencrl -out ca.crl
# The DER form of the test CA, for chain-building certificates.
q openssl x509 -in ca.pem -outform DER -out ca.der
echo ok
