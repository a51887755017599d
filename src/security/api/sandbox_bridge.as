// In the API library: the closure Security.createSandboxBridgeProxyFunction hands out, which calls a function of
// one sandbox with copies of its arguments and gives back a copy of its result. Bodies in
// security/api/SandboxBridgeBodies.cpp.

//@typed
package pryle.system {

  internal final class SandboxBridge {
    public function SandboxBridge();
    [Activation("fn:*", "thisObject:*", "argumentsSide:*", "resultSide:*")]
    internal static function proxyFor(fn:*, thisObject:*, argumentsSide:*, resultSide:*):Function;
    [Closure] function proxy(...args):*;
  }
}
