// Part of the builtin library (see builtin.as for the whole): TimeZone and Date (classes 35 and 36).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(35)]
  [native(cls="TimeZoneClass", instance="TimeZoneObject", header="vm/builtins/date/TimeZoneClass.h")]
  public final class TimeZone {
    public function TimeZone();
    public static native function get availableTimeZoneNames():Vector.<String>;
    public static native function getTimeZone(name:String):TimeZone;
    public native function get displayName():String;
    public native function get usesDaylightSavings():Boolean;
    public native function get rawOffset():int;
    public native function get daylightSavingsOffset():int;
    public native function getOffset(date:Date):int;
  }

  [Index(36)]
  [native(cls="DateClass", instance="DateObject", header="vm/builtins/date/DateClass.h")]
  [ClassInit]
  public final dynamic class Date {
    public static const length:int = 7;
    public function Date(year:* = undefined, month:* = undefined, date:* = undefined, hours:* = undefined,
                         minutes:* = undefined, seconds:* = undefined, ms:* = undefined);

    public static native function parse(s:*):Number;
    public static native function UTC(year:Number, month:Number, date:Number = 1, hours:Number = 0, minutes:Number = 0,
                                      seconds:Number = 0, ms:Number = 0, ...rest):Number;
    public static native function get localTimeZone():TimeZone;
    public static native function set localTimeZone(value:TimeZone):void;

    AS3 native function valueOf():Number;
    private native function _get(index:int):Number;
    private native function _setTime(value:Number):Number;
    private native function _toString(index:int):String;
    private native function _setFullYear(...rest):Number;
    private native function _setMonth(...rest):Number;
    private native function _setDate(...rest):Number;
    private native function _setHours(...rest):Number;
    private native function _setMinutes(...rest):Number;
    private native function _setSeconds(...rest):Number;
    private native function _setMilliseconds(...rest):Number;
    private native function _setUTCFullYear(...rest):Number;
    private native function _setUTCMonth(...rest):Number;
    private native function _setUTCDate(...rest):Number;
    private native function _setUTCHours(...rest):Number;
    private native function _setUTCMinutes(...rest):Number;
    private native function _setUTCSeconds(...rest):Number;
    private native function _setUTCMilliseconds(...rest):Number;
    AS3 native function getUTCFullYear():Number;
    AS3 native function getUTCMonth():Number;
    AS3 native function getUTCDate():Number;
    AS3 native function getUTCDay():Number;
    AS3 native function getUTCHours():Number;
    AS3 native function getUTCMinutes():Number;
    AS3 native function getUTCSeconds():Number;
    AS3 native function getUTCMilliseconds():Number;
    AS3 native function getFullYear():Number;
    AS3 native function getMonth():Number;
    AS3 native function getDate():Number;
    AS3 native function getDay():Number;
    AS3 native function getHours():Number;
    AS3 native function getMinutes():Number;
    AS3 native function getSeconds():Number;
    AS3 native function getMilliseconds():Number;
    AS3 native function getTimezoneOffset():Number;
    AS3 native function getTime():Number;

    AS3 function setTime(t:* = undefined):Number;
    AS3 function toString():String;
    AS3 function toDateString():String;
    AS3 function toTimeString():String;
    AS3 function toLocaleString():String;
    AS3 function toLocaleDateString():String;
    AS3 function toLocaleTimeString():String;
    AS3 function toUTCString():String;
    [Arguments] AS3 function setFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [Arguments] AS3 function setMonth(month:* = undefined, date:* = undefined):Number;
    [Arguments] AS3 function setDate(date:* = undefined):Number;
    [Arguments] AS3 function setHours(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] AS3 function setMinutes(min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] AS3 function setSeconds(sec:* = undefined, ms:* = undefined):Number;
    [Arguments] AS3 function setMilliseconds(ms:* = undefined):Number;
    [Arguments] AS3 function setUTCFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [Arguments] AS3 function setUTCMonth(month:* = undefined, date:* = undefined):Number;
    [Arguments] AS3 function setUTCDate(date:* = undefined):Number;
    [Arguments] AS3 function setUTCHours(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] AS3 function setUTCMinutes(min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] AS3 function setUTCSeconds(sec:* = undefined, ms:* = undefined):Number;
    [Arguments] AS3 function setUTCMilliseconds(ms:* = undefined):Number;

    public function get fullYear():Number;
    public function set fullYear(value:Number):void;
    public function get month():Number;
    public function set month(value:Number):void;
    public function get date():Number;
    public function set date(value:Number):void;
    public function get hours():Number;
    public function set hours(value:Number):void;
    public function get minutes():Number;
    public function set minutes(value:Number):void;
    public function get seconds():Number;
    public function set seconds(value:Number):void;
    public function get milliseconds():Number;
    public function set milliseconds(value:Number):void;
    public function get fullYearUTC():Number;
    public function set fullYearUTC(value:Number):void;
    public function get monthUTC():Number;
    public function set monthUTC(value:Number):void;
    public function get dateUTC():Number;
    public function set dateUTC(value:Number):void;
    public function get hoursUTC():Number;
    public function set hoursUTC(value:Number):void;
    public function get minutesUTC():Number;
    public function set minutesUTC(value:Number):void;
    public function get secondsUTC():Number;
    public function set secondsUTC(value:Number):void;
    public function get millisecondsUTC():Number;
    public function set millisecondsUTC(value:Number):void;
    public function get time():Number;
    public function set time(value:Number):void;
    public function get timezoneOffset():Number;
    public function get day():Number;
    public function get dayUTC():Number;

    // Prototype functions, stored by the class initialiser.
    [Closure] function setTime(t:* = undefined):Number;
    [Closure] function valueOf():Number;
    [Closure] function toString():String;
    [Closure] function toDateString():String;
    [Closure] function toTimeString():String;
    [Closure] function toLocaleString():String;
    [Closure] function toLocaleDateString():String;
    [Closure] function toLocaleTimeString():String;
    [Closure] function toUTCString():String;
    [Closure] function toJSON(k:String):*;
    [Closure] function getUTCFullYear():Number;
    [Closure] function getUTCMonth():Number;
    [Closure] function getUTCDate():Number;
    [Closure] function getUTCDay():Number;
    [Closure] function getUTCHours():Number;
    [Closure] function getUTCMinutes():Number;
    [Closure] function getUTCSeconds():Number;
    [Closure] function getUTCMilliseconds():Number;
    [Closure] function getFullYear():Number;
    [Closure] function getMonth():Number;
    [Closure] function getDate():Number;
    [Closure] function getDay():Number;
    [Closure] function getHours():Number;
    [Closure] function getMinutes():Number;
    [Closure] function getSeconds():Number;
    [Closure] function getMilliseconds():Number;
    [Closure] function getTimezoneOffset():Number;
    [Closure] function getTime():Number;
    [Arguments] [Closure] function setFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [Arguments] [Closure] function setMonth(month:* = undefined, date:* = undefined):Number;
    [Arguments] [Closure] function setDate(date:* = undefined):Number;
    [Arguments] [Closure] function setHours(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] [Closure] function setMinutes(min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] [Closure] function setSeconds(sec:* = undefined, ms:* = undefined):Number;
    [Arguments] [Closure] function setMilliseconds(ms:* = undefined):Number;
    [Arguments] [Closure] function setUTCFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [Arguments] [Closure] function setUTCMonth(month:* = undefined, date:* = undefined):Number;
    [Arguments] [Closure] function setUTCDate(date:* = undefined):Number;
    [Arguments] [Closure] function setUTCHours(hour:* = undefined, min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] [Closure] function setUTCMinutes(min:* = undefined, sec:* = undefined, ms:* = undefined):Number;
    [Arguments] [Closure] function setUTCSeconds(sec:* = undefined, ms:* = undefined):Number;
    [Arguments] [Closure] function setUTCMilliseconds(ms:* = undefined):Number;
  }
}
