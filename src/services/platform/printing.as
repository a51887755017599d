// In the API library: pryle.printing. This platform has no printer: PrintJob keeps its orientation, printer and job
// name in a plain object, answers fixed values elsewhere and refuses every operation that would print. The option
// and enumeration classes are whole value classes. Bodies in services/platform/PrintingBodies.cpp.

//@typed
package pryle.printing {

  import pryle.display.Sprite;
  import pryle.events.EventDispatcher;
  import pryle.geom.Rectangle;

  public final class PaperSize {
    public static const LETTER:String = "letter";
    public static const LEGAL:String = "legal";
    public static const EXECUTIVE:String = "executive";
    public static const STATEMENT:String = "statement";
    public static const FOLIO:String = "folio";
    public static const ENV_10:String = "env_10";
    public static const ENV_MONARCH:String = "env_monarch";
    public static const A4:String = "a4";
    public static const A5:String = "a5";
    public static const A6:String = "a6";
    public static const ENV_B5:String = "env_b5";
    public static const JIS_B5:String = "jis_b5";
    public static const ENV_DL:String = "env_dl";
    public static const ENV_C5:String = "env_c5";
    public static const CHOUKEI3GOU:String = "choukei3gou";
    public static const CHOUKEI4GOU:String = "choukei4gou";
    public static const ENV_PERSONAL:String = "env_personal";
    public function PaperSize();
  }

  public final class PrintMethod {
    public static const AUTO:String = "auto";
    public static const VECTOR:String = "vector";
    public static const BITMAP:String = "bitmap";
    public function PrintMethod();
  }

  public final class PrintJobOrientation {
    public static const LANDSCAPE:String = "landscape";
    public static const PORTRAIT:String = "portrait";
    public function PrintJobOrientation();
  }

  public class PrintJobOptions {
    public var printAsBitmap:Boolean = false;
    private var _printMethod:String = null;
    public var pixelsPerInch:Number = NaN;
    public function PrintJobOptions(printAsBitmap:Boolean = false);
    public function get printMethod():String;
    public function set printMethod(value:String):void;
  }

  public class PrintUIOptions {
    public var minPage:uint = 0;
    public var maxPage:uint = 0;
    public var disablePageRange:Boolean = false;
    public function PrintUIOptions();
  }

  public class PrintJob extends EventDispatcher {
    private var stubProperties:Object;
    public function PrintJob();
    public static function get isSupported():Boolean;
    public static function get active():Boolean;
    public static function get supportsPageSetupDialog():Boolean;
    public static function get printers():Vector.<String>;
    public function get orientation():String;
    public function set orientation(value:String):void;
    public function get printer():String;
    public function set printer(value:String):void;
    public function get jobName():String;
    public function set jobName(value:String):void;
    public function start():Boolean;
    public function start2(uiOptions:PrintUIOptions = null, showPrintDialog:Boolean = true):Boolean;
    public function send():void;
    public function addPage(sprite:Sprite, printArea:Rectangle = null, options:PrintJobOptions = null,
                            frameNum:int = 0):void;
    public function showPageSetupDialog():Boolean;
    public function terminate():void;
    public function selectPaperSize(paperSize:String):void;
    public function get copies():int;
    public function set copies(value:int):void;
    public function get firstPage():int;
    public function get lastPage():int;
    public function get pageWidth():int;
    public function get pageHeight():int;
    public function get paperWidth():int;
    public function get paperHeight():int;
    public function get maxPixelsPerInch():Number;
    public function get isColor():Boolean;
    public function get paperArea():Rectangle;
    public function get printableArea():Rectangle;
  }
}
