// In the API library: the String constants of pryle.security that secure sockets report and the XML signature
// validator names, the dereferencer interface, and XMLSignatureValidator, which keeps its settings and never
// validates: nothing may take its statuses for a check. Bodies in security/api/SecurityConstantBodies.cpp.

//@typed
package pryle.security {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;
  import pryle.utils.IDataInput;

  public final class CertificateStatus {
    public static const TRUSTED:String = "trusted";
    public static const UNKNOWN:String = "unknown";
    public static const INVALID:String = "invalid";
    public static const EXPIRED:String = "expired";
    public static const NOT_YET_VALID:String = "notYetValid";
    public static const PRINCIPAL_MISMATCH:String = "principalMismatch";
    public static const UNTRUSTED_SIGNERS:String = "untrustedSigners";
    public static const REVOKED:String = "revoked";
    public static const INVALID_CHAIN:String = "invalidChain";
    public function CertificateStatus();
  }

  public final class ReferencesValidationSetting {
    public static const VALID_IDENTITY:String = "validIdentity";
    public static const VALID_OR_UNKNOWN_IDENTITY:String = "validOrUnknownIdentity";
    public static const NEVER:String = "never";
    public function ReferencesValidationSetting();
  }

  public final class RevocationCheckSettings {
    public static const NEVER:String = "never";
    public static const BEST_EFFORT:String = "bestEffort";
    public static const REQUIRED_IF_AVAILABLE:String = "requiredIfInfoAvailable";
    public static const ALWAYS_REQUIRED:String = "alwaysRequired";
    public function RevocationCheckSettings();
  }

  public final class SignerTrustSettings {
    public static const SIGNING:String = "signing";
    public static const CODE_SIGNING:String = "codeSigning";
    public static const PLAYLIST_SIGNING:String = "playlistSigning";
    public function SignerTrustSettings();
  }

  public final class SignatureStatus {
    public static const VALID:String = "valid";
    public static const INVALID:String = "invalid";
    public static const UNKNOWN:String = "unknown";
    public function SignatureStatus();
  }

  public interface IURIDereferencer {
    function dereference(uri:String):IDataInput;
  }

  public class XMLSignatureValidator extends EventDispatcher {
    private var stubProperties:Object;
    public function XMLSignatureValidator();
    public static function get isSupported():Boolean;
    private function initStubProperties():void;
    private function getStubProperty(name:String):*;
    private function setStubProperty(name:String, value:*):void;
    public function get uriDereferencer():IURIDereferencer;
    public function set uriDereferencer(value:IURIDereferencer):void;
    public function get useSystemTrustStore():Boolean;
    public function set useSystemTrustStore(value:Boolean):void;
    public function get revocationCheckSetting():String;
    public function set revocationCheckSetting(value:String):void;
    public function get referencesValidationSetting():String;
    public function set referencesValidationSetting(value:String):void;
    public function addCertificate(cert:ByteArray, trusted:Boolean):*;
    public function verify(signature:XML):void;
    public function get validityStatus():String;
    public function get identityStatus():String;
    public function get digestStatus():String;
    public function get referencesStatus():String;
    public function get signerCN():String;
    public function get signerDN():String;
    public function get signerTrustSettings():Array;
    public function get signerExtendedKeyUsages():Array;
  }
}
