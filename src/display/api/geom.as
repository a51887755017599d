// Part of the API library: the geometry classes of pryle.geom. Matrix, Point, Rectangle, Vector3D and
// ColorTransform are value classes whose Number slots other natives read and write directly; their methods
// are compiled (GeometryBodies.cpp over GeometryValues). Matrix3D, Utils3D and PerspectiveProjection keep
// their state and work in natives.

//@typed
package pryle.geom {

  public class Point {
    public var x:Number;
    public var y:Number;
    public function Point(x:Number = 0, y:Number = 0);
    public function get length():Number;
    public function clone():Point;
    public function offset(dx:Number, dy:Number):void;
    public function equals(toCompare:Point):Boolean;
    public function subtract(v:Point):Point;
    public function add(v:Point):Point;
    public function normalize(thickness:Number):void;
    public function toString():String;
    public function copyFrom(sourcePoint:Point):void;
    public function setTo(xa:Number, ya:Number):void;
    public function addToOutput(v:Point, output:Point):Point;
    public function subtractToOutput(v:Point, output:Point):Point;
    public static function interpolate(pt1:Point, pt2:Point, f:Number):Point;
    public static function interpolateToOutput(pt1:Point, pt2:Point, f:Number, output:Point):Point;
    public static function distance(pt1:Point, pt2:Point):Number;
    public static function polar(len:Number, angle:Number):Point;
    public static function polarToOutput(len:Number, angle:Number, output:Point):Point;
  }

  [ClassInit]
  public class Vector3D {
    public static const X_AXIS:Vector3D;
    public static const Y_AXIS:Vector3D;
    public static const Z_AXIS:Vector3D;
    public var x:Number;
    public var y:Number;
    public var z:Number;
    public var w:Number;
    public function Vector3D(x:Number = 0, y:Number = 0, z:Number = 0, w:Number = 0);
    public function get length():Number;
    public function get lengthSquared():Number;
    public function clone():Vector3D;
    public function dotProduct(a:Vector3D):Number;
    public function crossProduct(a:Vector3D):Vector3D;
    public function crossProductToOutput(a:Vector3D, output:Vector3D):Vector3D;
    public function normalize():Number;
    public function scaleBy(s:Number):void;
    public function incrementBy(a:Vector3D):void;
    public function decrementBy(a:Vector3D):void;
    public function add(a:Vector3D):Vector3D;
    public function addToOutput(a:Vector3D, output:Vector3D):Vector3D;
    public function subtract(a:Vector3D):Vector3D;
    public function subtractToOutput(a:Vector3D, output:Vector3D):Vector3D;
    public function negate():void;
    public function equals(toCompare:Vector3D, allFour:Boolean = false):Boolean;
    public function nearEquals(toCompare:Vector3D, tolerance:Number, allFour:Boolean = false):Boolean;
    public function project():void;
    public function toString():String;
    public function copyFrom(sourceVector3D:Vector3D):void;
    public function setTo(xa:Number, ya:Number, za:Number):void;
    public static function angleBetween(a:Vector3D, b:Vector3D):Number;
    public static function distance(pt1:Vector3D, pt2:Vector3D):Number;
  }

  public class Matrix {
    public var a:Number;
    public var b:Number;
    public var c:Number;
    public var d:Number;
    public var tx:Number;
    public var ty:Number;
    public function Matrix(a:Number = 1, b:Number = 0, c:Number = 0, d:Number = 1, tx:Number = 0, ty:Number = 0);
    public function clone():Matrix;
    public function concat(m:Matrix):void;
    public function invert():void;
    public function identity():void;
    public function createBox(scaleX:Number, scaleY:Number, rotation:Number = 0, tx:Number = 0, ty:Number = 0):void;
    public function createGradientBox(width:Number, height:Number, rotation:Number = 0, tx:Number = 0,
                                      ty:Number = 0):void;
    public function rotate(angle:Number):void;
    public function translate(dx:Number, dy:Number):void;
    public function scale(sx:Number, sy:Number):void;
    public function deltaTransformPoint(point:Point):Point;
    public function deltaTransformPointToOutput(point:Point, output:Point):Point;
    public function transformPoint(point:Point):Point;
    public function transformPointToOutput(point:Point, output:Point):Point;
    public function toString():String;
    public function copyFrom(sourceMatrix:Matrix):void;
    public function setTo(aa:Number, ba:Number, ca:Number, da:Number, txa:Number, tya:Number):void;
    public function copyRowTo(row:uint, vector3D:Vector3D):void;
    public function copyColumnTo(column:uint, vector3D:Vector3D):void;
    public function copyRowFrom(row:uint, vector3D:Vector3D):void;
    public function copyColumnFrom(column:uint, vector3D:Vector3D):void;
  }

  public class Rectangle {
    public var x:Number;
    public var y:Number;
    public var width:Number;
    public var height:Number;
    public function Rectangle(x:Number = 0, y:Number = 0, width:Number = 0, height:Number = 0);
    public function get left():Number;
    public function set left(value:Number):void;
    public function get right():Number;
    public function set right(value:Number):void;
    public function get top():Number;
    public function set top(value:Number):void;
    public function get bottom():Number;
    public function set bottom(value:Number):void;
    public function get topLeft():Point;
    public function set topLeft(value:Point):void;
    public function get bottomRight():Point;
    public function set bottomRight(value:Point):void;
    public function get size():Point;
    public function set size(value:Point):void;
    public function clone():Rectangle;
    public function isEmpty():Boolean;
    public function setEmpty():void;
    public function inflate(dx:Number, dy:Number):void;
    public function inflatePoint(point:Point):void;
    public function offset(dx:Number, dy:Number):void;
    public function offsetPoint(point:Point):void;
    public function contains(x:Number, y:Number):Boolean;
    public function containsPoint(point:Point):Boolean;
    public function containsRect(rect:Rectangle):Boolean;
    public function intersection(toIntersect:Rectangle):Rectangle;
    public function intersectionToOutput(toIntersect:Rectangle, output:Rectangle):Rectangle;
    public function intersects(toIntersect:Rectangle):Boolean;
    public function union(toUnion:Rectangle):Rectangle;
    public function unionToOutput(toUnion:Rectangle, output:Rectangle):Rectangle;
    public function equals(toCompare:Rectangle):Boolean;
    public function toString():String;
    public function copyFrom(sourceRect:Rectangle):void;
    public function setTo(xa:Number, ya:Number, widtha:Number, heighta:Number):void;
    private function _intersection(toIntersect:Rectangle, output:Rectangle):Rectangle;
    private function _union(toUnion:Rectangle, output:Rectangle):Rectangle;
  }

  public class ColorTransform {
    public var redMultiplier:Number;
    public var greenMultiplier:Number;
    public var blueMultiplier:Number;
    public var alphaMultiplier:Number;
    public var redOffset:Number;
    public var greenOffset:Number;
    public var blueOffset:Number;
    public var alphaOffset:Number;
    public function ColorTransform(redMultiplier:Number = 1.0, greenMultiplier:Number = 1.0,
                                   blueMultiplier:Number = 1.0, alphaMultiplier:Number = 1.0,
                                   redOffset:Number = 0, greenOffset:Number = 0, blueOffset:Number = 0,
                                   alphaOffset:Number = 0);
    public function get color():uint;
    public function set color(newColor:uint):void;
    public function concat(second:ColorTransform):void;
    public function toString():String;
  }

  public final class Orientation3D {
    public static const EULER_ANGLES:String = "eulerAngles";
    public static const AXIS_ANGLE:String = "axisAngle";
    public static const QUATERNION:String = "quaternion";
    public function Orientation3D();
  }
}
