// In the API library: pryle.system:SecurityDomain, the one object of the calling content's security domain
// (scripts get it from currentDomain; it cannot be made with new). Bodies in security/api/SecurityDomainClass.cpp.

//@typed
package pryle.system {

  public final class SecurityDomain {
    public function SecurityDomain();
    private native function ctor_impl():void;
    public static native function get currentDomain():SecurityDomain;
    public native function get domainID():String;
  }
}
