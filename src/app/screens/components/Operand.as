// One term of an arithmetic task drawn as a row of glyph pictures: up to six places, a minus sign, a decimal
// separator and brackets, in the normal colour, red (wrong) or green (right).
package renderer {
  import pryle.display.Sprite;

  public class Operand extends Sprite {
    public static const COLOR_NORMAL:int = 1;
    public static const COLOR_RED:int = 2;
    public static const COLOR_GREEN:int = 3;
    public static const QUESTION:int = 10;
    public static const PLUS:int = 11;
    public static const MINUS:int = 12;
    public static const MULTIPLY:int = 13;
    public static const DIVIDE:int = 14;
    public static const EQUALS:int = 15;
    public static const MINUS_RED:int = 16;
    public static const MINUS_GREEN:int = 17;
    public static const COMMA:int = 40;
    public static const COMMA_RED:int = 41;
    public static const COMMA_GREEN:int = 42;
    public static const BRACKET_LEFT:int = 1000;
    public static const BRACKET_RIGHT:int = 1001;

    private var mApp:Main;
    private var mLastValuePart1:int = 0;
    private var mLastValuePart2:int = 0;
    private var mLastValuePart3:int = 0;
    private var mLastValuePart4:int = 0;
    private var mLastValuePart5:int = 0;
    private var mLastValuePart6:int = 0;
    private var mLastValueNegativeFlag:int = 0;
    private var mLastValueCommaPosition:int = 0;
    private var mWrapInBrackets:Boolean = false;
    private var mInBracketsStartWithSign:Boolean = false;
    public var mClear:Boolean = true;
    public var mCurrentColor:int = 0;

    public function Operand(app:Main);
    private function resetScale():void;
    private function setScale():void;
    public function setFloatValue(value:Number, showInRed:Boolean = false, showInGreen:Boolean = false, wrapInBrackets:Boolean = false, inBracketsStartWithSign:Boolean = false):void;
    public function setIntegerValue(value:int, showInRed:Boolean = false, showInGreen:Boolean = false, commaPosition:int = -1, zeroShift:int = 0, wrapInBrackets:Boolean = false, inBracketsStartWithSign:Boolean = false):void;
    public function setLastValueInRedColor():void;
    public function setLastValueInGreenColor():void;
    public function setLastValueInNormalColor():void;
    public function setValue(part1:int, part2:int = -1, part3:int = -1, part4:int = -1, part5:int = -1, part6:int = -1, showInRed:Boolean = false, showInGreen:Boolean = false, negativeFlag:int = -1, commaPosition:int = -1):void;
    private function placeComma(position:int, commaPosition:int, numRecognizedSigns:int, showInRed:Boolean = false, showInGreen:Boolean = false):void;
    public function clear():void;
    private function addBitmap(value:int, x:Number, y:Number):void;
  }
}
