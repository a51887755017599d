// An interface extending another: its handle calls the methods of both.
package e2e {
  public interface ILabelled extends IShape {
    function describe():String;
  }
}
