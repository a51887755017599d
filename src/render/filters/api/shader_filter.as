// In the API library: the shader filter of pryle.filters. Its shader yields no program here, so the
// filter can be made, given a shader and read, but every use of it refuses (ShaderNatives.cpp).

//@typed
package pryle.filters {

  import pryle.display.Shader;
  import pryle.geom.Rectangle;

  public class ShaderFilter extends BitmapFilter {
    private var _shader:Shader;
    public function ShaderFilter(shader:Shader = null);
    public native function get shader():Shader;
    public native function set shader(value:Shader):void;
    public native function get _extendBy():Rectangle;
    public native function set _extendBy(value:Rectangle):void;
    public function get leftExtension():int;
    public function set leftExtension(value:int):void;
    public function get topExtension():int;
    public function set topExtension(value:int):void;
    public function get rightExtension():int;
    public function set rightExtension(value:int):void;
    public function get bottomExtension():int;
    public function set bottomExtension(value:int):void;
  }
}
