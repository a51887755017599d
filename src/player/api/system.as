// Part of the API library: the process and player controls of pryle.system. The System class gets the
// rest of its members with the host commands. The IME object's getter is with the input-method classes
// (api/ime/ImeClasses.cpp).

package pryle.system {

  public final class System {
    private static var theIME:IME;
    public static native function exit(code:uint):void;
    public static native function pause():void;
    public static native function resume():void;
    public static native function get ime():IME;
  }
}
