// In the API library: the bitmap filters of pryle.filters. Each filter object carries one filter record
// (FilterRecord.h); its properties read and write the record's fields through natives that convert,
// clamp and check (FilterNatives.cpp). Constructors and clone are compiled: constructors assign their
// arguments through the same setters.

//@typed
package pryle.filters {

  import pryle.display.BitmapData;
  import pryle.geom.Point;

  public final class BitmapFilterQuality {
    public static const LOW:int = 1;
    public static const MEDIUM:int = 2;
    public static const HIGH:int = 3;
    public function BitmapFilterQuality();
  }

  public final class BitmapFilterType {
    public static const INNER:String = "inner";
    public static const OUTER:String = "outer";
    public static const FULL:String = "full";
    public function BitmapFilterType();
  }

  public final class DisplacementMapFilterMode {
    public static const WRAP:String = "wrap";
    public static const CLAMP:String = "clamp";
    public static const IGNORE:String = "ignore";
    public static const COLOR:String = "color";
    public function DisplacementMapFilterMode();
  }

  [native(cls="BitmapFilterClass", instance="BitmapFilterObject", header="render/filters/api/BitmapFilterObject.h")]
  public class BitmapFilter {
    public function BitmapFilter();
    public function clone():BitmapFilter;
  }

  public final class BevelFilter extends BitmapFilter {
    public function BevelFilter(distance:Number = 4.0, angle:Number = 45, highlightColor:uint = 0xFFFFFF,
                                highlightAlpha:Number = 1.0, shadowColor:uint = 0x000000, shadowAlpha:Number = 1.0,
                                blurX:Number = 4.0, blurY:Number = 4.0, strength:Number = 1, quality:int = 1,
                                type:String = "inner", knockout:Boolean = false);
    public native function get distance():Number;
    public native function set distance(value:Number):void;
    public native function get angle():Number;
    public native function set angle(value:Number):void;
    public native function get highlightColor():uint;
    public native function set highlightColor(value:uint):void;
    public native function get highlightAlpha():Number;
    public native function set highlightAlpha(value:Number):void;
    public native function get shadowColor():uint;
    public native function set shadowColor(value:uint):void;
    public native function get shadowAlpha():Number;
    public native function set shadowAlpha(value:Number):void;
    public native function get blurX():Number;
    public native function set blurX(value:Number):void;
    public native function get blurY():Number;
    public native function set blurY(value:Number):void;
    public native function get strength():Number;
    public native function set strength(value:Number):void;
    public native function get quality():int;
    public native function set quality(value:int):void;
    public native function get type():String;
    public native function set type(value:String):void;
    public native function get knockout():Boolean;
    public native function set knockout(value:Boolean):void;
    override public function clone():BitmapFilter;
  }

  public final class BlurFilter extends BitmapFilter {
    public function BlurFilter(blurX:Number = 4.0, blurY:Number = 4.0, quality:int = 1);
    public native function get blurX():Number;
    public native function set blurX(value:Number):void;
    public native function get blurY():Number;
    public native function set blurY(value:Number):void;
    public native function get quality():int;
    public native function set quality(value:int):void;
    override public function clone():BitmapFilter;
  }

  public final class ColorMatrixFilter extends BitmapFilter {
    public function ColorMatrixFilter(matrix:Array = null);
    public native function get matrix():Array;
    public native function set matrix(value:Array):void;
    override public function clone():BitmapFilter;
  }

  public class ConvolutionFilter extends BitmapFilter {
    public function ConvolutionFilter(matrixX:Number = 0, matrixY:Number = 0, matrix:Array = null,
                                      divisor:Number = 1.0, bias:Number = 0.0, preserveAlpha:Boolean = true,
                                      clamp:Boolean = true, color:uint = 0, alpha:Number = 0.0);
    public native function get matrixX():Number;
    public native function set matrixX(value:Number):void;
    public native function get matrixY():Number;
    public native function set matrixY(value:Number):void;
    public native function get matrix():Array;
    public native function set matrix(value:Array):void;
    public native function get divisor():Number;
    public native function set divisor(value:Number):void;
    public native function get bias():Number;
    public native function set bias(value:Number):void;
    public native function get preserveAlpha():Boolean;
    public native function set preserveAlpha(value:Boolean):void;
    public native function get clamp():Boolean;
    public native function set clamp(value:Boolean):void;
    public native function get color():uint;
    public native function set color(value:uint):void;
    public native function get alpha():Number;
    public native function set alpha(value:Number):void;
    override public function clone():BitmapFilter;
  }

  public final class DisplacementMapFilter extends BitmapFilter {
    public function DisplacementMapFilter(mapBitmap:BitmapData = null, mapPoint:Point = null, componentX:uint = 0,
                                          componentY:uint = 0, scaleX:Number = 0.0, scaleY:Number = 0.0,
                                          mode:String = "wrap", color:uint = 0, alpha:Number = 0.0);
    public native function get mapBitmap():BitmapData;
    public native function set mapBitmap(value:BitmapData):void;
    public native function get mapPoint():Point;
    public native function set mapPoint(value:Point):void;
    public native function get componentX():uint;
    public native function set componentX(value:uint):void;
    public native function get componentY():uint;
    public native function set componentY(value:uint):void;
    public native function get scaleX():Number;
    public native function set scaleX(value:Number):void;
    public native function get scaleY():Number;
    public native function set scaleY(value:Number):void;
    public native function get mode():String;
    public native function set mode(value:String):void;
    public native function get color():uint;
    public native function set color(value:uint):void;
    public native function get alpha():Number;
    public native function set alpha(value:Number):void;
    override public function clone():BitmapFilter;
  }

  public final class DropShadowFilter extends BitmapFilter {
    public function DropShadowFilter(distance:Number = 4.0, angle:Number = 45, color:uint = 0, alpha:Number = 1.0,
                                     blurX:Number = 4.0, blurY:Number = 4.0, strength:Number = 1.0, quality:int = 1,
                                     inner:Boolean = false, knockout:Boolean = false, hideObject:Boolean = false);
    public native function get distance():Number;
    public native function set distance(value:Number):void;
    public native function get angle():Number;
    public native function set angle(value:Number):void;
    public native function get color():uint;
    public native function set color(value:uint):void;
    public native function get alpha():Number;
    public native function set alpha(value:Number):void;
    public native function get blurX():Number;
    public native function set blurX(value:Number):void;
    public native function get blurY():Number;
    public native function set blurY(value:Number):void;
    public native function get strength():Number;
    public native function set strength(value:Number):void;
    public native function get quality():int;
    public native function set quality(value:int):void;
    public native function get inner():Boolean;
    public native function set inner(value:Boolean):void;
    public native function get knockout():Boolean;
    public native function set knockout(value:Boolean):void;
    public native function get hideObject():Boolean;
    public native function set hideObject(value:Boolean):void;
    override public function clone():BitmapFilter;
  }

  public final class GlowFilter extends BitmapFilter {
    public function GlowFilter(color:uint = 0xFF0000, alpha:Number = 1.0, blurX:Number = 6.0, blurY:Number = 6.0,
                               strength:Number = 2, quality:int = 1, inner:Boolean = false,
                               knockout:Boolean = false);
    public native function get color():uint;
    public native function set color(value:uint):void;
    public native function get alpha():Number;
    public native function set alpha(value:Number):void;
    public native function get blurX():Number;
    public native function set blurX(value:Number):void;
    public native function get blurY():Number;
    public native function set blurY(value:Number):void;
    public native function get strength():Number;
    public native function set strength(value:Number):void;
    public native function get quality():int;
    public native function set quality(value:int):void;
    public native function get inner():Boolean;
    public native function set inner(value:Boolean):void;
    public native function get knockout():Boolean;
    public native function set knockout(value:Boolean):void;
    override public function clone():BitmapFilter;
  }

  //@template
  public final class ${Name} extends BitmapFilter {
    public function ${Name}(distance:Number = 4.0, angle:Number = 45, colors:Array = null, alphas:Array = null,
                            ratios:Array = null, blurX:Number = 4.0, blurY:Number = 4.0, strength:Number = 1,
                            quality:int = 1, type:String = "inner", knockout:Boolean = false);
    public native function get distance():Number;
    public native function set distance(value:Number):void;
    public native function get angle():Number;
    public native function set angle(value:Number):void;
    public native function get colors():Array;
    public native function set colors(value:Array):void;
    public native function get alphas():Array;
    public native function set alphas(value:Array):void;
    public native function get ratios():Array;
    public native function set ratios(value:Array):void;
    public native function get blurX():Number;
    public native function set blurX(value:Number):void;
    public native function get blurY():Number;
    public native function set blurY(value:Number):void;
    public native function get strength():Number;
    public native function set strength(value:Number):void;
    public native function get quality():int;
    public native function set quality(value:int):void;
    public native function get type():String;
    public native function set type(value:String):void;
    public native function get knockout():Boolean;
    public native function set knockout(value:Boolean):void;
    override public function clone():BitmapFilter;
  }
  //@end
  //@family Name=GradientBevelFilter
  //@family Name=GradientGlowFilter
}
