// Security of pryle.system as far as the host's classes need it: the sandbox type of the calling code. Natives in
// api/host/ApplicationClasses.cpp.

package pryle.system {

  public final class Security {
    public static const APPLICATION:String = "application";
    public static const LOCAL_TRUSTED:String = "localTrusted";
    public static const LOCAL_WITH_FILE:String = "localWithFile";
    public static const LOCAL_WITH_NETWORK:String = "localWithNetwork";
    public static const REMOTE:String = "remote";
    public function Security();
    public static native function get sandboxType():String;
  }
}
