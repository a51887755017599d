// Closures made by methods of a class: the constructor keeps one over its
// parameter; an instance method and a static one each return a function
// that captures a local and a parameter of the method through its
// activation.
package e2e {
  public class Counter {
    public var start:int;
    public var again:*;

    // this.start = start; this.again = function():int { return start; }
    [Activation("start:int")]
    public function Counter(start:int);
    [Closure] function first():int;

    // var count:int = start; return function():int { return count += by; }
    [Activation("count:int", "by:int")]
    public function counter(by:int):Function;
    [Closure] function next():int;

    // var steps:int = 0; return function():int { steps += 1; return from - steps; }
    [Activation("steps:int", "from:int")]
    public static function countdown(from:int):Function;
    [Closure] function tick():int;
  }
}
