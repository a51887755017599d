// In the API library: pryle.net:SecureSocket, a Socket whose connection speaks TLS. Its native part
// (net/socket/SecureSocketObject.h) gives each connection a TLS layer (security/tls/TlsPlatformSocket.h) that
// checks the server's certificate before the connect event, and records the handshake's result code, which
// serverCertificateStatus reports. Bodies and natives in net/socket/SecureSocketBodies.cpp.

//@typed
package pryle.net {

  import pryle.security.CertificateStatus;
  import pryle.security.X509Certificate;
  import pryle.utils.ByteArray;

  [native(cls="qz::net::SecureSocketClass", instance="qz::net::SecureSocketObject", header="net/socket/SecureSocketObject.h")]
  public class SecureSocket extends Socket {
    public static const SSL_OK:uint = 0;
    public static const SSL_NOT_AVAILABLE:uint = 1;
    public static const SSL_NO_CONNECTION:uint = 2;
    public static const SSL_HANDSHAKE_FAILED:uint = 3;
    public static const SSL_API_FAILURE:uint = 4;
    public static const SSL_CERT_EXPIRED:uint = 5;
    public static const SSL_CERT_PRINCIPAL_MISMATCH:uint = 6;
    public static const SSL_CERT_UNTRUSTED_SIGNERS:uint = 7;
    public static const SSL_CERT_REVOKED:uint = 8;
    public static const SSL_CERT_INVALID:uint = 9;
    public static const SSL_CERT_INVALID_CHAIN:uint = 10;
    public static const SSL_CERT_NOT_YET_VALID:uint = 11;
    public static const SSL_CERT_API_ERROR:uint = 12;

    public function SecureSocket();
    public override function connect(host:String, port:int):void;
    public function get serverCertificateStatus():String;
    private function connectionResultToCertStatus(code:uint):String;
    private native function getConnectionResultSet():Boolean;
    private native function getConnectionResult():uint;
    public static native function get isSupported():Boolean;
    public native function get serverCertificate():X509Certificate;
    public native function addBinaryChainBuildingCertificate(certificate:ByteArray, trusted:Boolean):void;
  }
}
