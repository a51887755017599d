// A common fraction or mixed number {whole part, numerator, denominator}, with reduction, comparison and static
// arithmetic that returns new fractions. A denominator of 0 is refused with an error.
package utils {
  public class Fraction {
    public var mValueTop:Number = 0;
    public var mValueBottom:Number = 1;
    public var mValueLeft:Number = 0;

    public function Fraction(valueTop:Number = 0, valueBottom:Number = 1, valueLeft:Number = 0);
    public function setFration(valueTop:Number = 0, valueBottom:Number = 1, valueLeft:Number = 0):void;
    public function setFrationCalcLeft(valueTop:Number, valueBottom:Number):void;
    public function compareExact(valueTop:Number = 0, valueBottom:Number = 1, valueLeft:Number = 0):Boolean;
    public function compare(valueTop:Number = 0, valueBottom:Number = 1, valueLeft:Number = 0):Boolean;
    public function reduceFractionAsInteger():void;
    public function calcLeft():void;
    public function multiplyAsInteger(value:int):void;
    public static function add(f1:Fraction, f2:Fraction, preserveDenominator:Boolean = false):Fraction;
    public static function subtract(f1:Fraction, f2:Fraction, preserveDenominator:Boolean = false):Fraction;
    public static function multiply(f1:Fraction, f2:Fraction):Fraction;
    public static function divide(f1:Fraction, f2:Fraction):Fraction;
    public static function multiplyByInteger(f1:Fraction, mutiplyBy:Number):Fraction;
    public static function divideByInteger(f1:Fraction, divideBy:Number):Fraction;
    public static function divideIntegerByFraction(intNum:Number, f1:Fraction):Fraction;
  }
}
