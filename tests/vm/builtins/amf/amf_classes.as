// Classes the AMF tests serialise: a sealed class with every kind of member,
// externalizable classes and a dynamic-property writer.
package amftest {
  import pryle.utils.IExternalizable;
  import pryle.utils.IDataInput;
  import pryle.utils.IDataOutput;
  import pryle.net.IDynamicPropertyWriter;
  import pryle.net.IDynamicPropertyOutput;

  // x, label and rw travel; the constant, the read-only getter, the
  // transient variable and the method do not.
  public class Point {
    public var x:int;
    public var label:String;
    [Transient] public var cache:int;
    public const kind:int = 1;
    private var _rw:Number;
    public function Point();
    public function get ro():int;
    public function get rw():Number;
    public function set rw(v:Number):void;
    public function sum():int;
  }

  // Writes its n as an int and a fixed UTF string; reads them back.
  public class Ext implements IExternalizable {
    public var n:int;
    public var tag:String;
    public function Ext();
    public function writeExternal(output:IDataOutput):void;
    public function readExternal(input:IDataInput):void;
  }

  // Keeps the output it was given, for use after the call.
  public class Keeper implements IExternalizable {
    public static var kept:Object;
    public function Keeper();
    public function writeExternal(output:IDataOutput):void;
    public function readExternal(input:IDataInput):void;
  }

  // Writes one fixed dynamic property for every object.
  public class Upper implements IDynamicPropertyWriter {
    public function Upper();
    public function writeDynamicProperties(obj:Object, output:IDynamicPropertyOutput):void;
  }
}
