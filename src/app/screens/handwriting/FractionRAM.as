// The stroke-area manager of a fraction board: the handwriting board's manager for one part of a fraction, with
// the same areas, gestures and highlights, erasing on its own board only.
package utils {
  import pryle.display.Sprite;

  public class FractionRAM extends Sprite {
    public static const PADDING:Number = 12;
    public static const NO_AREA_FOUND:uint = 9999;
    public static const AREA_VECTORS:uint = 0;
    public static const AREA_TOP_LEFT_X:uint = 1;
    public static const AREA_TOP_LEFT_Y:uint = 2;
    public static const AREA_BOTTOM_RIGHT_X:uint = 3;
    public static const AREA_BOTTOM_RIGHT_Y:uint = 4;
    public static const AREA_SPRITE_INDEX:uint = 5;

    public var mAreas:Array;
    private var mSpritesPool:Vector.<Sprite>;
    private var mSpritePoolIndex:uint = 0;
    private var mCurVector:Vector.<Number>;
    private var mCurrentArea:uint = 0;
    private var mCurrentTopLeftX:Number;
    private var mCurrentTopLeftY:Number;
    private var mCurrentBottomRightX:Number;
    private var mCurrentBottomRightY:Number;
    private var mApp:Main;
    private var mFractionBoard:FractionBoard;
    private var mGameView:Sprite;
    private var mAbsoluteMinX:Number;
    private var mAbsoluteMaxX:Number;
    private var mAreaHitCounter:int = 0;
    private var mAreaToDelete:uint = 0;
    private var mCheckForSingleAreaDeletion:Boolean = false;
    private var mHitVectorMinY:Number = 0;
    private var mHitVectorMaxY:Number = 0;
    private var mHitVectorMinX:Number = 0;
    private var mHitVectorMaxX:Number = 0;
    private var mHitAreaMinY:Number = 0;
    private var mHitAreaMaxY:Number = 0;
    private var mHitAreaMinX:Number = 0;
    private var mHitAreaMaxX:Number = 0;

    public function FractionRAM(app:Main, fractionBoard:FractionBoard, gameView:Sprite);
    public function startNewVector(x:Number, y:Number):void;
    public function updateVector(x:Number, y:Number):void;
    public function saveNewArea():Boolean;
    public function reset():void;
    private function getCurrentArea(x:Number, y:Number):uint;
    // Public: the sort holds it as a method closure.
    public function areaSort(a:Array, b:Array):int;
  }
}
