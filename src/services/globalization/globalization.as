// In the API library: the service classes of pryle.globalization over the engines of services/globalization/:
// locale identifiers, comparison and case mapping, number and currency formats and their parses, date and time
// formats. Each object keeps the status of its last operation instead of throwing; only null arguments, unknown
// style names and engines that cannot be made throw. Bodies and natives in
// services/globalization/GlobalizationBodies.cpp.

//@typed
package pryle.globalization {

  [native(cls="qz::globalization::LocaleIDClass", instance="qz::globalization::LocaleIdObject", header="services/globalization/GlobalizationObjects.h")]
  public class LocaleID {
    public static const DEFAULT:String = "i-default";
    public function LocaleID(name:String);
    private native function ctor_impl(name:String):void;
    public native function get name():String;
    public native function getLanguage():String;
    public native function getScript():String;
    public native function getRegion():String;
    public native function getVariant():String;
    public native function isRightToLeft():Boolean;
    public native function getKeysAndValues():Object;
    public native function get lastOperationStatus():String;
    public static native function determinePreferredLocales(want:Vector.<String>, have:Vector.<String>, keyword:String = "userinterface"):Vector.<String>;
  }

  [native(cls="qz::globalization::CollatorClass", instance="qz::globalization::CollatorObject", header="services/globalization/GlobalizationObjects.h")]
  public class Collator {
    public function Collator(requestedLocaleIDName:String, initialMode:String = "sorting");
    private native function ctor_impl(requestedLocaleIDName:String, initialMode:String):void;
    public native function get ignoreCase():Boolean;
    public native function set ignoreCase(value:Boolean):void;
    public native function get ignoreDiacritics():Boolean;
    public native function set ignoreDiacritics(value:Boolean):void;
    public native function get ignoreKanaType():Boolean;
    public native function set ignoreKanaType(value:Boolean):void;
    public native function get ignoreCharacterWidth():Boolean;
    public native function set ignoreCharacterWidth(value:Boolean):void;
    public native function get ignoreSymbols():Boolean;
    public native function set ignoreSymbols(value:Boolean):void;
    public native function get numericComparison():Boolean;
    public native function set numericComparison(value:Boolean):void;
    public native function compare(string1:String, string2:String):int;
    public native function equals(string1:String, string2:String):Boolean;
    public native function get lastOperationStatus():String;
    public native function get requestedLocaleIDName():String;
    public native function get actualLocaleIDName():String;
    public static native function getAvailableLocaleIDNames():Vector.<String>;
  }

  [native(cls="qz::globalization::StringToolsClass", instance="qz::globalization::StringToolsObject", header="services/globalization/GlobalizationObjects.h")]
  public class StringTools {
    public function StringTools(requestedLocaleIDName:String);
    private native function ctor_impl(requestedLocaleIDName:String):void;
    public native function toUpperCase(s:String):String;
    public native function toLowerCase(s:String):String;
    public native function get lastOperationStatus():String;
    public native function get requestedLocaleIDName():String;
    public native function get actualLocaleIDName():String;
    public static native function getAvailableLocaleIDNames():Vector.<String>;
  }

  public class NumberParseResult {
    private var _value:Number;
    private var _startIndex:int;
    private var _endIndex:int;
    public function NumberParseResult(value:Number = NaN, startIndex:int = 2147483647, endIndex:int = 2147483647);
    public function get value():Number;
    public function get startIndex():int;
    public function get endIndex():int;
  }

  public class CurrencyParseResult {
    private var _value:Number;
    private var _currencyString:String;
    public function CurrencyParseResult(value:Number = NaN, symbol:String = "");
    public function get value():Number;
    public function get currencyString():String;
  }

  [native(cls="qz::globalization::NumberFormatterClass", instance="qz::globalization::NumberFormatterObject", header="services/globalization/GlobalizationObjects.h")]
  public class NumberFormatter {
    public function NumberFormatter(requestedLocaleIDName:String);
    private native function ctor_impl(requestedLocaleIDName:String):void;
    public native function get fractionalDigits():int;
    public native function set fractionalDigits(value:int):void;
    public native function get useGrouping():Boolean;
    public native function set useGrouping(value:Boolean):void;
    public native function get groupingPattern():String;
    public native function set groupingPattern(value:String):void;
    public native function get digitsType():uint;
    public native function set digitsType(value:uint):void;
    public native function get decimalSeparator():String;
    public native function set decimalSeparator(value:String):void;
    public native function get groupingSeparator():String;
    public native function set groupingSeparator(value:String):void;
    public native function get negativeSymbol():String;
    public native function set negativeSymbol(value:String):void;
    public native function get negativeNumberFormat():uint;
    public native function set negativeNumberFormat(value:uint):void;
    public native function get leadingZero():Boolean;
    public native function set leadingZero(value:Boolean):void;
    public native function get trailingZeros():Boolean;
    public native function set trailingZeros(value:Boolean):void;
    public native function formatInt(value:int):String;
    public native function formatUint(value:uint):String;
    public native function formatNumber(value:Number):String;
    public function parse(parseString:String):NumberParseResult;
    public native function parseNumber(parseString:String):Number;
    public native function get lastOperationStatus():String;
    public native function get requestedLocaleIDName():String;
    public native function get actualLocaleIDName():String;
    public static native function getAvailableLocaleIDNames():Vector.<String>;
  }

  [native(cls="qz::globalization::CurrencyFormatterClass", instance="qz::globalization::NumberFormatterObject", header="services/globalization/GlobalizationObjects.h")]
  public class CurrencyFormatter {
    public function CurrencyFormatter(requestedLocaleIDName:String);
    private native function ctor_impl(requestedLocaleIDName:String):void;
    public native function get currencyISOCode():String;
    public native function get currencySymbol():String;
    public native function setCurrency(currencyISOCode:String, currencySymbol:String):void;
    public function format(value:Number, withCurrencySymbol:Boolean = false):String;
    private native function formatImplementation(value:Number, withCurrencySymbol:Boolean):String;
    public native function formattingWithCurrencySymbolIsSafe(requestedISOCode:String):Boolean;
    public native function get fractionalDigits():int;
    public native function set fractionalDigits(value:int):void;
    public native function get useGrouping():Boolean;
    public native function set useGrouping(value:Boolean):void;
    public native function get groupingPattern():String;
    public native function set groupingPattern(value:String):void;
    public native function get digitsType():uint;
    public native function set digitsType(value:uint):void;
    public native function get decimalSeparator():String;
    public native function set decimalSeparator(value:String):void;
    public native function get groupingSeparator():String;
    public native function set groupingSeparator(value:String):void;
    public native function get negativeSymbol():String;
    public native function set negativeSymbol(value:String):void;
    public native function get negativeCurrencyFormat():uint;
    public native function set negativeCurrencyFormat(value:uint):void;
    public native function get positiveCurrencyFormat():uint;
    public native function set positiveCurrencyFormat(value:uint):void;
    public native function get leadingZero():Boolean;
    public native function set leadingZero(value:Boolean):void;
    public native function get trailingZeros():Boolean;
    public native function set trailingZeros(value:Boolean):void;
    public function parse(inputString:String):CurrencyParseResult;
    public native function get lastOperationStatus():String;
    public native function get requestedLocaleIDName():String;
    public native function get actualLocaleIDName():String;
    public static native function getAvailableLocaleIDNames():Vector.<String>;
  }

  [native(cls="qz::globalization::DateTimeFormatterClass", instance="qz::globalization::DateTimeFormatterObject", header="services/globalization/GlobalizationObjects.h")]
  public class DateTimeFormatter {
    public function DateTimeFormatter(requestedLocaleIDName:String, dateStyle:String = "long", timeStyle:String = "long");
    private native function ctor_impl(requestedLocaleIDName:String, dateStyle:String, timeStyle:String):void;
    public native function setDateTimeStyles(dateStyle:String, timeStyle:String):void;
    public native function getDateStyle():String;
    public native function getTimeStyle():String;
    public native function setDateTimePattern(pattern:String):void;
    public native function getDateTimePattern():String;
    public function format(dateTime:Date):String;
    public function formatUTC(dateTime:Date):String;
    private native function formatImplementation(dateTime:Date, utc:Boolean):String;
    public native function getMonthNames(nameStyle:String = "full", context:String = "standalone"):Vector.<String>;
    public native function getWeekdayNames(nameStyle:String = "full", context:String = "standalone"):Vector.<String>;
    public native function getFirstWeekday():int;
    public native function get lastOperationStatus():String;
    public native function get requestedLocaleIDName():String;
    public native function get actualLocaleIDName():String;
    public static native function getAvailableLocaleIDNames():Vector.<String>;
  }
}
