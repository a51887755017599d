// The entry script of the host tests' worker SWF: its initialiser runs the
// test's worker script.
package {
  public var runs:int;
}
