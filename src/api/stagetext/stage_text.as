// In the API library: StageText, the native text input floating over the stage, the hidden sprite that stands for
// its control on the stage, its init options and the string constants its setters accept. The bodies are in
// api/stagetext/StageTextClasses.cpp.

//@typed
package pryle.text {

  import pryle.display.BitmapData;
  import pryle.display.Sprite;
  import pryle.display.Stage;
  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.events.FocusEvent;
  import pryle.events.FullScreenEvent;
  import pryle.events.KeyboardEvent;
  import pryle.events.SoftKeyboardEvent;
  import pryle.geom.Rectangle;

  public final class SoftKeyboardType {
    public static const DEFAULT:String = "default";
    public static const PUNCTUATION:String = "punctuation";
    public static const URL:String = "url";
    public static const NUMBER:String = "number";
    public static const CONTACT:String = "contact";
    public static const EMAIL:String = "email";
    public static const PHONE:String = "phone";
    public static const DECIMAL:String = "decimalpad";
    public function SoftKeyboardType();
  }

  public final class StageTextContentType {
    public static const NAME:String = "name";
    public static const PASSWORD:String = "password";
    public static const EMAIL_ADDRESS:String = "email_address";
    public static const PHONE_NUMBER:String = "phone_number";
    public static const ADDRESS:String = "address";
    public static const DOB:String = "date_of_birth";
    public static const OTP_SMS:String = "otp_sms";
    public function StageTextContentType();
  }

  public final class ReturnKeyLabel {
    public static const DEFAULT:String = "default";
    public static const DONE:String = "done";
    public static const GO:String = "go";
    public static const NEXT:String = "next";
    public static const SEARCH:String = "search";
    public function ReturnKeyLabel();
  }

  public final class AutoCapitalize {
    public static const NONE:String = "none";
    public static const WORD:String = "word";
    public static const SENTENCE:String = "sentence";
    public static const ALL:String = "all";
    public function AutoCapitalize();
  }

  public final class StageTextClearButtonMode {
    public static const NEVER:String = "never";
    public static const WHILE_EDITING:String = "whileEditing";
    public static const UNLESS_EDITING:String = "unlessEditing";
    public static const ALWAYS:String = "always";
    public function StageTextClearButtonMode();
  }

  public final class StageTextInitOptions {
    private var _multiline:Boolean;
    public function StageTextInitOptions(multiline:Boolean = false);
    public function get multiline():Boolean;
    public function set multiline(value:Boolean):void;
  }

  [native(cls="qz::stagetext::StageTextClass", instance="qz::stagetext::StageTextObject", header="api/stagetext/StageTextObject.h")]
  public final class StageText extends EventDispatcher {
    private var _multiline:Boolean;
    private var _left:Number = 134217727;
    private var _top:Number = 134217727;
    private var _right:Number = 134217727;
    private var _bottom:Number = 134217727;
    public function StageText(initOptions:StageTextInitOptions = null);
    public function get multiline():Boolean;
    public function get editable():Boolean;
    public function set editable(value:Boolean):void;
    public function get text():String;
    public function set text(value:String):void;
    public function set clearButtonMode(value:String):void;
    public function get fontFamily():String;
    public function set fontFamily(value:String):void;
    public function get fontSize():int;
    public function set fontSize(value:int):void;
    public function get color():uint;
    public function set color(value:uint):void;
    public function get fontWeight():String;
    public function set fontWeight(value:String):void;
    public function get fontPosture():String;
    public function set fontPosture(value:String):void;
    public function get displayAsPassword():Boolean;
    public function set displayAsPassword(value:Boolean):void;
    public function get maxChars():int;
    public function set maxChars(value:int):void;
    public function get restrict():String;
    public function set restrict(value:String):void;
    public function get returnKeyLabel():String;
    public function set returnKeyLabel(value:String):void;
    public function get textAlign():String;
    public function set textAlign(value:String):void;
    public function get softKeyboardType():String;
    public function set softKeyboardType(value:String):void;
    public function get autoCapitalize():String;
    public function set autoCapitalize(value:String):void;
    public function get autoCorrect():Boolean;
    public function set autoCorrect(value:Boolean):void;
    public function get locale():String;
    public function set locale(value:String):void;
    public function get contentType():String;
    public function set contentType(value:String):void;
    public function get visible():Boolean;
    public function set visible(value:Boolean):void;
    public function get selectionAnchorIndex():int;
    public function get selectionActiveIndex():int;
    public function selectRange(anchorIndex:int, activeIndex:int):void;
    public function assignFocus():void;
    public function get stage():Stage;
    public function set stage(value:Stage):void;
    public function get viewPort():Rectangle;
    public function set viewPort(rect:Rectangle):void;
    public function drawViewPortToBitmapData(bitmap:BitmapData):void;
    public function dispose():void;
  }

  // The hidden sprite that stands for a StageText's control on the stage:
  // it takes the stage focus and the soft keyboard's events for its owner.
  public final class StageTextImpl extends Sprite {
    private var _owner:StageText;
    public function StageTextImpl();
    public function addMyListeners():void;
    public function focusOutHandler(event:FocusEvent):void;
    public function softKeyboardActivateHandler(event:SoftKeyboardEvent):void;
    public function softKeyboardActivatingHandler(event:SoftKeyboardEvent):void;
    public function softKeyboardDeactivateHandler(event:SoftKeyboardEvent):void;
    public function onKeyFocusChange(event:FocusEvent):void;
    public function onKeyDown(event:KeyboardEvent):void;
    public function onKeyUp(event:KeyboardEvent):void;
    public function addFullScreenListeners():void;
    public function removeFullScreenListeners():void;
    public function onFullScreenEvent(event:FullScreenEvent):void;
    [Activation("owner:StageText")]
    public function addListenersForASImpl(owner:StageText, field:TextField):void;
    [Closure] function forward(event:Event):void;
  }
}
