// A content block: compiled only, named by its stub.
package pryle.sample.app {
  import pryle.sample.Sample;
  public class App {
    public function App();
    public function run(s:Sample):int;
  }
}
