// In the API library: the pixel-shader classes of pryle.display and the shader filter. No shader byte
// code is compiled into interpreter programs here, so a Shader carries its ShaderData and settings but
// yields no program: every use that needs one refuses (ShaderNatives.cpp).

//@typed
package pryle.display {

  import pryle.utils.ByteArray;

  public final class ShaderPrecision {
    public static const FULL:String = "full";
    public static const FAST:String = "fast";
    public function ShaderPrecision();
  }

  public final class ShaderParameterType {
    public static const FLOAT:String = "float";
    public static const FLOAT2:String = "float2";
    public static const FLOAT3:String = "float3";
    public static const FLOAT4:String = "float4";
    public static const INT:String = "int";
    public static const INT2:String = "int2";
    public static const INT3:String = "int3";
    public static const INT4:String = "int4";
    public static const BOOL:String = "bool";
    public static const BOOL2:String = "bool2";
    public static const BOOL3:String = "bool3";
    public static const BOOL4:String = "bool4";
    public static const MATRIX2X2:String = "matrix2x2";
    public static const MATRIX3X3:String = "matrix3x3";
    public static const MATRIX4X4:String = "matrix4x4";
    public function ShaderParameterType();
  }

  public final dynamic class ShaderData {
    public function ShaderData(byteCode:ByteArray);
    private native function _setByteCode(code:ByteArray):void;
  }

  public final dynamic class ShaderInput {
    private var _input:Object;
    public var width:int;
    public var height:int;
    private var _channels:int;
    private var _index:int;
    public function ShaderInput();
    public function get input():Object;
    public function set input(value:Object):void;
    public function get channels():int;
    public function get index():int;
  }

  public final dynamic class ShaderParameter {
    public var value:Array;
    private var _type:String;
    private var _index:int;
    public function ShaderParameter();
    public function get type():String;
    public function get index():int;
  }

  public class Shader {
    private var _data:ShaderData;
    private var _precision:int;
    public function Shader(code:ByteArray = null);
    public function set byteCode(code:ByteArray):void;
    public function get data():ShaderData;
    public function set data(value:ShaderData):void;
    public function get precisionHint():String;
    public function set precisionHint(value:String):void;
  }
}
