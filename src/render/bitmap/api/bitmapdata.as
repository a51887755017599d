// In the API library: BitmapData and its companions of pryle.display. BitmapData is a thin native
// object over a BitmapDataCore; every member is a native (BitmapDataNatives.cpp) over BitmapOps and its
// neighbours. The encoder option classes are plain classes whose fields encode reads.

//@typed
package pryle.display {

  import pryle.geom.Rectangle;
  import pryle.geom.Point;
  import pryle.geom.Matrix;
  import pryle.geom.ColorTransform;
  import pryle.utils.ByteArray;
  import pryle.filters.BitmapFilter;

  public final class BitmapDataChannel {
    public static const RED:uint = 1;
    public static const GREEN:uint = 2;
    public static const BLUE:uint = 4;
    public static const ALPHA:uint = 8;
    public function BitmapDataChannel();
  }

  public final class BitmapEncodingColorSpace {
    public static const COLORSPACE_AUTO:String = "auto";
    public static const COLORSPACE_4_4_4:String = "4:4:4";
    public static const COLORSPACE_4_2_2:String = "4:2:2";
    public static const COLORSPACE_4_2_0:String = "4:2:0";
    public function BitmapEncodingColorSpace();
  }

  public final class PNGEncoderOptions {
    public var fastCompression:Boolean;
    public function PNGEncoderOptions(fastCompression:Boolean = false);
  }

  public final class JPEGEncoderOptions {
    public var quality:uint;
    public function JPEGEncoderOptions(quality:uint = 80);
  }

  public final class JPEGXREncoderOptions {
    public var quantization:uint;
    public var colorSpace:String;
    public var trimFlexBits:uint;
    public function JPEGXREncoderOptions(quantization:uint = 20, colorSpace:String = "auto", trimFlexBits:uint = 0);
  }

  [native(cls="BitmapDataClass", instance="BitmapDataObject", header="render/bitmap/api/BitmapDataObject.h")]
  public class BitmapData implements IBitmapDrawable {
    public native function BitmapData(width:int, height:int, transparent:Boolean = true,
                                      fillColor:uint = 0xFFFFFFFF);
    public native function get width():int;
    public native function get height():int;
    public native function get rect():Rectangle;
    public native function get transparent():Boolean;
    public native function getPixel(x:int, y:int):uint;
    public native function getPixel32(x:int, y:int):uint;
    public native function setPixel(x:int, y:int, color:uint):void;
    public native function setPixel32(x:int, y:int, color:uint):void;
    public native function getPixels(rect:Rectangle):ByteArray;
    public native function copyPixelsToByteArray(rect:Rectangle, data:ByteArray):void;
    public native function setPixels(rect:Rectangle, inputByteArray:ByteArray):void;
    public native function getVector(rect:Rectangle):Vector.<uint>;
    public native function setVector(rect:Rectangle, inputVector:Vector.<uint>):void;
    public native function lock():void;
    public native function unlock(changeRect:Rectangle = null):void;
    public native function dispose():void;
    public native function clone():BitmapData;
    public native function copyPixels(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                      alphaBitmapData:BitmapData = null, alphaPoint:Point = null,
                                      mergeAlpha:Boolean = false):void;
    public native function copyChannel(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                       sourceChannel:uint, destChannel:uint):void;
    public native function merge(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                 redMultiplier:uint, greenMultiplier:uint, blueMultiplier:uint,
                                 alphaMultiplier:uint):void;
    public native function paletteMap(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                      redArray:Array = null, greenArray:Array = null, blueArray:Array = null,
                                      alphaArray:Array = null):void;
    public native function threshold(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                     operation:String, threshold:uint, color:uint = 0, mask:uint = 0xFFFFFFFF,
                                     copySource:Boolean = false):uint;
    public native function colorTransform(rect:Rectangle, colorTransform:ColorTransform):void;
    public native function fillRect(rect:Rectangle, color:uint):void;
    public native function floodFill(x:int, y:int, color:uint):void;
    public native function scroll(x:int, y:int):void;
    public native function compare(otherBitmapData:BitmapData):Object;
    public native function hitTest(firstPoint:Point, firstAlphaThreshold:uint, secondObject:Object,
                                   secondBitmapDataPoint:Point = null, secondAlphaThreshold:uint = 1):Boolean;
    public native function getColorBoundsRect(mask:uint, color:uint, findColor:Boolean = true):Rectangle;
    public native function histogram(hRect:Rectangle = null):Vector.<Vector.<Number>>;
    public native function draw(source:IBitmapDrawable, matrix:Matrix = null, colorTransform:ColorTransform = null,
                                blendMode:String = null, clipRect:Rectangle = null, smoothing:Boolean = false):void;
    public native function drawWithQuality(source:IBitmapDrawable, matrix:Matrix = null,
                                           colorTransform:ColorTransform = null, blendMode:String = null,
                                           clipRect:Rectangle = null, smoothing:Boolean = false,
                                           quality:String = null):void;
    public native function noise(randomSeed:int, low:uint = 0, high:uint = 255, channelOptions:uint = 7,
                                 grayScale:Boolean = false):void;
    public native function perlinNoise(baseX:Number, baseY:Number, numOctaves:uint, randomSeed:int, stitch:Boolean,
                                       fractalNoise:Boolean, channelOptions:uint = 7, grayScale:Boolean = false,
                                       offsets:Array = null):void;
    public native function pixelDissolve(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                         randomSeed:int = 0, numPixels:int = 0, fillColor:uint = 0):int;
    public native function applyFilter(sourceBitmapData:BitmapData, sourceRect:Rectangle, destPoint:Point,
                                       filter:BitmapFilter):void;
    public native function generateFilterRect(sourceRect:Rectangle, filter:BitmapFilter):Rectangle;
    public native function encode(rect:Rectangle, compressor:Object, byteArray:ByteArray = null):ByteArray;
    public static native function decode(data:ByteArray):BitmapData;
    public native function convertColorProfile(screen1:Object, screen2:Object):Object;
  }
}
