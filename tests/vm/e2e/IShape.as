// An interface two unrelated classes implement: calls through it go by
// interface dispatch, never by a fixed dispatch id.
package e2e {
  public interface IShape {
    function area():Number;
    function get kind():String;
  }
}
