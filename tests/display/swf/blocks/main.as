// The entry script of the display tests' block: it counts its runs.
package {
  public var runs:int;
}
