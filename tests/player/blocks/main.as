// The entry script of the player's test block: its initialiser counts its
// runs (and throws when the test asks it to).
package {
  public var runs:int;
}
