// The guards compiled code keeps: endless recursion stops at the stack
// limit, errors no handler may take pass try statements untouched, and
// stack traces name the compiled frames' positions. The test reads what the
// functions leave in `trail`.
package {
  public var trail:String;

  // return down(n + 1) + 1; a body without a frame of its own, called typed
  public function down(n:int):int;
  // the same through a body that links its frame, called by name
  public function downByName(n:int):int;
  // try { down(0); return 0; } catch (e:Error) { return e.errorID; }
  public function overflowCaught():int;
  // try { downByName(0); return 0; } catch (e:Error) { return e.errorID; }
  public function overflowCaughtByName():int;

  // raises by kind: 0 a catchable Error, 1 an uncatchable one (what a
  // script timeout or a termination throws), 2 the out-of-memory abort
  public function fail(kind:int):void;
  // try { fail(kind); } catch (e:*) { trail += "caught;"; }
  public function catchAny(kind:int):void;
  // try { fail(kind); } finally { trail += "finally;"; }
  public function withFinally(kind:int):void;
  // try { withFinally(kind); } catch (e:Error) { trail += "outer;"; }
  public function finallyInsideCatch(kind:int):void;

  // return new Descent().overflowCaught();
  public function privateOverflowCaught():int;

  // return middle();
  public function outer():String;
  // return new Error("deep").getStackTrace();
  public function middle():String;

  // Private methods that call each other without end: typed calls whose bodies are taken in line where they
  // meet, so the cycle's calls that stay are the ones that check the stack.
  public class Descent {
    public function Descent();
    // try { return deeper(0); } catch (e:Error) { return e.errorID; }
    public function overflowCaught():int;
    // return further(n + 1) + 1;
    private function deeper(n:int):int;
    // return deeper(n + 1) + 1;
    private function further(n:int):int;
  }
}
