// Security of pryle.system: the sandbox type of the calling code (natives in services/application/ApplicationClasses.cpp), its
// allow lists, explicit policy files, switches and the sandbox bridge (security/api/SecurityClass.cpp).

//@typed
package pryle.system {

  public final class Security {
    public static const APPLICATION:String = "application";
    public static const LOCAL_TRUSTED:String = "localTrusted";
    public static const LOCAL_WITH_FILE:String = "localWithFile";
    public static const LOCAL_WITH_NETWORK:String = "localWithNetwork";
    public static const REMOTE:String = "remote";
    public function Security();
    public static native function get sandboxType():String;
    public static native function get pageDomain():String;
    public static native function allowDomain(...domains):void;
    public static native function allowInsecureDomain(...domains):void;
    public static native function loadPolicyFile(url:String):void;
    public static native function get exactSettings():Boolean;
    public static native function set exactSettings(value:Boolean):void;
    public static native function get disableAVM1Loading():Boolean;
    public static native function set disableAVM1Loading(value:Boolean):void;
    public static native function showSettings(panel:String = "default"):void;
    public static native function duplicateSandboxBridgeInputArguments(toplevel:*, args:*):Array;
    public static native function duplicateSandboxBridgeOutputArgument(toplevel:*, arg:*):*;
    public static function createSandboxBridgeProxyFunction(fn:*, thisObject:*, argumentsSide:*,
                                                            resultSide:*):Function;
  }
}
