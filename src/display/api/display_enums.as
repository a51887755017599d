// Part of the API library: the constant classes of pryle.display. Each class initialiser stores its
// constants in slot order.

//@typed
package pryle.display {

  public final class BlendMode {
    public static const NORMAL:String = "normal";
    public static const LAYER:String = "layer";
    public static const MULTIPLY:String = "multiply";
    public static const SCREEN:String = "screen";
    public static const LIGHTEN:String = "lighten";
    public static const DARKEN:String = "darken";
    public static const ADD:String = "add";
    public static const SUBTRACT:String = "subtract";
    public static const DIFFERENCE:String = "difference";
    public static const INVERT:String = "invert";
    public static const OVERLAY:String = "overlay";
    public static const HARDLIGHT:String = "hardlight";
    public static const ALPHA:String = "alpha";
    public static const ERASE:String = "erase";
    public static const SHADER:String = "shader";
    public function BlendMode();
  }

  public final class PixelSnapping {
    public static const NEVER:String = "never";
    public static const ALWAYS:String = "always";
    public static const AUTO:String = "auto";
    public function PixelSnapping();
  }

  public final class StageAlign {
    public static const TOP:String = "T";
    public static const LEFT:String = "L";
    public static const BOTTOM:String = "B";
    public static const RIGHT:String = "R";
    public static const TOP_LEFT:String = "TL";
    public static const TOP_RIGHT:String = "TR";
    public static const BOTTOM_LEFT:String = "BL";
    public static const BOTTOM_RIGHT:String = "BR";
    public function StageAlign();
  }

  public final class StageAspectRatio {
    public static const PORTRAIT:String = "portrait";
    public static const LANDSCAPE:String = "landscape";
    public static const ANY:String = "any";
    public function StageAspectRatio();
  }

  public final class StageOrientation {
    public static const DEFAULT:String = "default";
    public static const ROTATED_RIGHT:String = "rotatedRight";
    public static const ROTATED_LEFT:String = "rotatedLeft";
    public static const UPSIDE_DOWN:String = "upsideDown";
    public static const UNKNOWN:String = "unknown";
    public function StageOrientation();
  }

  public final class StageQuality {
    public static const LOW:String = "low";
    public static const MEDIUM:String = "medium";
    public static const HIGH:String = "high";
    public static const BEST:String = "best";
    public static const HIGH_8X8:String = "8x8";
    public static const HIGH_8X8_LINEAR:String = "8x8linear";
    public static const HIGH_16X16:String = "16x16";
    public static const HIGH_16X16_LINEAR:String = "16x16linear";
    public function StageQuality();
  }

  public final class StageScaleMode {
    public static const SHOW_ALL:String = "showAll";
    public static const EXACT_FIT:String = "exactFit";
    public static const NO_BORDER:String = "noBorder";
    public static const NO_SCALE:String = "noScale";
    public function StageScaleMode();
  }

  public final class StageDisplayState {
    public static const FULL_SCREEN:String = "fullScreen";
    public static const FULL_SCREEN_INTERACTIVE:String = "fullScreenInteractive";
    public static const NORMAL:String = "normal";
    public function StageDisplayState();
  }

  public final class ColorCorrection {
    public static const DEFAULT:String = "default";
    public static const ON:String = "on";
    public static const OFF:String = "off";
    public function ColorCorrection();
  }

  public final class ColorCorrectionSupport {
    public static const UNSUPPORTED:String = "unsupported";
    public static const DEFAULT_ON:String = "defaultOn";
    public static const DEFAULT_OFF:String = "defaultOff";
    public function ColorCorrectionSupport();
  }

  public final class SWFVersion {
    public static const PRYLE1:uint = 1;
    public static const PRYLE2:uint = 2;
    public static const PRYLE3:uint = 3;
    public static const PRYLE4:uint = 4;
    public static const PRYLE5:uint = 5;
    public static const PRYLE6:uint = 6;
    public static const PRYLE7:uint = 7;
    public static const PRYLE8:uint = 8;
    public static const PRYLE9:uint = 9;
    public static const PRYLE10:uint = 10;
    public static const PRYLE11:uint = 11;
    public static const PRYLE12:uint = 12;
    public function SWFVersion();
  }

  public final class ActionScriptVersion {
    public static const ACTIONSCRIPT2:uint = 2;
    public static const ACTIONSCRIPT3:uint = 3;
    public function ActionScriptVersion();
  }

  public final class FocusDirection {
    public static const TOP:String = "top";
    public static const BOTTOM:String = "bottom";
    public static const NONE:String = "none";
    public function FocusDirection();
  }
}
