// In the API library: StageText, the native text input floating over the stage, its init options and the string
// constants its setters accept. The bodies are in api/stagetext/StageTextClasses.cpp.

//@typed
package pryle.text {

  import pryle.events.EventDispatcher;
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

  public final class StageText extends EventDispatcher {
    private var _disposed:Boolean;
    private var _multiline:Boolean;
    private var _editable:Boolean = true;
    private var _text:String = "";
    private var _fontFamily:String;
    private var _fontSize:int = 12;
    private var _color:uint = 0xff000000;
    private var _bold:Boolean;
    private var _italic:Boolean;
    private var _displayAsPassword:Boolean;
    private var _maxChars:int;
    private var _restrict:String;
    private var _returnKeyLabel:int;
    private var _textAlign:int = 4;
    private var _softKeyboardType:int;
    private var _autoCapitalize:int;
    private var _autoCorrect:Boolean;
    private var _locale:String = "en";
    private var _contentType:String;
    private var _visible:Boolean;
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
    public function get viewPort():Rectangle;
    public function set viewPort(rect:Rectangle):void;
    public function dispose():void;
  }
}
