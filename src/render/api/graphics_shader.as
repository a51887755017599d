// Part of the API library: the shader fill of the drawing API's graphics data (GraphicsDataBodies.cpp),
// in a file of its own after the shader classes it names.

//@typed
package pryle.display {
  import pryle.geom.Matrix;

  public final class GraphicsShaderFill implements IGraphicsFill, IGraphicsData {
    public var shader:Shader;
    public var matrix:Matrix;
    public function GraphicsShaderFill(shader:Shader = null, matrix:Matrix = null);
  }
}
