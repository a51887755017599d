// Script subclasses of the SQL classes for the statement tests: one pair overrides the readiness getters that
// execute asks (each answers what the test set and counts the asks), the other pair overrides nothing.

package sqltest {
  import pryle.data.SQLConnection;
  import pryle.data.SQLStatement;

  public class ToldStatement extends SQLStatement {
    public var told:Boolean = false;
    public var asked:int = 0;
    public function ToldStatement();
    override public function get executing():Boolean;
  }

  public class PlainStatement extends SQLStatement {
    public function PlainStatement();
  }

  public class ToldConnection extends SQLConnection {
    public var told:Boolean = false;
    public var asked:int = 0;
    public function ToldConnection();
    override public function get connected():Boolean;
  }

  public class PlainConnection extends SQLConnection {
    public function PlainConnection();
  }
}
