// Part of the API library: the process and player controls of pryle.system. The System class gets the
// rest of its members with the host commands.

package pryle.system {

  public final class System {
    public static native function exit(code:uint):void;
    public static native function pause():void;
    public static native function resume():void;
  }
}
