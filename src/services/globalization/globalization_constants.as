// In the API library: the constant classes of pryle.globalization, the status strings every globalization object
// reports through lastOperationStatus, the collator modes, the zero digits of the national digit sets and the
// date and time style, name style and name context strings. Bodies in services/globalization/GlobalizationBodies.cpp.

//@typed
package pryle.globalization {

  public final class LastOperationStatus {
    public static const NO_ERROR:String = "noError";
    public static const USING_FALLBACK_WARNING:String = "usingFallbackWarning";
    public static const USING_DEFAULT_WARNING:String = "usingDefaultWarning";
    public static const PARSE_ERROR:String = "parseError";
    public static const UNSUPPORTED_ERROR:String = "unsupportedError";
    public static const ERROR_CODE_UNKNOWN:String = "errorCodeUnknown";
    public static const PATTERN_SYNTAX_ERROR:String = "patternSyntaxError";
    public static const MEMORY_ALLOCATION_ERROR:String = "memoryAllocationError";
    public static const ILLEGAL_ARGUMENT_ERROR:String = "illegalArgumentError";
    public static const BUFFER_OVERFLOW_ERROR:String = "bufferOverflowError";
    public static const INVALID_ATTR_VALUE:String = "invalidAttrValue";
    public static const NUMBER_OVERFLOW_ERROR:String = "numberOverflowError";
    public static const INVALID_CHAR_FOUND:String = "invalidCharFound";
    public static const TRUNCATED_CHAR_FOUND:String = "truncatedCharFound";
    public static const INDEX_OUT_OF_BOUNDS_ERROR:String = "indexOutOfBoundsError";
    public static const PLATFORM_API_FAILED:String = "platformAPIFailed";
    public static const UNEXPECTED_TOKEN:String = "unexpectedToken";
    public function LastOperationStatus();
  }

  public final class CollatorMode {
    public static const SORTING:String = "sorting";
    public static const MATCHING:String = "matching";
    public function CollatorMode();
  }

  public final class NationalDigitsType {
    public static const EUROPEAN:uint = 0x30;
    public static const ARABIC_INDIC:uint = 0x660;
    public static const EXTENDED_ARABIC_INDIC:uint = 0x6F0;
    public static const NKO:uint = 0x7C0;
    public static const DEVANAGARI:uint = 0x966;
    public static const BENGALI:uint = 0x9E6;
    public static const GURMUKHI:uint = 0xA66;
    public static const GUJARATI:uint = 0xAE6;
    public static const ORIYA:uint = 0xB66;
    public static const TAMIL:uint = 0xBE6;
    public static const TELUGU:uint = 0xC66;
    public static const KANNADA:uint = 0xCE6;
    public static const MALAYALAM:uint = 0xD66;
    public static const THAI:uint = 0xE50;
    public static const LAO:uint = 0xED0;
    public static const TIBETAN:uint = 0xF20;
    public static const MYANMAR:uint = 0x1040;
    public static const MYANMAR_SHAN:uint = 0x1090;
    public static const KHMER:uint = 0x17E0;
    public static const MONGOLIAN:uint = 0x1810;
    public static const LIMBU:uint = 0x1946;
    public static const NEW_TAI_LUE:uint = 0x19D0;
    public static const BALINESE:uint = 0x1B50;
    public static const SUNDANESE:uint = 0x1BB0;
    public static const LEPCHA:uint = 0x1C40;
    public static const OL_CHIKI:uint = 0x1C50;
    public static const VAI:uint = 0xA620;
    public static const SAURASHTRA:uint = 0xA8D0;
    public static const KAYAH_LI:uint = 0xA900;
    public static const CHAM:uint = 0xAA50;
    public static const FULL_WIDTH:uint = 0xFF10;
    public static const OSMANYA:uint = 0x104A0;
    public function NationalDigitsType();
  }

  public final class DateTimeStyle {
    public static const CUSTOM:String = "custom";
    public static const LONG:String = "long";
    public static const MEDIUM:String = "medium";
    public static const SHORT:String = "short";
    public static const NONE:String = "none";
    public function DateTimeStyle();
  }

  public final class DateTimeNameStyle {
    public static const FULL:String = "full";
    public static const LONG_ABBREVIATION:String = "longAbbreviation";
    public static const SHORT_ABBREVIATION:String = "shortAbbreviation";
    public function DateTimeNameStyle();
  }

  public final class DateTimeNameContext {
    public static const FORMAT:String = "format";
    public static const STANDALONE:String = "standalone";
    public function DateTimeNameContext();
  }
}
