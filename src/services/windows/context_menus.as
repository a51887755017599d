// In the API library: the context menus of pryle.ui over the menus of native_menus.as. A context menu is
// the menu an interactive object shows on the host's context gesture; its edit entries follow the
// clipboard items, the host's own entries the built-in items.

//@typed
package pryle.ui {

  import pryle.display.NativeMenu;
  import pryle.display.NativeMenuItem;
  import pryle.display.Stage;

  // Which of the host's own entries a context menu shows.
  public final class ContextMenuBuiltInItems {
    public var save:Boolean = true;
    public var zoom:Boolean = true;
    public var quality:Boolean = true;
    public var play:Boolean = true;
    public var loop:Boolean = true;
    public var rewind:Boolean = true;
    public var forwardAndBack:Boolean = true;
    public var print:Boolean = true;
    public function ContextMenuBuiltInItems();
    public function clone():ContextMenuBuiltInItems;
  }

  // Which edit commands a clipboard menu offers.
  public final class ContextMenuClipboardItems {
    public var cut:Boolean;
    public var copy:Boolean;
    public var paste:Boolean;
    public var clear:Boolean;
    public var selectAll:Boolean = true;
    public function ContextMenuClipboardItems();
    public function clone():ContextMenuClipboardItems;
  }

  public final class ContextMenu extends NativeMenu {
    private var _builtInItems:ContextMenuBuiltInItems;
    private var _link:Object;
    private var _clipboardMenu:Boolean;
    private var _clipboardItems:ContextMenuClipboardItems;
    public function ContextMenu();
    public static function get isSupported():Boolean;
    public function get builtInItems():ContextMenuBuiltInItems;
    public function set builtInItems(value:ContextMenuBuiltInItems):void;
    public function get customItems():Array;
    public function set customItems(value:Array):void;
    public function get link():Object;
    public function set link(value:Object):void;
    public function get clipboardMenu():Boolean;
    public function set clipboardMenu(value:Boolean):void;
    public function get clipboardItems():ContextMenuClipboardItems;
    public function set clipboardItems(value:ContextMenuClipboardItems):void;
    public function hideBuiltInItems():void;
    public override function clone():NativeMenu;
  }

  public final class ContextMenuItem extends NativeMenuItem {
    private var _separatorBefore:Boolean;
    private var _visible:Boolean = true;
    public function ContextMenuItem(caption:String, separatorBefore:Boolean = false, enabled:Boolean = true,
                                    visible:Boolean = true);
    public function get caption():String;
    public function set caption(value:String):void;
    public function get separatorBefore():Boolean;
    public function set separatorBefore(value:Boolean):void;
    public function get visible():Boolean;
    public function set visible(value:Boolean):void;
    public override function clone():NativeMenuItem;
  }
}
