// The base of a build's configuration: starting a sub-application and the
// labels of the range and type buttons.
package games {
  import pryle.display.Sprite;

  public class RangeAndTypeButtonRenderer {
    public function RangeAndTypeButtonRenderer();
    public function onButtonClick(type:int, range:int, showMathLocalization:Boolean = false, useDivisionMathLocalization:Boolean = false, showDecimalLocalization:Boolean = false, useMultiBoardInput:Boolean = false):void;
    public function renderRangeButtonText(sprite:Sprite, range:int):void;
    public function renderTypeButtonText(sprite:Sprite, type:int):void;
  }
}
