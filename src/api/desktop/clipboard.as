// In the API library: pryle.desktop:Clipboard, offered in the root player only. Its class object guards
// construction (ClipboardClass.cpp): a clipboard made in a worker's player is refused before anything is
// allocated, and the general clipboard there is null. The host has no clipboard to reach: no data crosses.

package pryle.desktop {

  import pryle.events.EventDispatcher;

  [ApiClass(11)]
  [native(cls="ClipboardClass", instance="qz::events::EventDispatcherObject", header="api/desktop/ClipboardClass.h")]
  public class Clipboard extends EventDispatcher {
    private static var _general:Clipboard;
    public function Clipboard();
    public static native function get generalClipboard():Clipboard;
  }
}
