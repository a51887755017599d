// In the API library: pryle.text:StyleSheet, named text styles for HTML text fields: the style objects by
// lower-cased name (_css) and the TextFormats made from them (_styles). The class is compiled script
// (display/text/StyleSheetClass.cpp) over the text fields' CSS reader (text/fields/StyleSheetText.h).

//@typed
package pryle.text {

  import pryle.events.EventDispatcher;

  public dynamic class StyleSheet extends EventDispatcher {
    private var _css:Object;
    private var _stylesTable:Object;
    public function StyleSheet();
    private function get _styles():Object;
    private function set _styles(value:Object):void;
    public function getStyle(styleName:String):Object;
    public function setStyle(styleName:String, styleObject:Object):void;
    public function clear():void;
    public function get styleNames():Array;
    public function transform(formatObject:Object):TextFormat;
    public function parseCSS(CSSText:String):void;
    private function doTransform(n:String):void;
    private function _copy(o:Object):Object;
    private native function _update():void;
    private native function _parseCSSInternal(cssText:String):Object;
    private native function _parseCSSFontFamily(fontFamily:String):String;
    private native function _parseColor(color:String):uint;
  }
}
