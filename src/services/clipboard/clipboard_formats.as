// In the API library: the format names and transfer modes of pryle.desktop:Clipboard.

//@typed
package pryle.desktop {

  public final class ClipboardFormats {
    public static const PRYLE_PREFIX:String = "pryle:";
    public static const ZUL_PREFIX:String = "zul:";
    public static const REFERENCE_PREFIX:String = "zul:reference:";
    public static const SERIALIZATION_PREFIX:String = "zul:serialization:";
    public static const TEXT_FORMAT:String = "zul:text";
    public static const HTML_FORMAT:String = "zul:html";
    public static const RICH_TEXT_FORMAT:String = "zul:rtf";
    public static const URL_FORMAT:String = "zul:url";
    public static const FILE_LIST_FORMAT:String = "zul:file list";
    public static const BITMAP_FORMAT:String = "zul:bitmap";
    public static const FILE_PROMISE_LIST_FORMAT:String = "zul:file promise list";
    public function ClipboardFormats();
  }

  public final class ClipboardTransferMode {
    public static const ORIGINAL_PREFERRED:String = "originalPreferred";
    public static const ORIGINAL_ONLY:String = "originalOnly";
    public static const CLONE_PREFERRED:String = "clonePreferred";
    public static const CLONE_ONLY:String = "cloneOnly";
    public function ClipboardTransferMode();
  }
}
