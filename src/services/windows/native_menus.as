// In the API library: the menus of pryle.display (NativeMenu, NativeMenuItem) and the context menus of
// pryle.ui (ContextMenu, ContextMenuItem and their item flags). A menu keeps its items in order; an item
// belongs to at most one menu and may open a submenu. The host shows a menu through the player's menu
// presenter and reports the chosen item, which dispatches "select" on the item and then, with the same
// event, on its menu and every menu above it (MenuClasses.cpp). Menus are made in the root player only.

//@typed
package pryle.display {

  import pryle.events.EventDispatcher;

  [native(cls="qz::menus::MenuClass", instance="qz::menus::MenuObject", header="services/windows/MenuClasses.h")]
  public class NativeMenu extends EventDispatcher {
    private var _items:Array;
    private var _opener:NativeMenuItem;
    public function NativeMenu();
    public static function get isSupported():Boolean;
    public function get parent():NativeMenu;
    public function get items():Array;
    public function set items(value:Array):void;
    public function get numItems():int;
    public function addItem(item:NativeMenuItem):NativeMenuItem;
    public function addItemAt(item:NativeMenuItem, index:int):NativeMenuItem;
    public function addSubmenu(submenu:NativeMenu, label:String):NativeMenuItem;
    public function addSubmenuAt(submenu:NativeMenu, index:int, label:String):NativeMenuItem;
    public function containsItem(item:NativeMenuItem):Boolean;
    public function getItemAt(index:int):NativeMenuItem;
    public function getItemByName(name:String):NativeMenuItem;
    public function getItemIndex(item:NativeMenuItem):int;
    public function removeItem(item:NativeMenuItem):NativeMenuItem;
    public function removeItemAt(index:int):NativeMenuItem;
    public function removeAllItems():void;
    public function setItemIndex(item:NativeMenuItem, index:int):void;
    public function display(stage:Stage, stageX:Number, stageY:Number):void;
    public function dispatchContextMenuSelect(event:Object):void;
    public function willPerformKeyEquivalent(event:Object):Boolean;
    public function performKeyEquivalent(event:Object):Boolean;
    public function clone():NativeMenu;
  }

  [native(cls="qz::menus::MenuItemClass", instance="qz::menus::MenuItemObject", header="services/windows/MenuClasses.h")]
  public class NativeMenuItem extends EventDispatcher {
    private var _menu:NativeMenu;
    private var _submenu:NativeMenu;
    private var _label:String;
    private var _name:String;
    private var _isSeparator:Boolean;
    private var _enabled:Boolean = true;
    private var _checked:Boolean;
    private var _data:Object;
    private var _keyEquivalent:String;
    private var _keyEquivalentModifiers:Array;
    private var _mnemonicIndex:int = -1;
    public function NativeMenuItem(label:String = "", isSeparator:Boolean = false);
    public function get menu():NativeMenu;
    public function get submenu():NativeMenu;
    public function set submenu(value:NativeMenu):void;
    public function get label():String;
    public function set label(value:String):void;
    public function get name():String;
    public function set name(value:String):void;
    public function get isSeparator():Boolean;
    public function get enabled():Boolean;
    public function set enabled(value:Boolean):void;
    public function get checked():Boolean;
    public function set checked(value:Boolean):void;
    public function get data():Object;
    public function set data(value:Object):void;
    public function get keyEquivalent():String;
    public function set keyEquivalent(value:String):void;
    public function get keyEquivalentModifiers():Array;
    public function set keyEquivalentModifiers(value:Array):void;
    public function get mnemonicIndex():int;
    public function set mnemonicIndex(value:int):void;
    public function willPerformKeyEquivalent(event:Object):Boolean;
    public function performKeyEquivalent(event:Object):Boolean;
    public function clone():NativeMenuItem;
    public override function toString():String;
  }
}
