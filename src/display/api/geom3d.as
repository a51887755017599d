// Part of the API library: the 3D geometry classes of pryle.geom whose state and work are native
// (Matrix3DNatives.cpp): Matrix3D over its sixteen floats and the static projections of Utils3D.

//@typed
package pryle.geom {

  [native(cls="Matrix3DClass", instance="Matrix3DObject", header="display/api/Matrix3DObject.h")]
  public class Matrix3D {
    public function Matrix3D(v:Vector.<Number> = null);
    private native function ctor(v:Vector.<Number>):void;
    public native function clone():Matrix3D;
    public native function copyToMatrix3D(dest:Matrix3D):void;
    public native function copyFrom(sourceMatrix3D:Matrix3D):void;
    public native function copyRawDataFrom(vector:Vector.<Number>, index:uint = 0, transpose:Boolean = false):void;
    public native function copyRawDataTo(vector:Vector.<Number>, index:uint = 0, transpose:Boolean = false):void;
    public native function copyRowTo(row:uint, vector3D:Vector3D):void;
    public native function copyColumnTo(column:uint, vector3D:Vector3D):void;
    public native function copyRowFrom(row:uint, vector3D:Vector3D):void;
    public native function copyColumnFrom(column:uint, vector3D:Vector3D):void;
    public native function get rawData():Vector.<Number>;
    public native function set rawData(v:Vector.<Number>):void;
    public native function append(lhs:Matrix3D):void;
    public native function prepend(rhs:Matrix3D):void;
    public native function invert():Boolean;
    public native function identity():void;
    public native function decompose(orientationStyle:String = "eulerAngles"):Vector.<Vector3D>;
    public native function decomposeToOutput(orientationStyle:String = "eulerAngles",
                                             output:Vector.<Vector3D> = null):Vector.<Vector3D>;
    public native function recompose(components:Vector.<Vector3D>, orientationStyle:String = "eulerAngles"):Boolean;
    public native function get position():Vector3D;
    public native function set position(pos:Vector3D):void;
    public native function appendTranslation(x:Number, y:Number, z:Number):void;
    public native function appendRotation(degrees:Number, axis:Vector3D, pivotPoint:Vector3D = null):void;
    public native function appendScale(xScale:Number, yScale:Number, zScale:Number):void;
    public native function prependTranslation(x:Number, y:Number, z:Number):void;
    public native function prependRotation(degrees:Number, axis:Vector3D, pivotPoint:Vector3D = null):void;
    public native function prependScale(xScale:Number, yScale:Number, zScale:Number):void;
    public native function transformVector(v:Vector3D):Vector3D;
    public native function transformVectorToOutput(v:Vector3D, output:Vector3D):Vector3D;
    public native function deltaTransformVector(v:Vector3D):Vector3D;
    public native function deltaTransformVectorToOutput(v:Vector3D, output:Vector3D):Vector3D;
    public native function transformVectors(vin:Vector.<Number>, vout:Vector.<Number>):void;
    public native function get determinant():Number;
    public native function transpose():void;
    public native function pointAt(pos:Vector3D, at:Vector3D = null, up:Vector3D = null):void;
    public native function interpolateTo(toMat:Matrix3D, percent:Number):void;
    public static native function interpolate(thisMat:Matrix3D, toMat:Matrix3D, percent:Number):Matrix3D;
    public static native function interpolateToOutput(thisMat:Matrix3D, toMat:Matrix3D, percent:Number,
                                                      output:Matrix3D):Matrix3D;
  }

  public class Utils3D {
    public function Utils3D();
    public static native function projectVector(m:Matrix3D, v:Vector3D):Vector3D;
    public static native function projectVectorToOutput(m:Matrix3D, v:Vector3D, output:Vector3D):Vector3D;
    public static native function projectVectors(m:Matrix3D, verts:Vector.<Number>, projectedVerts:Vector.<Number>,
                                                 uvts:Vector.<Number>):void;
    public static native function pointTowards(percent:Number, mat:Matrix3D, pos:Vector3D, at:Vector3D = null,
                                               up:Vector3D = null):Matrix3D;
    public static native function pointTowardsToOutput(percent:Number, mat:Matrix3D, pos:Vector3D,
                                                       at:Vector3D = null, up:Vector3D = null,
                                                       output:Matrix3D = null):Matrix3D;
  }
}
