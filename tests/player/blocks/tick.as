// A function for timer tests: it records its arguments (and throws when the
// test asks it to).
package playertest {
  public function tick(...values):void;
}
