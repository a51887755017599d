// Script subclasses of the SQL classes for the statement tests: the Told classes and LentStatement override the
// getters execute asks before it runs (each answers what the test set; the Told ones count the asks), the Plain
// ones override nothing.

package sqltest {
  import pryle.data.SQLConnection;
  import pryle.data.SQLStatement;

  public class ToldStatement extends SQLStatement {
    public var told:Boolean = false;
    public var asked:int = 0;
    public function ToldStatement();
    override public function get executing():Boolean;
  }

  public class LentStatement extends SQLStatement {
    public var lent:SQLConnection;
    public function LentStatement();
    override public function get sqlConnection():SQLConnection;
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
