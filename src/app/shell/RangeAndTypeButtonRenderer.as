// The base of a build's configuration: starting a sub-application and the
// labels of the range and type buttons.
package games {
  import pryle.display.Sprite;

  public class RangeAndTypeButtonRenderer {
    public function RangeAndTypeButtonRenderer();
    public function onButtonClick(type:int, mode:int, showMathLocalization:Boolean, useDivisionMathLocalization:Boolean, showDecimalLocalization:Boolean, useMultiBoardInput:Boolean):void;
    public function renderRangeButtonText(sprite:Sprite, range:int):void;
    public function renderTypeButtonText(sprite:Sprite, type:int):void;
  }
}
