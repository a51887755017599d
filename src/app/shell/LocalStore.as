// A store of the shape of a local shared object (its data object and flush) kept in memory: what the
// progress store opens where a runtime offers no shared objects (the data last only for the run).
package utils {
  public class LocalStore {
    public var data:Object;
    public function LocalStore();
    public function flush(minDiskSpace:int = 0):String;
  }
}
