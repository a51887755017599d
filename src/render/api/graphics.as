// Part of the API library: the drawing API of pryle.display. Graphics appends to its display object's
// drawing commands (GraphicsNatives.cpp, over render/vector/VectorCommandList); the constant classes name
// the strings and numbers its methods take; the graphics data describe fills, strokes and paths as objects
// (GraphicsDataBodies.cpp) that drawGraphicsData draws.

//@typed
package pryle.display {
  import pryle.geom.Matrix;

  public interface IGraphicsData {
  }

  public interface IGraphicsFill {
  }

  public interface IGraphicsPath {
  }

  public interface IGraphicsStroke {
  }

  public interface IDrawCommand {
  }


  [native(cls="GraphicsClass", instance="GraphicsObject", header="render/api/GraphicsObject.h")]
  public final class Graphics {
    private var owner:Object;
    public function Graphics();
    public native function clear():void;
    public native function beginFill(color:uint, alpha:Number = 1.0):void;
    public native function beginGradientFill(type:String, colors:Array, alphas:Array, ratios:Array, matrix:Matrix = null, spreadMethod:String = "pad", interpolationMethod:String = "rgb", focalPointRatio:Number = 0):void;
    public native function beginBitmapFill(bitmap:BitmapData, matrix:Matrix = null, repeat:Boolean = true, smooth:Boolean = false):void;
    public native function lineBitmapStyle(bitmap:BitmapData, matrix:Matrix = null, repeat:Boolean = true, smooth:Boolean = false):void;
    public native function lineGradientStyle(type:String, colors:Array, alphas:Array, ratios:Array, matrix:Matrix = null, spreadMethod:String = "pad", interpolationMethod:String = "rgb", focalPointRatio:Number = 0):void;
    public native function lineStyle(thickness:Number = NaN, color:uint = 0, alpha:Number = 1.0, pixelHinting:Boolean = false, scaleMode:String = "normal", caps:String = null, joints:String = null, miterLimit:Number = 3):void;
    public native function moveTo(x:Number, y:Number):void;
    public native function lineTo(x:Number, y:Number):void;
    public native function curveTo(controlX:Number, controlY:Number, anchorX:Number, anchorY:Number):void;
    public native function cubicCurveTo(controlX1:Number, controlY1:Number, controlX2:Number, controlY2:Number, anchorX:Number, anchorY:Number):void;
    public native function drawRect(x:Number, y:Number, width:Number, height:Number):void;
    public native function drawRoundRect(x:Number, y:Number, width:Number, height:Number, ellipseWidth:Number, ellipseHeight:Number = NaN):void;
    public native function drawRoundRectComplex(x:Number, y:Number, width:Number, height:Number, topLeftRadius:Number, topRightRadius:Number, bottomLeftRadius:Number, bottomRightRadius:Number):void;
    public function drawCircle(x:Number, y:Number, radius:Number):void;
    public function drawEllipse(x:Number, y:Number, width:Number, height:Number):void;
    public native function drawPath(commands:Vector.<int>, data:Vector.<Number>, winding:String = "evenOdd"):void;
    public native function drawTriangles(vertices:Vector.<Number>, indices:Vector.<int> = null, uvtData:Vector.<Number> = null, culling:String = "none"):void;
    public native function endFill():void;
    public native function copyFrom(sourceGraphics:Graphics):void;
    public native function beginShaderFill(shader:Shader, matrix:Matrix = null):void;
    public native function lineShaderStyle(shader:Shader, matrix:Matrix = null):void;
    public function readGraphicsData(recurse:Boolean = true):Vector.<IGraphicsData>;
    private native function nativeGetGraphicsData(result:Vector.<IGraphicsData>, recurse:Boolean):void;
    public function drawGraphicsData(graphicsData:Vector.<IGraphicsData>):void;
    public function drawPathObject(path:IGraphicsPath):void;
    public function beginFillObject(fill:IGraphicsFill):void;
    public function beginStrokeObject(stroke:IGraphicsStroke):void;
  }

  public final class GradientType {
    public static const LINEAR:String = "linear";
    public static const RADIAL:String = "radial";
    public function GradientType();
  }

  public final class SpreadMethod {
    public static const PAD:String = "pad";
    public static const REFLECT:String = "reflect";
    public static const REPEAT:String = "repeat";
    public function SpreadMethod();
  }

  public final class InterpolationMethod {
    public static const RGB:String = "rgb";
    public static const LINEAR_RGB:String = "linearRGB";
    public function InterpolationMethod();
  }

  public final class LineScaleMode {
    public static const NORMAL:String = "normal";
    public static const VERTICAL:String = "vertical";
    public static const HORIZONTAL:String = "horizontal";
    public static const NONE:String = "none";
    public function LineScaleMode();
  }

  public final class CapsStyle {
    public static const ROUND:String = "round";
    public static const NONE:String = "none";
    public static const SQUARE:String = "square";
    public function CapsStyle();
  }

  public final class JointStyle {
    public static const ROUND:String = "round";
    public static const BEVEL:String = "bevel";
    public static const MITER:String = "miter";
    public function JointStyle();
  }

  public final class GraphicsPathCommand {
    public static const NO_OP:int = 0;
    public static const MOVE_TO:int = 1;
    public static const LINE_TO:int = 2;
    public static const CURVE_TO:int = 3;
    public static const WIDE_MOVE_TO:int = 4;
    public static const WIDE_LINE_TO:int = 5;
    public static const CUBIC_CURVE_TO:int = 6;
    public function GraphicsPathCommand();
  }

  public final class GraphicsPathWinding {
    public static const EVEN_ODD:String = "evenOdd";
    public static const NON_ZERO:String = "nonZero";
    public function GraphicsPathWinding();
  }

  public final class TriangleCulling {
    public static const NONE:String = "none";
    public static const POSITIVE:String = "positive";
    public static const NEGATIVE:String = "negative";
    public function TriangleCulling();
  }

  public final class GraphicsSolidFill implements IGraphicsFill, IGraphicsData {
    public var color:uint;
    public var alpha:Number;
    public function GraphicsSolidFill(color:uint = 0, alpha:Number = 1.0);
  }

  public final class GraphicsGradientFill implements IGraphicsFill, IGraphicsData {
    private var _type:String;
    public var colors:Array;
    public var alphas:Array;
    public var ratios:Array;
    public var matrix:Matrix;
    private var _spreadMethod:String;
    private var _interpolationMethod:String;
    public var focalPointRatio:Number;
    public function GraphicsGradientFill(type:String = "linear", colors:Array = null, alphas:Array = null, ratios:Array = null, matrix:Matrix = null, spreadMethod:String = "pad", interpolationMethod:String = "rgb", focalPointRatio:Number = 0.0);
    public function get type():String;
    public function set type(value:String):void;
    public function get spreadMethod():String;
    public function set spreadMethod(value:String):void;
    public function get interpolationMethod():String;
    public function set interpolationMethod(value:String):void;
  }

  public final class GraphicsBitmapFill implements IGraphicsFill, IGraphicsData {
    public var bitmapData:BitmapData;
    public var matrix:Matrix;
    public var repeat:Boolean;
    public var smooth:Boolean;
    public function GraphicsBitmapFill(bitmapData:BitmapData = null, matrix:Matrix = null, repeat:Boolean = true, smooth:Boolean = false);
  }

  public final class GraphicsEndFill implements IGraphicsFill, IGraphicsData {
    public function GraphicsEndFill();
  }

  public final class GraphicsStroke implements IGraphicsStroke, IGraphicsData {
    public var thickness:Number;
    public var pixelHinting:Boolean;
    private var _scaleMode:String;
    private var _caps:String;
    private var _joints:String;
    public var miterLimit:Number;
    public var fill:IGraphicsFill;
    public function GraphicsStroke(thickness:Number = NaN, pixelHinting:Boolean = false, scaleMode:String = "normal", caps:String = "none", joints:String = "round", miterLimit:Number = 3.0, fill:IGraphicsFill = null);
    public function get scaleMode():String;
    public function set scaleMode(value:String):void;
    public function get caps():String;
    public function set caps(value:String):void;
    public function get joints():String;
    public function set joints(value:String):void;
  }

  public final class GraphicsPath implements IGraphicsPath, IGraphicsData {
    public var commands:Vector.<int>;
    public var data:Vector.<Number>;
    private var _winding:String;
    public function GraphicsPath(commands:Vector.<int> = null, data:Vector.<Number> = null, winding:String = "evenOdd");
    public function get winding():String;
    public function set winding(value:String):void;
    public function moveTo(x:Number, y:Number):void;
    public function lineTo(x:Number, y:Number):void;
    public function curveTo(controlX:Number, controlY:Number, anchorX:Number, anchorY:Number):void;
    public function cubicCurveTo(controlX1:Number, controlY1:Number, controlX2:Number, controlY2:Number, anchorX:Number, anchorY:Number):void;
    public function wideLineTo(x:Number, y:Number):void;
    public function wideMoveTo(x:Number, y:Number):void;
  }

  public final class GraphicsTrianglePath implements IGraphicsPath, IGraphicsData {
    public var vertices:Vector.<Number>;
    public var indices:Vector.<int>;
    public var uvtData:Vector.<Number>;
    private var _culling:String;
    public function GraphicsTrianglePath(vertices:Vector.<Number> = null, indices:Vector.<int> = null, uvtData:Vector.<Number> = null, culling:String = "none");
    public function get culling():String;
    public function set culling(value:String):void;
  }
}
