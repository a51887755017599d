// In the API library: pryle.security:X509Certificate and X500DistinguishedName, live views of the server
// certificate of a connected SecureSocket. They hold no certificate data: each getter asks the socket's TLS
// layer (security/tls/TlsCertificateSource.h) at the moment of the call, and answers null (0 for version) when
// the view has no socket or the socket has no established TLS connection. Bodies in
// security/tls/CertificateBodies.cpp.

//@typed
package pryle.security {

  import pryle.utils.ByteArray;

  public class X509Certificate {
    private var _socket:Object;
    public function X509Certificate();
    public native function get version():uint;
    public native function get serialNumber():String;
    public native function get signatureAlgorithmOID():String;
    public native function get signatureAlgorithmParams():ByteArray;
    public native function get issuer():X500DistinguishedName;
    public native function get validNotBefore():Date;
    public native function get validNotAfter():Date;
    public native function get subject():X500DistinguishedName;
    public native function get subjectPublicKeyAlgorithmOID():String;
    public native function get subjectPublicKey():String;
    public native function get issuerUniqueID():String;
    public native function get subjectUniqueID():String;
    public native function get encoded():ByteArray;
  }

  public class X500DistinguishedName {
    private var _socket:Object;
    private var _selector:int;
    public function X500DistinguishedName();
    public native function get commonName():String;
    public native function get organizationName():String;
    public native function get organizationalUnitName():String;
    public native function get localityName():String;
    public native function get stateOrProvinceName():String;
    public native function get countryName():String;
    public native function toString():String;
  }
}
